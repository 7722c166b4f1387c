#include "probes/traceroute/NQTracerouteThread.h"

#include "platform/foundation/MainThread.h"

#include <QLoggingCategory>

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
        if (s->steps.beforeTrace)
            s->steps.beforeTrace();

        bool success = false;
        NQHopList hops;
        // The engine keeps its handlers: they hold the shared state weakly,
        // or it would keep itself alive through its own engine.
        std::weak_ptr<Shared> weak = s;
        s->engine->tracerouteToHost(
            s->settings.host,
            [weak](NQTraceroute&, const NQHop& hop, const NQHopList& sofar) {
                std::shared_ptr<Shared> s = weak.lock();
                if (!s)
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

        if (s->steps.afterTrace)
            s->steps.afterTrace(success, hops);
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
    // A step of the trace thread itself asking to stop cannot wait for it;
    // the thread ends by itself right after its steps.
    if (s.thread.get_id() == std::this_thread::get_id()) {
        s.thread.detach();
        return false;
    }
    // A trace still looking its host up ends only when the system resolver
    // gives up (seconds with a silent name server); the window does not
    // wait for that. The thread holds everything it uses, does its last
    // steps when the lookup returns and ends by itself.
    if (s.engine && s.engine->isLookingUp()) {
        std::lock_guard lock(s.mutex);
        if (!s.done) {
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
    qCWarning(lcTraceroute) << "traceroute: the trace thread did not end in" << timeoutMs << "ms; left to finish alone";
    s.thread.detach();
    return false;
}

bool NQTracerouteThread::isRunning() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->started && !m_shared->done;
}

NQTraceroute* NQTracerouteThread::engine() const
{
    return m_shared->engine.get();
}
