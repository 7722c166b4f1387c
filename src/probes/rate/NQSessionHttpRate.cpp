/*
 * Checks a download target, measures it and stores one row. The checks run in order: an unusable
 * address ends with an error and no row, a refusing ping delay with a failed row, and otherwise
 * the measurement starts. Each stored outcome passes through saveResult().
 */
#include "probes/rate/NQSessionHttpRate.h"

#include "engine/NQCannotRun.h"
#include "probes/rate/NQSpeedTestPingDelay.h"

NQSessionHttpRate::NQSessionHttpRate(QObject* parent)
    : NQSessionRateBase(parent)
{
}

NQSessionHttpRate::~NQSessionHttpRate() = default;

void NQSessionHttpRate::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    // Must come before both checks: it fills the target and the ping delay they read.
    readTarget(config);
    if (!m_target.hasUsableUrl()) {
        // Nothing can be tried at this target: nothing is measured or stored.
        sendSessionError(NQCannotRun::missingAddress(m_target.dest));
        return;
    }
    if (NQSpeedTestPingDelay::refusesTransfer(m_pingDelay)) {
        // The pre-test ping found the server unreachable: a failed row, no traffic.
        saveResult(NQRateResults::result(m_target, QStringLiteral("0")));
        return;
    }
    sendSessionStart();
    startMeasurement(NQRateMeasurement::Direction::Download);
}

void NQSessionHttpRate::rateEnded(const QVariantMap& result)
{
    saveResult(result);
}

void NQSessionHttpRate::rateFailed()
{
    saveResult(NQRateResults::result(m_target, QStringLiteral("0")));
}

void NQSessionHttpRate::saveResult(const QVariantMap& result)
{
    // The rates come from the base class, which gives 0 while no measurement exists, as after a
    // refusal on a first run.
    const auto report =
        NQRateResults::commitHttpRate(*this, m_target, result, false, maxSpeed(), avgSpeed(), m_pingDelay);
    sendSessionFinish({{QStringLiteral("report"), QVariant::fromValue(report)}});
}
