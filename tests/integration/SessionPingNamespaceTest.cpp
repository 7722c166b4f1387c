// The ping session against namespace peers: a peer that ignores echoes
// gives time-outs and full loss; a peer that answers late is still counted.
#include "PingSessionSupport.h"

#include "WaitFor.h"
#include "NetNamespace.h"
#include "SilentPeerSetUp.h"
#include "TestSupport.h"

using namespace pingtest;
using namespace plenvix::test;

namespace {

// Pings an address in a peer namespace that ignores echoes unless a responder is started there.
// Each test builds a config row with pingRow(), hands it to startPing() and waits for the finish
// event, then checks the info events and the final report. SetUp skips the tests where network
// namespaces cannot be used.
class SessionPingNamespace : public FreshDatabase {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        FreshDatabase::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use peer and
        // link without checking them.
        ASSERT_NO_FATAL_FAILURE(openSilentPeer(peer, link, QStringLiteral("pingsession")));
    }

    CountingSnapshots snapshots;
    std::unique_ptr<NetNamespace> peer;
    std::optional<NetNamespace::Link> link;
};

} // namespace

TEST_F(SessionPingNamespace, SilentPeerGivesTimeOutsAndFullLoss)
{
    SessionEvents events;
    auto session = startPing(pingRow("silent", link->addressB, "2", "64"), events);
    ASSERT_TRUE(waitFor([&] { return events.has("finish"); }, 15000));

    EXPECT_EQ(events.names(), (QStringList{"start", "info", "info", "finish"}));
    const QList<QVariantMap> infos = events.infos("info");
    // Each unanswered ping still gives an info event, and its counts are running totals: the first
    // shows 1 failure at "1/2", the second 2 failures at "2/2", with the loss at 100 both times.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(infos[i].value("timeout").toString(), "1");
        EXPECT_EQ(infos[i].value("pingInterval").toString(), "0");
        EXPECT_EQ(infos[i].value("avgDelay").toString(), "0.0");
        EXPECT_EQ(infos[i].value("packageLost").toString(), "100");
        EXPECT_EQ(infos[i].value("successCnt").toInt(), 0);
        EXPECT_EQ(infos[i].value("failureCnt").toInt(), i + 1);
        EXPECT_EQ(infos[i].value("loopTimes").toString(), QString("%1/2").arg(i + 1));
    }
    const QStringList lines = events.resultArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" silent(1/2) 超时")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" silent(2/2) 超时")) << lines[1].toStdString();
    EXPECT_EQ(events.report()->SUCNUM(), "0");
    EXPECT_EQ(events.report()->DELAY(), "0.0");
    EXPECT_EQ(events.report()->TRYNUM(), "2");
}

TEST_F(SessionPingNamespace, LatePeerIsCountedAsAnswering)
{
    QString why;
    // SetUp left the peer silent, so the answers come from this responder, 50 ms late. Without it
    // all three pings would time out.
    ASSERT_TRUE(peer->startEchoResponder({QStringLiteral("--delay-ms"), QStringLiteral("50")}, &why)) << why.toStdString();
    SessionEvents events;
    auto session = startPing(pingRow("late", link->addressB, "3", "64"), events);
    ASSERT_TRUE(waitFor([&] { return events.has("finish"); }, 15000));
    EXPECT_EQ(events.names(), (QStringList{"start", "info", "info", "info", "finish"}));
    EXPECT_EQ(events.report()->SUCNUM(), "3");
    EXPECT_EQ(events.infos("info").last().value("packageLost").toString(), "0");
}
