#include "core/BusiMsgExchange.h"

#include "core/NQUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <memory>

#include <poll.h>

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

BusiMsgExchange::BusiMsgExchange(BusiMsgPost post, QObject* parent) : QObject(parent), m_post(std::move(post)) {}

BusiMsgExchange::~BusiMsgExchange()
{
    m_done = true;
    if (m_http)
        m_http->cancel();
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

    // The request goes out exactly as built here: Host, the post's own
    // fields in their order, Content-Length, and nothing else (no agent,
    // language or encoding fields, no cookies). It is sent once: neither a
    // dropped connection nor a redirect makes it go out again.
    m_http = new RawHttpExchange(this);
    m_http->setIdleTimeoutMs(m_post.timeoutMs);
    m_http->setDeadlineMs(m_post.deadlineMs);
    m_http->setMaxBodyBytes(m_post.maxReplyBytes);
    connect(m_http, &RawHttpExchange::finished, this, [this](const RawHttpExchange::Result& http) {
        BusiMsgResult result;
        result.complete = http.replied;
        result.httpStatus = http.status;
        result.timedOut = http.timedOut;
        // Only a successful HTTP status is an answer: an error page is a
        // failure whatever its text says ("retry in 2000 ms" holds "200").
        if (http.replied && (http.status < 200 || http.status > 299)) {
            result.error = QStringLiteral("HTTP status %1").arg(http.status);
        } else if (http.replied) {
            result.replied = true;
            result.body = http.body;
        } else {
            result.error = http.error;
        }
        finish(result);
    });
    m_http->start(url, RawHttpExchange::requestBytes("POST", url, RawHttpExchange::targetOf(url), m_post.headers,
                                                     m_post.body));
}

void BusiMsgExchange::cancel()
{
    if (m_done)
        return;
    m_done = true;
    m_running = false;
    if (m_http)
        m_http->cancel();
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

BusiMsgResult BusiMsgExchange::postSync(const BusiMsgPost& post, int cancelFd)
{
    BusiMsgResult failed;
    if (!QCoreApplication::instance()) {
        failed.error = QStringLiteral("no application object");
        return failed;
    }
    failed.error = QStringLiteral("cancelled");
    pollfd given{cancelFd, POLLIN, 0};
    if (cancelFd >= 0 && ::poll(&given, 1, 0) > 0)
        return failed;
    BusiMsgExchange exchange(post);
    QEventLoop loop;
    bool done = false;
    connect(&exchange, &BusiMsgExchange::finished, &loop, [&](const BusiMsgResult&) {
        done = true;
        loop.quit();
    });
    bool cancelled = false;
    std::unique_ptr<QSocketNotifier> cancelWatch;
    if (cancelFd >= 0) {
        cancelWatch = std::make_unique<QSocketNotifier>(cancelFd, QSocketNotifier::Read);
        connect(cancelWatch.get(), &QSocketNotifier::activated, &loop, [&] {
            cancelWatch->setEnabled(false);
            cancelled = true;
            exchange.cancel();
            loop.quit();
        });
    }
    exchange.start();
    if (!done && !cancelled)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return cancelled ? failed : exchange.result();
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
