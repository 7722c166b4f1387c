// The device's accelerometer: Qt Sensors, with the sensor plugins it loads,
// lives in a module loaded on first use, libplenvix-motion.so (see
// LazyModule): a run that never asks for the accelerometer never maps it.
// The accelerometer is a background sensor that no screen waits for:
// without the module there is no accelerometer (no backend, no object), and
// the log says why once; no alert is shown.
#pragma once

#include "platform/motion/MotionPlugin.h"

class Motion {
public:
    static constexpr const char* kModuleName = "plenvix-motion";

    // The first backend that reads a real accelerometer; empty when there
    // is none or the module cannot be loaded.
    static QByteArray accelerometerBackend(QString* error = nullptr);
    // An accelerometer on backend; null without the module.
    static std::unique_ptr<Accelerometer> createAccelerometer(const QByteArray& backend, Accelerometer::Reading reading,
                                                              QString* error = nullptr);

    // True once the module is loaded in this process.
    static bool isLoaded();

private:
    static MotionPlugin* plugin(QString* error);
};
