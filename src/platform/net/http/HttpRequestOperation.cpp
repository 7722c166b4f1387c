/*
 * Runs one GET as a chain of asynchronous steps. start() arms the answer and the timer, request()
 * has m_server find addresses, and send() issues the GET to one of them. onFinished() then moves
 * to the next address, goes back to request() for a redirect, or ends in finish(). m_reply is the
 * exchange in progress, and the reply handlers return when it is null.
 */
#include "platform/net/http/HttpRequestOperation.h"


#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>

HttpRequestOperation::HttpRequestOperation(const QNetworkRequest& request, QObject* parent)
    : QObject(parent)
    , m_request(request)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // The timer is started only in start(), so lookup, address attempts and redirects all share
    // one time-out.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        Result result;
        result.error = QStringLiteral("the request timed out");
        result.timedOut = true;
        finish(result);
    });
}

HttpRequestOperation::~HttpRequestOperation()
{
    cancel();
}

void HttpRequestOperation::start(Completion completion)
{
    // Starting again drops a running request without an answer. This has to come before arm(),
    // because cancel() disarms the answer.
    cancel();
    m_answer.arm(std::move(completion));
    m_body.clear();
    m_redirects = 0;
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    const QUrl url = m_request.url();
    if (!url.isValid() || url.scheme().isEmpty()) {
        Result result;
        result.error = QStringLiteral("invalid address: %1").arg(url.toString());
        m_answer.answerLater(this, result);
        return;
    }
    // A time-out of 0 or less becomes 1 ms; it does not mean unlimited.
    m_timer.start(qMax(1, m_timeoutMs));
    request(url);
}

void HttpRequestOperation::request(const QUrl& url)
{
    if (url.host().isEmpty()) {
        send(url, QHostAddress()); // an address of no server (a file): as it stands
        return;
    }
    // The first callback runs again for a further address when sendNext() is called.
    m_server.start(
        url, [this](const QUrl& to, const QHostAddress& address) { send(to, address); },
        [this, host = url.host()](const QString& error) {
            Result result;
            result.error = QStringLiteral("%1: %2").arg(host, error);
            finish(result);
        });
}

void HttpRequestOperation::send(const QUrl& url, const QHostAddress& address)
{
    // A copy is changed, so m_request keeps the server's name for the next address or redirect.
    QNetworkRequest request = m_request;
    request.setUrl(url);
    if (!address.isNull())
        request = HostLookup::requestToAddress(request, address);
    // The operation's own timer bounds the whole request.
    request.setTransferTimeout(0);
    m_body.clear();
    if (m_server.hasNext())
        m_attempt.beforeSend();
    m_reply = m_manager->get(request);
    if (m_acceptInvalidCertificates) {
        connect(m_reply, &QNetworkReply::sslErrors, m_reply,
                [reply = m_reply](const QList<QSslError>&) { reply->ignoreSslErrors(); });
    }
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpRequestOperation::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpRequestOperation::onFinished);
    if (m_server.hasNext()) {
        // A silent address is left for the next one, as a refusing one is.
        m_attempt.watch(m_reply, [this](QNetworkReply* reply) {
            if (reply != m_reply)
                return;
            HostLookup::dropReply(m_reply, this);
            m_server.sendNext();
        });
    }
}

void HttpRequestOperation::cancel()
{
    // The answer is disarmed first, so nothing the following steps set off can reach the
    // completion.
    m_answer.cancel();
    m_timer.stop();
    m_server.cancel(); // a lookup under way is left to end by itself
    m_attempt.stop();
    HostLookup::dropReply(m_reply, this);
}

void HttpRequestOperation::onReadyRead()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return; // a redirect's body is not the reply's
    m_body += m_reply->readAll();
    // Checked at each arrival, so an oversized body ends the request early. With the default cap,
    // 4194304 bytes pass and 4194305 fail.
    if (m_body.size() > m_maxBodyBytes) {
        Result result;
        result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = QStringLiteral("the reply is larger than %1 bytes").arg(m_maxBodyBytes);
        m_body.clear();
        finish(result);
    }
}

void HttpRequestOperation::onFinished()
{
    if (!m_reply)
        return;
    Result result;
    result.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The server did not take the connection at this address: its next one.
    if (m_reply->error() != QNetworkReply::NoError && result.status == 0 && m_server.hasNext()) {
        HostLookup::dropReply(m_reply, this);
        m_server.sendNext();
        return;
    }
    if (result.status >= 300 && result.status < 400) {
        const QUrl next = HostLookup::redirectTarget(m_server.url(), m_reply->rawHeader("Location"));
        // Five redirects are followed, with m_redirects at 0 to 4. A sixth, or one without a
        // usable target, falls through and fails as, say, "HTTP status 302".
        if (!next.isEmpty() && m_redirects < kMaxRedirects) {
            ++m_redirects;
            HostLookup::dropReply(m_reply, this);
            request(next);
            return;
        }
    }
    // Status 0 means no reply head came, so the transport's text is used. A 404 also sets a Qt
    // error but is reported by its status.
    if (m_reply->error() != QNetworkReply::NoError && result.status == 0) {
        result.error = m_reply->errorString();
    } else if (result.status < 200 || result.status > 299) {
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
    } else {
        // Takes bytes not yet collected by onReadyRead(), hence the second check of the cap. A 2xx
        // reply cut off midway fails, and its partial body is not handed over.
        m_body += m_reply->readAll();
        if (m_reply->error() != QNetworkReply::NoError) {
            result.error = m_reply->errorString();
        } else if (m_body.size() > m_maxBodyBytes) {
            result.error = QStringLiteral("the reply is larger than %1 bytes").arg(m_maxBodyBytes);
        } else {
            result.ok = true;
            result.body = m_body;
        }
    }
    m_body.clear();
    finish(result);
}

void HttpRequestOperation::finish(Result result)
{
    // All sources of a further result are stopped before this one is queued.
    m_timer.stop();
    m_server.cancel();
    m_attempt.stop();
    HostLookup::dropReply(m_reply, this);
    m_answer.answerLater(this, result);
}
