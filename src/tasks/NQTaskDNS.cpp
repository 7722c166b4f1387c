#include "tasks/NQTaskDNS.h"

#include "config/NQDnsConfig.h"
#include "engine/NQSessionManager.h"
#include "probes/dns/NQSessionDns.h"
#include "tasks/NQPlanObjectRow.h"
#include "tasks/NQTaskRules.h"

NQTaskDNS::NQTaskDNS(QObject* parent)
    : NQTaskBaseClass(parent)
{
}

const NQRowRules& NQTaskDNS::rowRules()
{
    return NQTaskRules::pickedTargets();
}

void NQTaskDNS::loadSessionConfig()
{
    if (isSilence() != 0 && isCustomerConfig()) {
        appendPlanObjectRow<NQDnsConfig>(*this, "dnsConfig");
        return;
    }
    loadRowsByRules(*this, rowRules(), configMaker<NQDnsConfig>());
}

void NQTaskDNS::initSession()
{
    sessionManager()->setSessionClass(NQSessionClass::create<NQSessionDns>());
}
