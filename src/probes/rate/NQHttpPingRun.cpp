#include "probes/rate/NQHttpPingRun.h"

#include "core/NQUtils.h"
#include "platform/net/names/SocketAddress.h"

#include <algorithm>
#include <utility>

NQHttpPingRun::NQHttpPingRun(NQHttpPingRunDelegate* delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    m_sendTimer.setInterval(1000);
    connect(&m_sendTimer, &QTimer::timeout, this, &NQHttpPingRun::startPingOnce);
}

NQHttpPingRun::~NQHttpPingRun()
{
    cancel();
}

QString NQHttpPingRun::delayText(double ms)
{
    return QString::asprintf("%.1f", ms);
}

void NQHttpPingRun::startPing(const QString& host)
{
    m_pingCount = EchoCount;
    m_pingHostUrl = host;
    m_pkgSize = PacketSize;
    m_addresses.clear();
    m_echoesAwaitingLookup = 0;
    m_turn = 0;
    m_measured = -1;
    // An address (or nothing) is pinged as given; a name is looked up once
    // here, so that its addresses can take turns.
    m_byName = !host.isEmpty() && !NQUtils::isIPValid(host) && HostLookup::literalAddress(host).isNull();
    m_sendTimer.start();
    if (m_byName)
        m_lookup.start(host, [this](const QList<QHostAddress>& addresses, const QString&) {
            addressesLookedUp(addresses);
        });
}

void NQHttpPingRun::cancel()
{
    m_sendTimer.stop();
    m_lookup.cancel();
    m_echoesAwaitingLookup = 0;
    for (auto& echo : m_pingArray)
        echo.ping->pingStop();
    m_pingArray.clear();
}

QHostAddress NQHttpPingRun::measuredAddress() const
{
    return m_measured >= 0 && m_measured < m_addresses.size() ? m_addresses[m_measured] : QHostAddress();
}

void NQHttpPingRun::startPingOnce()
{
    if (m_pingCount > 0) {
        runWithHostName(m_pingHostUrl);
        --m_pingCount;
        return;
    }
    m_sendTimer.stop();
    // A lookup still under way would only bring echoes that cannot count.
    m_lookup.cancel();
    m_echoesAwaitingLookup = 0;
    if (m_delegate)
        m_delegate->httpPingRunDidFinish(this, m_avgDelay);
}

void NQHttpPingRun::runWithHostName(const QString& host)
{
    if (!m_sendTimer.isActive())
        return;
    if (!m_byName) {
        m_pingArray.push_back({NQPing::nqPingWithHostName(host, this), 0});
        return;
    }
    if (m_lookup.isRunning()) {
        ++m_echoesAwaitingLookup;
        return;
    }
    if (m_addresses.isEmpty())
        return; // the name did not resolve: this echo counts nowhere
    // An address still silent a tick after its echo has had its turn.
    if (m_measured < 0 && awaitsEchoAt(m_turn))
        nextTurnAfterSilence(m_turn);
    sendEchoToTurn();
}

void NQHttpPingRun::addressesLookedUp(const QList<QHostAddress>& addresses)
{
    if (!m_sendTimer.isActive())
        return;
    for (const QHostAddress& address : addresses) {
        sockaddr_storage storage;
        socklen_t length = 0;
        if (SocketAddress::toSockaddr(address, 0, &storage, &length))
            m_addresses << address;
    }
    const int waiting = std::exchange(m_echoesAwaitingLookup, 0);
    if (m_addresses.isEmpty())
        return;
    // Echoes whose ticks passed during the lookup go out now, one address
    // after the other.
    for (int i = 0; i < waiting; ++i) {
        if (i > 0)
            nextTurnAfterSilence(m_turn);
        sendEchoToTurn();
    }
}

void NQHttpPingRun::sendEchoToTurn()
{
    sockaddr_storage storage;
    socklen_t length = 0;
    SocketAddress::toSockaddr(m_addresses[m_turn], 0, &storage, &length);
    const QByteArray address(reinterpret_cast<const char*>(&storage), int(length));
    m_pingArray.push_back({NQPing::nqPingWithHostAddress(address, this), m_turn});
}

bool NQHttpPingRun::awaitsEchoAt(int address) const
{
    return std::any_of(m_pingArray.begin(), m_pingArray.end(),
                       [address](const Echo& echo) { return echo.address == address; });
}

void NQHttpPingRun::nextTurnAfterSilence(int address)
{
    // Once an address has answered, it keeps every remaining echo.
    if (m_measured >= 0 || address != m_turn || m_addresses.size() < 2)
        return;
    m_turn = (m_turn + 1) % int(m_addresses.size());
}

int NQHttpPingRun::addressOf(NQPing* ping) const
{
    for (const Echo& echo : m_pingArray)
        if (echo.ping.get() == ping)
            return echo.address;
    return -1;
}

void NQHttpPingRun::endEcho(NQPing* ping)
{
    ping->pingStop();
    std::erase_if(m_pingArray, [ping](const Echo& echo) { return echo.ping.get() == ping; });
}

void NQHttpPingRun::nqPingDidStartWithAddress(NQPing* ping, const QByteArray&)
{
    if (IcmpEcho* echo = ping->echoComponent())
        echo->sendPing(NQPing::randomPayloadForPacketSize(m_pkgSize));
}

void NQHttpPingRun::nqPingDidReceivePingResponsePacket(NQPing* ping, const QByteArray&)
{
    const int address = addressOf(ping);
    if (m_measured < 0) {
        // The first address to answer is the measured one: the echoes still
        // waiting at the others end here.
        m_measured = address;
        m_turn = address;
        std::vector<NQPing*> others;
        for (const Echo& echo : m_pingArray)
            if (echo.address != address)
                others.push_back(echo.ping.get());
        for (NQPing* other : others)
            endEcho(other);
    } else if (address != m_measured) {
        endEcho(ping);
        return;
    }
    ++m_successCount;
    m_sumIntervalPeriod += std::max(0.0, ping->roundTripMs());
    m_avgDelay = m_sumIntervalPeriod / m_successCount;
    endEcho(ping);
}

void NQHttpPingRun::nqPingDidFailWithError(NQPing* ping, const IcmpEchoError& error)
{
    if (error.kind != IcmpEchoError::Kind::SocketFailed) {
        failEcho(ping);
        return;
    }
    // Every further echo would be refused alike: no tick and no finish.
    // The wrapper is dropped from inside its own callback; it touches
    // nothing of itself after calling us.
    cancel();
    if (m_delegate)
        m_delegate->httpPingRunDidFailWithSocketError(this, error);
}

void NQHttpPingRun::nqPingDidFailToSendPacket(NQPing* ping, const QByteArray&, const IcmpEchoError&)
{
    failEcho(ping);
}

void NQHttpPingRun::nqPingDidReceiveUnexpectedPacket(NQPing* ping, const QByteArray&)
{
    failEcho(ping);
}

void NQHttpPingRun::NQPingTimeOut(NQPing* ping)
{
    failEcho(ping);
}

void NQHttpPingRun::failEcho(NQPing* ping)
{
    // An address whose echo failed gives the next one its turn at once.
    const int address = addressOf(ping);
    endEcho(ping);
    if (address >= 0)
        nextTurnAfterSilence(address);
}
