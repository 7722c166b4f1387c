#include "tasks/NQScreenSteppedTask.h"

NQScreenSteppedTask::NQScreenSteppedTask(QObject* parent)
    : NQTaskBaseClass(parent)
{
}

void NQScreenSteppedTask::onSessionStart(const QVariantMap& info)
{
    sendTaskInfo(info);
    sendTaskSessionStart(info);
}

void NQScreenSteppedTask::onSessionFinish(const QVariantMap& info)
{
    closeSessionRecord();
    sendTaskSessionFinish(info);
}

void NQScreenSteppedTask::onSessionError(const QVariantMap& info)
{
    closeSessionRecord();
    sendTaskSessionError(info);
    sendTaskError(info);
}
