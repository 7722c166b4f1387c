// The DNS screen on the real DNS task inside a test namespace whose name
// server is the DNS stand-in: the application's storyboard gives the runner
// the DNS screen for code 5, and the stand-in answers, stays silent, then
// answers again, so the screen shows a success, a failure and a success,
// newest first, with the session's counters, the chart's points and the
// end alert that closes after 2 s. A stop during the run cancels it.
//
// With PLENVIX_SCREENSHOT_DIR set, the running DNS screen is saved there as
// dns-running.png (scripts/screenshots.sh).
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "LiveScreenRun.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "ScreenshotWhenAsked.h"
#include "SelectedRow.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "config/NQDnsConfig.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "ui/measure/NQDNSViewController.h"
#include "ui/measure/NQLineChartView.h"
#include "ui/measure/NQTimerLabel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>

using namespace plenvix::test;

namespace {

void storeDnsTarget(const QString& name, const QString& dest, int count)
{
    NQDnsConfig row;
    row.setID(1);
    row.setName(QStringLiteral("DNS"));
    row.setDesName(name);
    row.setDest(dest);
    row.setCount(count);
    row.setTimeout(2);
    commitSelected(row);
}

class DnsScreenNamespace : public FreshDatabase {
protected:
    void startStandIn(const QStringList& options)
    {
        FreshDatabase::SetUp();
        openPeerNamespace(ns, QStringLiteral("dnsui"), {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = options});
        if (!ns)
            return;
        MainStoryboard::registerScreens();
        run = std::make_unique<LiveScreenRun>();
    }
    void SetUp() override {}
    void TearDown() override
    {
        run.reset();
        ns.reset();
        FreshDatabase::TearDown();
    }
    void saveScreen(const QString& name)
    {
        saveScreenshotWhenAsked(run->window.get(), name + QStringLiteral(".png"));
    }

    std::unique_ptr<PeerNamespace> ns;
    std::unique_ptr<LiveScreenRun> run;
    CountingSnapshots snapshots;
};

} // namespace

TEST_F(DnsScreenNamespace, AnswerSilenceAnswerGiveTheirLinesCountersAndPoints)
{
    startStandIn({QStringLiteral("--delays"), QStringLiteral("30,silent,50"), QStringLiteral("--delay-ms"),
                  QStringLiteral("50")});
    if (!ns)
        return;
    storeDnsTarget(QStringLiteral("门户"), QStringLiteral("a.plenvix.test"), 3);
    NQDNSViewController* screen = run->start<NQDNSViewController>(5);
    ASSERT_TRUE(screen) << "the storyboard's screen for code 5";
    EXPECT_EQ(screen->lineChart()->titleText(), "时延 (ms)");
    EXPECT_EQ(screen->lineChart()->valueOffset(), 0);
    ASSERT_TRUE(waitFor([&] { return screen->resultArray().size() >= 1; }, 10000));
    EXPECT_EQ(screen->stopItem()->title(), "停止测试");
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton());
    EXPECT_TRUE(screen->taskTimerLabel()->isRunning());
    saveScreen(QStringLiteral("dns-running"));

    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试完成"; }, 20000));
    QElapsedTimer sinceFinish;
    sinceFinish.start();

    const QStringList shown = screen->shownLines();
    ASSERT_EQ(shown.size(), 3) << shown.join('\n').toStdString();
    static const QRegularExpression answered(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  门户\\((\\d)/3\\)成功, 时延: (\\d+)ms$"));
    static const QRegularExpression failed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  门户\\(2/3\\)失败$"));
    const auto third = answered.match(shown[0]);
    const auto first = answered.match(shown[2]);
    ASSERT_TRUE(third.hasMatch()) << shown[0].toStdString();
    ASSERT_TRUE(first.hasMatch()) << shown[2].toStdString();
    EXPECT_EQ(third.captured(1), "3");
    EXPECT_EQ(first.captured(1), "1");
    EXPECT_TRUE(failed.match(shown[1]).hasMatch()) << shown[1].toStdString();
    const int d1 = first.captured(2).toInt();
    const int d3 = third.captured(2).toInt();
    EXPECT_GE(d1, 30) << "an answer cannot come before the stand-in sends it";
    EXPECT_GE(d3, 50);

    EXPECT_EQ(screen->successCnt()->text(), "2");
    EXPECT_EQ(screen->failureCnt()->text(), "1");
    EXPECT_EQ(screen->packageLost()->text(), "33");
    EXPECT_EQ(screen->avgDelay()->text(), QString::number((d1 + d3) / 2));
    EXPECT_EQ(screen->pingDelay()->text(), QString::number(d3));
    EXPECT_EQ(screen->loopTimes()->text(), "3/3");
    EXPECT_EQ(screen->hostName()->text(), "门户");
    EXPECT_EQ(screen->lineChart()->dataArray(), (QList<double>{d1 + 12.0, 12.0, d3 + 12.0}));

    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message(), "测试完成");
    EXPECT_EQ(screen->endAlert()->numberOfButtons(), 0);
    ASSERT_TRUE(waitFor([&] { return !screen->endAlert(); }, 5000));
    EXPECT_GE(sinceFinish.elapsed(), 1500) << "the end alert stays about 2 s";
    EXPECT_EQ(run->navigation->topViewController(), screen);
}

TEST_F(DnsScreenNamespace, StopDuringTheRunCancelsAndTheAlertPopsAnAutoBackScreen)
{
    startStandIn({QStringLiteral("--delay-ms"), QStringLiteral("5")});
    if (!ns)
        return;
    storeDnsTarget(QStringLiteral("门户"), QStringLiteral("a.plenvix.test"), 50);
    QPointer<NQDNSViewController> screen = run->start<NQDNSViewController>(5, true);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->resultArray().size() >= 2; }, 10000));
    const int taskId = screen->taskManager()->_id();

    screen->stopItem()->trigger();
    EXPECT_EQ(NQTaskManager().rowCountWith(QStringLiteral("_id = ?"), {taskId}), 0);
    EXPECT_EQ(screen->stopItem()->title(), "测试取消");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "DNS测试已取消");
    EXPECT_EQ(screen->cancelAlert()->buttonTitles(), QStringList{"确定"});
    const qsizetype lines = screen->resultArray().size();
    spin(800);
    EXPECT_EQ(screen->resultArray().size(), lines) << "no lookup is shown after the stop";
    screen->cancelAlert()->clickButtonAtIndex(0);
    EXPECT_TRUE(waitFor([&] { return run->isBackAtOwner(); }));
}
