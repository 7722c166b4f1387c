#include "platform/video/plugin/ThreadReaper.h"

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

// Destroyed when the module goes (the program's exit, or the module's
// unloading): joins what is still ending while the module's code is there.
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
    if (!r.joiner.joinable())
        r.joiner = std::thread([&r] { r.run(); });
    lock.unlock();
    r.wake.notify_one();
}

void ThreadReaper::close()
{
    Reaper& r = reaper();
    std::thread joiner;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.closed)
            return;
        r.closed = true;
        joiner = std::move(r.joiner);
    }
    r.wake.notify_all();
    if (joiner.joinable())
        joiner.join(); // it joins every worker still queued first
    // Workers queued while no joiner ran (none in practice): joined here.
    std::deque<std::thread> left;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        left.swap(r.workers);
    }
    for (std::thread& worker : left)
        worker.join();
}
