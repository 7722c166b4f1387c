#include "platform/net/HttpRequestOperation.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>

HttpRequestOperation::HttpRequestOperation(const QNetworkRequest& request, QObject* parent)
    : QObject(parent)
    , m_request(request)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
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
    cancel();
    m_answer.arm(std::move(completion));
    m_body.clear();
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request = m_request;
    if (!request.url().isValid() || request.url().scheme().isEmpty()) {
        Result result;
        result.error = QStringLiteral("invalid address: %1").arg(request.url().toString());
        m_answer.answerLater(this, result);
        return;
    }
    // The operation's own timer bounds the whole request.
    request.setTransferTimeout(0);
    m_reply = m_manager->get(request);
    if (m_acceptInvalidCertificates) {
        connect(m_reply, &QNetworkReply::sslErrors, m_reply,
                [reply = m_reply](const QList<QSslError>&) { reply->ignoreSslErrors(); });
    }
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpRequestOperation::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpRequestOperation::onFinished);
    m_timer.start(qMax(1, m_timeoutMs));
}

void HttpRequestOperation::cancel()
{
    m_answer.cancel();
    m_timer.stop();
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void HttpRequestOperation::onReadyRead()
{
    if (!m_reply)
        return;
    m_body += m_reply->readAll();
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
    if (m_reply->error() != QNetworkReply::NoError && result.status == 0) {
        result.error = m_reply->errorString();
    } else if (result.status < 200 || result.status > 299) {
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
    } else {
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
    m_timer.stop();
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    m_answer.answerLater(this, result);
}
