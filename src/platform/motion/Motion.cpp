/*
 * Passes accelerometer requests to the lazily loaded module, fetched through plugin() when a call
 * needs it. A caller asks for a backend first and hands that name to createAccelerometer().
 */
#include "platform/motion/Motion.h"

#include "platform/foundation/LazyModule.h"

MotionPlugin* Motion::plugin(QString* error)
{
    return LazyModule::instance<MotionPlugin>(QString::fromLatin1(kModuleName), QStringLiteral("加速度传感器组件"), error,
                                              LazyModule::OnFailure::LogOnly);
}

QByteArray Motion::accelerometerBackend(QString* error)
{
    MotionPlugin* motion = plugin(error);
    return motion ? motion->accelerometerBackend() : QByteArray();
}

std::unique_ptr<Accelerometer> Motion::createAccelerometer(const QByteArray& backend, Accelerometer::Reading reading,
                                                           QString* error)
{
    MotionPlugin* motion = plugin(error);
    return motion ? motion->createAccelerometer(backend, std::move(reading)) : nullptr;
}

bool Motion::isLoaded()
{
    // Only asks: unlike the calls above, it does not go through plugin().
    return LazyModule::isLoaded(QString::fromLatin1(kModuleName));
}
