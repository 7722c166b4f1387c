#include "probes/OffThreadCall.h"

#include "platform/foundation/MainThread.h"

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
    }
}

void OffThreadCall::join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void OffThreadCall::launch(std::function<std::function<void()>()> work)
{
    cancel();
    join();
    auto shared = std::make_shared<Shared>();
    m_shared = shared;
    m_thread = std::thread([this, shared, work = std::move(work)]() {
        std::function<void()> deliver = work();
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
