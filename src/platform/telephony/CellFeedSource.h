// Where the cell monitor's data come from: a source is started once,
// delivers readings through its signal on the thread that created it (the
// main thread), and stops (joining any worker) when stopped or destroyed.
#pragma once

#include "platform/telephony/CellReading.h"

#include <QObject>

class CellFeedSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CellFeedSource() override = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    // For logs and the settings screen: "ModemManager", "recorded feed".
    virtual QString name() const = 0;
    // Whether cells can be read here now, or why not. Any thread.
    enum class CellAccess {
        Reads,          // cells are read (or nothing is known yet)
        NoModemManager, // the telephony service (ModemManager) is not running
        NoModem,        // it runs but lists no modem
        NoCellInfo,     // the modem tells no cell: neither its cell list nor its location
    };
    virtual CellAccess cellAccess() const { return CellAccess::Reads; }
    bool readsCells() const { return cellAccess() == CellAccess::Reads; }

signals:
    void reading(const CellReading& reading);
};
