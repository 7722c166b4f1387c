#include "core/DefaultsKeys.h"
#include "core/DeviceInfo.h"
#include "platform/foundation/AppInfo.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/StorageState.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

TEST(DeviceInfo, HardwareNamesOfMachineIdentifiers)
{
    struct Case { const char* id; const char* name; };
    const Case cases[] = {
        {"i386", "Simulator"}, {"iPod3,1", "iPod Touch 3"}, {"iPod5,1", "iPod Touch 5"},
        {"iPhone2,1", "iPhone 3Gs"}, {"iPhone4,1", "iPhone 4s"},
        {"iPhone5,1", "iPhone 5"}, {"iPhone5,2", "iPhone 5"}, {"iPhone5,3", "iPhone 5c"}, {"iPhone5,4", "iPhone 5c"},
        {"iPhone6,2", "iPhone 5s"}, {"iPhone7,2", "iPhone 6"}, {"iPhone7,1", "iPhone 6 Plus"},
        {"iPad2,3", "iPad 2"}, {"iPad3,3", "iPad 3"}, {"iPad3,4", "iPad 4"}, {"iPad4,2", "iPad Air"},
        {"iPad5,4", "iPad Air 2"}, {"iPad2,5", "iPad Mini"}, {"iPad2,7", "iPad Mini"}, {"iPad4,5", "iPad Mini Retina"},
        // Outside the table: the family from the identifier's start.
        {"iPhone8,1", "iPhone"}, {"iPad6,7", "iPad"}, {"iPod7,1", "iPod"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceInfo::hardwareNameFor(QLatin1String(c.id)), QLatin1String(c.name)) << c.id;
    for (const char* id : {"x86_64", "aarch64", "armv7l", "i686", "", "iphone7,2"})
        EXPECT_TRUE(DeviceInfo::hardwareNameFor(QLatin1String(id)).isNull()) << id;

    // A Linux machine's identifier names no family: the device's model
    // stands there.
    if (DeviceInfo::hardwareNameFor(AppInfo::machineIdentifier()).isNull()) {
        EXPECT_EQ(DeviceInfo::getHwVersion(), AppInfo::deviceModel());
        EXPECT_FALSE(DeviceInfo::getHwVersion().isEmpty());
    }
}

TEST(DeviceInfo, PhoneNumberIsEmptyUntilEntered)
{
    UserDefaults::standard().removeObject(DefaultsKeys::PhoneNumber);
    EXPECT_EQ(DeviceInfo::getImsi(), QStringLiteral(""));
    EXPECT_FALSE(DeviceInfo::getImsi().isNull());
    EXPECT_EQ(DeviceInfo::getMSISDN(), QStringLiteral(""));

    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    EXPECT_EQ(DeviceInfo::getImsi(), QStringLiteral("13800138000"));
    EXPECT_EQ(DeviceInfo::getMSISDN(), QStringLiteral("13800138000"));
    UserDefaults::standard().removeObject(DefaultsKeys::PhoneNumber);
}

TEST(DeviceInfo, DeviceIdentifierIsAnUpperCaseUuidKeptAcrossRestarts)
{
    UserDefaults& d = UserDefaults::standard();
    d.removeObject(DefaultsKeys::DeviceIdentifier);
    const QString id = DeviceInfo::getImei();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(DeviceInfo::getImei(), id);
    d.reload(); // as after a restart: read from the settings file
    EXPECT_EQ(DeviceInfo::getImei(), id);

    // A damaged value in the settings does not change the identity: the
    // identity file keeps it, and the settings get it back.
    {
        QSettings other(AppPaths::settingsFile(), QSettings::IniFormat);
        other.setValue(DefaultsKeys::DeviceIdentifier, QStringLiteral("not-a-uuid"));
    }
    d.reload();
    EXPECT_EQ(DeviceInfo::getImei(), id);
    EXPECT_EQ(d.stringForKey(DefaultsKeys::DeviceIdentifier), id);

    // An installation that kept it only in the settings moves it into the file.
    QFile::remove(StorageState::deviceIdentityFile());
    d.reload();
    EXPECT_EQ(DeviceInfo::getImei(), id);
    QFile file(StorageState::deviceIdentityFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(), id.toLatin1());
    file.close();

    // Both lost: a new identifier, which is kept.
    QFile::remove(StorageState::deviceIdentityFile());
    d.removeObject(DefaultsKeys::DeviceIdentifier);
    const QString replaced = DeviceInfo::getImei();
    EXPECT_NE(replaced, id);
    EXPECT_EQ(replaced.size(), 36);
    d.reload();
    EXPECT_EQ(DeviceInfo::getImei(), replaced);
}

// A settings file that cannot be parsed (zeros after a crash of the file
// system, bytes that are not text) is moved aside with the tester's values
// still in it; the device keeps its identity and new settings are stored.
TEST(DeviceInfo, DamagedSettingsFileKeepsTheIdentityAndIsMovedAside)
{
    UserDefaults& d = UserDefaults::standard();
    const QString id = DeviceInfo::getImei();
    const struct {
        const char* name;
        QByteArray bytes;
    } damages[] = {
        {"zeros", QByteArray(512, '\0')},
        {"zeros after the values", "[General]\nPhone-Number=13800138000\n" + QByteArray(64, '\0')},
        {"not text", QByteArray("\xff\xfe[Gen\x80" "eral]\n\x81=\x82\n")},
        {"cut in a section name", "[General\nDevice-Identifier=0\n"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        {
            QFile settings(AppPaths::settingsFile());
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
            settings.write(damage.bytes);
        }
        d.reload();
        const QString copy = StorageState::damagedSettingsCopy();
        ASSERT_FALSE(copy.isEmpty());
        QFile kept(copy);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damage.bytes) << "the damaged file is kept as it was";
        kept.close();
        QFile::remove(copy);
        EXPECT_EQ(DeviceInfo::getImei(), id);
        EXPECT_TRUE(StorageState::isSettingsWritable());
        d.setString(QStringLiteral("13900139000"), DefaultsKeys::PhoneNumber);
        d.reload();
        EXPECT_TRUE(StorageState::damagedSettingsCopy().isEmpty());
        EXPECT_EQ(d.stringForKey(DefaultsKeys::PhoneNumber), QStringLiteral("13900139000")) << "stored again";
        EXPECT_EQ(DeviceInfo::getImei(), id);
    }
    d.removeObject(DefaultsKeys::PhoneNumber);
}

TEST(DeviceInfo, ApplicationAndSystemDescriptions)
{
    EXPECT_EQ(DeviceInfo::getBuildVer(), QStringLiteral(PLENVIX_VERSION));
    EXPECT_EQ(DeviceInfo::getAPPPacket(), QStringLiteral("com.morvanta.plenvix"));
    EXPECT_FALSE(DeviceInfo::getAPPName().isEmpty());
    EXPECT_EQ(DeviceInfo::getOSVersion(), AppInfo::osVersion());
    EXPECT_EQ(DeviceInfo::getPlatformVersion(), AppInfo::deviceModel() + QLatin1Char(' ') + AppInfo::osVersion());
}
