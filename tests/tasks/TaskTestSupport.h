// Shared by the task tests: a fresh database per test with the task classes
// installed, configuration rows written as the test script store writes
// them, the shared log of every task event, and readers of the rows
// a task loaded.
#pragma once

#include "WaitFor.h"
#include "FreshDatabase.h"
#include "TaskEventLog.h"

#include "config/NQConfigTable.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "tasks/NQTaskClasses.h"

#include <QList>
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

using TaskEvents = plenvix::test::TaskEventLog;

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
