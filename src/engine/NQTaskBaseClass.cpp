#include "engine/NQTaskBaseClass.h"

#include "core/DateTimeUtils.h"
#include "engine/NQCannotRun.h"
#include "engine/NQSessionClass.h"
#include "engine/NQSessionManager.h"

#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTaskBase, "plenvix.engine")

NQTaskBaseClass::NQTaskBaseClass(QObject* parent)
    : QObject(parent)
    , m_sessionManager(std::make_unique<NQSessionManager>())
{
}

// The running probe's reference to the task reads as null from here on
// (NQDelegateRef), so a probe that outlives the task reports nowhere.
NQTaskBaseClass::~NQTaskBaseClass() = default;

void NQTaskBaseClass::loadSessionConfig() {}

void NQTaskBaseClass::initSession() {}

void NQTaskBaseClass::resetEnumerator()
{
    m_enumerator = Enumerator{m_sessionArray, 0};
}

void NQTaskBaseClass::runTask()
{
    if (m_released)
        return;
    m_startTime = DateTimeUtils::getCurrentTime();
    sendTaskStart();
    resetEnumerator();
    runNextSession();
}

void NQTaskBaseClass::runNextSession()
{
    if (m_isCancel || m_released)
        return;
    if (!m_enumerator || m_enumerator->next >= m_enumerator->rows.size()) {
        taskFinished();
        return;
    }
    const NQConfigRow row = m_enumerator->rows.at(m_enumerator->next++);

    // The new record replaces the previous one; a previous probe that is
    // still inside its start is kept alive by whoever started it.
    m_sessionManager = std::make_unique<NQSessionManager>();
    NQSessionManager* record = m_sessionManager.get();
    record->setTime(0);
    record->setConfig(row);
    initSession();

    // Our own reference for the length of the start: the probe may end from
    // inside runSession, which starts the next session and replaces the
    // record (and with it the record's reference to this probe).
    const std::shared_ptr<NQSessionClass> probe = record->sessionClass();
    if (!probe) {
        // The task class made no probe for this row: the session fails at
        // once, without a session row, and the task goes on as after any
        // failed session (instead of waiting for events that never come).
        qCWarning(lcTaskBase).noquote() << "NQTaskBaseClass: no probe for the target row; the session fails";
        onSessionError({{QStringLiteral("info"), QStringLiteral("no probe for this target")}});
        return;
    }
    record->setDesc(record->startTime());
    record->commit();
    probe->setTaskId(m_taskId);
    probe->setSessionId(record->_id());
    probe->setController(m_controller.data());
    probe->setIsSilence(m_isSilence);
    probe->setSessionConfig(row);
    probe->setSessionDelegate(this);
    probe->runSession(row);
}

void NQTaskBaseClass::cancelTask()
{
    if (!m_sessionManager)
        return;
    const std::shared_ptr<NQSessionClass> probe = m_sessionManager->sessionClass();
    if (probe)
        probe->cancelSession();
}

void NQTaskBaseClass::taskFinished()
{
    sendTaskFinish();
}

void NQTaskBaseClass::onSessionStart(const QVariantMap&) {}

void NQTaskBaseClass::closeSessionRecord()
{
    // Only a stored row: a session that never got one (no probe) is not
    // inserted here. A row deleted meanwhile (a cancelled run) stays gone.
    if (m_sessionManager && m_sessionManager->endTime().isEmpty())
        m_sessionManager->storeEndTime();
}

void NQTaskBaseClass::onSessionFinish(const QVariantMap& info)
{
    closeSessionRecord();
    sendTaskSessionFinish(info);
    runNextSession();
}

void NQTaskBaseClass::onSessionCancel(const QVariantMap& info)
{
    closeSessionRecord();
    m_isCancel = true;
    sendTaskCancel(info);
}

void NQTaskBaseClass::onSessionError(const QVariantMap& info)
{
    closeSessionRecord();
    if (NQCannotRun::is(info)) {
        sendTaskSessionError(info);
        sendTaskError(info);
        return;
    }
    runNextSession();
}

void NQTaskBaseClass::onSessionInfo(const QVariantMap& info)
{
    sendTaskInfo(info);
}

void NQTaskBaseClass::onSessionLog(const QVariantMap& info)
{
    sendTaskLog(info);
}

void NQTaskBaseClass::release()
{
    m_released = true;
    m_taskDelegate.reset();
    if (m_sessionManager && m_sessionManager->sessionClass())
        m_sessionManager->sessionClass()->setSessionDelegate(nullptr);
}

void NQTaskBaseClass::sendTaskStart(const QVariantMap& info)
{
    if (auto* receiver = m_taskDelegate.get())
        receiver->onTaskStart(info);
}

void NQTaskBaseClass::sendTaskFinish(const QVariantMap& info)
{
    if (auto* receiver = m_taskDelegate.get())
        receiver->onTaskFinish(info);
}

void NQTaskBaseClass::sendTaskCancel(const QVariantMap& info)
{
    if (auto* receiver = m_taskDelegate.get())
        receiver->onTaskCancel(info);
}

void NQTaskBaseClass::sendTaskError(const QVariantMap& info)
{
    if (auto* receiver = m_taskDelegate.get())
        receiver->onTaskError(info);
}

void NQTaskBaseClass::sendTaskInfo(const QVariantMap& info)
{
    if (auto* receiver = m_taskDelegate.get())
        receiver->onTaskInfo(info);
}

void NQTaskBaseClass::sendTaskLog(const QVariantMap& info)
{
    if (auto* receiver = m_taskDelegate.get())
        receiver->onTaskLog(info);
}

void NQTaskBaseClass::sendTaskSessionStart(const QVariantMap& info)
{
    if (auto* receiver = m_taskDelegate.get())
        receiver->onTaskSessionStart(info);
}

void NQTaskBaseClass::sendTaskSessionFinish(const QVariantMap& info)
{
    if (auto* receiver = m_taskDelegate.get())
        receiver->onTaskSessionFinish(info);
}

void NQTaskBaseClass::sendTaskSessionError(const QVariantMap& info)
{
    if (auto* receiver = m_taskDelegate.get())
        receiver->onTaskSessionError(info);
}
