// The bookkeeping every plan runner shares, held by each runner as a member:
// the plan record, the list of task-type codes and the position in it, the
// task record of the running code, the delayed step (a skip or a pause
// before the next code), and the report upload after a plan. The runners
// differ in how a task is set up, started and followed; this part is the
// same for all of them and lives here once.
//
// Every delayed call is a timer tied to the runner given at construction,
// so none runs after the runner is gone. When the application ends, every
// runner's running plan is ended at once, before the screens go: by the
// runner's own step, or stored cancelled with no row left open. No end
// takes back a result that was stored: only the step under way is dropped.
// Main thread only.
#pragma once

#include "platform/foundation/ReceiverTimer.h"
#include "plans/NQPlanRecord.h"

#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class NQPlanUploadListener;
class NQTaskBaseClass;
class NQTaskClassDelegate;
class NQTaskManager;
class QObject;

class NQPlanRunCore {
public:
    // runner: the object the delayed steps are tied to; listener: the one
    // that hears how the runner's report uploads end.
    NQPlanRunCore(QObject* runner, std::shared_ptr<NQPlanUploadListener> listener);
    ~NQPlanRunCore();
    NQPlanRunCore(const NQPlanRunCore&) = delete;
    NQPlanRunCore& operator=(const NQPlanRunCore&) = delete;

    // The codes of a plan, kept as their decimal text.
    void clearTasks() { m_taskArray.clear(); }
    void addTask(int code) { m_taskArray.append(QString::number(code)); }
    QStringList taskArray() const { return m_taskArray; }

    // A run starts: a step due from an earlier run is dropped, the plan
    // record begins, no code has run yet.
    void begin();
    // The next code of the run, or none when every code has had its turn.
    std::optional<int> nextCode();

    // The running task stops reporting to runner (when it still does).
    void releaseTask(const NQTaskClassDelegate* runner);
    // Makes the task record of a code (not stored yet, start time now) and
    // keeps it as the running one; its task, when the code has one, gets
    // the one-key flag, then configure, then loads its target rows.
    std::shared_ptr<NQTaskBaseClass> prepareTask(int code, const std::function<void(NQTaskBaseClass&)>& configure);
    // Whether a prepared task has target rows to run.
    static bool hasTargets(const NQTaskBaseClass* task);
    // Stores the running task record, named after the task's first target
    // row, and hands the task its id, silence flag and runner; the code
    // counts as started. The task is not run here. Returns the row id.
    int commitTask(int code, NQTaskBaseClass& task, NQTaskClassDelegate* runner, int isSilence);
    // Stamps the end time of the running task record and writes it into the
    // record's row when that row is still there; a removed row is not
    // stored again.
    void closeTaskRecord();
    // The running task ended with an error: a task whose test cannot run
    // here (NQCannotRun) and that stored no result leaves no task row (its
    // row is deleted); any other is closed as by closeTaskRecord().
    void closeTaskRecordAfterError(const QVariantMap& info);

    // The one pending step of the runner: scheduling replaces an earlier one.
    void scheduleStep(int delayMs, std::function<void()> step);
    void cancelStep() { m_pendingStep.cancel(); }
    bool stepPending() const { return m_pendingStep.isActive(); }

    // Closes a plan that ran to its end: no step left, state finished,
    // tellOwner (when given) before the record is stored, upload delayMs later.
    // A run whose every started task could not run stores no plan row.
    void finish(int uploadDelayMs, const std::function<void()>& tellOwner = {});
    // Closes a cancelled plan: no step left, the record stored (with the
    // same exception as finish()).
    void cancel();
    // Starts the report upload delayMs from now.
    void scheduleUpload(int delayMs);

    // Whether the running task record is stored, still there and has no end
    // time: its task has not finished, failed or been closed.
    bool hasOpenTask() const;
    // Stops the running task for good: it reports to nobody any more, starts
    // no further session, and its probe is cancelled (the probe's own
    // session row gets its end time).
    void stopOpenTask();
    // Closes the rows the stopped task left open
    // (NQStoppedRun::close): a run without a result row goes,
    // otherwise its task and current session rows get their end time and
    // every result stays.
    void closeOpenTask();
    // The application ends (Application::willTerminate, at once, while the
    // screens are still in place): the runner's own step when it set one,
    // otherwise endRunAsCancelled().
    void setApplicationEndStep(std::function<void()> step) { m_applicationEndStep = std::move(step); }
    // A running plan ends as cancelled: its open task is stopped and closed,
    // the plan record is stored with state cancelled; no upload is started
    // (the next start sends it). Nothing happens to a plan that is not
    // running.
    void endRunAsCancelled();
    // Starts the report upload when unsent rows exist.
    void uploadReport();

    NQPlanRecord& record() { return m_record; }
    const NQPlanRecord& record() const { return m_record; }
    std::shared_ptr<NQPlanUploadListener> uploadListener() const { return m_uploadListener; }

    std::shared_ptr<NQTaskManager> runningTaskManager() const { return m_runningTaskManager; }
    void setRunningTaskManager(const std::shared_ptr<NQTaskManager>& record) { m_runningTaskManager = record; }
    int runningTaskType() const { return m_runningTaskType; }
    QStringList finishTasks() const { return m_finishTasks; }
    void setFinishTasks(const QStringList& codes) { m_finishTasks = codes; }
    bool isAutoBack() const { return m_isAutoBack; }
    void setIsAutoBack(bool v) { m_isAutoBack = v; }
    bool isCustomerConfig() const { return m_isCustomerConfig; }
    void setIsCustomerConfig(bool v) { m_isCustomerConfig = v; }
    int planId() const { return m_planId; }
    void setPlanId(int v) { m_planId = v; }

private:
    // Whether tasks were started in this run and every one of them was
    // dropped because it could not run: nothing of the run is stored.
    bool runLeftNothing() const;
    void closeRecord();

    QObject* m_runner;
    NQPlanRecord m_record;
    QStringList m_taskArray;
    qsizetype m_next = 0;
    int m_runningTaskType = -1;
    bool m_isAutoBack = false;
    bool m_isCustomerConfig = false;
    int m_planId = 0;
    std::shared_ptr<NQTaskManager> m_runningTaskManager;
    QStringList m_finishTasks;          // the codes started in the current run
    int m_droppedTasks = 0;             // tasks of the current run that could not run
    ReceiverTimer m_pendingStep;
    std::shared_ptr<NQPlanUploadListener> m_uploadListener;
    std::function<void()> m_applicationEndStep;
};
