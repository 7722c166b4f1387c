#include "probes/ping/NQSessionPing.h"

#include "config/NQPingConfig.h"
#include "config/NQTargetLimits.h"
#include "core/Conversions.h"
#include "core/DateTimeUtils.h"
#include "probes/common/NQTargetHost.h"
#include "reports/NQReportPing.h"

#include <QTimer>
#include <algorithm>
#include <cerrno>

namespace {
const NQPingConfig* pingRow(const NQConfigRow& row)
{
    return dynamic_cast<const NQPingConfig*>(row.get());
}
} // namespace

NQSessionPing::NQSessionPing(QObject* parent)
    : NQSessionClass(parent)
{
    m_stepTimer = new QTimer(this);
    m_stepTimer->setSingleShot(true);
    m_stepTimer->setTimerType(Qt::PreciseTimer);
    m_stepTimer->setInterval(PacingMs);
    connect(m_stepTimer, &QTimer::timeout, this, &NQSessionPing::StartPingOnce);
}

NQSessionPing::~NQSessionPing()
{
    for (auto& ping : m_pingArray)
        ping->pingStop();
}

void NQSessionPing::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    PingThreadFunc(config);
}

void NQSessionPing::PingThreadFunc(const NQConfigRow& config)
{
    const NQPingConfig* row = pingRow(config);
    const QString loop = row ? row->Loop() : QString();
    m_pingCount = Conversions::leadingInt(loop);
    m_statistics = NQPingStatistics(m_pingCount);
    m_pingHostName = config ? config->DesName() : QString();
    m_pingHostUrl = NQTargetHost::hostOfDest(row ? row->Dest() : QString());
    // The size the echo carries, which is also the size the report stores
    // (a row stored before sizes were checked may ask for more than fits).
    m_pkgSize = std::clamp<int>(Conversions::leadingInt(row ? row->PackageSize() : QString()), 0,
                                NQTargetLimits::kMaxPackageSize);

    // Without a name the start event carries no dictionary.
    QVariantMap start;
    if (!m_pingHostName.isNull())
        start.insert(QStringLiteral("hostAddress"), m_pingHostName);
    sendSessionStart(start);
    scheduleNextStep();
}

void NQSessionPing::scheduleNextStep()
{
    if (!m_cancelled)
        m_stepTimer->start();
}

void NQSessionPing::StartPingOnce()
{
    if (m_cancelled)
        return;
    if (m_pingCount < 1) {
        onSessionFinish();
        sendPingReport();
        return;
    }
    runWithHostName(m_pingHostUrl);
    --m_pingCount;
}

void NQSessionPing::runWithHostName(const QString& host)
{
    m_pingArray.push_back(NQPing::nqPingWithHostName(host, this));
}

void NQSessionPing::cancelSession()
{
    m_cancelled = true;
    m_stepTimer->stop();
    // The echo still waiting is ended too: its late reply or time-out
    // would otherwise show and count after the cancel. The cancel may come
    // from inside that echo's own report, so the stopped wrappers are
    // dropped once control is back in the event loop.
    for (auto& ping : m_pingArray)
        ping->pingStop();
    QMetaObject::invokeMethod(this, [this] { m_pingArray.clear(); }, Qt::QueuedConnection);
    sendSessionCancel();
}

void NQSessionPing::nqPingDidStartWithAddress(NQPing* ping, const QByteArray&)
{
    if (IcmpEcho* echo = ping->echoComponent())
        echo->sendPing(NQPing::randomPayloadForPacketSize(m_pkgSize));
}

void NQSessionPing::nqPingDidReceivePingResponsePacket(NQPing* ping, const QByteArray&)
{
    const double roundTripMs = std::max(0.0, ping->roundTripMs());
    m_statistics.addReply(roundTripMs);
    const QVariantMap info = m_statistics.replyInfo(m_pingHostName, roundTripMs);
    m_pingRusultArray << m_statistics.replyLine(DateTimeUtils::getCurrentTime(), m_pingHostName, roundTripMs);
    sendSessionInfo(info);
    endEcho(ping);
}

void NQSessionPing::nqPingDidFailWithError(NQPing* ping, const IcmpEchoError& error)
{
    if (error.kind == IcmpEchoError::Kind::SocketFailed) {
        socketRefused(ping, error);
        return;
    }
    echoFailed(ping, false);
}

QString NQSessionPing::socketFailureHint(int code)
{
    if (code == EPERM || code == EACCES)
        return QStringLiteral("系统不允许本用户发送PING。请以root执行\n"
                              "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
                              "或以 cmake --install 安装带 cap_net_raw 的 plenvix-icmp-helper，然后重新测试。");
    return QStringLiteral("无法打开ICMP套接字。");
}

void NQSessionPing::socketRefused(NQPing* ping, const IcmpEchoError& error)
{
    // Without a socket no echo was sent, so none is lost: the session ends
    // as a failure that says why, with no loss figure and no report row,
    // and no further echo is tried (each would be refused alike).
    ping->pingStop();
    std::erase_if(m_pingArray, [ping](const std::unique_ptr<NQPing>& p) { return p.get() == ping; });
    m_cancelled = true;
    m_stepTimer->stop();
    onSessionFinish();
    sendSessionError({{QStringLiteral("info"), error.message},
                      {QStringLiteral("errno"), error.code},
                      {QStringLiteral("hint"), socketFailureHint(error.code)},
                      {QStringLiteral("hostAddress"), m_pingHostName}});
}

void NQSessionPing::nqPingDidFailToSendPacket(NQPing* ping, const QByteArray&, const IcmpEchoError&)
{
    echoFailed(ping, false);
}

void NQSessionPing::NQPingTimeOut(NQPing* ping)
{
    echoFailed(ping, true);
}

void NQSessionPing::nqPingDidReceiveUnexpectedPacket(NQPing* ping, const QByteArray&)
{
    m_statistics.addFailure();
    endEcho(ping);
}

void NQSessionPing::echoFailed(NQPing* ping, bool timedOut)
{
    m_statistics.addFailure();
    const QVariantMap info = m_statistics.failureInfo(m_pingHostName, timedOut);
    m_pingRusultArray << m_statistics.failureLine(DateTimeUtils::getCurrentTime(), m_pingHostName);
    sendSessionInfo(info);
    endEcho(ping);
}

void NQSessionPing::endEcho(NQPing* ping)
{
    ping->pingStop();
    // The wrapper is dropped from inside its own callback; it touches
    // nothing of itself after calling us.
    std::erase_if(m_pingArray, [ping](const std::unique_ptr<NQPing>& p) { return p.get() == ping; });
    scheduleNextStep();
}

void NQSessionPing::sendPingReport()
{
    const NQPingConfig* row = pingRow(sessionConfig());
    auto report = std::make_shared<NQReportPing>();
    report->setIsSilence(isSilence());
    report->setWsno(row ? row->wsno() : -1);
    report->setPlanId(0);
    report->setRecTime(startTime());
    report->setTaskId(taskId());
    report->setTaskTypeId(row ? row->ID() : 0);
    report->setSessionId(sessionId());
    report->setUpload(0);
    report->setDESNAME(m_pingHostName);
    report->setPKGSIZE(QString::number(m_pkgSize));
    report->setDESURL(row ? row->Dest() : QString());
    report->setTRYNUM(row ? row->Loop() : QString());
    report->setSUCNUM(QString::number(m_statistics.successCount()));
    report->setDELAY(m_statistics.avgDelayText());
    report->setBeginSignalId(beginSingnalDataId());
    report->setEndSignalId(endSingnalDataId());
    report->commit();

    sendSessionFinish({{QStringLiteral("report"), QVariant::fromValue(report)},
                       {QStringLiteral("resultArray"), m_pingRusultArray}});
}
