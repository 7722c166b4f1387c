#include "platform/location/plugin/LocationModule.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QIODevice>
#include <QNmeaPositionInfoSource>
#include <QVariantMap>
#include <cmath>

namespace {

LocationFix fixOf(const QGeoPositionInfo& info)
{
    LocationFix fix;
    fix.latitude = info.coordinate().latitude();
    fix.longitude = info.coordinate().longitude();
    const double altitude = info.coordinate().altitude();
    fix.altitude = std::isnan(altitude) ? 0.0 : altitude;
    if (info.hasAttribute(QGeoPositionInfo::GroundSpeed))
        fix.speed = info.attribute(QGeoPositionInfo::GroundSpeed);
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
        fix.horizontalAccuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    fix.timestamp = info.timestamp();
    return fix;
}

// One Qt position source, owned; its signals become the events.
class QtPositionSource : public PositionSource {
public:
    QtPositionSource(QGeoPositionInfoSource* source, const QString& name, Events events)
        : m_source(source), m_name(name), m_events(std::move(events))
    {
        QObject::connect(m_source, &QGeoPositionInfoSource::positionUpdated, m_source,
                         [this](const QGeoPositionInfo& info) {
                             if (info.isValid())
                                 deliver(m_events.position, fixOf(info));
                         });
        QObject::connect(m_source, &QGeoPositionInfoSource::errorOccurred, m_source,
                         [this](QGeoPositionInfoSource::Error error) {
                             switch (error) {
                             case QGeoPositionInfoSource::AccessError: deliver(m_events.error, Error::Access); break;
                             case QGeoPositionInfoSource::ClosedError: deliver(m_events.error, Error::Closed); break;
                             case QGeoPositionInfoSource::UpdateTimeoutError:
                                 deliver(m_events.error, Error::UpdateTimeout);
                                 break;
                             case QGeoPositionInfoSource::UnknownSourceError:
                                 deliver(m_events.error, Error::Unknown);
                                 break;
                             case QGeoPositionInfoSource::NoError: break;
                             }
                         });
    }

    ~QtPositionSource() override
    {
        m_source->disconnect();
        m_source->stopUpdates();
        // Deleted inside one of its own events, Qt's source is still in the
        // middle of its work: it goes once that work has returned.
        if (*m_delivering > 0)
            m_source->deleteLater();
        else
            delete m_source;
    }

    QString name() const override { return m_name; }

    void startUpdates() override
    {
        m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
        m_source->setUpdateInterval(0);
        m_source->startUpdates();
    }

    void stopUpdates() override { m_source->stopUpdates(); }

private:
    // Calls a copy of the handler: the handler may delete this source (and
    // the events with it).
    template <class Handler, class Value>
    void deliver(const Handler& handler, const Value& value)
    {
        if (!handler)
            return;
        const Handler call = handler;
        const std::shared_ptr<int> delivering = m_delivering;
        ++*delivering;
        call(value);
        --*delivering;
    }

    QGeoPositionInfoSource* m_source;
    QString m_name;
    Events m_events;
    std::shared_ptr<int> m_delivering = std::make_shared<int>(0);
};

} // namespace

std::unique_ptr<PositionSource> LocationModule::createNmeaReplay(std::unique_ptr<QIODevice> device, double rangeError,
                                                                 PositionSource::Events events)
{
    auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
    device->setParent(source); // the device lives as long as the source
    source->setDevice(device.release());
    source->setUserEquivalentRangeError(rangeError);
    return std::make_unique<QtPositionSource>(source, QStringLiteral("nmea"), std::move(events));
}

std::unique_ptr<PositionSource> LocationModule::createSystemSource(const QString& desktopId,
                                                                   PositionSource::Events events)
{
    // GeoClue2 first: Qt's default choice may be a plugin that needs
    // parameters (a serial NMEA port) and never delivers a fix.
    const QVariantMap parameters{{QStringLiteral("desktopId"), desktopId}};
    QGeoPositionInfoSource* source = QGeoPositionInfoSource::createSource(QStringLiteral("geoclue2"), parameters, nullptr);
    if (!source)
        source = QGeoPositionInfoSource::createDefaultSource(nullptr);
    if (!source)
        return nullptr;
    const QString name = source->sourceName();
    return std::make_unique<QtPositionSource>(source, name, std::move(events));
}
