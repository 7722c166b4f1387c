/*
 * Runs one ICMP echo exchange against a single-shot timer and translates the component's callbacks
 * into those of the delegate. Both factory functions end in startWith, which arms the timer and
 * starts the component. A reply or a failure does not stop the timer: the owner has to call
 * pingStop() or drop the wrapper, or the time-out is reported as well. Since the owner may destroy
 * the wrapper inside a callback, the forwarding methods touch no member after calling it.
 */
#include "probes/ping/NQPing.h"

#include "core/NQUtils.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>

NQPing::NQPing(NQPingDelegate* target)
    : m_delegate(target)
{
    m_timeOutTimer = new QTimer(this);
    m_timeOutTimer->setSingleShot(true);
    // A coarse timer may fire 5 % early, cutting off a reply at 2.9 s.
    m_timeOutTimer->setTimerType(Qt::PreciseTimer);
    connect(m_timeOutTimer, &QTimer::timeout, this, &NQPing::pingTimeout);
}

NQPing::~NQPing() = default;

std::unique_ptr<NQPing> NQPing::nqPingWithHostName(const QString& host, NQPingDelegate* target)
{
    // A text that passes this check but is not four decimal parts falls through to the lookup
    // below.
    if (NQUtils::isIPValid(host)) {
        const QByteArray address = socketAddressForDottedIPv4(host);
        if (!address.isEmpty())
            return nqPingWithHostAddress(address, target);
    }
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<NQPing> ping(new NQPing(target));
    ping->startWith(std::make_unique<IcmpEcho>(host));
    return ping;
}

std::unique_ptr<NQPing> NQPing::nqPingWithHostAddress(const QByteArray& address, NQPingDelegate* target)
{
    std::unique_ptr<NQPing> ping(new NQPing(target));
    ping->startWith(std::make_unique<IcmpEcho>(address));
    return ping;
}

void NQPing::startWith(std::unique_ptr<IcmpEcho> echo)
{
    m_echoComponent = std::move(echo);
    m_echoComponent->setDelegate(this);
    // The 3.0 s count from before the start, so they include the lookup.
    m_timeOutTimer->start(TimeOutMs);
    // The delegate is set and the timer armed by now, so nothing the component reports from here
    // on is lost.
    m_echoComponent->start();
    m_pingStartDate = QDateTime::currentDateTime();
    m_startClock.start();
}

void NQPing::pingStop()
{
    if (m_echoComponent) {
        m_echoComponent->stop();
        m_echoComponent.reset();
    }
    // Without this the owner would still get a time-out for an exchange it has ended.
    m_timeOutTimer->stop();
}

void NQPing::pingTimeout()
{
    // Dropped before the report, so the owner finds echoComponent() null in its callback and no
    // late reply can follow.
    if (m_echoComponent) {
        m_echoComponent->stop();
        m_echoComponent.reset();
    }
    // The owner may drop this wrapper here; nothing of it is touched after.
    if (m_delegate)
        m_delegate->NQPingTimeOut(this);
}

double NQPing::msSinceStart() const
{
    // Gives 0.0 before the clock has started; 1500000 ns give 1.5.
    return m_startClock.isValid() ? double(m_startClock.nsecsElapsed()) / 1e6 : 0.0;
}

bool NQPing::isTimeOutTimerActive() const
{
    return m_timeOutTimer->isActive();
}

void NQPing::icmpEchoDidStart(IcmpEcho*, const QByteArray& address)
{
    if (m_delegate)
        m_delegate->nqPingDidStartWithAddress(this, address);
}

void NQPing::icmpEchoDidFail(IcmpEcho*, const IcmpEchoError& error)
{
    if (m_delegate)
        m_delegate->nqPingDidFailWithError(this, error);
}

void NQPing::icmpEchoDidFailToSendPacket(IcmpEcho*, const QByteArray& packet, quint16,
                                         const IcmpEchoError& error)
{
    if (m_delegate)
        m_delegate->nqPingDidFailToSendPacket(this, packet, error);
}

void NQPing::icmpEchoDidReceiveReply(IcmpEcho*, const QByteArray& packet, quint16,
                                     std::chrono::nanoseconds roundTrip)
{
    // Stored before the call, because the owner reads it through roundTripMs() inside the
    // callback.
    m_roundTripMs = double(roundTrip.count()) / 1e6;
    if (m_delegate)
        m_delegate->nqPingDidReceivePingResponsePacket(this, packet);
}

QByteArray NQPing::randomPayloadForPacketSize(int packetSize)
{
    // In 64 bits, so the smallest packet sizes cannot wrap around.
    const qint64 wanted = qint64(packetSize) - IcmpPacket::HeaderSize;
    // A packet size of 64 leaves 56 bytes beside the 8-byte header; a size of 5 gives -3, which is
    // raised to 0.
    const int size = int(std::clamp<qint64>(wanted, 0, IcmpPacket::MaxPayloadIPv4));
    QByteArray payload(size, '\0');
    for (char& c : payload)
        c = char(QRandomGenerator::global()->generate() & 0xff);
    return payload;
}

QByteArray NQPing::socketAddressForDottedIPv4(const QString& text)
{
    // Empty parts are kept by the split, so "1.2.3.4." has five parts and fails here, while
    // "1..2.3" has four and fails on its empty one.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return {};
    quint32 address = 0;
    for (const QString& part : parts) {
        // Three digits at most keep the value at 999 or below, so it cannot overflow before the
        // range check.
        if (part.isEmpty() || part.size() > 3)
            return {};
        int value = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return {};
        address = (address << 8) | quint32(value);
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(address);
    // The bytes are copied out, so the result outlives the local structure.
    return QByteArray(reinterpret_cast<const char*>(&sin), sizeof sin);
}
