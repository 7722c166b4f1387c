// Raster tiles of a slippy map, fetched over HTTP and kept in a disk cache.
//
// The tile address is a template with {z}, {x} and {y} (and optionally {s},
// replaced by "a"). It comes from, in this order: the environment variable
// PLENVIX_MAP_TILE_ADDRESS (set but empty: no tiles), the setting
// "Map-Tile-Address" (empty: no tiles), else OpenStreetMap's standard tiles.
// The datum the tiles are drawn in is the setting "Map-Tile-Datum"
// ("WGS-84" unless set; "GCJ-02" for sources drawn in that frame).
// Requests carry a User-Agent naming the application, as the tile
// services' usage policies ask.
//
// Fetched tiles go into a disk cache under the cache folder
// (PLENVIX_HOME/cache/map-tiles when PLENVIX_HOME is set), so a tile seen
// once is drawn offline later. A tile whose fetch failed is not asked again
// by this source for a minute. Every request belongs to this object: when it
// is destroyed, outstanding fetches are aborted and report nothing.
// Main thread only.
#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

struct MapTileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const MapTileKey&) const = default;
};

inline size_t qHash(const MapTileKey& key, size_t seed = 0)
{
    return ::qHash(quint64(key.z) << 48 ^ quint64(key.x) << 24 ^ quint64(key.y), seed);
}

class MapTileSource : public QObject {
    Q_OBJECT
public:
    static const char* const AddressEnvironmentVariable; // "PLENVIX_MAP_TILE_ADDRESS"
    static const QString AddressSettingKey;              // "Map-Tile-Address"
    static const QString DatumSettingKey;                // "Map-Tile-Datum"
    static const QString AttributionSettingKey;          // "Map-Tile-Attribution"
    static const QString DefaultAddress;                 // OpenStreetMap's standard tiles
    static constexpr int MaxZoom = 19;
    static constexpr int FetchTimeoutMs = 15000;
    static constexpr int RetryAfterMs = 60000;

    // The configured address template, datum and attribution.
    static QString configuredAddress();
    static QString configuredDatum();
    static QString configuredAttribution();
    static QString cacheFolder();
    static QByteArray userAgent();

    // A source for the configured template (or for the given one).
    explicit MapTileSource(QObject* parent = nullptr);
    MapTileSource(const QString& addressTemplate, QObject* parent);
    ~MapTileSource() override;

    bool isEnabled() const { return !m_template.isEmpty(); }
    QString addressTemplate() const { return m_template; }
    QString datum() const { return m_datum; }
    void setDatum(const QString& datum) { m_datum = datum; }
    QString attribution() const { return m_attribution; }

    // The tile's address for the template.
    QString urlFor(const MapTileKey& key) const;

    // The tile when it is at hand; otherwise a null image, and the tile is
    // fetched (once) unless it failed a moment ago. tileLoaded follows when
    // it arrives.
    QImage tile(const MapTileKey& key);
    int pendingCount() const { return int(m_pending.size()); }
    int failedCount() const { return int(m_failedAt.size()); }
    int loadedCount() const { return m_loaded; }

signals:
    void tileLoaded(const MapTileKey& key);
    void tileFailed(const MapTileKey& key, const QString& reason);

private:
    void fetch(const MapTileKey& key);
    void finished(QNetworkReply* reply, const MapTileKey& key);

    QString m_template;
    QString m_datum;
    QString m_attribution;
    QNetworkAccessManager* m_network = nullptr; // child
    QCache<MapTileKey, QImage> m_memory;
    QHash<MapTileKey, QNetworkReply*> m_pending;
    QHash<MapTileKey, qint64> m_failedAt; // monotonic ms of the failure
    int m_loaded = 0;
};
