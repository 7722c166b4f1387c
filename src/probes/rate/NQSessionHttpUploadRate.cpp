#include "probes/rate/NQSessionHttpUploadRate.h"

#include "engine/NQCannotRun.h"
#include "probes/rate/NQSpeedTestPingDelay.h"

NQSessionHttpUploadRate::NQSessionHttpUploadRate(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionHttpUploadRate::~NQSessionHttpUploadRate() = default;

QString NQSessionHttpUploadRate::invalidSizeText()
{
    return QStringLiteral("上传文件大小无效");
}

qint64 NQSessionHttpUploadRate::maxSpeed() const
{
    return m_measurement ? m_measurement->meter().maxSpeed() : 0;
}

qint64 NQSessionHttpUploadRate::avgSpeed() const
{
    return m_measurement ? m_measurement->meter().avgSpeed() : 0;
}

void NQSessionHttpUploadRate::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    m_target = NQRateTarget::fromRow(config);
    m_pingDelay = NQSpeedTestPingDelay::read(controller());
    // A target at which nothing can be tried is not measured or stored.
    if (!m_target.hasUsableUrl()) {
        sendSessionError(NQCannotRun::missingAddress(m_target.dest));
        return;
    }
    const int size = m_target.uploadSize();
    if (size <= 0) {
        sendSessionInfo({{QStringLiteral("info"), invalidSizeText()}});
        sendSessionError(NQCannotRun::info(invalidSizeText(),
                                           QStringLiteral("UploadFileSize: %1").arg(m_target.uploadFileSize)));
        return;
    }
    if (NQSpeedTestPingDelay::refusesTransfer(m_pingDelay)) {
        refuse();
        return;
    }
    sendSessionStart();
    NQRateMeasurement::Options options;
    options.direction = NQRateMeasurement::Direction::Upload;
    options.url = m_target.url;
    options.requestTimeoutSeconds = m_target.timeout;
    options.tickLimit = m_target.timeout;
    options.uploadSize = size;
    options.tickIntervalMs = m_tickIntervalMs;
    m_measurement = std::make_unique<NQRateMeasurement>(options, static_cast<NQRateMeasurementDelegate*>(this));
    m_measurement->start();
}

void NQSessionHttpUploadRate::refuse()
{
    saveResult(NQRateResults::result(m_target, QStringLiteral("0")));
    sendSessionError();
}

void NQSessionHttpUploadRate::cancelSession()
{
    if (m_measurement)
        m_measurement->cancel();
    sendSessionCancel();
}

void NQSessionHttpUploadRate::stopSession()
{
    if (m_measurement)
        m_measurement->stop();
}

void NQSessionHttpUploadRate::release()
{
    if (m_measurement)
        m_measurement->cancel();
    NQSessionClass::release();
}

void NQSessionHttpUploadRate::rateMeasurementInfo(NQRateMeasurement*, const QVariantMap& info)
{
    sendSessionInfo(info);
}

void NQSessionHttpUploadRate::rateMeasurementDidEnd(NQRateMeasurement*, const NQRateMeter::End& end)
{
    const QVariantMap result = NQRateResults::normalEnd(m_target, QStringLiteral("1"), end);
    sendSessionInfo(result);
    onSessionFinish();
    // The task hears of the end first and may start its next session at
    // once; this object stays until control is back in the event loop.
    sendSessionFinish();
    saveResult(result);
}

void NQSessionHttpUploadRate::rateMeasurementDidFail(NQRateMeasurement*, const QString& description)
{
    sendSessionInfo(NQRateResults::failureInfo(description));
    sendSessionError();
    saveResult(NQRateResults::result(m_target, QStringLiteral("0")));
}

void NQSessionHttpUploadRate::saveResult(const QVariantMap& result)
{
    NQRateResults::commitHttpRate(*this, m_target, result, true, maxSpeed(), avgSpeed(), m_pingDelay);
}
