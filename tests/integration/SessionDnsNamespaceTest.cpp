// The DNS session against the DNS stand-in inside a test namespace: the
// statistics of each lookup, the rows and result lines of a target with two
// domains looked up twice each, failures and their counts, a dotted address,
// Count 0, a cancel in the pause, a cancel or the last owner letting go
// while an exchange waits, and a row without domains.
#include "probes/dns/NQSessionDns.h"

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "SessionEventLog.h"
#include "WaitFor.h"
#include "config/NQDnsConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

// The DNS probe's lookup threads, by the name they carry.
int lookupThreads()
{
    int found = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "dns-lookup")
            ++found;
    }
    return found;
}

class SessionDnsNamespace : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        openPeerNamespace(ns, QStringLiteral("dnss"),
                          {.nameServers = {QStringLiteral("127.0.0.1")}, .enter = false});
    }

    void startStandIn(const QStringList& options)
    {
        QString why;
        ASSERT_TRUE(ns->startDns(options, &why)) << why.toStdString();
        ASSERT_TRUE(ns->enter(&why)) << why.toStdString();
    }

    std::shared_ptr<NQDnsConfig> row(const QString& dest, int count)
    {
        auto r = std::make_shared<NQDnsConfig>();
        r->setID(5);
        r->setDesName(QStringLiteral("门户"));
        if (!dest.isNull())
            r->setDest(dest);
        r->setCount(count);
        r->setTimeout(2);
        r->setWsno(11);
        return r;
    }

    std::shared_ptr<NQSessionDns> start(const NQConfigRow& config)
    {
        auto session = NQSessionClass::create<NQSessionDns>();
        session->setTaskId(3);
        session->setSessionId(4);
        session->setSessionConfig(config);
        session->setSessionDelegate(&log);
        session->runSession(config);
        return session;
    }

    QList<QVariantMap> rows() { return db().queryArray(QStringLiteral("select * from Report_DNS order by _id")); }

    std::unique_ptr<PeerNamespace> ns;
    CountingSnapshots snapshots;
    SessionEventLog log;
};

} // namespace

TEST_F(SessionDnsNamespace, TwoDomainsTwiceEachGiveFourRowsAndTwelveLines)
{
    ASSERT_NO_FATAL_FAILURE(startStandIn({QStringLiteral("--delay-ms"), QStringLiteral("5")}));
    const QString dest = QStringLiteral("a.plenvix.test\rhttp://multi.plenvix.test:8080/index.html");
    auto session = start(row(dest, 2));
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 15000));

    EXPECT_EQ(log.names(), (QStringList{"start", "info", "info", "info", "info", "finish"}));
    EXPECT_TRUE(log.events[0].info.isEmpty());
    const QList<SessionEventLog::Event> infos = log.all("info");
    QStringList loopTimes;
    for (const auto& e : infos)
        loopTimes << e.info["loopTimes"].toString();
    EXPECT_EQ(loopTimes, (QStringList{"1/2", "2/2", "1/2", "2/2"}));
    // The pauses: 1.0 s before each domain, 0.31 s between lookups of one.
    EXPECT_GE(infos[0].atMs, 1000);
    EXPECT_GE(infos[1].atMs - infos[0].atMs, 310);
    EXPECT_GE(infos[2].atMs - infos[1].atMs, 1000);
    EXPECT_GE(infos[3].atMs - infos[2].atMs, 310);
    EXPECT_EQ(ns->queriedNames(),
              (QStringList{"a.plenvix.test", "a.plenvix.test", "multi.plenvix.test", "multi.plenvix.test"}))
        << "the host of each domain";
    for (const auto& e : infos) {
        EXPECT_EQ(e.info["dnsDomain"].toString(), "门户") << "the target's name, not the domain";
        EXPECT_FALSE(e.info.contains("timeout"));
        EXPECT_GE(e.info["ttl"].toString().toInt(), 5);
    }
    EXPECT_EQ(infos[3].info["successCnt"].toInt(), 4);
    EXPECT_EQ(infos[3].info["failureCnt"].toInt(), 0);
    EXPECT_EQ(infos[3].info["packageLost"].toString(), "0");

    const QStringList lines = log.events.last().info["resultArray"].toStringList();
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"DNS目标地址:门户", "DNS服务器地址:127.0.0.1", "目标地址IP:192.0.2.10"}));
    EXPECT_EQ(lines.mid(9, 3), (QStringList{"DNS目标地址:门户", "DNS服务器地址:127.0.0.1", "目标地址IP:192.0.2.21"}));

    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 4);
    int snapshot = 1;
    for (int i = 0; i < 4; ++i) {
        const QVariantMap& r = stored[i];
        EXPECT_EQ(r["DESDOMAIN"].toString(), dest) << "the whole list on every row";
        EXPECT_EQ(r["DESIP"].toString(), i < 2 ? "192.0.2.10" : "192.0.2.21");
        EXPECT_EQ(r["DNSIP"].toString(), "127.0.0.1");
        EXPECT_EQ(r["STATE"].toString(), "1");
        EXPECT_EQ(r["DELAY"].toString(), infos[i].info["ttl"].toString());
        EXPECT_EQ(r["DESNAME"].toString(), "门户");
        EXPECT_EQ(r["wsno"].toInt(), 11);
        EXPECT_EQ(r["taskTypeId"].toInt(), 5);
        EXPECT_EQ(r["taskId"].toInt(), 3);
        EXPECT_EQ(r["sessionId"].toInt(), 4);
        EXPECT_EQ(r["planId"].toInt(), 0);
        EXPECT_EQ(r["upload"].toInt(), 0);
        // The start snapshot is 1; each lookup then takes its own pair.
        EXPECT_EQ(r["beginSignalId"].toInt(), ++snapshot);
        EXPECT_EQ(r["endSignalId"].toInt(), ++snapshot);
    }
}

TEST_F(SessionDnsNamespace, StatisticsAcrossAnswerSilenceAnswer)
{
    ASSERT_NO_FATAL_FAILURE(
        startStandIn({QStringLiteral("--delays"), QStringLiteral("30,silent,50"), QStringLiteral("--delay-ms"),
                      QStringLiteral("50")}));
    auto session = start(row(QStringLiteral("a.plenvix.test"), 3));
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 20000));
    const QList<SessionEventLog::Event> infos = log.all("info");
    ASSERT_EQ(infos.size(), 3);

    const QVariantMap& first = infos[0].info;
    EXPECT_EQ(first["successCnt"].toInt(), 1);
    EXPECT_EQ(first["failureCnt"].toInt(), 0);
    EXPECT_EQ(first["packageLost"].toString(), "0");
    EXPECT_EQ(first["avgDelay"].toString(), first["ttl"].toString());
    EXPECT_FALSE(first.contains("timeout"));

    const QVariantMap& silent = infos[1].info;
    EXPECT_EQ(silent["successCnt"].toInt(), 1);
    EXPECT_EQ(silent["failureCnt"].toInt(), 1);
    EXPECT_EQ(silent["ttl"].toString(), "0");
    EXPECT_EQ(silent["packageLost"].toString(), "50");
    EXPECT_EQ(silent["avgDelay"].toString(), first["ttl"].toString()) << "a failure adds nothing to the average";
    EXPECT_EQ(silent["timeout"].toString(), "1");
    EXPECT_EQ(silent["loopTimes"].toString(), "2/3");

    const QVariantMap& third = infos[2].info;
    EXPECT_EQ(third["packageLost"].toString(), "33");
    EXPECT_EQ(third["avgDelay"].toInt(), (first["ttl"].toInt() + third["ttl"].toInt()) / 2);
    EXPECT_FALSE(third.contains("timeout"));

    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[1]["STATE"].toString(), "0");
    EXPECT_EQ(stored[1]["DELAY"].toString(), "0");
    EXPECT_EQ(stored[1]["DESIP"].toString(), "");
    const QStringList lines = log.events.last().info["resultArray"].toStringList();
    EXPECT_EQ(lines.value(5), "目标地址IP:");
}

TEST_F(SessionDnsNamespace, DottedAddressAndCountZero)
{
    ASSERT_NO_FATAL_FAILURE(startStandIn({QStringLiteral("--delay-ms"), QStringLiteral("5")}));
    auto session = start(row(QStringLiteral("192.0.2.200\rnx.plenvix.test"), 0));
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 15000));
    const QList<SessionEventLog::Event> infos = log.all("info");
    ASSERT_EQ(infos.size(), 2) << "Count 0 still looks each domain up once";
    EXPECT_EQ(infos[0].info["loopTimes"].toString(), "1/0");
    EXPECT_EQ(infos[1].info["loopTimes"].toString(), "1/0");
    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0]["STATE"].toString(), "1");
    EXPECT_EQ(stored[0]["DESIP"].toString(), "192.0.2.200");
    EXPECT_EQ(stored[1]["STATE"].toString(), "1") << "NXDOMAIN is an answer";
    EXPECT_EQ(stored[1]["DESIP"].toString(), "");
    EXPECT_EQ(ns->queriedNames(), (QStringList{"192.0.2.200", "nx.plenvix.test"}));
}

// Domains written as "https://" addresses, with a port and a path, and an
// IPv6 address in brackets: each lookup is of the host alone.
TEST_F(SessionDnsNamespace, HttpsAndBracketedIpv6DomainsLookUpTheirHost)
{
    ASSERT_NO_FATAL_FAILURE(startStandIn({QStringLiteral("--delay-ms"), QStringLiteral("5")}));
    auto session = start(row(QStringLiteral("https://a.plenvix.test/index.html\rhttps://multi.plenvix.test:8443/x\r[::1]:53"), 1));
    ASSERT_TRUE(waitFor([&] { return log.has("finish"); }, 15000));
    EXPECT_EQ(ns->queriedNames(), (QStringList{"a.plenvix.test", "multi.plenvix.test", "::1"}));
    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0]["STATE"].toString(), "1");
    EXPECT_EQ(stored[0]["DESIP"].toString(), "192.0.2.10");
    EXPECT_EQ(stored[1]["STATE"].toString(), "1");
    EXPECT_EQ(stored[1]["DESIP"].toString(), "192.0.2.21");
}

TEST_F(SessionDnsNamespace, CancelInThePauseEndsEverything)
{
    ASSERT_NO_FATAL_FAILURE(startStandIn({QStringLiteral("--delay-ms"), QStringLiteral("5")}));
    auto session = start(row(QStringLiteral("a.plenvix.test"), 2));
    spin(300);
    session->cancelSession();
    spin(1500);
    EXPECT_EQ(log.names(), (QStringList{"start", "cancel"}));
    EXPECT_TRUE(log.events[1].info.isEmpty());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(ns->queriedNames().isEmpty()) << "the lookup that was due is not made";
    EXPECT_EQ(snapshots.taken(), 1);
}

TEST_F(SessionDnsNamespace, CancelBetweenLookupsOfADomain)
{
    ASSERT_NO_FATAL_FAILURE(startStandIn({QStringLiteral("--delay-ms"), QStringLiteral("5")}));
    auto session = start(row(QStringLiteral("a.plenvix.test"), 3));
    log.onEvent = [&](const SessionEventLog::Event& e) {
        if (e.name == "info")
            session->cancelSession();
    };
    spin(2500);
    EXPECT_EQ(log.names(), (QStringList{"start", "info", "cancel"}));
    EXPECT_EQ(ns->queriedNames().size(), 1);
    EXPECT_TRUE(rows().isEmpty()) << "cancelled from inside the info event, before the row";
}

TEST_F(SessionDnsNamespace, RowWithoutDomainsFinishesAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startStandIn({}));
    auto session = start(row(QString(), 2));
    ASSERT_EQ(log.names(), (QStringList{"start", "finish"}));
    EXPECT_EQ(log.events[1].info, (QVariantMap{{"resultArray", QStringList()}}));
    spin(1300);
    EXPECT_EQ(log.count("info"), 0);
    EXPECT_TRUE(rows().isEmpty());
}

// While the exchange waits for an answer the stand-in sends 1.5 s later, a
// cancel, or the last owner letting go of the session, ends it at once: the
// lookup thread is joined before the call returns, and the late answer
// brings no event and no row.
TEST_F(SessionDnsNamespace, AWaitingExchangeEndsAtOnceOnCancelOrRelease)
{
    ASSERT_NO_FATAL_FAILURE(startStandIn({QStringLiteral("--delay-ms"), QStringLiteral("1500")}));
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "released" : "cancelled");
        log.events.clear();
        auto session = start(row(QStringLiteral("a.plenvix.test"), 2));
        ASSERT_TRUE(waitFor([&] { return session->isLookingUp(); }, 3000));
        spin(200);
        ASSERT_EQ(lookupThreads(), 1);
        QElapsedTimer ending;
        ending.start();
        if (release)
            session.reset();
        else
            session->cancelSession();
        EXPECT_LT(ending.elapsed(), 500);
        EXPECT_EQ(lookupThreads(), 0) << "joined before the call returned";
        if (session)
            EXPECT_FALSE(session->isLookingUp());
        spin(1800);
        EXPECT_EQ(log.count("info"), 0);
        EXPECT_EQ(log.names().value(1), release ? QString() : QStringLiteral("cancel"));
        EXPECT_TRUE(rows().isEmpty());
    }
}
