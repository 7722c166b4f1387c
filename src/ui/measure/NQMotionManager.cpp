#include "ui/measure/NQMotionManager.h"

#include <QAccelerometer>
#include <QSensor>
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

namespace {
// The accelerometer backends that read a real device; Qt's "dummy" backend
// reports a constant 1 g and is left out.
QByteArray realAccelerometer()
{
    for (const QByteArray& id : QSensor::sensorsForType(QAccelerometer::sensorType)) {
        if (!id.startsWith("dummy."))
            return id;
    }
    return QByteArray();
}
} // namespace

bool NQMotionManager::isAccelerometerAvailable()
{
    return !realAccelerometer().isEmpty();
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
    const QByteArray backend = realAccelerometer();
    if (backend.isEmpty())
        return;
    if (!m_sensor) {
        m_sensor = new QAccelerometer(this);
        m_sensor->setIdentifier(backend);
        m_sensor->setAccelerationMode(QAccelerometer::Combined);
        connect(m_sensor, &QAccelerometer::readingChanged, this, &NQMotionManager::onReading);
    }
    m_sensor->setDataRate(qMax(1, qRound(1.0 / m_interval)));
    if (!m_sensor->isActive())
        m_sensor->start();
}

void NQMotionManager::stopAccelerometerUpdates()
{
    m_active = false;
    if (m_sensor && m_sensor->isActive())
        m_sensor->stop();
}

void NQMotionManager::onReading()
{
    if (!m_active || !m_sensor || !m_handler)
        return;
    const QAccelerometerReading* reading = m_sensor->reading();
    if (!reading)
        return;
    // Keep a copy: the handler may stop the updates (and drop its own copy).
    const Handler handler = m_handler;
    handler(reading->x() / kStandardGravity, reading->y() / kStandardGravity, reading->z() / kStandardGravity);
}
