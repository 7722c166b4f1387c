#include "core/BusiMsgExchange.h"

#include "core/NQUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The request body as a device that can be read once only. Qt's HTTP layer
// silently sends a request again when the connection closes before a reply;
// a body it cannot rewind makes that a failure instead, so no exchange is
// ever sent twice.
class OneShotBody : public QIODevice {
public:
    OneShotBody(const QByteArray& bytes, QObject* parent) : QIODevice(parent), m_bytes(bytes)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_pos + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, static_cast<qint64>(m_bytes.size()) - m_pos);
        if (n <= 0)
            return m_pos >= m_bytes.size() ? -1 : 0;
        memcpy(data, m_bytes.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_pos = 0;
};

// Errors that Qt reports for a reply that did arrive, only with an HTTP
// error status; the body of such a reply counts like any other.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int e = static_cast<int>(error);
    return (e >= 201 && e <= 299) || e == QNetworkReply::ProtocolInvalidOperationError || (e >= 401 && e <= 499);
}

} // namespace

BusiMsgHeaders BusiMsgPost::standardHeaders(const QByteArray& contentType)
{
    return {{"Connection", "close"}, {"Charset", "UTF-8"}, {"Content-Type", contentType}};
}

BusiMsgPost BusiMsgPost::document(const BusiMsgDocument& document, int timeoutMs)
{
    BusiMsgPost post;
    post.body = document.toUtf8();
    post.timeoutMs = timeoutMs;
    return post;
}

BusiMsgExchange::BusiMsgExchange(BusiMsgPost post, QObject* parent) : QObject(parent), m_post(std::move(post))
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_idleTimer, &QTimer::timeout, this, &BusiMsgExchange::onTimeout);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &BusiMsgExchange::onDeadline);
}

BusiMsgExchange::~BusiMsgExchange()
{
    m_done = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void BusiMsgExchange::start()
{
    if (m_running || m_done)
        return;
    m_running = true;
    const QUrl url = m_post.url.isEmpty() ? QUrl(NQUtils::getUploadServerURL()) : m_post.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        BusiMsgResult failed;
        failed.error = QStringLiteral("invalid server address: %1").arg(url.toString());
        // Delivered from the event loop, like every other outcome.
        QMetaObject::invokeMethod(this, [this, failed] { finish(failed); }, Qt::QueuedConnection);
        return;
    }

    m_nam = new QNetworkAccessManager(this);
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    for (const auto& [name, value] : m_post.headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, m_post.body.size());

    m_reply = m_nam->post(request, new OneShotBody(m_post.body, m_nam));
    connect(m_reply, &QNetworkReply::readyRead, this, &BusiMsgExchange::onReadyRead);
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this] { m_idleTimer.start(); });
    connect(m_reply, &QNetworkReply::finished, this, &BusiMsgExchange::onFinished);
    m_idleTimer.start(qMax(1, m_post.timeoutMs));
    if (m_post.deadlineMs > 0)
        m_deadlineTimer.start(m_post.deadlineMs);
}

void BusiMsgExchange::cancel()
{
    if (m_done)
        return;
    m_done = true;
    m_running = false;
    m_idleTimer.stop();
    m_deadlineTimer.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void BusiMsgExchange::onReadyRead()
{
    if (!m_reply || m_done)
        return;
    m_body += m_reply->readAll();
    m_idleTimer.start();
    if (m_body.size() > m_post.maxReplyBytes) {
        m_tooLarge = true;
        m_reply->abort(); // finished() follows
    }
}

void BusiMsgExchange::onTimeout()
{
    if (!m_reply || m_done)
        return;
    m_timedOut = true;
    m_reply->abort(); // finished() follows
}

void BusiMsgExchange::onDeadline()
{
    if (!m_reply || m_done)
        return;
    m_timedOut = true;
    m_pastDeadline = true;
    m_reply->abort(); // finished() follows
}

void BusiMsgExchange::onFinished()
{
    if (!m_reply || m_done)
        return;
    m_idleTimer.stop();
    m_deadlineTimer.stop();
    if (!m_tooLarge && m_reply->isOpen())
        m_body += m_reply->readAll();
    BusiMsgResult result;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.httpStatus = status.isValid() ? status.toInt() : 0;
    const QNetworkReply::NetworkError error = m_reply->error();
    result.timedOut = m_timedOut;
    if (m_pastDeadline) {
        result.error = QStringLiteral("not done within %1 ms").arg(m_post.deadlineMs);
    } else if (m_timedOut) {
        result.error = QStringLiteral("no progress for %1 ms").arg(m_post.timeoutMs);
    } else if (m_tooLarge) {
        result.error = QStringLiteral("reply longer than %1 bytes").arg(m_post.maxReplyBytes);
    } else if (!status.isValid() || (error != QNetworkReply::NoError && !isHttpStatusError(error))) {
        result.error = m_reply->errorString();
    } else if (isCutOff()) {
        // The connection closed before the announced length arrived; the
        // network layer does not always report that as an error.
        result.error = QStringLiteral("reply cut off after %1 bytes").arg(m_body.size());
    } else {
        result.replied = true;
        result.body = m_body;
    }
    m_reply->deleteLater();
    m_reply = nullptr;
    finish(result);
}

bool BusiMsgExchange::isCutOff() const
{
    // With a content encoding the announced length counts encoded bytes.
    if (!m_reply || m_reply->hasRawHeader("Content-Encoding"))
        return false;
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    return announced.isValid() && m_body.size() < announced.toLongLong();
}

void BusiMsgExchange::finish(BusiMsgResult result)
{
    if (m_done)
        return;
    m_done = true;
    m_running = false;
    m_result = std::move(result);
    emit finished(m_result);
}

BusiMsgResult BusiMsgExchange::postSync(const BusiMsgPost& post)
{
    if (!QCoreApplication::instance()) {
        BusiMsgResult failed;
        failed.error = QStringLiteral("no application object");
        return failed;
    }
    BusiMsgExchange exchange(post);
    QEventLoop loop;
    bool done = false;
    connect(&exchange, &BusiMsgExchange::finished, &loop, [&](const BusiMsgResult&) {
        done = true;
        loop.quit();
    });
    exchange.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return exchange.result();
}

BusiMsgExchange* BusiMsgExchange::postAsync(const BusiMsgPost& post, QObject* context,
                                            std::function<void(const BusiMsgResult&)> done)
{
    auto* exchange = new BusiMsgExchange(post, context);
    connect(exchange, &BusiMsgExchange::finished, context ? context : exchange,
            [exchange, done = std::move(done)](const BusiMsgResult& result) {
                exchange->deleteLater();
                if (done)
                    done(result);
            });
    exchange->start();
    return exchange;
}
