// One step that may wait on the network or the disk (a page transfer, a
// name lookup, a module load) run on a thread of its own, with its result
// handed back to the main thread by a queued call: the window's thread
// never waits for it, and the step that follows runs when the result is
// there, as it would have run right after a blocking call.
//
// The thread is started by the calling thread and so lives in the same
// network namespace (a namespace is a property of each thread on Linux).
// One call at a time per object: start() drops the result of a call still
// running. cancel() drops the result still to come (nothing runs for it)
// without waiting; join() waits for the thread to end; the destructor does
// both. The work must not touch the caller's objects: it gets what it needs
// by value and returns its result. The result is delivered on the main
// thread (the thread of the QCoreApplication), where the caller lives.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class OffThreadCall {
public:
    OffThreadCall() = default;
    ~OffThreadCall();
    OffThreadCall(const OffThreadCall&) = delete;
    OffThreadCall& operator=(const OffThreadCall&) = delete;

    // Runs work() on a new thread; done(result) follows on the main thread
    // unless the call is cancelled (or this object destroyed) first.
    template <class R>
    void start(std::function<R()> work, std::function<void(R)> done)
    {
        launch([work = std::move(work), done = std::move(done)]() -> std::function<void()> {
            R result = work();
            return [done, result = std::move(result)]() { done(result); };
        });
    }

    // The result of the running call is dropped; the thread is not waited
    // for (join() or the destructor does that).
    void cancel();
    // Waits for the thread of the last call to end.
    void join();
    // True from start() until the result was delivered or dropped.
    bool isPending() const { return m_shared && !m_shared->over.load(); }

private:
    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> over{false};
    };
    void launch(std::function<std::function<void()>()> work);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
