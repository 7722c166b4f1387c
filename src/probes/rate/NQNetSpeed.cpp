/*
 * A repeating timer reads a running byte total, and the growth since the last reading, divided by
 * the elapsed time, becomes the current rate. Each reading then serves as the next baseline.
 */
#include "probes/rate/NQNetSpeed.h"

#include "platform/net/system/TrafficMeter.h"

#include <limits>

namespace {
qint64 toSigned(quint64 value)
{
    // A plain cast of a larger total would come out negative and spoil the differences.
    return value > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                : qint64(value);
}
}

NQNetSpeed::NQNetSpeed()
    : m_context(std::make_unique<QObject>())
{
}

NQNetSpeed::~NQNetSpeed()
{
    m_timer.cancel();
}

void NQNetSpeed::startSpeedTest(std::function<qint64()> counter)
{
    // Stored first, because the baseline is already read through it; later starts without an
    // argument keep using it.
    m_counter = std::move(counter);
    startSpeedTest();
}

void NQNetSpeed::startSpeedTest()
{
    m_timer.cancel();
    m_currentSpeed = 0;
    m_maxSpeed = 0;
    m_startCount = getDataCounters();
    m_sinceSample.start();
    m_timer = ReceiverTimer::repeating(m_context.get(), kIntervalMs, [this]() { start(); });
}

void NQNetSpeed::start()
{
    // Without an earlier start the stopwatch is invalid, and 0 makes sample() assume the nominal
    // interval.
    const double elapsed = m_sinceSample.isValid() ? m_sinceSample.nsecsElapsed() / 1e9 : 0.0;
    m_sinceSample.start();
    sample(getDataCounters(), elapsed);
}

void NQNetSpeed::sample(qint64 total, double elapsedSeconds)
{
    // The rate is taken over the time that really passed, so a tick that
    // comes late (a busy event loop) does not inflate it.
    const double seconds = elapsedSeconds > 0 ? elapsedSeconds : kIntervalMs / 1000.0;
    m_endCount = total;
    const qint64 moved = m_endCount - m_startCount;
    // 300000 bytes in 0.6 s give 500000; a total that shrank gives 0.
    m_currentSpeed = moved > 0 ? double(moved) / seconds : 0.0;
    if (m_delegate)
        m_delegate->NQNetSpeedChange(this);
    if (m_maxSpeed < m_currentSpeed)
        m_maxSpeed = m_currentSpeed;
    // Moved last, so the delegate still sees both ends of this sample.
    m_startCount = m_endCount;
}

void NQNetSpeed::stopSpeedTest()
{
    m_timer.cancel();
}

qint64 NQNetSpeed::getDataCounters() const
{
    if (m_counter)
        return m_counter();
    return toSigned(TrafficMeter::shared().sample().all());
}

qint64 NQNetSpeed::getWWANDataCounters()
{
    return toSigned(TrafficMeter::shared().sample().cellular());
}

qint64 NQNetSpeed::getReceivedDataCounters()
{
    return toSigned(TrafficMeter::shared().sample().received());
}
