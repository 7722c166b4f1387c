/*
 * Checks NotificationCenter on both sides of a thread boundary: a post from the receiver's own
 * thread must have run the handler by the time it returns, while a post from another thread must
 * leave the call to the receiver's event loop. Queued calls reach receivers living on the test's
 * thread only while waitFor or spin runs its events. Observers are also taken away, by id, name,
 * receiver or the receiver's deletion, before a post, between a queued post and its delivery, and
 * during a delivery; none may be called afterwards.
 */
#include "platform/foundation/NotificationCenter.h"

#include "WaitFor.h"

#include <gtest/gtest.h>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

using plenvix::test::spin;
using plenvix::test::waitFor;

TEST(NotificationCenter, SameThreadPostDeliversBeforeReturningWithObjectAndUserInfo)
{
    NotificationCenter center;
    QObject receiver;
    QList<Notification> got;
    center.addObserver(&receiver, QStringLiteral("com.morvanta.plenvix.cellinfo"),
                       [&](const Notification& n) { got.append(n); });

    center.postNotification(QStringLiteral("com.morvanta.plenvix.cellinfo"), QVariant(42),
                            QVariantMap{{QStringLiteral("cells"), QVariantList{1, 2}}});
    center.postNotification(QStringLiteral("something.else"));

    // Stops here on a wrong count, since indexing an empty list below would be invalid. No event
    // loop ran since the posts, so one entry also proves that delivery was direct.
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].name, QStringLiteral("com.morvanta.plenvix.cellinfo"));
    EXPECT_EQ(got[0].object, QVariant(42));
    EXPECT_EQ(got[0].userInfo.value(QStringLiteral("cells")).toList().size(), 2);
}

TEST(NotificationCenter, EmptyNameObservesEverythingAndObjectFiltersBySender)
{
    NotificationCenter center;
    QObject receiver;
    int all = 0, fromA = 0;
    center.addObserver(&receiver, QString(), [&](const Notification&) { ++all; });
    center.addObserver(&receiver, QStringLiteral("n"), [&](const Notification&) { ++fromA; },
                       QVariant(QStringLiteral("A")));

    // The observer without a name counts all three posts, including the one that carries no
    // object. The other one needs both the name and the object to match, so only this first post
    // reaches it: 3 against 1.
    center.postNotification(QStringLiteral("n"), QVariant(QStringLiteral("A")));
    center.postNotification(QStringLiteral("n"), QVariant(QStringLiteral("B")));
    center.postNotification(QStringLiteral("m"));

    EXPECT_EQ(all, 3);
    EXPECT_EQ(fromA, 1);
}

TEST(NotificationCenter, RemovedObserversAndDestroyedReceiversGetNothing)
{
    NotificationCenter center;
    QObject keeper;
    auto doomed = std::make_unique<QObject>();
    int byId = 0, byReceiver = 0, byName = 0, other = 0, destroyed = 0;
    const quint64 id = center.addObserver(&keeper, QStringLiteral("n"), [&](const Notification&) { ++byId; });
    center.addObserver(&keeper, QStringLiteral("x"), [&](const Notification&) { ++byName; });
    // Shares its receiver with the two observers above, so it shows that removal by id or by name
    // leaves the receiver's other observers in place.
    center.addObserver(&keeper, QStringLiteral("n"), [&](const Notification&) { ++other; });
    QObject second;
    center.addObserver(&second, QStringLiteral("n"), [&](const Notification&) { ++byReceiver; });
    center.addObserver(doomed.get(), QStringLiteral("n"), [&](const Notification&) { ++destroyed; });

    center.removeObserver(id);
    center.removeObserver(&keeper, QStringLiteral("x"));
    center.removeObserver(&second);
    doomed.reset();
    center.postNotification(QStringLiteral("n"));
    center.postNotification(QStringLiteral("x"));

    EXPECT_EQ(byId, 0);
    EXPECT_EQ(byName, 0);
    EXPECT_EQ(byReceiver, 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(other, 1);
    // Five observers were added and four went, one for each way of leaving. The count shows that
    // the deleted receiver's entry is dropped too, not merely skipped when posting.
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(NotificationCenter, PostFromWorkerThreadRunsOnTheReceiversThread)
{
    NotificationCenter center;
    QObject receiver;
    std::atomic<int> calls{0};
    QThread* ranOn = nullptr;
    center.addObserver(&receiver, QStringLiteral("n"), [&](const Notification& n) {
        ranOn = QThread::currentThread();
        EXPECT_EQ(n.userInfo.value(QStringLiteral("k")).toString(), QStringLiteral("v"));
        ++calls;
    });

    std::thread worker([&] {
        center.postNotification(QStringLiteral("n"), QVariant(), {{QStringLiteral("k"), QStringLiteral("v")}});
    });
    // The post has returned once the worker is joined, so a count of zero after this means the
    // call is waiting in this thread's queue.
    worker.join();
    // Queued, not run on the worker.
    EXPECT_EQ(calls.load(), 0);
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(NotificationCenter, QueuedDeliveryNeverReachesAReceiverDestroyedOrRemovedMeanwhile)
{
    NotificationCenter center;
    auto destroyedFirst = std::make_unique<QObject>();
    QObject removedFirst;
    std::atomic<int> calls{0};
    center.addObserver(destroyedFirst.get(), QStringLiteral("n"), [&](const Notification&) { ++calls; });
    center.addObserver(&removedFirst, QStringLiteral("n"), [&](const Notification&) { ++calls; });

    std::thread worker([&] { center.postNotification(QStringLiteral("n")); });
    worker.join();
    // Both calls are queued now; the receiver dies and the observer goes
    // before the event loop runs them.
    destroyedFirst.reset();
    center.removeObserver(&removedFirst);
    // Gives the queued calls a chance to run; without it the zero below would prove nothing. Both
    // handlers raise the same counter, so either one slipping through fails the test.
    spin(100);
    EXPECT_EQ(calls.load(), 0);
}

TEST(NotificationCenter, ObserverOnWorkerThreadGetsCallsThereAndSurvivesItsTeardown)
{
    NotificationCenter center;
    QThread thread;
    thread.start();
    // Has no parent, because moveToThread refuses an object that has one. It is deleted further
    // down on the thread it was moved to.
    auto* receiver = new QObject;
    receiver->moveToThread(&thread);
    std::atomic<int> calls{0};
    std::atomic<QThread*> ranOn{nullptr};
    center.addObserver(receiver, QStringLiteral("n"), [&](const Notification&) {
        // Stored before the counter goes up, so the test thread, once it sees a count of 1, also
        // finds this pointer set.
        ranOn = QThread::currentThread();
        ++calls;
    });

    center.postNotification(QStringLiteral("n"));
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    EXPECT_EQ(ranOn.load(), &thread);

    // Posting from many threads while the receiver is deleted on its thread.
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            while (!stop.load())
                center.postNotification(QStringLiteral("n"));
        });
    // Queued on the receiver itself, so the deletion runs on its own thread, between handler calls
    // and never in the middle of one.
    QMetaObject::invokeMethod(receiver, [receiver] { delete receiver; }, Qt::QueuedConnection);
    EXPECT_TRUE(waitFor([&] { return center.observerCount() == 0; }));
    // Set only after the observer count was seen at zero, so the posters kept posting right across
    // the deletion. They must be joined before the center and the flag they refer to go out of
    // scope.
    stop = true;
    for (auto& t : posters)
        t.join();
    thread.quit();
    // A QThread must have finished before its object is destroyed, so the test waits for the event
    // loop to end.
    thread.wait();
}

TEST(NotificationCenter, HandlerMayRemoveAnotherObserverDuringDelivery)
{
    NotificationCenter center;
    QObject a;
    auto b = std::make_unique<QObject>();
    int bCalls = 0;
    // Whichever runs first, b must not be called once it has been destroyed.
    center.addObserver(&a, QStringLiteral("n"), [&](const Notification&) { b.reset(); });
    center.addObserver(b.get(), QStringLiteral("n"), [&](const Notification&) { ++bCalls; });
    center.postNotification(QStringLiteral("n"));
    EXPECT_FALSE(b);
    // Stays zero because the handler of a, added first, deletes b before its turn comes; had b
    // been called first, this would be 1.
    EXPECT_EQ(bCalls, 0);
}
