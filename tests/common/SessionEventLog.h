// A receiver of one probe's session events for tests: every event with its
// dictionary and the moment it came (milliseconds on a monotonic clock from
// the log's creation), in arrival order. The one recorder of session events
// that the tests share. Header-only: only executables that link the engine
// include it.
#pragma once

#include "engine/NQSessionClassDelegate.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace plenvix::test {

class SessionEventLog : public NQSessionClassDelegate {
public:
    struct Event {
        QString name; // "start", "finish", "cancel", "error", "info", "log"
        QVariantMap info;
        qint64 atMs = 0;
    };

    SessionEventLog() { m_clock.start(); }

    QList<Event> events;
    // Called after an event has been recorded (to act on cue).
    std::function<void(const Event&)> onEvent;

    void onSessionStart(const QVariantMap& i) override { record("start", i); }
    void onSessionFinish(const QVariantMap& i) override { record("finish", i); }
    void onSessionCancel(const QVariantMap& i) override { record("cancel", i); }
    void onSessionError(const QVariantMap& i) override { record("error", i); }
    void onSessionInfo(const QVariantMap& i) override { record("info", i); }
    void onSessionLog(const QVariantMap& i) override { record("log", i); }

    QStringList names() const
    {
        QStringList out;
        for (const Event& e : events)
            out << e.name;
        return out;
    }
    int count(const QString& name) const { return int(names().count(name)); }
    bool has(const QString& name) const { return count(name) > 0; }
    // The events of one kind, in order.
    QList<Event> all(const QString& name) const
    {
        QList<Event> out;
        for (const Event& e : events)
            if (e.name == name)
                out << e;
        return out;
    }
    // The dictionaries of the events of one kind, in order.
    QList<QVariantMap> infos(const QString& name) const
    {
        QList<QVariantMap> out;
        for (const Event& e : events)
            if (e.name == name)
                out << e.info;
        return out;
    }
    qint64 nowMs() const { return m_clock.elapsed(); }

private:
    void record(const char* name, const QVariantMap& info)
    {
        events.append({QString::fromLatin1(name), info, m_clock.elapsed()});
        if (onEvent)
            onEvent(events.last());
    }

    QElapsedTimer m_clock;
};

} // namespace plenvix::test
