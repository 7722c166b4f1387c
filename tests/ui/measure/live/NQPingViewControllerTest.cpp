// The ping screen run the way the test menu starts it: the on-demand runner
// pushes it for code 3 and the real ping task pings 127.0.0.1, one line per
// echo at the top of the list, the counters and the chart from the probe's
// events, and the end: the self-closing end alert, the pop of an auto-back
// screen, and a stop during the run (cancel alert, deleted task row, no
// further echo). The lines of the cases a loopback peer cannot give (lost
// echoes) come from dictionaries shaped like the probe's; the timed-out
// echoes of a silent peer run in the integration tests.
#include "UserInput.h"
#include "platform/ui/NavigationController.h"
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "IcmpEchoRecorder.h"
#include "LiveScreenRun.h"
#include "PingTargetRow.h"
#include "WaitFor.h"

#include "config/NQPingConfig.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "ui/measure/widgets/NQLineChartView.h"
#include "ui/measure/live/NQPingViewController.h"
#include "ui/measure/widgets/NQTimerLabel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>

using namespace plenvix::test;

namespace {


// Fixture for the tests that show a screen. It keeps the screen's runner alive between the steps
// of a test, so the stack and the task under it live until the test replaces the runner or ends.
class PingScreen : public FreshDatabase {
protected:
    // The socket check comes first because GTEST_SKIP returns from SetUp at once: on a machine
    // that may not open an ICMP socket, neither the database nor the runner is set up. GoogleTest
    // still calls TearDown after a skip, so TearDown has to accept a null runner.
    void SetUp() override
    {
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
        FreshDatabase::SetUp();
        // The class is registered under its storyboard identifier before a test can start a run.
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<NQPingViewController>(NQPingViewController::StoryboardIdentifier);
        run = std::make_unique<LiveScreenRun>();
    }
    void TearDown() override
    {
        // The runner goes before the database fixture is torn down, so no screen or task it holds
        // is left over when the base class cleans up. Resetting a null pointer, as after a skip,
        // does nothing.
        run.reset();
        FreshDatabase::TearDown();
    }
    std::unique_ptr<LiveScreenRun> run;
    CountingSnapshots snapshots;
};

// "HH:mm:ss.SSS  <target>(<n>/<count>)成功, 时延: <ms>ms"
const QRegularExpression AnsweredLine(
    QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  本机\\((\\d+)/(\\d+)\\)成功, 时延: (\\d+)ms$"));

} // namespace

TEST_F(PingScreen, LoopbackEchoesBecomeLinesNewestFirstAndTheRunEndsWithTheAlert)
{
    // This 3 is the number of echoes and returns as the "/3" of each line; the 3 given to start
    // below is the task code. The two are equal only by chance.
    storePingTarget(QStringLiteral("本机"), QStringLiteral("127.0.0.1"), 3);
    NQPingViewController* screen = run->start<NQPingViewController>(3);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "PING测试");
    EXPECT_EQ(screen->lineChart()->titleText(), "时延 (ms)");

    // The stop item's title marks the end of the run. Everything below reads final values, so
    // nothing may be checked before this wait has succeeded.
    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试完成"; }, 20000));
    QElapsedTimer sinceFinish;
    sinceFinish.start();

    // The two lists run in opposite directions: the shown lines begin with the newest echo, the
    // result array with the oldest. For r = 0 the line must carry echo number 3 and equal entry 2
    // of the array.
    const QStringList shown = screen->shownLines();
    ASSERT_EQ(shown.size(), 3);
    ASSERT_EQ(screen->resultArray().size(), 3);
    QList<double> delays;
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(shown[r].toStdString());
        const auto m = AnsweredLine.match(shown[r]);
        ASSERT_TRUE(m.hasMatch()) << "a loopback reply is answered, even under half a millisecond";
        EXPECT_EQ(m.captured(1).toInt(), 3 - r) << "newest on top";
        EXPECT_EQ(m.captured(2), "3");
        EXPECT_EQ(shown[r], screen->resultArray().at(2 - r));
        // The loop reads echoes 3, 2, 1, and prepending turns them back into the order of arrival.
        // That makes last() the latest delay and lets index i match the chart's points below.
        delays.prepend(m.captured(3).toDouble());
    }
    EXPECT_EQ(screen->successCnt()->text(), "3");
    EXPECT_EQ(screen->failureCnt()->text(), "0");
    EXPECT_EQ(screen->packageLost()->text(), "0");
    EXPECT_EQ(screen->loopTimes()->text(), "3/3");
    EXPECT_EQ(screen->hostName()->text(), "本机") << "the probe names the target";
    EXPECT_EQ(screen->pingDelay()->text(), QString::number(delays.last()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d$")).match(screen->avgDelay()->text()).hasMatch());
    ASSERT_EQ(screen->lineChart()->dataArray().size(), 3);
    // The chart stores each delay raised by 12, so a loopback delay of 0 ms is held as 12.0.
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(screen->lineChart()->dataArray().at(i), delays.at(i) + 12.0);

    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->title(), "");
    EXPECT_EQ(screen->endAlert()->message(), "测试完成");
    EXPECT_EQ(screen->endAlert()->numberOfButtons(), 0);
    ASSERT_TRUE(waitFor([&] { return !screen->endAlert(); }, 6000));
    // The clock started only once the wait had noticed the new title, a little after the real end,
    // so the lower bound leaves half a second of room.
    EXPECT_GE(sinceFinish.elapsed(), 2500) << "the end alert stays about 3 s";
    EXPECT_EQ(run->navigation->topViewController(), screen) << "the tester leaves with the back button";
}

TEST_F(PingScreen, AutoBackScreenLeavesAtTheEndWithoutAlert)
{
    storePingTarget(QStringLiteral("本机"), QStringLiteral("127.0.0.1"), 1);
    // A QPointer is used because popping the screen may destroy it while the test still holds the
    // variable.
    QPointer<NQPingViewController> screen = run->start<NQPingViewController>(3, true);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return run->isBackAtOwner(); }, 20000));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST_F(PingScreen, StopDuringTheRunCancelsDeletesTheRowAndTheAlertPopsOnlyAnAutoBackScreen)
{
    // With 200 echoes the run is still going when the stop comes after the second one.
    storePingTarget(QStringLiteral("本机"), QStringLiteral("127.0.0.1"), 200);
    for (const bool autoBack : {false, true}) {
        SCOPED_TRACE(autoBack ? "auto-back" : "stand-alone");
        // Each pass gets its own navigation stack, replacing the one from SetUp or from the pass
        // before. The new runner is built before the old one is destroyed.
        run = std::make_unique<LiveScreenRun>();
        QPointer<NQPingViewController> screen = run->start<NQPingViewController>(3, autoBack);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->resultArray().size() >= 2; }, 10000));
        EXPECT_EQ(screen->stopItem()->title(), "停止测试");
        EXPECT_TRUE(screen->navigationItem()->hidesBackButton());
        // The id is read before the stop, since the row it names is then deleted. Finding one row
        // first proves that the later count of 0 comes from the stop.
        const int taskId = screen->taskManager()->_id();
        ASSERT_EQ(NQTaskManager().rowCountWith(QStringLiteral("_id = ?"), {taskId}), 1);

        // No wait follows the click: the row, the bar, the timer and the alert must all have
        // changed by the time it returns.
        plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
        EXPECT_EQ(NQTaskManager().rowCountWith(QStringLiteral("_id = ?"), {taskId}), 0);
        EXPECT_EQ(screen->stopItem()->title(), "测试取消");
        EXPECT_FALSE(screen->stopItem()->isEnabled());
        EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
        EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
        AlertView* alert = screen->cancelAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "PING测试已取消");
        EXPECT_EQ(alert->message(), "");
        EXPECT_EQ(alert->tag(), 2);
        EXPECT_EQ(alert->buttonTitles(), QStringList{"确定"});

        // The count is taken after the stop, so echoes that arrived before the click do not
        // matter; the pause then gives a late one time to show up.
        const qsizetype lines = screen->resultArray().size();
        spin(400);
        EXPECT_EQ(screen->resultArray().size(), lines) << "no echo after the stop";
        EXPECT_EQ(run->navigation->topViewController(), screen.data()) << "the alert stays until tapped";
        alert->clickButtonAtIndex(0);
        // A pop can be waited for, but its absence cannot, so the stand-alone case lets the event
        // loop run for 200 ms and then looks at the stack.
        if (autoBack) {
            EXPECT_TRUE(waitFor([&] { return run->isBackAtOwner(); }));
        } else {
            spin(200);
            EXPECT_EQ(run->navigation->topViewController(), screen.data());
        }
    }
}

namespace {

// A ping task that runs no probe: the tests play its events.
class PlayedTask : public NQTaskBaseClass {
    Q_OBJECT
public:
    int cancelCalls = 0;
    // Reports the cancel within the call, as there is no probe to wind down. The counter shows
    // whether the screen asked for it.
    void cancelTask() override
    {
        ++cancelCalls;
        sendTaskCancel();
    }
};

} // namespace

TEST_F(PingScreen, BeforeTheStartTheBarOffersNoStop)
{
    // The stack is wired by hand and no start event is sent, which keeps the screen in its state
    // before the start. Committing the record gives the single row that the count at the end
    // expects to survive.
    auto record = std::make_shared<NQTaskManager>();
    record->setTaskType(3);
    record->commit();
    auto task = NQTaskBaseClass::create<PlayedTask>();
    record->setTaskClass(task);
    auto screen = std::make_shared<NQPingViewController>();
    screen->setTaskManager(record);
    task->setTaskDelegate(screen.get());
    run->navigation->pushViewController(screen, false);
    ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));

    EXPECT_EQ(screen->shownLines(), QStringList{""}) << "one empty row before the first echo";
    screen->onTaskInfo({});
    EXPECT_EQ(screen->shownLines(), QStringList{""}) << "a missing dictionary changes nothing";
    // One played echo puts a point in the chart and a line in the list. Without them, the checks
    // after the click would have nothing that could be lost.
    screen->onTaskInfo({{"hostAddress", "10.0.0.1"}, {"loopTimes", "1/4"}, {"pingInterval", "35"},
                        {"successCnt", 1}, {"failureCnt", 0}, {"avgDelay", "35.0"}, {"packageLost", "0"}});
    ASSERT_EQ(screen->lineChart()->dataArray().size(), 1);

    // The stop item without a title is not shown: a click at its place
    // reaches no control, clears nothing and cancels nothing.
    EXPECT_FALSE(screen->navigationController()->navigationBar()->rightButton()->isVisible());
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
    EXPECT_EQ(screen->lineChart()->dataArray().size(), 1);
    EXPECT_EQ(screen->resultArray().size(), 1) << "the list stays";
    EXPECT_EQ(task->cancelCalls, 0);
    EXPECT_EQ(NQTaskManager().rowCount(), 1);
    EXPECT_EQ(screen->cancelAlert(), nullptr);
}

// A plain TEST without the fixture: both functions are called on the class, with no screen, so
// these cases also run where no ICMP socket can be opened.
TEST(PingScreenLines, EachEchoKind)
{
    struct Case {
        const char* name;
        QVariantMap echo;
        // The success count before this echo, which tells an answer from a failure when the delay
        // is 0: a count of 1 after 0 gives 成功, while 2 after 2 gives 失败. A missing count with 0
        // before it also reads as a failure.
        int previousSuccessCnt;
        QString line;
    };
    const QList<Case> cases = {
        {"answered, the second of four",
         {{"hostAddress", "10.0.0.1"}, {"loopTimes", "2/4"}, {"pingInterval", "35"}, {"successCnt", 2}},
         1,
         "12:00:00.000  10.0.0.1(2/4)成功, 时延: 35ms"},
        {"timed out, whatever the delay says",
         {{"hostAddress", "10.0.0.1"}, {"loopTimes", "3/4"}, {"pingInterval", "12"}, {"timeout", "1"},
          {"successCnt", 2}},
         2,
         "12:00:00.000  10.0.0.1(3/4)超时"},
        {"failed without a time-out",
         {{"hostAddress", "10.0.0.1"}, {"loopTimes", "4/4"}, {"pingInterval", "0"}, {"successCnt", 2}},
         2,
         "12:00:00.000  10.0.0.1(4/4)失败"},
        {"answered under half a millisecond",
         {{"hostAddress", "127.0.0.1"}, {"loopTimes", "1/4"}, {"pingInterval", "0"}, {"successCnt", 1}},
         0,
         "12:00:00.000  127.0.0.1(1/4)成功, 时延: 0ms"},
        {"a delay of 0 without counters",
         {{"hostAddress", "h"}, {"loopTimes", "1/1"}, {"pingInterval", "0"}},
         0,
         "12:00:00.000  h(1/1)失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The time is passed in, so whole lines can be compared exactly; the real clock's text
        // changes with each call and is checked below by its shape alone.
        EXPECT_EQ(NQPingViewController::resultLine(c.echo, QStringLiteral("12:00:00.000"), c.previousSuccessCnt),
                  c.line);
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(NQPingViewController::getTimeFormat())
                    .hasMatch());
}

#include "NQPingViewControllerTest.moc"
