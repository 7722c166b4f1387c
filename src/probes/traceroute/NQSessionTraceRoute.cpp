#include "probes/traceroute/NQSessionTraceRoute.h"

#include "config/NQConfigTable.h"
#include "core/Conversions.h"
#include "core/DateTimeUtils.h"
#include "engine/NQSignalSnapshot.h"
#include "probes/common/NQTargetHost.h"
#include "probes/traceroute/NQTracerouteThread.h"
#include "reports/NQReportTraceRoute.h"

#include <cmath>

// What the session keeps of one trace: the first block is copied when it
// starts, the second is written at its start and end. Main thread only.
struct NQSessionTraceRoute::TraceJob {
    QString urlName;
    QString urlDest;
    QString urlTTL;
    int isSilence = 0;
    int wsno = -1;
    int taskTypeId = 0;
    int taskId = 0;
    int sessionId = 0;

    QString startTime;
    QDateTime sessionStartTime;
    int beginSignalId = 0;
    int endSignalId = 0;
    QString skipList;
    QStringList resultLines;
    bool saved = false; // the trace's row is stored (once)
};

namespace {

const QString kSkipList = QStringLiteral("skipList");
const QString kSkipCount = QStringLiteral("skipCount");
const QString kResultArray = QStringLiteral("resultArray");

QString wholeMs(double seconds)
{
    return QString::asprintf("%.0f", seconds * 1000.0);
}

// The restart step, as the trace thread starts: the moment the trace
// begins and its begin snapshot.
void restartStep(NQSessionTraceRoute::TraceJob& job)
{
    job.startTime = DateTimeUtils::getCurrentTime();
    job.beginSignalId = NQSignalSnapshot::take();
    job.sessionStartTime = QDateTime::currentDateTime();
}

// The report row of the trace, stored through the session (nothing once it
// has been cancelled).
void saveResult(const NQSessionClass& session, const NQSessionTraceRoute::TraceJob& job, const QVariantMap& result)
{
    NQReportTraceRoute report;
    report.setIsSilence(job.isSilence);
    report.setWsno(job.wsno);
    report.setRecTime(job.startTime);
    report.setPlanId(0);
    report.setTaskId(job.taskId);
    report.setTaskTypeId(job.taskTypeId);
    report.setSessionId(job.sessionId);
    report.setUpload(0);
    report.setDESNAME(job.urlName);
    report.setDESURL(job.urlDest);
    report.setSKIPCOUNT(result.value(kSkipCount).toString());
    const QString skipList = result.value(kSkipList).toString();
    report.setSKIPLIST(skipList);
    report.setSTATE(report.isFoundPath() && !skipList.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
    report.setBeginSignalId(job.beginSignalId);
    report.setEndSignalId(job.endSignalId);
    session.commitResult(report);
}

// After the trace: the texts, the end step and the row, once.
QVariantMap endOfTrace(const NQSessionClass& session, NQSessionTraceRoute::TraceJob& job, const NQHopList& hops)
{
    if (job.saved)
        return QVariantMap{{kSkipList, job.skipList}, {kSkipCount, job.urlTTL}};
    job.saved = true;
    job.skipList = NQSessionTraceRoute::skipListText(hops);
    job.resultLines = NQSessionTraceRoute::resultLines(hops);
    const QVariantMap result{{kSkipList, job.skipList}, {kSkipCount, job.urlTTL}};
    job.endSignalId = NQSignalSnapshot::take();
    saveResult(session, job, result);
    return result;
}

} // namespace

NQSessionTraceRoute::NQSessionTraceRoute(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionTraceRoute::~NQSessionTraceRoute()
{
    m_runner.reset();
}

NQTraceroute* NQSessionTraceRoute::traceroute() const
{
    return m_runner ? m_runner->engine() : nullptr;
}

void NQSessionTraceRoute::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    if (config) {
        m_timeout = config->Timeout();
        m_urlName = config->DesName();
        m_urlDest = config->ownText(QStringLiteral("Dest"));
        m_urlTTL = config->ownText(QStringLiteral("TTL"));
    }
    m_isCancel = false;
    m_trRusultArray.clear();
    go();
    sendSessionStart();
}

void NQSessionTraceRoute::go()
{
    if (m_isCancel)
        return;
    if (m_urlDest.isNull()) {
        onSessionFinish();
        sendSessionFinish();
        return;
    }

    auto job = std::make_shared<TraceJob>();
    const NQConfigRow& row = sessionConfig();
    job->urlName = m_urlName;
    job->urlDest = m_urlDest;
    job->urlTTL = m_urlTTL;
    job->isSilence = isSilence();
    job->wsno = row ? row->wsno() : -1;
    job->taskTypeId = row ? row->ID() : 0;
    job->taskId = taskId();
    job->sessionId = sessionId();
    m_job = job;

    NQTracerouteThread::Settings settings;
    settings.host = NQTargetHost::hostOfDest(m_urlDest);
    settings.maxTTL = Conversions::leadingInt(m_urlTTL);
    settings.timeout = m_timeout;
    settings.maxAttempts = kMaxAttempts;
    settings.port = kUdpPort;

    // The steps run on the main thread, and only while the runner (and so
    // the session that owns it) exists: the trace thread itself touches no
    // settings, snapshot or row.
    restartStep(*job);
    NQTracerouteThread::Steps steps;
    const QString name = m_urlName;
    const QString dest = m_urlDest;
    steps.onHop = [this, name, dest](const NQHop& hop, const NQHopList&) {
        onMainThreadInfo(hopInfo(hop, name, dest));
    };
    steps.onFinish = [this](bool, const NQHopList& hops) { onTraceEnded(hops); };

    m_runner = std::make_unique<NQTracerouteThread>();
    if (!m_runner->start(settings, steps)) {
        // No thread: the trace could not run; its (empty) result is stored
        // and reported the usual way.
        m_runner.reset();
        steps.onFinish(false, {});
    }
}

void NQSessionTraceRoute::cancelSession()
{
    m_isCancel = true;
    // A trace that ends within its probe wait is joined: the row of the hops
    // found so far is stored now, before the cancel event; a trace stopped
    // before its first hop stores none. Its queued end arrives after the
    // cancel and is dropped. A trace still looking its host up is let go: it
    // stores nothing.
    stopAndStore();
    sendSessionCancel();
}

void NQSessionTraceRoute::release()
{
    NQSessionClass::release();
    // Released during its trace: what it found is stored as by a cancel.
    stopAndStore();
    m_runner.reset();
}

void NQSessionTraceRoute::stopAndStore()
{
    bool success = false;
    NQHopList hops;
    // A trace stopped before its first hop measured nothing: no row, as a
    // trace let go in its lookup stores none.
    if (m_runner && m_runner->stop() && m_job && m_runner->result(&success, &hops) && !hops.isEmpty()
        && !m_job->saved) {
        endOfTrace(*this, *m_job, hops);
        adoptJob();
    }
}

void NQSessionTraceRoute::adoptJob()
{
    // What the trace thread found becomes the session's own.
    setStartTime(m_job->startTime);
    setBeginSingnalDataId(m_job->beginSignalId);
    setEndSingnalDataId(m_job->endSignalId);
    m_sessionStartTime = m_job->sessionStartTime;
    m_trRusultArray += m_job->resultLines;
}

void NQSessionTraceRoute::onTraceEnded(const NQHopList& hops)
{
    // The end of a trace that was cancelled is queued behind the cancel
    // (the thread handed it over before it was joined): what the cancel
    // stored stands, and the late end takes no snapshot, stores no row and
    // sends no event. The run it belonged to may be gone by now.
    if (isCancelled() || !m_job)
        return;
    onMainThreadFinish(endOfTrace(*this, *m_job, hops));
}

void NQSessionTraceRoute::onMainThreadInfo(const QVariantMap& info)
{
    sendSessionInfo(info);
}

void NQSessionTraceRoute::onMainThreadFinish(const QVariantMap& info)
{
    if (m_job)
        adoptJob();
    QVariantMap finished = info;
    finished.insert(kResultArray, m_trRusultArray);
    sendSessionFinish(finished);
}

QVariantMap NQSessionTraceRoute::hopInfo(const NQHop& hop, const QString& name, const QString& dest)
{
    // Milliseconds rounded up, computed in single precision.
    const float ms = std::ceil(float(hop.elapsedTime() * 1000.0));
    return QVariantMap{
        {QStringLiteral("DestName"), name},
        {QStringLiteral("DestURL"), dest},
        {QStringLiteral("hostAddress"), hop.hostAddress().isNull() ? QStringLiteral("") : hop.hostAddress()},
        {QStringLiteral("ttl"), QString::number(hop.ttl())},
        {QStringLiteral("elapsedTime"), QString::asprintf("%.0f", double(ms))},
        // The delay as the result row keeps it: whole milliseconds, rounded
        // to the nearest, so that a screen can show the stored figure.
        {QStringLiteral("elapsedMs"), wholeMs(hop.elapsedTime())},
    };
}

QString NQSessionTraceRoute::skipListText(const NQHopList& hops)
{
    QString text = QStringLiteral(""); // no hops: the empty text, not a missing one
    for (const NQHop& hop : hops) {
        if (!text.isEmpty())
            text += QLatin1Char(';');
        text += hop.hostAddress() + QLatin1Char(',') + wholeMs(hop.elapsedTime());
    }
    return text;
}

QStringList NQSessionTraceRoute::resultLines(const NQHopList& hops)
{
    QStringList lines;
    for (const NQHop& hop : hops) {
        if (hop.isSilent())
            lines << QStringLiteral("ttl=%1 *  *").arg(hop.ttl());
        else
            lines << QStringLiteral("ttl=%1 %2 %3ms").arg(hop.ttl()).arg(hop.hostAddress(), wholeMs(hop.elapsedTime()));
    }
    return lines;
}
