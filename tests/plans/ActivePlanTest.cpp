// The on-demand plan runner with stand-in live screens in a shown
// navigation controller: empty plans, codes without rows skipped in order,
// the screen set-up per code, a one-key plan of three codes whose screens
// close themselves, a cancel that keeps what the plan stored and tells the
// owner, two runs keeping one plan row, and a runner that goes away while a
// step is due.
#include "PlanRows.h"
#include "PlanTestSupport.h"

#include "QtGTestPrinters.h"

#include "config/NQHttpConfig.h"
#include "platform/ui/Application.h"
#include "plans/NQActivePlanClass.h"
#include "plans/NQMorePlansClass.h"
#include "plans/NQOneKeyPlanClass.h"
#include "reports/NQPlanConfig.h"
#include "reports/NQReportPing.h"

#include <gtest/gtest.h>

using namespace plantest;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

class ActivePlan : public PlanFixture {
protected:
    QList<QVariantMap> rows(const QString& table)
    {
        return db().queryArray(QStringLiteral("select * from %1 order by _id").arg(table));
    }
    QVariantMap planRow()
    {
        const QList<QVariantMap> r = rows(QStringLiteral("plan_config"));
        EXPECT_EQ(r.size(), 1);
        return r.value(0);
    }
    // Every stand-in screen goes back (as the tester would) once its task ended.
    void leaveScreensWhenDone()
    {
        screenSetup = [](StandInLiveScreen& s) {
            s.onEvent = [](StandInLiveScreen& screen, const QString& what) {
                if (!screen.isAutoBack && (what == QLatin1String("finish") || what == QLatin1String("cancel")))
                    QTimer::singleShot(0, &screen, [&screen] { screen.goBack(); });
            };
        };
    }
    bool waitForLog(const QString& line, int boundMs = 20000)
    {
        return waitFor([&] { return log.has(line); }, boundMs);
    }
};

} // namespace

TEST_F(ActivePlan, EmptyPlanStartsAndFinishesWithinRunPlan)
{
    NQMorePlansClass plan;
    plan.clearAllTask();
    plan.setDelegate(owner.get());
    plan.runPlan();

    EXPECT_EQ(log.lines, (QStringList {"owner:planStart", "owner:planFinish"}));
    const QVariantMap row = planRow();
    EXPECT_EQ(row.value("planState").toInt(), 2);
    EXPECT_EQ(row.value("startTime").toString().size(), 17); // yyyyMMddHHmmssSSS
    EXPECT_EQ(row.value("endTime").toString().size(), 17);
    EXPECT_LE(row.value("startTime").toString(), row.value("endTime").toString());
    EXPECT_GE(row.value("totalRecvAndSend").toLongLong(), 0);
    EXPECT_EQ(count("Task_Manager"), 0);
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

TEST_F(ActivePlan, CodesWithoutRowsAreSkippedInOrderWithoutTaskRows)
{
    // Only ping and traceroute have rows; radio coverage never has rows; 42
    // and -1 are no task type; DNS has none stored.
    storePingRow(QStringLiteral("127.0.0.1"), 1);
    storeTraceRow(QStringLiteral("127.0.0.1"));
    leaveScreensWhenDone();

    NQMorePlansClass plan;
    plan.clearAllTask();
    for (int code : {6, 3, 42, 5, -1, 11, 6})
        plan.addTaskWithType(code);
    plan.setDelegate(owner.get());
    plan.runPlan();
    // The skip is a later step: only the start has happened.
    EXPECT_EQ(log.lines, QStringList {"owner:planStart"});

    ASSERT_TRUE(waitForLog("owner:planFinish", 60000)) << log.lines.join(' ').toStdString();
    EXPECT_EQ(log.starting("owner:"), (QStringList {"owner:planStart", "owner:shown", "owner:shown", "owner:planFinish"}));
    EXPECT_EQ(log.starting("Ping:").first(), "Ping:shown");
    EXPECT_LT(log.lines.indexOf("Ping:finish"), log.lines.indexOf("TraceRoute:shown"));
    EXPECT_LT(log.lines.indexOf("TraceRoute:finish"), log.lines.indexOf("owner:planFinish"));
    EXPECT_EQ(plan.finishTasks(), (QStringList {"3", "11"}));
    EXPECT_EQ(plan.taskArray(), (QStringList {"6", "3", "42", "5", "-1", "11", "6"}));

    const QList<QVariantMap> tasks = rows(QStringLiteral("Task_Manager"));
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].value("taskType").toInt(), 3);
    EXPECT_EQ(tasks[1].value("taskType").toInt(), 11);
    EXPECT_EQ(planRow().value("planState").toInt(), 2);
}

TEST_F(ActivePlan, OnlyCodesWithoutRowsFinishAfterTheSkips)
{
    NQActivePlanClass plan;
    for (int code : {3, 6, 11, 99})
        plan.addTaskWithType(code);
    plan.setDelegate(owner.get());
    plan.runPlan();
    EXPECT_EQ(log.lines, QStringList {"owner:planStart"});
    ASSERT_TRUE(waitForLog("owner:planFinish", 10000));
    EXPECT_EQ(log.lines, (QStringList {"owner:planStart", "owner:planFinish"}));
    EXPECT_EQ(count("Task_Manager"), 0);
    EXPECT_TRUE(plan.finishTasks().isEmpty());
    EXPECT_EQ(screens.size(), 0);
}

TEST_F(ActivePlan, RateScreensGetTheirDirectionAndTheRecord)
{
    // The rate tasks start no session by themselves (their screen does after
    // its pre-test ping), so the stand-ins only look and go back.
    storeRateRow(QStringLiteral("1"));
    storeRateRow(QStringLiteral("2"));
    screenSetup = [](StandInLiveScreen& s) {
        s.onEvent = [](StandInLiveScreen& screen, const QString& what) {
            if (what == QLatin1String("start"))
                QTimer::singleShot(0, &screen, [&screen] { screen.goBack(); });
        };
    };
    NQMorePlansClass plan;
    plan.addTaskWithType(8);
    plan.addTaskWithType(9);
    plan.setDelegate(owner.get());
    plan.runPlan();
    ASSERT_TRUE(waitForLog("owner:planFinish"));
    ASSERT_EQ(screens.size(), 2);
    EXPECT_EQ(log.starting("SpeedTest:"), (QStringList {"SpeedTest:shown", "SpeedTest:start", "SpeedTest:shown", "SpeedTest:start"}));
    const QList<QVariantMap> tasks = rows(QStringLiteral("Task_Manager"));
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].value("taskType").toInt(), 8);
    EXPECT_EQ(tasks[1].value("taskType").toInt(), 9);
    EXPECT_EQ(tasks[0].value("isSilence").toInt(), 0);
    EXPECT_EQ(tasks[0].value("taskTypeName").toString(), "rate-1");
    EXPECT_EQ(tasks[0].value("desc").toString(), tasks[0].value("startTime").toString());
}

TEST_F(ActivePlan, ScreenSetUpPerCode)
{
    storeRateRow(QStringLiteral("1"));
    storeRateRow(QStringLiteral("2"));
    struct Case {
        int code;
        bool isUpload;
    };
    for (const Case& c : {Case {8, false}, Case {9, true}}) {
        screens.clear();
        NQMorePlansClass plan;
        plan.addTaskWithType(c.code);
        plan.setDelegate(owner.get());
        plan.runPlan();
        ASSERT_TRUE(waitFor([&] { return screen(0) && screen(0)->isAppeared(); })) << c.code;
        StandInLiveScreen* s = screen(0);
        EXPECT_EQ(s->isUpload, c.isUpload) << c.code;
        EXPECT_FALSE(s->isAutoBack);
        ASSERT_TRUE(s->taskManager);
        EXPECT_EQ(s->taskManager, plan.runningTaskManager());
        EXPECT_EQ(s->taskManager->taskType(), c.code);
        EXPECT_GT(s->taskManager->_id(), 0);
        EXPECT_EQ(s->task()->taskId(), s->taskManager->_id());
        EXPECT_EQ(s->task()->controller(), s);
        EXPECT_EQ(plan.runningTaskType(), c.code);
        EXPECT_EQ(plan.runningScreen(), s);
        EXPECT_EQ(nav->delegate(), &plan);
        s->goBack();
        ASSERT_TRUE(waitFor([&] { return nav->delegate() == nullptr; }));
        EXPECT_EQ(nav->viewControllers().size(), 1);
    }
}

TEST_F(ActivePlan, OneKeyPlanOfThreeCodesRunsThroughWithSelfClosingScreens)
{
    storePingRow(QStringLiteral("127.0.0.1"), 2);
    storeTraceRow(QStringLiteral("127.0.0.1"));
    NQOneKeyPlanClass plan;
    EXPECT_TRUE(plan.isAutoBack());
    plan.clearAllTask();
    plan.addTaskWithType(3);
    plan.addTaskWithType(11);
    plan.addTaskWithType(3);
    plan.setDelegate(owner.get());
    plan.runPlan();

    ASSERT_TRUE(waitForLog("owner:planFinish", 60000)) << log.lines.join(' ').toStdString();
    ASSERT_EQ(screens.size(), 3);
    QStringList order;
    for (const QString& l : log.lines)
        if (l.endsWith(QLatin1String(":shown")) || l.endsWith(QLatin1String(":start"))
            || l.endsWith(QLatin1String(":finish")) || l.startsWith(QLatin1String("owner:plan")))
            order << l;
    EXPECT_EQ(order, (QStringList {"owner:planStart", "Ping:shown", "Ping:start", "Ping:finish", "owner:shown",
                                   "TraceRoute:shown", "TraceRoute:start", "TraceRoute:finish", "owner:shown",
                                   "Ping:shown", "Ping:start", "Ping:finish", "owner:shown", "owner:planFinish"}));
    EXPECT_EQ(log.count("Ping:sessionFinish"), 2);
    EXPECT_EQ(nav->viewControllers().size(), 1);
    EXPECT_EQ(nav->delegate(), nullptr);

    const QList<QVariantMap> tasks = rows(QStringLiteral("Task_Manager"));
    ASSERT_EQ(tasks.size(), 3);
    for (const QVariantMap& t : tasks) {
        EXPECT_FALSE(t.value("endTime").toString().isEmpty());
        EXPECT_EQ(t.value("isSilence").toInt(), 0);
    }
    const QList<QVariantMap> pings = rows(QStringLiteral("Report_Ping"));
    ASSERT_EQ(pings.size(), 2);
    EXPECT_EQ(pings[0].value("taskId").toInt(), tasks[0].value("_id").toInt());
    EXPECT_EQ(pings[1].value("taskId").toInt(), tasks[2].value("_id").toInt());
    EXPECT_EQ(planRow().value("planState").toInt(), 2);
}

// A cancel takes back nothing that was stored: the finished task keeps its
// rows, closed; the cancelled one stored no result (its ping was under way)
// and leaves no row.
TEST_F(ActivePlan, CancelTellsTheOwnerAndKeepsWhatThePlanStored)
{
    // A result row from before the plan stays.
    NQReportPing earlier;
    earlier.setRecTime(QStringLiteral("2020-01-01 08:00:00"));
    earlier.commit();

    storePingRow(QStringLiteral("127.0.0.1"), 2);
    storeTraceRow(QStringLiteral("127.0.0.1"));
    storeRateRow(QStringLiteral("1"));
    // The first ping screen leaves after its test; the second one (the code
    // repeated) stops its test at the first progress and then leaves.
    screenSetup = [this](StandInLiveScreen& s) {
        const bool stopper = screens.size() == 1;
        s.onEvent = [stopper](StandInLiveScreen& screen, const QString& what) {
            if (what == QLatin1String("finish") || what == QLatin1String("cancel"))
                QTimer::singleShot(0, &screen, [&screen] { screen.goBack(); });
            if (stopper && what == QLatin1String("info") && screen.infoCount == 1)
                QTimer::singleShot(0, &screen, [&screen] { screen.task()->cancelTask(); });
        };
    };
    NQMorePlansClass plan;
    for (int code : {3, 3, 11})
        plan.addTaskWithType(code);
    plan.setDelegate(owner.get());
    plan.runPlan();

    ASSERT_TRUE(waitForLog("owner:planCancel", 30000)) << log.lines.join(' ').toStdString();
    EXPECT_FALSE(log.has("owner:planFinish"));
    EXPECT_FALSE(log.has("TraceRoute:shown"));
    EXPECT_EQ(log.count("Ping:cancel"), 1);
    EXPECT_EQ(nav->delegate(), nullptr);
    QVariantMap row = planRow();
    EXPECT_EQ(row.value("planState").toInt(), 3);
    EXPECT_EQ(row.value("endTime").toString().size(), 17);

    // Nothing is deleted later either.
    spin(1500);
    const QList<QVariantMap> tasks = rows(QStringLiteral("Task_Manager"));
    ASSERT_EQ(tasks.size(), 1) << "the finished task's row; the cancelled one stored nothing";
    EXPECT_FALSE(tasks[0].value("endTime").toString().isEmpty());
    const QList<QVariantMap> sessions = rows(QStringLiteral("Session_Manager"));
    EXPECT_EQ(sessions.size(), 1) << "the finished task's session; the cancelled one's goes with it";
    for (const QVariantMap& session : sessions)
        EXPECT_FALSE(session.value("endTime").toString().isEmpty());
    const QList<QVariantMap> pings = rows(QStringLiteral("Report_Ping"));
    ASSERT_EQ(pings.size(), 2);
    EXPECT_EQ(pings[0].value("recTime").toString(), "2020-01-01 08:00:00");
    EXPECT_EQ(pings[1].value("taskId").toInt(), tasks[0].value("_id").toInt());
    EXPECT_FALSE(log.has("owner:planFinish"));
    EXPECT_EQ(planRow().value("planState").toInt(), 3);
}

TEST_F(ActivePlan, TwoRunsOfOneRunnerKeepOnePlanRow)
{
    storePingRow(QStringLiteral("127.0.0.1"), 1);
    leaveScreensWhenDone();
    NQMorePlansClass plan;
    plan.addTaskWithType(3);
    plan.setDelegate(owner.get());
    plan.runPlan();
    ASSERT_TRUE(waitForLog("owner:planFinish", 30000));
    const QVariantMap first = planRow();
    log.lines.clear();
    spin(20); // the second run starts in a later millisecond
    plan.runPlan();
    ASSERT_TRUE(waitForLog("owner:planFinish", 30000));
    const QVariantMap second = planRow();
    EXPECT_EQ(second.value("_id"), first.value("_id"));
    EXPECT_EQ(second.value("planState").toInt(), 2);
    EXPECT_GT(second.value("startTime").toString(), first.value("startTime").toString());
    EXPECT_EQ(count("Task_Manager"), 2);
    EXPECT_EQ(plan.finishTasks(), QStringList {"3"});
}

// A page target without an address cannot run here: nothing is measured,
// and the attempt leaves no task, session or plan row behind (the report
// list shows no empty run, the upload sends no plan line). A run in which
// another test did run keeps that test's rows and its plan row.
TEST_F(ActivePlan, ATestThatCannotRunLeavesNoTaskSessionOrPlanRow)
{
    NQHttpConfig page;
    markRow(page, 5, QStringLiteral("page without address"), RowKind::Tester);
    page.setDest(QString());
    page.commit();
    storePingRow(QStringLiteral("127.0.0.1"), 1);

    {
        NQOneKeyPlanClass plan;
        plan.clearAllTask();
        plan.addTaskWithType(4);
        plan.setDelegate(owner.get());
        plan.runPlan();
        ASSERT_TRUE(waitForLog("owner:planFinish", 30000)) << log.lines.join(' ').toStdString();
        EXPECT_TRUE(log.has("Http:error")) << log.lines.join(' ').toStdString();
        EXPECT_EQ(count("Task_Manager"), 0);
        EXPECT_EQ(count("Session_Manager"), 0);
        EXPECT_EQ(count("plan_config"), 0);
        EXPECT_EQ(NQTaskManager().getTaskCount(4), 0) << "no empty run in the report list";
    }

    log.lines.clear();
    NQOneKeyPlanClass plan;
    plan.clearAllTask();
    plan.addTaskWithType(3);
    plan.addTaskWithType(4);
    plan.setDelegate(owner.get());
    plan.runPlan();
    ASSERT_TRUE(waitForLog("owner:planFinish", 30000)) << log.lines.join(' ').toStdString();
    EXPECT_TRUE(log.has("Http:error"));
    const QList<QVariantMap> tasks = rows(QStringLiteral("Task_Manager"));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].value("taskType").toInt(), 3);
    EXPECT_FALSE(tasks[0].value("endTime").toString().isEmpty());
    EXPECT_EQ(count("Session_Manager"), 1) << "the ping session's row only";
    EXPECT_EQ(count("Report_Ping"), 1);
    EXPECT_EQ(planRow().value("planState").toInt(), 2);
}

TEST_F(ActivePlan, RunnerGoneWhileAStepIsDueDoesNothingMore)
{
    storePingRow(QStringLiteral("127.0.0.1"), 1);
    auto plan = std::make_unique<NQMorePlansClass>();
    plan->addTaskWithType(6); // skipped 0.2 s later
    plan->addTaskWithType(3);
    plan->setDelegate(owner.get());
    plan->runPlan();
    plan.reset();
    spin(800);
    EXPECT_EQ(screens.size(), 0);
    EXPECT_EQ(log.lines, QStringList {"owner:planStart"});
    EXPECT_EQ(count("Task_Manager"), 0);
}

TEST_F(ActivePlan, OwnerWithoutNavigationControllerSkipsScreenCodes)
{
    storePingRow(QStringLiteral("127.0.0.1"), 1);
    auto loose = std::make_shared<OwnerScreen>(&log);
    NQMorePlansClass plan;
    plan.addTaskWithType(3);
    plan.setDelegate(loose.get());
    plan.runPlan();
    ASSERT_TRUE(waitForLog("owner:planFinish", 5000));
    EXPECT_EQ(screens.size(), 0);
    EXPECT_EQ(count("Task_Manager"), 0);
}

TEST_F(ActivePlan, StopBeforeTheFirstSessionLeavesNoRows)
{
    // The speed screen's stop comes before its pre-test ping has asked for
    // the first session; the ping's late request must start nothing.
    storeRateRow(QStringLiteral("1"));
    screenSetup = [](StandInLiveScreen& s) {
        s.onEvent = [](StandInLiveScreen& screen, const QString& what) {
            if (what == QLatin1String("start"))
                QTimer::singleShot(0, &screen, [&screen] { screen.task()->cancelTask(); });
            if (what == QLatin1String("cancel")) {
                QTimer::singleShot(300, &screen, [&screen] {
                    screen.task()->runNextSession();
                    screen.goBack();
                });
            }
        };
    };
    NQMorePlansClass plan;
    plan.addTaskWithType(8);
    plan.addTaskWithType(9);
    plan.setDelegate(owner.get());
    plan.runPlan();
    ASSERT_TRUE(waitForLog("owner:planCancel", 10000)) << log.lines.join(' ').toStdString();
    EXPECT_EQ(log.count("SpeedTest:shown"), 1);
    ASSERT_TRUE(waitFor([&] { return count("Task_Manager") == 0; }, 5000));
    spin(300);
    EXPECT_EQ(count("Session_Manager"), 0);
    EXPECT_EQ(count("Report_HttpRate"), 0);
    EXPECT_EQ(count("Task_Manager"), 0);
    EXPECT_EQ(planRow().value("planState").toInt(), 3);
}

TEST_F(ActivePlan, ACancelledRunLeavesNothingDueThatTouchesALaterRun)
{
    // A cancelled run that stored no result leaves no row at once, and
    // nothing is due afterwards: a new run of the same runner keeps its rows.
    storePingRow(QStringLiteral("127.0.0.1"), 30);
    int made = 0;
    screenSetup = [&made](StandInLiveScreen& s) {
        const bool stopper = made++ == 0;
        s.onEvent = [stopper](StandInLiveScreen& screen, const QString& what) {
            if (stopper && what == QLatin1String("info") && screen.infoCount == 1)
                QTimer::singleShot(0, &screen, [&screen] { screen.task()->cancelTask(); });
            if (what == QLatin1String("cancel") || what == QLatin1String("finish"))
                QTimer::singleShot(0, &screen, [&screen] { screen.goBack(); });
        };
    };
    NQMorePlansClass plan;
    plan.addTaskWithType(3);
    plan.setDelegate(owner.get());
    plan.runPlan();
    ASSERT_TRUE(waitForLog("owner:planCancel", 10000));
    EXPECT_EQ(count("Task_Manager"), 0);
    EXPECT_EQ(count("Session_Manager"), 0);
    plan.runPlan();
    ASSERT_TRUE(waitFor([&] { return count("Task_Manager") >= 1 && count("Session_Manager") >= 1; }, 5000));
    ASSERT_TRUE(waitForLog("owner:planFinish", 30000));
    spin(1200);
    EXPECT_EQ(count("Task_Manager"), 1);
    EXPECT_EQ(count("Report_Ping"), 1);
    EXPECT_EQ(planRow().value("planState").toInt(), 2);
}

// The application ends while the test runs on a screen that cannot stop it in
// this phase (the stand-in screen has no stop): the runner stops the task
// and ends the run as a stop ends it, at once: the screen hears the cancel,
// the owner the plan's cancel, the plan is stored cancelled and the run,
// whose ping was under way and stored no result, leaves no row.
TEST_F(ActivePlan, TheApplicationsEndStopsATestItsScreenCannotStop)
{
    storePingRow(QStringLiteral("127.0.0.1"), 40);
    NQMorePlansClass plan;
    plan.addTaskWithType(3);
    plan.addTaskWithType(11);
    plan.setDelegate(owner.get());
    plan.runPlan();
    ASSERT_TRUE(waitFor([&] { return count("Session_Manager") > 0; }, 10000)) << log.lines.join(' ').toStdString();

    Application::sharedApplication().notifyWillTerminate();
    EXPECT_EQ(log.count("Ping:cancel"), 1);
    EXPECT_TRUE(log.has("owner:planCancel"));
    EXPECT_EQ(planRow().value("planState").toInt(), 3);
    EXPECT_EQ(count("Task_Manager"), 0);
    EXPECT_EQ(count("Session_Manager"), 0);
    spin(1500);
    EXPECT_FALSE(log.has("TraceRoute:shown"));
    EXPECT_EQ(count("Report_Ping"), 0);
    EXPECT_EQ(count("Task_Manager"), 0);
}
