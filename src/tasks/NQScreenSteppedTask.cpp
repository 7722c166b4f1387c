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
    sendTaskSessionFinish(info);
}

void NQScreenSteppedTask::onSessionError(const QVariantMap& info)
{
    sendTaskSessionError(info);
    sendTaskError(info);
}
