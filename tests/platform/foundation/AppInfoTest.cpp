/*
 * Checks how the device model is chosen and what the application reports about itself. The model
 * is taken from the first of two firmware files with usable text, then from a system fallback, and
 * is cleaned to fit on one line. Fixture files in the test home directory stand for the firmware's
 * files. The paths behind deviceModel() are shared by the whole process, so the test that
 * redirects them must set them back before it ends.
 */
#include "platform/foundation/AppInfo.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSysInfo>

namespace {
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = plenvix::test::homeDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}
}

TEST(AppInfo, ModelComesFromDmiThenDeviceTreeThenTheSystem)
{
    const QString dmi = writeFile(QStringLiteral("product_name"), "ThinkPad X13 Gen 2i\n");
    // The length is given because device tree strings end in a NUL: 22 characters plus the NUL
    // make 23. Without it QByteArray would stop before the NUL and the stripping would go
    // untested.
    const QString dt = writeFile(QStringLiteral("model"), QByteArray("Pine64 PinePhone (1.2)\0", 23));
    // Only blanks: the file exists, but has to count as having no model.
    const QString emptyDmi = writeFile(QStringLiteral("empty_product_name"), "  \n");
    const QString missing = plenvix::test::homeDir() + QStringLiteral("/no-such-file");

    EXPECT_EQ(AppInfo::deviceModelFrom(dmi, dt), QStringLiteral("ThinkPad X13 Gen 2i"));
    EXPECT_EQ(AppInfo::deviceModelFrom(missing, dt), QStringLiteral("Pine64 PinePhone (1.2)"));
    EXPECT_EQ(AppInfo::deviceModelFrom(emptyDmi, dt), QStringLiteral("Pine64 PinePhone (1.2)"));
    // A TAB or CR left in the firmware's text would split a record line.
    const QString tabbed = writeFile(QStringLiteral("tabbed_product_name"), "Board\tX1\r\n");
    // The inner TAB becomes a space, while the CR and newline at the end are dropped.
    EXPECT_EQ(AppInfo::deviceModelFrom(tabbed, dt), QStringLiteral("Board X1"));
    const QString fallback = AppInfo::deviceModelFrom(missing, missing);
    EXPECT_FALSE(fallback.isEmpty());
    EXPECT_FALSE(AppInfo::deviceModel().isEmpty());

    // Pointed at a fixture, the model is the fixture's; back at the system's
    // files, the system's again.
    const QString system = AppInfo::deviceModel();
    AppInfo::setDeviceModelFiles(dmi, dt);
    EXPECT_EQ(AppInfo::deviceModel(), QStringLiteral("ThinkPad X13 Gen 2i"));
    AppInfo::setDeviceModelFiles(missing, dt);
    EXPECT_EQ(AppInfo::deviceModel(), QStringLiteral("Pine64 PinePhone (1.2)"));
    // Empty paths select the system's own files again.
    AppInfo::setDeviceModelFiles(QString(), QString());
    EXPECT_EQ(AppInfo::deviceModel(), system);
}

TEST(AppInfo, VersionsNamesAndMachine)
{
    EXPECT_EQ(AppInfo::applicationVersion(), QStringLiteral(PLENVIX_VERSION));
    EXPECT_EQ(AppInfo::applicationName(), QStringLiteral("plenvix-tests")); // set by the test main
    EXPECT_EQ(AppInfo::packageIdentifier(), QStringLiteral("com.morvanta.plenvix"));
    EXPECT_FALSE(AppInfo::osVersion().isEmpty());
    EXPECT_NE(AppInfo::osVersion(), QStringLiteral("unknown"));
    EXPECT_FALSE(AppInfo::machineIdentifier().isEmpty());
}
