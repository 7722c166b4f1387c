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
    // Whether this source can read cells on this machine at all (a source
    // without a modem can, once one is plugged in; one whose telephony
    // service is missing cannot). Any thread.
    virtual bool readsCells() const { return true; }

signals:
    void reading(const CellReading& reading);
};
