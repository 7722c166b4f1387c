#include "tasks/NQTaskMedia.h"

#include "config/NQMediaConfig.h"
#include "engine/NQSessionManager.h"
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
    // The video probe (NQSessionMedia) is not part of the build yet.
    return nullptr;
}

void NQTaskMedia::loadSessionConfig()
{
    loadRowsByRules(*this, rowRules(), configMaker<NQMediaConfig>());
}

void NQTaskMedia::initSession()
{
    sessionManager()->setSessionClass(makeProbe());
}
