// The window never waits while a ping or traceroute test runs: each is run
// the way the test menu starts it (on-demand plan runner, live screen, real
// task and probe) against peers in namespaces the test makes, one silent
// and one slow, while a 10 ms timer on the window's thread records the
// longest gap between its ticks: under 100 ms, from the screen's start to
// the end of the run. The stop item and closing the window each end a run
// that waits on a silent peer within half a second, and nothing of it is
// stored or shown afterwards.
//
// Ping: a peer whose kernel answers no echo (silent; every echo waits out
// its time-out) and one whose echoes a responder answers 700 ms late.
// Traceroute: a chain of routers, the first two of which send no
// time-exceeded, so that a trace to the destination waits at two silent
// hops before the answers (slow), and a trace whose TTL ends at them gets
// no answer at all (silent).
#include "NeverFrozenSupport.h"

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "IcmpEchoRecorder.h"
#include "LiveScreenRun.h"
#include "NetNamespace.h"
#include "PingTargetRow.h"
#include "RouterChain.h"
#include "SelectedRow.h"
#include "SilentPeerSetUp.h"
#include "TestSupport.h"

#include "app/MainStoryboard.h"
#include "config/NQTraceRouteConfig.h"
#include "platform/ui/BarButtonItem.h"
#include "ui/measure/live/NQPingViewController.h"
#include "ui/measure/live/NQTraceRouteViewController.h"

#include <QPointer>
#include <QStandardPaths>

using namespace plenvix::test;
using namespace neverfrozen;

namespace {

int storedRows(const QString& table)
{
    return NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from %1").arg(table));
}

// The hops of the stored trace rows: their skip lists hold one
// ';'-separated entry per hop.
qsizetype storedHops()
{
    qsizetype hops = 0;
    for (const QVariantMap& row : NQDatabase::sharedInstance().queryArray(QStringLiteral("select SKIPLIST from Report_Traceroute")))
        hops += row.value(QStringLiteral("SKIPLIST")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts).size();
    return hops;
}

// One run of a test below in a fresh database (the suite is shared with
// other files, so its tests are plain ones that each make this fixture).
class ScreenRunFixture : public FreshDatabase {
public:
    ~ScreenRunFixture() override { TearDown(); }
    void TestBody() override {}
    // False when the test is skipped or its set-up failed.
    bool open()
    {
        SetUp();
        return !HasFatalFailure() && !IsSkipped();
    }
    void newRun()
    {
        run.reset();
        run = std::make_unique<LiveScreenRun>();
    }

protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        FreshDatabase::SetUp();
        MainStoryboard::registerScreens();
    }
    // Called by each fixture's destructor, and again by the bases': once.
    void TearDown() override
    {
        if (m_tornDown)
            return;
        m_tornDown = true;
        run.reset();
        FreshDatabase::TearDown();
    }

public:
    std::unique_ptr<LiveScreenRun> run;
    LoopStallMeter meter;
    CountingSnapshots snapshots;

private:
    bool m_tornDown = false;
};

// Two ping peers linked to the test's namespace: one silent, one slow.
class PingRun : public ScreenRunFixture {
public:
    ~PingRun() override { TearDown(); }

protected:
    void SetUp() override
    {
        ScreenRunFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(openSilentPeer(silent, silentLink, QStringLiteral("nfpings")));
        ASSERT_NO_FATAL_FAILURE(openSilentPeer(slow, slowLink, QStringLiteral("nfpingl")));
        ASSERT_TRUE(slow->startEchoResponder({QStringLiteral("--delay-ms"), QStringLiteral("700")}, &why))
            << why.toStdString();
    }
    void TearDown() override
    {
        ScreenRunFixture::TearDown();
        slow.reset();
        silent.reset();
    }

public:
    std::unique_ptr<NetNamespace> silent;
    std::unique_ptr<NetNamespace> slow;
    std::optional<NetNamespace::Link> silentLink;
    std::optional<NetNamespace::Link> slowLink;
};

class TraceRun : public ScreenRunFixture {
public:
    ~TraceRun() override { TearDown(); }

protected:
    void SetUp() override
    {
        ScreenRunFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
            GTEST_SKIP() << "nft (nftables) is not installed";
        QString why;
        ASSERT_TRUE(chain.create(&why)) << why.toStdString();
        ASSERT_TRUE(chain.silenceRouter(1, &why)) << why.toStdString();
        ASSERT_TRUE(chain.silenceRouter(2, &why)) << why.toStdString();
        // The trace thread belongs to the namespace its starter is in.
        inside = chain.source().enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
    }
    void TearDown() override
    {
        ScreenRunFixture::TearDown();
        inside.reset();
    }

public:
    void storeTarget(const QString& name, const QString& dest, const QString& ttl)
    {
        NQTraceRouteConfig row;
        row.setID(1);
        row.setName(QStringLiteral("Trace"));
        row.setDesName(name);
        row.setDest(dest);
        row.setTTL(ttl);
        row.setCount(1);
        row.setTimeout(3);
        commitSelected(row);
    }

    RouterChain chain{3};
    std::unique_ptr<NetNamespace::Entered> inside;
};

} // namespace

TEST(NeverFrozen, PingTestAgainstSilentAndSlowPeer)
{
    PingRun t;
    if (!t.open())
        return;
    const struct {
        const char* name;
        QString address;
        int loops;
    } targets[] = {
        {"慢回", t.slowLink->addressB, 2},
        {"无声", t.silentLink->addressB, 2},
    };
    for (const auto& target : targets)
        storePingTarget(QString::fromUtf8(target.name), target.address, target.loops);

    t.newRun();
    t.meter.start();
    QPointer<NQPingViewController> screen = t.run->start<NQPingViewController>(3);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == QStringLiteral("测试完成"); }, 30000))
        << screen->stopItem()->title().toStdString();
    spin(30); // a last tick closes the gap still open
    t.meter.pause();
    expectNoStall(t.meter, "ping, a slow and a silent peer");

    // What the run shows and stores is what it was: the slow echoes
    // answered, the silent ones timed out.
    const QStringList shown = screen->shownLines();
    ASSERT_EQ(shown.size(), 4) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("无声(2/2)超时"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[3].contains(QStringLiteral("慢回(1/2)成功, 时延: "))) << shown[3].toStdString();
    const auto rows = NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from Report_Ping order by _id"));
    ASSERT_GE(rows.size(), 2);
    EXPECT_GE(rows[0].value("DELAY").toDouble(), 700) << "the responder answers 700 ms late";
}

TEST(NeverFrozen, PingTestEndsWithinHalfASecondWhileAnEchoWaits)
{
    for (const EndCase& c : kEnds) {
        SCOPED_TRACE(c.name);
        PingRun t;
        if (!t.open())
            return;
        storePingTarget(QStringLiteral("无声"), t.silentLink->addressB, 4);
        t.newRun();
        QPointer<NQPingViewController> screen = t.run->start<NQPingViewController>(3);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == QStringLiteral("停止测试"); }, 30000));
        t.meter.start();
        // 1 s into the first echo's 3 s wait.
        const qint64 ms = endRun(t.run->window, screen, c.end, 1000);
        t.meter.pause();
        const QStringList atEnd = screen ? screen->shownLines() : QStringList();
        EXPECT_GE(ms, 0) << "the run ended";
        EXPECT_LT(ms, kEndBoundMs);
        expectNoStall(t.meter, "ping, waiting for an echo and its end");
        spin(2500); // past the echo's time-out
        if (screen) {
            EXPECT_EQ(screen->shownLines(), atEnd) << "nothing shows after the end";
            EXPECT_FALSE(atEnd.join('\n').contains(QStringLiteral("无声"))) << atEnd.join('\n').toStdString();
            EXPECT_EQ(screen->stopItem()->title(), "测试取消");
        }
        EXPECT_EQ(storedRows(QStringLiteral("Report_Ping")), 0);
        EXPECT_EQ(storedRows(QStringLiteral("Task_Manager")), 0);
    }
}

TEST(NeverFrozen, TracerouteTestAgainstSilentAndSlowPath)
{
    TraceRun t;
    if (!t.open())
        return;
    const struct {
        const char* name;
        QString dest;
        const char* ttl;
    } targets[] = {
        // Two silent hops, then the answers.
        {"慢路", t.chain.destinationAddress(), "30"},
        // The TTL ends at the silent routers: nothing answers.
        {"无声", t.chain.destinationAddress(), "2"},
    };
    for (const auto& target : targets)
        t.storeTarget(QString::fromUtf8(target.name), target.dest, QString::fromLatin1(target.ttl));

    t.newRun();
    t.meter.start();
    QPointer<NQTraceRouteViewController> screen = t.run->start<NQTraceRouteViewController>(11);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen && !screen->stopItem()->isEnabled(); }, 60000));
    spin(30);
    t.meter.pause();
    expectNoStall(t.meter, "traceroute, a slow and a silent path");
    EXPECT_EQ(screen->stopItem()->title(), "测试失败") << "the last target got no answer";
    EXPECT_EQ(screen->resultArray().size(), 4 + 2) << "four hops to the destination, two silent ones";
    EXPECT_EQ(storedRows(QStringLiteral("Report_Traceroute")), 2);
}

TEST(NeverFrozen, TracerouteTestEndsWithinHalfASecondWhileAHopIsSilent)
{
    for (const EndCase& c : kEnds) {
        SCOPED_TRACE(c.name);
        TraceRun t;
        if (!t.open())
            return;
        // Twelve rounds of silent hops: the trace is still waiting a second in.
        t.storeTarget(QStringLiteral("无声"), t.chain.destinationAddress(), QStringLiteral("2"));
        for (int i = 0; i < 5; ++i)
            t.storeTarget(QStringLiteral("无声%1").arg(i), t.chain.destinationAddress(), QStringLiteral("2"));
        t.newRun();
        QPointer<NQTraceRouteViewController> screen = t.run->start<NQTraceRouteViewController>(11);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == QStringLiteral("停止测试"); }, 30000));
        t.meter.start();
        const qint64 ms = endRun(t.run->window, screen, c.end, 300);
        t.meter.pause();
        EXPECT_GE(ms, 0) << "the run ended";
        EXPECT_LT(ms, kEndBoundMs);
        expectNoStall(t.meter, "traceroute, a silent hop and the end");
        spin(1500);
        if (screen) {
            // A hop whose round ended as the stop came is shown a moment
            // later (its report was on its way) and stored with the rest;
            // one traced after the end would be shown and not stored.
            EXPECT_EQ(screen->resultArray().size(), storedHops()) << "the hops shown are the hops stored: none after the end";
            EXPECT_EQ(screen->stopItem()->title(), "测试取消");
        }
        // The hops traced before the end are kept with their run; a run
        // that stored nothing goes.
        EXPECT_EQ(storedRows(QStringLiteral("Task_Manager")), storedRows(QStringLiteral("Report_Traceroute")) > 0 ? 1 : 0);
    }
}

// The trace looks its host up first (the system resolver, on the trace
// thread): an end during a lookup that gets no answer.
TEST(NeverFrozen, TracerouteTestEndsWithinHalfASecondWhileItsNameLookupWaits)
{
    for (const EndCase& c : kEnds) {
        SCOPED_TRACE(c.name);
        TraceRun t;
        if (!t.open())
            return;
        QString why;
        if (!startSystemNameServerIn(t.chain.source(), &why))
            GTEST_SKIP() << why.toStdString();
        t.storeTarget(QStringLiteral("无声"), QStringLiteral("http://silent.plenvix.test/"), QStringLiteral("30"));
        t.newRun();
        QPointer<NQTraceRouteViewController> screen = t.run->start<NQTraceRouteViewController>(11);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == QStringLiteral("停止测试"); }, 30000));
        t.meter.start();
        const qint64 ms = endRun(t.run->window, screen, c.end, 1000);
        t.meter.pause();
        EXPECT_GE(ms, 0) << "the run ended";
        EXPECT_LT(ms, kEndBoundMs);
        expectNoStall(t.meter, "traceroute, its name lookup and the end");
        if (screen) {
            EXPECT_TRUE(screen->resultArray().isEmpty()) << "no hop was traced";
            EXPECT_EQ(screen->stopItem()->title(), "测试取消");
        }
        EXPECT_EQ(storedRows(QStringLiteral("Task_Manager")), 0);
        // The lookup returns when the resolver gives up; the trace let go
        // meanwhile ends there and writes nothing: no row without its run.
        spin(6000);
        EXPECT_EQ(storedRows(QStringLiteral("Report_Traceroute")), 0);
        if (screen) {
            EXPECT_TRUE(screen->resultArray().isEmpty());
            EXPECT_EQ(screen->stopItem()->title(), "测试取消");
        }
    }
}
