// Two starts of the application on the same data: the second one brings the
// first one's window forward and ends, so that one database never has two
// uploaders; a start on other data runs beside them.
#include "AppProcess.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "platform/foundation/SingleInstance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>

using plenvix::test::listening;
using plenvix::test::startApp;
using plenvix::test::waitFor;

TEST(SecondStart, HandsOverToTheFirstAndEnds)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    std::unique_ptr<QProcess> first = startApp(home.path());
    ASSERT_TRUE(first->waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return listening(home.path() + QStringLiteral("/Documents")) || first->state() != QProcess::Running; }, 30000));
    ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/Documents/plenvix.lock")));

    std::unique_ptr<QProcess> second = startApp(home.path());
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardError().contains("already running")) << "the second start says why it ends";
    EXPECT_EQ(first->state(), QProcess::Running) << "the first one goes on";

    // Other data: a start of its own.
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    std::unique_ptr<QProcess> other = startApp(otherHome.path());
    ASSERT_TRUE(other->waitForStarted(10000));
    EXPECT_TRUE(waitFor([&] { return listening(otherHome.path() + QStringLiteral("/Documents")) || other->state() != QProcess::Running; }, 30000));
    EXPECT_EQ(other->state(), QProcess::Running);

    plenvix::test::stopChildProcess(other);
    plenvix::test::stopChildProcess(first);
}
