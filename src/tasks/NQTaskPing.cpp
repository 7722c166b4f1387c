#include "tasks/NQTaskPing.h"

#include "config/NQPingConfig.h"
#include "engine/NQSessionManager.h"
#include "probes/ping/NQSessionPing.h"
#include "tasks/NQPlanObjectRow.h"
#include "tasks/NQTaskRules.h"

NQTaskPing::NQTaskPing(QObject* parent)
    : NQTaskBaseClass(parent)
{
}

const NQRowRules& NQTaskPing::rowRules()
{
    return NQTaskRules::pickedTargets();
}

void NQTaskPing::loadSessionConfig()
{
    if (isSilence() != 0 && isCustomerConfig()) {
        appendPlanObjectRow<NQPingConfig>(*this, "pingConfig");
        return;
    }
    loadRowsByRules(*this, rowRules(), configMaker<NQPingConfig>());
}

void NQTaskPing::initSession()
{
    sessionManager()->setSessionClass(NQSessionClass::create<NQSessionPing>());
}

void NQTaskPing::onSessionError(const QVariantMap& info)
{
    closeSessionRecord();
    sendTaskSessionError(info);
    sendTaskError(info);
}
