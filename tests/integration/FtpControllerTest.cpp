// The FTP transfer controller against a real FTP server (pyftpdlib on
// loopback): downloads and uploads with their progress, log lines and done
// event, passive and active mode as the server sees them, failures that end
// in a done event, and cancellation on the worker thread.
#include "probes/ftp/FtpController.h"
#include "probes/ftp/FtpSessionThread.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include "FtpPeer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>

using namespace plenvix::test;

namespace {

// The one account of these tests. startPeer() gives it to the server as "tester:secret" and
// downloadParameters() sends the same two strings, so both sides follow a change here.
const QString kUser = QStringLiteral("tester");
const QString kPassword = QStringLiteral("secret");

// Records every event, and on which thread it came.
struct Recorder : FtpControllerDelegate {
    QVariantMap startInfo;
    int starts = 0;
    QList<QVariantMap> infos;
    QVariantMap doneInfo;
    int dones = 0;
    // Starts true and is ANDed with the thread check at each session event, so one event off the
    // main thread leaves it false for the rest of the recorder's life.
    bool eventsOnMain = true;

    // Log lines come on the worker thread while the test body may be polling logLines(), so both
    // lists need the lock. It is mutable because logLines() is const. The session events are
    // expected on the main thread, where the tests read them, and go without it.
    mutable std::mutex logMutex;
    QStringList logs;
    QStringList logThreads;

    void onSessionStart(const QVariantMap& info) override
    {
        eventsOnMain = eventsOnMain && MainThread::isMainThread();
        startInfo = info;
        ++starts;
    }
    void onSessionInfo(const QVariantMap& info) override
    {
        eventsOnMain = eventsOnMain && MainThread::isMainThread();
        infos.append(info);
    }
    void onSessionDone(const QVariantMap& info) override
    {
        eventsOnMain = eventsOnMain && MainThread::isMainThread();
        doneInfo = info;
        ++dones;
    }
    void onLogInfo(const QString& text) override
    {
        std::lock_guard<std::mutex> lock(logMutex);
        logs << text;
        logThreads << QThread::currentThread()->objectName();
    }
    // Returns a copy made under the lock, so the caller can search or compare it while the worker
    // goes on appending.
    QStringList logLines() const
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return logs;
    }
    // The state texts in order of arrival. Reports without a "TestState" key are passed over, so
    // the list can be shorter than infos, and empty when no report had a state.
    QStringList states() const
    {
        QStringList list;
        for (const QVariantMap& info : infos) {
            if (info.contains("TestState"))
                list << info.value("TestState").toString();
        }
        return list;
    }
    qint64 lastTransferSize() const
    {
        // -1 keeps "no report carried a size" apart from a reported size of 0. The latest report
        // wins, not the largest.
        qint64 size = -1;
        for (const QVariantMap& info : infos) {
            if (info.contains("transferSize"))
                size = info.value("transferSize").toLongLong();
        }
        return size;
    }
};

// Holds the server, the recorder and the worker for one test. startPeer() comes before
// downloadParameters(), which reads the port from the peer. Tests without an FTP server put their
// own port in afterwards. run() then drives one transfer until the worker has ended.
class FtpControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty reason means the peer can run. A skip in SetUp() also keeps the test body from
        // running.
        const QString why = FtpPeer::unavailableReason();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    void startPeer(FtpPeer::Options options = {})
    {
        // Replaces whatever users the caller set. The files, rate and extra arguments in options
        // are kept.
        options.users = {kUser + ":" + kPassword};
        QString error;
        ASSERT_TRUE(m_peer.start(options, &error)) << error.toStdString();
    }

    QVariantMap downloadParameters(const QString& path, bool passive = true) const
    {
        // "/pub/4M.rar" splits into the name "4M.rar" (6 of 11 characters) and the directory
        // "/pub/", which keeps its trailing slash.
        const QString name = path.section('/', -1);
        const QString dir = path.left(path.size() - name.size());
        // The map has the keys of both directions. An empty uploadFileSize goes with a download,
        // and uploadParameters() turns the same map into an upload by filling in that one value.
        return {
            {"totalSession", 1},
            {"serverAddress", "127.0.0.1"},
            {"serverPort", m_peer.port()},
            {"username", kUser},
            {"password", kPassword},
            {"downloadRemoteDir", dir},
            {"downloadFileName", name},
            {"downloadFilePathName", path},
            {"passiveMode", passive ? 1 : 0},
            {"uploadRemoteDir", dir},
            {"uploadFileName", name},
            {"uploadFileSize", ""},
            {"sessionInterval", 10},
            {"sessionTimeouts", 30},
        };
    }

    QVariantMap uploadParameters(const QString& dir, const QString& size) const
    {
        // "x.dat" only gives downloadParameters() a name to split off. The expected upload log
        // shows "test.txt", and the file on the server is named after the time.
        QVariantMap p = downloadParameters(dir + "x.dat");
        p["uploadFileSize"] = size;
        return p;
    }

    // Runs one transfer to its end (done event and worker ended).
    void run(const QVariantMap& parameters, int boundMs = 60000)
    {
        // A new controller for each run lets a test call run() several times in a loop.
        m_controller = FtpController::create();
        // Set before the worker starts, so that the first log line already has a receiver.
        m_controller->setDelegate(&m_events);
        ASSERT_TRUE(m_thread.start(m_controller, parameters));
        // Waits in slices through waitFor() instead of blocking in wait(): the session events are
        // delivered on this same main thread and have to get through while the transfer runs.
        ASSERT_TRUE(waitFor([&] { return !m_thread.isRunning(); }, boundMs)) << "transfer did not end";
        ASSERT_TRUE(m_thread.wait(1000));
        spin(50); // deliveries queued just before the end
    }

    // Members are destroyed in reverse order of declaration: the thread goes first, while the
    // controller, the recorder it reports to by plain pointer, and the server still exist. Keep
    // m_thread last.
    FtpPeer m_peer;
    Recorder m_events;
    std::shared_ptr<FtpController> m_controller;
    FtpSessionThread m_thread;
};

TEST_F(FtpControllerTest, DownloadOfNamedFileClimbsToFullProgress)
{
    FtpPeer::Options options;
    // Given as path=size. 4194304 is 4 * 1024 * 1024, so here the name and the content agree on
    // the size.
    options.files = {"pub/4M.rar=4194304"};
    options.rate = 1536 * 1024; // about three seconds, so progress reports come in between
    startPeer(options);

    QObject observer;
    QStringList announcements;
    // Registered before run(), because the announcement is made during the login.
    NotificationCenter::defaultCenter().addObserver(&observer, "OnLogInfo", [&](const Notification& n) {
        announcements << n.object.toString();
    });

    run(downloadParameters("/pub/4M.rar"));

    EXPECT_EQ(m_events.starts, 1);
    EXPECT_EQ(m_events.startInfo, (QVariantMap{{"serverAddress", "127.0.0.1"}}));
    // Compared as a whole list, so an extra, missing or reordered line fails. The login line ends
    // in "!" for a download, while the upload test expects a full stop.
    EXPECT_EQ(m_events.logLines(), (QStringList{
        "Start download 4M.rar from 127.0.0.1",
        QString("Connect to 127.0.0.1:%1").arg(m_peer.port()),
        "FTP server connect success.",
        "Login FTP server success!",
        "Set Passive mode",
        "Begin download...",
        "/pub/4M.rar",
        "End download",
        "Ftp session closed",
        "File download success",
    }));
    // Log lines reach the delegate directly on the worker thread, unlike the start, info and done
    // events, which have to come on the main thread.
    for (const QString& thread : m_events.logThreads)
        EXPECT_EQ(thread, "ftpSessionThread");
    EXPECT_TRUE(m_events.eventsOnMain);
    // Leaves time for a late or second announcement to arrive before the list is compared with
    // exactly one entry.
    spin(100);
    EXPECT_EQ(announcements, QStringList{"Login FTP Server."});

    // Progress climbs, in the file-progress form, to 100 %.
    const QStringList states = m_events.states();
    ASSERT_GE(states.size(), 2) << "progress reports while the file arrived";
    const QRegularExpression form(R"(^File Downloading\.\.\. \((\d+\.\d\d)%\)$)");
    QList<double> percents;
    for (const QString& state : states) {
        const auto match = form.match(state);
        ASSERT_TRUE(match.hasMatch()) << state.toStdString();
        percents << match.captured(1).toDouble();
        // From the second value on, each is compared with the one before it. Equal values pass, as
        // two reports may show the same percentage.
        if (percents.size() > 1) {
            EXPECT_GE(percents.last(), percents.at(percents.size() - 2));
        }
    }
    // A first value below 100 shows that reporting began before the file was complete.
    EXPECT_LT(percents.first(), 100.0);
    EXPECT_EQ(states.last(), "File Downloading... (100.00%)");

    // Rate reports carry the expected size and the bytes moved.
    bool sawRate = false;
    for (const QVariantMap& info : m_events.infos) {
        if (!info.contains("TestDataRate"))
            continue;
        // Without this flag the loop would also pass if no rate report had come.
        sawRate = true;
        EXPECT_EQ(info.value("totalFileSize").toLongLong(), 4194304);
        EXPECT_TRUE(info.contains("AvgDataRate"));
    }
    EXPECT_TRUE(sawRate);
    EXPECT_EQ(m_events.lastTransferSize(), 4194304);

    ASSERT_EQ(m_events.dones, 1);
    EXPECT_EQ(m_events.doneInfo.value("result").toString(), "1");
    // "info" carries the error text of a failed transfer, so a success must not have the key.
    EXPECT_FALSE(m_events.doneInfo.contains("info"));
    EXPECT_EQ(m_events.doneInfo.value("fileSize").toString(), "4194304");
    EXPECT_GT(m_events.doneInfo.value("avgRate").toString().toDouble(), 0.0);
    EXPECT_TRUE(QRegularExpression(R"(^\d\d:\d\d:\d\d$)").match(m_events.doneInfo.value("durationTime").toString()).hasMatch());
    EXPECT_TRUE(m_events.doneInfo.contains("maxRate"));
    EXPECT_TRUE(m_events.doneInfo.contains("minRate"));

    // The server's own record of the transfer, which confirms path and mode independently of what
    // the client logged.
    const QVariantMap sent = m_peer.waitForEvent("file_sent");
    EXPECT_EQ(sent.value("path").toString(), "/pub/4M.rar");
    EXPECT_EQ(sent.value("mode").toString(), "passive");
}

// The progress of a download goes by the size the server gives for the file
// and stops at a whole file: a name that tells less than the file holds (the
// script's word, not the server's) or no size at all does not matter while
// the server gives one; a server that gives none leaves the name's size,
// and the progress then stops at 100 % however much more arrives.
TEST_F(FtpControllerTest, ProgressGoesByTheServersSizeAndStopsAtAWholeFile)
{
    // "1M" in the name stands for 1048576 bytes, while both files hold 2097152. With the server's
    // size the total is 2097152. In the last case the total stays 1048576, so the full file would
    // come to 200 % if the progress did not stop at 100.
    const struct {
        const char* name;
        const char* path;
        bool serverGivesSize;
        qint64 expectedSize;
    } cases[] = {
        {"a name that tells half the size", "/pub/1M.bin", true, 2097152},
        {"a name without a size", "/pub/data.bin", true, 2097152},
        {"a server that gives no size", "/pub/1M.bin", false, 1048576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeer::Options options;
        options.files = {"pub/1M.bin=2097152", "pub/data.bin=2097152"};
        options.rate = 1024 * 1024; // about two seconds, so progress reports come in between
        if (!c.serverGivesSize)
            options.extra = {"--no-size"};
        startPeer(options);
        // The recorder is shared by the three cases, so the fields checked below are reset. The
        // log lines are left to add up, as they are not compared here.
        m_events.infos.clear();
        m_events.dones = 0;
        run(downloadParameters(c.path));

        ASSERT_EQ(m_events.dones, 1);
        EXPECT_EQ(m_events.doneInfo.value("result").toString(), "1");
        // fileSize counts the bytes moved, not the expected total: it is 2097152 even in the case
        // whose total is 1048576.
        EXPECT_EQ(m_events.doneInfo.value("fileSize").toString(), "2097152");
        const QStringList states = m_events.states();
        ASSERT_GE(states.size(), 2) << "progress reports while the file arrived";
        const QRegularExpression form(R"(^File Downloading\.\.\. \((\d+\.\d\d)%\)$)");
        for (const QString& state : states) {
            const auto match = form.match(state);
            ASSERT_TRUE(match.hasMatch()) << state.toStdString();
            EXPECT_LE(match.captured(1).toDouble(), 100.0) << state.toStdString();
        }
        EXPECT_EQ(states.last(), "File Downloading... (100.00%)");
        for (const QVariantMap& info : m_events.infos) {
            if (info.contains("FileProgress"))
                EXPECT_LE(info.value("FileProgress").toDouble(), 1.0);
            if (info.contains("totalFileSize"))
                EXPECT_EQ(info.value("totalFileSize").toLongLong(), c.expectedSize);
        }
        // The next case starts the same peer object with other options, so this server has to be
        // stopped first.
        m_peer.stop();
    }
}

TEST_F(FtpControllerTest, ServerSeesPassiveAndActiveModeByTheParameter)
{
    FtpPeer::Options options;
    options.files = {"pub/1M.bin=1048576"};
    startPeer(options);
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        // A fresh recorder, thread and controller for each mode, so dones counts from 0. The
        // server is the same for both.
        Recorder events;
        FtpSessionThread thread;
        auto controller = FtpController::create();
        controller->setDelegate(&events);
        ASSERT_TRUE(thread.start(controller, downloadParameters("/pub/1M.bin", passive)));
        // Waits for both conditions, since the done event is delivered on the main thread and the
        // worker's end is seen separately.
        ASSERT_TRUE(waitFor([&] { return events.dones == 1 && !thread.isRunning(); }, 60000));
        EXPECT_EQ(events.doneInfo.value("fileSize").toString(), "1048576");
        // The line must be there in passive mode and absent in active mode. One comparison with
        // the flag checks both.
        EXPECT_EQ(events.logLines().contains("Set Passive mode"), passive);

        const auto isData = [&](const QVariantMap& e) { return e.value("event").toString() == "data_connection"; };
        // The server's events of the first round are still on record in the second, so the mode is
        // part of the match. Otherwise the active round could pick up the passive connection.
        const QVariantMap data = m_peer.waitForEvent([&](const QVariantMap& e) {
            return isData(e) && e.value("mode").toString() == (passive ? "passive" : "active");
        });
        ASSERT_FALSE(data.isEmpty()) << "the server saw no " << (passive ? "passive" : "active") << " data connection";
        EXPECT_EQ(data.value("peer").toString(), "127.0.0.1");
    }
}

TEST_F(FtpControllerTest, WrongPasswordEndsWithTheLoginErrorAndNothingMoved)
{
    // No files are served: the login is refused before the path matters.
    startPeer();
    QVariantMap parameters = downloadParameters("/pub/10M.rar");
    parameters["password"] = "wrong";
    run(parameters);

    // The log stops at the exception. A refused login gives no "Ftp session closed" line.
    EXPECT_EQ(m_events.logLines(), (QStringList{
        "Start download 10M.rar from 127.0.0.1",
        QString("Connect to 127.0.0.1:%1").arg(m_peer.port()),
        "FTP server connect success.",
        "FTP Exception: Login denied: 530 Authentication failed.",
    }));
    ASSERT_EQ(m_events.dones, 1);
    EXPECT_EQ(m_events.doneInfo.value("result").toString(), "0");
    EXPECT_EQ(m_events.doneInfo.value("info").toString(), "FTP Exception: Login denied: 530 Authentication failed.");
    EXPECT_EQ(m_events.doneInfo.value("fileSize").toString(), "0");
    // The rate is a text with a decimal, "0.0", while the size beside it is the plain "0".
    EXPECT_EQ(m_events.doneInfo.value("avgRate").toString(), "0.0");
    EXPECT_FALSE(m_peer.waitForEvent("login_failed").isEmpty());
}

// A line end inside the login, the password or the path would end that FTP
// command there and start another: the texts reach the server without them,
// so the login and the download go through as the cleaned texts.
TEST_F(FtpControllerTest, LineEndsInLoginAndPathStartNoCommandOfTheirOwn)
{
    FtpPeer::Options options;
    options.files = {"pub/1M.bin=1048576"};
    startPeer(options);
    QVariantMap parameters = downloadParameters("/pub/1M.bin");
    // Sent as it stands, this would be "USER te" followed by a line "ster" read as a command. The
    // password has a bare line feed, so both forms of line end are covered. In the path, only
    // downloadFilePathName is changed, and it cleans to "/pub/1M.bin".
    parameters["username"] = kUser.left(2) + "\r\n" + kUser.mid(2);
    parameters["password"] = kPassword.left(1) + "\n" + kPassword.mid(1);
    parameters["downloadFilePathName"] = "/pub/1M\r\n.bin";
    run(parameters);

    const QVariantMap login = m_peer.waitForEvent("login", 2000);
    ASSERT_FALSE(login.isEmpty()) << m_events.logLines().join('\n').toStdString();
    EXPECT_EQ(login.value("user").toString(), kUser);
    ASSERT_EQ(m_events.dones, 1);
    EXPECT_EQ(m_events.doneInfo.value("fileSize").toString(), "1048576");
}

TEST_F(FtpControllerTest, UploadCreatesTheTimeNamedFileOfAs)
{
    startPeer();
    // The file name is a time in seconds, so the clock is read on both sides of the run to bound
    // it.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    run(uploadParameters("/up/", "1048576"));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const QStringList logs = m_events.logLines();
    // Checked first, because at(6) and mid(7) below need the full list: 6 fixed lines, the one
    // with the remote name, and 3 closing lines.
    ASSERT_EQ(logs.size(), 10) << logs.join(" | ").toStdString();
    EXPECT_EQ(logs.mid(0, 6), (QStringList{
        "Start upload test.txt to 127.0.0.1",
        QString("Connect to 127.0.0.1:%1").arg(m_peer.port()),
        "FTP server connect success.",
        "Login FTP server success.",
        "Set Passive mode",
        "Begin upload...",
    }));
    const QRegularExpression remote(R"(^Begin upload\.\.\./up/(\d+)\.txt$)");
    const auto match = remote.match(logs.at(6));
    ASSERT_TRUE(match.hasMatch()) << logs.at(6).toStdString();
    const qint64 stamp = match.captured(1).toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after + 1);
    EXPECT_EQ(logs.mid(7), (QStringList{"End upload", "Ftp session closed", "File upload success"}));

    // root() is the directory the server serves, so the remote path "/up/<stamp>.txt" is found
    // below it on disk.
    QFile file(m_peer.root() + QString("/up/%1.txt").arg(stamp));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray content = file.readAll();
    EXPECT_EQ(content.size(), 1048576);
    // As many 'A' as there are bytes means that the file holds nothing else.
    EXPECT_EQ(content.count('A'), 1048576);

    EXPECT_EQ(m_events.states().last(), "File Uploading... (100.00%)");
    EXPECT_EQ(m_events.doneInfo.value("result").toString(), "1");
    EXPECT_EQ(m_events.doneInfo.value("fileSize").toString(), "1048576");
    const QVariantMap received = m_peer.waitForEvent("file_received");
    EXPECT_EQ(received.value("size").toLongLong(), 1048576);
    EXPECT_EQ(received.value("mode").toString(), "passive");
}

TEST_F(FtpControllerTest, UploadOfZeroBytesCreatesAnEmptyFileWithoutFileProgress)
{
    startPeer();
    // "0" is a size and still makes an upload, unlike the empty text of a download. With a total
    // of 0 there is no fraction to report, so no state and no FileProgress may appear.
    run(uploadParameters("/up/", "0"));
    ASSERT_EQ(m_events.dones, 1);
    EXPECT_EQ(m_events.doneInfo.value("fileSize").toString(), "0");
    EXPECT_TRUE(m_events.states().isEmpty());
    for (const QVariantMap& info : m_events.infos)
        EXPECT_FALSE(info.contains("FileProgress"));
    const QVariantMap received = m_peer.waitForEvent("file_received");
    // Needed before the size check: a missing event would also read as size 0.
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received.value("size").toLongLong(), 0);
    EXPECT_TRUE(received.value("path").toString().startsWith("/up/"));
}

TEST_F(FtpControllerTest, CancelMidTransferAbortsAndClosesWithoutDoneEvent)
{
    FtpPeer::Options options;
    options.files = {"pub/10M.rar=10485760"};
    // At 512 KiB per second the 10 MiB take about 20 seconds, so the cancel falls well inside the
    // transfer.
    options.rate = 512 * 1024;
    startPeer(options);

    QObject observer;
    int aborting = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, "FtpSessionAborting",
                                                    [&](const Notification&) { ++aborting; });

    m_controller = FtpController::create();
    m_controller->setDelegate(&m_events);
    ASSERT_TRUE(m_thread.start(m_controller, downloadParameters("/pub/10M.rar")));
    // 200 KiB have arrived after about 0.4 seconds at this rate. By then data is moving, not just
    // the login.
    ASSERT_TRUE(waitFor([&] { return m_controller->totalBytes() > 200 * 1024; }, 30000));

    EXPECT_TRUE(m_thread.stop()) << "the worker ends soon after the cancel";
    // Taken right after stop(). The long spin then gives queued deliveries and timers their
    // chance, and the count must not change.
    const int infosAtCancel = m_events.infos.size();
    spin(2500);
    EXPECT_EQ(m_events.dones, 0);
    EXPECT_EQ(m_events.infos.size(), infosAtCancel) << "no report after the cancel";
    EXPECT_EQ(aborting, 1);
    EXPECT_LT(m_controller->totalBytes(), 10485760);

    // The server's side of the cancel: it sent only part of the file, and the control connection
    // was closed too.
    EXPECT_FALSE(m_peer.waitForEvent("incomplete_file_sent").isEmpty());
    EXPECT_FALSE(m_peer.waitForEvent("disconnect").isEmpty()) << "the session was closed";
}

TEST_F(FtpControllerTest, RefusedConnectionEndsInDoneEvent)
{
    // A free port with no listener, so the connection is refused at once. No peer is started, and
    // this port replaces the one in the parameters.
    const quint16 port = freeLoopbackPort();
    m_controller = FtpController::create();
    QVariantMap parameters = downloadParameters("/pub/1M.bin");
    parameters["serverPort"] = port;
    run(parameters);
    const QStringList logs = m_events.logLines();
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_EQ(logs.last(), QString("Connection refused: 127.0.0.1:%1").arg(port));
    ASSERT_EQ(m_events.dones, 1);
    EXPECT_EQ(m_events.doneInfo.value("result").toString(), "0");
    EXPECT_EQ(m_events.doneInfo.value("info").toString(), logs.last());
    EXPECT_EQ(m_events.doneInfo.value("fileSize").toString(), "0");
}

TEST_F(FtpControllerTest, MissingFileEndsWithTheServersRefusal)
{
    startPeer();
    run(downloadParameters("/pub/missing.bin"));
    const QStringList logs = m_events.logLines();
    ASSERT_FALSE(logs.isEmpty());
    // Only the start is compared, as the rest of the line is the server's own reply.
    EXPECT_TRUE(logs.last().startsWith("FTP Exception: RETR command failed")) << logs.last().toStdString();
    EXPECT_EQ(m_events.doneInfo.value("fileSize").toString(), "0");
    EXPECT_EQ(m_events.doneInfo.value("result").toString(), "0");
}

TEST_F(FtpControllerTest, SilentServerTimesOut)
{
    // Accepts the connection and never greets.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which serverPort() then returns.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QVariantMap parameters = downloadParameters("/pub/1M.bin");
    parameters["serverPort"] = silent.serverPort();
    // One second in place of the usual 30, so the test reaches the timeout quickly.
    parameters["sessionTimeouts"] = 1;
    run(parameters, 30000);
    const QStringList logs = m_events.logLines();
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_TRUE(logs.last().startsWith("Timeout")) << logs.last().toStdString();
    EXPECT_EQ(m_events.dones, 1);
    EXPECT_EQ(m_events.doneInfo.value("result").toString(), "0");
}

TEST_F(FtpControllerTest, CancelEndsABlockedWaitAtOnce)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QVariantMap parameters = downloadParameters("/pub/1M.bin");
    parameters["serverPort"] = silent.serverPort();
    m_controller = FtpController::create();
    m_controller->setDelegate(&m_events);
    ASSERT_TRUE(m_thread.start(m_controller, parameters));
    // This line is logged once the TCP connection stands, before any greeting, so it also appears
    // with a server that sends nothing.
    ASSERT_TRUE(waitFor([&] { return m_events.logLines().contains("FTP server connect success."); }, 10000));
    spin(200); // now waiting for the greeting, for up to 30 s
    // The session's own timeout is 30 seconds. A worker that ends within 2 must have been woken by
    // the cancel.
    EXPECT_TRUE(m_thread.stop(2000));
    spin(300);
    EXPECT_EQ(m_events.dones, 0);
}

TEST_F(FtpControllerTest, PassiveDataGoesToTheControlPeerNotToTheAddressInTheReply)
{
    // The server names 127.0.0.3 in its PASV reply; a decoy listens there.
    const quint16 dataPort = freeLoopbackPort();
    QTcpServer decoy;
    // The decoy has the same port number as the server's data port but another loopback address,
    // so both can listen. A client that followed the PASV reply would connect here.
    ASSERT_TRUE(decoy.listen(QHostAddress("127.0.0.3"), dataPort)) << "127.0.0.3 is a loopback address";

    FtpPeer::Options options;
    options.files = {"pub/1M.bin=1048576"};
    // EPSV is turned off because its reply carries a port and no address. PASV then names the
    // masquerade address, and the passive range of one port pins the data port to the decoy's.
    options.extra = {"--no-epsv", "--masquerade", "127.0.0.3", "--passive-ports", QString::number(dataPort)};
    startPeer(options);
    run(downloadParameters("/pub/1M.bin"));

    EXPECT_EQ(m_events.doneInfo.value("fileSize").toString(), "1048576") << m_events.logLines().join(" | ").toStdString();
    const QVariantMap data = m_peer.waitForEvent("data_connection");
    // Shows that the transfer really went through PASV. With another command the address in the
    // reply would not have been tested.
    EXPECT_EQ(data.value("command").toString(), "PASV");
    EXPECT_EQ(data.value("peer").toString(), "127.0.0.1");
    // The decoy notices connections in the event loop, so it has to run before the check that none
    // are pending.
    spin(100);
    EXPECT_FALSE(decoy.hasPendingConnections()) << "nothing connected to the address named in the reply";
}

} // namespace
