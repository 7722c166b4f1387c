#include "config/NQSessionConfigDownloader.h"

#include "config/NQPingConfig.h"
#include "core/Conversions.h"
#include "core/NQCompression.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/http/LookedUpNetworkAccess.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcScriptDownload, "plenvix.config")
// Every read of the download: shown only when turned on.
Q_LOGGING_CATEGORY(lcScriptDownloadReads, "plenvix.config.download", QtWarningMsg)

// The resources are compiled into this static library; registering them by
// hand keeps the linker from dropping them.
static void initConfigResources()
{
    Q_INIT_RESOURCE(configresources);
}

namespace {

// The HTTP status of a finished reply; 0 when no answer came.
int httpStatus(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

} // namespace

NQSessionConfigDownloader::NQSessionConfigDownloader(QObject* parent)
    : QObject(parent)
{
}

NQSessionConfigDownloader::~NQSessionConfigDownloader()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    // A store still running finishes first: it holds the database's rows
    // half written otherwise. Its result, queued to this object, is dropped.
    if (m_storeThread.joinable())
        m_storeThread.join();
}

void NQSessionConfigDownloader::start(const QUrl& url)
{
    if (url.isEmpty() || !url.isValid()) {
        finish(Result::NoUrl);
        return;
    }
    startWithUrl(url);
}

void NQSessionConfigDownloader::startWithUrl(const QUrl& url, const QVariant&)
{
    if (m_reply || m_finished)
        return;
    if (m_delegate)
        m_delegate->onSessionConfigDownloaderStart();
    if (!m_network)
        m_network = new LookedUpNetworkAccess(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &NQSessionConfigDownloader::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &NQSessionConfigDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &NQSessionConfigDownloader::onReplyFinished);

    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setTimerType(Qt::PreciseTimer);
    connect(m_idleTimer, &QTimer::timeout, this, &NQSessionConfigDownloader::onIdleTimeout);
    m_idleTimer->start(m_timeoutMs);
}

void NQSessionConfigDownloader::onMetaData()
{
    qCInfo(lcScriptDownload, "response");
    m_idleTimer->start(m_timeoutMs);
    m_receivedData.clear();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        m_fileSize = Conversions::toInt32(length);
}

void NQSessionConfigDownloader::onReadyRead()
{
    m_idleTimer->start(m_timeoutMs);
    m_receivedData += m_reply->readAll();
    qCDebug(lcScriptDownloadReads, "receive:%s %6.1fkb/%6.1fkb", qPrintable(m_reply->url().toString()),
            m_receivedData.size() / 1024.0, m_fileSize / 1024.0);
    if (m_receivedData.size() > kMaxDownloadBytes) {
        m_tooLarge = true;
        m_reply->abort(); // finished() follows
    }
}

void NQSessionConfigDownloader::onIdleTimeout()
{
    timeOut();
}

void NQSessionConfigDownloader::timeOut()
{
    if (!m_reply)
        return;
    m_timedOut = true;
    m_reply->abort(); // finished() follows with OperationCanceledError
}

void NQSessionConfigDownloader::onReplyFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    m_idleTimer->stop();
    m_reply = nullptr;
    reply->deleteLater();

    if (m_tooLarge) {
        qCInfo(lcScriptDownload, "error:download larger than %lld bytes", static_cast<long long>(kMaxDownloadBytes));
        if (m_delegate)
            m_delegate->onSessionConfigDownloaderFailed();
        fetchFailed(Result::NotInflated);
        return;
    }
    const int status = httpStatus(reply);
    if (m_timedOut || status == 0 || (status >= 200 && status <= 299 && reply->error() != QNetworkReply::NoError)) {
        // No answer, or one cut off in transfer.
        qCInfo(lcScriptDownload, "error:%s", m_timedOut ? "timed out" : qPrintable(reply->errorString()));
        if (m_delegate) {
            if (m_timedOut)
                m_delegate->onSessionConfigDownloaderTimeout();
            else
                m_delegate->onSessionConfigDownloaderFailed();
        }
        fetchFailed(m_timedOut ? Result::TimedOut : Result::FetchFailed);
        return;
    }
    if (status < 200 || status > 299) {
        // An error page (a 404, a server error) is no script, whatever its body.
        qCInfo(lcScriptDownload, "error:HTTP status %d", status);
        if (m_delegate)
            m_delegate->onSessionConfigDownloaderFailed();
        fetchFailed(Result::HttpError);
        return;
    }
    m_receivedData += reply->readAll();
    qCInfo(lcScriptDownload, "Finish");
    // Inflating, reading and storing a script of some thousand targets
    // takes longer than the window may wait: that runs on a thread of its
    // own, and the steps that follow it run here once it is done.
    const QByteArray data = m_receivedData;
    m_storeThread = std::thread([this, data] {
        Stored outcome = Stored::NotInflated;
        if (const std::optional<QByteArray> script = uncompressZippedData(data)) {
            switch (NQTestScriptReader::store(*script)) {
            case NQTestScriptReader::Result::Stored:
                outcome = Stored::Stored;
                break;
            case NQTestScriptReader::Result::NotXml:
                outcome = Stored::NotParsed;
                break;
            case NQTestScriptReader::Result::NotScript:
                outcome = Stored::NotScript;
                break;
            }
        }
        MainThread::post(this, [this, outcome] { scriptStored(outcome); });
    });
}

void NQSessionConfigDownloader::scriptStored(Stored outcome)
{
    if (m_storeThread.joinable())
        m_storeThread.join(); // it has done its last step
    if (outcome == Stored::NotInflated) {
        qCInfo(lcScriptDownload, "the downloaded test script is no complete zlib or gzip data; nothing of it is stored");
        if (m_delegate)
            m_delegate->onSessionConfigDownloaderFailed();
        fetchFailed(Result::NotInflated);
        return;
    }
    if (outcome == Stored::NotParsed || outcome == Stored::NotScript) {
        qCInfo(lcScriptDownload, outcome == Stored::NotParsed
                  ? "the downloaded test script is no XML document; nothing of it is stored"
                  : "the downloaded file is an XML document but no test script; nothing of it is stored");
        if (m_delegate)
            m_delegate->onSessionConfigDownloaderFailed();
        fetchFailed(outcome == Stored::NotParsed ? Result::NotParsed : Result::NotScript);
        return;
    }
    if (m_delegate)
        m_delegate->onSessionConfigDownloaderSuccess();
    finish(Result::Stored);
}

void NQSessionConfigDownloader::fetchFailed(Result why)
{
    if (m_finished)
        return;
    m_fallbackResult = runDefault();
    finish(why);
}

void NQSessionConfigDownloader::startDefault()
{
    if (m_finished)
        return;
    const Result result = runDefault();
    m_fallbackResult = result;
    finish(result);
}

NQSessionConfigDownloader::Result NQSessionConfigDownloader::runDefault()
{
    if (NQPingConfig().rowCount() != 0)
        return Result::DefaultNotNeeded;
    initConfigResources();
    QFile file(defaultScriptPath());
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcScriptDownload) << "the default test script is missing:" << file.errorString();
        return Result::NoDefault;
    }
    const QByteArray bytes = file.read(kMaxScriptBytes + 1);
    const bool stored = startParse(bytes) == NQTestScriptReader::Result::Stored;
    if (stored)
        qCInfo(lcScriptDownload, "stored the application's default test script: no script came from the server");
    return stored ? Result::DefaultStored : Result::NoDefault;
}

NQTestScriptReader::Result NQSessionConfigDownloader::startParse(const QByteArray& bytes)
{
    return NQTestScriptReader::store(bytes);
}

std::optional<QByteArray> NQSessionConfigDownloader::uncompressZippedData(const QByteArray& bytes)
{
    return NQCompression::inflate(bytes, kMaxScriptBytes);
}

void NQSessionConfigDownloader::clearConfig(NQDbTableClass& table)
{
    table.removeAll();
}

void NQSessionConfigDownloader::finish(Result result)
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished(result);
    deleteLater();
}
