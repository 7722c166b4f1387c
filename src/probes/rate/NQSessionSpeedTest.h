// The probe of one speed-test target (task type 7): one GET of the target
// address, counted as the download-rate session counts it, for at most 20
// one-second ticks whatever the row's `Timeout` (which is only the
// request's time-out); one SpeedTest_Report row with the address and the
// average in bytes per second ("%.1f"), and a points award of the speed-test
// kind. No pre-test ping delay is read.
//
// Events to the task:
//   start      none
//   info       the measurement's dictionaries, then at the normal end
//              {"url", "result" "success", "delay", "avgSpeed"}, or on a
//              failure {"info": the transport's error text, or the
//              server's error status (4xx, 5xx) when it answered with one}
//   finish     none, at the normal end, before the row is stored and the
//              points awarded
//   error      none, on a failure; no row, no points
//   cancel     none; no row
// Main thread only.
#pragma once

#include "engine/NQSessionClass.h"
#include "probes/rate/NQRateMeasurement.h"
#include "probes/rate/NQRateTarget.h"

#include <memory>

class NQSessionSpeedTest : public NQSessionClass, private NQRateMeasurementDelegate {
    Q_OBJECT
public:
    static constexpr int TickLimit = 20;
    // The points kind of a finished speed test.
    static constexpr int ScoreKind = 1;

    explicit NQSessionSpeedTest(QObject* parent = nullptr);
    ~NQSessionSpeedTest() override;

    void runSession(NQConfigRow config) override;
    void cancelSession() override;
    void stopSession();
    void release() override;

    const NQRateTarget& target() const { return m_target; }
    void setTickIntervalMs(int ms) { m_tickIntervalMs = ms; }

protected:
    // The result step: stores the row and awards the points.
    void saveResult(const QVariantMap& result);

private:
    void rateMeasurementInfo(NQRateMeasurement* measurement, const QVariantMap& info) override;
    void rateMeasurementDidEnd(NQRateMeasurement* measurement, const NQRateMeter::End& end) override;
    void rateMeasurementDidFail(NQRateMeasurement* measurement, const QString& description) override;

    NQRateTarget m_target;
    int m_tickIntervalMs = 1000;
    std::unique_ptr<NQRateMeasurement> m_measurement;
};
