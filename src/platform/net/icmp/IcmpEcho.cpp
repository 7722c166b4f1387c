/*
 * Sends ICMP echo requests to one host and pairs the answers with them by sequence number to
 * measure round trips. start() settles the address, by a lookup if need be, and openSocket() then
 * picks a datagram socket, a raw socket or the helper process, in that order of preference.
 * sendPing() notes its send time in m_sendTimes; readPackets() or readHelperAnswers(), woken by
 * m_notifier, look the sequence up there, and reportReply() removes it and tells the delegate.
 * start() and stop() both raise m_generation, so queued reports and lookup results of an earlier
 * run find a different number and are dropped.
 */
#include "platform/net/icmp/IcmpEcho.h"

#include "platform/net/names/HostLookup.h"
#include "platform/net/icmp/IcmpHelperProcess.h"
#include "platform/net/icmp/IcmpReplyFilter.h"
#include "platform/net/icmp/IcmpSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <ctime>

#include <atomic>

namespace {

using Clock = std::chrono::steady_clock;

// Up to this many datagrams are read per wake-up, so a flood of ICMP seen by
// a raw socket cannot hold the event loop.
constexpr int MaxReadsPerWakeUp = 64;
// Larger than any IP datagram a raw socket can deliver.
constexpr size_t ReceiveBufferSize = 65536 + 256;
// How long the helper may take to start and open its socket.
constexpr int HelperStartMs = 2000;
// How long the helper waits for each reply: the callers time out sooner.
constexpr int HelperReplyTimeoutMs = 10000;
// A round trip measured on the system clock is believed up to this long;
// past it (or below zero) the clock stepped and the monotonic one is used.
constexpr qint64 MaxSystemClockRoundTripNs = qint64(3600) * 1000000000;

// Nanoseconds since the epoch on the wall clock, for subtraction from the kernel's arrival stamps.
// Today's values are near 1.7e18, well inside qint64. Should the clock call fail, ts stays zero
// and the result is 0, which reportReply() takes as no time at all.
qint64 systemClockNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Payload the helper sends for a request of this size.
QByteArray helperPayload(int size)
{
    // Rebuilt here because the helper is told only a size: the packets shown to the delegate need
    // the same bytes that the helper puts on the wire. A size of 0 gives an empty payload.
    QByteArray payload(size, '\0');
    for (int i = 0; i < size; ++i)
        payload[i] = char(IcmpHelperProtocol::payloadByte(size_t(i)));
    return payload;
}

// Packs an address for the helper in network byte order. IPv4 fills only the first 4 of the bytes,
// and whatever is not IPv6 takes that branch, so the caller has to hold a real address;
// openSocket() is reached only with one.
IcmpHelperProtocol::Address protocolAddress(const QHostAddress& address)
{
    IcmpHelperProtocol::Address out;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        out.family = 6;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        memcpy(out.bytes, &bytes, 16);
    } else {
        out.family = 4;
        const quint32 v4 = htonl(address.toIPv4Address());
        memcpy(out.bytes, &v4, 4);
    }
    return out;
}

// The inverse of protocolAddress(). QHostAddress reads 16 bytes from the pointer for IPv6 but
// wants a host-order number for IPv4, hence ntohl in that branch alone.
QHostAddress hostAddressOf(const IcmpHelperProtocol::Address& address)
{
    if (address.family == 6)
        return QHostAddress(address.bytes);
    quint32 v4 = 0;
    memcpy(&v4, address.bytes, 4);
    return QHostAddress(ntohl(v4));
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(strerror(code));
}

// Identifiers of raw-socket requests: one counter per process from a random
// start, so two components of one process never share an identifier.
quint16 nextRawIdentifier()
{
    // Drawn on when a raw socket is opened, not for each ping. The mask keeps the low 16 bits, so
    // 0xffff is followed by 0.
    static std::atomic<quint32> next{QRandomGenerator::global()->generate()};
    return quint16(next.fetch_add(1) & 0xffff);
}

// Compares the address bytes and leaves the scope out, unlike QHostAddress's own comparison. A
// link-local target given with scope "eth0" thus still matches a reply whose source carries the
// scope as the number 2. Different families never match.
bool sameHost(const QHostAddress& a, const QHostAddress& b)
{
    if (a.protocol() != b.protocol())
        return false;
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
        return a.toIPv4Address() == b.toIPv4Address();
    const Q_IPV6ADDR x = a.toIPv6Address();
    const Q_IPV6ADDR y = b.toIPv6Address();
    return memcmp(&x, &y, sizeof x) == 0;
}

// The kernel may report a length greater than the storage it filled, so the length is capped
// before the bytes are copied. An empty or unknown source becomes a null address, which sameHost()
// tells apart from an IPv4 or IPv6 target.
QHostAddress addressOf(const sockaddr_storage& from, socklen_t length)
{
    return IcmpEcho::addressFromSocketAddress(
        QByteArray(reinterpret_cast<const char*>(&from), qMin<qsizetype>(length, sizeof from)));
}

} // namespace

// The name is only stored here. Each start() resolves it anew, so a restarted component can end up
// with another address or family.
IcmpEcho::IcmpEcho(const QString& hostName, QObject* parent)
    : QObject(parent), m_hostName(hostName), m_createdForName(true)
{
}

// A socket address that cannot be read leaves m_address null and m_socketAddress empty. Nothing is
// reported from the constructor; start() finds them so and fails with BadAddress.
IcmpEcho::IcmpEcho(const QByteArray& hostSocketAddress, QObject* parent)
    : QObject(parent)
{
    m_address = addressFromSocketAddress(hostSocketAddress);
    if (!m_address.isNull())
        m_socketAddress = socketAddressFor(m_address);
    m_hostName = m_address.toString();
}

// Ends a pending lookup and releases the descriptors without telling the delegate anything.
IcmpEcho::~IcmpEcho()
{
    if (m_lookupId >= 0)
        HostLookup::abortHostLookup(m_lookupId);
    closeSocket();
}

// Anything but IPv6 counts as IPv4, a null address included. The packet quoted in a sendPing()
// failure before the name is resolved is therefore an IPv4 one.
IcmpPacket::Family IcmpEcho::family() const
{
    return m_address.protocol() == QAbstractSocket::IPv6Protocol ? IcmpPacket::Family::IPv6
                                                                  : IcmpPacket::Family::IPv4;
}

// Does nothing while a run is resolving or running; after stop() or a failure it begins a new run.
// Its own outcomes are queued or come from the lookup, so the caller can finish its set-up before
// the delegate hears of them. Sequence numbers carry on from the earlier run, since m_nextSequence
// is not reset.
void IcmpEcho::start()
{
    if (m_state == State::Resolving || m_state == State::Running)
        return;
    ++m_generation;
    m_sendTimes.clear();
    m_kind = SocketKind::Automatic;

    if (m_createdForName) {
        if (m_hostName.trimmed().isEmpty()) {
            postFailure({IcmpEchoError::Kind::HostLookupFailed, 0, QStringLiteral("no host name given")});
            return;
        }
        const QHostAddress literal = HostLookup::literalAddress(m_hostName);
        if (!literal.isNull()) {
            // An address in text form is used as it stands: a lookup of it
            // would be a reverse lookup through the name server.
            m_address = literal;
            // Skips the lookup and goes on to the shared path below, as if the component had been
            // created from a socket address.
            m_socketAddress = socketAddressFor(literal);
        } else {
            m_state = State::Resolving;
            if (!m_lookupTimer) {
                m_lookupTimer = new QTimer(this);
                m_lookupTimer->setSingleShot(true);
                m_lookupTimer->setTimerType(Qt::PreciseTimer);
                connect(m_lookupTimer, &QTimer::timeout, this, &IcmpEcho::lookupTimedOut);
            }
            // A negative time-out is raised to 0, which fires on the next pass of the event loop
            // rather than being refused by the timer.
            m_lookupTimer->start(qMax(0, m_lookupTimeoutMs));
            const quint64 generation = m_generation;
            // On a thread that nobody waits for: a stop or the end of the
            // application never waits for a name server that does not answer.
            m_lookupId = HostLookup::lookupHost(m_hostName, this, [this, generation](const HostLookup::Result& info) {
                if (generation != m_generation)
                    return;
                // The lookup gives only a text, so the code is 1 for any error and 0 for none.
                // lookupFinished() uses the 0 to tell an empty but successful answer from a failed
                // lookup, and words the error itself.
                lookupFinished(m_lookupId, info.addresses, info.error.isEmpty() ? 0 : 1, info.error);
            });
            return;
        }
    }

    if (m_address.isNull() || m_socketAddress.isEmpty()) {
        postFailure({IcmpEchoError::Kind::BadAddress, 0,
                     QStringLiteral("the host address is not an IPv4 or IPv6 socket address")});
        return;
    }
    IcmpEchoError error;
    if (!openSocket(&error)) {
        postFailure(error);
        return;
    }
    m_state = State::Running;
    // The state is already Running, so sendPing() works before the delegate has heard of the
    // start. A stop() before the event loop gets here changes the generation and the report is
    // dropped.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation] {
        if (generation == m_generation && m_state == State::Running)
            reportStarted();
    }, Qt::QueuedConnection);
}

void IcmpEcho::lookupFinished(int lookupId, const QList<QHostAddress>& addresses, int errorCode,
                              const QString& errorText)
{
    // The lookup and its timer race, and whichever comes first leaves the Resolving state. This
    // check turns the loser away.
    if (m_state != State::Resolving || lookupId != m_lookupId)
        return;
    m_lookupId = -1;
    if (m_lookupTimer)
        m_lookupTimer->stop();
    // The first usable address wins and the others are not tried: if an IPv6 address is listed
    // before an IPv4 one, the run is IPv6, even when its socket then fails to open.
    QHostAddress chosen;
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol || a.protocol() == QAbstractSocket::IPv6Protocol) {
            chosen = a;
            break;
        }
    }
    if (chosen.isNull()) {
        failWith({IcmpEchoError::Kind::HostLookupFailed, errorCode,
                  errorCode != 0 ? errorText
                                 : QStringLiteral("%1 has no IPv4 or IPv6 address").arg(m_hostName)});
        return;
    }
    m_address = chosen;
    m_socketAddress = socketAddressFor(chosen);
    IcmpEchoError error;
    if (!openSocket(&error)) {
        failWith(error);
        return;
    }
    m_state = State::Running;
    reportStarted();
}

void IcmpEcho::lookupTimedOut()
{
    if (m_state != State::Resolving)
        return;
    if (m_lookupId >= 0)
        HostLookup::abortHostLookup(m_lookupId);
    // Cleared before failWith(), whose stop() would otherwise abort the same lookup a second time.
    m_lookupId = -1;
    failWith({IcmpEchoError::Kind::HostLookupTimedOut, 0,
              QStringLiteral("looking up %1 took longer than %2 ms").arg(m_hostName).arg(m_lookupTimeoutMs)});
}

// Tries a datagram socket unless Raw was asked for, then a raw one unless Datagram was asked for,
// then the helper if raw was refused for lack of rights. A request for Raw can therefore still end
// with the helper. On success m_notifier watches either m_fd or the helper's answers; on failure
// *error is filled and neither is set.
bool IcmpEcho::openSocket(IcmpEchoError* error)
{
    const bool v6 = family() == IcmpPacket::Family::IPv6;
    // Either kind of socket opens with the kernel stamping each reply with
    // its time of arrival.
    int fd = -1;
    int datagramErrno = 0;
    SocketKind kind = SocketKind::Automatic;

    if (m_requestedKind != SocketKind::Raw) {
        fd = IcmpSocket::open(v6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            kind = SocketKind::Datagram;
        else
            datagramErrno = errno;
    }
    if (fd < 0 && m_requestedKind != SocketKind::Datagram) {
        fd = IcmpSocket::open(v6, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC);
        int rawErrno = fd < 0 ? errno : 0;
        // Refused both: the echo helper may send for us.
        if (fd < 0 && (rawErrno == EPERM || rawErrno == EACCES)) {
            auto helper = std::make_unique<IcmpHelperProcess>();
            int helperErrno = 0;
            if (helper->start(v6 ? 6 : 4, HelperStartMs, &helperErrno)) {
                // In this mode m_fd stays -1, which is why sendPing() asks for a socket or a
                // helper before it gives up.
                m_helper = std::move(helper);
                m_kind = SocketKind::Helper;
                m_identifier = m_helper->identifier();
                m_identifierKnown = true;
                m_notifier = new QSocketNotifier(m_helper->answerDescriptor(), QSocketNotifier::Read);
                connect(m_notifier, &QSocketNotifier::activated, this, &IcmpEcho::readHelperAnswers);
                return true;
            }
            // The helper was the last resort, so its reason, if it gave one, replaces the refusal
            // of the raw socket in the error.
            if (helperErrno)
                rawErrno = helperErrno;
        }
        if (fd >= 0) {
            kind = SocketKind::Raw;
        } else {
            QString text = QStringLiteral("cannot open a raw ICMP socket: %1").arg(errnoText(rawErrno));
            if (datagramErrno)
                text = QStringLiteral("cannot open an ICMP datagram socket (%1) nor a raw one (%2)")
                           .arg(errnoText(datagramErrno), errnoText(rawErrno));
            *error = {IcmpEchoError::Kind::SocketFailed, rawErrno, text};
            return false;
        }
    }
    // Reached without a descriptor only when Datagram was asked for: the raw branch above either
    // opened a socket or returned.
    if (fd < 0) {
        *error = {IcmpEchoError::Kind::SocketFailed, datagramErrno,
                  QStringLiteral("cannot open an ICMP datagram socket: %1").arg(errnoText(datagramErrno))};
        return false;
    }

    m_identifierKnown = false;
    if (kind == SocketKind::Datagram) {
        // The kernel puts the socket's port into the identifier field of every
        // request and hands this socket only the replies that carry it. Bind
        // to any port now to learn it.
        sockaddr_storage local{};
        // The zeroed structure leaves the port at 0, which asks the kernel to choose one. Neither
        // a failed bind nor a failed getsockname is an error here: the identifier just stays
        // unknown, and sendPing() asks again after the first send, when the kernel has had to
        // assign one.
        socklen_t length = 0;
        if (v6) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(&local);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_addr = in6addr_any;
            length = sizeof(sockaddr_in6);
        } else {
            auto* sin = reinterpret_cast<sockaddr_in*>(&local);
            sin->sin_family = AF_INET;
            sin->sin_addr.s_addr = htonl(INADDR_ANY);
            length = sizeof(sockaddr_in);
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) == 0) {
            socklen_t got = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &got) == 0) {
                m_identifier = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
                m_identifierKnown = true;
            }
        }
    } else {
        m_identifier = nextRawIdentifier();
        m_identifierKnown = true;
        // Let through only what can concern us: replies and the errors that
        // quote a request. Echo requests (our own on loopback among them) and
        // the rest never wake us.
        IcmpReplyFilter::apply(fd, v6);
    }

    m_fd = fd;
    m_kind = kind;
    // The buffer is kept across restarts and grown only once. The helper path returns earlier and
    // needs none.
    if (m_buffer.size() < ReceiveBufferSize)
        m_buffer.resize(ReceiveBufferSize);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &IcmpEcho::readPackets);
    return true;
}

// Can be called repeatedly and in any state. The notifier goes first, so that it never watches a
// descriptor that is closed or already reused for something else.
void IcmpEcho::closeSocket()
{
    if (m_notifier) {
        // The notifier may be the one whose signal is running right now (a
        // delegate deleting us from inside a reply), so it is switched off
        // and disconnected at once and deleted from the event loop.
        m_notifier->setEnabled(false);
        m_notifier->disconnect(this);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_helper.reset();
}

// Ends the run without a report; queued reports die with the old generation. An Idle component
// stays Idle, so Stopped means that a run had got as far as resolving or running.
void IcmpEcho::stop()
{
    ++m_generation;
    if (m_lookupId >= 0)
        HostLookup::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    if (m_lookupTimer)
        m_lookupTimer->stop();
    closeSocket();
    m_sendTimes.clear();
    if (m_state != State::Idle)
        m_state = State::Stopped;
}

void IcmpEcho::reportStarted()
{
    if (m_delegate)
        m_delegate->icmpEchoDidStart(this, m_socketAddress);
}

// For failures found from the event loop, where the delegate can be called directly. The component
// is stopped first, so from inside the call the delegate may start it again.
void IcmpEcho::failWith(const IcmpEchoError& error)
{
    stop();
    if (m_delegate)
        m_delegate->icmpEchoDidFail(this, error);
}

// For failures found inside start(), whose caller must not be called back before it returns.
void IcmpEcho::postFailure(const IcmpEchoError& error)
{
    stop();
    // Read after stop(), which raises the number. Taken before it, the generation would never
    // match and the failure would go unheard.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation, error] {
        if (generation == m_generation && m_delegate)
            m_delegate->icmpEchoDidFail(this, error);
    }, Qt::QueuedConnection);
}

// Returns the sequence number used, which is spent even when the send fails. Failures of the call
// are queued, so the caller knows the number before it hears of them, whereas
// icmpEchoDidSendPacket() runs before this returns. The number wraps from 65535 to 0; a request
// still awaited from the round before is then replaced in m_sendTimes.
quint16 IcmpEcho::sendPing(const QByteArray& payload)
{
    const quint16 sequence = m_nextSequence++;
    const IcmpPacket::Family fam = family();

    auto postSendFailure = [this, sequence](const QByteArray& packet, const IcmpEchoError& error) {
        // Taken when the failure is queued, so a start() or stop() in between silences it.
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(this, [this, generation, packet, sequence, error] {
            if (generation == m_generation && m_delegate)
                m_delegate->icmpEchoDidFailToSendPacket(this, packet, sequence, error);
        }, Qt::QueuedConnection);
    };

    if (m_state != State::Running || (m_fd < 0 && !m_helper)) {
        // The packet in this report carries no payload: nothing was sent, and an oversized
        // payload, refused below in the same way, could not be built into one datagram.
        postSendFailure(IcmpPacket::echoRequest(fam, m_identifier, sequence, {}),
                        {IcmpEchoError::Kind::NotStarted, 0,
                         QStringLiteral("the echo component has not been started")});
        return sequence;
    }
    if (payload.size() > IcmpPacket::maxPayload(fam)) {
        postSendFailure(IcmpPacket::echoRequest(fam, m_identifier, sequence, {}),
                        {IcmpEchoError::Kind::PayloadTooLarge, EMSGSIZE,
                         QStringLiteral("a payload of %1 bytes does not fit one datagram (at most %2)")
                             .arg(payload.size())
                             .arg(IcmpPacket::maxPayload(fam))});
        return sequence;
    }

    if (m_helper) {
        // Only the size of the caller's payload counts here; the bytes are the helper's own
        // pattern, and the delegate is shown those.
        const QByteArray packet = IcmpPacket::echoRequest(fam, m_identifier, sequence, helperPayload(payload.size()));
        IcmpHelperProtocol::Request request;
        request.sequence = sequence;
        request.target = protocolAddress(m_address);
        request.size = int(payload.size());
        request.timeoutMs = HelperReplyTimeoutMs;
        if (!m_helper->send(request)) {
            postSendFailure(packet, {IcmpEchoError::Kind::SendFailed, EPIPE,
                                     QStringLiteral("the echo helper has stopped")});
            return sequence;
        }
        // The system time is left at 0 because the helper's answer brings its own send and arrival
        // times. The steady time is kept for the case that those cannot be used.
        m_sendTimes.insert(sequence, {Clock::now(), 0, int(payload.size())});
        if (m_delegate)
            m_delegate->icmpEchoDidSendPacket(this, packet, sequence);
        return sequence;
    }

    QByteArray packet = IcmpPacket::echoRequest(fam, m_identifier, sequence, payload);
    const auto* to = reinterpret_cast<const sockaddr*>(m_socketAddress.constData());
    // Both clocks are read right at the send, as ping(8) does.
    Clock::time_point sentAt;
    qint64 sentNs = 0;
    ssize_t sent;
    // A send broken off by a signal is repeated with both clocks read afresh, so the interrupted
    // attempt does not count towards the round trip.
    do {
        sentAt = Clock::now();
        sentNs = systemClockNs();
        sent = ::sendto(m_fd, packet.constData(), size_t(packet.size()), 0, to, socklen_t(m_socketAddress.size()));
    } while (sent < 0 && errno == EINTR);
    if (sent != packet.size()) {
        // A short send sets no errno, so it is given EMSGSIZE as its reason.
        const int code = sent < 0 ? errno : EMSGSIZE;
        postSendFailure(packet, {IcmpEchoError::Kind::SendFailed, code,
                                 QStringLiteral("sending the echo request failed: %1").arg(errnoText(code))});
        return sequence;
    }
    // Entered only after the send succeeded. The reply is read from the event loop, so even an
    // instant one on loopback finds the entry in place.
    m_sendTimes.insert(sequence, {sentAt, sentNs});

    if (m_kind == SocketKind::Datagram && !m_identifierKnown) {
        sockaddr_storage local{};
        socklen_t got = sizeof local;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &got) == 0) {
            m_identifier = ntohs(fam == IcmpPacket::Family::IPv6
                                     ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
            m_identifierKnown = true;
        }
    }
    if (m_kind == SocketKind::Datagram && m_identifierKnown && fam == IcmpPacket::Family::IPv4) {
        // Report what went out: the kernel wrote its identifier and checksum.
        packet = IcmpPacket::echoRequest(fam, m_identifier, sequence, payload);
    }
    if (m_delegate)
        m_delegate->icmpEchoDidSendPacket(this, packet, sequence);
    return sequence;
}

// Stops awaiting a request, for a caller whose own time-out has passed; false if it was not
// awaited. A reply that still comes is reported as unexpected from a socket, and silently skipped
// from the helper.
bool IcmpEcho::forgetSequence(quint16 sequence)
{
    return m_sendTimes.remove(sequence) > 0;
}

void IcmpEcho::readPackets()
{
    // The delegate may delete this object inside handleMessage(), so after each message this guard
    // is asked before any member is touched.
    QPointer<IcmpEcho> alive(this);
    // Failed reads count towards the bound too. Datagrams left over are not lost: the notifier
    // fires again while the socket is readable.
    for (int i = 0; i < MaxReadsPerWakeUp && m_fd >= 0; ++i) {
        IcmpSocket::Datagram datagram;
        if (!IcmpSocket::receive(m_fd, m_buffer.data(), m_buffer.size(), 0, &datagram)) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // A datagram socket reports an ICMP error for an earlier request
            // as a pending socket error; reading it clears it. Go on reading.
            continue;
        }
        const ssize_t n = datagram.size;
        const qint64 receivedNs = datagram.arrivalNs;
        const QHostAddress source = addressOf(datagram.from, datagram.fromLength);
        QByteArray message;
        // Only a raw IPv4 socket delivers the IP header along with the message, and it has to be
        // cut off. Raw IPv6 and datagram sockets start at the ICMP header.
        if (m_kind == SocketKind::Raw && family() == IcmpPacket::Family::IPv4) {
            auto cut = IcmpPacket::messageInIPv4Datagram(m_buffer.data(), n);
            if (!cut)
                continue;
            message = *cut;
        } else {
            message = QByteArray(m_buffer.data(), n);
        }
        handleMessage(message, source, receivedNs);
        if (!alive || m_state != State::Running)
            return;
    }
}

// Decides what a message is to us. A reply counts only if it comes from the target, carries our
// identifier where that is known, and names a sequence still awaited.
void IcmpEcho::handleMessage(const QByteArray& message, const QHostAddress& from, qint64 receivedNs)
{
    using Kind = IcmpPacket::Classification::Kind;
    const bool verifyChecksum = m_kind == SocketKind::Raw;
    const auto c = IcmpPacket::classify(message, family(), m_identifier, verifyChecksum);
    const bool fromHost = sameHost(from, m_address);

    switch (c.kind) {
    case Kind::EchoRequest:
        return;
    case Kind::ErrorQuotingEcho:
        // Errors about our requests come from routers or from this host.
        if (m_delegate)
            m_delegate->icmpEchoDidReceiveUnexpectedPacket(this, message);
        return;
    case Kind::Malformed:
    case Kind::Other:
        // A raw socket also sees other hosts' traffic; what cannot be tied to a request is passed
        // on only if the target sent it.
        if (fromHost && m_delegate)
            m_delegate->icmpEchoDidReceiveUnexpectedPacket(this, message);
        return;
    case Kind::EchoReply:
        break;
    }

    if (!fromHost)
        return; // a reply to someone else's request
    if (c.checksumValid && m_identifierKnown && c.identifier != m_identifier)
        return; // another socket's request to the same host
    // With a bad checksum the sequence field means nothing, so no lookup is made and the message
    // counts as unexpected. So does a duplicate reply, because the first one removed the entry.
    auto it = c.checksumValid ? m_sendTimes.find(c.sequence) : m_sendTimes.end();
    if (it == m_sendTimes.end()) {
        if (m_delegate)
            m_delegate->icmpEchoDidReceiveUnexpectedPacket(this, message);
        return;
    }
    reportReply(message, c.sequence, it.value().systemNs, receivedNs);
}

// The common end of both paths, with the times from the socket or from the helper. The wall-clock
// pair is preferred because it ends at the packet's arrival: sent at 5,000,000,000 and received at
// 5,012,500,000 gives 12.5 ms, however late the event loop reads it.
void IcmpEcho::reportReply(const QByteArray& message, quint16 sequence, qint64 sentNs, qint64 receivedNs)
{
    auto it = m_sendTimes.find(sequence);
    if (it == m_sendTimes.end())
        return;
    std::chrono::nanoseconds roundTrip(receivedNs - sentNs);
    // If a time is missing or the clock was set back in between, say by 2 s during a 12 ms trip,
    // the difference is of no use. The steady clock then measures up to now, which adds the wait
    // for the event loop.
    if (sentNs <= 0 || receivedNs <= 0 || roundTrip.count() < 0 || roundTrip.count() > MaxSystemClockRoundTripNs)
        roundTrip = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - it.value().steady);
    // Removed before the delegate is called: the delegate may send, stop or delete from there,
    // which would leave the iterator dangling.
    m_sendTimes.erase(it);
    if (m_delegate)
        m_delegate->icmpEchoDidReceiveReply(this, message, sequence, roundTrip);
}

void IcmpEcho::readHelperAnswers()
{
    using IcmpHelperProtocol::Answer;
    if (!m_helper)
        return;
    // The answers are held in a local list, so a delegate that stops the component, and with it
    // the helper, does not pull them away from under the loop.
    std::vector<Answer> answers;
    const bool running = m_helper->readAnswers(&answers);
    QPointer<IcmpEcho> alive(this);
    const quint64 generation = m_generation;
    const IcmpPacket::Family fam = family();
    for (const Answer& a : answers) {
        // Checked before each answer because the one before may have called the delegate. The
        // generation also catches a stop() followed by a start(), after which the state alone
        // would look unchanged.
        if (!alive || generation != m_generation || m_state != State::Running)
            return;
        if (!a.sequence)
            continue;
        const quint16 sequence = *a.sequence;
        if (!m_sendTimes.contains(sequence))
            continue; // forgotten, or not ours to wait for any more
        switch (a.kind) {
        case Answer::Kind::Reply: {
            // An answer from another host leaves the request awaited.
            if (!sameHost(hostAddressOf(a.from), m_address))
                break;
            // The helper has checked that the reply carried what it sent, so
            // the message is the request's with the reply's type.
            const int size = m_sendTimes.value(sequence).helperPayloadSize;
            QByteArray message = IcmpPacket::echoRequest(fam, m_identifier, sequence, helperPayload(size));
            message[0] = char(fam == IcmpPacket::Family::IPv6 ? IcmpPacket::EchoReplyV6 : IcmpPacket::EchoReplyV4);
            if (fam == IcmpPacket::Family::IPv4) {
                // The type is covered by the checksum, so changing it from 8 to 0 makes the
                // request's sum wrong. The field must be zero while the new sum is taken. The IPv6
                // message keeps the field as echoRequest() left it.
                message[2] = message[3] = 0;
                const quint16 sum = IcmpPacket::internetChecksum(message.constData(), message.size());
                // High byte first, as on the wire: a sum of 0x1234 is stored as 0x12, 0x34.
                message[2] = char(sum >> 8);
                message[3] = char(sum & 0xff);
            }
            reportReply(message, sequence, a.sentNs, a.receivedNs);
            break;
        }
        case Answer::Kind::Error: {
            m_sendTimes.remove(sequence);
            // The helper passes on only the type and code of the error, so the delegate gets a
            // bare header with the other fields zero and no quoted request. Unlike an error read
            // from a socket, this one ends the wait for its request.
            QByteArray message(IcmpPacket::HeaderSize, '\0');
            message[0] = char(a.type);
            message[1] = char(a.icmpCode);
            if (m_delegate)
                m_delegate->icmpEchoDidReceiveUnexpectedPacket(this, message);
            break;
        }
        case Answer::Kind::SendFailed:
        case Answer::Kind::Refused: {
            m_sendTimes.remove(sequence);
            // A refusal has no errno of its own; EINVAL fills the field and the helper's reason
            // goes into the text.
            const int code = a.kind == Answer::Kind::SendFailed ? a.code : EINVAL;
            const QString text = a.kind == Answer::Kind::SendFailed
                                     ? QStringLiteral("sending the echo request failed: %1").arg(errnoText(code))
                                     : QStringLiteral("the echo helper refused the request (%1)")
                                           .arg(QString::fromStdString(a.reason));
            if (m_delegate)
                m_delegate->icmpEchoDidFailToSendPacket(this, IcmpPacket::echoRequest(fam, m_identifier, sequence, {}),
                                                        sequence, {IcmpEchoError::Kind::SendFailed, code, text});
            break;
        }
        case Answer::Kind::Timeout:
            // The caller keeps its own time-out; the request is simply no
            // longer awaited.
            m_sendTimes.remove(sequence);
            break;
        case Answer::Kind::Ready:
        case Answer::Kind::Failed:
            break;
        }
    }
    if (!running && alive && m_notifier) {
        // The helper went away: no more answers will come.
        m_notifier->setEnabled(false);
    }
}

std::optional<IcmpPacket::Header> IcmpEcho::icmpHeaderInPacket(const QByteArray& packet)
{
    return IcmpPacket::header(packet);
}

// Builds the bytes that sendto() takes, with the port left at 0. A null address gives an empty
// array, which start() treats as a bad address.
QByteArray IcmpEcho::socketAddressFor(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(address.toIPv4Address());
        return QByteArray(reinterpret_cast<const char*>(&sin), sizeof sin);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        sockaddr_in6 sin6{};
        sin6.sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        memcpy(&sin6.sin6_addr, &bytes, sizeof bytes);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            // A scope may be a number or an interface name: "3" is used as it is, "eth0" is looked
            // up. A name that no interface has gives index 0, which means no scope.
            sin6.sin6_scope_id = numeric ? index : uint(QNetworkInterface::interfaceIndexFromName(scope));
        }
        return QByteArray(reinterpret_cast<const char*>(&sin6), sizeof sin6);
    }
    return {};
}

// The inverse of socketAddressFor(); also reads the sources of received packets. Null for other
// families and for arrays too short for their family, while extra bytes at the end are ignored.
// The bytes are copied into proper structures rather than cast, as the array promises no
// alignment.
QHostAddress IcmpEcho::addressFromSocketAddress(const QByteArray& socketAddress)
{
    sa_family_t familyField = 0;
    if (socketAddress.size() < qsizetype(sizeof familyField))
        return {};
    memcpy(&familyField, socketAddress.constData(), sizeof familyField);
    if (familyField == AF_INET && socketAddress.size() >= qsizetype(sizeof(sockaddr_in))) {
        sockaddr_in sin;
        memcpy(&sin, socketAddress.constData(), sizeof sin);
        return QHostAddress(ntohl(sin.sin_addr.s_addr));
    }
    if (familyField == AF_INET6 && socketAddress.size() >= qsizetype(sizeof(sockaddr_in6))) {
        sockaddr_in6 sin6;
        memcpy(&sin6, socketAddress.constData(), sizeof sin6);
        QHostAddress address(reinterpret_cast<const quint8*>(&sin6.sin6_addr));
        // The scope is kept as a number in text form, which socketAddressFor() turns back into the
        // same index without looking up an interface.
        if (sin6.sin6_scope_id != 0)
            address.setScopeId(QString::number(sin6.sin6_scope_id));
        return address;
    }
    return {};
}
