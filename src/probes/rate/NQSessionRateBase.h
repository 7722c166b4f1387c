// What the HTTP download- and upload-rate sessions share: the target row and
// the screen's ping delay read at the start, the one rate measurement and
// its life (cancel, stop, release), its speeds, and the measurement's
// reports. The info dictionaries go to the task as they come; at the normal
// end the result dictionary is sent as info and the session is marked
// finished before rateEnded() takes it; a failure's text is sent as info
// before rateFailed(). What each session then sends and stores is its own.
// Main thread only.
#pragma once

#include "engine/NQSessionClass.h"
#include "probes/rate/NQRateMeasurement.h"
#include "probes/rate/NQRateTarget.h"

#include <memory>

class NQSessionRateBase : public NQSessionClass, private NQRateMeasurementDelegate {
    Q_OBJECT
public:
    explicit NQSessionRateBase(QObject* parent = nullptr);
    ~NQSessionRateBase() override;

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
    // Reads the target from the row and the ping delay from the screen.
    void readTarget(const NQConfigRow& config);
    // Starts the measurement of the target in that direction (uploadSize:
    // the body's bytes of an upload).
    void startMeasurement(NQRateMeasurement::Direction direction, int uploadSize = 0);
    // The normal end, with the result dictionary already sent as info.
    virtual void rateEnded(const QVariantMap& result) = 0;
    // A failure, with its text already sent as info.
    virtual void rateFailed() = 0;

    NQRateTarget m_target;
    QString m_pingDelay;

private:
    void rateMeasurementInfo(NQRateMeasurement* measurement, const QVariantMap& info) override;
    void rateMeasurementDidEnd(NQRateMeasurement* measurement, const NQRateMeter::End& end) override;
    void rateMeasurementDidFail(NQRateMeasurement* measurement, const QString& description) override;

    int m_tickIntervalMs = 1000;
    std::unique_ptr<NQRateMeasurement> m_measurement;
};
