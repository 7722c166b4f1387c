// The ping probe where the system refuses it an ICMP socket: a namespace of
// our own whose ping_group_range admits no group (no datagram ICMP sockets),
// entered by the test's main thread with CAP_NET_RAW taken out of that
// thread's effective set (no raw socket either). The session must end as a
// failure that says why, count no echo as lost and store no result row; the
// ping screen must say how to enable pinging.
//
// With PLENVIX_SCREENSHOT_DIR set, the screen with its alert is saved there
// as ping-refused.png.
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "LiveScreenRun.h"
#include "NetNamespace.h"
#include "PingSessionSupport.h"
#include "PingTargetRow.h"
#include "ScreenshotWhenAsked.h"
#include "TestSupport.h"
#include "WithoutNetRaw.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "ui/measure/live/NQPingViewController.h"

#include <gtest/gtest.h>

#include <QTextDocument>
#include <QTextEdit>

#include <QDir>
#include <QLabel>


using namespace plenvix::test;
using namespace pingtest;

namespace {

class PingWithoutPermission : public FreshDatabase {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        FreshDatabase::SetUp();
        ns = std::make_unique<NetNamespace>(QStringLiteral("noping"));
        ASSERT_TRUE(ns->create(&why)) << why.toStdString();
        ASSERT_TRUE(ns->setPingGroupRange(1, 0, &why)) << why.toStdString();
        entered = ns->enter(&why);
        ASSERT_TRUE(entered) << why.toStdString();
        noRaw = std::make_unique<WithoutNetRaw>();
        ASSERT_TRUE(noRaw->dropped());
    }
    void TearDown() override
    {
        noRaw.reset();
        entered.reset();
        ns.reset();
        FreshDatabase::TearDown();
    }
    // The stored ping results; the table exists only once a row was written.
    int pingRows()
    {
        if (db().rowCount(QStringLiteral("select count(*) from sqlite_master where name = 'Report_Ping'")) == 0)
            return 0;
        return db().rowCount(QStringLiteral("select count(*) from Report_Ping"));
    }

    CountingSnapshots snapshots;
    std::unique_ptr<NetNamespace> ns;
    std::unique_ptr<NetNamespace::Entered> entered;
    std::unique_ptr<WithoutNetRaw> noRaw;
};

} // namespace

TEST_F(PingWithoutPermission, SessionFailsWithTheReasonAndCountsNoLoss)
{
    SessionEvents events;
    auto session = startPing(pingRow("lo", "127.0.0.1", "3", "64"), events);
    ASSERT_TRUE(waitFor([&] { return events.has("error") || events.has("finish"); }, 5000));
    // No echo was sent, so none may be counted: no info, no loss, no row.
    spin(300);
    EXPECT_EQ(events.names(), (QStringList{"start", "error"}));
    const QVariantMap error = events.infos("error").first();
    EXPECT_TRUE(error.value("info").toString().contains("Operation not permitted")
                || error.value("info").toString().contains("Permission denied"))
        << error.value("info").toString().toStdString();
    EXPECT_TRUE(error.value("hint").toString().contains("net.ipv4.ping_group_range"));
    EXPECT_EQ(error.value("hostAddress").toString(), "lo");
    EXPECT_TRUE(session->pingArray().empty());
    EXPECT_EQ(pingRows(), 0);
}

TEST_F(PingWithoutPermission, ScreenTellsHowToEnablePinging)
{
    storePingTarget(QStringLiteral("本机"), QStringLiteral("127.0.0.1"), 4);

    MainStoryboard::registerScreens();
    LiveScreenRun run;
    auto* screen = run.start<NQPingViewController>(3);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->failureAlert() != nullptr; }, 5000));
    EXPECT_EQ(screen->failureAlert()->title(), "无法PING");
    EXPECT_TRUE(screen->failureAlert()->message().contains("sysctl -w net.ipv4.ping_group_range"))
        << screen->failureAlert()->message().toStdString();
    EXPECT_NE(screen->stopItem()->title(), "停止测试");
    // No echo appears as lost.
    EXPECT_TRUE(screen->packageLost()->text().isEmpty()) << screen->packageLost()->text().toStdString();
    EXPECT_TRUE(screen->failureCnt()->text().isEmpty());
    ASSERT_EQ(screen->shownLines().size(), 1);
    EXPECT_TRUE(screen->shownLines().first().contains("本机 失败")) << screen->shownLines().first().toStdString();
    EXPECT_FALSE(screen->shownLines().first().contains("超时"));
    EXPECT_EQ(pingRows(), 0);
    saveScreenshotWhenAsked(run.window.get(), QStringLiteral("ping-refused.png"));

    // The explanation is readable whole on a small phone too: the box stays
    // inside the window, its text wraps at the box's width.
    for (const int height : {568, 480}) {
        run.window->resize(320, height);
        spin(100);
        QWidget* panel = screen->failureAlert()->panel();
        ASSERT_NE(panel, nullptr);
        const QRect box(panel->mapTo(run.window.get(), QPoint(0, 0)), panel->size());
        EXPECT_GE(box.top(), 0) << height;
        EXPECT_LE(box.bottom(), run.window->height()) << height;
        auto* text = panel->findChild<QTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_LE(text->document()->size().width(), text->viewport()->width()) << height;
    }
    saveScreenshotWhenAsked(run.window.get(), QStringLiteral("ping-refused-320x480.png"));
}
