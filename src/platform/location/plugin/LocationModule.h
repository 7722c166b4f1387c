// The root object of the location module (libplenvix-location.so): NMEA
// replays and the system's position service over Qt Positioning, for
// LocationManager in the application.
#pragma once

#include "platform/location/PositionSourcePlugin.h"

#include <QObject>

class LocationModule : public QObject, public LocationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlenvixLocationPlugin_iid)
    Q_INTERFACES(LocationPlugin)
public:
    std::unique_ptr<PositionSource> createNmeaReplay(std::unique_ptr<QIODevice> device, double rangeError,
                                                     PositionSource::Events events) override;
    std::unique_ptr<PositionSource> createSystemSource(const QString& desktopId,
                                                       PositionSource::Events events) override;
};
