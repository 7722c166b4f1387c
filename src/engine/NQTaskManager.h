// The record of one task run (table Task_Manager) and the holder of the
// running task object. Its `_id` is the task id that every session and
// report row of the run carries. Besides the row it serves the report list
// (counting and paging the non-silent runs of one task type, newest first),
// marks every run as uploaded, drops the runs of a cancelled plan, and
// cleans up uploaded runs of earlier days together with their results.
//
// Task-type dispatch: loadDefaultConfig(code) makes the task object of a
// task-type code (0 FTP both directions ... 11 traceroute). The task
// classes live above the engine (src/tasks), so the engine does not know
// them: it calls a factory that the task library installs once with
// installTaskClasses() (tasks/NQTaskClasses.h), which the application calls
// at start and tests call before they make task records. Without a factory,
// or for a code the factory does not know, no task is made (a log line
// says so) and every later task operation of the record does nothing.
//
// Records are shared between a plan runner and the screen showing the task:
// hold them by std::shared_ptr. The record owns its task object; the screen
// (taskVC) is not kept alive and reads as null once it is gone.
//
// Main thread only, like the tasks.
#pragma once

#include "engine/NQRunRecord.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class NQTaskBaseClass;
class NQTaskClassDelegate;

class NQTaskManager : public NQRunRecord {
public:
    NQTaskManager();

    int taskTypeId() const { return m_taskTypeId; }
    void setTaskTypeId(int v) { m_taskTypeId = v; }
    QString taskTypeName() const { return m_taskTypeName; }
    void setTaskTypeName(const QString& v) { m_taskTypeName = v; }
    int isSilence() const { return m_isSilence; }
    void setIsSilence(int v) { m_isSilence = v; }

    // Makes the task object of a task-type code (through the installed
    // factory): refreshes the live radio values, sets taskType to the code
    // and taskClass to the new task, or to none for an unknown code.
    void loadDefaultConfig(int code);
    // The task object made by loadDefaultConfig (none for an unknown code).
    const std::shared_ptr<NQTaskBaseClass>& taskClass() const { return m_taskClass; }
    void setTaskClass(std::shared_ptr<NQTaskBaseClass> task) { m_taskClass = std::move(task); }

    // The screen showing this task, which the plan runner passes the task's
    // events on to. Not kept alive: null once the screen is gone.
    QObject* taskVC() const { return m_taskVC.data(); }
    void setTaskVC(QObject* screen) { m_taskVC = screen; }
    // The screen as the receiver of the task's events; null when there is
    // no screen or it does not receive task events.
    NQTaskClassDelegate* taskVCDelegate() const;

    // Stamps the start time (setTime(0)) and starts the task. Does nothing
    // without a task.
    void taskRun();
    // Asks the task to stop (cancelTask). Does nothing without a task.
    void taskStop();

    // The factory that loadDefaultConfig calls; installed by the task
    // library (installTaskClasses). An empty one removes it.
    using TaskFactory = std::function<std::shared_ptr<NQTaskBaseClass>(int code)>;
    static void setTaskFactory(TaskFactory factory);
    static bool hasTaskFactory();

    // Row n of the non-silent runs of the record's own task type, newest
    // start first (the report list sets taskType, then pages).
    void moveReportListToPosition(int n);
    // Whether a result row of any result table carries this run's id.
    bool hasResults() const;
    // Deletes this run's stored row when no result row carries its id: a
    // run that could not measure anything (its test cannot run here) is no
    // run to list or send. True when the row was deleted.
    bool removeIfWithoutResults();

    // Deletes the uploaded runs that started before today (local midnight)
    // together with their result rows. A run that started exactly at
    // midnight stays. Session, snapshot and plan rows are not touched.
    void deleteUploadedReportBeforeToday();
    // The result-row half of that clean-up: the results of the uploaded runs
    // that started before today.
    void deleteUploadedTaskReportBeforeToday();
    // Deletes the result rows of every run that started after the moment,
    // uploaded or not. An invalid moment deletes nothing.
    void deleteUploadedTaskReportAfterDate(const QDateTime& date);
    // Today's local midnight as record time text ("yyyy-MM-dd 00:00:00").
    static QString todayBoundary();

protected:
    // moveToPosition and getTaskCount see the non-silent runs only.
    QString listedRowsCondition() const override;
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;
    void setValues(const QVariantMap& row) override;

private:
    // Its own columns besides the shared ones (NQRunRecord).
    int m_taskTypeId = -1;
    QString m_taskTypeName = QStringLiteral("");
    int m_isSilence = 0;

    std::shared_ptr<NQTaskBaseClass> m_taskClass;
    QPointer<QObject> m_taskVC;
};
