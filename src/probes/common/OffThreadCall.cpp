#include "probes/common/OffThreadCall.h"

#include "platform/foundation/MainThread.h"

#include <QLoggingCategory>

#include <cstdint>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcOffThreadCall, "plenvix.offthreadcall", QtWarningMsg)

OffThreadCall::Shared::Shared()
    : cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (cancelFd < 0)
        qCWarning(lcOffThreadCall, "cannot make a cancel descriptor; the call runs to its own time limit");
}

// The last reference goes after the work has returned (the thread holds
// one), so the work never polls a closed or reused descriptor.
OffThreadCall::Shared::~Shared()
{
    if (cancelFd >= 0)
        ::close(cancelFd);
}

void OffThreadCall::Shared::wake()
{
    if (cancelFd < 0)
        return;
    const std::uint64_t one = 1;
    if (::write(cancelFd, &one, sizeof one) < 0)
        qCWarning(lcOffThreadCall, "cannot wake a cancelled call");
}

OffThreadCall::~OffThreadCall()
{
    cancel();
    join();
}

void OffThreadCall::cancel()
{
    if (m_shared) {
        m_shared->cancelled = true;
        m_shared->over = true;
        m_shared->wake();
    }
}

void OffThreadCall::join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void OffThreadCall::launch(std::function<std::function<void()>(int cancelFd)> work)
{
    cancel();
    join();
    auto shared = std::make_shared<Shared>();
    m_shared = shared;
    m_thread = std::thread([this, shared, name = m_threadName, work = std::move(work)]() {
        if (name)
            pthread_setname_np(pthread_self(), name);
        std::function<void()> deliver = work(shared->cancelFd);
        // The delivery checks the flag on the main thread, where cancel()
        // and the destructor run: a cancelled call reaches nobody, and an
        // object that is still there has not been destroyed.
        MainThread::post([this, shared, deliver = std::move(deliver)]() {
            if (shared->cancelled.load())
                return;
            shared->over = true;
            join(); // the thread has posted this and is ending
            deliver();
        });
    });
}
