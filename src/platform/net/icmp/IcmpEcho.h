// The ICMP echo component: resolves one host, opens an ICMP socket and sends
// echo requests with a caller-given payload, reporting to a delegate when it
// has started, when it failed, when a request was or could not be sent, when
// a reply to one of its own requests arrived (with its round-trip time) and
// when another ICMP message concerning the host arrived. Event-driven on the thread that starts it (a socket notifier
// on that thread's event loop); it never blocks.
//
// Sockets: an ICMP datagram socket ("ping socket") where the system allows
// it (net.ipv4.ping_group_range), a raw ICMP socket where this process may
// open one itself (CAP_NET_RAW), and otherwise the echo helper
// (plenvix-icmp-helper), which alone holds the capability, keeps its socket
// and sends the echoes for us (IcmpHelperProcess). A raw socket sees every
// ICMP message that reaches the host, so replies are matched by identifier
// and sequence number, IPv4 checksums are verified and every size read from
// the wire is bounded.
//
// Round-trip times are taken as ping(8) takes them: the send time on the
// system clock right at sendto, the reply's time as the kernel stamped it
// on arrival (SO_TIMESTAMPNS); the helper reports both alike. Where no stamp
// comes or the system clock stepped in between, the component's monotonic
// clock stands in.
//
// Callbacks never come from inside start() or stop(); a delegate may stop
// or delete the component from inside any callback.
#pragma once

#include "platform/net/icmp/IcmpPacket.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;
class IcmpEcho;
class IcmpHelperProcess;

// Why the component failed or could not send.
struct IcmpEchoError {
    enum class Kind {
        HostLookupFailed,   // the name does not resolve (or resolves to no IP address)
        HostLookupTimedOut, // the name lookup did not finish in time
        BadAddress,         // the given socket address is not IPv4 or IPv6
        SocketFailed,       // the ICMP socket could not be opened
        NotStarted,         // an echo was sent before the start or after the stop
        PayloadTooLarge,    // the payload does not fit one IP datagram
        SendFailed,         // the system refused to send the echo
    };
    Kind kind = Kind::SocketFailed;
    int code = 0;    // errno for socket errors, the lookup's error code for lookups
    QString message; // readable text
};

// The receiver of the component's callbacks. Every operation has an empty
// default; a receiver overrides what it handles.
class IcmpEchoDelegate {
public:
    virtual ~IcmpEchoDelegate() = default;
    // The host is resolved and the socket is open; address is the host's
    // socket address (sockaddr_in or sockaddr_in6 bytes).
    virtual void icmpEchoDidStart(IcmpEcho* echo, const QByteArray& address) {}
    // The lookup or the socket failed; the component has stopped.
    virtual void icmpEchoDidFail(IcmpEcho* echo, const IcmpEchoError& error) {}
    // An echo request went out (sent from inside sendPing()).
    virtual void icmpEchoDidSendPacket(IcmpEcho* echo, const QByteArray& packet, quint16 sequence) {}
    // An echo request could not be sent (reported from the event loop, not
    // from inside sendPing()).
    virtual void icmpEchoDidFailToSendPacket(IcmpEcho* echo, const QByteArray& packet, quint16 sequence,
                                             const IcmpEchoError& error) {}
    // The reply to one of our requests: the ICMP message (header and
    // payload, without IP header), its sequence number and the time from
    // the send to the reply's arrival.
    virtual void icmpEchoDidReceiveReply(IcmpEcho* echo, const QByteArray& packet, quint16 sequence,
                                         std::chrono::nanoseconds roundTrip) {}
    // An ICMP message from the host that is not a reply to a request we are
    // waiting for (bad checksum, duplicate, late after forgetSequence(),
    // another type), or an ICMP error from anywhere that quotes one of our
    // requests (such as "host unreachable").
    virtual void icmpEchoDidReceiveUnexpectedPacket(IcmpEcho* echo, const QByteArray& packet) {}
};

class IcmpEcho : public QObject {
    Q_OBJECT
public:
    enum class SocketKind {
        Automatic, // datagram where allowed, raw otherwise
        Datagram,
        Raw,
        Helper, // the echo helper sends for us (never requested)
    };

    // Create for a host name (or an address in text form, used without a
    // name lookup) or for a socket address (sockaddr_in / sockaddr_in6 bytes).
    explicit IcmpEcho(const QString& hostName, QObject* parent = nullptr);
    explicit IcmpEcho(const QByteArray& hostSocketAddress, QObject* parent = nullptr);
    ~IcmpEcho() override;

    IcmpEchoDelegate* delegate() const { return m_delegate; }
    void setDelegate(IcmpEchoDelegate* delegate) { m_delegate = delegate; }

    // Before start(): which socket to open (default Automatic), and how long
    // a name lookup may take (default 5000 ms).
    void setSocketKind(SocketKind kind) { m_requestedKind = kind; }
    void setLookupTimeoutMs(int ms) { m_lookupTimeoutMs = ms; }

    // Resolves the host (when created for a name) and opens the socket, then
    // reports icmpEchoDidStart or icmpEchoDidFail from the event loop. For an
    // address the socket is opened inside start(). Starting a running
    // component does nothing; a stopped one starts afresh.
    void start();
    // Closes the socket and drops the lookup; no callback arrives after it.
    void stop();
    bool isStarted() const { return m_state == State::Running; }

    // Sends one echo request (8-byte header + payload) and returns its
    // sequence number; the sequence numbers count up from 0 and wrap.
    // Through the helper only the payload's size is passed on: the helper
    // fills it with bytes 0, 1, 2, ... and the packets reported carry that.
    quint16 sendPing(const QByteArray& payload);
    // Stops waiting for the reply to this request (its caller gave up on it);
    // a reply that still comes is reported as unexpected. False when the
    // request was not awaited.
    bool forgetSequence(quint16 sequence);
    // Requests sent and not answered yet.
    int pendingCount() const { return int(m_sendTimes.size()); }

    QString hostName() const { return m_hostName; }
    // Valid once started: the host's address and socket address.
    QHostAddress hostAddress() const { return m_address; }
    QByteArray hostSocketAddress() const { return m_socketAddress; }
    // The identifier our requests carry (on a datagram socket the kernel
    // chooses it), and the sequence number of the next request.
    quint16 identifier() const { return m_identifier; }
    quint16 nextSequenceNumber() const { return m_nextSequence; }
    // The socket in use once started (Automatic before).
    SocketKind socketKind() const { return m_kind; }

    // The header of an ICMP message as delivered to the delegate.
    static std::optional<IcmpPacket::Header> icmpHeaderInPacket(const QByteArray& packet);
    // Conversions between addresses and socket address bytes.
    static QByteArray socketAddressFor(const QHostAddress& address);
    static QHostAddress addressFromSocketAddress(const QByteArray& socketAddress);

private:
    enum class State { Idle, Resolving, Running, Stopped };

    void lookupFinished(int lookupId, const QList<QHostAddress>& addresses, int errorCode,
                        const QString& errorText);
    void lookupTimedOut();
    // Opens the socket for m_address; on failure fills *error.
    bool openSocket(IcmpEchoError* error);
    void closeSocket();
    void reportStarted();
    void failWith(const IcmpEchoError& error);
    void postFailure(const IcmpEchoError& error);
    void readPackets();
    void readHelperAnswers();
    void handleMessage(const QByteArray& message, const QHostAddress& from, qint64 receivedNs);
    void reportReply(const QByteArray& message, quint16 sequence, qint64 sentNs, qint64 receivedNs);
    IcmpPacket::Family family() const;

    QString m_hostName;
    QHostAddress m_address;
    QByteArray m_socketAddress;
    bool m_createdForName = false;
    IcmpEchoDelegate* m_delegate = nullptr;
    SocketKind m_requestedKind = SocketKind::Automatic;
    SocketKind m_kind = SocketKind::Automatic;
    int m_lookupTimeoutMs = 5000;
    State m_state = State::Idle;
    quint64 m_generation = 0; // counts starts and stops; late queued calls compare it
    int m_lookupId = -1;
    QTimer* m_lookupTimer = nullptr;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    quint16 m_identifier = 0;
    bool m_identifierKnown = false;
    quint16 m_nextSequence = 0;
    // When each awaited request went out: the monotonic clock, and the
    // system clock right at sendto (the helper reports its own).
    struct SendTime {
        std::chrono::steady_clock::time_point steady;
        qint64 systemNs = 0;
        int helperPayloadSize = 0;
    };
    QHash<quint16, SendTime> m_sendTimes;
    std::vector<char> m_buffer;
    std::unique_ptr<IcmpHelperProcess> m_helper;
};
