// A traceroute test stopped by the tester between the trace's lookup and
// its first hop, run the way the test menu starts it (on-demand plan runner,
// the live traceroute screen, the real task and probe) against a target on
// loopback whose every hop is silent, so that the first hop takes the whole
// probe wait. The stop finds no hop: the run measured nothing and its task
// and session rows go. The trace's end, already queued behind the stop,
// must store nothing: no traceroute row of a run that is gone, and no task
// row made anew.
#include "FreshDatabase.h"
#include "LiveScreenRun.h"
#include "QuietTraceAddress.h"
#include "SelectedRow.h"
#include "UserInput.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "config/NQTraceRouteConfig.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/BarButtonItem.h"
#include "probes/traceroute/NQSessionTraceRoute.h"
#include "probes/traceroute/NQTraceroute.h"
#include "ui/measure/live/NQTraceRouteViewController.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <cstdio>

using namespace plenvix::test;

namespace {

class TraceStopBeforeFirstHop : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        MainStoryboard::registerScreens();
    }

    int count(const QString& table) { return db().rowCount(QStringLiteral("select count(*) from %1").arg(table)); }
    // Traceroute rows whose run (task row) is gone.
    int orphanRows()
    {
        return db().rowCount(
            QStringLiteral("select count(*) from Report_Traceroute where taskId not in (select _id from Task_Manager)"));
    }

    void storeTarget(const QString& dest)
    {
        NQTraceRouteConfig row;
        row.setID(1);
        row.setName(QStringLiteral("Trace"));
        row.setDesName(QStringLiteral("无声首跳"));
        row.setDest(dest);
        row.setTTL(QStringLiteral("30"));
        row.setCount(1);
        row.setTimeout(3);
        commitSelected(row);
    }
};

// The running probe of the screen's task, or null.
std::shared_ptr<NQSessionTraceRoute> runningTrace(NQTraceRouteViewController* screen)
{
    const std::shared_ptr<NQTaskManager> record = screen ? screen->taskManager() : nullptr;
    const std::shared_ptr<NQTaskBaseClass> task = record ? record->taskClass() : nullptr;
    NQSessionManager* session = task ? task->sessionManager() : nullptr;
    return session ? std::dynamic_pointer_cast<NQSessionTraceRoute>(session->sessionClass()) : nullptr;
}

} // namespace

TEST_F(TraceStopBeforeFirstHop, NothingIsStoredForTheRunAfterItsStop)
{
    QuietTraceAddress quiet;
    if (quiet.address().isEmpty())
        GTEST_SKIP() << "cannot take UDP port 33434 on an address of 127/8";
    storeTarget(quiet.address());

    int windowStops = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto run = std::make_unique<LiveScreenRun>();
        QPointer<NQTraceRouteViewController> screen = run->start<NQTraceRouteViewController>(11);
        ASSERT_TRUE(screen);
        // The trace has looked its target up and waits for its first hop.
        std::shared_ptr<NQSessionTraceRoute> probe;
        ASSERT_TRUE(waitFor([&] {
            probe = runningTrace(screen);
            NQTraceroute* engine = probe ? probe->traceroute() : nullptr;
            return engine && engine->isRunning() && !engine->isLookingUp();
        }, 10000));
        const int tasksAtStop = count(QStringLiteral("Task_Manager"));
        const int sessionsAtStop = count(QStringLiteral("Session_Manager"));
        const int tracesAtStop = count(QStringLiteral("Report_Traceroute"));
        const bool noHopShown = screen->resultArray().isEmpty();

        ASSERT_TRUE(screen->stopItem()->isEnabled());
        clickBarRight(run->navigation->navigationBar());
        ASSERT_TRUE(waitFor([&] { return screen && screen->stopItem()->title() == QStringLiteral("测试取消"); }, 2000));
        // Past the trace's end, queued behind the stop, and past one more
        // probe wait.
        spin(400);
        probe.reset();

        const int traces = count(QStringLiteral("Report_Traceroute"));
        std::printf("round %d: at the stop Task_Manager=%d Session_Manager=%d Report_Traceroute=%d; "
                    "after Task_Manager=%d Session_Manager=%d Report_Traceroute=%d (without a task row: %d)\n",
                    round, tasksAtStop, sessionsAtStop, tracesAtStop, count(QStringLiteral("Task_Manager")),
                    count(QStringLiteral("Session_Manager")), traces, orphanRows());
        EXPECT_EQ(orphanRows(), 0) << "a traceroute row of a run the stop removed";
        if (noHopShown && traces == tracesAtStop) {
            // The stop came before the first hop: the run measured nothing
            // and nothing of it is left.
            ++windowStops;
            EXPECT_EQ(count(QStringLiteral("Task_Manager")), tasksAtStop - 1);
            EXPECT_EQ(count(QStringLiteral("Session_Manager")), sessionsAtStop - 1);
        } else {
            // A hop was measured as the stop came: it is kept with its run.
            EXPECT_EQ(traces, tracesAtStop + 1);
            EXPECT_EQ(count(QStringLiteral("Task_Manager")), tasksAtStop);
        }
        EXPECT_EQ(screen->stopItem()->title(), QStringLiteral("测试取消"));
        run.reset();
        spin(50);
    }
    EXPECT_GE(windowStops, 1) << "no stop fell between the lookup and the first hop";
    EXPECT_EQ(count(QStringLiteral("Report_Traceroute")), count(QStringLiteral("Task_Manager")));
}
