// The HTTP page session on the paths that need no name server: a fetch
// refused on loopback (the failed state is a result, stored with all values
// "0", events in their order with the finish a second later), cancels in
// either pause, the failed row without a fetch, a row without an address,
// and the comment taken from the row. Successful fetches, which time the
// host through a name server, run in a test namespace:
// tests/integration/SessionHttpCurlNamespaceTest.cpp.
#include "probes/page/NQSessionHttpCurl.h"

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "SessionEventLog.h"
#include "WaitFor.h"
#include "config/NQHttpConfig.h"
#include "reports/NQReportHttp.h"

#include <QTcpServer>

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

// Port 0 lets the system pick a free port, and closing the server leaves nobody listening on it. A
// connect to it is then refused at once, so these tests get a failed fetch without waiting for the
// row's timeout.
quint16 refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Runs page sessions against a fresh database and records their events. The log and the snapshot
// counter are members while each session is a local of the test body, so the delegate a session
// points at outlives the test's own hold on it.
class SessionHttpCurl : public FreshDatabase {
protected:
    std::shared_ptr<NQHttpConfig> row(const QString& dest, const QString& name = QStringLiteral("首页"))
    {
        auto r = std::make_shared<NQHttpConfig>();
        r->setID(42);
        r->setDesName(name);
        // A null address leaves the destination unset, which is how a test asks for a row without
        // one. An empty but non-null text would still be set.
        if (!dest.isNull())
            r->setDest(dest);
        r->setTimeout(3);
        return r;
    }

    // Starts a session under ids that the stored row is later checked for: task 7, session 9,
    // silence 1, and 42 from the row. The delegate is set before runSession, so no event can be
    // missed.
    std::shared_ptr<NQSessionHttpCurl> start(const NQConfigRow& config)
    {
        auto session = NQSessionClass::create<NQSessionHttpCurl>();
        session->setTaskId(7);
        session->setSessionId(9);
        session->setIsSilence(1);
        session->setSessionConfig(config);
        session->setSessionDelegate(&log);
        session->runSession(config);
        return session;
    }

    // Ordered by the key, so the rows come in the order they were inserted.
    QList<QVariantMap> rows() { return db().queryArray(QStringLiteral("select * from Report_Http order by _id")); }

    CountingSnapshots snapshots;
    SessionEventLog log;
};

} // namespace

TEST_F(SessionHttpCurl, FailedFetchIsAResultStoredWithZeros)
{
    const QString dest = QStringLiteral("http://127.0.0.1:%1/index.html").arg(refusedPort());
    auto session = start(row(dest));
    // The two pauses alone take about 1.1 s, so the 8 s limit leaves ample room on a slow machine.
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 8000));

    ASSERT_EQ(log.names(), (QStringList{"start", "info", "info", "finish"}));
    // STATE "3" marks a fetch that is under way. The start event and the first info carry the same
    // map; the second info brings the result.
    const QVariantMap announce{{"url", "首页"}, {"urlDest", dest}, {"STATE", "3"}};
    EXPECT_EQ(log.events[0].info, announce);
    EXPECT_EQ(log.events[1].info, announce);
    // The bound is 99 and not 100, so a timer that reads one millisecond short still passes. The
    // 999 below works the same way for the one-second pause.
    EXPECT_GE(log.events[0].atMs, 99) << "the fetch step comes 0.1 s after the start";
    const QVariantMap result{{"STATE", "0"}, {"url", "首页"}};
    QVariantMap told = log.events[2].info;
    // The reason is libcurl's wording and may differ between systems. Taking it out of the copy
    // lets the rest be compared as a whole map, which also catches unexpected keys.
    const QString reason = told.take("info").toString();
    EXPECT_FALSE(reason.isEmpty()) << "the refused connect says why";
    EXPECT_EQ(told, result);
    EXPECT_GE(log.events[3].atMs - log.events[2].atMs, 999) << "the finish a second after the result";

    QVariantMap finish = log.events[3].info;
    ASSERT_TRUE(finish.contains("Report"));
    // The report travels in the event as a shared pointer inside the variant. Once it and the
    // reason are taken out, the finish must hold the same map as the result before it.
    auto report = finish.take("Report").value<std::shared_ptr<NQReportHttp>>();
    finish.remove("info");
    EXPECT_EQ(finish, result);
    ASSERT_TRUE(report);
    // A row id above zero means the insert had already happened when the finish was sent.
    EXPECT_GT(report->_id(), 0) << "committed before the finish";

    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    const QVariantMap& r = stored.front();
    EXPECT_EQ(r["STATE"].toString(), "0");
    for (const char* column : {"PAGEDELAY", "PACKETDELAY", "PAGESIZE", "RATE", "DNSDELAY", "CONNDELAY", "SENDDELAY",
                               "RECVDELAY"})
        EXPECT_EQ(r[column].toString(), "0") << column;
    // This is the six-character text "(null)", not a database null, so code that reads the table
    // must expect it. The failed row made without a fetch holds empty text here instead.
    EXPECT_EQ(r["DESIP"].toString(), "(null)") << "no address after a failed fetch";
    EXPECT_EQ(r["DESNAME"].toString(), "首页");
    EXPECT_EQ(r["DESURL"].toString(), dest);
    EXPECT_EQ(r["taskId"].toInt(), 7);
    EXPECT_EQ(r["sessionId"].toInt(), 9);
    EXPECT_EQ(r["taskTypeId"].toInt(), 42);
    EXPECT_EQ(r["isSilence"].toInt(), 1);
    EXPECT_EQ(r["wsno"].toInt(), 0);
    EXPECT_EQ(r["planId"].toInt(), 0);
    EXPECT_EQ(r["upload"].toInt(), 0);
    // The record time is when the session started, not when the row was written.
    EXPECT_EQ(r["recTime"].toString(), session->startTime());
    // The ids follow the order of the snapshots: the first is taken for the start, the second for
    // the end.
    EXPECT_EQ(r["beginSignalId"].toInt(), 1);
    EXPECT_EQ(r["endSignalId"].toInt(), 2);
    EXPECT_EQ(r["AIRDELAY"].toString(), "(null)");
    EXPECT_EQ(r["WEBVIEWDELAY"].toString(), "(null)");
}

// Without an address there is nothing to fetch: no failed page is stored,
// the error event says what is missing.
TEST_F(SessionHttpCurl, RowWithoutAddressCannotRunAndStoresNothing)
{
    auto session = start(row(QString(), QStringLiteral("首页")));
    ASSERT_TRUE(waitFor([&] { return log.has("error"); }, 8000));
    // Waits past both pauses, so a finish or a stored row that came late would still be seen.
    spin(1500);
    EXPECT_EQ(log.names(), QStringList{"error"});
    EXPECT_EQ(log.events[0].info.value("cannotRun").toString(), QStringLiteral("测试目标没有可用的地址"));
    EXPECT_EQ(log.events[0].info.value("url").toString(), QStringLiteral("首页"));
    EXPECT_EQ(session->curl(), nullptr) << "no fetch was made";
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(SessionHttpCurl, CancelInTheStartPauseStopsEverything)
{
    auto session = start(row(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort())));
    // The event loop has not run since the start, so the 0.1 s pause is still pending. The start
    // event is not sent before that pause ends, which is why the log holds the cancel alone.
    session->cancelSession();
    spin(1500);
    EXPECT_EQ(log.names(), QStringList{"cancel"});
    EXPECT_TRUE(log.events[0].info.isEmpty());
    EXPECT_EQ(session->curl(), nullptr) << "no fetch was made";
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(SessionHttpCurl, CancelInTheEndPauseStoresNothing)
{
    auto session = start(row(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort())));
    // The second info is the result, so the wait ends inside the one-second pause before the
    // finish. The row is written only after that pause, so a cancel here still keeps it out of the
    // table.
    ASSERT_TRUE(waitFor([&] { return log.count("info") == 2; }, 5000));
    session->cancelSession();
    spin(1500);
    EXPECT_EQ(log.names(), (QStringList{"start", "info", "info", "cancel"}));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(snapshots.taken(), 1) << "no end snapshot";
}

TEST_F(SessionHttpCurl, FailedRowWithoutAFetch)
{
    auto session = NQSessionClass::create<NQSessionHttpCurl>();
    session->setSessionDelegate(&log);
    // Called directly on a session that has no config and was never run. The finish is logged
    // before the call returns, so no wait is needed, and it carries only the report because there
    // is no result map to go with it.
    session->timeOutAction();
    ASSERT_EQ(log.names(), QStringList{"finish"});
    ASSERT_EQ(log.events[0].info.keys(), QStringList{"Report"});
    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["STATE"].toString(), "0");
    EXPECT_EQ(stored[0]["DESIP"].toString(), "");
    EXPECT_EQ(stored[0]["RECVDELAY"].toString(), "0");
    EXPECT_EQ(stored[0]["AIRDELAY"].toString(), "(null)");
}

// Each "(null)" is cut out wherever it stands, not just when it is the whole text: "tester(null)7"
// gives "tester7", and two in a row before "x" leave "x". Null and empty rows both give an empty
// comment.
TEST_F(SessionHttpCurl, CommentOfTheRow)
{
    struct Case {
        QString row;
        QString comment;
    } cases[] = {
        {QString(), ""},
        {"", ""},
        {"(null)", ""},
        {"tester(null)7", "tester7"},
        {"(null)(null)x", "x"},
        {"plain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NQSessionHttpCurl::commentOf(c.row), c.comment) << c.row.toStdString();
}
