// Reads the first modem of ModemManager over D-Bus, one blocking poll at a
// time (meant for a worker thread): ObjectManager.GetManagedObjects for the
// modem and the properties of its interfaces (Modem, Modem3gpp, Signal,
// Location, ModemCdma), Modem.GetCellInfo, the Sim's properties and
// Location.GetLocation. Every call has a time-out.
//
// Set-up done once per modem: Signal.Setup with the poll rate when the
// modem's signal refresh is off, and Location.Setup adding the 3GPP
// LAC/CI source when the modem offers it and it is not enabled. A modem
// that answers GetCellInfo with Error.Core.Unsupported is not asked again.
#pragma once

#include "platform/telephony/CellReading.h"
#include "platform/telephony/ModemCellMapper.h"

#include <QDBusConnection>
#include <QString>
#include <optional>

class ModemManagerClient {
public:
    static inline const QString Service = QStringLiteral("org.freedesktop.ModemManager1");

    // signalRateSeconds: the refresh rate asked of Modem.Signal.
    explicit ModemManagerClient(const QDBusConnection& bus, int timeoutMs = 2000, int signalRateSeconds = 2);

    // Nothing when ModemManager is not on the bus or has no modem.
    std::optional<ModemProperties> readModem();
    // readModem() mapped; without a modem a reading without cells, carrier
    // or technology.
    CellReading read();

    QString modemPath() const { return m_modemPath; }
    // Whether ModemManager answered the last poll (with or without a modem).
    bool managerPresent() const { return m_managerPresent; }
    bool cellInfoUnsupported() const { return m_cellInfoUnsupported; }
    // Whether the modem of the last poll told any cell: its cell list, its
    // 3GPP location or its CDMA system (false without a modem).
    bool tellsCells() const { return m_tellsCells; }

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
    int m_signalRate;
    QString m_modemPath;
    bool m_signalSetupDone = false;
    bool m_locationSetupDone = false;
    bool m_cellInfoUnsupported = false;
    bool m_managerPresent = false;
    bool m_tellsCells = false;
};
