// The process-wide radio and position monitor. It owns the cell-monitor
// feed and keeps its latest cell array and raw signal strength; parse()
// rebuilds the live signal data (NQSignalData's shared instance) from them:
// serving cell, EVDO flag, neighbour cells, Wi-Fi network, province and
// city. getSingnalData() stores a signal snapshot and returns it with the
// id of the row just stored. Every 10 seconds a worker thread looks up the
// device's external address (ExternalIPLookup).
//
// Readers follow one pattern: parse(), then keyed reads of
// NQSignalData::sharedInstance(); or getSingnalData() and keep its _id().
//
// Threads: parse(), getSingnalData() and every accessor may be called from
// any thread. One lock serialises them with each other, with the feed's
// updates and with the external-address lookup, so a parse never sees a
// half-stored array and each getSingnalData() call returns its own row's
// id (ids grow by one per call, also across threads). The object itself
// lives on the main thread (feed, timer).
//
// Position values (latitude, longitude, speed, altitude, accuracy,
// province, city, street) come from the position provider that the parser
// owns (the shared parser's is an NQPositionTracker); without one they read
// as "no fix" and an empty address.
#pragma once

#include "radio/NQCellMonitor.h"
#include "radio/NQSignalData.h"
#include "radio/NQPositionProvider.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QTimer;

class NQCellMonitorParser : public QObject {
    Q_OBJECT
public:
    static constexpr int ExternalIPIntervalMs = 10000;
    static constexpr int ExternalIPTimeoutMs = 15000;

    // The one parser, created on first use with the configured cell monitor
    // and a started position tracker (on the main thread: a first call from
    // another thread has the main thread create it and waits).
    static NQCellMonitorParser& sharedInstance();

    // A parser over a given feed (nullptr: none), for tests and tools.
    explicit NQCellMonitorParser(std::unique_ptr<NQCellMonitor> monitor, QObject* parent = nullptr);
    // Stops the timer and the feed, cancels and joins a running lookup.
    ~NQCellMonitorParser() override;
    // The same (and ends position tracking), keeping the object: the shared
    // parser is shut down this way when the application object goes away,
    // so no worker outlives it.
    void shutdown();

    void parse();
    NQSignalData getSingnalData();

    // Read accessors.
    NQCellMonitor* cellMonitor() const;
    std::optional<QVariantList> cellArray() const;
    QString signalLength() const;
    QString carrierName() const;
    QVariantList neighborArray() const;
    std::optional<double> latitude() const;
    std::optional<double> longitude() const;
    double speed() const;
    double altitude() const;
    double horizontalAccuracy() const;
    QString PROV() const;
    QString CITY() const;
    QString STREET() const;
    QString OUTERIP() const;

    // Write accessors.
    void setCellArray(const std::optional<QVariantList>& cells);
    void setSignalLength(const QString& text);
    void setCarrierName(const QString& name);
    void setOUTERIP(const QString& address);

    // The position provider's values now ("no fix" and an empty address
    // without one), read without storing a snapshot: for screens that only
    // show where the phone is.
    NQPositionSnapshot currentPosition() const { return positionValues(); }

    // Position tracking plugs in here (already started).
    void setPositionProvider(std::unique_ptr<NQPositionProvider> provider);
    NQPositionProvider* positionProvider() const;

    // Notification handlers of the feed.
    void cellInfoCallBack(const QVariantList& cells);
    void cellInfoSignalLengthCallBack(const QString& rawSignal);

    // External address: the stored one ("" when none), storing it, the
    // timer's target (starts a lookup on a worker thread unless one is still
    // running) and the lookup itself (blocking).
    static QString externalIP();
    static void setExternalIP(const QString& address);
    void prossessExternalIP();
    void getExternalIP();
    // Where lookups go (default: ExternalIPLookup::serviceUrl() at each lookup).
    void setExternalIPServiceUrl(const QUrl& url);
    void setExternalIPInterval(int ms);
    // Waits until a running lookup has ended (tests).
    void waitForExternalIPLookup();

    // A device-load figure in whole percent ("%.0f%%", single precision;
    // above 100 becomes 95).
    static QString percentText(float value);

private:
    struct Inputs {
        QString ssid;
        QString bssid;
        NQPositionSnapshot position;
        std::optional<CarrierInfo> carrier;
        QString radioAccessTechnology; // the bearer's; empty without service
    };
    Inputs gatherInputs() const;
    void parseLocked(const Inputs& in);
    NQPositionSnapshot positionValues() const;

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<NQCellMonitor> m_cellMonitor;
    std::optional<QVariantList> m_cellArray;
    QString m_signalLength;
    QString m_carrierName;
    QVariantList m_neighborArray;
    QString m_outerIP;
    std::unique_ptr<NQPositionProvider> m_position;
    QUrl m_externalIPUrl;

    QTimer* m_externalIPTimer = nullptr;
    std::mutex m_lookupMutex;
    std::thread m_lookupThread;
    std::atomic<bool> m_lookupRunning{false};
    std::atomic<bool> m_cancelLookup{false};
};
