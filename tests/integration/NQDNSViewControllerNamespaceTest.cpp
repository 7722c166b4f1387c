// The DNS screen on the real DNS task inside a test namespace whose name
// server is the DNS stand-in: the application's storyboard gives the runner
// the DNS screen for code 5, and the stand-in answers, stays silent, then
// answers again, so the screen shows a success, a failure and a success,
// newest first, with the session's counters, the chart's points and the
// end alert that closes after 2 s. A stop during the run cancels it. Against
// dnsmasq, which answers at once, every answer counts as one on the screen
// as in its stored row, also those under a millisecond.
//
// With PLENVIX_SCREENSHOT_DIR set, the running DNS screen is saved there as
// dns-running.png (scripts/screenshots.sh).
#include "CountingSnapshots.h"
#include "UserInput.h"
#include "DnsmasqInNamespace.h"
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
#include "ui/measure/live/NQDNSViewController.h"
#include "ui/measure/widgets/NQLineChartView.h"
#include "ui/measure/widgets/NQTimerLabel.h"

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
    // The namespace's name server is dnsmasq, answering its records at once.
    void openWithDnsmasq(const QStringList& hostRecords)
    {
        FreshDatabase::SetUp();
        if (dnsmasqProgram().isEmpty())
            GTEST_SKIP() << "dnsmasq is not installed";
        openPeerNamespace(ns, QStringLiteral("dnsfast"), {.nameServers = {QStringLiteral("127.0.0.1")}});
        if (!ns)
            return;
        QString why;
        ASSERT_TRUE(startDnsmasq(ns->netns(), hostRecords, &why)) << why.toStdString();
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

    ASSERT_TRUE(plenvix::test::clickRightItemOf(screen));
    // The lookups already stored stay, with their run.
    EXPECT_EQ(NQTaskManager().rowCountWith(QStringLiteral("_id = ?"), {taskId}), 1);
    EXPECT_EQ(screen->stopItem()->title(), "测试取消");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "DNS测试已取消");
    EXPECT_EQ(screen->cancelAlert()->buttonTitles(), QStringList{"确定"});
    const qsizetype lines = screen->resultArray().size();
    spin(800);
    EXPECT_EQ(screen->resultArray().size(), lines) << "no lookup is shown after the stop";
    EXPECT_TRUE(plenvix::test::clickAlertButton(screen->cancelAlert(), 0));
    EXPECT_TRUE(waitFor([&] { return run->isBackAtOwner(); }));
}

// A name server that answers in under a millisecond (a caching resolver on
// loopback) gives answers: each lookup counts as the success its row says
// (STATE 1), in the counters, the failure rate, the average and its line,
// where an answer stored with the delay 0 shows its fraction.
TEST_F(DnsScreenNamespace, AnAnswerUnderAMillisecondCountsAsTheAnswerItsRowSays)
{
    ASSERT_NO_FATAL_FAILURE(openWithDnsmasq({QStringLiteral("fast.plenvix.test,192.0.2.55")}));
    if (!ns)
        return;
    // Several lookups, so that one comes under half a millisecond even on
    // a busy machine.
    constexpr int kLookups = 9;
    storeDnsTarget(QStringLiteral("门户"), QStringLiteral("fast.plenvix.test"), kLookups);
    NQDNSViewController* screen = run->start<NQDNSViewController>(5);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试完成"; }, 40000));

    const QList<QVariantMap> rows = db().queryArray(QStringLiteral("select * from Report_DNS order by _id"));
    ASSERT_EQ(rows.size(), kLookups);
    int sum = 0;
    int underOne = 0;
    for (const QVariantMap& row : rows) {
        EXPECT_EQ(row["STATE"].toString(), "1");
        EXPECT_EQ(row["DESIP"].toString(), "192.0.2.55");
        sum += row["DELAY"].toString().toInt();
        underOne += row["DELAY"].toString() == "0";
    }
    EXPECT_EQ(screen->successCnt()->text(), QString::number(kLookups));
    EXPECT_EQ(screen->failureCnt()->text(), "0");
    EXPECT_EQ(screen->packageLost()->text(), "0");
    // Under a millisecond the average keeps the current delay's hundredths.
    if (sum / kLookups >= 1) {
        EXPECT_EQ(screen->avgDelay()->text(), QString::number(sum / kLookups));
    } else {
        bool number = false;
        const double shown = screen->avgDelay()->text().toDouble(&number);
        EXPECT_TRUE(number) << screen->avgDelay()->text().toStdString();
        EXPECT_LT(shown, 1.0);
    }
    EXPECT_EQ(screen->loopTimes()->text(), QStringLiteral("%1/%1").arg(kLookups));

    // Newest first: line i shows row kLookups - 1 - i, its delay rounding to
    // the stored one; an answer stored as 0 shows a fraction above 0.
    const QStringList shown = screen->shownLines();
    ASSERT_EQ(shown.size(), kLookups) << shown.join('\n').toStdString();
    static const QRegularExpression answered(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  门户\\((\\d)/%1\\)成功, 时延: ([0-9.]+)ms$").arg(kLookups));
    // The chart stores a value v as v - valueOffset + 12, oldest first.
    const QList<double> points = screen->lineChart()->dataArray();
    ASSERT_EQ(points.size(), kLookups);
    const double zeroLine = 12.0 - screen->lineChart()->valueOffset();
    for (int i = 0; i < kLookups; ++i) {
        const QVariantMap& row = rows[kLookups - 1 - i];
        const auto line = answered.match(shown[i]);
        ASSERT_TRUE(line.hasMatch()) << shown[i].toStdString();
        EXPECT_EQ(line.captured(1).toInt(), kLookups - i);
        const double delay = line.captured(2).toDouble();
        EXPECT_EQ(qRound(delay), row["DELAY"].toString().toInt()) << shown[i].toStdString();
        if (row["DELAY"].toString() == "0") {
            EXPECT_GT(delay, 0.0) << shown[i].toStdString();
            EXPECT_TRUE(line.captured(2).startsWith("0.")) << shown[i].toStdString();
        }
        EXPECT_DOUBLE_EQ(points[kLookups - 1 - i], delay + zeroLine) << "an answer draws its delay, not a 0";
    }
    EXPECT_EQ(screen->pingDelay()->text(), answered.match(shown[0]).captured(2));
    if (underOne == 0)
        GTEST_SKIP() << "no answer came under half a millisecond on this busy machine, so the case under test "
                        "(an answer stored as 0) did not occur; the other answers matched their rows";
}
