// The location manager: position fixes from Qt Positioning, delivered on the
// main loop. On a device the source is the system's position service
// (GeoClue2); for walks and tests an NMEA log is replayed at the pace of its
// own timestamps. The log is named by the environment variable
// PLENVIX_NMEA_LOG or, when that is unset, by the setting
// "Location-NMEA-Log"; without either the system service is used.
//
// Qt Positioning lives in a module loaded on first use,
// libplenvix-location.so (see LazyModule): it is loaded when updates first
// start, never by making a manager. Without it no source opens: the start
// fails with locationFailed naming the missing file.
#pragma once

#include "platform/location/LocationFix.h"
#include "platform/location/PositionSourcePlugin.h"

#include <QObject>
#include <QString>
#include <memory>

class LocationManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kModuleName = "plenvix-location";

    static const char* const NmeaLogEnvironmentVariable; // "PLENVIX_NMEA_LOG"
    static const QString NmeaLogSettingKey;              // "Location-NMEA-Log"
    // Range error of one satellite measurement (metres) that turns an NMEA
    // log's HDOP into a horizontal accuracy.
    static constexpr double NmeaUserEquivalentRangeError = 5.1;

    explicit LocationManager(QObject* parent = nullptr);
    ~LocationManager() override;

    // The NMEA log to replay: the environment variable, else the setting;
    // empty when the system service is to be used.
    static QString configuredNmeaLog();

    // Chooses the source as described above and starts updates (every
    // movement, best accuracy). False, with locationFailed emitted, when no
    // source could be opened.
    bool startUpdatingLocation();
    // Replays the given NMEA log; false when it cannot be read.
    bool startNmeaReplay(const QString& path);
    void stopUpdatingLocation();

    // True once the location module is loaded in this process.
    static bool isModuleLoaded();

    bool isUpdating() const { return m_source != nullptr; }
    // "nmea:<path>", the system plugin's name, or "" when stopped.
    QString sourceName() const { return m_sourceName; }

signals:
    void locationUpdated(const LocationFix& fix);
    // The source failed (no permission, service gone, log unreadable).
    void locationFailed(const QString& reason);

private:
    bool startSystemSource();
    // The module, or null after locationFailed with its error.
    LocationPlugin* plugin();
    void fail(const QString& reason);
    // Events of a source of this manager.
    PositionSource::Events events();
    void adopt(std::unique_ptr<PositionSource> source, const QString& name);

    std::unique_ptr<PositionSource> m_source;
    QString m_sourceName;
};
