/*
 * Fills the session array with one row per name group, in group order, then names the session
 * class that runs them.
 */
#include "tasks/NQTaskSpeedTest.h"

#include "config/NQSpeedTestConfig.h"
#include "engine/NQSessionManager.h"
#include "probes/rate/NQSessionSpeedTest.h"

NQTaskSpeedTest::NQTaskSpeedTest(QObject* parent)
    : NQTaskBaseClass(parent)
{
}

void NQTaskSpeedTest::loadSessionConfig()
{
    if (isSilence() != 0)
        return;
    const int names = NQSpeedTestConfig().groupCount();
    for (int n = 0; n < names; ++n) {
        // Each position needs its own record: a shared one would leave every entry at the last
        // position.
        auto row = std::make_shared<NQSpeedTestConfig>();
        row->moveToConfigPosition(n);
        sessionArray().append(std::move(row));
    }
}

void NQTaskSpeedTest::initSession()
{
    sessionManager()->setSessionClass(NQSessionClass::create<NQSessionSpeedTest>());
}
