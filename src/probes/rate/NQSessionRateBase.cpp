/*
 * Holds what the rate sessions share: reading the target, owning the measurement and passing its
 * callbacks on as session events. A subclass calls readTarget() first, then startMeasurement(),
 * and receives the outcome through rateEnded() or rateFailed(). The measurement object is kept
 * after its end because the stored rates are read from its meter.
 */
#include "probes/rate/NQSessionRateBase.h"

#include "probes/rate/NQSpeedTestPingDelay.h"

NQSessionRateBase::NQSessionRateBase(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionRateBase::~NQSessionRateBase() = default;

qint64 NQSessionRateBase::maxSpeed() const
{
    return m_measurement ? m_measurement->meter().maxSpeed() : 0;
}

qint64 NQSessionRateBase::avgSpeed() const
{
    return m_measurement ? m_measurement->meter().avgSpeed() : 0;
}

void NQSessionRateBase::readTarget(const NQConfigRow& config)
{
    m_target = NQRateTarget::fromRow(config);
    m_pingDelay = NQSpeedTestPingDelay::read(controller());
}

void NQSessionRateBase::startMeasurement(NQRateMeasurement::Direction direction, int uploadSize)
{
    NQRateMeasurement::Options options;
    options.direction = direction;
    options.url = m_target.url;
    options.requestTimeoutSeconds = m_target.timeout;
    // The row's timeout serves twice: a value of 10 gives the request 10 seconds and the sampling
    // 10 ticks, whatever the tick interval is.
    options.tickLimit = m_target.timeout;
    options.uploadSize = uploadSize;
    options.tickIntervalMs = m_tickIntervalMs;
    m_measurement = std::make_unique<NQRateMeasurement>(options, static_cast<NQRateMeasurementDelegate*>(this));
    // Started only once m_measurement is set, so that a callback reading maxSpeed() or avgSpeed()
    // finds this measurement's meter.
    m_measurement->start();
}

void NQSessionRateBase::cancelSession()
{
    if (m_measurement)
        m_measurement->cancel();
    sendSessionCancel();
}

// Unlike cancelSession(), sends no event itself.
void NQSessionRateBase::stopSession()
{
    if (m_measurement)
        m_measurement->stop();
}

void NQSessionRateBase::release()
{
    if (m_measurement)
        m_measurement->cancel();
    NQSessionClass::release();
}

void NQSessionRateBase::rateMeasurementInfo(NQRateMeasurement*, const QVariantMap& info)
{
    sendSessionInfo(info);
}

void NQSessionRateBase::rateMeasurementDidEnd(NQRateMeasurement*, const NQRateMeter::End& end)
{
    // One dictionary serves both the screen and the subclass's result step, so the state "1" shown
    // is also the one stored.
    const QVariantMap result = NQRateResults::normalEnd(m_target, QStringLiteral("1"), end);
    sendSessionInfo(result);
    onSessionFinish();
    rateEnded(result);
}

void NQSessionRateBase::rateMeasurementDidFail(NQRateMeasurement*, const QString& description)
{
    sendSessionInfo(NQRateResults::failureInfo(description));
    rateFailed();
}
