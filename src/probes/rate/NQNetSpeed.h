// Interface byte counters for the probes. As an object, a rate sampler:
// every 0.5 s it takes the bytes moved in both directions over the
// local-network and cellular interfaces, or the running byte count of one
// transfer when it is given one, turns the amount since the previous sample
// into a current rate (bytes per second) and keeps the peak. The FTP probes
// run one sampler per session on their transfer's own bytes and stop it when
// the session ends.
// The class operations give plain 64-bit totals: the cellular traffic (for
// the plan runners) and the bytes received (for the video probes).
//
// Totals come from the shared TrafficMeter, so they never go down and a
// 32-bit interface counter that wraps still counts right. A sampler lives on
// the thread that created it; its ticks run on that thread's event loop.
#pragma once

#include "platform/foundation/ReceiverTimer.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <memory>

class NQNetSpeed;

class NQNetSpeedDelegate {
public:
    virtual ~NQNetSpeedDelegate() = default;
    // Sent after each sample, before the peak takes the new sample into account.
    virtual void NQNetSpeedChange(NQNetSpeed* sampler) {}
};

class NQNetSpeed {
public:
    static constexpr int kIntervalMs = 500;

    NQNetSpeed();
    ~NQNetSpeed();
    NQNetSpeed(const NQNetSpeed&) = delete;
    NQNetSpeed& operator=(const NQNetSpeed&) = delete;

    // Resets the rates, takes the current total as the baseline and starts
    // sampling every 0.5 s on the calling thread's event loop.
    void startSpeedTest();
    // The same on the bytes that `counter` gives (a running count that
    // never goes down) instead of the interfaces'.
    void startSpeedTest(std::function<qint64()> counter);
    // One sample now (what each tick does).
    void start();
    // Stops the sampling; the fields keep their last values.
    void stopSpeedTest();
    bool isSampling() const { return m_timer.isActive(); }

    // Bytes sent and received over the local-network and cellular
    // interfaces, or the given counter's bytes.
    qint64 getDataCounters() const;
    // Bytes received plus sent over the cellular interfaces.
    static qint64 getWWANDataCounters();
    // Bytes received over the local-network and cellular interfaces.
    static qint64 getReceivedDataCounters();

    // One sample from a given total and the seconds since the previous one.
    void sample(qint64 total, double elapsedSeconds);

    double currentSpeed() const { return m_currentSpeed; } // bytes per second
    double maxSpeed() const { return m_maxSpeed; }         // bytes per second
    qint64 startCount() const { return m_startCount; }
    qint64 endCount() const { return m_endCount; }
    NQNetSpeedDelegate* delegate() const { return m_delegate; }
    void setDelegate(NQNetSpeedDelegate* delegate) { m_delegate = delegate; }

private:
    double m_currentSpeed = 0;
    double m_maxSpeed = 0;
    qint64 m_startCount = 0;
    qint64 m_endCount = 0;
    NQNetSpeedDelegate* m_delegate = nullptr; // not owned
    std::function<qint64()> m_counter;        // empty: the interfaces
    std::unique_ptr<QObject> m_context;       // the ticks' receiver, on the creating thread
    ReceiverTimer m_timer;
    QElapsedTimer m_sinceSample;
};
