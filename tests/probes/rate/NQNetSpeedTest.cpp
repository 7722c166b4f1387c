// The 0.5 s rate sampler: its rate arithmetic from given totals, its ticks
// on the event loop, and that stopping it stops the ticks.
#include "probes/rate/NQNetSpeed.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

namespace {

struct Recorder : NQNetSpeedDelegate {
    int calls = 0;
    double peakSeenDuringCall = -1;
    double currentSeenDuringCall = -1;
    void NQNetSpeedChange(NQNetSpeed* sampler) override
    {
        ++calls;
        peakSeenDuringCall = sampler->maxSpeed();
        currentSeenDuringCall = sampler->currentSpeed();
    }
};

TEST(NQNetSpeed, RateFromTheBytesOfOneInterval)
{
    NQNetSpeed speed;
    speed.sample(1000, 0.5); // baseline at 0 before: first interval moved 1000
    Recorder recorder;
    speed.setDelegate(&recorder);

    // 1 MB in one 0.5 s interval.
    speed.sample(1000 + 1048576, 0.5);
    EXPECT_DOUBLE_EQ(speed.currentSpeed(), 2097152.0);
    EXPECT_DOUBLE_EQ(speed.maxSpeed(), 2097152.0);
    // The delegate saw the new sample but the old peak.
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_DOUBLE_EQ(recorder.currentSeenDuringCall, 2097152.0);
    EXPECT_DOUBLE_EQ(recorder.peakSeenDuringCall, 2000.0);

    // No traffic: rate 0, peak kept.
    speed.sample(1000 + 1048576, 0.5);
    EXPECT_DOUBLE_EQ(speed.currentSpeed(), 0.0);
    EXPECT_DOUBLE_EQ(speed.maxSpeed(), 2097152.0);

    // A late tick (1 s instead of 0.5 s) is not taken as twice the rate.
    speed.sample(1000 + 1048576 + 1000000, 1.0);
    EXPECT_DOUBLE_EQ(speed.currentSpeed(), 1000000.0);
    EXPECT_EQ(speed.startCount(), speed.endCount());
}

TEST(NQNetSpeed, SamplesOnTheEventLoopUntilStopped)
{
    NQNetSpeed speed;
    Recorder recorder;
    speed.setDelegate(&recorder);
    speed.startSpeedTest();
    EXPECT_TRUE(speed.isSampling());
    EXPECT_DOUBLE_EQ(speed.currentSpeed(), 0.0);
    ASSERT_TRUE(plenvix::test::waitFor([&] { return recorder.calls >= 2; }, 5000));
    speed.stopSpeedTest();
    EXPECT_FALSE(speed.isSampling());
    const int calls = recorder.calls;
    plenvix::test::spin(1200);
    EXPECT_EQ(recorder.calls, calls) << "no tick after stopSpeedTest";
}

TEST(NQNetSpeed, DestroyedSamplerTicksNoMore)
{
    Recorder recorder;
    {
        NQNetSpeed speed;
        speed.setDelegate(&recorder);
        speed.startSpeedTest();
    }
    plenvix::test::spin(1200);
    EXPECT_EQ(recorder.calls, 0);
}

TEST(NQNetSpeed, ClassTotalsNeverGoDown)
{
    const qint64 wwan = NQNetSpeed::getWWANDataCounters();
    const qint64 received = NQNetSpeed::getReceivedDataCounters();
    NQNetSpeed speed;
    const qint64 all = speed.getDataCounters();
    EXPECT_GE(NQNetSpeed::getWWANDataCounters(), wwan);
    EXPECT_GE(NQNetSpeed::getReceivedDataCounters(), received);
    EXPECT_GE(speed.getDataCounters(), all);
    EXPECT_GE(all, received);
}

} // namespace
