// A trace cancelled after its lookup and before its first hop, against a
// target on loopback whose hops are all silent (the first takes the whole
// probe wait): the cancel finds no hop and stores no row, and the trace's
// end, handed to the main thread behind the cancel, stores none either and
// sends no finish.
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "QuietTraceAddress.h"
#include "SessionEventLog.h"
#include "WaitFor.h"

#include "config/NQTraceRouteConfig.h"
#include "probes/traceroute/NQSessionTraceRoute.h"
#include "probes/traceroute/NQTraceroute.h"

#include <gtest/gtest.h>

using plenvix::test::CountingSnapshots;
using plenvix::test::QuietTraceAddress;
using plenvix::test::SessionEventLog;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

class TraceCancelBeforeFirstHop : public FreshDatabase {
protected:
    int traceRows() { return db().rowCount(QStringLiteral("select count(*) from Report_Traceroute")); }
    CountingSnapshots snapshots;
};

} // namespace

TEST_F(TraceCancelBeforeFirstHop, StoresNothingAndSendsOnlyTheCancel)
{
    QuietTraceAddress quiet(80);
    if (quiet.address().isEmpty())
        GTEST_SKIP() << "cannot take UDP port 33434 on an address of 127/8";
    int windowCancels = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto row = std::make_shared<NQTraceRouteConfig>();
        row->setDesName(QStringLiteral("无声"));
        row->setDest(quiet.address());
        row->setTTL(QStringLiteral("30"));
        row->setTimeout(3);
        SessionEventLog events;
        auto session = NQSessionClass::create<NQSessionTraceRoute>();
        session->setTaskId(41);
        session->setSessionId(42);
        session->setSessionConfig(row);
        session->setSessionDelegate(&events);
        session->runSession(row);
        ASSERT_TRUE(waitFor([&] {
            NQTraceroute* engine = session->traceroute();
            return engine && engine->isRunning() && !engine->isLookingUp();
        }, 5000));
        if (events.has("info"))
            continue; // the first hop came before the cancel
        const int snapshotsAtCancel = snapshots.taken();
        session->cancelSession();
        const bool rowAtCancel = traceRows() > 0;
        spin(300); // past the trace's end, queued behind the cancel
        if (rowAtCancel)
            continue; // the first hop's round ended as the cancel came: stored with it
        ++windowCancels;
        EXPECT_EQ(traceRows(), 0) << "the late end of a cancelled trace stored a row";
        EXPECT_FALSE(events.has("finish"));
        EXPECT_EQ(events.names().last(), QStringLiteral("cancel"));
        EXPECT_EQ(snapshots.taken(), snapshotsAtCancel) << "no end snapshot after the cancel";
        db().execSql(QStringLiteral("delete from Report_Traceroute"));
    }
    EXPECT_GE(windowCancels, 1) << "no cancel fell between the lookup and the first hop";
}
