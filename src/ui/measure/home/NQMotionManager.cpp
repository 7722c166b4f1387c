#include "ui/measure/home/NQMotionManager.h"

#include "platform/motion/Motion.h"

#include <QtMath>

namespace {
// Standard gravity: Qt Sensors reports m/s², the shake limits are in g.
constexpr double kStandardGravity = 9.80665;
} // namespace

NQMotionManager::NQMotionManager(QObject* parent)
    : QObject(parent)
{
}

NQMotionManager::~NQMotionManager()
{
    stopAccelerometerUpdates();
}

bool NQMotionManager::isAccelerometerAvailable()
{
    return !Motion::accelerometerBackend().isEmpty();
}

void NQMotionManager::setAccelerometerUpdateInterval(double seconds)
{
    m_interval = seconds > 0 ? seconds : 0.1;
    if (m_sensor)
        m_sensor->setDataRate(qMax(1, qRound(1.0 / m_interval)));
}

void NQMotionManager::startAccelerometerUpdates(Handler handler)
{
    m_handler = std::move(handler);
    m_active = true;
    if (!m_sensor) {
        // Without the module there is no backend: the log says why, once.
        const QByteArray backend = Motion::accelerometerBackend();
        if (backend.isEmpty())
            return;
        m_sensor = Motion::createAccelerometer(backend, [this](double x, double y, double z) { onReading(x, y, z); });
        if (!m_sensor)
            return;
    }
    m_sensor->setDataRate(qMax(1, qRound(1.0 / m_interval)));
    m_sensor->start();
}

void NQMotionManager::stopAccelerometerUpdates()
{
    m_active = false;
    if (m_sensor)
        m_sensor->stop();
}

void NQMotionManager::onReading(double x, double y, double z)
{
    if (!m_active || !m_handler)
        return;
    // Keep a copy: the handler may stop the updates (and drop its own copy).
    const Handler handler = m_handler;
    handler(x / kStandardGravity, y / kStandardGravity, z / kStandardGravity);
}
