#include "tasks/NQTaskMedia.h"

#include "config/NQMediaConfig.h"
#include "engine/NQSessionManager.h"
#include "probes/video/NQSessionMedia.h"
#include "tasks/NQTaskRules.h"

NQTaskMedia::NQTaskMedia(QObject* parent)
    : NQScreenSteppedTask(parent)
{
}

const NQRowRules& NQTaskMedia::rowRules()
{
    return NQTaskRules::pages();
}

std::shared_ptr<NQSessionClass> NQTaskMedia::makeProbe()
{
    return NQSessionClass::create<NQSessionMedia>();
}

void NQTaskMedia::loadSessionConfig()
{
    loadRowsByRules(*this, rowRules(), configMaker<NQMediaConfig>());
}

void NQTaskMedia::initSession()
{
    sessionManager()->setSessionClass(makeProbe());
}
