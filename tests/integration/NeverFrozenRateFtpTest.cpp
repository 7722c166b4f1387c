// The window never waits while an FTP or HTTP rate test runs. Each is run as
// a tester runs it: the FTP screen from the test menu's plan runner, the
// speed-test screen from the home screen's function entry (its pre-test
// ping included), with the real tasks and probes, against a slow peer and a
// silent one, while a 10 ms timer on the window's thread records the
// longest gap between its ticks: under 100 ms from the start to the end of
// the run. The stop item and closing the window each end a run that waits
// on a silent peer within half a second, and the cancelled run stores
// nothing.
//
// FTP: the FTP peer limited to 150 kB/s (slow) and a port whose connections
// the kernel completes but nobody ever reads or answers (silent: no
// greeting comes). Speed test, inside a test namespace: the test server
// stand-in answering the download in pieces and the upload late (slow), and
// an address of the namespace whose echoes are dropped and whose port never
// answers (silent: the pre-test ping and the transfer both wait).
#include "../ui/LiveScreenRoad.h"
#include "NeverFrozenHomeRoad.h"
#include "NeverFrozenSupport.h"

#include "FtpPeer.h"
#include "NamespacePeers.h"
#include "NetNamespace.h"


#include "config/NQFtpConfig.h"



using namespace plenvix::test;
using namespace neverfrozen;
using liveroad::LiveScreenRoad;
using plenvix::server::ScriptedReply;
using neverfrozen::HomeRun;
using neverfrozen::SilentPort;

namespace {

// The FTP worker's name as the kernel keeps it (15 characters).
const char* const kFtpThread = "ftpSessionThrea";

bool endedTitle(const QString& title)
{
    return title == QStringLiteral("测试完成") || title == QStringLiteral("测试失败");
}

// ---- FTP ----

class FtpRun : public LiveScreenRoad {
public:
    ~FtpRun() override { TearDown(); }
    void TestBody() override {}
    bool open()
    {
        SetUp();
        return !HasFatalFailure() && !IsSkipped();
    }

protected:
    void SetUp() override
    {
        const QString why = FtpPeer::unavailableReason();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        LiveScreenRoad::SetUp();
        if (HasFatalFailure())
            return;
        FtpPeer::Options options;
        options.files = {QStringLiteral("pub/600k.bin=600000")};
        options.rate = 150000;
        QString error;
        ASSERT_TRUE(slowPeer.start(options, &error)) << error.toStdString();
        ASSERT_NE(silent.port(), 0);
    }
    void TearDown() override
    {
        if (m_tornDown)
            return;
        m_tornDown = true;
        LiveScreenRoad::TearDown();
        slowPeer.stop();
    }

public:
    void storeRow(const QString& name, quint16 port, const QString& transMode, int timeoutSeconds,
                  const QString& host = QStringLiteral("127.0.0.1"))
    {
        NQFtpConfig row;
        row.setID(7);
        row.setName(QStringLiteral("FTP"));
        row.setDesName(name);
        row.setIP(host);
        row.setPort(QString::number(port));
        row.setLogin(QStringLiteral("tester"));
        row.setPassword(QStringLiteral("secret"));
        row.setFileFullPath(QStringLiteral("/pub/600k.bin"));
        row.setUploadFileSize(QStringLiteral("600000"));
        row.setTransMode(transMode);
        row.setTimeout(timeoutSeconds);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.setOneClickTest(1);
        row.commit();
    }
    NQFtpViewController* start(int code) { return startScreen<NQFtpViewController>(code); }
    QList<QVariantMap> stored(const QString& table)
    {
        return db().queryArray(QStringLiteral("select * from %1 order by _id").arg(table));
    }

    FtpPeer slowPeer;
    SilentPort silent{"127.0.0.1"};
    LoopStallMeter meter;
    using LiveScreenRoad::stopTitle;
    using LiveScreenRoad::window;

private:
    bool m_tornDown = false;
};

} // namespace

TEST(NeverFrozen, FtpTestAgainstSilentAndSlowServer)
{
    const struct {
        const char* name;
        int code;
        const char* transMode;
    } directions[] = {
        {"download", 1, "1"},
        {"upload", 2, "2"},
    };
    for (const auto& d : directions) {
        SCOPED_TRACE(d.name);
        FtpRun t;
        if (!t.open())
            return;
        // About 4 s at the slow peer's rate, then a server that never greets.
        // The transfer waits 3 s on it (the window must not), then the
        // connection is reset: the library's own 30 s time-out would only
        // make the wait longer.
        t.storeRow(QStringLiteral("慢服"), t.slowPeer.port(), QString::fromLatin1(d.transMode), 20);
        t.storeRow(QStringLiteral("无声"), t.silent.port(), QString::fromLatin1(d.transMode), 3);
        t.meter.start();
        QPointer<NQFtpViewController> screen = t.start(d.code);
        ASSERT_TRUE(screen);
        QElapsedTimer silentFor;
        ASSERT_TRUE(waitFor([&] {
            if (!silentFor.isValid() && t.silent.hasWaitingConnection())
                silentFor.start();
            if (silentFor.isValid() && silentFor.elapsed() > 3000)
                t.silent.resetWaiting();
            return screen && endedTitle(t.stopTitle(screen));
        }, 60000)) << t.stopTitle(screen).toStdString();
        EXPECT_TRUE(silentFor.isValid()) << "the transfer waited on the silent server";
        spin(30);
        t.meter.pause();
        expectNoStall(t.meter, std::string("FTP ") + d.name + ", a slow and a silent server");

        const QList<QVariantMap> rows = t.stored(QStringLiteral("Report_FTP"));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].value("DESNAME").toString(), "慢服");
        const char* average = d.code == 2 ? "UPAVGRATE" : "DNAVGRATE";
        EXPECT_GT(rows[0].value(average).toLongLong(), 0) << "the slow transfer completed";
        EXPECT_EQ(rows[1].value(average).toString(), "0") << "the silent server gave nothing";
        EXPECT_EQ(threadsNamed(kFtpThread), 0);
    }
}

TEST(NeverFrozen, FtpTestEndsWithinHalfASecondWhileTheServerIsSilent)
{
    for (const EndCase& c : kEnds) {
        SCOPED_TRACE(c.name);
        FtpRun t;
        if (!t.open())
            return;
        t.storeRow(QStringLiteral("无声"), t.silent.port(), QStringLiteral("1"), 20);
        QPointer<NQFtpViewController> screen = t.start(1);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return threadsNamed(kFtpThread) == 1; }, 30000));
        t.meter.start();
        // 1.5 s into the wait for the greeting.
        const qint64 ms = endRun(t.window, screen, c.end, 1500);
        t.meter.pause();
        EXPECT_GE(ms, 0) << "the run ended";
        EXPECT_LT(ms, kEndBoundMs);
        expectNoStall(t.meter, "FTP, a silent server and the end");
        EXPECT_TRUE(waitFor([] { return threadsNamed(kFtpThread) == 0; }, int(kEndBoundMs)))
            << "the transfer's thread has ended";
        spin(1000);
        EXPECT_TRUE(t.stored(QStringLiteral("Report_FTP")).isEmpty());
        EXPECT_TRUE(t.stored(QStringLiteral("Task_Manager")).isEmpty());
    }
}

// The FTP server named by a host name whose lookup (the system resolver, on
// the transfer's thread) gets no answer.
TEST(NeverFrozen, FtpTestEndsWithinHalfASecondWhileItsNameLookupWaits)
{
    for (const EndCase& c : kEnds) {
        SCOPED_TRACE(c.name);
        FtpRun t;
        if (!t.open())
            return;
        QString why = peerNamespaceUnavailable();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        NetNamespace phone(QStringLiteral("nfftpdns"));
        ASSERT_TRUE(phone.create(&why)) << why.toStdString();
        if (!startSystemNameServerIn(phone, &why))
            GTEST_SKIP() << why.toStdString();
        // The transfer's thread is started from this thread: inside.
        const auto inside = phone.enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        t.storeRow(QStringLiteral("无声"), 21, QStringLiteral("1"), 20, QStringLiteral("silent.plenvix.test"));
        QPointer<NQFtpViewController> screen = t.start(1);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return threadsNamed(kFtpThread) == 1; }, 30000));
        t.meter.start();
        const qint64 ms = endRun(t.window, screen, c.end, 1000);
        t.meter.pause();
        EXPECT_GE(ms, 0) << "the run ended";
        EXPECT_LT(ms, kEndBoundMs);
        expectNoStall(t.meter, "FTP, its name lookup and the end");
        // The lookup returns when the resolver gives up; the thread then
        // ends by itself, and nothing of the cancelled run is stored.
        EXPECT_TRUE(waitFor([] { return threadsNamed(kFtpThread) == 0; }, 30000));
        spin(300);
        EXPECT_TRUE(t.stored(QStringLiteral("Report_FTP")).isEmpty());
        EXPECT_TRUE(t.stored(QStringLiteral("Task_Manager")).isEmpty());
    }
}

TEST(NeverFrozen, SpeedTestAgainstSilentAndSlowServer)
{
    const struct {
        const char* name;
        int code;
        const char* transMode;
        bool slow;
    } cases[] = {
        {"slow download", 8, "1", true},
        {"silent download", 8, "1", false},
        {"slow upload", 9, "2", true},
        {"silent upload", 9, "2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeRun t;
        if (!t.open())
            return;
        const bool upload = c.code == 9;
        if (c.slow) {
            ScriptedReply slow;
            if (upload) {
                slow.delayMs = 1500; // the answer after the body
            } else {
                slow.delayMs = 800;  // the first byte, then 1 MB in 10 pieces
                slow.chunks = 10;
                slow.pauseMs = 250;
            }
            t.server->script(upload ? "POST /upload" : "GET /download/", slow);
        }
        const QString path = upload ? QStringLiteral("/upload") : QStringLiteral("/download/1000000");
        t.storeRateTarget(QString::fromUtf8(c.name), c.slow ? t.standInUrl(path) : t.silentUrl(path),
                          QString::fromLatin1(c.transMode), 4);
        t.meter.start();
        QPointer<NQSpeedTestViewController> screen = t.start(c.code);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen && endedTitle(screen->stopItem()->title()); }, 60000))
            << screen->stopItem()->title().toStdString() << " " << screen->infoText().toStdString();
        spin(30);
        t.meter.pause();
        expectNoStall(t.meter, std::string("speed test, ") + c.name);
        // (An upload to the silent port ends at its time limit: what the
        // kernel took into its buffers counts as sent.)
        if (c.slow) {
            EXPECT_EQ(screen->stopItem()->title(), "测试完成") << screen->infoText().toStdString();
        } else if (!upload) {
            EXPECT_EQ(screen->stopItem()->title(), "测试失败") << screen->infoText().toStdString();
        }
        EXPECT_EQ(t.rows(QStringLiteral("Report_HttpRate")), 1);
    }
}

TEST(NeverFrozen, SpeedTestEndsWithinHalfASecondWhileTheServerIsSilent)
{
    const struct {
        const char* name;
        bool duringPing;
    } moments[] = {
        {"during the pre-test ping", true},
        {"during the transfer", false},
    };
    for (const auto& m : moments) {
        for (const EndCase& c : kEnds) {
            SCOPED_TRACE(std::string(m.name) + ", " + c.name);
            HomeRun t;
            if (!t.open())
                return;
            // The pre-test ping asks the row's host: the silent address, or
            // 127.0.0.1, which answers at once before the transfer waits.
            t.storeRateTarget(QStringLiteral("无声"), t.silentUrl(QStringLiteral("/download/1000000"), m.duringPing),
                              QStringLiteral("1"), 20);
            QPointer<NQSpeedTestViewController> screen = t.start(8);
            ASSERT_TRUE(screen);
            if (m.duringPing)
                ASSERT_TRUE(waitFor([&] { return screen->httpPing() && screen->stopItem()->title() == "停止测试"; }));
            else
                ASSERT_TRUE(waitFor([&] { return t.rows(QStringLiteral("Session_Manager")) > 0; }, 20000));
            t.meter.start();
            const qint64 ms = endRun(t.window, screen, c.end, 1000,
                                     [](NQBaseViewController* s) { return s->cancelAlert() != nullptr; });
            t.meter.pause();
            EXPECT_GE(ms, 0) << "the run ended";
            EXPECT_LT(ms, kEndBoundMs);
            expectNoStall(t.meter, std::string("speed test, silent server, ") + m.name);
            spin(1500);
            EXPECT_EQ(t.rows(QStringLiteral("Report_HttpRate")), 0);
            EXPECT_EQ(t.rows(QStringLiteral("Task_Manager")), 0);
        }
    }
}
