// The cell monitor's live source: polls ModemManager (ModemManagerClient)
// on a worker thread and hands every changed reading to the thread that
// created the source (a newer reading replaces one not yet handed on).
// Polls every interval while a modem is present, every ten seconds while
// there is none. stop() and the destructor stop the worker and join it;
// each D-Bus call of a poll has its own time-out, so the join is bounded.
#pragma once

#include "platform/telephony/CellFeedSource.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

class QEventLoop;

class ModemManagerSource : public CellFeedSource {
    Q_OBJECT
public:
    // busAddress: a D-Bus address, or "" for the system bus
    // (DBUS_SYSTEM_BUS_ADDRESS when set).
    explicit ModemManagerSource(const QString& busAddress = QString(), int intervalMs = 2000,
                                QObject* parent = nullptr);
    ~ModemManagerSource() override;

    void start() override;
    void stop() override;
    QString name() const override { return QStringLiteral("ModemManager"); }
    // What the last poll found: no ModemManager on the bus, no modem, a
    // modem that tells no cell, or cells; Reads before the first poll.
    CellAccess cellAccess() const override { return m_access.load(); }

private:
    void run();     // the worker thread
    void deliver(); // on the source's thread

    static constexpr int kNoModemIntervalMs = 10000;
    QString m_busAddress;
    int m_intervalMs;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<CellAccess> m_access{CellAccess::Reads};
    std::mutex m_mutex;
    QEventLoop* m_loop = nullptr;           // the worker's loop while it runs
    std::optional<CellReading> m_pending;   // the reading not yet handed on
};
