// The location manager replays an NMEA log (named by the setting or the
// environment) and delivers its fixes on the main thread.
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationManager.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

using plenvix::test::sourcePath;
using plenvix::test::waitFor;

namespace {
QString walkLog()
{
    return sourcePath(QStringLiteral("tests/radio/fixtures/walk.nmea"));
}
} // namespace

TEST(LocationManager, ReplaysTheNmeaLogNamedInTheSettings)
{
    UserDefaults::standard().setString(walkLog(), LocationManager::NmeaLogSettingKey);
    LocationManager manager;
    QList<LocationFix> fixes;
    bool onMainThread = true;
    QObject::connect(&manager, &LocationManager::locationUpdated, [&](const LocationFix& fix) {
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        fixes.append(fix);
    });
    ASSERT_TRUE(manager.startUpdatingLocation());
    EXPECT_EQ(manager.sourceName(), QStringLiteral("nmea:") + walkLog());
    ASSERT_TRUE(waitFor([&] { return fixes.size() == 4; }, 15000)) << fixes.size();
    EXPECT_TRUE(onMainThread);

    // The log's four positions, each merged from its GGA and RMC sentences.
    struct Expected { double lat, lon, knots, altitude, hdop; };
    const Expected expected[] = {
        {39.915000, 116.404000, 1.2, 45.3, 0.9},
        {39.915100, 116.404100, 1.5, 45.8, 0.9},
        {39.915200, 116.404250, 2.0, 46.1, 1.2},
        {39.915300, 116.404400, 2.4, 46.0, 1.0},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(fixes[i].latitude, expected[i].lat, 1e-9);
        EXPECT_NEAR(fixes[i].longitude, expected[i].lon, 1e-9);
        EXPECT_NEAR(fixes[i].speed, expected[i].knots * 1852.0 / 3600.0, 1e-3);
        EXPECT_NEAR(fixes[i].altitude, expected[i].altitude, 1e-9);
        // Accuracy follows the dilution of precision of each fix.
        EXPECT_GT(fixes[i].horizontalAccuracy, 0.0);
        EXPECT_NEAR(fixes[i].horizontalAccuracy / fixes[0].horizontalAccuracy,
                    expected[i].hdop / expected[0].hdop, 1e-9);
        EXPECT_EQ(fixes[i].timestamp, QDateTime(QDate(2026, 6, 15), QTime(8, 0, i), Qt::UTC));
    }
}

TEST(LocationManager, EnvironmentNamesTheLogBeforeTheSetting)
{
    UserDefaults::standard().setString(QStringLiteral("/nonexistent/setting.nmea"),
                                       LocationManager::NmeaLogSettingKey);
    qputenv(LocationManager::NmeaLogEnvironmentVariable, walkLog().toUtf8());
    EXPECT_EQ(LocationManager::configuredNmeaLog(), walkLog());

    LocationManager manager;
    int count = 0;
    QObject::connect(&manager, &LocationManager::locationUpdated, [&](const LocationFix&) { ++count; });
    ASSERT_TRUE(manager.startUpdatingLocation());
    EXPECT_TRUE(waitFor([&] { return count >= 1; }, 10000));
    manager.stopUpdatingLocation();
    EXPECT_FALSE(manager.isUpdating());
    qunsetenv(LocationManager::NmeaLogEnvironmentVariable);
}

TEST(LocationManager, AnUnreadableLogIsReportedAsAFailure)
{
    UserDefaults::standard().setString(QStringLiteral("/nonexistent/walk.nmea"),
                                       LocationManager::NmeaLogSettingKey);
    LocationManager manager;
    QStringList failures;
    QObject::connect(&manager, &LocationManager::locationFailed,
                     [&](const QString& reason) { failures.append(reason); });
    EXPECT_FALSE(manager.startUpdatingLocation());
    EXPECT_FALSE(manager.isUpdating());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("/nonexistent/walk.nmea")));
}

// A receiver that stops the updates inside a fix (the tracker on its way
// down, the walk test ending) gets no further fix, and the replay's source
// goes without harm though it is still delivering that fix.
TEST(LocationManager, StoppingInsideAFixEndsTheReplay)
{
    UserDefaults::standard().setString(walkLog(), LocationManager::NmeaLogSettingKey);
    LocationManager manager;
    int count = 0;
    QObject::connect(&manager, &LocationManager::locationUpdated, [&](const LocationFix&) {
        ++count;
        manager.stopUpdatingLocation();
    });
    ASSERT_TRUE(manager.startUpdatingLocation());
    ASSERT_TRUE(waitFor([&] { return count >= 1; }, 10000));
    EXPECT_FALSE(manager.isUpdating());
    EXPECT_TRUE(manager.sourceName().isEmpty());
    // The log's next fixes would come within 3 s.
    waitFor([] { return false; }, 1500);
    EXPECT_EQ(count, 1);
    // A new start replays the log again.
    ASSERT_TRUE(manager.startUpdatingLocation());
    EXPECT_TRUE(waitFor([&] { return count >= 2; }, 10000));
}
