#include "probes/dns/DnsLookupThread.h"

#include "platform/foundation/MainThread.h"
#include "probes/dns/DnsQuery.h"
#include "probes/dns/NQDNSResolve.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

// One lookup's state, shared by the owner and the lookup thread, so that a
// thread left to finish alone never reaches a freed owner.
struct DnsLookupThread::Shared {
    ~Shared()
    {
        // Joined or detached by its owner before the last reference goes;
        // this only keeps a missed case from ending the program.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
        if (cancelFd >= 0)
            ::close(cancelFd);
    }

    std::thread thread;
    // Readable once the lookup is cancelled; the exchange's wait watches it.
    int cancelFd = -1;
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    // Main thread only: whether the queued result may still be delivered,
    // and to whom.
    bool armed = false;
    Done onDone;
};

DnsLookupThread::DnsLookupThread() = default;

DnsLookupThread::~DnsLookupThread()
{
    cancel();
}

bool DnsLookupThread::start(const QString& domain, Done onDone)
{
    cancel();
    auto s = std::make_shared<Shared>();
    s->cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->cancelFd < 0) {
        qCWarning(lcDns, "cannot make the lookup's cancel descriptor");
        return false;
    }
    s->onDone = std::move(onDone);
    s->armed = true;

    auto body = [s, domain] {
        // Named, so a look at the process's threads tells it apart.
        pthread_setname_np(pthread_self(), kThreadName);
        QVariantMap result;
        double exactMs = 0;
        if (!s->cancelled.load()) {
            NQDNSResolve resolve(s->cancelFd);
            result = resolve.dnsResolveStart(domain);
            exactMs = resolve.measuredMs();
        }
        {
            std::lock_guard lock(s->mutex);
            s->done = true;
        }
        s->ended.notify_all();
        // The next step runs on the main thread; a cancel made meanwhile
        // has disarmed it.
        MainThread::post([s, result, exactMs] {
            if (!s->armed)
                return;
            s->armed = false;
            if (s->thread.joinable())
                s->thread.join(); // it has done its last step: only its return is left
            const Done step = std::move(s->onDone);
            s->onDone = nullptr;
            if (step)
                step(result, exactMs);
        });
    };

    try {
        s->thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        qCWarning(lcDns, "cannot start the lookup thread: %s", e.what());
        return false;
    }
    m_shared = std::move(s);
    return true;
}

bool DnsLookupThread::cancel()
{
    const std::shared_ptr<Shared> s = std::move(m_shared);
    m_shared.reset();
    if (!s)
        return true;
    s->armed = false;
    s->onDone = nullptr;
    s->cancelled.store(true);
    const std::uint64_t one = 1;
    if (::write(s->cancelFd, &one, sizeof one) < 0)
        qCWarning(lcDns, "cannot wake the lookup thread");
    if (!s->thread.joinable())
        return true;
    bool ended;
    {
        std::unique_lock lock(s->mutex);
        ended = s->ended.wait_for(lock, std::chrono::milliseconds(kCancelWaitMs), [&] { return s->done; });
    }
    if (ended) {
        s->thread.join();
        return true;
    }
    qCWarning(lcDns, "the lookup thread did not end in %d ms; left to finish alone", kCancelWaitMs);
    s->thread.detach();
    return false;
}

bool DnsLookupThread::isRunning() const
{
    return m_shared && m_shared->armed;
}
