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
//
// A call started with startCancellable() gets a cancel descriptor: it
// becomes readable when the call is cancelled (cancel(), a later start, or
// the destructor), so work that waits with poll() on it as well (a name
// lookup, NQDNSResolve) ends at once, and the join that follows a cancel
// does not wait for the work's own time limit. The descriptor stays open
// until the work has returned; the work must not read or close it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class OffThreadCall {
public:
    // threadName: how the system lists the call's threads (at most 15
    // characters), or none.
    explicit OffThreadCall(const char* threadName = nullptr)
        : m_threadName(threadName)
    {
    }
    ~OffThreadCall();
    OffThreadCall(const OffThreadCall&) = delete;
    OffThreadCall& operator=(const OffThreadCall&) = delete;

    // Runs work() on a new thread; done(result) follows on the main thread
    // unless the call is cancelled (or this object destroyed) first.
    template <class R>
    void start(std::function<R()> work, std::function<void(R)> done)
    {
        launch([work = std::move(work), done = std::move(done)](int) -> std::function<void()> {
            R result = work();
            return [done, result = std::move(result)]() { done(result); };
        });
    }

    // The same with the call's cancel descriptor passed to work (-1 when it
    // could not be made; the work then runs to its own limits).
    template <class R>
    void startCancellable(std::function<R(int cancelFd)> work, std::function<void(R)> done)
    {
        launch([work = std::move(work), done = std::move(done)](int cancelFd) -> std::function<void()> {
            R result = work(cancelFd);
            return [done, result = std::move(result)]() { done(result); };
        });
    }

    // The result of the running call is dropped and its cancel descriptor
    // becomes readable; the thread is not waited for (join() or the
    // destructor does that).
    void cancel();
    // Waits for the thread of the last call to end.
    void join();
    // True from start() until the result was delivered or dropped.
    bool isPending() const { return m_shared && !m_shared->over.load(); }

private:
    struct Shared {
        Shared();
        ~Shared();
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;
        // Makes cancelFd readable (once is enough: nothing reads it).
        void wake();

        std::atomic<bool> cancelled{false};
        std::atomic<bool> over{false};
        int cancelFd = -1;
    };
    void launch(std::function<std::function<void()>(int cancelFd)> work);

    const char* m_threadName = nullptr;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
