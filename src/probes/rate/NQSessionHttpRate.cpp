#include "probes/rate/NQSessionHttpRate.h"

#include "engine/NQCannotRun.h"
#include "probes/rate/NQSpeedTestPingDelay.h"

NQSessionHttpRate::NQSessionHttpRate(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionHttpRate::~NQSessionHttpRate() = default;

qint64 NQSessionHttpRate::maxSpeed() const
{
    return m_measurement ? m_measurement->meter().maxSpeed() : 0;
}

qint64 NQSessionHttpRate::avgSpeed() const
{
    return m_measurement ? m_measurement->meter().avgSpeed() : 0;
}

void NQSessionHttpRate::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    m_target = NQRateTarget::fromRow(config);
    m_pingDelay = NQSpeedTestPingDelay::read(controller());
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
    NQRateMeasurement::Options options;
    options.direction = NQRateMeasurement::Direction::Download;
    options.url = m_target.url;
    options.requestTimeoutSeconds = m_target.timeout;
    options.tickLimit = m_target.timeout;
    options.tickIntervalMs = m_tickIntervalMs;
    m_measurement = std::make_unique<NQRateMeasurement>(options, static_cast<NQRateMeasurementDelegate*>(this));
    m_measurement->start();
}

void NQSessionHttpRate::cancelSession()
{
    if (m_measurement)
        m_measurement->cancel();
    sendSessionCancel();
}

void NQSessionHttpRate::stopSession()
{
    if (m_measurement)
        m_measurement->stop();
}

void NQSessionHttpRate::release()
{
    if (m_measurement)
        m_measurement->cancel();
    NQSessionClass::release();
}

void NQSessionHttpRate::rateMeasurementInfo(NQRateMeasurement*, const QVariantMap& info)
{
    sendSessionInfo(info);
}

void NQSessionHttpRate::rateMeasurementDidEnd(NQRateMeasurement*, const NQRateMeter::End& end)
{
    const QVariantMap result = NQRateResults::normalEnd(m_target, QStringLiteral("1"), end);
    sendSessionInfo(result);
    onSessionFinish();
    saveResult(result);
}

void NQSessionHttpRate::rateMeasurementDidFail(NQRateMeasurement*, const QString& description)
{
    sendSessionInfo(NQRateResults::failureInfo(description));
    saveResult(NQRateResults::result(m_target, QStringLiteral("0")));
}

void NQSessionHttpRate::saveResult(const QVariantMap& result)
{
    const auto report =
        NQRateResults::commitHttpRate(*this, m_target, result, false, maxSpeed(), avgSpeed(), m_pingDelay);
    sendSessionFinish({{QStringLiteral("report"), QVariant::fromValue(report)}});
}
