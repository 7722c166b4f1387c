#include "platform/services/HttpAnalyticsService.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/http/LookedUpNetworkAccess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

const QString HttpAnalyticsService::AddressSettingKey = QStringLiteral("Analytics-Address");
const QString HttpAnalyticsService::DefaultAddress = QStringLiteral("http://127.0.0.1:9901/online-params");

HttpAnalyticsService::HttpAnalyticsService()
    : m_network(new LookedUpNetworkAccess(this))
{
}

HttpAnalyticsService::~HttpAnalyticsService()
{
    if (m_reply)
        m_reply->abort();
}

void HttpAnalyticsService::startWithAppkey(const QString& appKey, int, const QString& channelId)
{
    m_appKey = appKey;
    m_channel = channelId;
}

QUrl HttpAnalyticsService::endpoint() const
{
    const QString configured = UserDefaults::standard().stringForKey(AddressSettingKey).trimmed();
    return QUrl(configured.isEmpty() ? DefaultAddress : configured);
}

bool HttpAnalyticsService::parseParameters(const QByteArray& body, QVariantMap* parameters)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    QVariantMap map;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString())
            map.insert(it.key(), value.toString());
        else if (value.isDouble())
            map.insert(it.key(), value.toVariant().toString());
        else if (value.isBool())
            map.insert(it.key(), value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    *parameters = map;
    return true;
}

void HttpAnalyticsService::updateOnlineConfig()
{
    if (m_reply)
        return; // one request at a time; its answer serves this call too
    QUrl url = endpoint();
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("appkey"), m_appKey);
    query.addQueryItem(QStringLiteral("version"), QStringLiteral(PLENVIX_VERSION));
    if (!m_channel.isEmpty())
        query.addQueryItem(QStringLiteral("channel"), m_channel);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > MaxReplyBytes || total > MaxReplyBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void HttpAnalyticsService::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (m_reply == reply)
        m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200)
        return;
    const QByteArray body = reply->read(MaxReplyBytes + 1);
    if (body.size() > MaxReplyBytes)
        return;
    QVariantMap parameters;
    if (!parseParameters(body, &parameters))
        return;
    m_config = parameters;
    NotificationCenter::defaultCenter().postNotification(OnlineConfigDidFinishedNotification, QVariant(), parameters);
}
