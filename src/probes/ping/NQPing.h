// One ICMP echo exchange with one host, for the ping probes: creates and
// starts a fresh echo component, passes its start, failure, send-failure and
// reply callbacks on to its owner, and reports a time-out 3.0 s after its
// creation (host lookup included). The owner sends the echo itself through
// echoComponent() once the start is reported, so it chooses the packet size.
//
// The owner keeps the wrapper (a list of std::unique_ptr) and drops it once
// it has the outcome, also from inside one of the wrapper's callbacks; after
// pingStop() or the time-out nothing more is reported.
#pragma once

#include "platform/net/icmp/IcmpEcho.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <memory>

class NQPing;
class QTimer;

// The owner's side. Every operation has an empty default; the wrapper never
// sends nqPingDidSendPacket or nqPingDidReceiveUnexpectedPacket.
class NQPingDelegate {
public:
    virtual ~NQPingDelegate() = default;
    virtual void NQPingTimeOut(NQPing* ping) {}
    virtual void nqPingDidStartWithAddress(NQPing* ping, const QByteArray& address) {}
    virtual void nqPingDidFailWithError(NQPing* ping, const IcmpEchoError& error) {}
    virtual void nqPingDidSendPacket(NQPing* ping, const QByteArray& packet) {}
    virtual void nqPingDidFailToSendPacket(NQPing* ping, const QByteArray& packet, const IcmpEchoError& error) {}
    virtual void nqPingDidReceivePingResponsePacket(NQPing* ping, const QByteArray& packet) {}
    virtual void nqPingDidReceiveUnexpectedPacket(NQPing* ping, const QByteArray& packet) {}
};

class NQPing : public QObject, private IcmpEchoDelegate {
    Q_OBJECT
public:
    static constexpr int TimeOutMs = 3000;

    // A new, already started echo for the host. A dotted IPv4 address (as
    // NQUtils::isIPValid accepts it) is used as an address without a lookup,
    // each part read as a decimal number ("010.1.1.1" is 10.1.1.1); any
    // other text is resolved by the echo component.
    static std::unique_ptr<NQPing> nqPingWithHostName(const QString& host, NQPingDelegate* target);
    // The same for a socket address (sockaddr_in or sockaddr_in6 bytes).
    static std::unique_ptr<NQPing> nqPingWithHostAddress(const QByteArray& address, NQPingDelegate* target);
    ~NQPing() override;

    // Stops the echo and the time-out; harmless when already ended.
    void pingStop();

    NQPingDelegate* delegate() const { return m_delegate; }
    void setDelegate(NQPingDelegate* delegate) { m_delegate = delegate; }
    // The echo component of this exchange; null after pingStop() or the time-out.
    IcmpEcho* echoComponent() const { return m_echoComponent.get(); }
    // Taken right after the component was started.
    QDateTime pingStartDate() const { return m_pingStartDate; }
    // Monotonic milliseconds since pingStartDate.
    double msSinceStart() const;
    bool isTimeOutTimerActive() const;
    // The round-trip time of the reply just reported, from the send to the
    // reply's arrival as the kernel stamped it (the host lookup not
    // included); -1 before a reply.
    double roundTripMs() const { return m_roundTripMs; }

    // The random payload for an ICMP message of packetSize bytes, header
    // included: empty when packetSize is 8 or less, never more than one IPv4
    // datagram can carry.
    static QByteArray randomPayloadForPacketSize(int packetSize);
    // The socket address of a dotted IPv4 text with decimal parts, or empty
    // when the text is not four parts of 0 to 255.
    static QByteArray socketAddressForDottedIPv4(const QString& text);

private:
    explicit NQPing(NQPingDelegate* target);
    void startWith(std::unique_ptr<IcmpEcho> echo);
    void pingTimeout();

    void icmpEchoDidStart(IcmpEcho* echo, const QByteArray& address) override;
    void icmpEchoDidFail(IcmpEcho* echo, const IcmpEchoError& error) override;
    void icmpEchoDidFailToSendPacket(IcmpEcho* echo, const QByteArray& packet, quint16 sequence,
                                     const IcmpEchoError& error) override;
    void icmpEchoDidReceiveReply(IcmpEcho* echo, const QByteArray& packet, quint16 sequence,
                                 std::chrono::nanoseconds roundTrip) override;

    NQPingDelegate* m_delegate = nullptr; // the owner, which owns this wrapper
    std::unique_ptr<IcmpEcho> m_echoComponent;
    QDateTime m_pingStartDate;
    QElapsedTimer m_startClock;
    QTimer* m_timeOutTimer = nullptr; // child of this wrapper
    double m_roundTripMs = -1;
};
