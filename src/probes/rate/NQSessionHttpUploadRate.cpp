#include "probes/rate/NQSessionHttpUploadRate.h"

#include "engine/NQCannotRun.h"
#include "probes/rate/NQSpeedTestPingDelay.h"

NQSessionHttpUploadRate::NQSessionHttpUploadRate(QObject* parent)
    : NQSessionRateBase(parent)
{
}

NQSessionHttpUploadRate::~NQSessionHttpUploadRate() = default;

QString NQSessionHttpUploadRate::invalidSizeText()
{
    return QStringLiteral("上传文件大小无效");
}

void NQSessionHttpUploadRate::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    readTarget(config);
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
    startMeasurement(NQRateMeasurement::Direction::Upload, size);
}

void NQSessionHttpUploadRate::refuse()
{
    saveResult(NQRateResults::result(m_target, QStringLiteral("0")));
    sendSessionError();
}

void NQSessionHttpUploadRate::rateEnded(const QVariantMap& result)
{
    // The task hears of the end first and may start its next session at
    // once; this object stays until control is back in the event loop.
    sendSessionFinish();
    saveResult(result);
}

void NQSessionHttpUploadRate::rateFailed()
{
    sendSessionError();
    saveResult(NQRateResults::result(m_target, QStringLiteral("0")));
}

void NQSessionHttpUploadRate::saveResult(const QVariantMap& result)
{
    NQRateResults::commitHttpRate(*this, m_target, result, true, maxSpeed(), avgSpeed(), m_pingDelay);
}
