// The traceroute screen's own rules, on hop dictionaries shaped like the
// traceroute probe's and on stored traceroute results: the hop rows with
// their marks (also on reused cells), the target's name, and the end state
// read from the latest stored result (failure title and alert, success, no
// result at all, the auto-back pop). The real trace over a chain of routers
// runs in the integration tests.
#include "UserInput.h"
#include "platform/ui/NavigationController.h"
#include "FreshDatabase.h"
#include "LiveScreenRun.h"
#include "PlayedTask.h"
#include "WaitFor.h"

#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "reports/NQReportTraceRoute.h"
#include "ui/measure/widgets/NQTimerLabel.h"
#include "ui/measure/widgets/NQTraceRouteCell.h"
#include "ui/measure/live/NQTraceRouteViewController.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>

using namespace plenvix::test;

namespace {

QVariantMap hop(const QString& name, const QString& address, int ttl, const QString& ms)
{
    return {{"DestName", name}, {"DestURL", "http://" + name}, {"hostAddress", address},
            {"ttl", QString::number(ttl)}, {"elapsedTime", ms}};
}

// All rows share one target name, so the cases differ only in recTime, STATE and the order in
// which the rows are committed.
void storeResult(const QString& recTime, const QString& state, int taskId = -1)
{
    NQReportTraceRoute report;
    report.setTaskId(taskId);
    report.setRecTime(recTime);
    report.setSTATE(state);
    report.setDESNAME(QStringLiteral("t"));
    report.commit();
}

// What one cell shows, gathered into a value so that a whole list can be compared in one
// expectation, order included.
struct HopRow {
    QString ttl;
    QString address;
    QString duration;
    QColor mark;
    bool operator==(const HopRow& o) const
    {
        return ttl == o.ttl && address == o.address && duration == o.duration && mark == o.mark;
    }
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HopRow. Without it a failed comparison would print raw bytes instead of the row; the mark prints
// as a hex colour such as #00ff00.
void PrintTo(const HopRow& row, std::ostream* os)
{
    *os << row.ttl.toStdString() << " | " << row.address.toStdString() << " | " << row.duration.toStdString()
        << " | " << row.mark.name().toStdString();
}

class TraceScreen : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        run = std::make_unique<LiveScreenRun>();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the run goes before the base class takes down what was set up
        // ahead of it.
        run.reset();
        FreshDatabase::TearDown();
    }
    // Builds a new record, task and screen on each call and replaces the previous ones, so a test
    // can call it once per case on the same run.
    void show(bool autoBack)
    {
        record = std::make_shared<NQTaskManager>();
        record->setTaskType(11);
        // The commit comes before the tests read record->_id() to store results under it. It also
        // makes the one row that the stop test counts.
        record->commit();
        task = NQTaskBaseClass::create<PlayedTask>();
        record->setTaskClass(task);
        screen = std::make_shared<NQTraceRouteViewController>();
        screen->setTaskManager(record);
        screen->setIsAutoBack(autoBack);
        // The task gets a raw pointer; the screen member keeps its target alive while the events
        // are played, even after the navigation has popped the screen.
        task->setTaskDelegate(screen.get());
        run->navigation->pushViewController(screen, false);
        ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    }
    QList<HopRow> rows() const
    {
        QList<HopRow> shown;
        TableView* table = screen->resultTableView();
        for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
            auto* cell = qobject_cast<NQTraceRouteCell*>(table->cellForRowAtIndexPath({0, r}));
            // A cell of another class makes the whole list empty, so the comparison fails instead
            // of dereferencing null.
            if (!cell)
                return {};
            shown << HopRow{cell->ttl()->text(), cell->address()->text(), cell->duration()->text(), cell->stateColor()};
        }
        return shown;
    }

    std::unique_ptr<LiveScreenRun> run;
    std::shared_ptr<NQTaskManager> record;
    std::shared_ptr<PlayedTask> task;
    std::shared_ptr<NQTraceRouteViewController> screen;
};

} // namespace

TEST_F(TraceScreen, HopRowsOldestFirstWithTheirMarksAlsoOnReusedCells)
{
    show(false);
    EXPECT_EQ(screen->title(), "路由浏览");
    EXPECT_EQ(screen->resultTableView()->numberOfRowsInSection(0), 0) << "no rows before the first hop";
    task->start();
    EXPECT_EQ(screen->stopItem()->title(), "停止测试");
    EXPECT_TRUE(screen->taskTimerLabel()->isRunning());

    task->info(hop("门户", "10.0.0.1", 1, "3"));
    task->info(hop("门户", "*", 2, "0"));
    EXPECT_EQ(screen->urlTextView()->text(), "门户");
    EXPECT_EQ(screen->resultTableView()->numberOfRowsInSection(0), 0) << "the list reloads 0.1 s later";
    ASSERT_TRUE(waitFor([&] { return screen->resultTableView()->numberOfRowsInSection(0) == 2; }));
    // A second target: its rows follow, on cells handed out again.
    task->info(hop("备用", "*", 1, "0"));
    task->info(hop("备用", "10.0.1.9", 2, "12"));
    // No DestName here, so this hop has to be listed under the target already named.
    task->info({{"hostAddress", "10.0.1.10"}, {"ttl", "3"}, {"elapsedTime", "15"}});
    ASSERT_TRUE(waitFor([&] { return screen->resultTableView()->numberOfRowsInSection(0) == 5; }));
    // One more reload over the same five hops: a cell handed out again must take its texts and
    // colour from its new row, not keep those of the old one.
    screen->updateTableView();
    // The second target starts again at ttl 1 and its rows are appended, neither sorted in nor
    // replacing the first two. An address of "*" gives "*" as duration and a red mark, although
    // its elapsedTime is "0"; an elapsedTime of "3" gives "3 ms" and green.
    const QList<HopRow> expected = {
        {"1", "10.0.0.1", "3 ms", Qt::green}, {"2", "*", "*", Qt::red},        {"1", "*", "*", Qt::red},
        {"2", "10.0.1.9", "12 ms", Qt::green}, {"3", "10.0.1.10", "15 ms", Qt::green},
    };
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(screen->urlTextView()->text(), "备用") << "a hop without a name keeps the last one";
    EXPECT_EQ(screen->resultTableView()->cellForRowAtIndexPath({0, 0})->height(), 33);
    // The outcome is told by the colour alone; the state label stays blank.
    EXPECT_EQ(qobject_cast<NQTraceRouteCell*>(screen->resultTableView()->cellForRowAtIndexPath({0, 0}))->state()->text(),
              "");
}

TEST_F(TraceScreen, EndStateComesFromTheLatestStoredResult)
{
    struct Case {
        const char* name;
        QList<QPair<QString, QString>> stored; // recTime, STATE
        QString title;
        QString message;
    };
    const QList<Case> cases = {
        {"no result at all", {}, "测试失败", "路由浏览失败"},
        {"one success", {{"2026-12-12 10:00:00", "1"}}, "测试完成", "路由浏览完成"},
        {"the last target failed", {{"2026-12-12 10:00:00", "1"}, {"2026-12-12 10:00:05", "0"}}, "测试失败",
         "路由浏览失败"},
        {"an earlier target failed", {{"2026-12-12 10:00:00", "0"}, {"2026-12-12 10:00:05", "1"}}, "测试完成",
         "路由浏览完成"},
        {"two results of one second: the later row", {{"2026-12-12 10:00:07", "1"}, {"2026-12-12 10:00:07", "0"}},
         "测试失败", "路由浏览失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The database lasts for the whole test, not for one case, so the results of the case
        // before have to go.
        db().execSql(QStringLiteral("delete from Report_Traceroute"));
        show(false);
        // Stored after show(), which creates the record id, and in list order: with two equal
        // recTime values the row committed last decides, so "1" then "0" ends as a failure.
        for (const auto& [recTime, state] : c.stored)
            storeResult(recTime, state, record->_id());
        task->start();
        task->finish();
        // Started only after finish() has returned, so the measured times can fall slightly short
        // of the real delays. The lower bounds leave room for that: 600 for 700 ms, and 3400 for
        // 700 + 3000 ms.
        QElapsedTimer sinceFinish;
        sinceFinish.start();
        EXPECT_EQ(screen->stopItem()->title(), c.title);
        EXPECT_FALSE(screen->stopItem()->isEnabled());
        EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
        EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
        EXPECT_EQ(screen->endAlert(), nullptr) << "the end alert comes 0.7 s later";
        ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 3000));
        EXPECT_GE(sinceFinish.elapsed(), 600);
        EXPECT_EQ(screen->endAlert()->message(), c.message);
        EXPECT_EQ(screen->endAlert()->title(), "");
        EXPECT_EQ(screen->endAlert()->numberOfButtons(), 0);
        // Compares addresses, which works because c refers into the list itself. Only the first
        // case sits out the alert's own closing; the others dismiss it to save the three seconds.
        if (&c == &cases.first()) {
            ASSERT_TRUE(waitFor([&] { return !screen->endAlert(); }, 6000));
            EXPECT_GE(sinceFinish.elapsed(), 3400) << "closed 3 s after it came";
        } else {
            screen->endAlert()->dismissWithClickedButtonIndex(0, false);
        }
        // Without auto-back the screen is still on top once its alert has gone.
        EXPECT_EQ(run->navigation->topViewController(), screen.get());
        // The tester leaves with the back button.
        plenvix::test::clickBarBack(run->navigation->navigationBar());
        EXPECT_TRUE(waitFor([&] { return run->navigation->topViewController() != screen.get(); }));
    }
}

TEST_F(TraceScreen, AutoBackScreenPopsAtTheFinishWithoutWaiting)
{
    show(true);
    storeResult(QStringLiteral("2026-12-12 10:00:00"), QStringLiteral("0"), record->_id());
    task->start();
    task->finish();
    EXPECT_EQ(screen->stopItem()->title(), "测试失败");
    // The 500 ms limit is shorter than the 0.7 s before an end alert, so the pop cannot have
    // waited for one.
    ASSERT_TRUE(waitFor([&] { return run->isBackAtOwner(); }, 500));
    // Runs past those 0.7 s, so an alert still scheduled after the pop would be visible by now.
    spin(900);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST_F(TraceScreen, StopBeforeTheStartDoesNothingAndDuringTheRunCancels)
{
    show(true);
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
    EXPECT_EQ(task->cancelCalls, 0);
    // The row committed by show() is still there: a click before the start leaves the record
    // alone.
    EXPECT_EQ(NQTaskManager().rowCount(), 1);
    task->start();
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
    // PlayedTask counts the call and then reports the cancel to its delegate, so the checks below
    // see the screen's response to that event.
    EXPECT_EQ(task->cancelCalls, 1);
    // A cancelled run leaves no record behind: the count drops from 1 to 0.
    EXPECT_EQ(NQTaskManager().rowCount(), 0);
    EXPECT_EQ(screen->stopItem()->title(), "测试取消");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "路由浏览已取消");
    EXPECT_EQ(screen->cancelAlert()->tag(), 2);
    screen->cancelAlert()->clickButtonAtIndex(0);
    EXPECT_TRUE(waitFor([&] { return run->isBackAtOwner(); }));
}

