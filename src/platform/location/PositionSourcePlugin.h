// The interface of the location module (libplenvix-location.so, over Qt
// Positioning; see LocationManager): a source of position fixes, either an
// NMEA log replayed at the pace of its own timestamps or the system's
// position service. Only LocationManager and the module use it.
//
// A source is used on the thread that made it. Its events go to plain
// functions (no signals cross the module's border), called on that thread;
// the source may be deleted inside one of its own events.
#pragma once

#include "platform/location/LocationFix.h"

#include <QString>
#include <QtPlugin>
#include <functional>
#include <memory>

class QIODevice;

class PositionSource {
public:
    enum class Error { Access, Closed, UpdateTimeout, Unknown };
    struct Events {
        std::function<void(const LocationFix&)> position; // a valid fix
        std::function<void(Error)> error;
    };
    // Deleting it stops its updates.
    virtual ~PositionSource() = default;
    // The system plugin's name (an NMEA replay's is "nmea").
    virtual QString name() const = 0;
    // Every movement, at the best accuracy the source has.
    virtual void startUpdates() = 0;
    virtual void stopUpdates() = 0;
};

class LocationPlugin {
public:
    virtual ~LocationPlugin() = default;
    // Replays the NMEA sentences of device, an open file that the source
    // takes over; rangeError (metres) turns a fix's HDOP into its horizontal
    // accuracy.
    virtual std::unique_ptr<PositionSource> createNmeaReplay(std::unique_ptr<QIODevice> device, double rangeError,
                                                             PositionSource::Events events) = 0;
    // The system's position service: GeoClue2 (which asks its agent about
    // the application named desktopId), else the system's default source;
    // null when there is none.
    virtual std::unique_ptr<PositionSource> createSystemSource(const QString& desktopId,
                                                               PositionSource::Events events) = 0;
};

#define PlenvixLocationPlugin_iid "org.plenvix.LocationPlugin/1"
Q_DECLARE_INTERFACE(LocationPlugin, PlenvixLocationPlugin_iid)
