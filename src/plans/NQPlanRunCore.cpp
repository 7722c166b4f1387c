/*
 * Walks a plan's codes one at a time. After begin(), a runner takes a code with nextCode(), sets
 * it up with prepareTask(), checks hasTargets() and stores it with commitTask(); when the task
 * ends it closes the task record and schedules the next step. finish() or cancel() then closes the
 * run. begin() resets the position and the counts of started and dropped tasks but leaves the code
 * list, so the same plan can run again.
 */
#include "plans/NQPlanRunCore.h"

#include "config/NQConfigTable.h"
#include "engine/NQStoppedRun.h"
#include "engine/NQCannotRun.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/Application.h"
#include "plans/NQPlanUploadListener.h"
#include "reports/NQPlanConfig.h"

NQPlanRunCore::NQPlanRunCore(QObject* runner, std::shared_ptr<NQPlanUploadListener> listener)
    : m_runner(runner)
    , m_uploadListener(std::move(listener))
{
    // Tied to the runner: nothing runs for a runner that is gone.
    if (runner)
        QObject::connect(&Application::sharedApplication(), &Application::willTerminate, runner, [this] {
            if (m_applicationEndStep)
                m_applicationEndStep();
            else
                endRunAsCancelled();
        });
}

NQPlanRunCore::~NQPlanRunCore()
{
    // No step runs while the runner that holds this is being taken apart.
    m_pendingStep.cancel();
}

void NQPlanRunCore::begin()
{
    m_pendingStep.cancel();
    m_record.begin();
    m_finishTasks.clear();
    m_droppedTasks = 0;
    m_next = 0;
}

std::optional<int> NQPlanRunCore::nextCode()
{
    if (m_next >= m_taskArray.size())
        return std::nullopt;
    // The position moves on before the code is tried, so a code the runner skips is not offered
    // again in this run.
    return m_taskArray.at(m_next++).toInt();
}

void NQPlanRunCore::releaseTask(const NQTaskClassDelegate* runner)
{
    if (!m_runningTaskManager)
        return;
    // A task whose delegate is by now another object keeps it; only the link to this runner is
    // cut.
    if (auto task = m_runningTaskManager->taskClass())
        if (task->taskDelegate() == runner)
            task->setTaskDelegate(nullptr);
}

std::shared_ptr<NQTaskBaseClass> NQPlanRunCore::prepareTask(int code,
                                                            const std::function<void(NQTaskBaseClass&)>& configure)
{
    auto record = std::make_shared<NQTaskManager>();
    m_runningTaskManager = record;
    record->loadDefaultConfig(code);
    record->setTime(0);
    record->setDesc(record->startTime());

    std::shared_ptr<NQTaskBaseClass> task = record->taskClass();
    if (task) {
        // The flag and the configure step come before loadSessionConfig(), so they are already in
        // place when the target rows are loaded.
        task->setIsOneKey(m_isAutoBack);
        if (configure)
            configure(*task);
        task->loadSessionConfig();
    }
    return task;
}

bool NQPlanRunCore::hasTargets(const NQTaskBaseClass* task)
{
    return task && task->hasSession() && !task->sessionArray().isEmpty();
}

int NQPlanRunCore::commitTask(int code, NQTaskBaseClass& task, NQTaskClassDelegate* runner, int isSilence)
{
    // first() needs a non-empty list, so hasTargets() must have returned true for this task.
    const NQConfigRow& first = task.sessionArray().first();
    m_runningTaskManager->setTaskTypeId(first->ID());
    m_runningTaskManager->setTaskTypeName(first->Name());
    m_runningTaskManager->commit();
    // Read after the commit, because a new row has its id only once it is inserted.
    const int id = m_runningTaskManager->_id();
    task.setTaskId(id);
    task.setIsSilence(isSilence);
    task.setTaskDelegate(runner);
    m_runningTaskType = code;
    m_finishTasks.append(QString::number(code));
    return id;
}

void NQPlanRunCore::closeTaskRecord()
{
    if (!m_runningTaskManager)
        return;
    // Through the update alone: a task row that a stop has removed (a run
    // that stored nothing) stays removed, whatever ends the task late.
    if (!m_runningTaskManager->storeEndTime())
        m_runningTaskManager->setTime(1);
}

void NQPlanRunCore::closeTaskRecordAfterError(const QVariantMap& info)
{
    if (m_runningTaskManager && NQCannotRun::is(info)) {
        // The session that could not run measured nothing: its row goes
        // (the error came from the task's current session).
        if (const std::shared_ptr<NQTaskBaseClass> task = m_runningTaskManager->taskClass())
            if (NQSessionManager* session = task->sessionManager(); session && session->_id() > 0)
                session->remove();
        // A task whose earlier sessions stored results keeps its row and falls through to the
        // normal close; only a removed row counts as dropped.
        if (m_runningTaskManager->removeIfWithoutResults()) {
            ++m_droppedTasks;
            return;
        }
    }
    closeTaskRecord();
}

bool NQPlanRunCore::runLeftNothing() const
{
    // The first test matters when every code was skipped: 0 dropped would equal 0 started, yet
    // such a run is still stored. With 3 started, 3 dropped gives true and 2 dropped gives false.
    return m_droppedTasks > 0 && m_droppedTasks == m_finishTasks.size();
}

void NQPlanRunCore::closeRecord()
{
    if (runLeftNothing()) {
        // Only tests that cannot run here were tried: no run to keep or send.
        return;
    }
    m_record.close();
}

void NQPlanRunCore::scheduleStep(int delayMs, std::function<void()> step)
{
    m_pendingStep = ReceiverTimer::singleShot(m_runner, delayMs, std::move(step));
}

void NQPlanRunCore::finish(int uploadDelayMs, const std::function<void()>& tellOwner)
{
    m_pendingStep.cancel();
    // Set before tellOwner, so the owner already reads the finished state, and before
    // closeRecord(), which stores it.
    m_record.setState(NQPlanConfig::Finished);
    if (tellOwner)
        tellOwner();
    closeRecord();
    // Scheduled even when this run stored nothing, since unsent rows of earlier runs may be
    // waiting.
    scheduleUpload(uploadDelayMs);
}

// Leaves the state alone, so the caller sets the cancelled state first; otherwise the record would
// be stored as still running.
void NQPlanRunCore::cancel()
{
    m_pendingStep.cancel();
    closeRecord();
}

void NQPlanRunCore::scheduleUpload(int delayMs)
{
    // Tied to the runner, which holds this object: the call never outlives it.
    ReceiverTimer::singleShot(m_runner, delayMs, [this] { uploadReport(); });
}

void NQPlanRunCore::uploadReport()
{
    NQPlanUploadListener::startUpload(m_uploadListener);
}

bool NQPlanRunCore::hasOpenTask() const
{
    const std::shared_ptr<NQTaskManager>& record = m_runningTaskManager;
    // The record in memory can outlive its row, so the table is asked as well, after the cheaper
    // checks have passed.
    return record && record->_id() > 0 && record->endTime().isEmpty()
        && record->rowCountWith(QStringLiteral("_id=?"), {record->_id()}) > 0;
}

void NQPlanRunCore::stopOpenTask()
{
    if (!m_runningTaskManager)
        return;
    const std::shared_ptr<NQTaskBaseClass> task = m_runningTaskManager->taskClass();
    if (!task)
        return;
    // Cut before cancelTask(), because a cancel reported to the runner would make it close the
    // plan by its own path too.
    task->setTaskDelegate(nullptr);
    task->setIsCancel(true);
    task->cancelTask();
}

void NQPlanRunCore::closeOpenTask()
{
    if (!hasOpenTask())
        return;
    NQStoppedRun::close(*m_runningTaskManager);
}

void NQPlanRunCore::endRunAsCancelled()
{
    if (m_record.state() != NQPlanConfig::Running)
        return;
    // The task is stopped before its rows are closed, and the state is set before cancel() stores
    // the record.
    stopOpenTask();
    closeOpenTask();
    m_record.setState(NQPlanConfig::TaskCancelled);
    cancel();
}
