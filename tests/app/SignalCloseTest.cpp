// A request to end from outside (SIGTERM from a logout, `systemctl stop` or
// `kill`; SIGINT; SIGHUP) ends the application as closing its window does:
// the real application ends normally and takes its single-instance socket
// with it, so the next start is the first one on the data; and a test that
// runs when the signal comes ends as the tester's stop and leaving its
// screen end it (the run's rows deleted, the plan stored as cancelled, no
// further probe), not cut off where it stands.
#include "AppProcess.h"
#include "AppTestSupport.h"
#include "FreshDatabase.h"
#include "IcmpEchoRecorder.h"
#include "LiveScreenRun.h"
#include "PingTargetRow.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "app/NQAppDelegate.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskManager.h"
#include "platform/foundation/SingleInstance.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Storyboard.h"
#include "reports/NQReportPing.h"
#include "ui/measure/live/NQPingViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace plenvix::test;

namespace {

// Where QLocalServer puts the socket file of a plain server name.
QString socketFileFor(const QString& documents)
{
    return QDir::tempPath() + QLatin1Char('/') + SingleInstance::serverNameFor(documents);
}

struct SignalCase {
    int number;
    const char* name;
};

} // namespace

TEST(SignalClose, TheRealApplicationEndsNormallyAndRemovesItsSocket)
{
    for (const SignalCase& signal : {SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGINT, "SIGINT"},
                                     SignalCase{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(signal.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString documents = home.path() + QStringLiteral("/Documents");
        std::unique_ptr<QProcess> app = startApp(home.path());
        ASSERT_TRUE(app->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return listening(documents) || app->state() != QProcess::Running; }, 30000));
        ASSERT_EQ(app->state(), QProcess::Running) << app->readAllStandardError().toStdString();
        ASSERT_TRUE(QFile::exists(socketFileFor(documents)));

        ASSERT_EQ(::kill(pid_t(app->processId()), signal.number), 0);
        ASSERT_TRUE(app->waitForFinished(30000));
        EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << "not ended by the signal itself";
        EXPECT_EQ(app->exitCode(), 0);
        EXPECT_FALSE(QFile::exists(socketFileFor(documents))) << "the socket file is removed";

        // The next start on the same data is the first one again.
        SingleInstance next(documents);
        EXPECT_EQ(next.start(2000, SingleInstance::Listen::Later), SingleInstance::Result::First);
        stopChildProcess(app);
    }
}

namespace {

class SignalDuringTest : public FreshDatabase {
protected:
    void SetUp() override
    {
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
        FreshDatabase::SetUp();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<NQPingViewController>(NQPingViewController::StoryboardIdentifier);
    }
    FakeServices services;
};

int rows(const QString& table)
{
    return NQDatabase::sharedInstance().queryArray(QStringLiteral("select _id from %1").arg(table)).size();
}

} // namespace

TEST_F(SignalDuringTest, TheRunningTestEndsAsTheStopAndLeavingItsScreenEndIt)
{
    storePingTarget(QStringLiteral("本机"), QStringLiteral("127.0.0.1"), 500);
    auto run = std::make_unique<LiveScreenRun>();
    NQAppDelegate delegate;
    TerminationSignals watcher;
    ASSERT_TRUE(watcher.isActive());
    QObject::connect(&watcher, &TerminationSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.closeApplication(); });

    QPointer<NQPingViewController> screen = run->start<NQPingViewController>(3);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->resultArray().size() >= 2; }, 10000));
    ASSERT_EQ(screen->stopItem()->title(), "停止测试");
    ASSERT_EQ(rows(QStringLiteral("Task_Manager")), 1);

    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() != "停止测试"; }, 5000))
        << "the signal reaches the running test";
    EXPECT_EQ(screen->stopItem()->title(), "测试取消");
    EXPECT_TRUE(run->owner->cancelled) << "the runner's owner is told as when the screen is left";

    // At once, not after the runner's delays: the application is ending.
    EXPECT_EQ(rows(QStringLiteral("Task_Manager")), 0);
    EXPECT_EQ(rows(QStringLiteral("Session_Manager")), 0);
    EXPECT_EQ(rows(QStringLiteral("Report_Ping")), 0);
    const auto plans = NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from plan_config"));
    ASSERT_EQ(plans.size(), 1) << "the plan record is stored";
    EXPECT_EQ(plans.first().value(QStringLiteral("planState")).toInt(), 3);
    EXPECT_FALSE(plans.first().value(QStringLiteral("endTime")).toString().isEmpty());

    const qsizetype lines = screen->resultArray().size();
    spin(400);
    EXPECT_EQ(screen->resultArray().size(), lines) << "no echo after the end";

    // A second request while ending changes nothing.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    spin(200);
    EXPECT_EQ(rows(QStringLiteral("plan_config")), 1);
}

TEST_F(SignalDuringTest, ClosingTheWindowEndsTheRunningTestTheSameWay)
{
    storePingTarget(QStringLiteral("本机"), QStringLiteral("127.0.0.1"), 500);
    auto run = std::make_unique<LiveScreenRun>();
    QPointer<NQPingViewController> screen = run->start<NQPingViewController>(3);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->resultArray().size() >= 2; }, 10000));

    NQAppDelegate delegate;
    delegate.setWindow(std::move(run->window));
    delegate.window()->close();
    EXPECT_EQ(screen->stopItem()->title(), "测试取消");
    EXPECT_EQ(rows(QStringLiteral("Task_Manager")), 0);
    EXPECT_EQ(rows(QStringLiteral("Report_Ping")), 0);
    const auto plans = NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from plan_config"));
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans.first().value(QStringLiteral("planState")).toInt(), 3);
}
