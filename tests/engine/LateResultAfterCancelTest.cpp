// The session base drops what a probe finishes after its cancel: a late
// result row is not stored and a late finish or error is not sent, whatever
// brings it (a timer, a step queued from a worker thread). What a probe
// stores inside its own cancel, before the cancel event, stays; a new start
// of the session takes results again.
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "SessionEventLog.h"
#include "WaitFor.h"

#include "engine/NQSessionClass.h"
#include "reports/NQReportPing.h"

#include <gtest/gtest.h>

#include <QTimer>

using plenvix::test::SessionEventLog;
using plenvix::test::spin;

namespace {

// A probe that ends 20 ms after its start with a row and a finish or error
// event, and that may store a row of what it found inside its cancel.
class LateEndingProbe : public NQSessionClass {
public:
    enum class End { Finish, Error };
    End end = End::Finish;
    bool storesInItsCancel = false;
    bool lateRowStored = false;

    void runSession(NQConfigRow config) override
    {
        NQSessionClass::runSession(config);
        QTimer::singleShot(20, this, [this] {
            NQReportPing row;
            row.setDESNAME(QStringLiteral("late"));
            lateRowStored = commitResult(row);
            if (end == End::Finish)
                sendSessionFinish({{QStringLiteral("row"), QStringLiteral("late")}});
            else
                sendSessionError({{QStringLiteral("row"), QStringLiteral("late")}});
        });
    }
    void cancelSession() override
    {
        if (storesInItsCancel) {
            NQReportPing row;
            row.setDESNAME(QStringLiteral("at the cancel"));
            commitResult(row);
        }
        sendSessionCancel();
    }
};

class LateResultAfterCancel : public FreshDatabase {
protected:
    plenvix::test::CountingSnapshots snapshots;
    int rows(const QString& name)
    {
        return db().rowCount(QStringLiteral("select count(*) from Report_Ping where DESNAME=?"), {name});
    }
};

} // namespace

TEST_F(LateResultAfterCancel, TheLateEndOfACancelledSessionIsDropped)
{
    const struct {
        const char* name;
        LateEndingProbe::End end;
        bool storesInItsCancel;
    } cases[] = {
        {"late finish", LateEndingProbe::End::Finish, false},
        {"late error", LateEndingProbe::End::Error, false},
        {"late finish after a row stored inside the cancel", LateEndingProbe::End::Finish, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NQReportPing().removeAll();
        SessionEventLog events;
        auto probe = NQSessionClass::create<LateEndingProbe>();
        probe->end = c.end;
        probe->storesInItsCancel = c.storesInItsCancel;
        probe->setSessionDelegate(&events);
        probe->runSession({});
        EXPECT_FALSE(probe->isCancelled());
        probe->cancelSession();
        EXPECT_TRUE(probe->isCancelled());
        spin(80); // past the late end
        EXPECT_EQ(events.names(), QStringList{QStringLiteral("cancel")});
        EXPECT_FALSE(probe->lateRowStored);
        EXPECT_EQ(rows(QStringLiteral("late")), 0);
        EXPECT_EQ(rows(QStringLiteral("at the cancel")), c.storesInItsCancel ? 1 : 0);

        // Started again, the session takes its results as before.
        events.events.clear();
        probe->runSession({});
        EXPECT_FALSE(probe->isCancelled());
        ASSERT_TRUE(plenvix::test::waitFor([&] { return !events.events.isEmpty(); }, 2000));
        EXPECT_EQ(events.names(), QStringList{c.end == LateEndingProbe::End::Finish ? QStringLiteral("finish")
                                                                                      : QStringLiteral("error")});
        EXPECT_TRUE(probe->lateRowStored);
        EXPECT_EQ(rows(QStringLiteral("late")), 1);
    }
}
