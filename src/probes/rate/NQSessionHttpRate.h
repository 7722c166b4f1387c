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
// The body ends normally when it is complete or at the tick limit; a reply
// with an HTTP error status (4xx, 5xx) is a failure, with the status in its
// text. Main thread only.
#pragma once

#include "probes/rate/NQSessionRateBase.h"

class NQSessionHttpRate : public NQSessionRateBase {
    Q_OBJECT
public:
    explicit NQSessionHttpRate(QObject* parent = nullptr);
    ~NQSessionHttpRate() override;

    void runSession(NQConfigRow config) override;

protected:
    // The result step: stores the row and sends the finish event with it.
    void saveResult(const QVariantMap& result);

private:
    void rateEnded(const QVariantMap& result) override;
    void rateFailed() override;
};
