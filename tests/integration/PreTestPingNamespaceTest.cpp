// The pre-test ping against namespace peers: a peer that never answers gives
// "0.0" and no answered echo, which the screen turns into "PINGDELAY" "0"
// (the rate sessions then refuse to transfer); a peer that answers 200 ms
// late gives an average of at least 200 ms from our own monotonic clock.
#include "probes/rate/NQSessionHttpPing.h"

#include "CountingSnapshots.h"
#include "WaitFor.h"
#include "NetNamespace.h"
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
