/*
 * Runs a ping of one address's host and turns its outcome into session events. The run does the
 * work and calls back here exactly where the session has to report: a finish event with the delay
 * and the answer count, or an error event. Cancelling and releasing both stop the run before the
 * session acts.
 */
#include "probes/rate/NQSessionHttpPing.h"

#include "probes/ping/NQSessionPing.h"
#include "probes/common/NQTargetHost.h"

NQSessionHttpPing::NQSessionHttpPing(QObject* parent)
    : NQSessionClass(parent)
    , m_run(this)
{
}

NQSessionHttpPing::~NQSessionHttpPing() = default;

void NQSessionHttpPing::startPing(const QString& address)
{
    m_run.startPing(NQTargetHost::hostOfDest(address));
}

void NQSessionHttpPing::cancelSession()
{
    m_run.cancel();
    sendSessionCancel();
}

void NQSessionHttpPing::release()
{
    m_run.cancel();
    NQSessionClass::release();
}

void NQSessionHttpPing::httpPingRunDidFinish(NQHttpPingRun*, double avgDelayMs)
{
    onSessionFinish();
    sendPingReport(avgDelayMs);
}

void NQSessionHttpPing::sendPingReport(double avgDelayMs)
{
    // The count is read from the run itself, as the callback hands over only the average.
    const QVariantMap info{{QStringLiteral("delay"), NQHttpPingRun::delayText(avgDelayMs)},
                           {QStringLiteral("successCount"), m_run.successCount()}};
    onSessionFinish();
    sendSessionFinish(info);
}

void NQSessionHttpPing::httpPingRunDidFailWithSocketError(NQHttpPingRun* run, const IcmpEchoError& error)
{
    onSessionFinish();
    // The host comes from the run, because this session does not keep the address it was given.
    sendSessionError({{QStringLiteral("info"), error.message},
                      {QStringLiteral("errno"), error.code},
                      {QStringLiteral("hint"), NQSessionPing::socketFailureHint(error.code)},
                      {QStringLiteral("hostAddress"), run->pingHostUrl()}});
}
