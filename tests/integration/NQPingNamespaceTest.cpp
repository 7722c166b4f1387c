// The echo wrapper's 3.0 s time-out against namespace peers: a silent peer
// times out, a reply at 2.5 s still counts, a reply at 3.5 s is never
// reported, and owners may drop the wrapper from inside the time-out.
#include "probes/ping/NQPing.h"

#include "WaitFor.h"
#include "NQPingOwner.h"
#include "NetNamespace.h"
#include "SilentPeerSetUp.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

// The test bodies dereference link and peer unchecked: a skip or a fatal failure in SetUp keeps
// gtest from running them.
class NQPingNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(openSilentPeer(peer, link, QStringLiteral("nqping")));
    }

    std::unique_ptr<NetNamespace> peer;
    std::optional<NetNamespace::Link> link;
};

} // namespace

TEST_F(NQPingNamespace, SilentPeerTimesOut)
{
    NQPingOwner dropping;
    dropping.pings.push_back(NQPing::nqPingWithHostName(link->addressB, &dropping));
    NQPingOwner keeping;
    keeping.keep = true;
    keeping.pings.push_back(NQPing::nqPingWithHostName(link->addressB, &keeping));
    // Declared before the wrapper that points to it, so it is destroyed after it.
    NQPingDelegate indifferent; // implements nothing, sends nothing
    auto unattended = NQPing::nqPingWithHostName(link->addressB, &indifferent);

    // The pings run side by side, so 6 s covers one 3 s time-out with slack, not a sum of them.
    ASSERT_TRUE(waitFor([&] { return dropping.timeouts == 1 && keeping.timeouts == 1; }, 6000));
    EXPECT_EQ(dropping.started, 1);
    EXPECT_EQ(dropping.replies, 0);
    EXPECT_TRUE(dropping.pings.empty()) << "dropped from inside its time-out";

    NQPing* kept = keeping.pings.front().get();
    EXPECT_EQ(kept->echoComponent(), nullptr) << "the component ends with the time-out";
    EXPECT_FALSE(kept->isTimeOutTimerActive());
    kept->pingStop(); // harmless after the time-out
    EXPECT_EQ(kept->echoComponent(), nullptr);

    // With no counter to watch, the end of this ping shows only in its component becoming null.
    ASSERT_TRUE(waitFor([&] { return unattended->echoComponent() == nullptr; }, 2000));
    spin(200);
    EXPECT_EQ(keeping.timeouts, 1) << "the time-out fires once";
}

TEST_F(NQPingNamespace, ReplyCountsUntilTheTimeOutAndNeverAfterIt)
{
    QString why;
    QProcess* responder = peer->startEchoResponder({QStringLiteral("--delay-ms"), QStringLiteral("2500")}, &why);
    ASSERT_TRUE(responder) << why.toStdString();
    NQPingOwner early;
    early.pings.push_back(NQPing::nqPingWithHostName(link->addressB, &early));
    // Waiting for either outcome lets a wrong time-out reach the checks below at once.
    ASSERT_TRUE(waitFor([&] { return early.replies + early.timeouts > 0; }, 6000));
    EXPECT_EQ(early.replies, 1);
    EXPECT_EQ(early.timeouts, 0);
    EXPECT_GE(early.roundTripMs, 2500.0) << "a reply cannot come before the peer sends it";
    // The first 8 bytes are the ICMP echo header; what follows must be the payload sent.
    EXPECT_EQ(early.replyPacket.mid(8), early.payload);
    // The first responder has to be gone before the next ping, or its answer at 2.5 s would beat
    // the time-out.
    responder->terminate();
    responder->waitForFinished(5000);

    responder = peer->startEchoResponder({QStringLiteral("--delay-ms"), QStringLiteral("3500")}, &why);
    ASSERT_TRUE(responder) << why.toStdString();
    NQPingOwner late;
    // The wrapper must outlive its time-out: with it dropped, zero replies would prove nothing
    // about late ones.
    late.keep = true;
    late.pings.push_back(NQPing::nqPingWithHostName(link->addressB, &late));
    ASSERT_TRUE(waitFor([&] { return late.timeouts > 0; }, 6000));
    // The time-out falls at about 3.0 s and the answer at 3.5 s, so spinning to about 4.2 s leaves
    // 0.7 s for a wrongly reported reply to show.
    spin(1200); // the peer answers meanwhile
    EXPECT_EQ(late.timeouts, 1);
    EXPECT_EQ(late.replies, 0) << "a reply after the time-out is never reported";
}
