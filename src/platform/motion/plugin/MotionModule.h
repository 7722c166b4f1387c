// The root object of the motion module (libplenvix-motion.so): the
// accelerometer over Qt Sensors, for Motion in the application.
#pragma once

#include "platform/motion/MotionPlugin.h"

#include <QObject>

class MotionModule : public QObject, public MotionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlenvixMotionPlugin_iid)
    Q_INTERFACES(MotionPlugin)
public:
    QByteArray accelerometerBackend() override;
    std::unique_ptr<Accelerometer> createAccelerometer(const QByteArray& backend,
                                                       Accelerometer::Reading reading) override;
};
