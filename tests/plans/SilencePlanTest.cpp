// The silent plan runner: codes whose tasks need a screen are skipped and
// logged, codes without silent rows are skipped, a ping task of silent rows
// runs and the plan goes on by itself; the empty plan; a cancel.
#include "FreshDatabase.h"
#include "PlanRows.h"
#include "WaitFor.h"

#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/Application.h"
#include "plans/NQSilencePlan.h"
#include "tasks/NQTaskClasses.h"

#include <gtest/gtest.h>

using namespace plantest;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

class SilencePlan : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        installTaskClasses();
    }
    QList<QVariantMap> rows(const QString& table)
    {
        return db().queryArray(QStringLiteral("select * from %1 order by _id").arg(table));
    }
    int count() { return db().rowCount(QStringLiteral("select count(*) from Task_Manager")); }
    int planState()
    {
        const QList<QVariantMap> r = rows(QStringLiteral("plan_config"));
        return r.size() == 1 ? r[0].value("planState").toInt() : -1;
    }
};

} // namespace

TEST_F(SilencePlan, EmptyPlanIsFinishedWithinRunPlan)
{
    NQSilencePlan plan;
    EXPECT_TRUE(plan.isAutoBack());
    plan.runPlan();
    EXPECT_EQ(planState(), 2);
    EXPECT_TRUE(plan.logLines().isEmpty());
}

TEST_F(SilencePlan, ScreenBoundCodesAreSkippedAndLoggedAndThePlanEnds)
{
    // Silent ping rows exist; the tester's rows of the same table are not used.
    storePingRow(QStringLiteral("127.0.0.1"), 2, RowKind::Silent);
    storePingRow(QStringLiteral("127.0.0.2"), 1, RowKind::Tester);
    // Rate rows exist too, but the rate tasks cannot run without their screen.
    storeRateRow(QStringLiteral("1"), RowKind::Silent);

    NQSilencePlan plan;
    plan.clearAllTask();
    for (int code : {4, 8, 3, 9, 10, 6, 5, 12})
        plan.addTaskWithType(code);
    plan.runPlan();
    EXPECT_EQ(planState(), -1); // nothing stored while it runs

    ASSERT_TRUE(waitFor([&] { return planState() == 2; }, 30000)) << plan.logLines().join('\n').toStdString();
    const QStringList lines = plan.logLines();
    ASSERT_EQ(lines.size(), 7) << lines.join('\n').toStdString();
    for (int i : {0, 1, 2, 3})
        EXPECT_TRUE(lines[i].contains(QStringLiteral("needs its test screen"))) << lines[i].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("type 4")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("type 8")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("type 9")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("type 10")));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("type 6")) && lines[4].contains(QStringLiteral("no silent targets")));
    EXPECT_TRUE(lines[5].contains(QStringLiteral("type 5")));
    EXPECT_TRUE(lines[6].contains(QStringLiteral("12 is no task type")));
    EXPECT_EQ(plan.finishTasks(), QStringList {"3"});

    const QList<QVariantMap> tasks = rows(QStringLiteral("Task_Manager"));
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].value("taskType").toInt(), 3);
    EXPECT_EQ(tasks[0].value("isSilence").toInt(), 0); // listed with the tester's runs
    EXPECT_FALSE(tasks[0].value("endTime").toString().isEmpty());
    const QList<QVariantMap> pings = rows(QStringLiteral("Report_Ping"));
    ASSERT_EQ(pings.size(), 1);
    EXPECT_EQ(pings[0].value("isSilence").toInt(), 1);
    EXPECT_EQ(pings[0].value("taskId").toInt(), tasks[0].value("_id").toInt());
    EXPECT_EQ(rows(QStringLiteral("Report_HttpRate")).size(), 0);
}

TEST_F(SilencePlan, CancelledTaskEndsThePlanAsCancelled)
{
    storePingRow(QStringLiteral("127.0.0.1"), 40, RowKind::Silent);
    NQSilencePlan plan;
    plan.addTaskWithType(3);
    plan.addTaskWithType(3);
    plan.runPlan();
    ASSERT_TRUE(waitFor([&] { return count() > 0; }, 10000));
    ASSERT_TRUE(plan.runningTaskManager());
    auto task = plan.runningTaskManager()->taskClass();
    ASSERT_TRUE(task);
    ASSERT_TRUE(waitFor([&] { return task->sessionManager() && task->sessionManager()->_id() > 0; }, 10000));
    task->cancelTask();
    ASSERT_TRUE(waitFor([&] { return planState() == 3; }, 10000));
    spin(2600); // no next code after the pause
    EXPECT_EQ(rows(QStringLiteral("Task_Manager")).size(), 1);
    EXPECT_EQ(planState(), 3);
}

// The application ends while the plan's ping task runs its second row (the
// first one measured) or its only row (nothing measured yet): the plan is
// stored cancelled at once, no task or session row is left without an end
// time, and a run without a result leaves no task row; nothing runs after.
TEST_F(SilencePlan, TheApplicationsEndStoresThePlanCancelledWithNoOpenRows)
{
    const struct {
        const char* name;
        bool firstRowMeasured;
    } cases[] = {
        {"after a measured row", true},
        {"before any result", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db().execSql(QStringLiteral("delete from plan_config"));
        db().execSql(QStringLiteral("delete from Task_Manager"));
        db().execSql(QStringLiteral("delete from Session_Manager"));
        db().execSql(QStringLiteral("delete from Report_Ping"));
        db().execSql(QStringLiteral("delete from Ping_Config"));
        if (c.firstRowMeasured)
            storePingRow(QStringLiteral("127.0.0.1"), 1, RowKind::Silent);
        storePingRow(QStringLiteral("127.0.0.1"), 40, RowKind::Silent);
        NQSilencePlan plan;
        plan.addTaskWithType(3);
        plan.addTaskWithType(3);
        plan.runPlan();
        const int rowsBefore = c.firstRowMeasured ? 1 : 0;
        ASSERT_TRUE(waitFor([&] { return db().rowCount(QStringLiteral("select count(*) from Session_Manager")) > rowsBefore; },
                            20000));
        ASSERT_EQ(db().rowCount(QStringLiteral("select count(*) from Report_Ping")), rowsBefore);

        Application::sharedApplication().notifyWillTerminate();
        EXPECT_EQ(planState(), 3);
        EXPECT_EQ(db().rowCount(QStringLiteral("select count(*) from Task_Manager where ifnull(endTime,'')=''")), 0);
        EXPECT_EQ(db().rowCount(QStringLiteral("select count(*) from Session_Manager where ifnull(endTime,'')=''")), 0);
        EXPECT_EQ(count(), c.firstRowMeasured ? 1 : 0) << "a run without a result leaves no row";
        if (c.firstRowMeasured) {
            spin(2400); // no next code after the pause
            EXPECT_EQ(count(), 1);
        }
        EXPECT_EQ(db().rowCount(QStringLiteral("select count(*) from Report_Ping")), rowsBefore);
    }
}
