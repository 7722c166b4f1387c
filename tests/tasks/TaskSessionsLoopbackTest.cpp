// Each task class runs real sessions end to end against peers on loopback,
// driven the way the plan runners and screens drive them: the task record
// of the code, the rows of the selected item, the record stored, the task
// started (the rate tasks' first session and the page task's further
// sessions started by the "screen"), every result row carrying the run's
// task id and its own session id. DNS lookups need a name server of their
// own and run in tests/integration.
#include "TaskTestSupport.h"

#include "FtpPeer.h"
#include "IcmpEchoRecorder.h"
#include "TestSupport.h"

#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQSpeedTestConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "engine/NQSessionManager.h"
#include "engine/NQSignalSnapshot.h"
#include "probes/rate/NQSpeedTestPingDelay.h"

#include "CountingSnapshots.h"
#include "MediaClipServer.h"

#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace taskstest;
using namespace plenvix::test;

namespace {

class TaskSessions : public TasksDb {
protected:
    // How the screen of the task takes part.
    enum class Screen {
        None,          // the task steps itself
        StartsFirst,   // the speed screen starts the first session
        StepsEach,     // the page or video screen starts every next session
                       // once a session has finished (a failed video
                       // session sends its error, then its finish)
    };

    // Runs the task of the code over its selected rows to its end and
    // returns the task record.
    std::shared_ptr<NQTaskManager> run(int code, Screen screen, int boundMs = 90000)
    {
        auto rec = record(code);
        auto task = rec->taskClass();
        task->loadSessionConfig();
        EXPECT_TRUE(task->hasSession());
        if (!task->sessionArray().isEmpty()) {
            rec->setTaskTypeId(task->sessionArray().first()->ID());
            rec->setTaskTypeName(task->sessionArray().first()->Name());
        }
        rec->commit();
        task->setTaskId(rec->_id());
        task->setTaskDelegate(&events);
        task->setController(&controller);
        std::weak_ptr<NQTaskBaseClass> weak = task;
        events.onEvent = [weak, screen](const QString& name, const QVariantMap&) {
            const bool step = (screen == Screen::StartsFirst && name == QLatin1String("onTaskStart"))
                || (screen == Screen::StepsEach && name == QLatin1String("onTaskSessionFinish"));
            if (step)
                QTimer::singleShot(0, [weak] {
                    if (auto t = weak.lock())
                        t->runNextSession();
                });
        };
        task->runTask();
        EXPECT_TRUE(waitFor([&] { return events.count("onTaskFinish") + events.count("onTaskCancel") > 0; }, boundMs))
            << events.names().join(' ').toStdString();
        spin(300);
        rec->setTime(1);
        rec->commit();
        return rec;
    }

    // The result rows of the run in a table: one per session, each naming a
    // stored session of its own.
    void expectOneRowPerSession(const QString& table, int taskId, int sessions)
    {
        const QList<QVariantMap> rows = db().queryArray(
            QStringLiteral("select * from %1 where taskId = ? order by _id").arg(table), {taskId});
        ASSERT_EQ(rows.size(), sessions) << table.toStdString();
        QList<int> sessionIds;
        for (const QVariantMap& row : rows) {
            const int sessionId = row.value("sessionId").toInt();
            EXPECT_EQ(count("select count(*) from Session_Manager where _id = ?", {sessionId}), 1);
            EXPECT_FALSE(sessionIds.contains(sessionId));
            sessionIds << sessionId;
        }
        EXPECT_EQ(NQSessionManager().rowCount(), sessions);
    }

    CountingSnapshots snapshots;
    TaskEvents events;
    QObject controller;
};

} // namespace

TEST_F(TaskSessions, PingTaskPingsLoopback)
{
    QString why;
    if (!canOpenIcmpSocket(&why))
        GTEST_SKIP() << why.toStdString();
    NQPingConfig row;
    row.setID(7);
    row.setName(QStringLiteral("Loopback's"));
    row.setDesName(QStringLiteral("lo"));
    row.setDest(QStringLiteral("127.0.0.1"));
    row.setLoop(QStringLiteral("2"));
    row.setPackageSize(QStringLiteral("32"));
    row.setTimeout(2);
    row.setIsSelect(1);
    row.setCustomerSelected(1);
    row.commit();

    auto rec = run(NQTaskType::Ping, Screen::None);
    EXPECT_EQ(events.milestones(), (QStringList{"onTaskStart", "onTaskSessionFinish", "onTaskFinish"}));
    expectOneRowPerSession(QStringLiteral("Report_Ping"), rec->_id(), 1);
    EXPECT_GE(events.count("onTaskInfo"), 2) << "one info per echo";
    EXPECT_EQ(rec->taskTypeName(), "Loopback's");
}

TEST_F(TaskSessions, TracerouteTaskReachesLoopback)
{
    NQTraceRouteConfig row;
    row.setID(7);
    row.setName(QStringLiteral("Trace"));
    row.setDesName(QStringLiteral("lo"));
    row.setDest(QStringLiteral("http://127.0.0.1/index.html"));
    row.setTTL(QStringLiteral("5"));
    row.setTimeout(2);
    row.setIsSelect(1);
    row.setCustomerSelected(1);
    row.commit();

    auto rec = run(NQTaskType::TraceRoute, Screen::None);
    EXPECT_EQ(events.milestones(), (QStringList{"onTaskStart", "onTaskSessionFinish", "onTaskFinish"}));
    expectOneRowPerSession(QStringLiteral("Report_Traceroute"), rec->_id(), 1);
}

// The page task steps only when its screen asks: two refused fetches, each
// stored as a failed result.
TEST_F(TaskSessions, PageTaskStepsWithItsScreen)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    for (const char* name : {"P1", "P2"}) {
        NQHttpConfig row;
        row.setID(7);
        row.setName(QStringLiteral("Pages"));
        row.setDesName(QString::fromLatin1(name));
        row.setDest(QStringLiteral("http://127.0.0.1:%1/%2.html").arg(port).arg(QString::fromLatin1(name)));
        row.setTimeout(3);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.commit();
    }

    auto rec = run(NQTaskType::Http, Screen::StepsEach);
    EXPECT_EQ(events.milestones(), (QStringList{"onTaskStart", "onTaskSessionStart", "onTaskSessionFinish",
                                                "onTaskSessionStart", "onTaskSessionFinish", "onTaskFinish"}));
    expectOneRowPerSession(QStringLiteral("Report_Http"), rec->_id(), 2);
}

// The video task plays each row through the video probe and steps with its
// screen: a served clip plays for its Duration and a refused address fails;
// each leaves its row.
TEST_F(TaskSessions, VideoTaskPlaysServedClipsAndStepsWithItsScreen)
{
    const QByteArray clip = makeClip(QStringLiteral("task-clip"), 3);
    if (clip.isEmpty())
        GTEST_SKIP() << "ffmpeg could not make a clip";
    MediaClipServer server;
    server.setClip(clip);
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 refused = closed.serverPort();
    closed.close();
    const QList<QPair<QString, QString>> targets{
        {QStringLiteral("V1"), server.url()},
        {QStringLiteral("V2"), QStringLiteral("http://127.0.0.1:%1/clip.mp4").arg(refused)},
    };
    for (const auto& [name, dest] : targets) {
        NQMediaConfig row;
        row.setID(7);
        row.setName(QStringLiteral("Clips"));
        row.setDesName(name);
        row.setDest(dest);
        row.setDuration(QStringLiteral("1"));
        row.setTimeout(10);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.commit();
    }

    auto rec = run(NQTaskType::Media, Screen::StepsEach);
    EXPECT_EQ(events.milestones(),
              (QStringList{"onTaskStart", "onTaskSessionStart", "onTaskSessionFinish", "onTaskSessionStart",
                           "onTaskSessionError", "onTaskError", "onTaskSessionFinish", "onTaskFinish"}));
    const QList<QVariantMap> rows = db().queryArray(
        QStringLiteral("select * from Report_MedioRate where taskId = ? order by _id"), {rec->_id()});
    ASSERT_EQ(rows.size(), 2);
}

// Download and upload rate against the test server stand-in; the item of
// the download task also holds an upload target.
TEST_F(TaskSessions, RateTasksRunAfterTheScreenStartsThem)
{
    TestServerProcess server;
    ASSERT_TRUE(server.start());
    controller.setProperty(NQSpeedTestPingDelay::PropertyName, QStringLiteral("3.0"));
    auto store = [&](int id, const QString& name, const QString& path, const QString& mode) {
        NQHttpRateConfig row;
        row.setID(id);
        row.setName(QStringLiteral("Rates"));
        row.setDesName(name);
        row.setDest(server.baseUrl() + path);
        row.setTransMode(mode);
        row.setUploadFileSize(QStringLiteral("200000"));
        row.setTimeout(5);
        row.setIsSelect(1);
        row.commit();
    };
    store(7, QStringLiteral("down"), QStringLiteral("/download/200000"), QStringLiteral("1"));
    store(7, QStringLiteral("up"), QStringLiteral("/upload"), QStringLiteral("2"));
    store(9, QStringLiteral("up only"), QStringLiteral("/upload"), QStringLiteral("2"));

    auto down = run(NQTaskType::HttpRate, Screen::StartsFirst);
    EXPECT_EQ(events.milestones(),
              (QStringList{"onTaskStart", "onTaskSessionFinish", "onTaskSessionFinish", "onTaskFinish"}));
    expectOneRowPerSession(QStringLiteral("Report_HttpRate"), down->_id(), 2);

    events.events.clear();
    db().execSql(QStringLiteral("delete from Session_Manager"));
    db().execSql(QStringLiteral("update HttpRate_Config set isSelect = 0 where ID = 7"));
    auto up = run(NQTaskType::HttpUploadRate, Screen::StartsFirst);
    EXPECT_EQ(events.milestones(), (QStringList{"onTaskStart", "onTaskSessionFinish", "onTaskFinish"}));
    expectOneRowPerSession(QStringLiteral("Report_HttpRate"), up->_id(), 1);
}

// The speed-test task is skipped by the plan runners (it never reports
// rows), but its sessions run when it is started.
TEST_F(TaskSessions, SpeedTestTaskRunsOneSessionPerName)
{
    TestServerProcess server;
    ASSERT_TRUE(server.start());
    NQSpeedTestConfig row;
    row.setID(3);
    row.setName(QStringLiteral("Speed"));
    row.setDesName(QStringLiteral("stand-in"));
    row.setOwnText(QStringLiteral("Dest"), server.baseUrl() + QStringLiteral("/download/100000"));
    row.setTimeout(5);
    row.commit();

    auto rec = record(NQTaskType::SpeedTest);
    auto task = rec->taskClass();
    task->loadSessionConfig();
    EXPECT_FALSE(task->hasSession());
    ASSERT_EQ(task->sessionArray().size(), 1);
    rec->commit();
    task->setTaskId(rec->_id());
    task->setTaskDelegate(&events);
    task->runTask();
    ASSERT_TRUE(waitFor([&] { return events.count("onTaskFinish") > 0; }, 60000));
    spin(300);
    EXPECT_EQ(events.milestones(), (QStringList{"onTaskStart", "onTaskSessionFinish", "onTaskFinish"}));
    expectOneRowPerSession(QStringLiteral("SpeedTest_Report"), rec->_id(), 1);
}

// FTP both directions: the mixed item downloads, then uploads.
TEST_F(TaskSessions, FtpTaskDownloadsThenUploads)
{
    const QString why = FtpPeer::unavailableReason();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    FtpPeer peer;
    FtpPeer::Options options;
    options.users = {QStringLiteral("tester:secret")};
    options.files = {QStringLiteral("pub/data.bin=100000")};
    options.folders = {QStringLiteral("up")};
    QString error;
    ASSERT_TRUE(peer.start(options, &error)) << error.toStdString();
    // The FTP probes transfer by the row's upload size: an empty one downloads.
    auto store = [&](const QString& name, const QString& path, const QString& mode, const QString& uploadSize) {
        NQFtpConfig row;
        row.setID(7);
        row.setName(QStringLiteral("FTP"));
        row.setDesName(name);
        row.setIP(QStringLiteral("127.0.0.1"));
        row.setPort(QString::number(peer.port()));
        row.setLogin(QStringLiteral("tester"));
        row.setPassword(QStringLiteral("secret"));
        row.setFileFullPath(path);
        row.setUploadFileSize(uploadSize);
        row.setTransMode(mode);
        row.setTimeout(5);
        row.setIsSelect(1);
        row.commit();
    };
    store(QStringLiteral("down"), QStringLiteral("/pub/data.bin"), QStringLiteral("1"), QStringLiteral(""));
    store(QStringLiteral("up"), QStringLiteral("/up/x.dat"), QStringLiteral("2"), QStringLiteral("100000"));

    auto rec = run(NQTaskType::Ftp, Screen::None);
    EXPECT_EQ(events.milestones(),
              (QStringList{"onTaskStart", "onTaskSessionFinish", "onTaskSessionFinish", "onTaskFinish"}));
    expectOneRowPerSession(QStringLiteral("Report_FTP"), rec->_id(), 2);
    const QList<QVariantMap> rows = db().queryArray(QStringLiteral("select * from Report_FTP order by _id"));
    EXPECT_NE(rows.value(0).value("DNAVGRATE").toString(), "0");
    EXPECT_NE(rows.value(1).value("UPAVGRATE").toString(), "0");
    EXPECT_FALSE(peer.waitForEvent(QStringLiteral("file_sent")).isEmpty());
    EXPECT_FALSE(peer.waitForEvent(QStringLiteral("file_received")).isEmpty());
}
