// The HTTP download-rate, upload-rate and speed-test sessions against the
// stand-in on loopback: their events in order, their result rows and what
// reaches the server, for a throttled body, the tick limit, a refused port,
// a body done before the first tick, the screen's "PINGDELAY" of "0", a bad
// upload size, the upload's finish event before its row, the speed test's
// twentieth tick, and a cancel.
#include "RateTestSupport.h"

#include <algorithm>
#include <numeric>

#include "CountingSnapshots.h"
#include "RawPeer.h"

#include "config/NQHttpRateConfig.h"
#include "config/NQSpeedTestConfig.h"
#include "probes/rate/NQHttpRateConnection.h"
#include "probes/rate/NQSessionHttpRate.h"
#include "probes/rate/NQSessionHttpUploadRate.h"
#include "probes/rate/NQSessionSpeedTest.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQScoreReport.h"
#include "reports/NQSpeedTestReport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>

using namespace ratetest;
using plenvix::server::ScriptedReply;
using plenvix::test::CountingSnapshots;

namespace {

using ReportRef = std::shared_ptr<NQReportHttpRate>;

// The session events in order, with what was stored when each came.
struct SessionEvents : NQSessionClassDelegate {
    struct Event {
        QString name; // start, info, finish, error, cancel
        QVariantMap info;
        int rateRowsThen = 0;
        int speedRowsThen = 0;
    };
    QList<Event> events;
    std::function<void(const Event&)> onEvent;

    void onSessionStart(const QVariantMap& i) override { add("start", i); }
    void onSessionFinish(const QVariantMap& i) override { add("finish", i); }
    void onSessionCancel(const QVariantMap& i) override { add("cancel", i); }
    void onSessionError(const QVariantMap& i) override { add("error", i); }
    void onSessionInfo(const QVariantMap& i) override { add("info", i); }

    bool ended() const
    {
        return std::any_of(events.begin(), events.end(), [](const Event& e) {
            return e.name == "finish" || e.name == "error" || e.name == "cancel";
        });
    }
    QStringList names() const
    {
        QStringList out;
        for (const Event& e : events)
            if (out.isEmpty() || out.last() != e.name || e.name != "info")
                out << e.name; // runs of info events shown once
        return out;
    }
    QList<QVariantMap> infosWith(const QString& key) const
    {
        QList<QVariantMap> out;
        for (const Event& e : events)
            if (e.name == "info" && e.info.contains(key))
                out << e.info;
        return out;
    }
    const Event* last(const QString& name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

private:
    void add(const char* name, const QVariantMap& info)
    {
        events.push_back({QString::fromLatin1(name), info, NQReportHttpRate().rowCount(),
                          NQSpeedTestReport().rowCount()});
        if (onEvent)
            onEvent(events.last());
    }
};

NQConfigRow rateRow(const QUrl& url, int timeout, const QString& transMode = QStringLiteral("1"),
                    const QString& uploadSize = QStringLiteral("0"))
{
    auto row = std::make_shared<NQHttpRateConfig>();
    row->setID(14);
    row->setName(QStringLiteral("SilenceHttpRate"));
    row->setDesName(QStringLiteral("下载测试"));
    row->setDest(url.toString());
    row->setTimeout(timeout);
    row->setTransMode(transMode);
    row->setUploadFileSize(uploadSize);
    return row;
}

NQConfigRow speedRow(const QUrl& url, int timeout)
{
    auto row = std::make_shared<NQSpeedTestConfig>();
    row->setID(7);
    row->setDest(url.toString());
    row->setTimeout(timeout);
    return row;
}

// The stored rate rows.
QList<NQReportHttpRate> rateRows()
{
    QList<NQReportHttpRate> rows;
    NQReportHttpRate probe;
    const int n = probe.rowCount();
    for (int i = 0; i < n; ++i) {
        NQReportHttpRate r;
        r.moveToPosition(i);
        rows << r;
    }
    return rows;
}

// The fastest tick sample in bits per second or, for a transfer that
// ended normally, its whole-transfer average (bits per second) when faster.
qint64 peakOf(const SessionEvents& e, qint64 averageBits = 0)
{
    qint64 largest = averageBits;
    for (const QVariantMap& tick : e.infosWith(QStringLiteral("speed")))
        largest = std::max(largest, NQRateMeter::bitsPerSecond(tick.value(QStringLiteral("speed")).toDouble()));
    return largest;
}

class RateSessionsTest : public StandInRateTest {
protected:
    void SetUp() override
    {
        StandInRateTest::SetUp();
        snapshots = std::make_unique<CountingSnapshots>();
        screen.setProperty(NQSpeedTestPingDelay::PropertyName, QStringLiteral("12.5"));
    }
    void TearDown() override
    {
        snapshots.reset();
        StandInRateTest::TearDown();
    }

    // Configures the probe as the task does and runs it to its end.
    template <class T>
    std::shared_ptr<T> run(const NQConfigRow& row, SessionEvents& events, int tickMs = 1000)
    {
        auto probe = NQSessionClass::create<T>();
        probe->setTickIntervalMs(tickMs);
        probe->setTaskId(31);
        probe->setSessionId(32);
        probe->setController(&screen);
        probe->setIsSilence(1);
        probe->setSessionConfig(row);
        probe->setSessionDelegate(&events);
        probe->runSession(row);
        EXPECT_TRUE(plenvix::test::waitFor([&] { return events.ended(); }, 60000));
        const int count = events.events.size();
        plenvix::test::spin(300);
        EXPECT_EQ(events.events.size(), count) << "nothing after the end";
        return probe;
    }

    void expectCommonColumns(const NQReportClass& r, const NQSessionClass& probe, int beginId, int endId)
    {
        EXPECT_EQ(r.taskId(), 31);
        EXPECT_EQ(r.sessionId(), 32);
        EXPECT_EQ(r.isSilence(), 1);
        EXPECT_EQ(r.wsno(), 0);
        EXPECT_EQ(r.planId(), 0);
        EXPECT_EQ(r.upload(), 0);
        EXPECT_EQ(r.recTime(), probe.startTime());
        EXPECT_FALSE(r.recTime().isEmpty());
        EXPECT_EQ(r.beginSignalId(), beginId);
        EXPECT_EQ(r.endSignalId(), endId);
    }

    QObject screen;
    std::unique_ptr<CountingSnapshots> snapshots;
};

} // namespace

TEST_F(RateSessionsTest, DownloadOfAThrottledBodyStoresItsPeakAndAverage)
{
    ScriptedReply throttled;
    throttled.chunks = 3;
    throttled.pauseMs = 1000;
    server->script("GET /download/", throttled);
    SessionEvents e;
    const QUrl target = url(QStringLiteral("/download/3000"));
    auto probe = run<NQSessionHttpRate>(rateRow(target, 10), e);

    EXPECT_EQ(e.names(), (QStringList{"start", "info", "finish"}));
    const QVariantMap end = e.events[e.events.size() - 2].info;
    EXPECT_EQ(end.value("url"), target.toString());
    EXPECT_EQ(end.value("result"), "1");
    const double seconds = end.value("delay").toString().toDouble();
    const double average = end.value("avgSpeed").toString().toDouble(); // bytes per second
    EXPECT_NEAR(average, 3000 / seconds, 3000 / seconds * 0.01 + 0.1);
    EXPECT_EQ(e.infosWith("progress").last().value("progress").toFloat(), 1.0f);

    const auto* finish = e.last("finish");
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->rateRowsThen, 1) << "the row is stored before the finish event";
    const ReportRef report = finish->info.value("report").value<ReportRef>();
    ASSERT_TRUE(report);
    const QList<NQReportHttpRate> rows = rateRows();
    ASSERT_EQ(rows.size(), 1);
    for (const NQReportHttpRate* r : {static_cast<const NQReportHttpRate*>(report.get()), &rows[0]}) {
        EXPECT_EQ(r->STATE(), "1");
        EXPECT_EQ(r->UPORDN(), "2");
        EXPECT_EQ(r->DESNAME(), "下载测试");
        EXPECT_EQ(r->DESURL(), target.toString());
        EXPECT_EQ(r->taskTypeId(), 14);
        EXPECT_EQ(r->PINGDELAY(), "12.5");
        EXPECT_EQ(r->UPMAXRATE(), "0");
        EXPECT_EQ(r->UPAVGRATE(), "0");
        EXPECT_EQ(r->DNMAXRATE(), QString::number(peakOf(e, probe->avgSpeed())));
        EXPECT_EQ(r->DNAVGRATE(), QString::number(probe->avgSpeed()));
        // The end tells the screen the stored peak (bytes per second).
        EXPECT_EQ(end.value("maxSpeed").toString(), QString::asprintf("%.1f", r->DNMAXRATE().toDouble() / 8));
        // Bits per second, cut: 8 x the average the info shows ("%.1f").
        EXPECT_NEAR(r->DNAVGRATE().toDouble(), average * 8, 8 * 0.05 + 1);
        expectCommonColumns(*r, *probe, 1, 2);
    }
}

TEST_F(RateSessionsTest, ATransferDoneBeforeTheFirstTickHasItsAverageAsItsPeak)
{
    // No tick comes before the end: the whole transfer is the one sampled
    // interval, so the stored peak is the average (never 0 below it), and
    // the end's info carries both for the screen.
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        SessionEvents e;
        qint64 average = 0;
        if (upload)
            average = run<NQSessionHttpUploadRate>(rateRow(url(QStringLiteral("/upload")), 10, "2", "200000"), e, 60000)
                          ->avgSpeed();
        else
            average = run<NQSessionHttpRate>(rateRow(url(QStringLiteral("/download/200000")), 10), e, 60000)->avgSpeed();
        EXPECT_TRUE(e.infosWith("speed").isEmpty());
        const NQReportHttpRate row = rateRows().last();
        EXPECT_EQ(row.STATE(), "1");
        const QString peak = upload ? row.UPMAXRATE() : row.DNMAXRATE();
        const QString stored = upload ? row.UPAVGRATE() : row.DNAVGRATE();
        EXPECT_GT(stored.toLongLong(), 0) << "the whole-transfer average";
        EXPECT_EQ(stored, QString::number(average));
        EXPECT_EQ(peak, stored) << "the peak is the average of the one interval";
        // The info's rates are bytes per second, the row's bits per second.
        const QVariantMap end = e.infosWith("delay").value(0);
        EXPECT_NEAR(stored.toDouble(), end.value("avgSpeed").toString().toDouble() * 8,
                    end.value("avgSpeed").toString().toDouble() * 8 * 1e-3 + 1);
        EXPECT_EQ(end.value("maxSpeed").toString(), QString::asprintf("%.1f", peak.toDouble() / 8));
        // The peak is held in whole bits per second, the average's text keeps
        // a fraction of a byte: they differ by less than one bit.
        EXPECT_GE(end.value("maxSpeed").toString().toDouble() * 8 + 1, end.value("avgSpeed").toString().toDouble() * 8);
    }
}

TEST_F(RateSessionsTest, TheRowsTimeoutEndsTheDownloadNormally)
{
    SessionEvents e;
    auto probe = run<NQSessionHttpRate>(rateRow(url(QStringLiteral("/download/1099511627776")), 2), e);
    EXPECT_EQ(e.infosWith("speed").size(), 2);
    const ReportRef report = e.last("finish")->info.value("report").value<ReportRef>();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->STATE(), "1");
    EXPECT_EQ(report->DNMAXRATE(), QString::number(peakOf(e, probe->avgSpeed())));
    EXPECT_GT(report->DNAVGRATE().toLongLong(), 0);
    expectCommonColumns(*report, *probe, 1, 2);
}

TEST_F(RateSessionsTest, FailuresStoreAFailedRow)
{
    // A refused port, and a body cut off after some ticks were sampled: the
    // peak so far stays, the average is 0, there is no end snapshot.
    ScriptedReply cut;
    cut.chunks = 3;
    cut.pauseMs = 1200;
    cut.cutAfter = 2000;
    const struct {
        const char* label;
        QUrl url;
        std::optional<ScriptedReply> rule;
        bool sampled;
    } cases[] = {
        {"refused", refusedUrl(QStringLiteral("/download/1000")), std::nullopt, false},
        {"cut off", url(QStringLiteral("/download/3000")), cut, true},
    };
    int rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server->clearScripts();
        if (c.rule)
            server->script("GET /download/", *c.rule);
        SessionEvents e;
        const int before = snapshots->taken();
        auto probe = run<NQSessionHttpRate>(rateRow(c.url, 10), e);
        ASSERT_GE(e.events.size(), 3);
        EXPECT_EQ(e.events.first().name, "start");
        EXPECT_EQ(e.events[e.events.size() - 2].info.keys(), (QStringList{"info", "result"}));
        EXPECT_EQ(e.events[e.events.size() - 2].info.value("result"), "0") << "the screen can tell a failure";
        EXPECT_FALSE(e.events[e.events.size() - 2].info.value("info").toString().isEmpty());
        const ReportRef report = e.last("finish")->info.value("report").value<ReportRef>();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->STATE(), "0");
        EXPECT_EQ(report->DNAVGRATE(), "0");
        EXPECT_EQ(report->DNMAXRATE(), QString::number(peakOf(e)));
        if (c.sampled && !e.infosWith("speed").isEmpty()) {
            EXPECT_GT(report->DNMAXRATE().toLongLong(), 0);
        }
        EXPECT_EQ(report->endSignalId(), 0);
        EXPECT_EQ(snapshots->taken(), before + 1) << "only the begin snapshot";
        EXPECT_EQ(rateRows().size(), ++rows);
    }
}

TEST_F(RateSessionsTest, APingDelayOfZeroSendsNoRequest)
{
    screen.setProperty(NQSpeedTestPingDelay::PropertyName, QStringLiteral("0"));
    {
        SessionEvents e;
        run<NQSessionHttpRate>(rateRow(url(QStringLiteral("/download/1000")), 10), e);
        EXPECT_EQ(e.names(), QStringList{"finish"}) << "no start event";
        const ReportRef report = e.last("finish")->info.value("report").value<ReportRef>();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->STATE(), "0");
        EXPECT_EQ(report->PINGDELAY(), "0");
        EXPECT_EQ(report->DNMAXRATE(), "0");
        EXPECT_EQ(report->DNAVGRATE(), "0");
        EXPECT_EQ(report->endSignalId(), 0);
        EXPECT_EQ(report->beginSignalId(), 1);
    }
    {
        SessionEvents e;
        run<NQSessionHttpUploadRate>(rateRow(url(QStringLiteral("/upload")), 10, "2", "1000"), e);
        EXPECT_EQ(e.names(), QStringList{"error"});
        EXPECT_EQ(e.last("error")->rateRowsThen, 2) << "the failed row is stored first";
        const NQReportHttpRate row = rateRows().last();
        EXPECT_EQ(row.STATE(), "0");
        EXPECT_EQ(row.UPORDN(), "1");
        EXPECT_EQ(row.PINGDELAY(), "0");
        EXPECT_EQ(row.UPMAXRATE(), "0");
        EXPECT_EQ(row.UPAVGRATE(), "0");
    }
    plenvix::test::spin(300);
    EXPECT_TRUE(server->requests().empty()) << "no network traffic";
}

TEST_F(RateSessionsTest, WithoutAScreenTheTransferRuns)
{
    // A run without a screen (none to ping first) measures and stores no delay.
    SessionEvents e;
    auto probe = NQSessionClass::create<NQSessionHttpRate>();
    const NQConfigRow row = rateRow(url(QStringLiteral("/download/1000")), 10);
    probe->setSessionConfig(row);
    probe->setSessionDelegate(&e);
    probe->runSession(row);
    ASSERT_TRUE(plenvix::test::waitFor([&] { return e.ended(); }, 30000));
    const ReportRef report = e.last("finish")->info.value("report").value<ReportRef>();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->STATE(), "1");
    EXPECT_EQ(report->PINGDELAY(), "(null)");
}

TEST_F(RateSessionsTest, UploadFinishesBeforeItsRowIsStored)
{
    SessionEvents e;
    const int size = 2 << 20;
    auto probe = run<NQSessionHttpUploadRate>(rateRow(url(QStringLiteral("/upload")), 10, "2", QString::number(size)), e);

    EXPECT_EQ(e.names(), (QStringList{"start", "info", "finish"}));
    const auto* finish = e.last("finish");
    EXPECT_TRUE(finish->info.isEmpty());
    EXPECT_EQ(finish->rateRowsThen, 0) << "the finish event comes before the row";
    const QVariantMap end = e.events[e.events.size() - 2].info;
    EXPECT_EQ(end.value("result"), "1");
    for (const auto& info : e.infosWith("totalDownloadSizeLabel"))
        EXPECT_EQ(info.value("totalDataSize"), QVariant(static_cast<float>(size)));
    const QList<NQReportHttpRate> rows = rateRows();
    ASSERT_EQ(rows.size(), 1);
    const NQReportHttpRate& r = rows[0];
    EXPECT_EQ(r.STATE(), "1");
    EXPECT_EQ(r.UPORDN(), "1");
    EXPECT_EQ(r.DNMAXRATE(), "0");
    EXPECT_EQ(r.DNAVGRATE(), "0");
    EXPECT_EQ(r.UPMAXRATE(), QString::number(peakOf(e, probe->avgSpeed())));
    EXPECT_EQ(r.UPAVGRATE(), QString::number(probe->avgSpeed()));
    EXPECT_GT(r.UPAVGRATE().toLongLong(), 0);
    EXPECT_EQ(r.PINGDELAY(), "12.5");
    expectCommonColumns(r, *probe, 1, 2);
    ASSERT_TRUE(server->waitForRequests(1, 5000));
    EXPECT_EQ(server->requests().back().bodySize, static_cast<std::size_t>(size));
}

TEST_F(RateSessionsTest, UploadFailureSendsErrorThenStoresItsRow)
{
    SessionEvents e;
    run<NQSessionHttpUploadRate>(rateRow(refusedUrl(QStringLiteral("/upload")), 10, "2", "1000"), e);
    EXPECT_EQ(e.names(), (QStringList{"start", "info", "error"}));
    EXPECT_EQ(e.last("error")->rateRowsThen, 0);
    EXPECT_EQ(e.events[e.events.size() - 2].info.keys(), (QStringList{"info", "result"}));
    const QList<NQReportHttpRate> rows = rateRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].STATE(), "0");
    EXPECT_EQ(rows[0].UPAVGRATE(), "0");
    EXPECT_EQ(rows[0].endSignalId(), 0);
}

// An upload answered with an error status, whenever it comes (also right
// after the head of a body the server's kernel takes whole), or answered
// before the server has taken the body: the row of a failed transfer (no
// average, the peak sampled so far) and the reason on the screen's info
// line. A 2xx answer after the whole body is a normal end.
TEST_F(RateSessionsTest, UploadAnsweredBeforeItsBodyWasTakenStoresAFailedRow)
{
    const int bigBody = 64 << 20; // more than the kernel's buffers on both ends hold
    struct Case {
        const char* label;
        const char* reply;
        int size;
        bool readsBody; // the peer takes the whole body before it answers
        QString failure; // empty: a normal end
    };
    const char* tooLarge = "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    const Case cases[] = {
        {"413 right after the head", tooLarge, bigBody, false, NQHttpRateConnection::uploadRefusedText(413)},
        {"413 right after the head, 64 KiB", tooLarge, 64 << 10, false, NQHttpRateConnection::uploadRefusedText(413)},
        {"503 right after the head", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", bigBody, false,
         NQHttpRateConnection::uploadRefusedText(503)},
        {"302 right after the head", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n",
         bigBody, false, NQHttpRateConnection::answeredEarlyText(302)},
        {"200 right after the head", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", bigBody, false,
         NQHttpRateConnection::answeredEarlyText(200)},
        {"413 after the body", "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n", 200000, true,
         NQHttpRateConnection::uploadRefusedText(413)},
        {"200 after the body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200000, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawPeer peer([&c](int fd, const std::atomic<bool>& stop) {
            const qint64 early = RawPeer::readHead(fd);
            if (c.readsBody)
                RawPeer::drain(fd, c.size - early, stop);
            RawPeer::sendText(fd, c.reply);
            while (!stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(fd);
        });
        ASSERT_TRUE(peer.listening());
        SessionEvents e;
        auto probe = run<NQSessionHttpUploadRate>(
            rateRow(peer.url(QStringLiteral("/upload")), 10, "2", QString::number(c.size)), e);
        const QList<NQReportHttpRate> rows = rateRows();
        ASSERT_EQ(rows.size(), 1);
        const NQReportHttpRate& r = rows[0];
        EXPECT_EQ(r.UPORDN(), "1");
        EXPECT_EQ(r.DNAVGRATE(), "0");
        if (c.failure.isEmpty()) {
            EXPECT_EQ(e.names(), (QStringList{"start", "info", "finish"}));
            EXPECT_EQ(r.STATE(), "1");
            EXPECT_GT(r.UPAVGRATE().toLongLong(), 0);
        } else {
            EXPECT_EQ(e.names(), (QStringList{"start", "info", "error"}));
            const auto* error = e.last("error");
            EXPECT_TRUE(error && error->rateRowsThen == 0) << "the error event comes before the row";
            const QVariantMap failure = e.events.size() >= 2 ? e.events[e.events.size() - 2].info : QVariantMap();
            EXPECT_EQ(failure.value("info"), c.failure);
            EXPECT_EQ(failure.value("result"), "0");
            EXPECT_EQ(r.STATE(), "0");
            EXPECT_EQ(r.UPAVGRATE(), "0");
            EXPECT_EQ(r.UPMAXRATE(), QString::number(peakOf(e))) << "the peak sampled before the answer";
            EXPECT_EQ(r.endSignalId(), 0);
            EXPECT_EQ(r.PINGDELAY(), "12.5");
        }
        NQDatabase::sharedInstance().execSql(QStringLiteral("delete from Report_HttpRate"));
    }
}

// The rate probe tool runs the session as a task does and prints what it
// stored: a small upload refused right after its head is a failure there
// too (the bench figures rest on it).
TEST_F(RateSessionsTest, TheRateProbeToolPrintsARefusedSmallUploadAsFailed)
{
    RawPeer peer([](int fd, const std::atomic<bool>& stop) {
        RawPeer::readHead(fd);
        RawPeer::sendText(fd, "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n");
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
    });
    ASSERT_TRUE(peer.listening());
    // The tool stores its row in a scratch home of its own.
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PLENVIX_HOME"));
    tool.setProcessEnvironment(env);
    tool.start(plenvix::test::binaryPath(QStringLiteral("tests/plenvix-rateprobe")),
               {QStringLiteral("--timeout"), QStringLiteral("10"), QStringLiteral("--size"), QString::number(64 << 10),
                QStringLiteral("upload"), peer.url(QStringLiteral("/upload")).toString()});
    ASSERT_TRUE(tool.waitForStarted(10000));
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished(5000);
        FAIL() << "the tool did not end";
    }
    const QByteArray output = tool.readAllStandardOutput();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("done state=0 ")) << output.toStdString();
    EXPECT_TRUE(output.contains("avg_bps=0 ")) << output.toStdString();
}

// A size that is no positive whole number, or an address that is not http
// or https with a host: nothing can be tried, so the session says what is
// missing in its error event and stores no row (it is no failed transfer).
TEST_F(RateSessionsTest, UploadSizesAreBoundedAndTargetsThatCannotBeTriedStoreNothing)
{
    for (const char* bad : {"", "0", "-5", "abc", "-99999999999"}) {
        SCOPED_TRACE(bad);
        SessionEvents e;
        run<NQSessionHttpUploadRate>(rateRow(url(QStringLiteral("/upload")), 10, "2", QString::fromLatin1(bad)), e);
        EXPECT_EQ(e.names(), (QStringList{"info", "error"}));
        EXPECT_EQ(e.events.first().info.value("info"), NQSessionHttpUploadRate::invalidSizeText());
        EXPECT_EQ(e.last("error")->info.value("cannotRun"), NQSessionHttpUploadRate::invalidSizeText());
        EXPECT_TRUE(rateRows().isEmpty());
    }
    for (const char* address : {"", "not an address", "ftp://127.0.0.1/upload", "http://"}) {
        SCOPED_TRACE(address);
        for (bool upload : {false, true}) {
            SessionEvents e;
            const NQConfigRow row = rateRow(QUrl(QString::fromLatin1(address)), 10, upload ? "2" : "1", "1000");
            if (upload)
                run<NQSessionHttpUploadRate>(row, e);
            else
                run<NQSessionHttpRate>(row, e);
            EXPECT_EQ(e.names(), QStringList{"error"});
            EXPECT_EQ(e.last("error")->info.value("cannotRun"), QStringLiteral("测试目标没有可用的地址"));
            EXPECT_TRUE(rateRows().isEmpty());
        }
    }
    plenvix::test::spin(300);
    EXPECT_TRUE(server->requests().empty());

    // An absurd size is cut to the 32-bit range and streamed: the tick limit
    // (one tick of 100 ms: an unshaped loopback link takes the whole body in
    // about a second) ends it long before the body is done, and nothing was
    // held in memory.
    SessionEvents e;
    auto probe =
        run<NQSessionHttpUploadRate>(rateRow(url(QStringLiteral("/upload")), 1, "2", "99999999999999"), e, 100);
    EXPECT_EQ(e.last("finish") != nullptr, true);
    ASSERT_EQ(e.infosWith("speed").size(), 1);
    EXPECT_EQ(e.infosWith("speed").first().value("totalDataSize"), QVariant(2147483647.0f));
    EXPECT_EQ(rateRows().last().STATE(), "1");
    ASSERT_TRUE(server->waitForRequests(1, 10000));
    EXPECT_EQ(server->requests().back().header("Content-Length"), "2147483647");
    EXPECT_LT(server->requests().back().bodySize, 2147483647u);
}

TEST_F(RateSessionsTest, UploadWithoutAnAnswerEndsAtTheRowsTimeout)
{
    ScriptedReply late;
    late.delayMs = 30000;
    server->script("POST /upload", late);
    SessionEvents e;
    run<NQSessionHttpUploadRate>(rateRow(url(QStringLiteral("/upload")), 2, "2", "100000"), e);
    QList<double> speeds;
    for (const auto& tick : e.infosWith("speed"))
        speeds << tick.value("speed").toDouble();
    // The whole body is sent before the row's two seconds end; how it
    // splits between the ticks, and whether the second tick comes before
    // the time-out, depends on the machine's load.
    ASSERT_FALSE(speeds.isEmpty());
    ASSERT_LE(speeds.size(), 2);
    EXPECT_GT(*std::max_element(speeds.begin(), speeds.end()), 0);
    EXPECT_EQ(rateRows().last().STATE(), "1");
    EXPECT_EQ(rateRows().last().UPMAXRATE(),
              QString::number(std::max(NQRateMeter::bitsPerSecond(*std::max_element(speeds.begin(), speeds.end())),
                                       rateRows().last().UPAVGRATE().toLongLong())));
}

TEST_F(RateSessionsTest, SpeedTestStopsAtItsTwentiethTickAndStoresItsRow)
{
    // Short ticks: the rule is the count, whatever the row's Timeout.
    SessionEvents e;
    const QUrl target = url(QStringLiteral("/download/1099511627776"));
    const int scoresBefore = NQScoreReport().rowCount();
    auto probe = run<NQSessionSpeedTest>(speedRow(target, 2), e, 100);

    EXPECT_EQ(e.names(), (QStringList{"start", "info", "finish"}));
    EXPECT_EQ(e.infosWith("speed").size(), NQSessionSpeedTest::TickLimit);
    const QVariantMap end = e.events[e.events.size() - 2].info;
    EXPECT_EQ(end.value("result"), "success");
    EXPECT_EQ(end.value("url"), target.toString());
    const auto* finish = e.last("finish");
    EXPECT_TRUE(finish->info.isEmpty());
    EXPECT_EQ(finish->speedRowsThen, 0) << "the finish event comes before the row";

    NQSpeedTestReport stored;
    ASSERT_EQ(stored.rowCount(), 1);
    stored.moveToPosition(0);
    EXPECT_EQ(stored.TSIP(), target.toString());
    EXPECT_EQ(stored.RATE(), end.value("avgSpeed").toString()) << "bytes per second, one decimal";
    EXPECT_TRUE(stored.RATE().contains('.'));
    expectCommonColumns(stored, *probe, 1, 2);
    EXPECT_EQ(NQScoreReport().rowCount(), scoresBefore + 1) << "points of the speed-test kind";
}

TEST_F(RateSessionsTest, SpeedTestFailureStoresNothing)
{
    SessionEvents e;
    const int scoresBefore = NQScoreReport().rowCount();
    run<NQSessionSpeedTest>(speedRow(refusedUrl(QStringLiteral("/download/10")), 10), e);
    EXPECT_EQ(e.names(), (QStringList{"start", "info", "error"}));
    EXPECT_FALSE(e.last("info")->info.value("info").toString().isEmpty());
    EXPECT_EQ(NQSpeedTestReport().rowCount(), 0);
    EXPECT_EQ(NQScoreReport().rowCount(), scoresBefore);
}

TEST_F(RateSessionsTest, CancelSendsOnlyTheCancelEvent)
{
    const struct {
        const char* label;
        std::function<std::shared_ptr<NQSessionClass>()> make;
        NQConfigRow row;
    } cases[] = {
        {"download", [] { return NQSessionClass::create<NQSessionHttpRate>(); },
         rateRow(url(QStringLiteral("/download/1099511627776")), 30)},
        // The upload ticks every 100 ms: an unshaped loopback link takes the
        // largest body in about a second, before a first tick of a second.
        {"upload",
         [] {
             auto session = NQSessionClass::create<NQSessionHttpUploadRate>();
             session->setTickIntervalMs(100);
             return session;
         },
         rateRow(url(QStringLiteral("/upload")), 30, "2", "2000000000")},
        {"speed test", [] { return NQSessionClass::create<NQSessionSpeedTest>(); },
         speedRow(url(QStringLiteral("/download/1099511627776")), 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SessionEvents e;
        auto probe = c.make();
        probe->setController(&screen);
        probe->setSessionConfig(c.row);
        probe->setSessionDelegate(&e);
        e.onEvent = [&](const SessionEvents::Event& ev) {
            if (ev.name == "info" && ev.info.contains("speed"))
                probe->cancelSession();
        };
        probe->runSession(c.row);
        ASSERT_TRUE(plenvix::test::waitFor([&] { return e.ended(); }, 30000));
        plenvix::test::spin(1500);
        EXPECT_EQ(e.events.last().name, "cancel");
        EXPECT_EQ(e.infosWith("speed").size(), 1) << "no tick after the cancel";
        EXPECT_EQ(rateRows().size(), 0);
        EXPECT_EQ(NQSpeedTestReport().rowCount(), 0);
    }
}
