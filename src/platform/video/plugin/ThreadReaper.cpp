#include "platform/video/plugin/ThreadReaper.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>

namespace {

struct Reaper {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::thread> workers;
    std::thread joiner;
    bool closed = false;
    int pending = 0; // handed over and not joined yet
    std::condition_variable joined;

    void run()
    {
        pthread_setname_np(pthread_self(), "video-reaper");
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return closed || !workers.empty(); });
            if (workers.empty())
                return; // closed, and nothing left to join
            std::thread worker = std::move(workers.front());
            workers.pop_front();
            lock.unlock();
            worker.join();
            lock.lock();
            --pending;
            joined.notify_all();
        }
    }
};

// Made on first use and never freed: a worker may be handed over from a
// destructor that runs after the module's static objects are gone. The
// module's exit (below) closes it.
Reaper& reaper()
{
    static Reaper* const instance = new Reaper;
    return *instance;
}

// Destroyed when the module goes (the program's exit): joins what ends
// within the bound while the module's code is there.
struct JoinAtModuleExit {
    JoinAtModuleExit() { reaper(); }
    ~JoinAtModuleExit() { ThreadReaper::close(); }
} joinAtModuleExit;

} // namespace

void ThreadReaper::adopt(std::thread worker)
{
    if (!worker.joinable())
        return;
    Reaper& r = reaper();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (r.closed) {
        lock.unlock();
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach(); // cannot join itself; it is at its end
        else
            worker.join();
        return;
    }
    r.workers.push_back(std::move(worker));
    ++r.pending;
    if (!r.joiner.joinable())
        r.joiner = std::thread([&r] { r.run(); });
    lock.unlock();
    r.wake.notify_one();
}

void ThreadReaper::close()
{
    Reaper& r = reaper();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (r.closed)
        return;
    r.closed = true;
    r.wake.notify_all();
    if (!r.joiner.joinable())
        return; // nothing was ever handed over
    // Workers leave their reads at once when stopped; one that is inside
    // the system's name lookup (which nothing can cut) is not waited for
    // past the bound: the process is ending, and the worker touches only
    // what it shares with nobody else. The module is never unloaded, so
    // its code stays while it runs.
    const bool allJoined
        = r.joined.wait_for(lock, std::chrono::milliseconds(kExitWaitMs), [&r] { return r.pending == 0; });
    std::thread joiner = std::move(r.joiner);
    lock.unlock();
    if (allJoined)
        joiner.join(); // it has nothing left to join and ends now
    else
        joiner.detach();
}
