#include "probes/ftp/FtpController.h"

#include "core/Conversions.h"
#include "core/HeaderText.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ftp/FtpClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QThread>

#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <limits>
#include <pthread.h>
#include <vector>

// Transfer outcomes and failures, for whoever follows a run in the log
// (the live screen shows the failures itself).
Q_LOGGING_CATEGORY(lcFtp, "plenvix.ftp", QtWarningMsg)

namespace {

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Largest chunk of the transfer loops: the cancellation is looked at
// between chunks.
constexpr int kChunk = 64 * 1024;

// A failed step of the transfer: the library's text, or why the module
// could not be had. It ends the transfer on its failure path.
struct FtpFailure {
    QString text;
};

// A session step that failed throws what ended it: the cancellation, seen
// by one of its waits, or the failure.
void require(bool ok, const FtpClientSession& session)
{
    if (ok)
        return;
    if (session.cancelled())
        throw FtpCancelled();
    throw FtpFailure{QString::fromStdString(session.errorText())};
}

// A rate sample shorter than this (the last report right after a tick) is
// reported but not taken into the peak and lowest rates.
constexpr double kShortestRatedInterval = 0.5;

// Writing to a connection the server has closed raises SIGPIPE on the
// writing thread; it is held back while the transfer runs, then dropped.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~SigpipeBlock()
    {
        if (sigismember(&m_old, SIGPIPE))
            return;
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const struct timespec none = {0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_old;
};

} // namespace

std::shared_ptr<FtpController> FtpController::create()
{
    return std::shared_ptr<FtpController>(new FtpController());
}

FtpController::FtpController()
    : m_interrupter(std::make_shared<FtpInterrupter>())
    , m_context(std::make_unique<QObject>())
{
    if (QCoreApplication* app = QCoreApplication::instance())
        m_context->moveToThread(app->thread());
}

FtpController::~FtpController()
{
    m_secondTimer.cancel();
    // The ticks' receiver belongs to the main thread and must die there.
    if (m_context && !MainThread::isMainThread() && QCoreApplication::instance())
        m_context.release()->deleteLater();
}

void FtpController::setDelegate(FtpControllerDelegate* delegate)
{
    std::lock_guard<std::mutex> lock(m_delegateMutex);
    m_delegate.store(delegate);
}

void FtpController::cancel()
{
    m_interrupter->cancel();
}

FtpControllerDelegate* FtpController::liveDelegate() const
{
    return isCancelled() ? nullptr : m_delegate.load();
}

// ---- the run (worker thread) ----

namespace {

// The texts that go into FTP commands, without control characters: a line
// end in a login, a password or a path would end the command there and start
// another of the text's choosing. The script loader cleans them too; this
// holds for every caller and for rows stored before that.
QVariantMap withCommandSafeTexts(QVariantMap parameters)
{
    for (const char* key : {"username", "password", "downloadFileName", "downloadFilePathName", "uploadRemoteDir"}) {
        const QString name = QString::fromLatin1(key);
        if (parameters.contains(name))
            parameters.insert(name, HeaderText::withoutControls(parameters.value(name).toString()));
    }
    return parameters;
}

} // namespace

void FtpController::FtpSessionRun(const QVariantMap& given)
{
    const QVariantMap parameters = withCommandSafeTexts(given);
    SigpipeBlock sigpipe;
    try {
        checkpoint();
        performOnMain([this, &parameters]() { onTestStart(parameters); });
        checkpoint();
        std::weak_ptr<FtpController> weak = weak_from_this();
        m_secondTimer = ReceiverTimer::repeating(m_context.get(), kTickMs, [weak]() {
            if (auto self = weak.lock())
                self->secondTimerMethod();
        });
        m_totalBytes.store(0);
        m_sampleBytes = 0;
        m_sampleNs = monotonicNs();
        m_startNs.store(m_sampleNs);

        const int result = parameters.value(QStringLiteral("uploadFileSize")).toString().length() > 0
            ? UploadSession(parameters)
            : DownloadSession(parameters);
        qCInfo(lcFtp, "result = %d", result);

        checkpoint();
        performOnMain([this]() { updateTestDatarate(); });
        checkpoint();
        const QString failure = m_failureText;
        performOnMain([this, result, failure]() { onSessionDone(result == 0, failure); });
        m_secondTimer.cancel();
    } catch (const FtpCancelled&) {
        sessionExit();
    }
}

void FtpController::sessionExit()
{
    setDelegate(nullptr);
    m_secondTimer.cancel();
}

std::unique_ptr<FtpClientSession> FtpController::openSession(const QVariantMap& parameters, int timeoutSeconds)
{
    const QString address = parameters.value(QStringLiteral("serverAddress")).toString();
    const int port = Conversions::toInt32(parameters.value(QStringLiteral("serverPort")));
    LogInfo(QStringLiteral("Connect to %1:%2").arg(address).arg(port));
    if (port <= 0 || port > 65535)
        throw FtpFailure{QStringLiteral("Invalid argument: Invalid port: %1").arg(port)};
    QString moduleError;
    std::unique_ptr<FtpClientSession> session = FtpClientSession::create(m_interrupter, &moduleError);
    if (!session)
        throw FtpFailure{moduleError};
    m_connecting.store(true);
    const bool connected = session->connect(address.toStdString(), quint16(port), timeoutSeconds);
    m_connecting.store(false);
    require(connected, *session);
    return session;
}

void FtpController::loginAndSetMode(FtpClientSession& session, const QVariantMap& parameters, int timeoutSeconds,
                                    const QString& loginSuccessText)
{
    checkpoint();
    require(session.setTimeout(timeoutSeconds), session);
    checkpoint();
    LogInfo(QStringLiteral("FTP server connect success."));
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("OnLogInfo"),
                                                         QStringLiteral("Login FTP Server."));
    require(session.login(parameters.value(QStringLiteral("username")).toString().toStdString(),
                          parameters.value(QStringLiteral("password")).toString().toStdString()),
            session);
    LogInfo(loginSuccessText);
    checkpoint();
    const bool passive = parameters.value(QStringLiteral("passiveMode")).toBool();
    require(session.setPassive(passive), session);
    checkpoint();
    if (passive)
        LogInfo(QStringLiteral("Set Passive mode"));
}

namespace {
int timeoutOf(const QVariantMap& parameters)
{
    const int seconds = Conversions::toInt32(parameters.value(QStringLiteral("sessionTimeouts")));
    // Zero would mean "wait for ever" to the library.
    return seconds > 0 ? seconds : FtpController::kDefaultTimeoutS;
}
}

int FtpController::DownloadSession(const QVariantMap& parameters)
{
    int result = 1;
    m_sessionState.store(0);
    m_totalBytes.store(0);
    const QString address = parameters.value(QStringLiteral("serverAddress")).toString();
    const QString fileName = parameters.value(QStringLiteral("downloadFileName")).toString();
    const QString path = parameters.value(QStringLiteral("downloadFilePathName")).toString();
    const int timeout = timeoutOf(parameters);
    LogInfo(QStringLiteral("Start download %1 from %2").arg(fileName, address));
    {
        std::unique_ptr<FtpClientSession> session;
        bool transferBegun = false;
        try {
            session = openSession(parameters, timeout);
            loginAndSetMode(*session, parameters, timeout, QStringLiteral("Login FTP server success!"));
            // The size the server gives for the file is the one the
            // progress goes by; the size its name carries stands in when
            // the server gives none.
            m_fileSize.store(getFilesize(fileName));
            checkpoint();
            qint64 serverSize = -1;
            require(session->remoteSize(path.toStdString(), &serverSize), *session);
            if (serverSize >= 0)
                m_fileSize.store(serverSize);
            checkpoint();
            LogInfo(QStringLiteral("Begin download..."));
            LogInfo(path);
            require(session->beginDownload(path.toStdString()), *session);
            transferBegun = true;
            // Each read waits for data and takes what has arrived; a failed
            // read throws, so it cannot pass for the end of the file.
            std::vector<char> buffer(kChunk);
            for (;;) {
                const int count = session->receiveData(buffer.data(), kChunk);
                require(count >= 0, *session);
                if (count == 0)
                    break;
                abandonIfCancelled(session.get(), true, true);
                m_totalBytes.fetch_add(count);
            }
            abandonIfCancelled(session.get(), true, true);
            LogInfo(QStringLiteral("End download"));
            require(session->endDownload(), *session);
            transferBegun = false;
            require(session->close(), *session);
            LogInfo(QStringLiteral("Ftp session closed"));
            checkpoint();
            result = 0;
            performOnMain([this]() { updateFileSize(); });
            LogInfo(QStringLiteral("File download success"));
        } catch (const FtpFailure& failure) {
            abandonIfCancelled(session.get(), transferBegun, true);
            logFailure(failure.text);
        }
    }
    checkpoint();
    return result;
}

int FtpController::UploadSession(const QVariantMap& parameters)
{
    int result = 1;
    const QString address = parameters.value(QStringLiteral("serverAddress")).toString();
    LogInfo(QStringLiteral("Start upload %1 to %2").arg(QStringLiteral("test.txt"), address));
    m_sessionState.store(1);
    m_totalBytes.store(0);
    const int timeout = timeoutOf(parameters);
    {
        std::unique_ptr<FtpClientSession> session;
        bool transferBegun = false;
        try {
            session = openSession(parameters, timeout);
            loginAndSetMode(*session, parameters, timeout, QStringLiteral("Login FTP server success."));
            LogInfo(QStringLiteral("Begin upload..."));
            const qint64 size =
                qMax<qint64>(0, Conversions::leadingInt64(parameters.value(QStringLiteral("uploadFileSize")).toString()));
            m_fileSize.store(size);
            const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
            const QString remote = parameters.value(QStringLiteral("uploadRemoteDir")).toString()
                + QString::asprintf("%.0f.txt", now);
            LogInfo(QStringLiteral("Begin upload...%1").arg(remote));
            require(session->beginUpload(remote.toStdString()), *session);
            transferBegun = true;
            // A failed write throws instead of quietly dropping the rest.
            static const std::string chunk(kChunk, 'A');
            qint64 left = size;
            while (left > 0) {
                abandonIfCancelled(session.get(), true, false);
                const int count = int(qMin<qint64>(left, kChunk));
                require(session->sendData(chunk.data(), count), *session);
                m_totalBytes.fetch_add(count);
                left -= count;
            }
            abandonIfCancelled(session.get(), true, false);
            LogInfo(QStringLiteral("End upload"));
            require(session->endUpload(), *session);
            transferBegun = false;
            LogInfo(QStringLiteral("Ftp session closed"));
            require(session->close(), *session);
            result = 0;
            checkpoint();
            performOnMain([this]() { updateFileSize(); });
            LogInfo(QStringLiteral("File upload success"));
        } catch (const FtpFailure& failure) {
            abandonIfCancelled(session.get(), transferBegun, false);
            logFailure(failure.text);
        }
    }
    checkpoint();
    return result;
}

void FtpController::abandonIfCancelled(FtpClientSession* session, bool transferBegun, bool download)
{
    if (!isCancelled())
        return;
    if (session && transferBegun) {
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("FtpSessionAborting"),
                                                             QVariant::fromValue(static_cast<void*>(this)));
        // Failures no longer matter here.
        if (download)
            session->endDownload();
        else
            session->endUpload();
        session->close();
    }
    throw FtpCancelled();
}

void FtpController::LogInfo(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_delegateMutex);
    FtpControllerDelegate* delegate = m_delegate.load();
    if (delegate && !isCancelled())
        delegate->onLogInfo(text);
}

void FtpController::logFailure(const QString& text)
{
    m_failureText = text;
    qCInfo(lcFtp).noquote() << text;
    std::lock_guard<std::mutex> lock(m_delegateMutex);
    FtpControllerDelegate* delegate = m_delegate.load();
    if (delegate && !isCancelled())
        delegate->onFailureLogInfo(text);
}

bool FtpController::performOnMain(const std::function<void()>& fn)
{
    if (MainThread::isMainThread()) {
        fn();
        return true;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;

    enum class Stage { Waiting, Running, Done, Abandoned };
    struct Call {
        std::mutex mutex;
        std::condition_variable changed;
        Stage stage = Stage::Waiting;
    };
    auto call = std::make_shared<Call>();
    // `this` lives while the call runs: the worker waits for its end.
    const bool queued = QMetaObject::invokeMethod(app, [this, call, fn]() {
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            if (call->stage == Stage::Abandoned)
                return;
            call->stage = Stage::Running;
        }
        m_inMainStep.store(true);
        fn();
        m_inMainStep.store(false);
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->stage = Stage::Done;
        }
        call->changed.notify_all();
    }, Qt::QueuedConnection);
    if (!queued)
        return false;

    // Wait in short slices so that a cancellation (the owner may be joining
    // this thread from the main thread) is noticed at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMainWaitMs);
    std::unique_lock<std::mutex> lock(call->mutex);
    while (call->stage == Stage::Waiting) {
        if (isCancelled() || std::chrono::steady_clock::now() >= deadline) {
            call->stage = Stage::Abandoned;
            return false;
        }
        call->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    // Started: fn uses this thread's data, so wait for its end.
    call->changed.wait(lock, [&] { return call->stage == Stage::Done; });
    return true;
}

// ---- events (main thread) ----

void FtpController::onTestStart(const QVariantMap& parameters)
{
    // The FTP module is loaded here, on the main thread, so that a missing
    // module is also shown in an alert; the transfer then ends on its
    // failure path with the same text.
    FtpClientSession::load();
    QVariantMap info;
    info.insert(QStringLiteral("serverAddress"), parameters.value(QStringLiteral("serverAddress")));
    if (FtpControllerDelegate* delegate = liveDelegate())
        delegate->onSessionStart(info);
}

void FtpController::secondTimerMethod()
{
    updateFileSize();
    updateTestDatarate();
}

void FtpController::updateFileSize()
{
    const qint64 size = m_fileSize.load();
    if (size <= 0)
        return;
    // More bytes than expected (a file that grew, a name that tells less
    // than the file holds) still make a whole file, not more.
    const double fraction = std::min(1.0, double(m_totalBytes.load()) / double(size));
    QVariantMap info;
    info.insert(QStringLiteral("FileProgress"), float(fraction));
    const QString format = m_sessionState.load() == 0 ? QStringLiteral("File Downloading... (%1%)")
                                                       : QStringLiteral("File Uploading... (%1%)");
    info.insert(QStringLiteral("TestState"), format.arg(QString::asprintf("%.2f", fraction * 100.0)));
    if (FtpControllerDelegate* delegate = liveDelegate())
        delegate->onSessionInfo(info);
}

void FtpController::updateTestDatarate()
{
    // The transfer's own data bytes since the previous sample: the control
    // connection, other traffic of the machine and the peer's overhead are
    // no part of the rate, so nothing moved is a rate of 0 and no peak.
    const qint64 bytes = m_totalBytes.load();
    const qint64 nowNs = monotonicNs();
    const double seconds = (nowNs - m_sampleNs) / 1e9;
    const qint64 moved = bytes - m_sampleBytes;
    m_sampleBytes = bytes;
    m_sampleNs = nowNs;
    // Bytes per second over the time that really passed since the last sample.
    const double sample = (moved > 0 && seconds > 0) ? double(moved) / seconds : 0.0;
    if (sample > 0 && seconds >= kShortestRatedInterval) {
        if (m_maxRate == 0 || sample > m_maxRate)
            m_maxRate = sample;
        if (m_minRate == 0 || sample < m_minRate)
            m_minRate = sample;
    }
    QVariantMap info;
    info.insert(QStringLiteral("TestDataRate"), QString::asprintf("%.1f", sample));
    info.insert(QStringLiteral("AvgDataRate"), QString::asprintf("%.1f", getAvgDataRate()));
    info.insert(QStringLiteral("totalFileSize"), m_fileSize.load());
    info.insert(QStringLiteral("transferSize"), m_totalBytes.load());
    if (FtpControllerDelegate* delegate = liveDelegate())
        delegate->onSessionInfo(info);
}

void FtpController::onSessionDone(bool succeeded, const QString& failure)
{
    // No tick comes after the end: the worker's own cancel follows this
    // call, and one due meanwhile would still run.
    m_secondTimer.cancel();
    const qint64 start = m_startNs.load();
    const qint64 elapsed = start > 0 ? (monotonicNs() - start) / 1000000000 : 0;
    QVariantMap info;
    info.insert(QStringLiteral("fileSize"), QString::number(m_totalBytes.load()));
    info.insert(QStringLiteral("avgRate"), QString::asprintf("%.1f", getAvgDataRate()));
    info.insert(QStringLiteral("maxRate"), QString::asprintf("%.1f", m_maxRate));
    info.insert(QStringLiteral("minRate"), QString::asprintf("%.1f", m_minRate));
    info.insert(QStringLiteral("durationTime"), durationText(elapsed));
    // Whether the transfer went through, so that a cut or refused one is
    // not taken for a complete one by its byte count.
    info.insert(QStringLiteral("result"), succeeded ? QStringLiteral("1") : QStringLiteral("0"));
    if (!succeeded)
        info.insert(QStringLiteral("info"), failure);
    if (FtpControllerDelegate* delegate = liveDelegate())
        delegate->onSessionDone(info);
}

// ---- helpers ----

double FtpController::getAvgDataRate() const
{
    const qint64 start = m_startNs.load();
    if (start <= 0)
        return 0.0;
    const double seconds = (monotonicNs() - start) / 1e9;
    if (seconds <= 0)
        return 0.0;
    return std::abs(double(m_totalBytes.load()) / seconds);
}

bool FtpController::isPureInt(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    const int digitsFrom = i;
    while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
        ++i;
    return i > digitsFrom && i == n;
}

qint64 FtpController::getFilesize(const QString& fileName)
{
    const QString stem = fileName.section(QLatin1Char('.'), 0, 0);
    auto times = [](const QString& number, qint64 unit) -> qint64 {
        const qint64 value = Conversions::leadingInt64(number);
        if (value <= 0)
            return 0;
        if (value > std::numeric_limits<qint64>::max() / unit)
            return std::numeric_limits<qint64>::max();
        return value * unit;
    };
    if (isPureInt(stem))
        return qMax<qint64>(0, Conversions::leadingInt64(stem));
    if (stem.endsWith(QLatin1Char('M')) || stem.endsWith(QLatin1Char('m')))
        return times(stem.chopped(1), 1048576);
    if (stem.endsWith(QLatin1Char('K')) || stem.endsWith(QLatin1Char('k')))
        return times(stem.chopped(1), 1024);
    if (stem.endsWith(QLatin1String("MB")))
        return times(stem.chopped(2), 1048576);
    if (stem.endsWith(QLatin1String("KB")))
        return times(stem.chopped(2), 1024);
    return 0;
}

QString FtpController::durationText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}
