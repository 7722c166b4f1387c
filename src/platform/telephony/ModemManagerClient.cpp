#include "platform/telephony/ModemManagerClient.h"

#include "platform/dbus/DBusValues.h"
#include "platform/dbus/SystemBus.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDebug>
#include <QStringList>

namespace {
const QString kRoot = QStringLiteral("/org/freedesktop/ModemManager1");
const QString kModem = QStringLiteral("org.freedesktop.ModemManager1.Modem");
const QString kModem3gpp = QStringLiteral("org.freedesktop.ModemManager1.Modem.Modem3gpp");
const QString kSignal = QStringLiteral("org.freedesktop.ModemManager1.Modem.Signal");
const QString kLocation = QStringLiteral("org.freedesktop.ModemManager1.Modem.Location");
const QString kCdma = QStringLiteral("org.freedesktop.ModemManager1.Modem.ModemCdma");
const QString kSim = QStringLiteral("org.freedesktop.ModemManager1.Sim");
const QString kUnsupported = QStringLiteral("org.freedesktop.ModemManager1.Error.Core.Unsupported");
constexpr quint32 kLocation3gppLacCi = 1u << 0;

bool ok(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}
} // namespace

ModemManagerClient::ModemManagerClient(const QDBusConnection& bus, int timeoutMs, int signalRateSeconds)
    : m_bus(bus), m_timeoutMs(timeoutMs), m_signalRate(qMax(1, signalRateSeconds))
{
}

std::optional<ModemProperties> ModemManagerClient::readModem()
{
    const QDBusMessage objects = SystemBus::call(m_bus, Service, kRoot, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                 QStringLiteral("GetManagedObjects"), {}, m_timeoutMs);
    // Only a missing service (or no bus) means there is no ModemManager; a
    // slow or failing answer comes from one that is there.
    if (ok(objects)) {
        m_managerPresent = true;
    } else {
        const QString error = objects.errorName();
        m_managerPresent = error != QDBusError::errorString(QDBusError::ServiceUnknown)
                           && error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
                           && error != QDBusError::errorString(QDBusError::Disconnected);
    }
    if (!ok(objects) || objects.arguments().isEmpty()) {
        m_modemPath.clear();
        return std::nullopt;
    }
    const QVariantMap all = DBusValues::toPlain(objects.arguments().constFirst()).toMap();
    // The first modem: object paths in order (QVariantMap keeps them sorted).
    QString path;
    QVariantMap interfaces;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QVariantMap ifaces = it.value().toMap();
        if (ifaces.contains(kModem)) {
            path = it.key();
            interfaces = ifaces;
            break;
        }
    }
    if (path.isEmpty()) {
        m_modemPath.clear();
        return std::nullopt;
    }
    if (path != m_modemPath) {
        // Another modem (or the first one again after it went away): set up anew.
        m_modemPath = path;
        m_signalSetupDone = false;
        m_locationSetupDone = false;
        m_cellInfoUnsupported = false;
    }

    ModemProperties m;
    const QVariantMap modem = interfaces.value(kModem).toMap();
    m.accessTechnologies = modem.value(QStringLiteral("AccessTechnologies")).toUInt();

    if (!m_cellInfoUnsupported) {
        const QDBusMessage cells = SystemBus::call(m_bus, Service, path, kModem, QStringLiteral("GetCellInfo"), {}, m_timeoutMs);
        if (ok(cells) && !cells.arguments().isEmpty()) {
            m.cellInfoAvailable = true;
            m.cellInfo = DBusValues::toPlain(cells.arguments().constFirst()).toList();
        } else if (cells.errorName() == kUnsupported) {
            m_cellInfoUnsupported = true;
        }
    }

    if (interfaces.contains(kModem3gpp))
        m.operatorCode = interfaces.value(kModem3gpp).toMap().value(QStringLiteral("OperatorCode")).toString();

    const QString simPath = modem.value(QStringLiteral("Sim")).toString();
    if (!simPath.isEmpty() && simPath != QLatin1String("/")) {
        const QVariantMap sim = SystemBus::getAllProperties(m_bus, Service, simPath, kSim, m_timeoutMs);
        if (!sim.isEmpty()) {
            m.hasSim = true;
            m.simOperatorIdentifier = sim.value(QStringLiteral("OperatorIdentifier")).toString();
            m.simOperatorName = sim.value(QStringLiteral("OperatorName")).toString();
        }
    }

    if (interfaces.contains(kSignal)) {
        const QVariantMap signal = interfaces.value(kSignal).toMap();
        if (!m_signalSetupDone) {
            m_signalSetupDone = true;
            if (signal.value(QStringLiteral("Rate")).toUInt() == 0)
                SystemBus::call(m_bus, Service, path, kSignal, QStringLiteral("Setup"),
                                {QVariant::fromValue(static_cast<quint32>(m_signalRate))}, m_timeoutMs);
        }
        m.signalLte = signal.value(QStringLiteral("Lte")).toMap();
        m.signalUmts = signal.value(QStringLiteral("Umts")).toMap();
        m.signalGsm = signal.value(QStringLiteral("Gsm")).toMap();
        m.signalCdma = signal.value(QStringLiteral("Cdma")).toMap();
        m.signalEvdo = signal.value(QStringLiteral("Evdo")).toMap();
    }

    if (interfaces.contains(kLocation)) {
        const QVariantMap location = interfaces.value(kLocation).toMap();
        const quint32 capabilities = location.value(QStringLiteral("Capabilities")).toUInt();
        const quint32 enabled = location.value(QStringLiteral("Enabled")).toUInt();
        if (!m_locationSetupDone) {
            m_locationSetupDone = true;
            if ((capabilities & kLocation3gppLacCi) && !(enabled & kLocation3gppLacCi))
                SystemBus::call(m_bus, Service, path, kLocation, QStringLiteral("Setup"),
                                {QVariant::fromValue(enabled | kLocation3gppLacCi),
                                 location.value(QStringLiteral("SignalsLocation")).toBool()},
                                m_timeoutMs);
        }
        const QDBusMessage loc = SystemBus::call(m_bus, Service, path, kLocation, QStringLiteral("GetLocation"), {}, m_timeoutMs);
        if (ok(loc) && !loc.arguments().isEmpty())
            m.location3gpp = DBusValues::toPlain(loc.arguments().constFirst()).toMap()
                                 .value(QString::number(kLocation3gppLacCi)).toString();
    }

    if (interfaces.contains(kCdma))
        m.cdma = interfaces.value(kCdma).toMap();
    return m;
}

CellReading ModemManagerClient::read()
{
    const std::optional<ModemProperties> modem = readModem();
    m_tellsCells = modem
        && (modem->cellInfoAvailable || !modem->location3gpp.isEmpty() || !modem->cdma.isEmpty());
    if (!modem)
        return CellReading{};
    return ModemCellMapper::map(*modem);
}
