// The socket HTTP page session inside a test namespace, where the page
// server may take port 80: the address learnt from the probe connection,
// the first-byte and page delays, size and rate in the row, a redirect, a
// 404, a host that refuses port 80, and a cancel.
#include "probes/page/NQSessionHttp.h"

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "SessionEventLog.h"
#include "WaitFor.h"
#include "config/NQHttpConfig.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

class SessionHttpNamespace : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        openPeerNamespace(ns, QStringLiteral("sockhttp"), {.nameServers = {}, .enter = false});
    }

    // A failed ASSERT leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to end the test as well.
    void startPagesOnPort80()
    {
        QString why;
        ASSERT_TRUE(ns->startPages(&why, 80)) << why.toStdString();
    }

    std::shared_ptr<NQSessionHttp> start(const QString& dest)
    {
        QString why;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(ns->enter(&why)) << why.toStdString();
        auto r = std::make_shared<NQHttpConfig>();
        r->setID(4);
        r->setDesName(QStringLiteral("站点"));
        r->setDest(dest);
        r->setTimeout(5);
        auto session = NQSessionClass::create<NQSessionHttp>();
        session->setTaskId(1);
        session->setSessionId(2);
        session->setSessionConfig(r);
        session->setSessionDelegate(&log);
        session->runSession(r);
        return session;
    }

    QList<QVariantMap> rows() { return db().queryArray(QStringLiteral("select * from Report_Http")); }

    std::unique_ptr<PeerNamespace> ns;
    CountingSnapshots snapshots;
    SessionEventLog log;
};

} // namespace

TEST_F(SessionHttpNamespace, PageIsTimedFromTheRequestStart)
{
    ASSERT_NO_FATAL_FAILURE(startPagesOnPort80());
    auto session = start(QStringLiteral("http://127.0.0.1/slow?first=200&pieces=3&gap=100"));
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 15000));

    // The first start belongs to the probe connection and carries urlDest; the second marks the
    // request. Of the two infos only the later one holds a result.
    ASSERT_EQ(log.names(), (QStringList{"start", "start", "info", "info", "finish"}));
    EXPECT_EQ(log.events[0].info, (QVariantMap{{"url", "站点"}, {"urlDest", session->urlDest()}}));
    EXPECT_EQ(log.events[1].info, (QVariantMap{{"url", "站点"}}));
    EXPECT_EQ(log.events[2].info, (QVariantMap{{"url", "站点"}}));
    EXPECT_GE(log.events[1].atMs, 1000) << "the request 1.0 s after the probe connection";
    const QVariantMap result = log.events[3].info;
    EXPECT_EQ(result["result"].toString(), "success");
    // Lower bounds by cause: the server waits 200 ms, then 2 gaps of 100 ms.
    EXPECT_GE(result["delayFirst"].toString().toInt(), 200);
    EXPECT_GE(result["delayPage"].toString().toInt(), 400);
    EXPECT_EQ(log.events[4].info, result);
    EXPECT_GE(log.events[4].atMs - log.events[3].atMs, 1100);
    EXPECT_EQ(session->urlDestIP(), "127.0.0.1");

    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    const QVariantMap& r = stored[0];
    EXPECT_EQ(r["STATE"].toString(), "1");
    EXPECT_EQ(r["DESIP"].toString(), "127.0.0.1");
    EXPECT_EQ(r["PAGEDELAY"].toString(), result["delayPage"].toString());
    EXPECT_EQ(r["PACKETDELAY"].toString(), result["delayFirst"].toString());
    EXPECT_EQ(r["PAGESIZE"].toString(), result["pageSize"].toString());
    // Bytes times 1000 over milliseconds gives bytes per second: 5000 bytes in 400 ms are 12500.0.
    // The sum is done in float because double could round the last printed digit differently.
    const float rate = result["pageSize"].toString().toFloat() * 1000.0f / result["delayPage"].toString().toFloat();
    EXPECT_EQ(r["RATE"].toString(), QString::asprintf("%.1f", double(rate)));
    EXPECT_EQ(r["AIRDELAY"].toString(), "10");
    EXPECT_EQ(r["DNSDELAY"].toString(), "(null)") << "lookup, connect, send and receive are not set";
    EXPECT_EQ(r["beginSignalId"].toInt(), 1);
    EXPECT_EQ(r["endSignalId"].toInt(), 2);
    EXPECT_GT(result["pageSize"].toString().toInt(), 4000);
}

TEST_F(SessionHttpNamespace, RedirectAndNotFoundArePages)
{
    ASSERT_NO_FATAL_FAILURE(startPagesOnPort80());
    auto redirect = start(QStringLiteral("http://127.0.0.1/redirect"));
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 15000));
    // The last info is the one with the result; an earlier one carries just the url.
    const QVariantMap followed = log.all("info").last().info;
    EXPECT_EQ(followed["result"].toString(), "success");
    EXPECT_GT(followed["pageSize"].toString().toInt(), 4000) << "the page the redirect leads to";

    // An old finish left in the log would end the next wait before the second page has arrived.
    // The table is not cleared, hence two rows at the end.
    log.events.clear();
    auto missing = start(QStringLiteral("http://127.0.0.1/missing"));
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 15000));
    const QVariantMap notFound = log.all("info").last().info;
    EXPECT_EQ(notFound["result"].toString(), "success");
    EXPECT_EQ(notFound["pageSize"].toString(), QString::number(QByteArray("<html><body>not found</body></html>\n").size()));
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(SessionHttpNamespace, RefusedProbeConnectionEndsAsAFailure)
{
    // No page server is started here, so nothing listens on port 80 and the connection is refused.
    auto session = start(QStringLiteral("http://127.0.0.1/page"));
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 15000));
    // There is no second start: the session ends before it reaches the request.
    EXPECT_EQ(log.names(), (QStringList{"start", "info", "finish"}));
    EXPECT_EQ(log.events[1].info, (QVariantMap{{"url", "站点"}, {"result", "fail"}}));
    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["STATE"].toString(), "0");
    // A plain "0", not the "0.0" that the one-decimal format of a successful row would give.
    EXPECT_EQ(stored[0]["RATE"].toString(), "0");
    EXPECT_EQ(stored[0]["AIRDELAY"].toString(), "10");
    EXPECT_EQ(stored[0]["DESIP"].toString(), "(null)") << "no address was learnt";
}

TEST_F(SessionHttpNamespace, CancelWhileWaitingForTheRequest)
{
    ASSERT_NO_FATAL_FAILURE(startPagesOnPort80());
    auto session = start(QStringLiteral("http://127.0.0.1/page"));
    // The request follows the probe connection by a second, so a cancel at 400 ms falls between
    // the two. The 2000 ms after it run well past that moment, and a request still sent would show
    // as another start.
    spin(400);
    session->cancelSession();
    spin(2000);
    EXPECT_EQ(log.names(), (QStringList{"start", "cancel"}));
    EXPECT_TRUE(rows().isEmpty());
}
