#include "probes/rate/NQHttpPingRun.h"

#include <algorithm>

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
    m_sendTimer.start();
}

void NQHttpPingRun::cancel()
{
    m_sendTimer.stop();
    for (auto& ping : m_pingArray)
        ping->pingStop();
    m_pingArray.clear();
}

void NQHttpPingRun::startPingOnce()
{
    if (m_pingCount > 0) {
        runWithHostName(m_pingHostUrl);
        --m_pingCount;
        return;
    }
    m_sendTimer.stop();
    if (m_delegate)
        m_delegate->httpPingRunDidFinish(this, m_avgDelay);
}

void NQHttpPingRun::runWithHostName(const QString& host)
{
    if (!m_sendTimer.isActive())
        return;
    m_pingArray.push_back(NQPing::nqPingWithHostName(host, this));
}

void NQHttpPingRun::endEcho(NQPing* ping)
{
    ping->pingStop();
    std::erase_if(m_pingArray, [ping](const auto& p) { return p.get() == ping; });
}

void NQHttpPingRun::nqPingDidStartWithAddress(NQPing* ping, const QByteArray&)
{
    if (IcmpEcho* echo = ping->echoComponent())
        echo->sendPing(NQPing::randomPayloadForPacketSize(m_pkgSize));
}

void NQHttpPingRun::nqPingDidReceivePingResponsePacket(NQPing* ping, const QByteArray&)
{
    ++m_successCount;
    m_sumIntervalPeriod += std::max(0.0, ping->roundTripMs());
    m_avgDelay = m_sumIntervalPeriod / m_successCount;
    endEcho(ping);
}

void NQHttpPingRun::nqPingDidFailWithError(NQPing* ping, const IcmpEchoError& error)
{
    if (error.kind != IcmpEchoError::Kind::SocketFailed) {
        endEcho(ping);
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
    endEcho(ping);
}

void NQHttpPingRun::nqPingDidReceiveUnexpectedPacket(NQPing* ping, const QByteArray&)
{
    endEcho(ping);
}

void NQHttpPingRun::NQPingTimeOut(NQPing* ping)
{
    endEcho(ping);
}
