// The traceroute engine on a real multi-hop path: a chain of router
// namespaces with one silent router, traced from the source namespace, and
// compared with what the traceroute command (Debian's package) prints for
// the same path in the same test.
#include "RouterChain.h"
#include "config/NQTraceRouteConfig.h"
#include "probes/traceroute/NQSessionTraceRoute.h"
#include "probes/traceroute/NQTraceroute.h"
#include "probes/traceroute/NQTracerouteThread.h"

#include "CountingSnapshots.h"
#include "WaitFor.h"
#include "FreshDatabase.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardPaths>

#include <thread>

using plenvix::test::RouterChain;
using plenvix::test::waitFor;

namespace {

// What the finish callback of one engine run delivered. done stays false when the namespace could
// not be entered, so the tests assert it before they look at the rest. hops is optional because a
// failed lookup ends with no list at all, which differs from an empty one.
struct Trace {
    bool done = false;
    bool success = false;
    std::optional<NQHopList> hops;
};

// Runs the engine synchronously on a thread of its own inside the source
// namespace (the way the session runs it on its trace thread).
Trace traceFromSource(RouterChain& chain, const QString& host, int maxTTL, QString* error)
{
    Trace result;
    std::thread worker([&] {
        // Linux keeps the network namespace per thread, so only the worker moves and the test
        // thread stays where it was. The guard is declared before the engine and so outlives it.
        // On failure done stays false and the callers print *error.
        auto inside = chain.source().enter(error);
        if (!inside)
            return;
        NQTraceroute engine(maxTTL, 1, 1, 33434);
        engine.tracerouteToHost(
            host, {},
            [&](NQTraceroute&, bool success, const std::optional<NQHopList>& hops) {
                result.done = true;
                result.success = success;
                result.hops = hops;
            });
    });
    // The callbacks write to result by reference. The join keeps it alive for them and makes their
    // writes visible here.
    worker.join();
    return result;
}

// One text per hop, in path order. A silent hop has to give "*", the mark the command prints too,
// so the lists compare directly.
QStringList addresses(const NQHopList& hops)
{
    QStringList list;
    for (const NQHop& hop : hops)
        list << hop.hostAddress();
    return list;
}

// The hop addresses the traceroute command prints, "*" for a hop without
// an answer: lines "<ttl>  <address>  <time> ms" or "<ttl>  *".
QStringList referenceHops(RouterChain& chain, const QString& host, QString* error)
{
    QByteArray output;
    // -n and -q 1 leave a single address in the second column of each hop line, which is all the
    // pattern below reads. An empty list means failure with the reason in *error, and the callers
    // assert on that.
    const int rc = chain.source().run({"traceroute", "-n", "-q", "1", "-N", "1", "-w", "1", "-m", "30", host}, 60000, &output);
    if (rc != 0) {
        *error = QStringLiteral("traceroute failed (%1): %2").arg(rc).arg(QString::fromLocal8Bit(output));
        return {};
    }
    // A line such as " 2  *" gives "2" and "*". The heading starts with a word, not a number, and
    // so does not match.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+)\\s+(\\S+)"));
    QStringList hops;
    const QStringList lines = QString::fromLocal8Bit(output).split('\n');
    for (const QString& text : lines) {
        const auto m = line.match(text);
        if (!m.hasMatch())
            continue; // the heading line
        // The TTLs must count up from 1 without a gap: with two hops read, the next line must say
        // 3. A missing line would shift every later address and compare the wrong hops.
        if (m.captured(1).toInt() != hops.size() + 1) {
            *error = QStringLiteral("unexpected traceroute output: %1").arg(QString::fromLocal8Bit(output));
            return {};
        }
        hops << m.captured(2);
    }
    return hops;
}

// A path of four hops for each test: router n answers at TTL n, router 2 stays silent, and the
// destination comes at TTL 4.
class TracerouteChain : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString why;
        // Both skips come before the chain is built, so a machine without namespaces or nft skips
        // these tests instead of failing an assertion.
        if (!plenvix::test::canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
            GTEST_SKIP() << "nft (nftables) is not installed";
        ASSERT_TRUE(chain.create(&why)) << why.toStdString();
        ASSERT_TRUE(chain.silenceRouter(2, &why)) << why.toStdString();
        expected = QStringList{chain.routerAddress(1), QStringLiteral("*"), chain.routerAddress(3),
                               chain.destinationAddress()};
    }

    RouterChain chain{3};
    QStringList expected;
};

} // namespace

TEST_F(TracerouteChain, HopsInOrderWithTheSilentRouterAndTheDestinationLikeTraceroute)
{
    QString why;
    const Trace ours = traceFromSource(chain, chain.destinationAddress(), 30, &why);
    ASSERT_TRUE(ours.done) << why.toStdString();
    EXPECT_TRUE(ours.success);
    ASSERT_TRUE(ours.hops.has_value());
    EXPECT_EQ(addresses(*ours.hops), expected);
    for (int i = 0; i < ours.hops->size(); ++i) {
        const NQHop& hop = ours.hops->at(i);
        SCOPED_TRACE(hop.description().toStdString());
        EXPECT_EQ(hop.ttl(), i + 1);
        if (hop.isSilent()) {
            // A silent hop keeps its place in the list, with "*" as its name and a time of exactly
            // 0. An answered hop has an empty name and a time above 0.
            EXPECT_EQ(hop.hostName(), QStringLiteral("*"));
            EXPECT_EQ(hop.elapsedTime(), 0.0);
        } else {
            EXPECT_EQ(hop.hostName(), QString());
            EXPECT_GT(hop.elapsedTime(), 0.0);
        }
    }

    // The comparison with the command comes last, so the checks above have run even where the
    // command is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("traceroute")).isEmpty())
        GTEST_SKIP() << "traceroute is not installed (scripts/install-deps.sh)";
    const QStringList reference = referenceHops(chain, chain.destinationAddress(), &why);
    ASSERT_FALSE(reference.isEmpty()) << why.toStdString();
    EXPECT_EQ(addresses(*ours.hops), reference);
}

TEST_F(TracerouteChain, EndsAtTheTargetOrAtTheHighestTtl)
{
    QString why;
    // A router on the path as the target answers from its own address.
    const Trace toRouter = traceFromSource(chain, chain.routerAddress(3), 30, &why);
    ASSERT_TRUE(toRouter.done) << why.toStdString();
    EXPECT_TRUE(toRouter.success);
    ASSERT_TRUE(toRouter.hops.has_value());
    // The trace ends at hop 3 although 30 are allowed, because router 3 is itself the target:
    // router 1, "*", router 3.
    EXPECT_EQ(addresses(*toRouter.hops), expected.mid(0, 3));

    // The highest TTL comes before the destination.
    const Trace cut = traceFromSource(chain, chain.destinationAddress(), 2, &why);
    ASSERT_TRUE(cut.done) << why.toStdString();
    // Running out of TTL is still a success. With a highest TTL of 2 the list is router 1 and "*",
    // so a silent last hop is kept as well.
    EXPECT_TRUE(cut.success);
    ASSERT_TRUE(cut.hops.has_value());
    EXPECT_EQ(addresses(*cut.hops), expected.mid(0, 2));
}

TEST_F(TracerouteChain, TraceThreadStartedInsideHandsTheHopsToTheMainThread)
{
    QStringList hops;
    bool finished = false;
    bool success = false;
    // Declared after the locals that the steps capture by reference, so it is destroyed before
    // them.
    NQTracerouteThread runner;
    NQTracerouteThread::Steps steps;
    steps.onHop = [&](const NQHop& hop, const NQHopList&) { hops << hop.hostAddress(); };
    steps.onFinish = [&](bool ok, const NQHopList& all) {
        finished = true;
        success = ok;
        // The complete list given at the end must equal the hops reported one by one, so each hop
        // has to be reported once, in order and before the finish.
        EXPECT_EQ(addresses(all), hops);
    };
    {
        // The trace thread belongs to the namespace its starter was in.
        QString why;
        auto inside = chain.source().enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        ASSERT_TRUE(runner.start({chain.destinationAddress(), 30, 1, 1, 33434}, std::move(steps)));
    }
    // The guard has gone out of scope, so this thread waits outside the namespace. finished is a
    // plain bool without a lock, which relies on the steps running on this waiting thread.
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_TRUE(success);
    EXPECT_EQ(hops, expected);
}

TEST(TracerouteNamespace, UnresolvableHostEndsWithoutHops)
{
    // Inside a namespace with nothing but its loopback the name lookup
    // cannot reach any name server, so it fails at once and no real name
    // server is ever asked.
    QString why;
    if (!plenvix::test::canUseNetworkNamespaces(&why))
        GTEST_SKIP() << why.toStdString();
    plenvix::test::NetNamespace alone(QStringLiteral("trcalone"));
    ASSERT_TRUE(alone.create(&why)) << why.toStdString();
    // Each flag but done starts at, or is only ever set to, the value the test rejects, so a pass
    // needs a finish callback that really reported failure and no hops.
    bool done = false;
    bool success = true;
    bool hadHops = true;
    bool hopReported = false;
    std::thread worker([&] {
        auto inside = alone.enter(&why);
        if (!inside)
            return;
        NQTraceroute engine(30, 1, 1, 33434);
        engine.tracerouteToHost(
            QStringLiteral("no-such-host.invalid"),
            [&](NQTraceroute&, const NQHop&, const NQHopList&) { hopReported = true; },
            [&](NQTraceroute&, bool ok, const std::optional<NQHopList>& hops) {
                done = true;
                success = ok;
                hadHops = hops.has_value();
            });
    });
    worker.join();
    ASSERT_TRUE(done) << why.toStdString();
    EXPECT_FALSE(success);
    EXPECT_FALSE(hadHops);
    EXPECT_FALSE(hopReported);
}

namespace {

// Collects what the session tells its delegate. finish stays empty until the session ends, and the
// test waits on that. An info event without "hostAddress" would add an empty text and break the
// comparison of the hops.
class FinishRecorder : public NQSessionClassDelegate {
public:
    QStringList hopAddresses;
    std::optional<QVariantMap> finish;
    void onSessionInfo(const QVariantMap& info) override { hopAddresses << info.value("hostAddress").toString(); }
    void onSessionFinish(const QVariantMap& info) override { finish = info; }
};

} // namespace

TEST_F(TracerouteChain, SessionStoresTheHopsOfThePathLikeTraceroute)
{
    plenvix::test::CountingSnapshots snapshots;
    auto row = std::make_shared<NQTraceRouteConfig>();
    row->setDesName(QStringLiteral("链路"));
    // The target is a whole URL. Only its host can be traced, yet the stored DESURL must keep the
    // full text, which is checked below.
    row->setDest(QStringLiteral("http://") + chain.destinationAddress() + QStringLiteral(":8080/a"));
    row->setTTL(QStringLiteral("30"));
    row->setTimeout(5);
    row->setID(11);
    // Declared before the session, which is given its bare address, so that it outlives the
    // session.
    FinishRecorder receiver;
    auto session = NQSessionClass::create<NQSessionTraceRoute>();
    session->setSessionConfig(row);
    session->setSessionDelegate(&receiver);
    {
        // The trace thread belongs to the namespace its starter was in.
        QString why;
        auto inside = chain.source().enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        session->runSession(row);
    }
    ASSERT_TRUE(waitFor([&] { return receiver.finish.has_value(); }, 20000));
    EXPECT_EQ(receiver.hopAddresses, expected);

    // The list is "address,time" entries joined by ";". The entry "*,0" gives "*" as its address.
    const QStringList entries = receiver.finish->value("skipList").toString().split(';');
    ASSERT_EQ(entries.size(), expected.size());
    QStringList listed;
    for (const QString& entry : entries)
        listed << entry.section(',', 0, 0);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(entries[1], QStringLiteral("*,0"));
    const QStringList lines = receiver.finish->value("resultArray").toStringList();
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_EQ(lines[1], QStringLiteral("ttl=2 *  *"));
    // The blank after the address makes sure that the whole address is matched and not just the
    // start of a longer one.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("ttl=4 ") + chain.destinationAddress() + ' '));

    const auto rows = db().queryArray(QStringLiteral("select * from Report_Traceroute"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("SKIPLIST").toString(), receiver.finish->value("skipList").toString());
    EXPECT_EQ(rows[0].value("STATE").toString(), QStringLiteral("1"));
    EXPECT_EQ(rows[0].value("DESURL").toString(), row->Dest());

    if (QStandardPaths::findExecutable(QStringLiteral("traceroute")).isEmpty())
        GTEST_SKIP() << "traceroute is not installed (scripts/install-deps.sh)";
    QString why;
    // The command gets the plain address, while the session was given the URL. Both must still
    // list the same hops.
    const QStringList reference = referenceHops(chain, chain.destinationAddress(), &why);
    ASSERT_FALSE(reference.isEmpty()) << why.toStdString();
    EXPECT_EQ(listed, reference);
}
