// One trace of the traceroute engine on a background thread of its own.
// The owner (on the main thread) starts it with the host, the engine's
// settings and four steps:
//   - beforeTrace and afterTrace run on the trace thread, just before the
//     trace and just after it ended (the traceroute session takes its
//     signal snapshots and stores its result there). They may outlive the
//     owner (see stop()), so they must hold what they use themselves and
//     must not reach the owner.
//   - onHop and onFinish run on the main thread, handed over by queued
//     calls in the order of the hops, onFinish after the last onHop. They
//     are never called once the runner is gone.
//
// stop() asks the engine to end and waits (bounded) for the thread, so the
// engine's socket waits end within one probe wait and the thread is joined
// (a thread still in its host lookup, which nothing can cut short, is left
// to end by itself instead);
// the queued main-thread steps of a stopped trace still arrive while the
// runner lives. The destructor stops the thread and drops what is still
// queued.
#pragma once

#include "probes/traceroute/NQTraceroute.h"

#include <QString>
#include <functional>
#include <memory>

class NQTracerouteThread {
public:
    struct Settings {
        QString host;
        int maxTTL = 30;
        int timeout = 1;
        int maxAttempts = 1;
        int port = 33434;
    };
    struct Steps {
        std::function<void()> beforeTrace;
        std::function<void(bool success, const NQHopList& hops)> afterTrace;
        std::function<void(const NQHop& hop, const NQHopList& hops)> onHop;
        std::function<void(bool success, const NQHopList& hops)> onFinish;
    };

    // Longest wait for the thread to end in stop(). The steps after the
    // trace only touch the local database; a thread that still has not ended
    // is left to finish on its own (it owns everything it uses).
    static constexpr int kStopWaitMs = 10000;

    NQTracerouteThread();
    // Main thread: stop() and drop every main-thread step still queued.
    ~NQTracerouteThread();
    NQTracerouteThread(const NQTracerouteThread&) = delete;
    NQTracerouteThread& operator=(const NQTracerouteThread&) = delete;

    // Makes the engine and starts the thread. False when a trace was
    // started before or the thread could not be made.
    bool start(const Settings& settings, Steps steps);
    // Asks the trace to end and waits at most timeoutMs for the thread;
    // true when it has ended and been joined. Main thread.
    bool stop(int timeoutMs = kStopWaitMs);
    // True from start() until the thread has done its last step.
    bool isRunning() const;
    // The engine of the trace (null before start()).
    NQTraceroute* engine() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
