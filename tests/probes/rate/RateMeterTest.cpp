// The counting of the HTTP rate tests without a network: samples per tick,
// the peak rule, the whole-transfer average on a clock the test moves; the
// zero-filled upload body; the screen's pre-test ping delay as the rate
// sessions read it.
#include "probes/rate/NQRateMeter.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "probes/rate/NQZeroBodyDevice.h"

#include <gtest/gtest.h>

#include <QObject>
#include <limits>

namespace {

// A clock the test moves by hand, in seconds.
struct ManualClock {
    qint64 ns = 1'000'000'000; // anything; only differences count
    void advance(double seconds) { ns += static_cast<qint64>(seconds * 1e9); }
    NQRateMeter::Clock clock()
    {
        return [this] { return ns; };
    }
};

} // namespace

TEST(NQRateMeter, SamplesEachTickAndKeepsEightTimesTheLargestTick)
{
    // Bytes per tick, and the peak in bits per second after that tick.
    const struct {
        const char* label;
        std::vector<qint64> ticks;
        qint64 peak;
    } cases[] = {
        {"one tick of 1000 bytes", {1000}, 8000},
        {"an equal tick does not replace it", {1000, 1000}, 8000},
        {"one byte more does", {1000, 1000, 1001}, 8008},
        {"a smaller tick does not", {5000, 10, 4999}, 40000},
        {"a first tick of nothing is replaced by the next", {0, 700}, 5600},
        {"only empty ticks", {0, 0, 0}, 0},
        {"beyond 2 Gbit/s without overflow", {100, 375'000'000}, 3'000'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ManualClock clock;
        NQRateMeter meter(clock.clock());
        meter.start();
        qint64 received = 0;
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            // The tick's bytes in two chunks: the sample is their sum.
            meter.addReceived(c.ticks[i] / 2);
            meter.addReceived(c.ticks[i] - c.ticks[i] / 2);
            received += c.ticks[i];
            clock.advance(1.0);
            const NQRateMeter::Tick tick = meter.tick();
            EXPECT_EQ(tick.speed, static_cast<double>(c.ticks[i]));
            EXPECT_EQ(tick.count, static_cast<int>(i + 1));
            EXPECT_DOUBLE_EQ(tick.avgSpeed, static_cast<double>(received) / static_cast<double>(i + 1));
            EXPECT_EQ(meter.secondRecvDataSize(), 0);
        }
        EXPECT_EQ(meter.maxSpeed(), c.peak);
        EXPECT_EQ(meter.recvDataSize(), received);
        EXPECT_EQ(meter.stopCnt(), static_cast<int>(c.ticks.size()));
    }
}

TEST(NQRateMeter, TheAverageCoversTheWholeTransfer)
{
    const struct {
        const char* label;
        qint64 bytes;
        double seconds;
        double average;   // bytes per second
        qint64 avgSpeed;  // bits per second, cut toward zero
        const char* delay;
        const char* averageText;
    } cases[] = {
        {"whole seconds", 3000, 3.0, 1000.0, 8000, "3.00", "1000.0"},
        {"bits cut, not rounded", 1000, 3.0, 333.333333, 2666, "3.00", "333.3"},
        {"a body done well before a tick", 1000, 0.25, 4000.0, 32000, "0.25", "4000.0"},
        {"nothing received", 0, 2.5, 0.0, 0, "2.50", "0.0"},
        {"no time passed", 500, 0.0, 0.0, 0, "0.00", "0.0"},
        {"fast link", 10'000'000'000, 4.0, 2.5e9, 20'000'000'000, "4.00", "2500000000.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ManualClock clock;
        NQRateMeter meter(clock.clock());
        meter.start();
        meter.addReceived(c.bytes);
        clock.advance(c.seconds);
        const NQRateMeter::End end = meter.finish();
        EXPECT_NEAR(end.elapsedSeconds, c.seconds, 1e-9);
        EXPECT_NEAR(end.averageBytesPerSecond, c.average, 1e-3);
        EXPECT_EQ(meter.avgSpeed(), c.avgSpeed);
        EXPECT_EQ(NQRateMeter::delayText(end.elapsedSeconds), c.delay);
        EXPECT_EQ(NQRateMeter::averageText(end.averageBytesPerSecond), c.averageText);
        // No tick came: the whole transfer is the one sampled interval.
        EXPECT_EQ(meter.maxSpeed(), c.avgSpeed);
        EXPECT_DOUBLE_EQ(end.peakBytesPerSecond, c.avgSpeed / 8.0);
    }
}

TEST(NQRateMeter, ATickIsTheRateOverTheTimeThatReallyPassed)
{
    // Seconds since the previous tick and bytes in that window: a late tick
    // holds more bytes but is no faster, an early one fewer and no slower.
    const struct {
        const char* label;
        std::vector<std::pair<double, qint64>> ticks;
        std::vector<double> speeds; // bytes per second
        qint64 peak;                // bits per second
    } cases[] = {
        {"on time", {{1.0, 1000}, {1.0, 2000}}, {1000, 2000}, 16000},
        {"late, then early", {{1.25, 2500}, {0.75, 1500}}, {2000, 2000}, 16000},
        {"a late tick of a steady link is no peak", {{1.0, 2000}, {1.5, 3000}}, {2000, 2000}, 16000},
        {"a short window counts at its rate", {{1.0, 1000}, {0.5, 1000}}, {1000, 2000}, 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ManualClock clock;
        NQRateMeter meter(clock.clock());
        meter.start();
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            meter.addReceived(c.ticks[i].second);
            clock.advance(c.ticks[i].first);
            EXPECT_DOUBLE_EQ(meter.tick().speed, c.speeds[i]) << i;
        }
        EXPECT_EQ(meter.maxSpeed(), c.peak);
    }

    // The peak is never below the whole-transfer average: a transfer whose
    // fastest part came after the last tick still stores its average.
    ManualClock clock;
    NQRateMeter meter(clock.clock());
    meter.start();
    meter.addReceived(1000);
    clock.advance(1.0);
    meter.tick(); // 1000 bytes per second
    meter.addReceived(9000);
    clock.advance(0.5);
    const NQRateMeter::End end = meter.finish(); // 10000 bytes in 1.5 s
    EXPECT_EQ(meter.avgSpeed(), 53333);
    EXPECT_EQ(meter.maxSpeed(), 53333);
    EXPECT_GE(meter.maxSpeed(), meter.avgSpeed());
    EXPECT_DOUBLE_EQ(end.peakBytesPerSecond, 53333 / 8.0);
}

TEST(NQRateMeter, ConversionsNeverOverflow)
{
    EXPECT_EQ(NQRateMeter::bitsPerSecond(-5), 0);
    EXPECT_EQ(NQRateMeter::bitsPerSecond(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(NQRateMeter::bitsPerSecond(std::numeric_limits<double>::infinity()),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(NQRateMeter::bitsPerSecond(1e30), std::numeric_limits<qint64>::max());
    EXPECT_EQ(NQRateMeter::bitsPerSecond(0.124), 0);
    EXPECT_EQ(NQRateMeter::bitsPerSecond(0.125), 1);
    EXPECT_EQ(NQRateMeter::perSecond(100, 0), 0);
    EXPECT_EQ(NQRateMeter::perSecond(100, -1), 0);
}

TEST(NQRateMeter, RunsOnTheMonotonicClockByDefault)
{
    NQRateMeter meter;
    EXPECT_EQ(meter.elapsedSeconds(), 0) << "not started";
    meter.start();
    const double a = meter.elapsedSeconds();
    const double b = meter.elapsedSeconds();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
}

TEST(NQZeroBodyDevice, MakesZeroBytesOfAnySizeWithoutHoldingThem)
{
    // A terabyte body: only what is read is ever made.
    NQZeroBodyDevice huge(qint64{1} << 40);
    ASSERT_TRUE(huge.open(QIODevice::ReadOnly));
    EXPECT_FALSE(huge.isSequential());
    EXPECT_EQ(huge.size(), qint64{1} << 40);
    EXPECT_EQ(huge.read(16), QByteArray(16, '\0'));
    ASSERT_TRUE(huge.seek((qint64{1} << 40) - 3));
    EXPECT_EQ(huge.read(100), QByteArray(3, '\0'));
    EXPECT_TRUE(huge.atEnd());

    NQZeroBodyDevice thousand(1000);
    ASSERT_TRUE(thousand.open(QIODevice::ReadOnly));
    EXPECT_EQ(thousand.readAll(), QByteArray(1000, '\0'));
    ASSERT_TRUE(thousand.reset()); // the client may start the body over
    EXPECT_EQ(thousand.bytesAvailable(), 1000);

    for (const qint64 size : {qint64{0}, qint64{-1}, std::numeric_limits<qint64>::min()}) {
        NQZeroBodyDevice empty(size);
        ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
        EXPECT_EQ(empty.size(), 0) << size;
        EXPECT_TRUE(empty.readAll().isEmpty()) << size;
    }
    EXPECT_EQ(thousand.write("x"), -1) << "read only";
}

TEST(NQSpeedTestPingDelay, TheScreenValueFromThePreTestPing)
{
    const struct {
        QVariant delay; // invalid: missing
        const char* value;
    } cases[] = {
        {QStringLiteral("30.0"), "30.0"},
        {QStringLiteral("1.0"), "1.0"},
        {QStringLiteral("1234.5"), "1234.5"},
        {QStringLiteral("0.4"), "0"}, // below 1 ms counts as no answer
        {QStringLiteral("0.0"), "0"},
        {QStringLiteral("-3.0"), "0"},
        {QStringLiteral("abc"), "0"},
        {QStringLiteral(""), "0"},
        {QVariant(), "0"},
    };
    for (const auto& c : cases) {
        QVariantMap info;
        if (c.delay.isValid())
            info.insert(QStringLiteral("delay"), c.delay);
        EXPECT_EQ(NQSpeedTestPingDelay::fromPingFinish(info), c.value) << c.delay.toString().toStdString();
    }
    // With the count of answered echoes, only no answer at all is a failure:
    // a server on this machine answers well within a millisecond.
    const struct {
        const char* delay;
        int answered;
        const char* value;
    } counted[] = {
        {"0.4", 3, "0.4"}, {"0.0", 1, "0.0"}, {"25.0", 1, "25.0"}, {"0.0", 0, "0"}, {"abc", 2, "0"},
    };
    for (const auto& c : counted) {
        const QVariantMap info{{QStringLiteral("delay"), QString::fromLatin1(c.delay)},
                               {QStringLiteral("successCount"), c.answered}};
        EXPECT_EQ(NQSpeedTestPingDelay::fromPingFinish(info), c.value) << c.delay << " " << c.answered;
    }
    EXPECT_EQ(NQSpeedTestPingDelay::initialValue(), "5000");
    EXPECT_TRUE(NQSpeedTestPingDelay::refusesTransfer(QStringLiteral("0")));
    for (const char* other : {"5000", "0.0", "", "00"})
        EXPECT_FALSE(NQSpeedTestPingDelay::refusesTransfer(QString::fromLatin1(other))) << other;
}

TEST(NQSpeedTestPingDelay, ReadByNameFromTheScreen)
{
    EXPECT_TRUE(NQSpeedTestPingDelay::read(nullptr).isNull());
    QObject screen;
    EXPECT_TRUE(NQSpeedTestPingDelay::read(&screen).isNull()) << "a screen without the value";
    screen.setProperty(NQSpeedTestPingDelay::PropertyName, QStringLiteral("12.5"));
    EXPECT_EQ(NQSpeedTestPingDelay::read(&screen), "12.5");
}
