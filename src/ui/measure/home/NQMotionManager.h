// The accelerometer source of the home screen's shake detection: delivers
// the device's acceleration (x, y, z in g) to one handler at a set interval
// while updates are on. The readings come from Qt Sensors' accelerometer
// (through the motion module, loaded when updates first start: see Motion)
// when the device has one (phones, convertibles: iio-sensor-proxy); without
// one (Qt's dummy backend does not count), or without the module, updates
// can still be switched on and off but no reading ever arrives.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class Accelerometer;

class NQMotionManager : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(double x, double y, double z)>;

    explicit NQMotionManager(QObject* parent = nullptr);
    ~NQMotionManager() override;

    // Whether the device has an accelerometer that Qt Sensors can read
    // (loads the module).
    static bool isAccelerometerAvailable();

    double accelerometerUpdateInterval() const { return m_interval; }
    // Seconds between two readings (0.1: ten a second).
    void setAccelerometerUpdateInterval(double seconds);

    // Switches updates on; each reading calls the handler on this object's
    // thread. A second start replaces the handler.
    void startAccelerometerUpdates(Handler handler);
    void stopAccelerometerUpdates();
    // True between start and stop.
    bool isAccelerometerActive() const { return m_active; }

private:
    void onReading(double x, double y, double z);

    std::unique_ptr<Accelerometer> m_sensor;
    Handler m_handler;
    double m_interval = 0.1;
    bool m_active = false;
};
