#include "tasks/NQTaskHttp.h"

#include "config/NQHttpConfig.h"
#include "engine/NQSessionManager.h"
#include "probes/page/NQSessionHttpCurl.h"
#include "tasks/NQTaskRules.h"

NQTaskHttp::NQTaskHttp(QObject* parent)
    : NQScreenSteppedTask(parent)
{
}

const NQRowRules& NQTaskHttp::rowRules()
{
    return NQTaskRules::pages();
}

void NQTaskHttp::loadSessionConfig()
{
    loadRowsByRules(*this, rowRules(), configMaker<NQHttpConfig>());
}

void NQTaskHttp::initSession()
{
    sessionManager()->setSessionClass(NQSessionClass::create<NQSessionHttpCurl>());
}
