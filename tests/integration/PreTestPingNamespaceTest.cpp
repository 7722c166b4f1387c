// The pre-test ping against namespace peers: a peer that never answers gives
// "0.0" and no answered echo, which the screen turns into "PINGDELAY" "0"
// (the rate sessions then refuse to transfer); a peer that answers 200 ms
// late gives an average of at least 200 ms from our own monotonic clock.
// By name (a namespace whose name server, at the machine's resolver
// address, is the DNS stand-in): a name whose first address is silent is
// measured at the next one that answers; a name with no answering address,
// one that does not resolve and one whose lookup is never answered all
// report "0.0" at the fourth tick.
#include "probes/rate/NQSessionHttpPing.h"

#include "CountingSnapshots.h"
#include "DnsmasqInNamespace.h"
#include "IcmpEchoRecorder.h"
#include "NamespacePeers.h"
#include "WaitFor.h"
#include "NetNamespace.h"
#include "ResolverNamespace.h"
#include "SilentPeerSetUp.h"
#include "TestSupport.h"
#include "probes/rate/NQSpeedTestPingDelay.h"

#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

struct FinishRecorder : NQSessionClassDelegate {
    int finishes = 0;
    QVariantMap finish;
    void onSessionFinish(const QVariantMap& info) override
    {
        ++finishes;
        finish = info;
    }
};

class PreTestPingNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(openSilentPeer(peer, link, QStringLiteral("pretest")));
    }

    QVariantMap pingOnce()
    {
        FinishRecorder screen;
        auto ping = NQSessionClass::create<NQSessionHttpPing>();
        ping->setSessionDelegate(&screen);
        ping->startPing(QStringLiteral("http://%1:9901/upload").arg(link->addressB));
        EXPECT_TRUE(waitFor([&] { return screen.finishes > 0; }, 15000));
        EXPECT_EQ(screen.finishes, 1);
        return screen.finish;
    }

    CountingSnapshots snapshots;
    std::unique_ptr<NetNamespace> peer;
    std::optional<NetNamespace::Link> link;
};

} // namespace

TEST_F(PreTestPingNamespace, SilentServerMakesTheRateTestsRefuse)
{
    const QVariantMap finish = pingOnce();
    EXPECT_EQ(finish.value("delay"), "0.0");
    EXPECT_EQ(finish.value("successCount").toInt(), 0);
    EXPECT_EQ(NQSpeedTestPingDelay::fromPingFinish(finish), "0");
}

TEST_F(PreTestPingNamespace, LateAnswersCountFromOurOwnClock)
{
    QString why;
    ASSERT_TRUE(peer->startEchoResponder({QStringLiteral("--delay-ms"), QStringLiteral("200")}, &why))
        << why.toStdString();
    const QVariantMap finish = pingOnce();
    EXPECT_EQ(finish.value("successCount").toInt(), 3);
    EXPECT_GE(finish.value("delay").toString().toDouble(), 200.0) << "each answer waited 200 ms";
    EXPECT_EQ(NQSpeedTestPingDelay::fromPingFinish(finish), finish.value("delay").toString());
}

namespace {

class PreTestPingByName : public ::testing::Test {
protected:
    void SetUp() override
    {
        // multi.plenvix.test: .21 silent, .22 answers, .23 unused;
        // a.plenvix.test: 192.0.2.10 only, silent.
        QString resolver;
        openResolverNamespace(ns, QStringLiteral("pingname"),
                              {QStringLiteral("192.0.2.10"), QStringLiteral("192.0.2.21"), QStringLiteral("192.0.2.22")},
                              &resolver);
        if (!ns)
            return;
        ASSERT_NO_FATAL_FAILURE(dropEverythingTo(*ns, {QStringLiteral("192.0.2.10"), QStringLiteral("192.0.2.21")}));
        ASSERT_NO_FATAL_FAILURE(startDnsStandIn(*ns, resolver));
        QString why;
        inside = ns->enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override
    {
        inside.reset();
        ns.reset();
    }

    CountingSnapshots snapshots;
    std::unique_ptr<NetNamespace> ns;
    std::unique_ptr<NetNamespace::Entered> inside;
};

} // namespace

TEST_F(PreTestPingByName, TheAddressThatAnswersIsMeasured)
{
    const struct {
        const char* host;
        int answered;        // echoes answered by the fourth tick
        const char* measured; // the address measured, "" for none
    } cases[] = {
        // Tick 1 at .21 is left unanswered; ticks 2 and 3 go to .22.
        {"multi.plenvix.test", 2, "192.0.2.22"},
        {"a.plenvix.test", 0, ""},
        {"nx.plenvix.test", 0, ""},
        {"silent.plenvix.test", 0, ""}, // the lookup never answers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        FinishRecorder screen;
        auto ping = NQSessionClass::create<NQSessionHttpPing>();
        ping->setSessionDelegate(&screen);
        ping->startPing(QStringLiteral("http://%1:9901/download/1000").arg(QLatin1String(c.host)));
        ASSERT_TRUE(waitFor([&] { return screen.finishes > 0; }, 15000));
        EXPECT_EQ(screen.finishes, 1);
        EXPECT_EQ(screen.finish.value("successCount").toInt(), c.answered);
        const QHostAddress measured = ping->run().measuredAddress();
        EXPECT_EQ(measured.isNull() ? QString() : measured.toString(), QLatin1String(c.measured));
        if (c.answered == 0) {
            EXPECT_EQ(screen.finish.value("delay"), "0.0");
            EXPECT_EQ(NQSpeedTestPingDelay::fromPingFinish(screen.finish), "0");
        } else {
            EXPECT_EQ(screen.finish.value("delay"),
                      NQHttpPingRun::delayText(ping->run().sumIntervalPeriod() / c.answered));
            EXPECT_NE(NQSpeedTestPingDelay::fromPingFinish(screen.finish), "0");
        }
        EXPECT_FALSE(ping->run().isRunning());
        ping->release();
    }
}
