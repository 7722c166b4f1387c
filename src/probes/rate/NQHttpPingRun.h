// The measurement of the pre-test ping, which tells the speed-test screen
// how far away the rate-test server is before a rate test: three ICMP echoes
// of 64 bytes to the host, started one a second (1, 2 and 3 s after the
// start), and at the fourth tick (4 s) the average round-trip time of the
// echoes answered by then, in milliseconds (0 when none was answered; failed
// and unanswered echoes do not count). Each echo ends by its reply, its
// failure or its own 3 s time-out; what arrives after the report changes
// nothing.
//
// A host given as an address is pinged at that address. A name is looked up
// once, at the start (HostLookup, off the calling thread), and its addresses
// take turns, as the rate clients try them: the echoes go to the first
// address until one of them is left unanswered at the next tick (or fails),
// then to the next address (after the last, the first again). The first
// address that answers is the measured one: the remaining echoes go to it,
// echoes to the others are dropped, and only its answers make the average.
// So a name whose first address is silent is measured at the one that
// answers, within the same three echoes and 4 s. An echo whose tick comes
// while the lookup is still under way is sent when the addresses come (to
// successive addresses when several waited); a name that does not resolve
// gets no echo and reports 0. The report at the fourth tick ends the lookup
// too, so the run never takes longer than its four ticks.
//
// Round-trip times are each echo's own, from the send to the reply's
// arrival as the kernel stamped it, as the ping test's.
//
// When the system refuses the ICMP socket itself (no permission), no echo
// could ever be sent: the run stops at once, reports the refusal instead of
// a finish, and no delay at all.
// The pre-test ping session wraps this with its events; runs on the thread
// that starts it (the main one).
#pragma once

#include "platform/net/names/HostLookup.h"
#include "probes/ping/NQPing.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class NQHttpPingRun;

class NQHttpPingRunDelegate {
public:
    virtual ~NQHttpPingRunDelegate() = default;
    // The fourth tick: the average round-trip time so far.
    virtual void httpPingRunDidFinish(NQHttpPingRun* run, double avgDelayMs) {}
    // The ICMP socket was refused; the run has stopped and will not finish.
    virtual void httpPingRunDidFailWithSocketError(NQHttpPingRun* run, const IcmpEchoError& error) {}
};

class NQHttpPingRun : public QObject, private NQPingDelegate {
    Q_OBJECT
public:
    static constexpr int EchoCount = 3;
    static constexpr int PacketSize = 64; // ICMP header included

    explicit NQHttpPingRun(NQHttpPingRunDelegate* delegate, QObject* parent = nullptr);
    ~NQHttpPingRun() override;

    // Starts the ticks for the host (a name or an address); a name's lookup
    // starts at once.
    void startPing(const QString& host);
    // Stops the ticks and the echoes in flight; nothing more is reported.
    void cancel();
    bool isRunning() const { return m_sendTimer.isActive(); }

    const QString& pingHostUrl() const { return m_pingHostUrl; }
    int successCount() const { return m_successCount; }
    double sumIntervalPeriod() const { return m_sumIntervalPeriod; }
    double avgDelay() const { return m_avgDelay; }
    std::size_t echoesInFlight() const { return m_pingArray.size(); }
    // The addresses of a name once looked up (empty for an address or
    // before the answer), and the one that answered first: null until an
    // echo was answered, and for a host given as an address.
    const QList<QHostAddress>& addresses() const { return m_addresses; }
    QHostAddress measuredAddress() const;

    // The interval between ticks; 1000 ms except in tests.
    void setTickIntervalMs(int ms) { m_sendTimer.setInterval(ms); }
    // "%.1f" of a delay in milliseconds, as the finish event carries it.
    static QString delayText(double ms);

private:
    // One echo in flight and the address it went to (its index in
    // m_addresses; 0 for a host pinged as given).
    struct Echo {
        std::unique_ptr<NQPing> ping;
        int address = 0;
    };

    void startPingOnce();
    void runWithHostName(const QString& host);
    void addressesLookedUp(const QList<QHostAddress>& addresses);
    void sendEchoToTurn();
    bool awaitsEchoAt(int address) const;
    void nextTurnAfterSilence(int address);
    int addressOf(NQPing* ping) const;
    void endEcho(NQPing* ping);
    void failEcho(NQPing* ping);

    void nqPingDidStartWithAddress(NQPing* ping, const QByteArray& address) override;
    void nqPingDidReceivePingResponsePacket(NQPing* ping, const QByteArray& packet) override;
    void nqPingDidFailWithError(NQPing* ping, const IcmpEchoError& error) override;
    void nqPingDidFailToSendPacket(NQPing* ping, const QByteArray& packet, const IcmpEchoError& error) override;
    void nqPingDidReceiveUnexpectedPacket(NQPing* ping, const QByteArray& packet) override;
    void NQPingTimeOut(NQPing* ping) override;

    NQHttpPingRunDelegate* m_delegate;
    int m_pingCount = 0;
    int m_pkgSize = PacketSize;
    QString m_pingHostUrl;
    QTimer m_sendTimer;
    std::vector<Echo> m_pingArray;
    bool m_byName = false;
    HostLookup m_lookup;
    QList<QHostAddress> m_addresses;
    int m_echoesAwaitingLookup = 0;
    int m_turn = 0;      // the address the next echo goes to
    int m_measured = -1; // the address that answered first
    int m_successCount = 0;
    double m_sumIntervalPeriod = 0;
    double m_avgDelay = 0;
};
