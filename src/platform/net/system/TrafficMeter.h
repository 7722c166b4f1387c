// 64-bit running totals of the bytes moved over the local-network and the
// cellular interfaces, in each direction, built from successive readings of
// the kernel's 64-bit interface counters (InterfaceCounters).
//
// Each reading adds, per interface, the difference to that interface's
// previous counters; a counter that went down (reset by its driver) adds
// what it counted since. An interface seen for the first time
// adds its whole counters (the bytes it moved since it was created); an
// interface is known by name and index, so one that is removed and created
// again starts afresh instead of giving a negative jump. A reading that fails
// leaves the totals unchanged. Totals therefore never go down: the bytes
// moved between two moments are the plain difference of two totals.
//
// The loopback interface carries the traffic of a test whose peer runs on
// this machine. While at least one LoopbackScope lives, what it moves is
// added to the local-network totals (the scope starts from a fresh reading,
// so nothing that loopback moved before counts); otherwise it never counts.
// Every byte over loopback is both sent and received by this machine, so it
// is counted once, as received.
//
// The shared meter is read by every rate sampler and by the totals that the
// plan runners and the video probe take; any thread may use it.
#pragma once

#include "platform/net/system/InterfaceCounters.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPair>

struct TrafficTotals {
    quint64 localSent = 0;
    quint64 localReceived = 0;
    quint64 cellularSent = 0;
    quint64 cellularReceived = 0;

    quint64 all() const { return localSent + localReceived + cellularSent + cellularReceived; }
    quint64 cellular() const { return cellularSent + cellularReceived; }
    quint64 received() const { return localReceived + cellularReceived; }
};

class TrafficMeter {
public:
    // The process-wide meter.
    static TrafficMeter& shared();

    TrafficMeter() = default;
    TrafficMeter(const TrafficMeter&) = delete;
    TrafficMeter& operator=(const TrafficMeter&) = delete;

    // Reads the interfaces now and returns the totals including that reading.
    TrafficTotals sample();
    // Folds one reading into the totals and returns them.
    TrafficTotals update(const QList<LinkCounters>& reading);
    // The totals as of the last reading.
    TrafficTotals totals() const;

    // Counts the loopback interface while it lives (see above).
    class LoopbackScope {
    public:
        explicit LoopbackScope(TrafficMeter& meter = TrafficMeter::shared());
        ~LoopbackScope();
        LoopbackScope(const LoopbackScope&) = delete;
        LoopbackScope& operator=(const LoopbackScope&) = delete;

    private:
        TrafficMeter& m_meter;
    };
    // Starts and ends counting loopback; calls nest. beginLoopback reads the
    // interfaces first when given no reading.
    void beginLoopback(const QList<LinkCounters>* reading = nullptr);
    void endLoopback();
    bool countsLoopback() const;

    // Whether host (an address or a name, no lookup made) is this machine:
    // "localhost", this machine's name, a loopback address or an address of
    // one of its interfaces. Traffic to such a host goes over loopback.
    static bool isOnThisMachine(const QString& host);
    // The same for an address, and for the addresses a name was looked up
    // to: true when any of them is this machine's (a client may reach the
    // server at any of them, and then its traffic goes over loopback).
    static bool isOnThisMachine(const QHostAddress& address);
    static bool isOnThisMachine(const QList<QHostAddress>& addresses);

private:
    struct Seen {
        InterfaceKind kind = InterfaceKind::Other;
        quint64 rxBytes = 0;
        quint64 txBytes = 0;
    };
    using Key = QPair<QString, int>;

    mutable QMutex m_mutex;
    QHash<Key, Seen> m_seen;
    TrafficTotals m_totals;
    int m_loopbackScopes = 0;

    TrafficTotals updateLocked(const QList<LinkCounters>& reading);
};
