/*
 * Turns byte counts and nanosecond stamps into average, per-tick and peak rates. Received bytes go
 * into two counters: the total, which feeds the averages, and the current tick's, which tick()
 * divides by the real window and then clears. The start, the ticks and the end must be stamped on
 * the same clock, since the rates are built from differences between stamps. The stored peak and
 * average are whole bits per second, while the returned structs carry bytes per second.
 */
#include "probes/rate/NQRateMeter.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

qint64 monotonicNow()
{
    // Started once, at the first call, so later calls measure from the same origin and their
    // differences are meaningful.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed();
}

} // namespace

// An empty clock is replaced here, so now() can call m_clock unchecked; calling an empty
// std::function throws.
NQRateMeter::NQRateMeter(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(monotonicNow))
{
}

qint64 NQRateMeter::now() const
{
    return m_clock();
}

void NQRateMeter::start()
{
    start(now());
}

void NQRateMeter::start(qint64 atNs)
{
    m_started = true;
    m_startNs = atNs;
    m_lastTickNs = atNs;
    // m_recv keeps its value, so a restart belongs before the first addReceived(): earlier bytes
    // would still count in the average.
    m_second = 0;
    m_ticks = 0;
    m_maxSpeed = 0;
}

double NQRateMeter::elapsedSeconds() const
{
    if (!m_started)
        return 0;
    return std::max<qint64>(0, now() - m_startNs) / 1e9;
}

void NQRateMeter::addReceived(qint64 bytes)
{
    if (bytes <= 0)
        return;
    m_recv += bytes;
    m_second += bytes;
}

NQRateMeter::Tick NQRateMeter::tick()
{
    return tick(now());
}

NQRateMeter::Tick NQRateMeter::tick(qint64 nowNs)
{
    Tick t;
    const double elapsed = m_started ? std::max<qint64>(0, nowNs - m_startNs) / 1e9 : 0;
    t.avgSpeed = perSecond(static_cast<double>(m_recv), elapsed);
    // The tick's window as it really was; a clock that did not move (only
    // a test's) counts as one second.
    const double window = m_started ? std::max<qint64>(0, nowNs - m_lastTickNs) / 1e9 : 0;
    m_lastTickNs = nowNs;
    // 1,500,000 bytes in a window of 1.5 s give 1,000,000 bytes per second, offered as a peak of
    // 8,000,000 bits per second.
    t.speed = window > 0 ? static_cast<double>(m_second) / window : static_cast<double>(m_second);
    offerPeak(t.speed);
    m_second = 0;
    t.count = ++m_ticks;
    return t;
}

void NQRateMeter::offerPeak(double bytesPerSecond)
{
    m_maxSpeed = std::max(m_maxSpeed, bitsPerSecond(bytesPerSecond));
}

NQRateMeter::End NQRateMeter::finish()
{
    return finish(now());
}

NQRateMeter::End NQRateMeter::finish(qint64 atNs)
{
    End end;
    end.elapsedSeconds = m_started ? std::max<qint64>(0, atNs - m_startNs) / 1e9 : 0;
    end.averageBytesPerSecond = perSecond(static_cast<double>(m_recv), end.elapsedSeconds);
    m_avgSpeed = bitsPerSecond(end.averageBytesPerSecond);
    // The whole transfer is a sampled interval too.
    m_maxSpeed = std::max(m_maxSpeed, m_avgSpeed);
    // Derived from the stored whole bits, so it matches maxSpeed(): 1000 bytes in 0.5 s with no
    // tick give 16000 bits, hence 2000 here.
    end.peakBytesPerSecond = static_cast<double>(m_maxSpeed) / 8;
    return end;
}

QString NQRateMeter::delayText(double seconds)
{
    return QString::asprintf("%.2f", seconds);
}

QString NQRateMeter::averageText(double bytesPerSecond)
{
    return QString::asprintf("%.1f", bytesPerSecond);
}

double NQRateMeter::perSecond(double bytes, double seconds)
{
    return seconds > 0 ? bytes / seconds : 0;
}

qint64 NQRateMeter::bitsPerSecond(double bytesPerSecond)
{
    const double bits = bytesPerSecond * 8;
    if (!(bits > 0)) // also NaN
        return 0;
    // The limit rounds up to 2^63 as a double, so >= catches each value that does not fit; casting
    // one would be undefined.
    if (bits >= static_cast<double>(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(bits);
}
