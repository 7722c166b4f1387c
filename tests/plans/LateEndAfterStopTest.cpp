// The on-demand plan runner after a stop that removed its run (a trace
// stopped before its first hop stored nothing, so its task and session rows
// go): an end of the task that reaches the runner late closes the task
// record through the update alone and stores no task row anew. The trace
// runs for real against a target on loopback whose hops are all silent.
#include "PlanRows.h"
#include "PlanTestSupport.h"
#include "QuietTraceAddress.h"

#include "plans/NQMorePlansClass.h"

#include <gtest/gtest.h>

using namespace plantest;
using plenvix::test::QuietTraceAddress;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

class LateEndAfterStop : public PlanFixture {};

} // namespace

TEST_F(LateEndAfterStop, ATaskEndAfterTheStopStoresNoTaskRow)
{
    QuietTraceAddress quiet(79);
    if (quiet.address().isEmpty())
        GTEST_SKIP() << "cannot take UDP port 33434 on an address of 127/8";
    storeTraceRow(quiet.address());

    const struct {
        const char* name;
        std::function<void(NQMorePlansClass&)> lateEnd;
    } cases[] = {
        {"finish", [](NQMorePlansClass& plan) { plan.onTaskFinish({}); }},
        {"error", [](NQMorePlansClass& plan) { plan.onTaskError({{QStringLiteral("info"), QStringLiteral("late")}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        // The screen stops its test as soon as the task has started: the
        // trace has no hop yet.
        screenSetup = [](StandInLiveScreen& s) {
            s.onEvent = [](StandInLiveScreen& screen, const QString& what) {
                if (what == QLatin1String("start"))
                    QTimer::singleShot(0, &screen, [&screen] { screen.task()->cancelTask(); });
            };
        };
        NQMorePlansClass plan;
        plan.addTaskWithType(11);
        plan.setDelegate(owner.get());
        plan.runPlan();
        ASSERT_TRUE(waitFor([&] { return log.has("TraceRoute:cancel"); }, 10000)) << log.lines.join(' ').toStdString();
        spin(300); // the trace's own end, queued behind the stop
        EXPECT_EQ(count("Task_Manager"), 0) << "a run that measured nothing leaves no task row";
        EXPECT_EQ(count("Session_Manager"), 0);
        EXPECT_EQ(count("Report_Traceroute"), 0);

        c.lateEnd(plan);
        EXPECT_EQ(count("Task_Manager"), 0) << "the late end stored the removed task row again";
        EXPECT_EQ(count("Session_Manager"), 0);
        EXPECT_EQ(count("Report_Traceroute"), 0);
        // Leave the screen: the plan closes as cancelled.
        if (StandInLiveScreen* shown = screen(int(screens.size()) - 1))
            shown->goBack();
        ASSERT_TRUE(waitFor([&] { return log.has("owner:planCancel"); }, 5000)) << log.lines.join(' ').toStdString();
    }
}
