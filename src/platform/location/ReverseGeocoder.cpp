#include "platform/location/ReverseGeocoder.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/net/http/LookedUpNetworkAccess.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReverseGeocoder, "plenvix.location")

const QString ReverseGeocoder::AddressSettingKey = QStringLiteral("Geocoder-Address");

namespace {
const int kRegistered = qRegisterMetaType<GeoAddress>("GeoAddress");

// A member that must be a text when present; absent reads as "".
bool optionalText(const QJsonObject& object, const QString& key, QString* out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        *out = QStringLiteral("");
        return true;
    }
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}
} // namespace

ReverseGeocoder::ReverseGeocoder(QObject* parent)
    : QObject(parent)
    , m_network(new LookedUpNetworkAccess(this))
    , m_timer(new QTimer(this))
{
    Q_UNUSED(kRegistered);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &ReverseGeocoder::onTimeout);
}

ReverseGeocoder::~ReverseGeocoder()
{
    cancel();
}

QString ReverseGeocoder::defaultAddress()
{
    return QStringLiteral("http://127.0.0.1:9901/geocode");
}

QString ReverseGeocoder::endpoint()
{
    const QString configured = UserDefaults::standard().stringForKey(AddressSettingKey).trimmed();
    return configured.isEmpty() ? defaultAddress() : configured;
}

QUrl ReverseGeocoder::requestUrl(const QString& endpoint, double latitude, double longitude)
{
    QUrl url(endpoint, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return QUrl();
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("lat"), QString::number(latitude, 'f', 8));
    query.addQueryItem(QStringLiteral("lng"), QString::number(longitude, 'f', 8));
    query.addQueryItem(QStringLiteral("coordtype"), QStringLiteral("bd09"));
    url.setQuery(query);
    return url;
}

bool ReverseGeocoder::parseReply(const QByteArray& body, GeoAddress* address, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the reply is not a JSON object");
        return false;
    }
    const QJsonObject object = document.object();
    const QJsonValue status = object.value(QStringLiteral("status"));
    if (!status.isDouble()) {
        *error = QStringLiteral("the reply has no status number");
        return false;
    }
    if (status.toDouble() != 0.0) {
        const QString message = object.value(QStringLiteral("message")).toString();
        *error = QStringLiteral("no address for this point (status %1%2)")
                     .arg(status.toDouble())
                     .arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message);
        return false;
    }
    GeoAddress result;
    if (!optionalText(object, QStringLiteral("province"), &result.province)
        || !optionalText(object, QStringLiteral("city"), &result.city)
        || !optionalText(object, QStringLiteral("district"), &result.district)
        || !optionalText(object, QStringLiteral("street"), &result.street)) {
        *error = QStringLiteral("an address member of the reply is not a text");
        return false;
    }
    if (result.province.isEmpty() || result.city.isEmpty()) {
        *error = QStringLiteral("the reply names no province or city");
        return false;
    }
    *address = result;
    return true;
}

void ReverseGeocoder::setTimeout(int milliseconds)
{
    m_timeoutMs = milliseconds > 0 ? milliseconds : DefaultTimeoutMs;
}

bool ReverseGeocoder::reverseGeocode(double latitude, double longitude)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_body.clear();
    m_abortReason.clear();
    const quint64 generation = ++m_generation;

    const QString address = endpoint();
    const QUrl url = requestUrl(address, latitude, longitude);
    if (url.isEmpty()) {
        // Reported from the loop like every other outcome, so callers see one path.
        const QString reason = QStringLiteral("the geocoder address \"%1\" is not an http address").arg(address);
        QMetaObject::invokeMethod(this, [this, generation, reason] {
            if (m_busy && generation == m_generation)
                fail(reason);
        }, Qt::QueuedConnection);
        return true;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &ReverseGeocoder::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ReverseGeocoder::onFinished);
    m_timer->start(m_timeoutMs);
    return true;
}

void ReverseGeocoder::onReadyRead()
{
    if (!m_reply)
        return;
    m_body += m_reply->readAll();
    if (m_body.size() > MaxReplyBytes) {
        m_abortReason = QStringLiteral("the reply is larger than %1 bytes").arg(MaxReplyBytes);
        m_reply->abort(); // finishes the reply, which reports the reason
    }
}

void ReverseGeocoder::onTimeout()
{
    if (!m_reply)
        return;
    m_abortReason = QStringLiteral("no reply within %1 ms").arg(m_timeoutMs);
    m_reply->abort();
}

void ReverseGeocoder::onFinished()
{
    if (!m_reply)
        return;
    m_body += m_reply->readAll();
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString errorString = m_reply->errorString();
    const int httpStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = m_body;
    const QString abortReason = m_abortReason;
    clearRequest();

    if (!abortReason.isEmpty()) {
        fail(abortReason);
        return;
    }
    if (httpStatus != 0 && httpStatus != 200) {
        fail(QStringLiteral("the geocoder answered HTTP %1").arg(httpStatus));
        return;
    }
    if (error != QNetworkReply::NoError) {
        fail(QStringLiteral("the geocoder could not be reached: %1").arg(errorString));
        return;
    }
    if (body.size() > MaxReplyBytes) {
        fail(QStringLiteral("the reply is larger than %1 bytes").arg(MaxReplyBytes));
        return;
    }
    GeoAddress address;
    QString reason;
    if (!parseReply(body, &address, &reason)) {
        fail(reason);
        return;
    }
    m_busy = false;
    emit reverseGeocodeSucceeded(address);
}

void ReverseGeocoder::fail(const QString& reason)
{
    m_busy = false;
    qCWarning(lcReverseGeocoder).noquote() << "ReverseGeocoder:" << reason;
    emit reverseGeocodeFailed(reason);
}

void ReverseGeocoder::clearRequest()
{
    m_timer->stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    m_body.clear();
    m_abortReason.clear();
}

void ReverseGeocoder::cancel()
{
    clearRequest();
    m_busy = false;
    ++m_generation;
}
