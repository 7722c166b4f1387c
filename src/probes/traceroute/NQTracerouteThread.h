// One trace of the traceroute engine on a background thread of its own.
// The owner (on the main thread) starts it with the host, the engine's
// settings and two steps, onHop and onFinish, which run on the main thread,
// handed over by queued calls in the order of the hops, onFinish after the
// last onHop. They are never called once the runner is gone. The thread
// itself only traces: everything the owner does with the result (texts,
// snapshots, the stored row) happens in those steps, on the main thread.
//
// stop() asks the engine to end and waits (bounded) for the thread, so the
// engine's socket waits end within one probe wait and the thread is joined;
// the result of a joined trace is then readable at once (result()), and its
// queued steps still arrive while the runner lives. A thread still in its
// host lookup, which nothing can cut short, is let go instead: when the
// lookup returns it ends without another step and hands nothing over, so
// it never reaches the application's objects, which may be gone by then.
// The destructor stops the thread and drops what is still queued.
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
        std::function<void(const NQHop& hop, const NQHopList& hops)> onHop;
        std::function<void(bool success, const NQHopList& hops)> onFinish;
    };

    // Longest wait for the thread to end in stop(); a thread that still has
    // not ended is let go as one in its lookup is.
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
    // The outcome of a trace that has ended (the hops found, also those of a
    // stopped trace); false while it runs or when it was let go.
    bool result(bool* success, NQHopList* hops) const;
    // The engine of the trace (null before start()).
    NQTraceroute* engine() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
