/*
 * Runs a plan's codes without screens, driven by task callbacks. runNextTask() starts one task,
 * and that task's finish or error schedules runNextTask() again until no code is left; a skipped
 * code takes the same delayed route. A cancelled task ends the whole plan instead. The run's state
 * lives in m_core, while this class decides which codes may run and logs skips and failures.
 */
#include "plans/NQSilencePlan.h"

#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "plans/NQPlanUploadListener.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSilencePlan, "plenvix.plans.silent")

NQSilencePlan::NQSilencePlan(QObject* parent)
    : QObject(parent)
    , m_core(this, std::make_shared<NQPlanUploadListener>(true))
{
    m_core.setIsAutoBack(true);
}

NQSilencePlan::~NQSilencePlan() = default;

bool NQSilencePlan::runsWithoutScreen(int code)
{
    // The page and video tasks wait for their screen to step each session;
    // the download and upload rate tasks start no session without theirs.
    switch (code) {
    case 4:
    case 8:
    case 9:
    case 10:
        return false;
    default:
        return true;
    }
}

std::shared_ptr<LogUploaderDelegate> NQSilencePlan::logUploader() const
{
    return m_core.uploadListener();
}

void NQSilencePlan::clearAllTask()
{
    m_core.clearTasks();
}

void NQSilencePlan::addTaskWithType(int code)
{
    m_core.addTask(code);
}

void NQSilencePlan::log(const QString& line)
{
    qCInfo(lcSilencePlan).noquote() << line;
    m_log.append(line);
}

void NQSilencePlan::runPlan()
{
    m_core.begin();
    runNextTask();
}

void NQSilencePlan::runNextTaskLater(int delayMs)
{
    m_core.scheduleStep(delayMs, [this] { runNextTask(); });
}

void NQSilencePlan::runNextTask()
{
    // Drops a step still waiting, which would otherwise start a second task over this one.
    m_core.cancelStep();
    // Must come before the running record is cleared, because the core reaches the old task
    // through that record.
    m_core.releaseTask(this);
    m_core.setRunningTaskManager(nullptr);

    const std::optional<int> next = m_core.nextCode();
    if (!next) {
        planFinished();
        return;
    }
    const int code = *next;
    if (!runsWithoutScreen(code)) {
        log(QStringLiteral("silent plan: task type %1 needs its test screen to run; skipped").arg(code));
        // Going through the timer rather than calling runNextTask() directly keeps a long series
        // of skipped codes from nesting calls.
        runNextTaskLater(kSkipDelayMs);
        return;
    }

    auto task = m_core.prepareTask(code, [](NQTaskBaseClass& t) { t.setIsSilence(1); });
    if (!NQPlanRunCore::hasTargets(task.get())) {
        log(task ? QStringLiteral("silent plan: task type %1 has no silent targets; skipped").arg(code)
                 : QStringLiteral("silent plan: %1 is no task type; skipped").arg(code));
        runNextTaskLater(kSkipDelayMs);
        return;
    }

    // Done before runTask(), so the task has its row id and its delegate when it first reports.
    m_core.commitTask(code, *task, this, 1);
    task->runTask();
}

void NQSilencePlan::planFinished()
{
    m_core.finish(kUploadDelayMs);
}

void NQSilencePlan::cancel()
{
    m_core.cancel();
}

void NQSilencePlan::deletePlanReportAfterDate(const QDateTime& d)
{
    // The invalid upper bound leaves the span open, and false limits the deletion to result rows;
    // task and session rows stay.
    NQPlanRecord::deleteRows(d, QDateTime(), false);
}

void NQSilencePlan::uploadReport()
{
    m_core.uploadReport();
}

void NQSilencePlan::onTaskFinish(const QVariantMap& info)
{
    Q_UNUSED(info);
    // Closed before the next step runs, since runNextTask() lets go of the running record.
    m_core.closeTaskRecord();
    runNextTaskLater(kNextTaskDelayMs);
}

void NQSilencePlan::onTaskError(const QVariantMap& info)
{
    m_core.closeTaskRecordAfterError(info);
    log(QStringLiteral("silent plan: task type %1 failed; going on").arg(m_core.runningTaskType()));
    runNextTaskLater(kNextTaskDelayMs);
}

void NQSilencePlan::onTaskCancel(const QVariantMap& info)
{
    Q_UNUSED(info);
    // Set first, because cancel() stores the record with whatever state it holds. No next task or
    // upload is scheduled here.
    m_core.record().setState(NQPlanConfig::TaskCancelled);
    cancel();
}
