#include "probes/traceroute/NQTracerouteThread.h"

#include "platform/foundation/MainThread.h"

#include <QLoggingCategory>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcTraceroute)

struct NQTracerouteThread::Shared {
    // Made on start() before the thread exists; the thread and stop() use it.
    std::unique_ptr<NQTraceroute> engine;
    Settings settings;
    Steps steps;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable ended;
    bool started = false;
    bool done = false;
    // Set by stop() when it lets the thread go: from then on the thread
    // hands nothing over and touches nothing but this state.
    std::atomic<bool> abandoned{false};
    // The outcome, written by the thread before done.
    bool traced = false;
    bool success = false;
    NQHopList hops;

    // Main thread only: whether queued main-thread steps may still run.
    bool armed = true;
};

NQTracerouteThread::NQTracerouteThread()
    : m_shared(std::make_shared<Shared>())
{
}

NQTracerouteThread::~NQTracerouteThread()
{
    stop();
    m_shared->armed = false;
    m_shared->steps.onHop = nullptr;
    m_shared->steps.onFinish = nullptr;
}

bool NQTracerouteThread::start(const Settings& settings, Steps steps)
{
    std::shared_ptr<Shared> s = m_shared;
    {
        std::lock_guard lock(s->mutex);
        if (s->started)
            return false;
        s->started = true;
    }
    s->settings = settings;
    s->steps = std::move(steps);
    s->engine = std::make_unique<NQTraceroute>(settings.maxTTL, settings.timeout, settings.maxAttempts, settings.port);

    auto body = [s] {
        bool success = false;
        NQHopList hops;
        // The engine keeps its handlers: they hold the shared state weakly,
        // or it would keep itself alive through its own engine.
        std::weak_ptr<Shared> weak = s;
        s->engine->tracerouteToHost(
            s->settings.host,
            [weak](NQTraceroute&, const NQHop& hop, const NQHopList& sofar) {
                std::shared_ptr<Shared> s = weak.lock();
                if (!s || s->abandoned.load())
                    return;
                MainThread::post([s, hop, sofar] {
                    // A copy: the step may end the runner, which drops its steps.
                    const auto step = s->armed ? s->steps.onHop : nullptr;
                    if (step)
                        step(hop, sofar);
                });
            },
            [&](NQTraceroute&, bool ok, const std::optional<NQHopList>& found) {
                success = ok;
                hops = found.value_or(NQHopList());
            });

        bool handOver = false;
        {
            std::lock_guard lock(s->mutex);
            // A thread that was let go (its owner, or the whole
            // application, may be gone) ends here without another step.
            handOver = !s->abandoned.load();
            if (handOver) {
                s->traced = true;
                s->success = success;
                s->hops = hops;
            }
        }
        if (handOver)
            MainThread::post([s, success, hops] {
                const auto step = s->armed ? s->steps.onFinish : nullptr;
                if (step)
                    step(success, hops);
            });

        {
            std::lock_guard lock(s->mutex);
            s->done = true;
        }
        s->ended.notify_all();
    };

    try {
        s->thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        qCWarning(lcTraceroute) << "traceroute: cannot start the trace thread:" << e.what();
        std::lock_guard lock(s->mutex);
        s->done = true;
        return false;
    }
    return true;
}

bool NQTracerouteThread::stop(int timeoutMs)
{
    Shared& s = *m_shared;
    if (s.engine)
        s.engine->stopTrace();
    if (!s.thread.joinable())
        return true;
    // A trace still looking its host up ends only when the system resolver
    // gives up (seconds with a silent name server); the window does not
    // wait for that. The thread holds everything it uses and ends by
    // itself when the lookup returns, handing nothing over.
    if (s.engine && s.engine->isLookingUp()) {
        std::lock_guard lock(s.mutex);
        if (!s.done) {
            s.abandoned = true;
            s.thread.detach();
            return false;
        }
    }
    bool ended;
    {
        std::unique_lock lock(s.mutex);
        ended = s.ended.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)), [&] { return s.done; });
    }
    if (ended) {
        s.thread.join();
        return true;
    }
    {
        std::lock_guard lock(s.mutex);
        if (!s.done)
            s.abandoned = true;
    }
    qCWarning(lcTraceroute) << "traceroute: the trace thread did not end in" << timeoutMs << "ms; let go";
    s.thread.detach();
    return false;
}

bool NQTracerouteThread::isRunning() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->started && !m_shared->done;
}

bool NQTracerouteThread::result(bool* success, NQHopList* hops) const
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->traced)
        return false;
    if (success)
        *success = m_shared->success;
    if (hops)
        *hops = m_shared->hops;
    return true;
}

NQTraceroute* NQTracerouteThread::engine() const
{
    return m_shared->engine.get();
}
