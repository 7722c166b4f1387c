#include "plans/NQSilencePlan.h"

#include "config/NQConfigTable.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/foundation/ReceiverTimer.h"
#include "plans/NQPlanUploadListener.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSilencePlan, "plenvix.plans.silent")

NQSilencePlan::NQSilencePlan(QObject* parent)
    : QObject(parent)
    , m_uploadListener(std::make_shared<NQPlanUploadListener>(true))
{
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
    return m_uploadListener;
}

void NQSilencePlan::clearAllTask()
{
    m_taskArray.clear();
}

void NQSilencePlan::addTaskWithType(int code)
{
    m_taskArray.append(QString::number(code));
}

void NQSilencePlan::log(const QString& line)
{
    qCInfo(lcSilencePlan).noquote() << line;
    m_log.append(line);
}

void NQSilencePlan::runPlan()
{
    m_pendingStep.cancel();
    m_record.begin();
    m_finishTasks.clear();
    m_next = 0;
    runNextTask();
}

void NQSilencePlan::runNextTask()
{
    m_pendingStep.cancel();
    if (m_runningTaskManager)
        if (auto task = m_runningTaskManager->taskClass())
            if (task->taskDelegate() == this)
                task->setTaskDelegate(nullptr);
    m_runningTaskManager.reset();

    if (m_next >= m_taskArray.size()) {
        planFinished();
        return;
    }
    const int code = m_taskArray.at(m_next++).toInt();
    if (!runsWithoutScreen(code)) {
        log(QStringLiteral("silent plan: task type %1 needs its test screen to run; skipped").arg(code));
        m_pendingStep = ReceiverTimer::singleShot(this, kSkipDelayMs, [this] { runNextTask(); });
        return;
    }

    auto record = std::make_shared<NQTaskManager>();
    m_runningTaskManager = record;
    record->loadDefaultConfig(code);
    record->setTime(0);
    record->setDesc(record->startTime());

    auto task = record->taskClass();
    if (task) {
        task->setIsOneKey(m_isAutoBack);
        task->setIsSilence(1);
        task->loadSessionConfig();
    }
    if (!task || !task->hasSession() || task->sessionArray().isEmpty()) {
        log(task ? QStringLiteral("silent plan: task type %1 has no silent targets; skipped").arg(code)
                 : QStringLiteral("silent plan: %1 is no task type; skipped").arg(code));
        m_pendingStep = ReceiverTimer::singleShot(this, kSkipDelayMs, [this] { runNextTask(); });
        return;
    }

    const NQConfigRow& first = task->sessionArray().first();
    record->setTaskTypeId(first->ID());
    record->setTaskTypeName(first->Name());
    record->commit();
    task->setTaskId(record->_id());
    task->setIsSilence(1);
    task->setTaskDelegate(this);
    m_runningTaskType = code;
    m_finishTasks.append(QString::number(code));
    task->runTask();
}

void NQSilencePlan::planFinished()
{
    m_pendingStep.cancel();
    m_record.setState(NQPlanConfig::Finished);
    m_record.close();
    ReceiverTimer::singleShot(this, kUploadDelayMs, [this] { uploadReport(); });
}

void NQSilencePlan::cancel()
{
    m_pendingStep.cancel();
    m_record.close();
}

void NQSilencePlan::deletePlanReportAfterDate(const QDateTime& d)
{
    NQPlanRecord::deleteRows(d, QDateTime(), false);
}

void NQSilencePlan::uploadReport()
{
    NQPlanUploadListener::startUpload(m_uploadListener);
}

void NQSilencePlan::closeTaskRecord()
{
    if (!m_runningTaskManager)
        return;
    m_runningTaskManager->setTime(1);
    m_runningTaskManager->commit();
}

void NQSilencePlan::onTaskFinish(const QVariantMap& info)
{
    Q_UNUSED(info);
    closeTaskRecord();
    m_pendingStep = ReceiverTimer::singleShot(this, kNextTaskDelayMs, [this] { runNextTask(); });
}

void NQSilencePlan::onTaskError(const QVariantMap& info)
{
    Q_UNUSED(info);
    closeTaskRecord();
    log(QStringLiteral("silent plan: task type %1 failed; going on").arg(m_runningTaskType));
    m_pendingStep = ReceiverTimer::singleShot(this, kNextTaskDelayMs, [this] { runNextTask(); });
}

void NQSilencePlan::onTaskCancel(const QVariantMap& info)
{
    Q_UNUSED(info);
    m_record.setState(NQPlanConfig::TaskCancelled);
    cancel();
}
