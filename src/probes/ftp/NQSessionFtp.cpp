#include "probes/ftp/NQSessionFtp.h"

#include "config/NQFtpConfig.h"
#include "core/Conversions.h"
#include "engine/NQCannotRun.h"
#include "platform/ftp/FtpClient.h"
#include "platform/foundation/MainThread.h"
#include "reports/NQReportFTP.h"

#include <algorithm>
#include <limits>

namespace {

QString textOf(const NQConfigTable* row, const char* column)
{
    return row ? row->ownText(QString::fromLatin1(column)) : QString();
}

// Bytes per second as stored: bits per second, "%ld" of the whole bytes.
QString bitsFromWholeBytes(const QString& bytesPerSecond)
{
    const qint64 bytes = Conversions::leadingInt64(bytesPerSecond);
    constexpr qint64 kMax = std::numeric_limits<qint64>::max() / 8;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min() / 8;
    const qint64 bits = bytes > kMax ? std::numeric_limits<qint64>::max()
        : bytes < kMin               ? std::numeric_limits<qint64>::min()
                                     : bytes * 8;
    return QString::number(bits);
}

} // namespace

NQSessionFtp::~NQSessionFtp()
{
    stopWork();
}

// The controller uploads when "uploadFileSize" is not empty: empty for the
// download probe, the row's size (an empty file when it has none, or it
// was stored absent) for the upload probe.
QString NQSessionFtp::uploadSizeParameter(const QString& rowSize) const
{
    if (!uploads())
        return QStringLiteral("");
    return Conversions::leadingInt64(rowSize) > 0 ? rowSize : QStringLiteral("0");
}

QVariantMap NQSessionFtp::ftpParameters(const NQConfigTable* row) const
{
    const auto* ftp = dynamic_cast<const NQFtpConfig*>(row);
    const QString dir = ftp ? ftp->getDownloadRemoteDir() : QStringLiteral("");
    const QString name = ftp ? ftp->getDownloadFileName() : QString();
    return {
        {QStringLiteral("totalSession"), 1},
        {QStringLiteral("serverAddress"), textOf(row, "IP")},
        {QStringLiteral("serverPort"), Conversions::leadingInt(textOf(row, "Port"))},
        {QStringLiteral("username"), textOf(row, "Login")},
        {QStringLiteral("password"), textOf(row, "Password")},
        {QStringLiteral("downloadRemoteDir"), dir},
        {QStringLiteral("downloadFileName"), name},
        {QStringLiteral("downloadFilePathName"), textOf(row, "FileFullPath")},
        {QStringLiteral("passiveMode"), passiveMode(row)},
        {QStringLiteral("uploadRemoteDir"), dir},
        {QStringLiteral("uploadFileName"), name},
        {QStringLiteral("uploadFileSize"), uploadSizeParameter(textOf(row, "UploadFileSize"))},
        {QStringLiteral("sessionInterval"), 10},
        {QStringLiteral("sessionTimeouts"), 30},
    };
}

void NQSessionFtp::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    if (m_ftp)
        return; // one transfer per probe
    m_row = config ? config : sessionConfig();

    // A transfer that cannot be tried measures nothing: no row.
    const int port = Conversions::leadingInt(textOf(m_row.get(), "Port"));
    if (NQCannotRun::isMissingText(textOf(m_row.get(), "IP")) || port < 1 || port > 65535) {
        const QString ip = textOf(m_row.get(), "IP");
        sendSessionError(NQCannotRun::missingAddress(
            QStringLiteral("%1:%2").arg(NQCannotRun::isMissingText(ip) ? QStringLiteral("(空)") : ip,
                                        textOf(m_row.get(), "Port"))));
        return;
    }
    QString moduleError;
    if (!FtpClientSession::available(&moduleError)) {
        sendSessionError(NQCannotRun::missingModule(FtpClientSession::purpose(), moduleError));
        return;
    }

    m_ftp = FtpController::create();
    m_ftp->setDelegate(this);
    m_sessionThread.start(m_ftp, ftpParameters(m_row.get()));

    // The current and peak rates are of the transfer's own data bytes.
    m_netSpeed = std::make_unique<NQNetSpeed>();
    m_netSpeed->setDelegate(this);
    std::weak_ptr<FtpController> ftp = m_ftp;
    m_netSpeed->startSpeedTest([ftp]() -> qint64 {
        const auto controller = ftp.lock();
        return controller ? controller->totalBytes() : 0;
    });
}

void NQSessionFtp::cancelSession()
{
    // No event of the transfer reaches the receiver after this point.
    if (m_ftp) {
        m_ftp->cancel();
        m_ftp->setDelegate(nullptr);
    }
    sendSessionCancel();
    setSessionDelegate(nullptr);
    stopWork();
}

void NQSessionFtp::release()
{
    stopWork();
    NQSessionClass::release();
}

void NQSessionFtp::stopWork()
{
    if (m_ftp)
        m_ftp->setDelegate(nullptr); // waits for a log line being handed over
    m_sessionThread.stop();
    if (m_netSpeed)
        m_netSpeed->stopSpeedTest();
}

void NQSessionFtp::onSessionStart(const QVariantMap& info)
{
    sendSessionStart(info);
}

void NQSessionFtp::onSessionInfo(const QVariantMap& info)
{
    // After the end the screen holds the stored figures.
    if (!m_done)
        reportInfo(info);
}

void NQSessionFtp::reportInfo(const QVariantMap& info)
{
    QVariantMap report = info;
    // The current rate is the transfer's bytes since the previous report,
    // over the time that passed (the controller's sample): a shorter window
    // read at the report's moment misses a transfer whose data arrives in
    // bursts and reads 0 while the data moves. Every report carries it;
    // one without a sample of its own (progress, the end) carries the last.
    if (info.contains(QStringLiteral("TestDataRate")))
        m_currentRate = std::max(0.0, info.value(QStringLiteral("TestDataRate")).toString().toDouble());
    report.insert(QStringLiteral("TestDataRate"), QString::asprintf("%f", m_currentRate));
    // With each average goes the peak so far, which is never below it: the
    // samples miss the bytes since the last one, so on a bursty transfer
    // the average can run ahead of every sample.
    if (info.contains(QStringLiteral("AvgDataRate")) && !info.contains(QStringLiteral("MaxDataRate"))) {
        const double average = std::max(0.0, info.value(QStringLiteral("AvgDataRate")).toString().toDouble());
        const double peak = std::max(m_netSpeed ? m_netSpeed->maxSpeed() : 0.0, average);
        m_shownPeak = std::max(m_shownPeak, peak);
        report.insert(QStringLiteral("MaxDataRate"), QString::asprintf("%.1f", m_shownPeak));
    }
    sendSessionInfo(report);
}

void NQSessionFtp::onSessionCancel()
{
    sendSessionCancel();
}

void NQSessionFtp::onLogInfo(const QString& text)
{
    // Worker thread: hand the line over without waiting. The probe clears
    // itself as the controller's delegate before it goes, and a line still
    // queued then is dropped with the probe.
    MainThread::post(this, [this, text]() { LogInfo(text); });
}

void NQSessionFtp::onFailureLogInfo(const QString& text)
{
    MainThread::post(this, [this, text]() { LogInfo(text, true); });
}

void NQSessionFtp::LogInfo(const QString& text, bool failure)
{
    QVariantMap line{{QString::fromLatin1(kLogKey), text}};
    if (failure)
        line.insert(QString::fromLatin1(kFailureKey), QStringLiteral("1"));
    sendSessionLog(line);
}

void NQSessionFtp::onSessionDone(const QVariantMap& info)
{
    if (m_done)
        return;
    m_done = true;
    onSessionFinish(); // end snapshot

    // The peak is read before the sampler stops; nothing needs it later.
    // The whole transfer counts as one more sampled interval, so the peak
    // is never below the average, and a transfer shorter than one sample
    // has its average as its peak. A transfer that failed (refused, cut,
    // reset, timed out, login denied) is stored with an average of 0 and
    // the peak it reached until then, as the rate tests store a lost
    // connection: its bytes were never all moved, so they make no average.
    const bool failed = info.value(QStringLiteral("result")).toString() == QLatin1String("0");
    const QString movedRate = info.value(QStringLiteral("avgRate")).toString();
    const QString avgRate = failed ? QStringLiteral("0") : movedRate;
    // Nor below a peak the screen showed on the way (an early average
    // above every later sample).
    const double peak = std::max({m_shownPeak, m_netSpeed ? m_netSpeed->maxSpeed() : 0.0,
                                  double(std::max<qint64>(0, Conversions::leadingInt64(movedRate)))});
    if (m_netSpeed)
        m_netSpeed->stopSpeedTest();

    const NQConfigTable* row = m_row.get();
    NQReportFTP report;
    report.setIsSilence(isSilence());
    report.setWsno(0);
    report.setPlanId(0);
    report.setTaskId(taskId());
    report.setTaskTypeId(row ? row->ID() : 0);
    report.setSessionId(sessionId());
    report.setUpload(0);
    report.setRecTime(startTime());
    report.setDESNAME(textOf(row, "DesName"));
    report.setDESURL(textOf(row, "IP"));
    report.setUPMAXRATE(QStringLiteral("0"));
    report.setUPAVGRATE(QStringLiteral("0"));
    report.setDNMAXRATE(QStringLiteral("0"));
    report.setDNAVGRATE(QStringLiteral("0"));
    setRates(report, QString::asprintf("%.0f", peak * 8), bitsFromWholeBytes(avgRate));
    report.setBeginSignalId(beginSingnalDataId());
    report.setEndSignalId(endSingnalDataId());
    report.commit();

    // The screen ends on the figures just stored, and hears of a failure
    // with its text.
    QVariantMap end{{QStringLiteral("AvgDataRate"), avgRate}, {QStringLiteral("MaxDataRate"), QString::asprintf("%.1f", peak)}};
    if (failed) {
        end.insert(QStringLiteral("result"), QStringLiteral("0"));
        end.insert(QStringLiteral("info"), info.value(QStringLiteral("info")).toString());
    }
    reportInfo(end);
    sendSessionFinish(info);

    // The worker only has its own ending left; join it once it is through.
    MainThread::post(this, [this]() { m_sessionThread.wait(FtpSessionThread::kStopTimeoutMs); });
}
