// The pre-test ping of the speed-test screen against loopback: three echoes
// to the bare host of a target address, one finish event 4 s after the
// start with the average and the count of answers, two end snapshots and
// nothing else; a cancel stops everything.
#include "probes/rate/NQSessionHttpPing.h"

#include "CountingSnapshots.h"
#include "WaitFor.h"
#include "IcmpEchoRecorder.h"
#include "probes/rate/NQSpeedTestPingDelay.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace plenvix::test;

namespace {

struct ScreenEvents : NQSessionClassDelegate {
    QStringList names;
    QVariantMap finish;
    void onSessionStart(const QVariantMap&) override { names << "start"; }
    void onSessionInfo(const QVariantMap&) override { names << "info"; }
    void onSessionError(const QVariantMap&) override { names << "error"; }
    void onSessionCancel(const QVariantMap&) override { names << "cancel"; }
    void onSessionFinish(const QVariantMap& info) override
    {
        names << "finish";
        finish = info;
    }
};

class PreTestPing : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
    }
    CountingSnapshots snapshots;
};

} // namespace

TEST_F(PreTestPing, PingsTheBareHostThreeTimesAndReportsOnce)
{
    ScreenEvents screen;
    auto ping = NQSessionClass::create<NQSessionHttpPing>();
    ping->setSessionDelegate(&screen);
    ping->startPing(QStringLiteral("http://127.0.0.1:9901/download/104857600"));
    EXPECT_EQ(ping->run().pingHostUrl(), "127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return !screen.names.isEmpty(); }, 15000));
    spin(1500);

    EXPECT_EQ(screen.names, QStringList{"finish"}) << "no start, info or second report";
    EXPECT_EQ(screen.finish.keys(), (QStringList{"delay", "successCount"}));
    const QString delay = screen.finish.value("delay").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d$")).match(delay).hasMatch()) << delay.toStdString();
    EXPECT_EQ(screen.finish.value("successCount").toInt(), 3);
    EXPECT_EQ(ping->run().successCount(), 3);
    EXPECT_EQ(delay, NQHttpPingRun::delayText(ping->run().sumIntervalPeriod() / 3));
    // A server on this machine answers within a millisecond: still reachable.
    EXPECT_NE(NQSpeedTestPingDelay::fromPingFinish(screen.finish), "0");
    // No start step; the end step twice, as the report is built.
    EXPECT_TRUE(ping->startTime().isEmpty());
    EXPECT_EQ(ping->beginSingnalDataId(), 0);
    EXPECT_EQ(snapshots.taken(), 2);
    EXPECT_EQ(ping->endSingnalDataId(), 2);
    EXPECT_FALSE(ping->run().isRunning());
}

// The speed-test screen pings the host of its rate target whatever the
// address's scheme; an IPv6 address in brackets is pinged over IPv6.
TEST_F(PreTestPing, HttpsAndIpv6TargetsAreReachable)
{
    const struct {
        const char* address;
        const char* host;
    } cases[] = {
        {"https://localhost/file.bin", "localhost"},
        {"https://127.0.0.1:8443/download/104857600", "127.0.0.1"},
        {"http://[::1]:9901/upload", "::1"},
        {"https://[::1]/file.bin", "::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ScreenEvents screen;
        auto ping = NQSessionClass::create<NQSessionHttpPing>();
        ping->setSessionDelegate(&screen);
        ping->startPing(QString::fromLatin1(c.address));
        EXPECT_EQ(ping->run().pingHostUrl(), c.host);
        ASSERT_TRUE(waitFor([&] { return !screen.names.isEmpty(); }, 15000));
        EXPECT_EQ(screen.names, QStringList{"finish"});
        EXPECT_EQ(screen.finish.value("successCount").toInt(), 3);
        EXPECT_NE(NQSpeedTestPingDelay::fromPingFinish(screen.finish), "0") << "the rate sessions may run";
    }
}

TEST_F(PreTestPing, CancelStopsTheTicksAndTheEchoes)
{
    ScreenEvents screen;
    auto ping = NQSessionClass::create<NQSessionHttpPing>();
    ping->setSessionDelegate(&screen);
    ping->startPing(QStringLiteral("127.0.0.1"));
    spin(1300); // the first echo has started
    ping->cancelSession();
    EXPECT_EQ(screen.names, QStringList{"cancel"});
    EXPECT_FALSE(ping->run().isRunning());
    EXPECT_EQ(ping->run().echoesInFlight(), 0u);
    spin(4000);
    EXPECT_EQ(screen.names, QStringList{"cancel"}) << "no report after a cancel";
    EXPECT_EQ(snapshots.taken(), 0);
}
