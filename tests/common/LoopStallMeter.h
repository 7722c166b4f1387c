#pragma once
// Measures how long the window's thread stops answering: the longest gap
// between two ticks of a 10 ms timer on the thread that creates the meter,
// over the spans in which it runs (start() .. pause(), any number of times).
//
// On a busy machine the thread may be ready to run but kept waiting for a
// processor by other programs; that time, read from the kernel's scheduler
// figures of the thread (the second figure of /proc/thread-self/schedstat),
// is not the program's own stall and is taken off each gap. The gap as the
// clock saw it is kept too, for the message of a failing check.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace plenvix::test {

class LoopStallMeter {
public:
    LoopStallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_since.start();
    }
    LoopStallMeter(const LoopStallMeter&) = delete;
    LoopStallMeter& operator=(const LoopStallMeter&) = delete;

    void start()
    {
        if (m_timer.isActive())
            return;
        m_queued = runQueueWaitNs();
        m_clock.start();
        m_timer.start();
    }
    // Ends the current span; the time until the next start() is not measured.
    void pause()
    {
        if (!m_timer.isActive())
            return;
        tick();
        m_timer.stop();
    }

    // The longest gap less the time the thread waited for a processor.
    qint64 longestMs() const { return m_longest; }
    // The longest gap as the clock saw it.
    qint64 longestRawMs() const { return m_longestRaw; }
    // When the longest gap ended, in ms from the meter's creation.
    qint64 longestEndedAt() const { return m_longestEndedAt; }
    // The time measured over all spans.
    qint64 measuredMs() const { return m_measured; }
    int ticks() const { return m_ticks; }

private:
    // Nanoseconds the calling thread has waited for a processor while it was
    // ready to run, or -1 where the kernel does not say.
    static qint64 runQueueWaitNs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() : -1;
    }

    void tick()
    {
        const qint64 gap = m_clock.restart();
        const qint64 queued = runQueueWaitNs();
        const qint64 starved = (queued >= 0 && m_queued >= 0) ? (queued - m_queued) / 1000000 : 0;
        m_queued = queued;
        m_longestRaw = std::max(m_longestRaw, gap);
        if (gap - starved > m_longest) {
            m_longest = gap - starved;
            m_longestEndedAt = m_since.elapsed();
        }
        m_measured += gap;
        ++m_ticks;
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    QElapsedTimer m_clock;
    qint64 m_queued = -1;
    qint64 m_longest = 0;
    qint64 m_longestRaw = 0;
    qint64 m_longestEndedAt = 0;
    qint64 m_measured = 0;
    int m_ticks = 0;
};

// The threads of this process with the given name (as the kernel keeps it:
// at most 15 characters), to tell whether a test's worker has ended.
inline int threadsNamed(const char* name)
{
    int found = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++found;
    }
    return found;
}

} // namespace plenvix::test
