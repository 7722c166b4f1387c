#include "platform/motion/plugin/MotionModule.h"

#include <QAccelerometer>
#include <QSensor>

namespace {

// Qt's accelerometer, owned; each new reading goes to the function.
class QtAccelerometer : public Accelerometer {
public:
    QtAccelerometer(const QByteArray& backend, Reading reading)
        : m_sensor(new QAccelerometer), m_reading(std::move(reading))
    {
        m_sensor->setIdentifier(backend);
        m_sensor->setAccelerationMode(QAccelerometer::Combined);
        QObject::connect(m_sensor, &QAccelerometer::readingChanged, m_sensor, [this] {
            const QAccelerometerReading* value = m_sensor->reading();
            if (!value || !m_reading)
                return;
            // A copy: the function may delete this accelerometer.
            const Reading call = m_reading;
            const std::shared_ptr<int> delivering = m_delivering;
            ++*delivering;
            call(value->x(), value->y(), value->z());
            --*delivering;
        });
    }

    ~QtAccelerometer() override
    {
        m_sensor->disconnect();
        if (m_sensor->isActive())
            m_sensor->stop();
        // Deleted inside one of its readings, Qt's sensor is still in the
        // middle of delivering it: it goes once that has returned.
        if (*m_delivering > 0)
            m_sensor->deleteLater();
        else
            delete m_sensor;
    }

    void setDataRate(int perSecond) override { m_sensor->setDataRate(perSecond); }
    void start() override
    {
        if (!m_sensor->isActive())
            m_sensor->start();
    }
    void stop() override
    {
        if (m_sensor->isActive())
            m_sensor->stop();
    }
    bool isActive() const override { return m_sensor->isActive(); }

private:
    QAccelerometer* m_sensor;
    Reading m_reading;
    std::shared_ptr<int> m_delivering = std::make_shared<int>(0);
};

} // namespace

QByteArray MotionModule::accelerometerBackend()
{
    // Qt's "dummy" backend reports a constant 1 g: it reads no device.
    for (const QByteArray& id : QSensor::sensorsForType(QAccelerometer::sensorType)) {
        if (!id.startsWith("dummy."))
            return id;
    }
    return QByteArray();
}

std::unique_ptr<Accelerometer> MotionModule::createAccelerometer(const QByteArray& backend,
                                                                 Accelerometer::Reading reading)
{
    return std::make_unique<QtAccelerometer>(backend, std::move(reading));
}
