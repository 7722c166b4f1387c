#include "probes/NQHttpRateConnection.h"

#include "probes/NQZeroBodyDevice.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

constexpr int kTimeoutGraceMs = 1000;

void setCommonAttributes(QNetworkRequest& request, int timeoutSeconds)
{
    // Each connection has a manager of its own without a cache, so every
    // byte comes from the network; the reply is not kept either. No cookies
    // either way.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The row's seconds are also the measurement's tick limit, due at the
    // same moment when the peer goes silent: the configured time ends the
    // measurement normally, and the request's own time-out, one second
    // later, only ends a transfer whose ticks cannot run.
    if (timeoutSeconds > 0)
        request.setTransferTimeout(timeoutSeconds > 2000000 ? 2000000000 : timeoutSeconds * 1000 + kTimeoutGraceMs);
}

// Errors that only say the server answered with an error status.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

QString NQHttpRateConnection::timedOutText()
{
    return QStringLiteral("Request timed out");
}

NQHttpRateConnection::NQHttpRateConnection(NQHttpRateConnectionDelegate* delegate)
    : m_delegate(delegate)
{
}

NQHttpRateConnection::~NQHttpRateConnection()
{
    dropReply();
}

QNetworkRequest NQHttpRateConnection::downloadRequest(const QUrl& url, int timeoutSeconds)
{
    QNetworkRequest request(url);
    setCommonAttributes(request, timeoutSeconds);
    request.setRawHeader("Content-Type", "multipart/form-data;boundary=?");
    return request;
}

QNetworkRequest NQHttpRateConnection::uploadRequest(const QUrl& url, int timeoutSeconds, int bodySize)
{
    QNetworkRequest request(url);
    setCommonAttributes(request, timeoutSeconds);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencode");
    request.setRawHeader("Content-Length", QByteArray::number(bodySize < 0 ? 0 : bodySize));
    return request;
}

std::unique_ptr<NQHttpRateConnection> NQHttpRateConnection::startDownload(const QUrl& url, int timeoutSeconds,
                                                                          NQHttpRateConnectionDelegate* delegate)
{
    std::unique_ptr<NQHttpRateConnection> connection(new NQHttpRateConnection(delegate));
    connection->m_manager = new QNetworkAccessManager;
    connection->begin(connection->m_manager->get(downloadRequest(url, timeoutSeconds)));
    return connection;
}

std::unique_ptr<NQHttpRateConnection> NQHttpRateConnection::startUpload(const QUrl& url, int timeoutSeconds,
                                                                        int bodySize,
                                                                        NQHttpRateConnectionDelegate* delegate)
{
    std::unique_ptr<NQHttpRateConnection> connection(new NQHttpRateConnection(delegate));
    connection->m_manager = new QNetworkAccessManager;
    auto* body = new NQZeroBodyDevice(bodySize < 0 ? 0 : bodySize);
    body->open(QIODevice::ReadOnly);
    QNetworkReply* reply = connection->m_manager->post(uploadRequest(url, timeoutSeconds, bodySize), body);
    body->setParent(reply); // lives as long as the request that reads it
    connection->begin(reply);
    return connection;
}

void NQHttpRateConnection::begin(QNetworkReply* reply)
{
    m_reply = reply;
    reply->setReadBufferSize(ReadBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &NQHttpRateConnection::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &NQHttpRateConnection::onReadyRead);
    connect(reply, &QNetworkReply::uploadProgress, this, &NQHttpRateConnection::onUploadProgress);
    connect(reply, &QNetworkReply::finished, this, &NQHttpRateConnection::onFinished);
}

void NQHttpRateConnection::cancel()
{
    dropReply();
}

void NQHttpRateConnection::dropReply()
{
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
    }
    if (m_manager) {
        // The reply is the manager's child; both go once control is back in
        // the event loop, which may be inside one of the reply's signals now.
        m_manager->deleteLater();
        m_manager = nullptr;
    }
}

void NQHttpRateConnection::onMetaData()
{
    if (!m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 contentLength = length.isValid() ? std::max<qint64>(0, length.toLongLong()) : 0;
    if (m_delegate)
        m_delegate->rateConnectionDidReceiveResponse(this, contentLength);
}

void NQHttpRateConnection::onReadyRead()
{
    if (!m_reply)
        return;
    // Read and drop what has arrived; the owner hears of it once.
    char buffer[65536];
    qint64 length = 0;
    for (;;) {
        const qint64 n = m_reply->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        length += n;
    }
    if (length > 0 && m_delegate)
        m_delegate->rateConnectionDidReceiveData(this, length);
}

void NQHttpRateConnection::onUploadProgress(qint64 sent, qint64 total)
{
    if (!m_reply || sent <= m_lastSent)
        return;
    const qint64 step = sent - m_lastSent;
    m_lastSent = sent;
    if (m_delegate)
        m_delegate->rateConnectionDidSendBodyData(this, step, sent, total);
}

void NQHttpRateConnection::onFinished()
{
    if (!m_reply)
        return;
    QPointer<NQHttpRateConnection> self(this);
    // What is still buffered counts before the end.
    if (m_reply->bytesAvailable() > 0)
        onReadyRead();
    if (!self || !m_reply)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    const bool answered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // The client ends a transfer whose time-out passed as if it had been
    // cancelled; our own cancel never reaches here, so say what it was.
    const QString description = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError
                                    ? timedOutText()
                                    : m_reply->errorString();
    dropReply();
    if (!m_delegate)
        return;
    if (error == QNetworkReply::NoError || (answered && isHttpStatusError(error)))
        m_delegate->rateConnectionDidFinishLoading(this);
    else
        m_delegate->rateConnectionDidFail(this, description);
}
