/*
 * Checks the life of a ReceiverTimer handle: its call runs on the receiver's thread, whichever
 * thread scheduled it, and stops with a cancel or with the receiver's deletion. The receivers live
 * on the test's thread, so nothing fires until waitFor or spin runs its events. A test that
 * expects silence therefore spins for longer than the delay before it looks at its counter.
 */
#include "platform/foundation/ReceiverTimer.h"

#include "WaitFor.h"

#include <gtest/gtest.h>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

using plenvix::test::spin;
using plenvix::test::waitFor;

TEST(ReceiverTimer, SingleShotFiresOnceOnTheReceiversThread)
{
    QObject receiver;
    int calls = 0;
    ReceiverTimer t = ReceiverTimer::singleShot(&receiver, 10, [&] { ++calls; });
    EXPECT_TRUE(t.isActive());
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_FALSE(t.isActive());
    // Five times the 10 ms delay, so a timer that went on repeating would be seen.
    spin(50);
    EXPECT_EQ(calls, 1);
}

TEST(ReceiverTimer, NothingFiresIntoADestroyedReceiver)
{
    auto receiver = std::make_unique<QObject>();
    int calls = 0;
    ReceiverTimer once = ReceiverTimer::singleShot(receiver.get(), 20, [&] { ++calls; });
    ReceiverTimer every = ReceiverTimer::repeating(receiver.get(), 5, [&] { ++calls; });
    receiver.reset();
    spin(100);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(once.isActive());
    EXPECT_FALSE(every.isActive());
}

TEST(ReceiverTimer, RepeatingFiresUntilCancelled)
{
    QObject receiver;
    int calls = 0;
    // Declared before the timer is made, because the handler refers to this handle to cancel it.
    ReceiverTimer t;
    t = ReceiverTimer::repeating(&receiver, 5, [&] {
        if (++calls == 3)
            t.cancel(); // from inside the call itself
    });
    ASSERT_TRUE(waitFor([&] { return calls >= 3; }));
    // Leaves room for about twelve more periods of 5 ms, so a cancel that did not hold would push
    // the count past 3.
    spin(60);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(t.isActive());
}

TEST(ReceiverTimer, CancelBeforeFiringAndFromAnotherThreadStopsIt)
{
    QObject receiver;
    int first = 0, second = 0;
    ReceiverTimer a = ReceiverTimer::singleShot(&receiver, 20, [&] { ++first; });
    a.cancel();
    ReceiverTimer b = ReceiverTimer::repeating(&receiver, 30, [&] { ++second; });
    std::thread other([&] { b.cancel(); });
    other.join();
    // Covers the 20 ms shot and four periods of 30 ms.
    spin(120);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(a.isActive());
    EXPECT_FALSE(b.isActive());
}

TEST(ReceiverTimer, ScheduledFromAWorkerItRunsOnTheReceiversThread)
{
    QObject receiver;
    std::atomic<QThread*> ranOn{nullptr};
    ReceiverTimer t;
    std::thread worker([&] { t = ReceiverTimer::singleShot(&receiver, 5, [&] { ranOn = QThread::currentThread(); }); });
    // The worker assigns the handle, so it must be joined before this thread reads it.
    worker.join();
    ASSERT_TRUE(waitFor([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), QThread::currentThread());
}

TEST(ReceiverTimer, ScheduledFromAWorkerForAReceiverThatDiesFirstNeverRuns)
{
    auto receiver = std::make_unique<QObject>();
    int calls = 0;
    ReceiverTimer t;
    std::thread worker([&] { t = ReceiverTimer::singleShot(receiver.get(), 0, [&] { ++calls; }); });
    worker.join();
    receiver.reset(); // the queued creation is dropped with it
    spin(50);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(t.isActive());
}

TEST(ReceiverTimer, DelaysArePreciseNotCoarse)
{
    // A coarse timer may fire 5 % early: a 3 s alert would close at 2.85 s.
    QObject receiver;
    for (const bool repeat : {false, true}) {
        ReceiverTimer t = repeat ? ReceiverTimer::repeating(&receiver, 3000, [] {})
                                 : ReceiverTimer::singleShot(&receiver, 3000, [] {});
        ASSERT_TRUE(waitFor([&] { return receiver.findChild<QTimer*>() != nullptr; }, 1000));
        const QList<QTimer*> timers = receiver.findChildren<QTimer*>();
        for (QTimer* timer : timers)
            EXPECT_EQ(timer->timerType(), Qt::PreciseTimer) << "repeat " << repeat;
        t.cancel();
        // Both passes use the same receiver. Deleting a timer takes it off its parent, so the
        // second pass can find only its own.
        qDeleteAll(timers);
    }
}
