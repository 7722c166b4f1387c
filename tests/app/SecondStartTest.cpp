// Two starts of the application on the same data: the second one brings the
// first one's window forward and ends, so that one database never has two
// uploaders; a start on other data runs beside them.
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

using plenvix::test::waitFor;

namespace {

std::unique_ptr<QProcess> startApp(const QString& home)
{
    auto app = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLENVIX_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app->setProcessEnvironment(env);
    app->start(plenvix::test::appExecutable(), {});
    return app;
}

// The first start listens once it holds the lock.
bool listening(const QString& home)
{
    QLocalSocket probe;
    probe.connectToServer(SingleInstance::serverNameFor(home + QStringLiteral("/Documents")));
    const bool up = probe.waitForConnected(200);
    probe.abort();
    return up;
}

} // namespace

TEST(SecondStart, HandsOverToTheFirstAndEnds)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    std::unique_ptr<QProcess> first = startApp(home.path());
    ASSERT_TRUE(first->waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return listening(home.path()) || first->state() != QProcess::Running; }, 30000));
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
    EXPECT_TRUE(waitFor([&] { return listening(otherHome.path()) || other->state() != QProcess::Running; }, 30000));
    EXPECT_EQ(other->state(), QProcess::Running);

    plenvix::test::stopChildProcess(other);
    plenvix::test::stopChildProcess(first);
}
