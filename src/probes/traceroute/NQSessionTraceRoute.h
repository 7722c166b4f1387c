// The traceroute probe (task type 11): one session traces the route to the
// host of one target row (NQTraceRouteConfig) with the row's TTL as the
// highest TTL, one probe per TTL, UDP port 33434. The trace runs on a
// background thread (NQTracerouteThread); every hop is handed to the main
// thread and sent up as an info event, and at the end the session writes
// one NQReportTraceRoute row holding the hop list and sends the finish event
// with the hop list and one result line per hop.
//
// The restart step (start time and begin snapshot) runs as the trace
// thread starts; the end step (end snapshot) and the report commit run when
// the trace's end has been handed back, all on the main thread: the trace
// thread only traces.
//
// cancelSession() stops the trace and waits for its thread (bounded): the
// report row of the hops found so far is written before it returns (none
// when no hop was measured); then the cancel event goes out, and nothing
// of the trace is stored or sent after it: its end, queued on the main
// thread behind the cancel, is dropped (see NQSessionClass). A trace still
// in its host lookup cannot be waited for: it is let go and stores nothing
// (the cancel event still goes out). Once the session is released nothing
// of its trace reaches it.
//
// Main thread, like every probe.
#pragma once

#include "engine/NQSessionClass.h"
#include "probes/traceroute/NQHop.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class NQTraceroute;
class NQTracerouteThread;

class NQSessionTraceRoute : public NQSessionClass {
    Q_OBJECT
public:
    static constexpr int kMaxAttempts = 1;
    static constexpr int kUdpPort = 33434;

    explicit NQSessionTraceRoute(QObject* parent = nullptr);
    ~NQSessionTraceRoute() override;

    void runSession(NQConfigRow config) override;
    void cancelSession() override;
    void release() override;

    // Starts the trace thread, or finishes at once when the row has no Dest.
    void go();

    int timeout() const { return m_timeout; }
    const QString& urlName() const { return m_urlName; }
    const QString& urlDest() const { return m_urlDest; }
    const QString& urlTTL() const { return m_urlTTL; }
    bool isCancel() const { return m_isCancel; }
    // When the trace began (set once its end has been handed over).
    const QDateTime& sessionStartTime() const { return m_sessionStartTime; }
    // The engine of the running (or last) trace; null before go().
    NQTraceroute* traceroute() const;
    const QStringList& trRusultArray() const { return m_trRusultArray; }

    // ---- the texts of a traced route ----

    // The hop keys of an info event.
    static QVariantMap hopInfo(const NQHop& hop, const QString& name, const QString& dest);
    // "address,ms" per hop joined by ";" ("*,0" for a silent hop).
    static QString skipListText(const NQHopList& hops);
    // One line per hop: "ttl=N address Mms", "ttl=N *  *" for a silent hop.
    static QStringList resultLines(const NQHopList& hops);

    // What the trace thread needs of the session, copied when it starts,
    // and what it finds; see the source.
    struct TraceJob;

private:
    void onMainThreadInfo(const QVariantMap& info);
    void onMainThreadFinish(const QVariantMap& info);
    // The trace's end, handed back on the main thread: the end step, the row
    // and the finish event, unless the session was cancelled meanwhile.
    void onTraceEnded(const NQHopList& hops);
    // Copies the trace's start, snapshots and result lines into the session.
    void adoptJob();
    // Stops the trace; when its thread was joined, stores the row of the
    // hops it found (once).
    void stopAndStore();

    int m_timeout = 0;
    QString m_urlName;
    QString m_urlDest;
    QString m_urlTTL;
    bool m_isCancel = false;
    QDateTime m_sessionStartTime;
    QStringList m_trRusultArray;
    std::shared_ptr<TraceJob> m_job;
    std::unique_ptr<NQTracerouteThread> m_runner;
};
