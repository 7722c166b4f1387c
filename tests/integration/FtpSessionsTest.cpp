// The FTP download and upload probes against a real FTP server (pyftpdlib
// on loopback): the events their receiver gets and in which order, the
// stored Report_FTP row, failures that still store a row, passive and active
// mode from the row, and a cancel that stores nothing.
#include "probes/ftp/NQSessionFtpDownload.h"
#include "probes/ftp/NQSessionFtpUpload.h"

#include "config/NQFtpConfig.h"
#include "core/Conversions.h"
#include "reports/NQReportFTP.h"

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "FtpPeer.h"
#include "SessionEventLog.h"
#include "WaitFor.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

// Every event of a probe with its dictionary, in arrival order, and the
// report rows stored when the finish came.
struct SessionEvents : SessionEventLog {
    // Stays -1 until a finish event arrives, so a test can tell "no finish came" from "finish came
    // with no row stored".
    int rowsAtFinish = -1;

    // Runs inside the probe's own call, the one moment at which the order of store and finish can
    // be seen. A query made by the test afterwards would find the row whichever came first.
    void onSessionFinish(const QVariantMap& i) override
    {
        // The count is taken before the event is logged. waitForFinish() waits for the logged
        // finish, so once it returns this field holds its final value.
        rowsAtFinish = NQDatabase::sharedInstance().rowCount("SELECT COUNT(*) FROM Report_FTP");
        SessionEventLog::onSessionFinish(i);
    }

    // Gives one line for each log event. An event without the key adds an empty string, which
    // keeps the last line tied to the last log event.
    QStringList logs() const
    {
        QStringList lines;
        for (const QVariantMap& i : infos("log"))
            lines << i.value(NQSessionFtp::kLogKey).toString();
        return lines;
    }
    // Reports without the key are skipped, so the last entry is the last state text shown and may
    // be older than the last info event.
    QStringList states() const
    {
        QStringList list;
        for (const QVariantMap& i : infos("info")) {
            if (i.contains("TestState"))
                list << i.value("TestState").toString();
        }
        return list;
    }
    // With no finish logged this is an empty map, so a test that reads it fails on its comparisons
    // instead of reaching past the end of a list.
    QVariantMap finish() const { return infos("finish").value(0); }
};

// Each test starts the peer, builds a row for it, starts a probe and waits for the finish. It then
// compares three accounts of the same transfer: the events received, the stored row and what the
// server itself saw.
class FtpSessionsTest : public FreshDatabase {
protected:
    // The database is made ready first. Without a usable peer the test is reported as skipped,
    // with the reason, and its body does not run.
    void SetUp() override
    {
        FreshDatabase::SetUp();
        const QString why = FtpPeer::unavailableReason();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    // Returns void because ASSERT_TRUE needs that. The user list is always replaced by the one
    // login that row() uses, so callers set only files, rate and extra options.
    void startPeer(FtpPeer::Options options = {})
    {
        options.users = {"tester:secret"};
        QString error;
        ASSERT_TRUE(m_peer.start(options, &error)) << error.toStdString();
    }

    // Call it after startPeer(), since the port is read from the running peer. The id 7 is the
    // number the tests later expect as taskTypeId in the stored row.
    std::shared_ptr<NQFtpConfig> row(const QString& path, const QString& uploadSize, const QString& transMode)
    {
        auto r = std::make_shared<NQFtpConfig>();
        r->setID(7);
        r->setDesName("target one");
        r->setIP("127.0.0.1");
        r->setPort(QString::number(m_peer.port()));
        r->setLogin("tester");
        r->setPassword("secret");
        r->setFileFullPath(path);
        r->setUploadFileSize(uploadSize);
        r->setTransMode(transMode);
        r->setTimeout(5); // not used: the library waits up to 30 s
        return r;
    }

    // Configures the probe as its task does and starts it.
    template <class Probe>
    std::shared_ptr<Probe> start(const std::shared_ptr<NQFtpConfig>& config)
    {
        // The task id 3 and session id 4 differ from each other and from the row's id 7, so a
        // mix-up between the three columns would show in the stored row.
        auto probe = NQSessionClass::create<Probe>();
        probe->setTaskId(3);
        probe->setSessionId(4);
        probe->setIsSilence(1);
        probe->setSessionConfig(config);
        // The receiver is set before runSession(), so the start event cannot be missed. The probe
        // is a local of the test and m_events a member of the fixture, so the receiver outlives
        // the test's hold on the probe.
        probe->setSessionDelegate(&m_events);
        probe->runSession(config);
        return probe;
    }

    // Waits in two steps because a finish event alone does not show that the worker has ended.
    // Checks on the sampler, the event counts or a restarted peer need both to be over.
    void waitForFinish(NQSessionFtp* probe)
    {
        ASSERT_TRUE(waitFor([&] { return m_events.count("finish") > 0; }, 60000)) << "no finish event";
        ASSERT_TRUE(waitFor([&] { return !probe->isTransferRunning(); }, 5000)) << "worker still running";
        spin(100); // anything queued late would show now
    }

    QList<QVariantMap> rows() { return db().queryArray("SELECT * FROM Report_FTP"); }

    // Turns a rate in bytes per second, as the events carry it, into the bits per second of the
    // report columns. The product is a whole number: "1000" becomes "8000".
    static QString bits(const QString& bytesPerSecond)
    {
        return QString::number(Conversions::leadingInt64(bytesPerSecond) * 8);
    }

    FtpPeer m_peer;
    CountingSnapshots m_snapshots;
    SessionEvents m_events;
};

// The full path of a good download: parameters, event order, progress reports, finish, stored row,
// and last the server's own record of the file.
TEST_F(FtpSessionsTest, DownloadRelaysEventsAndStoresTheDownloadRates)
{
    FtpPeer::Options options;
    options.files = {"pub/10M.rar=10485760"};
    // 10485760 bytes at 4194304 per second take about 2.5 seconds.
    options.rate = 4 * 1024 * 1024; // a few seconds, so progress comes in between
    startPeer(options);
    auto config = row("/pub/10M.rar", "", "1");
    auto probe = start<NQSessionFtpDownload>(config);

    // The worker's parameters from the row.
    const QVariantMap p = probe->ftpParameters(config.get());
    // The path is split after its last slash and the directory keeps that slash, so directory and
    // file name joined give the full path again.
    EXPECT_EQ(p.value("downloadRemoteDir").toString(), "/pub/");
    EXPECT_EQ(p.value("downloadFileName").toString(), "10M.rar");
    EXPECT_EQ(p.value("downloadFilePathName").toString(), "/pub/10M.rar");
    EXPECT_EQ(p.value("serverPort").toInt(), int(m_peer.port()));
    EXPECT_EQ(p.value("passiveMode").toInt(), 1);
    // The row says 5, yet the worker is given 30: the row's timeout does not reach these
    // parameters.
    EXPECT_EQ(p.value("sessionTimeouts").toInt(), 30);

    waitForFinish(probe.get());

    // Start first, finish last and once, nothing else ends it.
    ASSERT_FALSE(m_events.events.isEmpty());
    EXPECT_EQ(m_events.events.first().name, "start");
    EXPECT_EQ(m_events.events.first().info, (QVariantMap{{"serverAddress", "127.0.0.1"}}));
    EXPECT_EQ(m_events.events.last().name, "finish");
    EXPECT_EQ(m_events.count("finish"), 1);
    // Counts are not negative, so a sum of 0 means that neither event came.
    EXPECT_EQ(m_events.count("cancel") + m_events.count("error"), 0);
    EXPECT_EQ(m_events.rowsAtFinish, 1) << "the row is stored before the finish event";

    // Every report carries the sampler's rate; sizes come from the name.
    const QRegularExpression rateForm(R"(^\d+\.\d{6}$)");
    // The form asks for exactly six decimals: "1048576.000000" passes, "1048576" or "1048576.0"
    // does not.
    for (const QVariantMap& info : m_events.infos("info"))
        EXPECT_TRUE(rateForm.match(info.value("TestDataRate").toString()).hasMatch()) << info.value("TestDataRate").toString().toStdString();
    // The loop below checks only reports that have a size and would pass if none had one. This
    // flag makes at least one such report necessary.
    bool sawSize = false;
    for (const QVariantMap& info : m_events.infos("info")) {
        if (info.contains("totalFileSize")) {
            sawSize = true;
            // The "10M" in the name is read with 1024-based units: 10 * 1024 * 1024 = 10485760.
            EXPECT_EQ(info.value("totalFileSize").toLongLong(), 10485760);
        }
    }
    EXPECT_TRUE(sawSize);
    // Each average comes with the peak so far, never below it.
    for (const QVariantMap& info : m_events.infos("info")) {
        if (!info.contains("AvgDataRate"))
            continue;
        ASSERT_TRUE(info.contains("MaxDataRate"));
        // Compared as numbers, because as text "900" would sort above "1000".
        EXPECT_GE(info.value("MaxDataRate").toString().toDouble(), info.value("AvgDataRate").toString().toDouble());
    }
    ASSERT_FALSE(m_events.states().isEmpty());
    EXPECT_EQ(m_events.states().last(), "File Downloading... (100.00%)");

    const QStringList logs = m_events.logs();
    EXPECT_TRUE(logs.contains("/pub/10M.rar"));
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_EQ(logs.last(), "File download success");

    const QVariantMap done = m_events.finish();
    // A QVariantMap lists its keys sorted, so the expected list must be in alphabetical order.
    // Full equality also shows that a success carries no "info", the key that holds the text of a
    // failure.
    EXPECT_EQ(done.keys(), (QStringList{"avgRate", "durationTime", "fileSize", "maxRate", "minRate", "result"}));
    EXPECT_EQ(done.value("result").toString(), "1");
    EXPECT_EQ(done.value("fileSize").toString(), "10485760");
    EXPECT_FALSE(done.contains("report"));

    const auto stored = rows();
    // Must stop the test when the count is wrong, since first() on an empty list is not allowed.
    ASSERT_EQ(stored.size(), 1);
    const QVariantMap r = stored.first();
    EXPECT_EQ(r.value("isSilence").toInt(), 1);
    EXPECT_EQ(r.value("wsno").toInt(), 0);
    EXPECT_EQ(r.value("planId").toInt(), 0);
    EXPECT_EQ(r.value("taskId").toInt(), 3);
    EXPECT_EQ(r.value("taskTypeId").toInt(), 7);
    EXPECT_EQ(r.value("sessionId").toInt(), 4);
    EXPECT_EQ(r.value("upload").toInt(), 0);
    EXPECT_EQ(r.value("recTime").toString(), probe->startTime());
    EXPECT_EQ(r.value("beginSignalId").toInt(), 1);
    EXPECT_EQ(r.value("endSignalId").toInt(), 2);
    EXPECT_EQ(r.value("DESNAME").toString(), "target one");
    EXPECT_EQ(r.value("DESURL").toString(), "127.0.0.1");
    // The columns of the direction that did not run hold "0", not an empty value.
    EXPECT_EQ(r.value("UPMAXRATE").toString(), "0");
    EXPECT_EQ(r.value("UPAVGRATE").toString(), "0");
    // The stored rate is digits only, without the decimals that the event rates have.
    EXPECT_TRUE(QRegularExpression(R"(^\d+$)").match(r.value("DNMAXRATE").toString()).hasMatch());
    EXPECT_GT(r.value("DNMAXRATE").toString().toLongLong(), 0) << "the peak of the transfer's own bytes";
    // The finish event gives bytes per second and the row bits per second, so the two agree only
    // after the factor 8.
    EXPECT_EQ(r.value("DNAVGRATE").toString(), bits(done.value("avgRate").toString()));
    EXPECT_GT(r.value("DNAVGRATE").toString().toLongLong(), 0);

    EXPECT_FALSE(probe->netSpeed()->isSampling()) << "the sampler stops with the session";
    // The server's own event confirms the path and the mode, independent of what the probe reports
    // about itself.
    const QVariantMap sent = m_peer.waitForEvent("file_sent");
    EXPECT_EQ(sent.value("path").toString(), "/pub/10M.rar");
    EXPECT_EQ(sent.value("mode").toString(), "passive");
}

// A name without a size: the size the server gives, or rate reports only
// when it gives none; the row is stored either way.
TEST_F(FtpSessionsTest, DownloadOfANameWithoutSizeGoesByTheServersSize)
{
    // Each round starts the peer with its own options and stops it at the end, because whether
    // SIZE is answered is chosen at start.
    for (const bool serverGivesSize : {true, false}) {
        SCOPED_TRACE(serverGivesSize ? "SIZE answered" : "SIZE refused");
        FtpPeer::Options options;
        options.files = {"pub/data.bin=300000"};
        if (!serverGivesSize)
            options.extra = {"--no-size"};
        startPeer(options);
        NQReportFTP table; // makes the table
        // Removes the row of the round before, so that the count of exactly 1 below holds in both
        // rounds. The table has to exist first.
        ASSERT_TRUE(db().execSql("DELETE FROM Report_FTP"));
        // A fresh object clears the logged events and sets rowsAtFinish back to -1. A finish left
        // from the first round would end the second wait at once.
        m_events = SessionEvents();
        auto probe = start<NQSessionFtpDownload>(row("pub/data.bin", "", "1"));
        waitForFinish(probe.get());
        for (const QVariantMap& info : m_events.infos("info")) {
            // When SIZE is refused, a report may leave the total out or give it as 0, but may not
            // invent one.
            if (info.contains("totalFileSize"))
                EXPECT_EQ(info.value("totalFileSize").toLongLong(), serverGivesSize ? 300000 : 0);
            // Without a total there is nothing to take a percentage of.
            if (!serverGivesSize)
                EXPECT_FALSE(info.contains("FileProgress"));
        }
        // value() with index -1 gives an empty string, so an empty list fails the comparison where
        // last() would be invalid.
        if (serverGivesSize)
            EXPECT_EQ(m_events.states().value(m_events.states().size() - 1).toStdString(), "File Downloading... (100.00%)");
        // This is the number of bytes that moved, so it is 300000 even when the server refused to
        // give a size.
        EXPECT_EQ(m_events.finish().value("fileSize").toString(), "300000");
        ASSERT_EQ(rows().size(), 1);
        m_peer.stop();
    }
}

TEST_F(FtpSessionsTest, AShortTransferStoresAPeakAtLeastItsAverage)
{
    // Done well within one interface sample: the whole transfer is the one
    // sampled interval, so the peak is not below the average, and the last
    // report before the finish shows the stored figures.
    FtpPeer::Options options;
    options.files = {"pub/short.bin=300000"};
    startPeer(options);
    // Both directions move 300000 bytes, so one set of checks serves both and only the column
    // names change.
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        NQReportFTP table; // makes the table
        ASSERT_TRUE(db().execSql("DELETE FROM Report_FTP"));
        m_events = SessionEvents();
        std::shared_ptr<NQSessionFtp> probe;
        if (upload)
            probe = start<NQSessionFtpUpload>(row("/up/x.dat", "300000", "2"));
        else
            probe = start<NQSessionFtpDownload>(row("/pub/short.bin", "", "1"));
        waitForFinish(probe.get());
        const auto stored = rows();
        ASSERT_EQ(stored.size(), 1);
        const qint64 peak = stored.first().value(upload ? "UPMAXRATE" : "DNMAXRATE").toString().toLongLong();
        const qint64 average = stored.first().value(upload ? "UPAVGRATE" : "DNAVGRATE").toString().toLongLong();
        EXPECT_GT(average, 0);
        EXPECT_GE(peak, average);
        const QList<QVariantMap> infos = m_events.infos("info");
        ASSERT_FALSE(infos.isEmpty());
        const QVariantMap last = infos.last();
        // Compared as text: the last report must show the very string the finish event carries.
        EXPECT_EQ(last.value("AvgDataRate").toString(), m_events.finish().value("avgRate").toString());
        // The shown peak is in bytes per second and may have a fraction. Times 8 and rounded to a
        // whole number it must equal the stored one: 1500000.5 gives 12000004.
        EXPECT_EQ(QString::asprintf("%.0f", last.value("MaxDataRate").toString().toDouble() * 8), QString::number(peak));
    }
}

// The peer has no files here, because the login fails before the path matters.
TEST_F(FtpSessionsTest, WrongPasswordStillStoresARowWithNoAverage)
{
    startPeer();
    auto config = row("/pub/10M.rar", "", "1");
    config->setPassword("wrong");
    auto probe = start<NQSessionFtpDownload>(config);
    waitForFinish(probe.get());

    const QStringList logs = m_events.logs();
    ASSERT_FALSE(logs.isEmpty());
    // The server's reply, code and text, is passed on whole behind the probe's own prefix.
    EXPECT_EQ(logs.last(), "FTP Exception: Login denied: 530 Authentication failed.");
    // A refused login is not an error event. It ends as a normal finish with "result" "0" and the
    // reason in "info", which is why a row is still stored.
    EXPECT_EQ(m_events.count("error"), 0);
    EXPECT_EQ(m_events.finish().value("fileSize").toString(), "0");
    EXPECT_EQ(m_events.finish().value("result").toString(), "0");
    EXPECT_EQ(m_events.finish().value("info").toString(), logs.last());
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().value("DNAVGRATE").toString(), "0");
    EXPECT_EQ(stored.first().value("UPAVGRATE").toString(), "0");
    // No data byte moved: no peak either, stored or shown, whatever the
    // control connection (and anything else on the machine) moved meanwhile.
    EXPECT_EQ(stored.first().value("DNMAXRATE").toString(), "0");
    EXPECT_EQ(stored.first().value("UPMAXRATE").toString(), "0");
    // The same zero has two forms: "0.0" in the events and "0" in the row.
    EXPECT_EQ(m_events.finish().value("maxRate").toString(), "0.0");
    for (const QVariantMap& info : m_events.infos("info")) {
        EXPECT_EQ(info.value("TestDataRate").toString().toDouble(), 0.0);
        if (info.contains("MaxDataRate"))
            EXPECT_EQ(info.value("MaxDataRate").toString(), "0.0");
    }
}

// A server that fails part-way: the data connection dropped (with "426" on
// the control connection), or the control connection reset, after 2 MB of a
// 10 MB file, each way. The transfer is a failure: the row has the direction's
// average "0" and the peak reached until then, the screen's last report says
// "result" "0" with the failure's text, and the finish names it too.
TEST_F(FtpSessionsTest, ATransferCutPartWayIsStoredAsAFailure)
{
    // The option makes the peer break the transfer, and peerEvent is the name under which the peer
    // reports that it did so.
    struct Case {
        const char* name;
        const char* option;
        const char* peerEvent;
        bool upload;
    };
    const Case cases[] = {
        {"download, data connection dropped", "--drop-data-after", "data_dropped", false},
        {"download, control connection reset", "--reset-control-after", "control_reset", false},
        {"upload, data connection dropped", "--drop-data-after", "data_dropped", true},
        {"upload, control connection reset", "--reset-control-after", "control_reset", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeer::Options options;
        options.files = {"pub/10M.rar=10485760"};
        options.rate = 4 * 1024 * 1024;
        // The cut comes after 2000000 of 10485760 bytes, about half a second into the transfer at
        // 4 MB per second, so there is a rate to record before the failure.
        options.extra = {c.option, "2000000"};
        startPeer(options);
        NQReportFTP table; // makes the table
        ASSERT_TRUE(db().execSql("DELETE FROM Report_FTP"));
        m_events = SessionEvents();

        // Held by the base type so that the wait and the checks below are the same for both
        // directions.
        std::shared_ptr<NQSessionFtp> probe;
        if (c.upload)
            probe = start<NQSessionFtpUpload>(row("/up/x.dat", "10485760", "2"));
        else
            probe = start<NQSessionFtpDownload>(row("/pub/10M.rar", "", "1"));
        waitForFinish(probe.get());
        // Proves that the peer caused the break. Otherwise a failure of some other kind could
        // satisfy the checks that follow.
        EXPECT_FALSE(m_peer.waitForEvent(c.peerEvent).isEmpty()) << "the peer did not fail the transfer";

        const QVariantMap done = m_events.finish();
        EXPECT_EQ(done.value("result").toString().toStdString(), "0");
        EXPECT_FALSE(done.value("info").toString().isEmpty());
        // The index is -1 when nothing was logged. That gives an empty string, which cannot match
        // because "info" was just checked not to be empty.
        EXPECT_EQ(done.value("info").toString().toStdString(), m_events.logs().value(m_events.logs().size() - 1).toStdString())
            << "the failure's text is the last log line";
        const qint64 moved = done.value("fileSize").toLongLong();
        EXPECT_GT(moved, 0) << "cut part-way, not at the start";
        // Strictly less than the full size, so a transfer that completed in spite of the option
        // fails here.
        EXPECT_LT(moved, 10485760);

        const QList<QVariantMap> infos = m_events.infos("info");
        ASSERT_FALSE(infos.isEmpty());
        EXPECT_EQ(infos.last().value("result").toString().toStdString(), "0");
        EXPECT_EQ(infos.last().value("AvgDataRate").toString().toStdString(), "0") << "the screen shows the stored average";
        EXPECT_EQ(infos.last().value("info").toString().toStdString(), done.value("info").toString().toStdString());

        const auto stored = rows();
        ASSERT_EQ(stored.size(), 1);
        const QVariantMap r = stored.first();
        const char* average = c.upload ? "UPAVGRATE" : "DNAVGRATE";
        const char* peak = c.upload ? "UPMAXRATE" : "DNMAXRATE";
        // The average is "0" although bytes moved and the peak is above zero. An average of the
        // partial transfer would make the failure look like a slow success.
        EXPECT_EQ(r.value(average).toString().toStdString(), "0");
        EXPECT_GT(r.value(peak).toString().toLongLong(), 0) << "the peak reached before the failure";
        EXPECT_EQ(QString::asprintf("%.0f", infos.last().value("MaxDataRate").toString().toDouble() * 8).toStdString(),
                  r.value(peak).toString().toStdString());
        EXPECT_EQ(r.value(c.upload ? "DNAVGRATE" : "UPAVGRATE").toString().toStdString(), "0");
        EXPECT_EQ(r.value(c.upload ? "DNMAXRATE" : "UPMAXRATE").toString().toStdString(), "0");
        // The next case needs a peer with a different option, so this one has to end first.
        m_peer.stop();
    }
}

TEST_F(FtpSessionsTest, CancelDuringTheTransferSendsOneCancelAndStoresNothing)
{
    FtpPeer::Options options;
    options.files = {"pub/10M.rar=10485760"};
    // At 524288 bytes per second the file takes 20 seconds, which leaves the transfer well under
    // way when the cancel comes.
    options.rate = 512 * 1024;
    startPeer(options);
    auto probe = start<NQSessionFtpDownload>(row("/pub/10M.rar", "", "1"));
    // Waits for the first bytes, not just for the start event, so the cancel meets a worker that
    // is moving data.
    ASSERT_TRUE(waitFor([&] {
        for (const QVariantMap& info : m_events.infos("info")) {
            if (info.value("transferSize").toLongLong() > 0)
                return true;
        }
        return false;
    }, 30000)) << "the transfer did not begin";

    probe->cancelSession();
    // Checked with no wait in between: cancelSession() returns only after the worker has ended.
    EXPECT_FALSE(probe->isTransferRunning()) << "the worker is stopped and joined";
    // Taken right after the cancel, when "cancel" must be the newest event. The same number after
    // the pause below shows that nothing was added.
    const int eventsAtCancel = m_events.events.size();
    ASSERT_EQ(m_events.events.last().name, "cancel");
    EXPECT_TRUE(m_events.events.last().info.isEmpty());
    // The probe lets go of its receiver, so a late report has nobody to go to.
    EXPECT_EQ(probe->sessionDelegate(), nullptr);

    // Gives anything still queued 1.5 seconds to arrive. Without this pause the checks below would
    // prove little.
    spin(1500);
    EXPECT_EQ(m_events.events.size(), eventsAtCancel) << "nothing after the cancel";
    EXPECT_EQ(m_events.count("finish"), 0);
    EXPECT_EQ(m_events.count("cancel"), 1);
    EXPECT_EQ(NQReportFTP().rowCount(), 0);
    EXPECT_FALSE(probe->netSpeed()->isSampling());
    // The server saw the transfer break off, so the cancel closed the connection and did not just
    // silence the events.
    EXPECT_FALSE(m_peer.waitForEvent("incomplete_file_sent").isEmpty());
}

// Upload rows: the size sent as "A"s to the row's directory under a time
// stamp name; passive mode only when TransMode reads as non-zero.
TEST_F(FtpSessionsTest, UploadSendsTheSizeInTheRowsModeAndStoresTheUploadRates)
{
    // One peer serves both rounds, so the file of the first is still in its directory and its
    // record during the second.
    startPeer();
    struct Case {
        QString transMode;
        QString size;
        QString mode;
    };
    // "2" reads as non-zero and gives passive mode. The empty text reads as 0 and gives active
    // mode, here together with an empty file as the smallest upload.
    for (const Case& c : {Case{"2", "1048576", "passive"}, Case{"", "0", "active"}}) {
        SCOPED_TRACE(("TransMode \"" + c.transMode + "\", size " + c.size).toStdString());
        NQReportFTP table; // makes the table
        ASSERT_TRUE(db().execSql("DELETE FROM Report_FTP"));
        m_events = SessionEvents();
        // The remote name is a time in whole seconds. The clock read before the start and after
        // the finish gives the range it must lie in.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        auto probe = start<NQSessionFtpUpload>(row("/up/x.dat", c.size, c.transMode));
        // The number is passed on as it is, so "2" arrives as 2 and is not reduced to 1.
        EXPECT_EQ(probe->ftpParameters(probe->sessionConfig().get()).value("passiveMode").toInt(),
                  Conversions::leadingInt(c.transMode));
        waitForFinish(probe.get());
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        // The mode is part of the condition because the first round's file was also received by
        // this peer. The event name alone could pick that one.
        const QVariantMap received = m_peer.waitForEvent([&](const QVariantMap& e) {
            return e.value("event").toString() == "file_received" && e.value("mode").toString() == c.mode;
        });
        ASSERT_FALSE(received.isEmpty()) << "the server received no file in " << c.mode.toStdString() << " mode";
        // The row's path ends in x.dat, but only its directory is used: the file arrives in /up/
        // with digits and ".txt" as its name.
        const QRegularExpression name(R"(^/up/(\d+)\.txt$)");
        const auto match = name.match(received.value("path").toString());
        ASSERT_TRUE(match.hasMatch()) << received.value("path").toString().toStdString();
        EXPECT_GE(match.captured(1).toLongLong(), before);
        EXPECT_LE(match.captured(1).toLongLong(), after + 1);
        QFile file(m_peer.root() + received.value("path").toString());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        EXPECT_EQ(content.size(), c.size.toInt());
        // As many "A"s as there are bytes, so the content holds nothing else.
        EXPECT_EQ(content.count('A'), c.size.toInt());

        if (c.size.toInt() > 0) {
            ASSERT_FALSE(m_events.states().isEmpty());
            EXPECT_EQ(m_events.states().last(), "File Uploading... (100.00%)");
        } else {
            // An empty file has no percentage to report, so no state text comes, yet the finish
            // and the row still do.
            EXPECT_TRUE(m_events.states().isEmpty());
        }

        const auto stored = rows();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().value("DNMAXRATE").toString(), "0");
        EXPECT_EQ(stored.first().value("DNAVGRATE").toString(), "0");
        EXPECT_TRUE(QRegularExpression(R"(^\d+$)").match(stored.first().value("UPMAXRATE").toString()).hasMatch());
        // Holds for the empty file too, where the stored average must still match the one in the
        // finish event.
        EXPECT_EQ(stored.first().value("UPAVGRATE").toString(), bits(m_events.finish().value("avgRate").toString()));
        EXPECT_EQ(stored.first().value("taskTypeId").toInt(), 7);
    }
}

// Runs a download and then an upload against the same peer and table, each with a size column that
// would suggest something else.
TEST_F(FtpSessionsTest, TheProbeDecidesTheDirectionWhateverTheSizeColumnHolds)
{
    FtpPeer::Options options;
    options.files = {"pub/1M.bin=1048576"};
    options.folders = {"up"};
    startPeer(options);

    // A download row that carries a size ("0", as script rows often do)
    // still downloads, and its rates land in the download columns.
    auto download = start<NQSessionFtpDownload>(row("/pub/1M.bin", "0", "1"));
    waitForFinish(download.get());
    EXPECT_FALSE(m_peer.waitForEvent("file_sent").isEmpty());
    auto stored = rows();
    // Exactly one row: the size "0" did not start an upload beside the download.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_GT(stored.last().value("DNAVGRATE").toString().toLongLong(), 0);
    EXPECT_EQ(stored.last().value("UPAVGRATE").toString(), "0");

    // An upload row without a size sends an empty file; nothing is
    // downloaded in its place.
    m_events.events.clear();
    // The events were cleared just above, since the download's finish would otherwise end the wait
    // at once. The stored row is kept on purpose.
    auto upload = start<NQSessionFtpUpload>(row("/up/x.dat", "", "2"));
    waitForFinish(upload.get());
    const QVariantMap received = m_peer.waitForEvent("file_received");
    ASSERT_FALSE(received.isEmpty());
    // An empty size column counts as 0 bytes: the server still receives a file, with nothing in
    // it.
    EXPECT_EQ(received.value("size").toLongLong(), 0);
    stored = rows();
    // The download's row and the upload's. The last one is the upload's, and its download columns
    // must be "0".
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.last().value("DNAVGRATE").toString(), "0");
    EXPECT_EQ(stored.last().value("DNMAXRATE").toString(), "0");
}

} // namespace
