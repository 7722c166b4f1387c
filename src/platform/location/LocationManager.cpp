#include "platform/location/LocationManager.h"

#include "platform/foundation/LazyModule.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/PositionSourcePlugin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLocationManager, "plenvix.location")

const char* const LocationManager::NmeaLogEnvironmentVariable = "PLENVIX_NMEA_LOG";
const QString LocationManager::NmeaLogSettingKey = QStringLiteral("Location-NMEA-Log");

namespace {
const int kRegistered = qRegisterMetaType<LocationFix>("LocationFix");

QString errorText(PositionSource::Error error)
{
    switch (error) {
    case PositionSource::Error::Access:
        return QStringLiteral("no permission to read the position");
    case PositionSource::Error::Closed:
        return QStringLiteral("the position service closed the connection");
    case PositionSource::Error::UpdateTimeout:
        return QStringLiteral("no position fix in time");
    case PositionSource::Error::Unknown:
        return QStringLiteral("the position source failed");
    }
    return QStringLiteral("the position source failed");
}
} // namespace

LocationManager::LocationManager(QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(kRegistered);
}

LocationManager::~LocationManager()
{
    stopUpdatingLocation();
}

QString LocationManager::configuredNmeaLog()
{
    const QString fromEnvironment = qEnvironmentVariable(NmeaLogEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromSetting = UserDefaults::standard().stringForKey(NmeaLogSettingKey);
    return fromSetting.isNull() ? QString() : fromSetting;
}

bool LocationManager::isModuleLoaded()
{
    return LazyModule::isLoaded(QString::fromLatin1(kModuleName));
}

bool LocationManager::startUpdatingLocation()
{
    const QString log = configuredNmeaLog();
    if (!log.isEmpty())
        return startNmeaReplay(log);
    return startSystemSource();
}

void LocationManager::fail(const QString& reason)
{
    qCWarning(lcLocationManager).noquote() << "LocationManager:" << reason;
    emit locationFailed(reason);
}

LocationPlugin* LocationManager::plugin()
{
    QString error;
    LocationPlugin* location =
        LazyModule::instance<LocationPlugin>(QString::fromLatin1(kModuleName), QStringLiteral("定位组件"), &error);
    if (!location)
        fail(QStringLiteral("no position source: %1").arg(error));
    return location;
}

bool LocationManager::startNmeaReplay(const QString& path)
{
    stopUpdatingLocation();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read the NMEA log %1: %2").arg(path, file->errorString()));
        return false;
    }
    LocationPlugin* location = plugin();
    if (!location)
        return false;
    adopt(location->createNmeaReplay(std::move(file), NmeaUserEquivalentRangeError, events()),
          QStringLiteral("nmea:") + path);
    return true;
}

bool LocationManager::startSystemSource()
{
    stopUpdatingLocation();
    LocationPlugin* location = plugin();
    if (!location)
        return false;
    // GeoClue asks its agent whether this desktop application may see the
    // position; the application name stands for the desktop file.
    std::unique_ptr<PositionSource> source = location->createSystemSource(QCoreApplication::applicationName(), events());
    if (!source) {
        fail(QStringLiteral("no position source is available on this system"));
        return false;
    }
    const QString name = source->name();
    adopt(std::move(source), name);
    return true;
}

PositionSource::Events LocationManager::events()
{
    // The source is this manager's own: it never outlives it.
    PositionSource::Events events;
    events.position = [this](const LocationFix& fix) { emit locationUpdated(fix); };
    events.error = [this](PositionSource::Error error) {
        const QString reason = errorText(error);
        qCWarning(lcLocationManager).noquote() << "LocationManager:" << m_sourceName << reason;
        emit locationFailed(reason);
    };
    return events;
}

void LocationManager::adopt(std::unique_ptr<PositionSource> source, const QString& name)
{
    m_source = std::move(source);
    m_sourceName = name;
    m_source->startUpdates();
}

void LocationManager::stopUpdatingLocation()
{
    if (!m_source)
        return;
    // Deleting the source stops it.
    std::unique_ptr<PositionSource> source = std::move(m_source);
    m_sourceName.clear();
}
