// The ping screen on the real ping task over two targets: 127.0.0.1, which
// answers, and a peer namespace whose kernel answers no echo, so its echo
// times out after 3 s. The earlier target's lines stay below the new ones,
// the counters follow the target on screen and the lost echo draws a 0.
//
// With PLENVIX_SCREENSHOT_DIR set, the running ping screen is saved there
// as ping-running.png (scripts/screenshots.sh).
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "LiveScreenRun.h"
#include "NetNamespace.h"
#include "PingTargetRow.h"
#include "ScreenshotWhenAsked.h"
#include "SilentPeerSetUp.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "config/NQPingConfig.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "ui/measure/widgets/NQLineChartView.h"
#include "ui/measure/live/NQPingViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QRegularExpression>

using namespace plenvix::test;

namespace {


class PingScreenNamespace : public FreshDatabase {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        FreshDatabase::SetUp();
        ASSERT_NO_FATAL_FAILURE(openSilentPeer(peer, link, QStringLiteral("pingui")));
        MainStoryboard::registerScreens();
        run = std::make_unique<LiveScreenRun>();
    }
    void TearDown() override
    {
        run.reset();
        peer.reset();
        FreshDatabase::TearDown();
    }

    std::unique_ptr<NetNamespace> peer;
    std::optional<NetNamespace::Link> link;
    std::unique_ptr<LiveScreenRun> run;
    CountingSnapshots snapshots;
};

} // namespace

TEST_F(PingScreenNamespace, AnsweringTargetThenATimedOutEcho)
{
    storePingTarget(QStringLiteral("本机"), QStringLiteral("127.0.0.1"), 2);
    storePingTarget(QStringLiteral("静默"), link->addressB, 1);
    NQPingViewController* screen = run->start<NQPingViewController>(3);
    ASSERT_TRUE(screen) << "the storyboard's screen for code 3";

    ASSERT_TRUE(waitFor([&] { return screen->resultArray().size() == 2; }, 10000));
    EXPECT_EQ(screen->stopItem()->title(), "停止测试");
    saveScreenshotWhenAsked(run->window.get(), QStringLiteral("ping-running.png"));

    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试完成"; }, 15000));
    const QStringList shown = screen->shownLines();
    ASSERT_EQ(shown.size(), 3);
    const QString stamp = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
    EXPECT_TRUE(QRegularExpression(stamp + QStringLiteral("静默\\(1/1\\)超时$")).match(shown[0]).hasMatch())
        << shown[0].toStdString();
    EXPECT_TRUE(QRegularExpression(stamp + QStringLiteral("本机\\(2/2\\)成功, 时延: \\d+ms$")).match(shown[1]).hasMatch())
        << shown[1].toStdString();
    EXPECT_TRUE(QRegularExpression(stamp + QStringLiteral("本机\\(1/2\\)成功, 时延: \\d+ms$")).match(shown[2]).hasMatch())
        << shown[2].toStdString();

    // The counters are the silent target's.
    EXPECT_EQ(screen->successCnt()->text(), "0");
    EXPECT_EQ(screen->failureCnt()->text(), "1");
    EXPECT_EQ(screen->packageLost()->text(), "100");
    EXPECT_EQ(screen->avgDelay()->text(), "0.0");
    EXPECT_EQ(screen->pingDelay()->text(), "0");
    EXPECT_EQ(screen->loopTimes()->text(), "1/1");
    EXPECT_EQ(screen->hostName()->text(), "静默");
    ASSERT_EQ(screen->lineChart()->dataArray().size(), 3);
    EXPECT_DOUBLE_EQ(screen->lineChart()->dataArray().last(), 12.0) << "a lost echo draws 0";
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message(), "测试完成");
}
