// One application per documents folder: the first start holds the lock and
// answers later starts over its local socket; a later start hands over,
// or reports a holder that does not answer; the lock goes with its holder.
#include "WaitFor.h"

#include "platform/foundation/SingleInstance.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

using plenvix::test::waitFor;

TEST(SingleInstance, LaterStartsHandOverOrReportTheHolderAndTheLockGoesWithIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto first = std::make_unique<SingleInstance>(dir.path());
    ASSERT_EQ(first->start(), SingleInstance::Result::First);
    EXPECT_TRUE(QFile::exists(first->lockFileName()));
    int raised = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++raised; });

    // A second start on another thread, as another process would: the
    // first answers from this thread's event loop.
    for (int start = 1; start <= 2; ++start) {
        std::atomic<int> result{-1};
        std::thread second([&] {
            SingleInstance later(dir.path());
            result = int(later.start(5000));
        });
        EXPECT_TRUE(waitFor([&] { return result.load() >= 0; }, 15000));
        second.join();
        EXPECT_EQ(result.load(), int(SingleInstance::Result::HandedOver));
        EXPECT_EQ(raised, start);
    }

    // A holder that cannot answer (its event loop is busy: here, this very
    // thread) is reported as running once the time given has passed.
    {
        SingleInstance later(dir.path());
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(later.start(300), SingleInstance::Result::Running);
        EXPECT_LT(timer.elapsed(), 5000);
    }

    // Another folder is another application's.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    SingleInstance elsewhere(other.path());
    EXPECT_EQ(elsewhere.start(), SingleInstance::Result::First);

    // Once the first ends, the next start holds the lock.
    first.reset();
    SingleInstance next(dir.path());
    EXPECT_EQ(next.start(), SingleInstance::Result::First);
}

// A holder that opens its socket later (once its window shows) is still
// reached by a start made before that, within the start's time.
TEST(SingleInstance, HolderThatListensLaterIsReachedWithinTheTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SingleInstance first(dir.path());
    ASSERT_EQ(first.start(3000, SingleInstance::Listen::Later), SingleInstance::Result::First);
    int raised = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++raised; });

    std::atomic<int> result{-1};
    std::thread second([&] {
        SingleInstance later(dir.path());
        result = int(later.start(5000));
    });
    plenvix::test::spin(200);
    EXPECT_EQ(result.load(), -1) << "the later start gave up before the holder listened";
    first.listen();
    first.listen(); // a second call changes nothing
    EXPECT_TRUE(waitFor([&] { return result.load() >= 0; }, 15000));
    second.join();
    EXPECT_EQ(result.load(), int(SingleInstance::Result::HandedOver));
    EXPECT_EQ(raised, 1);

    // One that never listens is reported as running once the time is up.
    QTemporaryDir silentDir;
    ASSERT_TRUE(silentDir.isValid());
    SingleInstance silent(silentDir.path());
    ASSERT_EQ(silent.start(3000, SingleInstance::Listen::Later), SingleInstance::Result::First);
    SingleInstance asking(silentDir.path());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(asking.start(300), SingleInstance::Result::Running);
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 5000);
}

// A folder where no lock file can be made.
TEST(SingleInstance, FolderThatTakesNoFileFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString blocker = dir.filePath(QStringLiteral("plain-file"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(blocker + QStringLiteral("/Documents"));
    EXPECT_EQ(instance.start(), SingleInstance::Result::Failed);
}
