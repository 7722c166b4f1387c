/*
 * Takes the rows from the plan object or from the configuration table, depending on the task's
 * flags.
 */
#include "tasks/NQTaskTraceRoute.h"

#include "config/NQTraceRouteConfig.h"
#include "engine/NQSessionManager.h"
#include "probes/traceroute/NQSessionTraceRoute.h"
#include "tasks/NQPlanObjectRow.h"
#include "tasks/NQTaskRules.h"

NQTaskTraceRoute::NQTaskTraceRoute(QObject* parent)
    : NQTaskBaseClass(parent)
{
}

const NQRowRules& NQTaskTraceRoute::rowRules()
{
    return NQTaskRules::pickedTargets();
}

void NQTaskTraceRoute::loadSessionConfig()
{
    // This test must come first: the run mode of a silent customer run is Silent, so the rules
    // would load the silent item instead.
    if (isSilence() != 0 && isCustomerConfig()) {
        appendPlanObjectRow<NQTraceRouteConfig>(*this, "tracerouteConfig");
        return;
    }
    loadRowsByRules(*this, rowRules(), configMaker<NQTraceRouteConfig>());
}

void NQTaskTraceRoute::initSession()
{
    sessionManager()->setSessionClass(NQSessionClass::create<NQSessionTraceRoute>());
}
