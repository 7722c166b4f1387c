/*
 * Runs one download measurement for a target row and turns its outcome into session events, a
 * report row and a points award. runSession() builds the measurement with this object as its
 * delegate, and the measurement then calls back with info, a normal end or a failure. Only the
 * normal end leads on to saveResult().
 */
#include "probes/rate/NQSessionSpeedTest.h"

#include "reports/NQScoreManager.h"
#include "reports/NQSpeedTestReport.h"

NQSessionSpeedTest::NQSessionSpeedTest(QObject* parent)
    : NQSessionClass(parent)
{
}

NQSessionSpeedTest::~NQSessionSpeedTest() = default;

void NQSessionSpeedTest::runSession(NQConfigRow config)
{
    NQSessionClass::runSession(config);
    m_target = NQRateTarget::fromRow(config);
    sendSessionStart();
    NQRateMeasurement::Options options;
    options.direction = NQRateMeasurement::Direction::Download;
    options.url = m_target.url;
    options.requestTimeoutSeconds = m_target.timeout;
    options.tickLimit = TickLimit;
    options.tickIntervalMs = m_tickIntervalMs;
    // The delegate base is private, so the conversion to it has to be made here, inside the class.
    // A further run replaces the measurement held before.
    m_measurement = std::make_unique<NQRateMeasurement>(options, static_cast<NQRateMeasurementDelegate*>(this));
    m_measurement->start();
}

void NQSessionSpeedTest::cancelSession()
{
    // Null until runSession() has made it: a cancel before the run only sends the event.
    if (m_measurement)
        m_measurement->cancel();
    sendSessionCancel();
}

void NQSessionSpeedTest::stopSession()
{
    if (m_measurement)
        m_measurement->stop();
}

void NQSessionSpeedTest::release()
{
    if (m_measurement)
        m_measurement->cancel();
    NQSessionClass::release();
}

void NQSessionSpeedTest::rateMeasurementInfo(NQRateMeasurement*, const QVariantMap& info)
{
    sendSessionInfo(info);
}

void NQSessionSpeedTest::rateMeasurementDidEnd(NQRateMeasurement*, const NQRateMeter::End& end)
{
    // One dictionary serves both the info event and the row, so the two cannot differ.
    const QVariantMap result = NQRateResults::normalEnd(m_target, QStringLiteral("success"), end);
    sendSessionInfo(result);
    onSessionFinish();
    sendSessionFinish();
    saveResult(result);
}

void NQSessionSpeedTest::rateMeasurementDidFail(NQRateMeasurement*, const QString& description)
{
    sendSessionInfo(NQRateResults::failureInfo(description));
    sendSessionError();
}

void NQSessionSpeedTest::saveResult(const QVariantMap& result)
{
    NQSpeedTestReport report;
    report.setIsSilence(isSilence());
    report.setRecTime(startTime());
    report.setWsno(0);
    report.setPlanId(0);
    report.setTaskId(taskId());
    report.setSessionId(sessionId());
    report.setUpload(0);
    report.setTSIP(result.value(QStringLiteral("url")).toString());
    report.setRATE(result.value(QStringLiteral("avgSpeed")).toString());
    report.setBeginSignalId(beginSingnalDataId());
    report.setEndSignalId(endSingnalDataId());
    report.commit();
    NQScoreManager::reportScore(ScoreKind);
}
