// The traceroute engine: finds the route to a host by sending UDP datagrams
// with a rising IP time-to-live (TTL) and taking the ICMP answer that comes
// back for each as the router (or host) at that distance. Every TTL gives
// one hop: the answering address and its time, or a silent hop ("*") when
// nothing answered within the probe wait. The trace ends when one of the
// host's own addresses answers, when the highest TTL has been tried, or when
// it is stopped.
//
// The engine works synchronously on the thread that calls
// tracerouteToHost() and reports every hop through the process handler and
// the end through the completion handler, both on that thread. stopTrace()
// may be called from any other thread; the trace then ends within one probe
// wait. An engine runs one trace.
//
// Each probe goes out on its own UDP socket (see TraceProbeSocket): its
// payload is a 40-byte block in the form of an ICMP echo request, built
// once per trace; the answer is taken from the socket's error queue and
// must quote that payload, so answers are matched to their own probe and a
// late answer is never counted for a later TTL.
#pragma once

#include "probes/traceroute/NQHop.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class NQTraceroute {
public:
    // After every hop: the engine, the new hop, the hops so far (a copy).
    using ProcessHandler = std::function<void(NQTraceroute& engine, const NQHop& hop, const NQHopList& hops)>;
    // Once at the end: the engine, whether the trace ran, and the hops found
    // (none when the host could not be looked up or no socket opened).
    using Handler = std::function<void(NQTraceroute& engine, bool success, const std::optional<NQHopList>& hops)>;

    // How long each probe waits for its answer, unless set otherwise.
    static constexpr int kProbeWaitMs = 100;
    static constexpr int kProbePacketSize = 40;

    // Highest TTL 256, time-out 1 s, one attempt per TTL, port 80.
    NQTraceroute();
    // timeout in whole seconds; it is kept as readTimeout.
    NQTraceroute(int maxTTL, int timeout, int maxAttempts, int port);
    NQTraceroute(const NQTraceroute&) = delete;
    NQTraceroute& operator=(const NQTraceroute&) = delete;

    // Process-wide engines, made on first use (the second with the time-out
    // cut to whole seconds, and with the values of its first call).
    static NQTraceroute& sharedTraceroute();
    static NQTraceroute& sharedTraceroute(int maxTTL, double timeout, int maxAttempts, int port);

    // Runs the trace; returns after the completion handler has run.
    void tracerouteToHost(const QString& host, ProcessHandler process, Handler handler);
    // Asks a running (or not yet started) trace to end. Any thread.
    void stopTrace();
    bool isRunning() const;
    // True while the trace looks its host up through the system resolver,
    // a wait that no stop can cut short. Any thread.
    bool isLookingUp() const { return m_lookingUp.load(); }

    // Every address of a host as text (IPv4 and IPv6); none when the name
    // cannot be looked up.
    static std::optional<QStringList> HostNameResolve(const QString& host);
    // The lookup of HostNameResolve; it logs nothing once *stop is set
    // (stop may be null).
    static std::optional<QStringList> resolveAddresses(const QString& host, const std::atomic<bool>* stop);
    // Names of a numeric address by reverse lookup; none on any failure.
    static std::optional<QStringList> hostnamesForAddress(const QString& address);
    static std::optional<QString> hostnameForAddress(const QString& address);

    // The probe payload: ICMP echo request form (type 8, code 0, checksum,
    // random identifier, sequence 1, 32 random bytes).
    static QByteArray makeProbePacket();

    int maxTTL() const { return m_maxTTL; }
    void setMaxTTL(int v) { m_maxTTL = v; }
    // Kept from the constructor; the wait for each answer is probeWaitMs().
    double readTimeout() const { return m_readTimeout; }
    void setReadTimeout(double v) { m_readTimeout = v; }
    int maxAttempts() const { return m_maxAttempts; }
    void setMaxAttempts(int v) { m_maxAttempts = v; }
    int udpPort() const { return m_udpPort; }
    void setUdpPort(int v) { m_udpPort = v; }
    // How long each probe waits for its answer (kProbeWaitMs; at least
    // 1 ms). Set before the trace starts.
    int probeWaitMs() const { return m_probeWaitMs; }
    void setProbeWaitMs(int ms) { m_probeWaitMs = ms < 1 ? 1 : ms; }
    // The hops found so far (a copy; any thread).
    NQHopList hops() const;
    const ProcessHandler& processHandler() const { return m_processHandler; }
    const Handler& handler() const { return m_handler; }

private:
    void doTraceRoute(const QString& host);
    void setRunning(bool running);
    bool stopRequested() const;
    void appendHop(const NQHop& hop);

    int m_maxTTL = 256;
    double m_readTimeout = 1.0;
    int m_maxAttempts = 1;
    int m_udpPort = 80;
    int m_probeWaitMs = kProbeWaitMs;

    // Guards the running state, the stop request and the hop list between
    // the tracing thread and the others.
    mutable std::mutex m_runningSyn;
    bool m_running = false;
    bool m_stopRequested = false;
    NQHopList m_hops;
    std::atomic<bool> m_lookingUp{false};
    // Set with m_stopRequested: ends a probe's wait at once.
    std::atomic<bool> m_stopFlag{false};

    ProcessHandler m_processHandler;
    Handler m_handler;
};
