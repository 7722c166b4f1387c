// The DNS screen's own rules, on dictionaries shaped like the DNS probe's
// lookup events: the line of each kind of lookup, the labels, the chart,
// and the stop item's check that DNS targets are configured at all. The
// real task against the DNS stand-in runs in the integration tests.
#include "UserInput.h"
#include "platform/ui/NavigationController.h"
#include "FreshDatabase.h"
#include "LiveScreenRun.h"
#include "PlayedTask.h"
#include "WaitFor.h"

#include "config/NQDnsConfig.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "ui/measure/live/NQDNSViewController.h"
#include "ui/measure/widgets/NQLineChartView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

using namespace plenvix::test;

namespace {

class DnsScreen : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        run = std::make_unique<LiveScreenRun>();
        record = std::make_shared<NQTaskManager>();
        record->setTaskType(5);
        record->commit();
        task = NQTaskBaseClass::create<PlayedTask>();
        record->setTaskClass(task);
        screen = std::make_shared<NQDNSViewController>();
        screen->setTaskManager(record);
        task->setTaskDelegate(screen.get());
        run->navigation->pushViewController(screen, false);
        ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    }
    void TearDown() override
    {
        run.reset();
        FreshDatabase::TearDown();
    }
    void storeTarget()
    {
        NQDnsConfig row;
        row.setID(1);
        row.setDesName(QStringLiteral("门户"));
        row.setDest(QStringLiteral("a.plenvix.test"));
        row.commit();
    }

    std::unique_ptr<LiveScreenRun> run;
    std::shared_ptr<NQTaskManager> record;
    std::shared_ptr<PlayedTask> task;
    std::shared_ptr<NQDNSViewController> screen;
};

} // namespace

TEST(DnsScreenLines, EachLookupKind)
{
    struct Case {
        const char* name;
        QVariantMap lookup;
        QString line;
    };
    const QList<Case> cases = {
        {"answered", {{"dnsDomain", "门户"}, {"loopTimes", "1/2"}, {"ttl", "30"}}, "T  门户(1/2)成功, 时延: 30ms"},
        {"timed out", {{"dnsDomain", "门户"}, {"loopTimes", "2/2"}, {"ttl", "0"}, {"timeout", "1"}}, "T  门户(2/2)失败"},
        // Without "timeout" the lookup was answered, also in under half a
        // millisecond (stored as 0): its fraction shows when the probe sends it.
        {"answered in under 0.5 ms", {{"dnsDomain", "门户"}, {"loopTimes", "1/0"}, {"ttl", "0"}, {"delayMs", 0.2749}},
         "T  门户(1/0)成功, 时延: 0.27ms"},
        {"delay 0 without a time-out", {{"dnsDomain", "门户"}, {"loopTimes", "1/0"}, {"ttl", "0"}},
         "T  门户(1/0)成功, 时延: 0ms"},
        {"whole milliseconds as stored", {{"dnsDomain", "门户"}, {"loopTimes", "1/2"}, {"ttl", "3"}, {"delayMs", 3.4}},
         "T  门户(1/2)成功, 时延: 3ms"},
        {"a failure's delay is 0", {{"dnsDomain", "d"}, {"loopTimes", "1/1"}, {"ttl", "0"}, {"timeout", "1"}, {"delayMs", 0.3}},
         "T  d(1/1)失败"},
        {"no delay at all", {{"dnsDomain", "门户"}, {"loopTimes", "1/1"}}, "T  门户(1/1)失败"},
        {"time-out with a delay", {{"dnsDomain", "d"}, {"loopTimes", "1/1"}, {"ttl", "7"}, {"timeout", "1"}}, "T  d(1/1)失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NQDNSViewController::resultLine(c.lookup, QStringLiteral("T")), c.line);
    }
}

TEST_F(DnsScreen, LookupsFillLabelsChartAndListNewestFirst)
{
    EXPECT_EQ(screen->shownLines(), QStringList{""});
    task->start();
    EXPECT_EQ(screen->hostName()->text(), "");
    screen->onTaskInfo({{"dnsDomain", "门户"}, {"loopTimes", "1/2"}, {"ttl", "30"}, {"successCnt", 1},
                        {"failureCnt", 0}, {"avgDelay", "30"}, {"packageLost", "0"}});
    screen->onTaskInfo({{"dnsDomain", "门户"}, {"loopTimes", "2/2"}, {"ttl", "0"}, {"timeout", "1"},
                        {"successCnt", 1}, {"failureCnt", 1}});
    const QStringList shown = screen->shownLines();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].endsWith("  门户(2/2)失败"));
    EXPECT_TRUE(shown[1].endsWith("  门户(1/2)成功, 时延: 30ms"));
    EXPECT_EQ(screen->successCnt()->text(), "1");
    EXPECT_EQ(screen->failureCnt()->text(), "1");
    EXPECT_EQ(screen->pingDelay()->text(), "0");
    EXPECT_EQ(screen->loopTimes()->text(), "2/2");
    EXPECT_EQ(screen->avgDelay()->text(), "") << "a missing value empties its label";
    EXPECT_EQ(screen->packageLost()->text(), "");
    EXPECT_EQ(screen->lineChart()->dataArray(), (QList<double>{42.0, 12.0}));

    // An answer under half a millisecond: its fraction on the line, the
    // label and the chart, never the failures' 0.
    screen->onTaskInfo({{"dnsDomain", "门户"}, {"loopTimes", "1/2"}, {"ttl", "0"}, {"delayMs", 0.27},
                        {"successCnt", 2}, {"failureCnt", 1}, {"avgDelay", "15"}, {"packageLost", "33"}});
    EXPECT_TRUE(screen->shownLines().value(0).endsWith("  门户(1/2)成功, 时延: 0.27ms"));
    EXPECT_EQ(screen->pingDelay()->text(), "0.27");
    EXPECT_EQ(screen->successCnt()->text(), "2");
    EXPECT_EQ(screen->avgDelay()->text(), "15");
    EXPECT_DOUBLE_EQ(screen->lineChart()->dataArray().value(2), 12.27);
}

TEST_F(DnsScreen, StopItemAsksForTheConfigurationWhenNoTargetIsStored)
{
    task->start();
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
    EXPECT_EQ(task->cancelCalls, 0);
    AlertView* alert = AlertView::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "请先更新业务配置");
    EXPECT_EQ(alert->buttonTitles(), QStringList{"确定"});
    EXPECT_EQ(alert->delegate(), nullptr);
    EXPECT_EQ(NQTaskManager().rowCount(), 1) << "nothing stopped, nothing deleted";
    alert->clickButtonAtIndex(0);

    // With a target stored: nothing before the start, a stop while running.
    storeTarget();
    auto fresh = std::make_shared<NQDNSViewController>();
    fresh->setTaskManager(record);
    task->setTaskDelegate(fresh.get());
    run->navigation->pushViewController(fresh, false);
    ASSERT_TRUE(waitFor([&] { return fresh->isAppeared(); }));
    plenvix::test::clickBarRight(fresh->navigationController()->navigationBar());
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(task->cancelCalls, 0);
    task->start();
    plenvix::test::clickBarRight(fresh->navigationController()->navigationBar());
    EXPECT_EQ(task->cancelCalls, 1);
    EXPECT_EQ(NQTaskManager().rowCount(), 0);
    ASSERT_NE(fresh->cancelAlert(), nullptr);
    EXPECT_EQ(fresh->cancelAlert()->title(), "DNS测试已取消");
    EXPECT_EQ(fresh->stopItem()->title(), "测试取消");
}


// The lines list takes the rest of the window, down to the smallest window
// the application opens (the screen itself never scrolls there): it shrinks
// with a short window but keeps four lines, and fills a tall one.
TEST_F(DnsScreen, TheListShrinksWithAShortWindowAndFillsATallOne)
{
    auto* area = qobject_cast<QScrollArea*>(screen->view());
    ASSERT_NE(area, nullptr);
    int lastHeight = 0;
    for (const int height : {400, 440, 568, 900}) {
        SCOPED_TRACE(height);
        run->window->resize(320, height);
        ASSERT_TRUE(waitFor([&] { return run->window->height() == height; }));
        spin(50);
        EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "the screen does not scroll";
        const QWidget* canvas = area->widget();
        const QRect list = screen->resultTableView()->geometry();
        EXPECT_GE(list.height(), 4 * NQDelayLinesViewController::LineRowHeight) << "the list keeps four lines";
        EXPECT_GT(list.height(), lastHeight) << "the list grows with the window";
        EXPECT_LE(list.bottom(), canvas->height());
        EXPECT_GE(list.bottom(), canvas->height() - 10) << "the list reaches the bottom";
        EXPECT_GT(list.top(), screen->lineChart()->geometry().bottom()) << "below the chart";
        lastHeight = list.height();
    }
}

// The target line names the target from the task's start (its name, or
// its first domain when it has none), not only after its first answer.
TEST_F(DnsScreen, TheTargetLineIsFilledFromTheStart)
{
    struct Case {
        const char* what;
        QString desName;
        QString dest;
        QString line;
    };
    const Case cases[] = {
        {"named", QStringLiteral("门户"), QStringLiteral("a.plenvix.test"), QStringLiteral("门户")},
        {"without a name", QString(), QStringLiteral("a.plenvix.test\r\nb.plenvix.test"), QStringLiteral("a.plenvix.test")},
        {"a name of blanks, an address with a scheme", QStringLiteral("  "), QStringLiteral("http://c.plenvix.test/x"),
         QStringLiteral("c.plenvix.test")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto row = std::make_shared<NQDnsConfig>();
        row->setDesName(c.desName);
        row->setDest(c.dest);
        task->setSessionArray({row});
        auto fresh = std::make_shared<NQDNSViewController>();
        fresh->setTaskManager(record);
        task->setTaskDelegate(fresh.get());
        run->navigation->pushViewController(fresh, false);
        ASSERT_TRUE(waitFor([&] { return fresh->isAppeared(); }));
        task->start();
        EXPECT_EQ(fresh->hostName()->text(), c.line);
        // A lookup event without a name keeps the line.
        fresh->onTaskInfo({{"dnsDomain", c.desName}, {"loopTimes", "1/2"}, {"ttl", "5"}, {"delayMs", 5.0},
                           {"successCnt", 1}, {"failureCnt", 0}, {"avgDelay", "5"}, {"packageLost", "0"}});
        EXPECT_EQ(fresh->hostName()->text(), c.desName.trimmed().isEmpty() ? c.line : c.desName);
    }
}

// The average agrees with the current delay: answers under a millisecond
// show their fraction in both, not an average of 0 beside a delay of 0.15;
// from a whole millisecond on, the probe's figure; a new session (its
// counters start again) starts a new average.
TEST_F(DnsScreen, TheAverageHasThePrecisionOfTheCurrentDelay)
{
    task->start();
    struct Step {
        QVariantMap lookup;
        const char* delay;
        const char* average;
    };
    const Step steps[] = {
        {{{"ttl", "0"}, {"delayMs", 0.15}, {"successCnt", 1}, {"failureCnt", 0}, {"avgDelay", "0"}}, "0.15", "0.15"},
        {{{"ttl", "0"}, {"delayMs", 0.25}, {"successCnt", 2}, {"failureCnt", 0}, {"avgDelay", "0"}}, "0.25", "0.20"},
        {{{"ttl", "0"}, {"timeout", "1"}, {"successCnt", 2}, {"failureCnt", 1}, {"avgDelay", "0"}}, "0", "0.20"},
        {{{"ttl", "3"}, {"delayMs", 3.2}, {"successCnt", 3}, {"failureCnt", 1}, {"avgDelay", "1"}}, "3", "1"},
        // The next target's session.
        {{{"ttl", "0"}, {"delayMs", 0.4}, {"successCnt", 1}, {"failureCnt", 0}, {"avgDelay", "0"}}, "0.40", "0.40"},
        // 0.4 and 0.6 ms, stored as 0 and 1: the stored average of 0 stands,
        // where the exact 0.50 would round away from it.
        {{{"ttl", "1"}, {"delayMs", 0.6}, {"successCnt", 2}, {"failureCnt", 0}, {"avgDelay", "0"}}, "1", "0"},
        {{{"ttl", "0"}, {"timeout", "1"}, {"successCnt", 0}, {"failureCnt", 1}, {"avgDelay", "0"}}, "0", "0"},
    };
    for (const Step& step : steps) {
        QVariantMap lookup = step.lookup;
        lookup.insert("dnsDomain", "门户");
        lookup.insert("loopTimes", "1/4");
        screen->onTaskInfo(lookup);
        EXPECT_EQ(screen->pingDelay()->text(), step.delay);
        EXPECT_EQ(screen->avgDelay()->text(), step.average) << "beside a delay of " << step.delay;
    }
    EXPECT_EQ(NQDNSViewController::shownAverage(QString(), 0.3, 1), "") << "a missing average stays missing";
}
