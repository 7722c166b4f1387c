// The probe of one HTTP download-rate target (task type 8): one GET of the
// target address whose body is counted and dropped as it arrives, sampled
// once a second, for at most the row's `Timeout` ticks; one Report_HttpRate
// row with the peak and the average in bits per second.
//
// It runs under the speed-test screen (its controller), whose "PINGDELAY"
// (see NQSpeedTestPingDelay) it reads at the start: "0" stores a failed row
// without any transfer; any other value is copied into the row. A target
// whose address is not http or https with a host cannot be tried: the
// session sends only its error event with the NQCannotRun dictionary and
// stores no row.
//
// Events to the task:
//   start      none (not sent when refused)
//   info       the measurement's dictionaries (see NQRateMeasurement), then
//              at the normal end {"url", "result" "1", "delay", "avgSpeed"},
//              or on a failure {"info": the transport's error text}
//   finish     {"report": the committed row, a
//              std::shared_ptr<NQReportHttpRate>}, after the row is stored;
//              also after a refusal or a failure ("STATE" "0")
//   cancel     none; no row
// The body ends normally when it is complete or at the tick limit; an HTTP
// error status is timed like any other body. Main thread only.
#pragma once

#include "engine/NQSessionClass.h"
#include "probes/rate/NQRateMeasurement.h"
#include "probes/rate/NQRateTarget.h"

#include <memory>

class NQSessionHttpRate : public NQSessionClass, private NQRateMeasurementDelegate {
    Q_OBJECT
public:
    explicit NQSessionHttpRate(QObject* parent = nullptr);
    ~NQSessionHttpRate() override;

    void runSession(NQConfigRow config) override;
    // Sends the cancel event and stops the transfer and the ticks.
    void cancelSession() override;
    // Ends the measurement now, as a normal end.
    void stopSession();
    void release() override;

    const NQRateTarget& target() const { return m_target; }
    // The screen's pre-test ping delay as read at the start.
    const QString& pingDelay() const { return m_pingDelay; }
    qint64 maxSpeed() const; // bits per second
    qint64 avgSpeed() const; // bits per second
    // The interval between ticks: 1000 ms except in tests.
    void setTickIntervalMs(int ms) { m_tickIntervalMs = ms; }

protected:
    // The result step: stores the row and sends the finish event with it.
    void saveResult(const QVariantMap& result);

private:
    void rateMeasurementInfo(NQRateMeasurement* measurement, const QVariantMap& info) override;
    void rateMeasurementDidEnd(NQRateMeasurement* measurement, const NQRateMeter::End& end) override;
    void rateMeasurementDidFail(NQRateMeasurement* measurement, const QString& description) override;

    NQRateTarget m_target;
    QString m_pingDelay;
    int m_tickIntervalMs = 1000;
    std::unique_ptr<NQRateMeasurement> m_measurement;
};
