/*
 * Serves map tiles by key from memory, and fetches the ones it lacks in the background. tile()
 * answers at once with the image or a null one; a miss goes to fetch(), and finished() later files
 * the result and emits tileLoaded or tileFailed. The pending table keeps a tile from being
 * requested twice, and the table of failure times holds back retries. Address, datum and
 * attribution come from the environment and the user settings when the object is built.
 */
#include "platform/map/MapTileSource.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/net/http/LookedUpNetworkAccess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

const char* const MapTileSource::AddressEnvironmentVariable = "PLENVIX_MAP_TILE_ADDRESS";
const QString MapTileSource::AddressSettingKey = QStringLiteral("Map-Tile-Address");
const QString MapTileSource::DatumSettingKey = QStringLiteral("Map-Tile-Datum");
const QString MapTileSource::AttributionSettingKey = QStringLiteral("Map-Tile-Attribution");
const QString MapTileSource::DefaultAddress = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");

namespace {

// Milliseconds since the first call. The clock never runs backwards, so a change of the system
// time neither stretches nor cuts the wait after a failure.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

constexpr qint64 MaxTileBytes = 2 * 1024 * 1024;

} // namespace

QString MapTileSource::configuredAddress()
{
    // The test is for being set, not for having content, so an empty variable still wins over the
    // setting.
    if (qEnvironmentVariableIsSet(AddressEnvironmentVariable))
        return qEnvironmentVariable(AddressEnvironmentVariable).trimmed();
    const UserDefaults& defaults = UserDefaults::standard();
    if (defaults.hasKey(AddressSettingKey))
        return defaults.stringForKey(AddressSettingKey).trimmed();
    return DefaultAddress;
}

QString MapTileSource::configuredDatum()
{
    const QString datum = UserDefaults::standard().stringForKey(DatumSettingKey).trimmed();
    return datum.isEmpty() ? QStringLiteral("WGS-84") : datum;
}

QString MapTileSource::configuredAttribution()
{
    const UserDefaults& defaults = UserDefaults::standard();
    if (defaults.hasKey(AttributionSettingKey))
        return defaults.stringForKey(AttributionSettingKey);
    // The default credit appears only with the default address. Any other source shows none unless
    // the setting supplies it, and an empty setting hides the credit altogether.
    return configuredAddress() == DefaultAddress ? QStringLiteral("© OpenStreetMap contributors") : QString();
}

QString MapTileSource::cacheFolder()
{
    const QString home = qEnvironmentVariable("PLENVIX_HOME");
    const QString base = home.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                        : home + QStringLiteral("/cache");
    return base + QStringLiteral("/map-tiles");
}

QByteArray MapTileSource::userAgent()
{
    return "plenvix/" PLENVIX_VERSION " (mobile network quality tester; Qt " QT_VERSION_STR ")";
}

MapTileSource::MapTileSource(QObject* parent)
    : MapTileSource(configuredAddress(), parent)
{
}

// Datum and attribution come from the settings even when the caller gives the template. Each tile
// costs 1 in the memory cache, so it holds up to 192 tiles and drops the least recently used
// first.
MapTileSource::MapTileSource(const QString& addressTemplate, QObject* parent)
    : QObject(parent)
    , m_template(addressTemplate)
    , m_datum(configuredDatum())
    , m_attribution(configuredAttribution())
    , m_memory(192)
{
    // Without a template m_network stays null. tile() checks isEnabled() before it calls fetch(),
    // which relies on that pointer.
    if (m_template.isEmpty())
        return;
    m_network = new LookedUpNetworkAccess(this);
    auto* cache = new QNetworkDiskCache(m_network);
    QDir().mkpath(cacheFolder());
    cache->setCacheDirectory(cacheFolder());
    cache->setMaximumCacheSize(200 * 1024 * 1024);
    m_network->setCache(cache);
}

MapTileSource::~MapTileSource()
{
    // Outstanding fetches end here and report nothing.
    const QList<QNetworkReply*> replies = m_pending.values();
    // abort() makes a reply emit finished. Emptying the table and disconnecting first keep that
    // signal from running finished() on an object being destroyed.
    m_pending.clear();
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

QString MapTileSource::urlFor(const MapTileKey& key) const
{
    QString url = m_template;
    url.replace(QStringLiteral("{z}"), QString::number(key.z));
    url.replace(QStringLiteral("{x}"), QString::number(key.x));
    url.replace(QStringLiteral("{y}"), QString::number(key.y));
    url.replace(QStringLiteral("{s}"), QStringLiteral("a"));
    return url;
}

QImage MapTileSource::tile(const MapTileKey& key)
{
    if (!isEnabled())
        return {};
    // A hit also marks the tile as recently used. The returned copy shares the pixels and stays
    // valid after the cache drops its own.
    if (const QImage* image = m_memory.object(key))
        return *image;
    // Repaints ask for the same tile again while it is on its way; they start no second request.
    if (m_pending.contains(key))
        return {};
    const auto failed = m_failedAt.constFind(key);
    // A failure at 10000 ms blocks requests for the tile until 70000 ms. The entry itself stays
    // until a later fetch succeeds.
    if (failed != m_failedAt.cend() && monotonicMs() - failed.value() < RetryAfterMs)
        return {};
    fetch(key);
    return {};
}

void MapTileSource::fetch(const MapTileKey& key)
{
    const QUrl url(urlFor(key));
    if (!url.isValid() || url.scheme().isEmpty()) {
        // The failure is recorded here too, so that repaints do not report the same bad address
        // each time. This signal goes out while the caller is still inside tile().
        m_failedAt.insert(key, monotonicMs());
        emit tileFailed(key, QStringLiteral("bad tile address %1").arg(url.toString()));
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // A copy in the disk cache is used even when it is stale; the network is asked only when there
    // is none.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(FetchTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    m_pending.insert(key, reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] { finished(reply, key); });
}

void MapTileSource::finished(QNetworkReply* reply, const MapTileKey& key)
{
    reply->deleteLater();
    // Only the reply on record for the key counts. A key that is no longer pending gives null here
    // and stops as well.
    if (m_pending.value(key) != reply)
        return;
    m_pending.remove(key);
    QString reason;
    QImage image;
    // A reply without an HTTP status, as from a local file address, gives 0 and is judged by its
    // error and content alone.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        reason = reply->errorString();
    } else if (status != 0 && status != 200) {
        reason = QStringLiteral("HTTP status %1").arg(status);
    } else {
        // One byte more than the limit is read to tell a tile of exactly 2097152 bytes, which is
        // accepted, from a larger one.
        const QByteArray body = reply->read(MaxTileBytes + 1);
        if (body.size() > MaxTileBytes)
            reason = QStringLiteral("tile larger than %1 bytes").arg(MaxTileBytes);
        else if (!image.loadFromData(body))
            reason = QStringLiteral("not an image");
    }
    if (!reason.isEmpty()) {
        m_failedAt.insert(key, monotonicMs());
        emit tileFailed(key, reason);
        return;
    }
    m_failedAt.remove(key);
    // The cache takes ownership of the image, in a format QPainter draws quickly. It must be
    // stored before tileLoaded goes out, so that a repaint finds it.
    m_memory.insert(key, new QImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    ++m_loaded;
    emit tileLoaded(key);
}
