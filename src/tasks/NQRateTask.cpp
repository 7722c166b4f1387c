#include "tasks/NQRateTask.h"

#include "config/NQHttpRateConfig.h"
#include "core/DateTimeUtils.h"
#include "engine/NQSessionManager.h"
#include "probes/rate/NQSessionHttpRate.h"
#include "probes/rate/NQSessionHttpUploadRate.h"

NQRateTask::NQRateTask(QObject* parent)
    : NQTaskBaseClass(parent)
{
}

void NQRateTask::loadSessionConfig()
{
    loadRowsByRules(*this, rowRules(), configMaker<NQHttpRateConfig>());
}

bool NQRateTask::runsDownload(const QString& transMode) const
{
    return transMode == QLatin1String("1");
}

void NQRateTask::initSession()
{
    const auto* row = dynamic_cast<const NQHttpRateConfig*>(sessionManager()->config().get());
    if (row && runsDownload(row->TransMode()))
        sessionManager()->setSessionClass(NQSessionClass::create<NQSessionHttpRate>());
    else
        sessionManager()->setSessionClass(NQSessionClass::create<NQSessionHttpUploadRate>());
}

void NQRateTask::runTask()
{
    if (isReleased())
        return;
    m_started = true;
    setStartTime(DateTimeUtils::getCurrentTime());
    sendTaskStart();
    resetEnumerator();
}

void NQRateTask::cancelTask()
{
    const bool sessionStarted = sessionManager() && sessionManager()->sessionClass();
    if (m_started && !sessionStarted) {
        if (isCancel())
            return;
        setIsCancel(true);
        sendTaskCancel();
        return;
    }
    NQTaskBaseClass::cancelTask();
}
