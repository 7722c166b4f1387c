// The task record's dispatch and its run operations: the task class of every
// code, unknown codes, the screen reference, starting and stopping through
// the record, a stop before a rate task's first session, and the clean-up of
// uploaded runs of earlier days at local midnight.
#include "TaskTestSupport.h"

#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "engine/NQSessionManager.h"
#include "reports/NQRadioCoverageReport.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportPing.h"
#include "reports/NQScoreReport.h"

#include <QDate>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace taskstest;

namespace {

using TaskRecord = TasksDb;

class Screen : public QObject, public TaskEvents {};

} // namespace

TEST_F(TaskRecord, EveryCodeMakesItsTaskClassAndOtherCodesNone)
{
    const QMap<int, QString> expected{
        {0, "NQTaskFtp"}, {1, "NQTaskFtpDownload"}, {2, "NQTaskFtpUpload"}, {3, "NQTaskPing"},
        {4, "NQTaskHttp"}, {5, "NQTaskDNS"}, {6, "NQTaskRadioCoverage"}, {7, "NQTaskSpeedTest"},
        {8, "NQTaskHttpRate"}, {9, "NQTaskHttpUploadRate"}, {10, "NQTaskMedia"}, {11, "NQTaskTraceRoute"},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key());
        NQTaskManager rec;
        rec.loadDefaultConfig(it.key());
        EXPECT_EQ(rec.taskType(), it.key());
        ASSERT_TRUE(rec.taskClass());
        EXPECT_EQ(QString::fromLatin1(rec.taskClass()->metaObject()->className()), it.value());
    }

    for (int code : {12, -1, 100}) {
        SCOPED_TRACE(code);
        NQTaskManager rec;
        rec.loadDefaultConfig(code);
        EXPECT_EQ(rec.taskType(), code);
        EXPECT_FALSE(rec.taskClass());
        // Every task operation of the record then does nothing.
        rec.taskRun();
        rec.taskStop();
        EXPECT_FALSE(rec.startTime().isEmpty());
    }

    // Without the task classes installed no task is made.
    NQTaskManager::setTaskFactory({});
    NQTaskManager bare;
    bare.loadDefaultConfig(3);
    EXPECT_FALSE(bare.taskClass());
    EXPECT_EQ(bare.taskType(), 3);
    installTaskClasses();
    EXPECT_TRUE(NQTaskManager::hasTaskFactory());
}

TEST_F(TaskRecord, ColumnsInTableOrderAndARoundTripWithAQuote)
{
    auto rec = record(NQTaskType::Ping);
    rec->setTaskTypeId(7);
    rec->setTaskTypeName(QStringLiteral("Tom's pings"));
    rec->commit();
    ASSERT_GT(rec->_id(), 0);

    QStringList columns;
    for (const QVariantMap& c : db().queryArray(QStringLiteral("pragma table_info(Task_Manager)")))
        columns << c.value("name").toString();
    EXPECT_EQ(columns, (QStringList{"_id", "wsno", "planId", "taskTypeId", "taskTypeName", "reportId", "taskType",
                                    "configId", "startTime", "endTime", "desc", "status", "upload", "isSilence",
                                    "hide"}));

    NQTaskManager back;
    back.moveTosql(QStringLiteral("_id = ?"), {rec->_id()});
    EXPECT_EQ(back.taskTypeName(), "Tom's pings");
    EXPECT_EQ(back.taskType(), 3);
    EXPECT_EQ(back.taskTypeId(), 7);
    EXPECT_EQ(back.desc(), rec->startTime());
    EXPECT_FALSE(back.taskClass()) << "a loaded row has no task object";
}

TEST_F(TaskRecord, TheScreenReferenceReadsNullOnceTheScreenIsGone)
{
    NQTaskManager rec;
    EXPECT_EQ(rec.taskVC(), nullptr);
    EXPECT_EQ(rec.taskVCDelegate(), nullptr);

    auto screen = std::make_unique<Screen>();
    rec.setTaskVC(screen.get());
    EXPECT_EQ(rec.taskVC(), screen.get());
    EXPECT_EQ(rec.taskVCDelegate(), static_cast<NQTaskClassDelegate*>(screen.get()));
    screen.reset();
    EXPECT_EQ(rec.taskVC(), nullptr);
    EXPECT_EQ(rec.taskVCDelegate(), nullptr);

    // A screen that receives no task events is a screen without a receiver.
    QObject plain;
    rec.setTaskVC(&plain);
    EXPECT_EQ(rec.taskVC(), &plain);
    EXPECT_EQ(rec.taskVCDelegate(), nullptr);
}

// A rate task waits for its screen to start the first session. A stop in
// that wait cancels the task: the screen's later step starts nothing, and
// no session or result row appears.
TEST_F(TaskRecord, StopBeforeARateTasksFirstSessionLeavesNoRows)
{
    storeRows<NQHttpRateConfig>({{.id = 7, .name = "Down", .desName = "A", .transMode = "1", .isSelect = 1}});
    auto rec = record(NQTaskType::HttpRate);
    auto task = rec->taskClass();
    task->loadSessionConfig();
    ASSERT_TRUE(task->hasSession());
    rec->commit();
    task->setTaskId(rec->_id());
    TaskEvents events;
    task->setTaskDelegate(&events);

    rec->taskRun();
    EXPECT_EQ(events.names(), QStringList{"onTaskStart"});
    EXPECT_FALSE(task->startTime().isEmpty());
    rec->taskStop();
    EXPECT_EQ(events.names(), (QStringList{"onTaskStart", "onTaskCancel"}));
    EXPECT_TRUE(task->isCancel());
    rec->taskStop(); // a second stop changes nothing
    task->runNextSession();
    plenvix::test::spin(100);
    EXPECT_EQ(events.names(), (QStringList{"onTaskStart", "onTaskCancel"}));
    EXPECT_EQ(NQSessionManager().rowCount(), 0);
    EXPECT_EQ(NQReportHttpRate().rowCount(), 0);

    // A stop before the task was started at all does nothing.
    auto idle = record(NQTaskType::HttpUploadRate);
    TaskEvents idleEvents;
    idle->taskClass()->setTaskDelegate(&idleEvents);
    idle->taskStop();
    EXPECT_TRUE(idleEvents.names().isEmpty());
    EXPECT_FALSE(idle->taskClass()->isCancel());
}

// Uploaded runs that started before today's local midnight go, with their
// results; unsent runs, runs of today and the run that started exactly at
// midnight stay. Sessions are not touched.
TEST_F(TaskRecord, CleanUpOfUploadedRunsBeforeLocalMidnight)
{
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Asia/Shanghai"));
    const QDate today = QDate::currentDate();
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    const QString yesterday = today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(NQTaskManager::todayBoundary(), day + " 00:00:00");

    struct Run {
        QString name;
        QString startTime;
        int upload;
        bool goes;
        int id = 0;
    };
    QList<Run> runs{
        {"uploaded yesterday morning", yesterday + " 08:00:00", 1, true},
        {"uploaded a second before midnight", yesterday + " 23:59:59", 1, true},
        {"unsent yesterday", yesterday + " 12:00:00", 0, false},
        {"uploaded at midnight", day + " 00:00:00", 1, false},
        {"uploaded today", day + " 00:00:01", 1, false},
    };
    for (Run& r : runs) {
        NQTaskManager t;
        t.setTaskType(NQTaskType::Ping);
        t.setTaskTypeName(r.name);
        t.setStartTime(r.startTime);
        t.setUpload(r.upload);
        t.commit();
        r.id = t._id();
        NQReportPing ping;
        ping.setTaskId(r.id);
        ping.commit();
        NQRadioCoverageReport sample;
        sample.setTaskId(r.id);
        sample.commit();
        NQScoreReport score;
        score.setTaskId(r.id);
        score.commit();
        NQSessionManager s;
        s.setStartTime(r.startTime);
        s.commit();
    }

    NQTaskManager().deleteUploadedReportBeforeToday();
    if (QDate::currentDate() != today)
        GTEST_SKIP() << "the day changed during the test";

    for (const Run& r : runs) {
        SCOPED_TRACE(r.name.toStdString());
        const int stays = r.goes ? 0 : 1;
        EXPECT_EQ(count("select count(*) from Task_Manager where _id = ?", {r.id}), stays);
        EXPECT_EQ(count("select count(*) from Report_Ping where taskId = ?", {r.id}), stays);
        EXPECT_EQ(count("select count(*) from RadioCoverage_Report where taskId = ?", {r.id}), stays);
        EXPECT_EQ(count("select count(*) from Score_Report where taskId = ?", {r.id}), stays);
    }
    EXPECT_EQ(NQSessionManager().rowCount(), runs.size());
}

// The result half alone, and the results of runs after a moment.
TEST_F(TaskRecord, ResultOnlyCleanUps)
{
    const QDate today = QDate::currentDate();
    const QString yesterday = today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    auto store = [](const QString& startTime, int upload) {
        NQTaskManager t;
        t.setStartTime(startTime);
        t.setUpload(upload);
        t.commit();
        NQReportPing ping;
        ping.setTaskId(t._id());
        ping.commit();
        return t._id();
    };
    const int old = store(yesterday + " 09:00:00", 1);
    const int oldUnsent = store(yesterday + " 10:00:00", 0);
    const int late = store(yesterday + " 11:00:00", 0);

    NQTaskManager().deleteUploadedTaskReportBeforeToday();
    if (QDate::currentDate() != today)
        GTEST_SKIP() << "the day changed during the test";
    EXPECT_EQ(NQTaskManager().rowCount(), 3) << "the runs stay";
    EXPECT_EQ(count("select count(*) from Report_Ping where taskId = ?", {old}), 0);
    EXPECT_EQ(count("select count(*) from Report_Ping where taskId = ?", {oldUnsent}), 1);

    NQTaskManager().deleteUploadedTaskReportAfterDate(
        QDateTime::fromString(yesterday + " 10:00:00", QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(count("select count(*) from Report_Ping where taskId = ?", {oldUnsent}), 1) << "not after the moment";
    EXPECT_EQ(count("select count(*) from Report_Ping where taskId = ?", {late}), 0);
    NQTaskManager().deleteUploadedTaskReportAfterDate(QDateTime());
    EXPECT_EQ(count("select count(*) from Report_Ping where taskId = ?", {oldUnsent}), 1);
}
