// A receiver of a task's events for tests: every event with its dictionary,
// in arrival order, with readers of the names, the milestones (without the
// progress events) and the rows they were about. The one recorder of task
// events that the tests share. Header-only: only executables that link the
// engine include it.
#pragma once

#include "engine/NQTaskClassDelegate.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace plenvix::test {

class TaskEventLog : public NQTaskClassDelegate {
public:
    QList<QPair<QString, QVariantMap>> events;
    std::function<void(const QString&, const QVariantMap&)> onEvent;

    void onTaskStart(const QVariantMap& i) override { add("onTaskStart", i); }
    void onTaskFinish(const QVariantMap& i) override { add("onTaskFinish", i); }
    void onTaskCancel(const QVariantMap& i) override { add("onTaskCancel", i); }
    void onTaskError(const QVariantMap& i) override { add("onTaskError", i); }
    void onTaskInfo(const QVariantMap& i) override { add("onTaskInfo", i); }
    void onTaskLog(const QVariantMap& i) override { add("onTaskLog", i); }
    void onTaskSessionStart(const QVariantMap& i) override { add("onTaskSessionStart", i); }
    void onTaskSessionFinish(const QVariantMap& i) override { add("onTaskSessionFinish", i); }
    void onTaskSessionCancel(const QVariantMap& i) override { add("onTaskSessionCancel", i); }
    void onTaskSessionError(const QVariantMap& i) override { add("onTaskSessionError", i); }
    void onTaskSessionInfo(const QVariantMap& i) override { add("onTaskSessionInfo", i); }
    void onTaskSessionLog(const QVariantMap& i) override { add("onTaskSessionLog", i); }

    QStringList names() const
    {
        QStringList n;
        for (const auto& e : events)
            n << e.first;
        return n;
    }
    // The names without progress (info and log) events.
    QStringList milestones() const
    {
        QStringList n;
        for (const auto& e : events)
            if (e.first != QLatin1String("onTaskInfo") && e.first != QLatin1String("onTaskLog"))
                n << e.first;
        return n;
    }
    int count(const QString& name) const { return names().count(name); }
    // Every event as "event", or "event:row" when its dictionary names the
    // row it is about, in arrival order.
    QStringList trail() const
    {
        QStringList out;
        for (const auto& e : events)
            out << entry(e.first, e.second);
        return out;
    }
    static QString entry(const QString& name, const QVariantMap& info)
    {
        return info.contains("row") ? name + ':' + info.value("row").toString() : name;
    }
    QList<QVariantMap> all(const QString& name) const
    {
        QList<QVariantMap> out;
        for (const auto& e : events)
            if (e.first == name)
                out << e.second;
        return out;
    }

private:
    void add(const char* name, const QVariantMap& info)
    {
        const QString n = QString::fromLatin1(name);
        events << qMakePair(n, info);
        if (onEvent)
            onEvent(n, info);
    }
};

} // namespace plenvix::test
