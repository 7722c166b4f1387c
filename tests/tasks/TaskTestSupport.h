// Shared by the task tests: a fresh database per test with the task classes
// installed, configuration rows written as the test script store writes
// them, a receiver that records every task event, and readers of the rows
// a task loaded.
#pragma once

#include "EventWait.h"
#include "FreshDatabase.h"

#include "config/NQConfigTable.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskClassDelegate.h"
#include "engine/NQTaskManager.h"
#include "tasks/NQTaskClasses.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace taskstest {

// One target row of a configuration table.
struct Row {
    int id = 0;
    QString name = {};
    QString desName = {};
    QString transMode = {}; // tables without the column ignore it
    int isSilence = 0;
    int isSelect = 0;
    int isCustomer = 0;
    int customerSelected = 0;
    int oneClickTest = 0;
    int oneClickSelected = 0;
};

// Stores the rows, in order, as rows of the record's table.
template <class Config>
void storeRows(const QList<Row>& rows)
{
    for (const Row& r : rows) {
        Config c;
        c.setID(r.id);
        c.setName(r.name);
        c.setDesName(r.desName);
        if (!r.transMode.isNull())
            c.setOwnText(QStringLiteral("TransMode"), r.transMode);
        c.setIsSilence(r.isSilence);
        c.setIsSelect(r.isSelect);
        c.setIsCustomer(r.isCustomer);
        c.setCustomerSelected(r.customerSelected);
        c.setOneClickTest(r.oneClickTest);
        c.setOneClickSelected(r.oneClickSelected);
        c.commit();
    }
}

// The `DesName`s of a task's rows, in order.
inline QStringList desNames(const NQTaskBaseClass& task)
{
    QStringList names;
    for (const NQConfigRow& row : task.sessionArray())
        names << (row ? row->DesName() : QStringLiteral("(none)"));
    return names;
}

enum class Mode { Silent, OneKey, Customer, Selected };

inline const char* modeName(Mode m)
{
    switch (m) {
    case Mode::Silent: return "silent";
    case Mode::OneKey: return "one-key";
    case Mode::Customer: return "customer";
    case Mode::Selected: return "selected";
    }
    return "?";
}

// Sets the flags of a run mode the way the plan runners do.
inline void setMode(NQTaskBaseClass& task, Mode mode)
{
    task.setIsSilence(mode == Mode::Silent ? 1 : 0);
    task.setIsOneKey(mode == Mode::OneKey);
    task.setIsCustomerConfig(mode == Mode::Customer);
}

// Every task event as (name, dictionary), in arrival order.
class TaskEvents : public NQTaskClassDelegate {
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

// A task record of the code with its task, as the plan runners make it.
inline std::shared_ptr<NQTaskManager> record(int code)
{
    auto rec = std::make_shared<NQTaskManager>();
    rec->loadDefaultConfig(code);
    rec->setTime(0);
    rec->setDesc(rec->startTime());
    return rec;
}

// The task of a code with its rows loaded for a run mode.
inline std::shared_ptr<NQTaskBaseClass> loaded(int code, Mode mode)
{
    std::shared_ptr<NQTaskBaseClass> task = makeTaskForCode(code);
    if (!task)
        return nullptr;
    setMode(*task, mode);
    task->loadSessionConfig();
    return task;
}

// A fresh database with the task classes installed.
class TasksDb : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        installTaskClasses();
    }

    int count(const QString& sql, const SqlValues& values = {}) { return db().rowCount(sql, values); }
};

} // namespace taskstest
