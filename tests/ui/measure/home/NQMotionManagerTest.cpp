// The accelerometer source through Qt Sensors, with a backend of the test's
// own registered in Qt's sensor manager: readings arrive in g at the set
// rate while updates are on, and a real shake on the home screen ends them.
#include "../../HomeScreenSupport.h"

#include "ui/measure/home/NQMotionManager.h"

#include <QAccelerometer>
#include <QSensorBackend>
#include <QSensorManager>

using plenvix::test::waitFor;

namespace {

// Qt reports acceleration in m/s², so the tests multiply by this to write readings in g: push(0,
// kG, 2 * kG) must reach the handler as 0, 1, 2.
constexpr double kG = 9.80665;

class FakeAccelerometer : public QSensorBackend {
public:
    explicit FakeAccelerometer(QSensor* sensor)
        : QSensorBackend(sensor)
    {
        // Names m_reading as the source that newReadingAvailable() copies to the sensor, so this
        // must come before the first push.
        setReading<QAccelerometerReading>(&m_reading);
        // Qt refuses a rate outside the announced ranges; the 10 Hz asked for below falls within 1
        // to 100.
        addDataRate(1, 100);
    }
    void start() override { running = true; }
    void stop() override { running = false; }
    // Takes m/s² and does not check running, so a test can also send a reading after the stop.
    void push(double x, double y, double z)
    {
        m_reading.setX(x);
        m_reading.setY(y);
        m_reading.setZ(z);
        newReadingAvailable();
    }
    bool running = false;

private:
    QAccelerometerReading m_reading;
};

class FakeFactory : public QSensorBackendFactory {
public:
    QSensorBackend* createBackend(QSensor* sensor) override
    {
        last = new FakeAccelerometer(sensor);
        return last;
    }
    // The newest backend, not owned: Qt deletes it with its sensor, so use it only while that
    // sensor lives.
    FakeAccelerometer* last = nullptr;
};

FakeFactory& factory()
{
    // Qt keeps the pointer to the factory, hence the static lifetime; the static flag makes
    // registration happen once however many tests call this.
    static FakeFactory f;
    static const bool registered = [] {
        QSensorManager::registerBackend(QAccelerometer::sensorType, "test.accelerometer", &f);
        return true;
    }();
    Q_UNUSED(registered);
    return f;
}

class MotionTest : public HomeScreenFixture {};

} // namespace

TEST_F(MotionTest, ReadingsArriveInGWhileUpdatesAreOn)
{
    factory();
    ASSERT_TRUE(NQMotionManager::isAccelerometerAvailable());
    NQMotionManager manager;
    // An interval of 0.1 s becomes a data rate of 1 / 0.1 = 10 Hz.
    manager.setAccelerometerUpdateInterval(0.1);
    QList<QList<double>> readings;
    manager.startAccelerometerUpdates([&](double x, double y, double z) { readings.append({x, y, z}); });
    ASSERT_NE(factory().last, nullptr);
    EXPECT_TRUE(factory().last->running);
    EXPECT_EQ(factory().last->sensor()->dataRate(), 10);
    factory().last->push(0, kG, 2 * kG);
    ASSERT_EQ(readings.size(), 1);
    EXPECT_NEAR(readings[0][1], 1.0, 1e-9);
    EXPECT_NEAR(readings[0][2], 2.0, 1e-9);

    manager.stopAccelerometerUpdates();
    EXPECT_FALSE(factory().last->running);
    factory().last->push(0, 0, kG);
    EXPECT_EQ(readings.size(), 1);
}

TEST_F(MotionTest, AShakeOnTheDeviceEndsTheUpdates)
{
    // Registers the backend before the home screen creates its sensor, which would otherwise not
    // find it.
    factory();
    showHome();
    ASSERT_NE(factory().last, nullptr);
    ASSERT_TRUE(factory().last->running);
    factory().last->push(0, 2.9 * kG, 0); // below 3 g: not a shake
    EXPECT_TRUE(home->motionManager()->isAccelerometerActive());
    // Neither axis reaches 3 g alone; the length of the vector counts, √(2.5² + 2.5²) ≈ 3.54.
    factory().last->push(2.5 * kG, 2.5 * kG, 0); // 3.54 g
    EXPECT_FALSE(home->motionManager()->isAccelerometerActive());
    EXPECT_FALSE(factory().last->running);
}
