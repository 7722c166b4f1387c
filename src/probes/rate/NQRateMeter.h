// The counting and sampling of one HTTP rate measurement, with no network
// and no timer of its own: the transfer tells it the bytes, the session's
// one-second timer tells it the ticks.
//
//   - bytes: each body chunk received, or each step of body bytes sent;
//   - tick: the average so far (bytes / seconds since the start) and the
//     rate of this tick: its bytes over the time that really passed since
//     the previous tick (or the start), so a tick that comes late does not
//     read as a faster second; that rate is offered as the peak (bits per
//     second, replaced only by a faster tick); then the tick's count starts
//     again from 0;
//   - end: the elapsed seconds, the whole-transfer average in bytes per
//     second and, in bits per second, the stored average. The whole
//     transfer counts as one more sampled interval: the peak is at least
//     the average, and a transfer done before the first tick has its
//     average as its peak. The bytes after the last tick are not sampled
//     on their own: a window of a few milliseconds says little about a
//     link.
//
// Time comes from a monotonic clock (never the wall clock, so a clock
// change cannot distort a rate); tests give their own clock. Rates in bits
// per second are 64-bit, so links faster than 2 Gbit/s do not overflow.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class NQRateMeter {
public:
    // Monotonic nanoseconds.
    using Clock = std::function<qint64()>;

    struct Tick {
        double avgSpeed = 0; // bytes per second since the start
        double speed = 0;    // bytes per second during this tick
        int count = 0;       // ticks so far, this one included
    };
    struct End {
        double elapsedSeconds = 0;
        double averageBytesPerSecond = 0;
        double peakBytesPerSecond = 0; // the peak after the end (maxSpeed() / 8)
    };

    explicit NQRateMeter(Clock clock = {});

    // The start of the transfer: the moment the averages count from.
    void start();
    // The same at atNs (the clock's nanoseconds): the moment the transfer
    // took its connection, heard of later. Called again before any byte
    // moved, it moves the start there and counts the ticks from it anew.
    void start(qint64 atNs);
    bool isStarted() const { return m_started; }

    // Body bytes received or sent since the previous call.
    void addReceived(qint64 bytes);

    // One sampling tick (see above), at the clock's present moment or at
    // atNs, the moment the tick's bytes were counted up to (the clock's
    // nanoseconds; a count is read first and handed on afterwards).
    Tick tick();
    Tick tick(qint64 atNs);
    // The clock's present moment, in nanoseconds.
    qint64 clockNs() const { return now(); }
    // The peak rule on its own: a sampled rate (bytes per second) replaces
    // the peak when it is faster in bits per second.
    void offerPeak(double bytesPerSecond);
    // The end of the measurement, now or at atNs (the clock's nanoseconds:
    // the moment the transfer ended, when its owner heard of it later);
    // sets avgSpeed().
    End finish();
    End finish(qint64 atNs);

    double elapsedSeconds() const;
    qint64 recvDataSize() const { return m_recv; }
    qint64 secondRecvDataSize() const { return m_second; }
    int stopCnt() const { return m_ticks; }
    qint64 maxSpeed() const { return m_maxSpeed; } // bits per second
    qint64 avgSpeed() const { return m_avgSpeed; } // bits per second, set by finish()

    // The texts of the end: "%.2f" seconds and "%.1f" bytes per second.
    static QString delayText(double seconds);
    static QString averageText(double bytesPerSecond);
    // bytes / seconds, 0 when no time has passed.
    static double perSecond(double bytes, double seconds);
    // Bits per second of a bytes-per-second value, cut toward zero,
    // saturated to the 64-bit range.
    static qint64 bitsPerSecond(double bytesPerSecond);

private:
    qint64 now() const;

    Clock m_clock;
    bool m_started = false;
    qint64 m_startNs = 0;
    qint64 m_lastTickNs = 0;
    qint64 m_recv = 0;
    qint64 m_second = 0;
    int m_ticks = 0;
    qint64 m_maxSpeed = 0;
    qint64 m_avgSpeed = 0;
};
