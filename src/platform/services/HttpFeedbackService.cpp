#include "platform/services/HttpFeedbackService.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/net/http/LookedUpNetworkAccess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

const QString HttpFeedbackService::AddressSettingKey = QStringLiteral("Feedback-Address");
const QString HttpFeedbackService::DefaultAddress = QStringLiteral("http://127.0.0.1:9901/feedback");

HttpFeedbackService::HttpFeedbackService()
    : m_network(new LookedUpNetworkAccess(this))
{
}

HttpFeedbackService::~HttpFeedbackService()
{
    // Outstanding replies are children of the manager and go with it; their
    // completions, tied to this object, do not run.
}

QUrl HttpFeedbackService::endpoint() const
{
    const QString configured = UserDefaults::standard().stringForKey(AddressSettingKey).trimmed();
    return QUrl(configured.isEmpty() ? DefaultAddress : configured);
}

QByteArray HttpFeedbackService::body(const QVariantMap& content) const
{
    QVariantMap object = content;
    object.insert(QStringLiteral("appkey"), m_appKey);
    object.insert(QStringLiteral("user_info"), m_userInfo);
    return QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Compact);
}

void HttpFeedbackService::post(const QVariantMap& content, Completion completion)
{
    QNetworkRequest request(endpoint());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply* reply = m_network->post(request, body(content));
    connect(reply, &QNetworkReply::finished, this, [reply, completion = std::move(completion)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool delivered = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        QString error;
        if (!delivered)
            error = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                             : QStringLiteral("HTTP status %1").arg(status);
        if (completion)
            completion(delivered, error);
    });
}
