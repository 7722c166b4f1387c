// The report record base (stored columns, pending rows, clean-up), the
// plan record's single row, the trace route's latest row and the points
// rule with its daily caps.
#include "ReportTestSupport.h"

#include "core/DateTimeUtils.h"
#include "core/DeviceInfo.h"
#include "reports/NQPlanConfig.h"
#include "reports/NQReportPing.h"
#include "reports/NQReportTraceRoute.h"
#include "reports/NQScoreManager.h"
#include "reports/NQScoreReport.h"

#include <gtest/gtest.h>

using namespace reporttest;

namespace {
// Records are committed to the test database and read back as raw rows, by their position among
// the pending rows, or by latest time. A row is pending while its upload column is 0, and
// positions count from 0 in that set, so the order of commits and flag changes decides which row a
// position means. The score manager writes its awards as such records and refuses one once the
// day's rows of that type reach their cap. rowOf returns an empty map when the query yields
// nothing, so a missing row shows up as wrong column values.
QVariantMap rowOf(const QString& table, int id)
{
    return NQDatabase::sharedInstance()
        .query(QStringLiteral("select * from %1 where _id=?").arg(table), 0, {id})
        .value_or(QVariantMap());
}
}

TEST(ReportRecords, ANewRecordStoresItsDefaultsAndNetType)
{
    PortGuard radio;
    // The cell is set before the record is made, because the record already knows its net type
    // before it is committed.
    radio.port->setServingCell(umtsCell());
    NQReportPing fresh;
    EXPECT_EQ(fresh.netType(), QStringLiteral("3G"));
    fresh.commit();
    const QVariantMap row = rowOf(QStringLiteral("Report_Ping"), fresh._id());
    // -1 stands for an id that was not set. A column that did not exist would convert to 0 and
    // fail here.
    for (const char* c : {"wsno", "planId", "taskId", "taskTypeId", "sessionId", "beginSignalId", "endSignalId"})
        EXPECT_EQ(row.value(QString::fromLatin1(c)).toInt(), -1) << c;
    EXPECT_EQ(row.value(QStringLiteral("upload")).toInt(), 0);
    EXPECT_EQ(row.value(QStringLiteral("isSilence")).toInt(), 0);
    EXPECT_EQ(row.value(QStringLiteral("recTime")).toString(), QString(""));
    EXPECT_EQ(row.value(QStringLiteral("wirelessId")).toString(), QString(""));
    EXPECT_EQ(row.value(QStringLiteral("imei")).toString(), DeviceInfo::getImei());
    // An unset value of the ping itself is stored as the text "(null)", while the unset common
    // texts above are stored empty.
    EXPECT_EQ(row.value(QStringLiteral("DESNAME")).toString(), QStringLiteral("(null)"));

    radio.wifi(true);
    EXPECT_EQ(NQReportPing().netType(), QStringLiteral("WIFI"));

    // Loading a row gives back every column.
    NQReportPing r;
    r.setWsno(4);
    r.setTaskTypeId(12);
    r.setDESNAME(QStringLiteral("首页"));
    r.setDELAY(QStringLiteral("3.5"));
    r.commit();
    NQReportPing back;
    // Position 1 and not 0, because the first record of this test is still pending ahead of this
    // one.
    back.moveToUploadPosition(1);
    EXPECT_EQ(back._id(), r._id());
    EXPECT_EQ(back.wsno(), 4);
    EXPECT_EQ(back.taskTypeId(), 12);
    EXPECT_EQ(back.DESNAME(), QStringLiteral("首页"));
    EXPECT_EQ(back.DELAY(), QStringLiteral("3.5"));
}

TEST(ReportRecords, PendingRowsUploadFlagAndCleanUp)
{
    auto add = [](const char* time, int taskId, int upload) {
        NQReportPing r;
        r.setRecTime(QString::fromLatin1(time));
        r.setTaskId(taskId);
        r.setUpload(upload);
        r.commit();
        return r._id();
    };
    const int a = add("2015-01-01 10:00:00", 1, 0);
    // This row is stored as already uploaded, so it has to be skipped when pending rows are
    // counted or visited.
    add("2015-01-02 10:00:00", 1, 1);
    const int c = add("2015-01-03 10:00:00", 2, 0);
    NQReportPing r;
    EXPECT_EQ(r.unUploadCount(), 2);
    r.moveToUploadPosition(0);
    EXPECT_EQ(r._id(), a);
    // The second pending row is the third one stored, since the uploaded row between them takes no
    // position.
    r.moveToUploadPosition(1);
    EXPECT_EQ(r._id(), c);
    r.moveToUploadPosition(2); // one past the pending rows: nothing
    EXPECT_EQ(r._id(), 0);
    // The object held the previous row until now; a move that finds nothing clears it, so old
    // values cannot be taken for a new row.
    EXPECT_EQ(r.recTime(), QString());
    // The count by task includes uploaded rows: one pending and one uploaded row belong to task 1.
    EXPECT_EQ(r.reportCount(1), 2);

    // The flag is set for the whole table and not for one row: a new record without a row of its
    // own marks both pending rows, which makes three uploaded.
    NQReportPing().setUploadFlag();
    EXPECT_EQ(r.unUploadCount(), 0);
    EXPECT_EQ(r.rowCountWith(QStringLiteral("upload=1")), 3);

    r.deleteAfterDate(DateTimeUtils::getDateFromString(QStringLiteral("2015-01-02 10:00:00")));
    EXPECT_EQ(r.rowCount(), 1); // the equal and the later one went
    // The row of January 1 is the one left, and it belongs to task 1.
    r.deleteByTaskId(1);
    EXPECT_EQ(r.rowCount(), 0);
}

TEST(ReportRecords, SnapshotPositionJoinsProvinceCityStreet)
{
    PortGuard radio;
    const int id = radio.snapshot(umtsCell(), false, {{"PROV", "广东省"}, {"CITY", "广州市"}});
    NQReportPing r;
    r.setBeginSignalId(id);
    EXPECT_EQ(r.getReportPosition(), QStringLiteral("广东省广州市")) << "a missing street adds nothing";
    EXPECT_EQ(r.getSignalData().id(), id);
    r.setBeginSignalId(id + 5);
    EXPECT_EQ(r.getReportPosition(), QStringLiteral("")) << "no snapshot";
    // Empty names and the stored text "(null)" both count as no name, so the marker does not
    // appear in the position.
    const int stored = radio.snapshot(umtsCell(), false, {{"PROV", ""}, {"CITY", ""}, {"STREET", "(null)"}});
    r.setBeginSignalId(stored);
    EXPECT_EQ(r.getReportPosition(), QStringLiteral("")) << "stored before any reverse geocoding";
}

TEST(ReportRecords, LatestTracerouteIsByRecTimeNotId)
{
    NQReportTraceRoute empty;
    empty.moveToLateast();
    EXPECT_EQ(empty._id(), 0);
    // The newest time is stored second, so neither the first nor the highest id would give the
    // right row.
    for (const char* t : {"2015-01-02 00:00:00", "2015-01-03 00:00:00", "2015-01-01 00:00:00"}) {
        NQReportTraceRoute r;
        r.setRecTime(QString::fromLatin1(t));
        r.setDESURL(QString::fromLatin1(t));
        r.commit();
    }
    NQReportTraceRoute latest;
    latest.moveToLateast();
    EXPECT_EQ(latest.DESURL(), QStringLiteral("2015-01-03 00:00:00"));
}

TEST(ReportRecords, PlanRecordKeepsOneRowAcrossRuns)
{
    NQPlanConfig plan;
    plan.setPlanState(NQPlanConfig::Finished);
    plan.setStartTime(QStringLiteral("20150101000000000"));
    // The total does not fit in 32 bits, which checks that the column and the load keep all of it.
    plan.setTotalRecvAndSend(3000000000LL);
    plan.commit();
    const int id = plan._id();
    plan.setUploadFlag();
    EXPECT_EQ(plan.unUploadCount(), 0);
    // The second run of the same runner updates the row, which is pending
    // again (the record holds upload 0).
    plan.setStartTime(QStringLiteral("20150102000000000"));
    plan.commit();
    EXPECT_EQ(plan._id(), id);
    EXPECT_EQ(plan.rowCount(), 1);
    EXPECT_EQ(plan.unUploadCount(), 1);
    NQPlanConfig back;
    back.moveToUploadPosition(0);
    EXPECT_EQ(back.startTime(), QStringLiteral("20150102000000000"));
    EXPECT_EQ(back.totalRecvAndSend(), 3000000000LL);
    // The state was set before the first commit only; the second commit writes it again from the
    // object, so it is still Finished.
    EXPECT_EQ(back.planState(), 2);
}

TEST(ReportRecords, ScoresStopAtEachTypesDailyCap)
{
    struct Case { int type; const char* points; int awards; };
    const Case cases[] = {{0, "50", 4}, {1, "20", 5}, {2, "10", 5}, {3, "10", 5}};
    NQScoreReport table;
    // Yesterday's awards and an award at exactly midnight do not count.
    const QString yesterday = DateTimeUtils::getTimeFormat(QDateTime::currentDateTime().addDays(-1));
    const QString midnight = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    // Six rows for each of the two times exceed the cap of 5 for type 1. If either group counted
    // as today's, the first award of that type would be refused.
    for (const QString& t : {yesterday, midnight})
        for (int i = 0; i < 6; ++i) {
            NQScoreReport old;
            old.setRecTime(t);
            old.setSCORE(QStringLiteral("20"));
            old.setTYPEID(QStringLiteral("1"));
            old.commit();
        }
    const int before = table.rowCount();
    for (const Case& c : cases) {
        for (int i = 0; i < c.awards; ++i)
            EXPECT_TRUE(NQScoreManager::reportScore(c.type)) << c.type << " award " << i;
        EXPECT_FALSE(NQScoreManager::reportScore(c.type)) << c.type;
        // The comparison is strict, which leaves out the rows stored at exactly midnight.
        EXPECT_EQ(table.rowCountWith(QStringLiteral("TYPEID=? AND recTime > ?"), {QString::number(c.type), midnight}),
                  c.awards);
        // Type 1 also has the 12 older rows, which were stored with the same 20 points.
        EXPECT_EQ(table.rowCountWith(QStringLiteral("TYPEID=? AND SCORE=?"), {QString::number(c.type),
                                                                             QString::fromLatin1(c.points)}),
                  c.awards + (c.type == 1 ? 12 : 0));
    }
    // The caps add up to 4 + 5 + 5 + 5 = 19, so the refused attempts stored nothing.
    EXPECT_EQ(table.rowCount(), before + 19);
    EXPECT_FALSE(NQScoreManager::reportScore(4));
    NQScoreReport line;
    // The older rows are pending too and fill the positions below this one, so this is the first
    // award made above, of type 0 and worth 50 points.
    line.moveToUploadPosition(before);
    EXPECT_EQ(resultFields(line.toReportStr()).value(3), QStringLiteral("50"));
    EXPECT_EQ(line.wsno(), 0);
    EXPECT_EQ(line.TIME(), line.recTime());
}
