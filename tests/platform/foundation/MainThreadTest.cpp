/*
 * Checks how work is handed to the main thread, either queued with post or waited for with
 * postAndWait. The test bodies run on the main thread themselves, so queued work gets its turn
 * only while waitFor or spin runs the event loop.
 */
#include "platform/foundation/MainThread.h"

#include "WaitFor.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

using plenvix::test::spin;
using plenvix::test::waitFor;

TEST(MainThread, PostFromWorkerRunsOnTheMainThreadAndIsAlwaysQueued)
{
    EXPECT_TRUE(MainThread::isMainThread());
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> workerSawMain{true};
    std::thread worker([&] {
        workerSawMain = MainThread::isMainThread();
        MainThread::post([&] { ranOn = QThread::currentThread(); });
    });
    // Joining first is possible here because post does not wait for its work, which stays queued
    // until the loop runs below.
    worker.join();
    EXPECT_FALSE(workerSawMain.load());
    ASSERT_TRUE(waitFor([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());

    bool ranNow = false;
    MainThread::post([&] { ranNow = true; });
    EXPECT_FALSE(ranNow); // queued even on the main thread
    ASSERT_TRUE(waitFor([&] { return ranNow; }));
}

TEST(MainThread, PostWithContextIsDroppedWhenTheContextDiesFirst)
{
    auto context = std::make_unique<QObject>();
    bool ran = false;
    EXPECT_TRUE(MainThread::post(context.get(), [&] { ran = true; }));
    context.reset();
    spin(50);
    EXPECT_FALSE(ran);
    // A null context is refused, and the return value says so.
    EXPECT_FALSE(MainThread::post(nullptr, [] {}));
}

TEST(MainThread, PostAndWaitReturnsAfterTheWorkRanOnTheMainThread)
{
    int value = 0; // the worker's data, written by the main thread
    std::atomic<bool> ok{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ok = MainThread::postAndWait([&] {
            EXPECT_TRUE(MainThread::isMainThread());
            value = 7;
        }, 10000);
        done = true;
    });
    // The event loop has to run before the join; joining first would block the main thread until
    // postAndWait gave up.
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ok.load());
    EXPECT_EQ(value, 7);

    // On the main thread it runs at once.
    bool ranAtOnce = false;
    // The timeout of 0 does not matter here, as nothing is queued or waited for.
    EXPECT_TRUE(MainThread::postAndWait([&] { ranAtOnce = true; }, 0));
    EXPECT_TRUE(ranAtOnce);
}

TEST(MainThread, PostAndWaitGivesUpOnABusyMainThreadAndTheWorkNeverRunsLater)
{
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    // The main thread is blocked in join(): it cannot run the work.
    std::thread worker([&] { result = MainThread::postAndWait([&] { ran = true; }, 100) ? 1 : 0; });
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // Runs the loop past the abandoned work. It must not run late, since it refers to variables of
    // a caller that has moved on.
    spin(100);
    EXPECT_FALSE(ran.load());
}
