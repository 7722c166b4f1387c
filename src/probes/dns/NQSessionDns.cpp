#include "probes/dns/NQSessionDns.h"

#include "config/NQConfigTable.h"
#include "core/Conversions.h"
#include "probes/common/NQTargetHost.h"
#include "reports/NQReportDNS.h"

#include <QTimer>

namespace {

// A text as a result line shows it: a missing one as the empty text.
QString shown(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

NQSessionDns::NQSessionDns(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionDns::~NQSessionDns() = default;

void NQSessionDns::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    if (config) {
        m_timeout = config->Timeout();
        m_loop = config->Count();
        m_desName = config->DesName();
        m_dest = config->ownText(QStringLiteral("Dest"));
        m_wsno = config->wsno();
        m_itemId = config->ID();
    }
    m_urlName = m_desName;
    m_urlArray = m_dest.isNull() ? QStringList() : m_dest.split(QLatin1Char('\r'));
    m_currId = 0;
    m_successCount = m_failureCount = m_avgDelay = m_sumIntervalPeriod = 0;
    m_isCancel = false;
    m_dnsRusultArray.clear();

    // The start goes out before anything else, also before the finish of a
    // row without domains.
    sendSessionStart();
    go();
}

void NQSessionDns::cancelSession()
{
    m_isCancel = true;
    // A running exchange ends now and its result is dropped.
    m_lookup.cancel();
    sendSessionCancel();
}

void NQSessionDns::release()
{
    m_isCancel = true;
    m_lookup.cancel();
    NQSessionClass::release();
}

void NQSessionDns::go()
{
    if (m_isCancel)
        return;
    if (m_currId < m_urlArray.size()) {
        m_loopIndex = 0;
        const QString domain = m_urlArray.at(m_currId);
        QTimer::singleShot(DomainPauseMs, Qt::PreciseTimer, this, [this, domain] { startDnsDomain(domain); });
        ++m_currId;
        return;
    }
    sendSessionFinish({{QStringLiteral("resultArray"), m_dnsRusultArray}});
}

void NQSessionDns::startDnsDomain(const QString& domain)
{
    // A lookup that was due after a cancel is not made.
    if (m_isCancel)
        return;
    ++m_loopIndex;
    onSessionStart(); // this lookup's start time and begin snapshot
    m_sessionStartTime = QDateTime::currentDateTime();
    // Spaces and line feeds around a domain (a list split at CR out of CR LF
    // lines) are not part of the name.
    const QString host = NQTargetHost::hostOfDest(domain).trimmed();

    // The exchange waits on the lookup thread; the steps after it come back
    // here, on the main thread.
    const bool started = m_lookup.start(host, [this, host](const QVariantMap& result, double exactMs) {
        lookupDone(host, result, exactMs);
    });
    if (!started) {
        // No thread for the exchange: the lookup ends as one without a reply.
        const QVariantMap failed{{QStringLiteral("desDomain"), host},
                                 {QStringLiteral("desIP"), QStringLiteral("")},
                                 {QStringLiteral("DnsIP"), QStringLiteral("")},
                                 {QStringLiteral("state"), QStringLiteral("0")},
                                 {QStringLiteral("delay"), QStringLiteral("0")}};
        QTimer::singleShot(0, this, [this, host, failed] { lookupDone(host, failed, 0); });
    }
}

void NQSessionDns::lookupDone(const QString& host, const QVariantMap& result, double exactMs)
{
    if (m_isCancel)
        return;

    // A lookup fails only when no usable answer came, as its row's STATE
    // says; an answer under a millisecond is stored with DELAY "0" and is
    // still an answer.
    const int delay = Conversions::leadingInt(result.value(QStringLiteral("delay")).toString());
    const bool failed = result.value(QStringLiteral("state")).toString() != QLatin1String("1");
    if (failed)
        ++m_failureCount;
    else
        ++m_successCount;
    m_sumIntervalPeriod = Conversions::clampToInt32(qint64(m_sumIntervalPeriod) + (failed ? 0 : delay));
    m_avgDelay = m_successCount > 0 ? m_sumIntervalPeriod / m_successCount : 0;

    QVariantMap info{
        {QStringLiteral("dnsDomain"), m_urlName},
        {QStringLiteral("successCnt"), m_successCount},
        {QStringLiteral("failureCnt"), m_failureCount},
        {QStringLiteral("avgDelay"), QString::asprintf("%d", m_avgDelay)},
        {QStringLiteral("packageLost"),
         QString::asprintf("%d", m_failureCount * 100 / (m_successCount + m_failureCount))},
        {QStringLiteral("loopTimes"), QString::asprintf("%d/%d", m_loopIndex, m_loop)},
        {QStringLiteral("ttl"), QString::asprintf("%d", delay)},
    };
    if (failed)
        info.insert(QStringLiteral("timeout"), QStringLiteral("1"));
    else
        info.insert(QStringLiteral("delayMs"), exactMs);
    sendSessionInfo(info);
    if (m_isCancel) // cancelled by the receiver of the info event
        return;

    onSessionFinish(); // this lookup's end snapshot
    saveResult(result);

    if (m_loopIndex < m_loop) {
        QTimer::singleShot(LookupPauseMs, Qt::PreciseTimer, this, [this, host] { startDnsDomain(host); });
    } else {
        m_loopIndex = 0;
        go();
    }
}

void NQSessionDns::saveResult(const QVariantMap& result)
{
    const QString desIP = result.value(QStringLiteral("desIP")).toString();
    const QString dnsIP = result.value(QStringLiteral("DnsIP")).toString();

    NQReportDNS report;
    report.setIsSilence(isSilence());
    report.setWsno(m_wsno);
    report.setRecTime(startTime());
    report.setPlanId(0);
    report.setTaskId(taskId());
    report.setTaskTypeId(m_itemId);
    report.setSessionId(sessionId());
    report.setUpload(0);
    report.setDESNAME(m_desName);
    report.setDESDOMAIN(m_dest);
    report.setDESIP(desIP);
    report.setDNSIP(dnsIP);
    report.setSTATE(result.value(QStringLiteral("state")).toString());
    report.setDELAY(result.value(QStringLiteral("delay")).toString());
    report.setBeginSignalId(beginSingnalDataId());
    report.setEndSignalId(endSingnalDataId());
    report.commit();

    m_dnsRusultArray << QStringLiteral("DNS目标地址:%1").arg(shown(m_desName))
                     << QStringLiteral("DNS服务器地址:%1").arg(shown(dnsIP))
                     << QStringLiteral("目标地址IP:%1").arg(shown(desIP));
}
