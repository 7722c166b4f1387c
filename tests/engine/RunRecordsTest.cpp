#include "FreshDatabase.h"

#include "engine/NQSessionManager.h"
#include "engine/NQTaskManager.h"
#include "reports/NQSpeedTestReport.h"

#include <QRegularExpression>

namespace {

using RunRecords = FreshDatabase;

// Stores one task run and returns its id.
int storeTask(int taskType, const QString& startTime, int isSilence = 0, int upload = 0)
{
    NQTaskManager t;
    t.setTaskType(taskType);
    t.setStartTime(startTime);
    t.setDesc(startTime);
    t.setIsSilence(isSilence);
    t.setUpload(upload);
    t.commit();
    return t._id();
}

int storeSession(int taskType, const QString& startTime)
{
    NQSessionManager s;
    s.setTaskType(taskType);
    s.setStartTime(startTime);
    s.setDesc(startTime);
    s.commit();
    return s._id();
}

} // namespace

TEST_F(RunRecords, TaskRowStatementsAndRoundTrip)
{
    observe();
    NQTaskManager t;
    EXPECT_EQ(seen(), (QStringList{"create table if not exists Task_Manager (_id integer primary key autoincrement,"
                                   "wsno int,planId int,taskTypeId int,taskTypeName text,reportId int,taskType int,"
                                   "configId int,startTime text,endTime text,desc text,status int,upload int,isSilence int,hide int)"}));
    EXPECT_EQ(t._id(), -1);
    EXPECT_EQ(t.taskTypeId(), -1);
    EXPECT_EQ(t.taskType(), -1);
    EXPECT_EQ(t.status(), 0);
    EXPECT_EQ(t.taskTypeName(), "");

    t.setWsno(1);
    t.setPlanId(2);
    t.setTaskTypeId(3);
    t.setTaskTypeName("O'Brien's page test");
    t.setReportId(5);
    t.setTaskType(8);
    t.setConfigId(7);
    t.setStartTime("2024-05-01 10:00:00");
    t.setEndTime("2024-05-01 10:01:00");
    t.setDesc("2024-05-01 10:00:00");
    t.setStatus(9);
    t.setUpload(0);
    t.setIsSilence(1);
    t.setHide(1);
    clearSeen();
    t.commit();
    EXPECT_EQ(seen(), QStringList{"insert into Task_Manager (wsno,planId,taskTypeId,taskTypeName,reportId,taskType,configId,"
                                  "startTime,endTime,desc,status,upload,isSilence,hide) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
                                  "returning *"});
    ASSERT_EQ(t._id(), 1);

    t.setEndTime("2024-05-01 10:02:00");
    clearSeen();
    t.commit();
    EXPECT_EQ(seen().value(1), "update Task_Manager  set wsno=?,planId=?,taskTypeId=?,taskTypeName=?,reportId=?,taskType=?,"
                               "configId=?,startTime=?,endTime=?,desc=?,status=?,upload=?,isSilence=?,hide=? where _id=?");

    NQTaskManager back;
    back.moveTosql("_id = ?", {1});
    EXPECT_EQ(back._id(), 1);
    EXPECT_EQ(back.wsno(), 1);
    EXPECT_EQ(back.planId(), 2);
    EXPECT_EQ(back.taskTypeId(), 3);
    EXPECT_EQ(back.taskTypeName(), "O'Brien's page test");
    EXPECT_EQ(back.reportId(), 5);
    EXPECT_EQ(back.taskType(), 8);
    EXPECT_EQ(back.configId(), 7);
    EXPECT_EQ(back.startTime(), "2024-05-01 10:00:00");
    EXPECT_EQ(back.endTime(), "2024-05-01 10:02:00");
    EXPECT_EQ(back.desc(), "2024-05-01 10:00:00");
    EXPECT_EQ(back.status(), 9);
    EXPECT_EQ(back.isSilence(), 1);
    EXPECT_EQ(back.hide(), 1);
    EXPECT_EQ(back.rowCount(), 1);
    // Numbers are stored as integers.
    EXPECT_EQ(db().rowCount("select count(*) from Task_Manager where typeof(taskType) = 'integer'"), 1);
}

TEST_F(RunRecords, TaskPositionsFollowTheRecordsOwnTypeAndSkipSilentRuns)
{
    const int a = storeTask(3, "2024-05-01 10:00:00");
    storeTask(4, "2024-05-01 11:00:00");
    storeTask(3, "2024-05-01 12:00:00", 1); // a diagnosis run
    const int d = storeTask(3, "2024-05-01 13:00:00");
    const int e = storeTask(3, "2024-05-01 09:00:00");

    NQTaskManager t;
    EXPECT_EQ(t.getTaskCount(3), 3);
    EXPECT_EQ(t.getTaskCount(4), 1);
    EXPECT_EQ(t.getTaskCount(5), 0);

    t.setTaskType(3);
    t.moveToPosition(0);
    EXPECT_EQ(t._id(), a);
    t.moveToPosition(1);
    EXPECT_EQ(t._id(), d);

    // Newest start first.
    t.moveReportListToPosition(0);
    EXPECT_EQ(t._id(), d);
    EXPECT_EQ(t.taskType(), 3);
    t.moveReportListToPosition(2);
    EXPECT_EQ(t._id(), e);

    // Past the end the record falls to its empty values.
    t.setTaskType(3);
    t.moveReportListToPosition(3);
    EXPECT_EQ(t._id(), 0);
    EXPECT_EQ(t.taskType(), 0);
    EXPECT_EQ(t.taskTypeId(), 0);
    EXPECT_TRUE(t.startTime().isEmpty());

    // The base loaders are still there beside the override.
    t.moveToPosition(QStringLiteral("select * from Task_Manager where taskType = ?"), 0, {4});
    EXPECT_EQ(t.taskType(), 4);
}

TEST_F(RunRecords, TaskUploadFlagTimesAndCancelledPlanCleanUp)
{
    storeTask(3, "2024-05-01 09:59:59");
    storeTask(3, "2024-05-01 10:00:00");
    storeTask(3, "2024-05-01 10:00:01");
    NQTaskManager t;

    t.setUploadFlag();
    EXPECT_EQ(t.rowCountWith("upload = 1"), 3);

    t.deleteAfterDate(QDateTime());
    EXPECT_EQ(t.rowCount(), 3);
    t.deleteAfterDate(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0)));
    EXPECT_EQ(t.rowCount(), 1);
    t.moveToLast();
    EXPECT_EQ(t.startTime(), "2024-05-01 09:59:59");

    NQTaskManager timed;
    timed.setTime(2);
    EXPECT_EQ(timed.startTime(), "");
    EXPECT_EQ(timed.endTime(), "");
    timed.setTime(0);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(timed.startTime()).hasMatch());
    EXPECT_EQ(timed.endTime(), "");
    timed.setTime(1);
    EXPECT_FALSE(timed.endTime().isEmpty());
}

TEST_F(RunRecords, SessionRowsRoundTripAndSelectByTaskType)
{
    observe();
    NQSessionManager s;
    EXPECT_EQ(seen(), (QStringList{"create table if not exists Session_Manager (_id integer primary key autoincrement,"
                                   "wsno int,planId int,reportId int,taskType int,configId int,startTime text,"
                                   "endTime text,desc text,status int,upload int,hide int)"}));
    EXPECT_EQ(s.taskType(), -1);
    EXPECT_EQ(s.wsno(), -1);
    EXPECT_EQ(s.upload(), 0);

    // Three sessions as a task stores them: increasing ids, desc = startTime.
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
        NQSessionManager row;
        row.setTime(0);
        row.setDesc(row.startTime());
        row.commit();
        ids << row._id();
    }
    EXPECT_EQ(ids, (QList<int>{1, 2, 3}));
    for (const QVariantMap& row : s.getArray()) {
        EXPECT_EQ(row.value("taskType").toInt(), -1);
        EXPECT_EQ(row.value("desc"), row.value("startTime"));
        EXPECT_EQ(row.value("endTime").toString(), "");
    }

    const int typed = storeSession(5, "2024-05-01 10:00:00");
    EXPECT_EQ(s.getTaskCount(-1), 3);
    EXPECT_EQ(s.getTaskCount(5), 1);
    s.setTaskType(5);
    s.moveToPosition(0);
    EXPECT_EQ(s._id(), typed);
    EXPECT_EQ(s.startTime(), "2024-05-01 10:00:00");
    s.setTaskType(-1);
    s.moveToPosition(2);
    EXPECT_EQ(s._id(), 3);
    s.moveToPosition(3);
    EXPECT_EQ(s._id(), 0);

    s.setUploadFlag();
    EXPECT_EQ(s.rowCountWith("upload = 1"), 4);
    s.deleteAfterDate(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0)));
    // Every session started at or after the moment goes; the stored ones
    // started now, which is later.
    EXPECT_EQ(s.rowCount(), 0);
    storeSession(5, "2024-04-30 23:59:59");
    s.deleteAfterDate(QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0)));
    EXPECT_EQ(s.rowCount(), 1);
}

// A run is dropped only while no result of any kind carries its id.
TEST_F(RunRecords, ARunWithoutResultsIsRemovedAndOneWithResultsStays)
{
    NQTaskManager unstored;
    EXPECT_FALSE(unstored.removeIfWithoutResults());

    NQTaskManager empty;
    empty.setTaskType(4);
    empty.setTime(0);
    empty.commit();
    NQTaskManager measured;
    measured.setTaskType(4);
    measured.setTime(0);
    measured.commit();
    // A result of a kind other than the run's own type still counts.
    NQSpeedTestReport result;
    result.setTaskId(measured._id());
    result.commit();

    EXPECT_FALSE(empty.hasResults());
    EXPECT_TRUE(measured.hasResults());
    EXPECT_TRUE(empty.removeIfWithoutResults());
    EXPECT_FALSE(measured.removeIfWithoutResults());
    EXPECT_EQ(NQTaskManager().getTaskCount(4), 1);
    EXPECT_EQ(db().rowCount(QStringLiteral("select count(*) from Task_Manager where _id=?"), {measured._id()}), 1);
}

// Ending a run stores its end time in the row it has; a row that a cancelled
// run's clean-up deleted meanwhile stays deleted (a late end would otherwise
// store the run anew).
TEST_F(RunRecords, AnEndTimeIsStoredOnlyInARowThatIsStillThere)
{
    NQTaskManager task;
    NQSessionManager session;
    for (NQDbTableClass* record : {static_cast<NQDbTableClass*>(&task), static_cast<NQDbTableClass*>(&session)})
        record->commit();
    EXPECT_FALSE(NQTaskManager().storeEndTime()) << "a record never stored";

    EXPECT_TRUE(task.storeEndTime());
    EXPECT_TRUE(session.storeEndTime());
    EXPECT_EQ(task.rowCountWith(QStringLiteral("ifnull(endTime,'')<>''")), 1);
    EXPECT_EQ(session.rowCountWith(QStringLiteral("ifnull(endTime,'')<>''")), 1);

    task.remove();
    session.remove();
    EXPECT_FALSE(task.storeEndTime());
    EXPECT_FALSE(session.storeEndTime());
    EXPECT_EQ(task.rowCount(), 0);
    EXPECT_EQ(session.rowCount(), 0);
}
