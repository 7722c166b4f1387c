// The interface of the motion module (libplenvix-motion.so, over Qt
// Sensors; see Motion): the device's accelerometer. Only Motion and the
// module use it.
//
// An accelerometer is used on the thread that made it. Its readings go to a
// plain function (no signals cross the module's border), called on that
// thread; the accelerometer may be deleted inside one of its readings.
#pragma once

#include <QByteArray>
#include <QtPlugin>
#include <functional>
#include <memory>

class Accelerometer {
public:
    // x, y, z in m/s², gravity included.
    using Reading = std::function<void(double x, double y, double z)>;
    // Deleting it stops it.
    virtual ~Accelerometer() = default;
    // Readings per second.
    virtual void setDataRate(int perSecond) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class MotionPlugin {
public:
    virtual ~MotionPlugin() = default;
    // The first accelerometer backend that reads a real device; empty when
    // there is none (Qt's dummy backend does not count).
    virtual QByteArray accelerometerBackend() = 0;
    // An accelerometer on that backend.
    virtual std::unique_ptr<Accelerometer> createAccelerometer(const QByteArray& backend,
                                                               Accelerometer::Reading reading) = 0;
};

#define PlenvixMotionPlugin_iid "org.plenvix.MotionPlugin/1"
Q_DECLARE_INTERFACE(MotionPlugin, PlenvixMotionPlugin_iid)
