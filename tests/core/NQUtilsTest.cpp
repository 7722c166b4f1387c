#include "core/DefaultsKeys.h"
#include "core/NQUtils.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/UserDefaults.h"

#include "NetworkManagerMock.h"
#include "PrivateSystemBus.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

using plenvix::test::NetworkManagerMock;
using plenvix::test::PrivateSystemBus;

TEST(NQUtils, HexTextOfUtf8Bytes)
{
    struct Case { const char* text; const char* hex; };
    const Case cases[] = {
        {"abc", "616263"}, {"\n", "0a"}, {"a\r\nb", "610d0a62"}, {"\t", "09"}, {"", ""},
        {"中", "e4b8ad"},               // three UTF-8 bytes, six digits
        {"测试   ok", "e6b58be8af952020206f6b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NQUtils::getHexString(QString::fromUtf8(c.text)), QLatin1String(c.hex)) << c.text;
    EXPECT_EQ(NQUtils::getHexString(QString()), QStringLiteral(""));
    EXPECT_EQ(NQUtils::getHexData(QByteArray("\x00\x0f\xff\x10", 4)), QStringLiteral("000fff10"));
    EXPECT_EQ(NQUtils::getHexData(QByteArray()), QStringLiteral(""));
}

TEST(NQUtils, IPv4Pattern)
{
    struct Case { const char* text; bool valid; };
    const Case cases[] = {
        {"192.168.1.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true}, {"001.002.003.004", true},
        {"127.0.0.1", true}, {"10.0.0.09", true}, {"249.250.251.199", true},
        {"256.1.1.1", false}, {"1.2.3.256", false}, {"1.2.3", false}, {"1.2.3.4.5", false},
        {" 1.2.3.4", false}, {"1.2.3.4 ", false}, {"1.2.3.4\n", false}, {"", false}, {"0001.2.3.4", false},
        {"1..2.3", false}, {"a.b.c.d", false}, {"::1", false}, {"1.2.3.-4", false},
        {"１.２.３.４", false}, // full-width digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(NQUtils::isIPValid(QString::fromUtf8(c.text)), c.valid) << c.text;
    EXPECT_FALSE(NQUtils::isIPValid(QString()));
}

TEST(NQUtils, HomeLocationDefaultsAndUploadFlag)
{
    UserDefaults& d = UserDefaults::standard();
    for (const QString& key : {DefaultsKeys::PhoneLocationProv, DefaultsKeys::PhoneLocationCity,
                               DefaultsKeys::PhoneLocationUpload})
        d.removeObject(key);
    EXPECT_EQ(NQUtils::getPhoneLocationProv(), QStringLiteral("未知"));
    EXPECT_EQ(NQUtils::getPhoneLocationCity(), QStringLiteral("未知"));

    d.setString(QStringLiteral("广东"), DefaultsKeys::PhoneLocationProv);
    d.setString(QStringLiteral("深圳"), DefaultsKeys::PhoneLocationCity);
    EXPECT_EQ(NQUtils::getPhoneLocationProv(), QStringLiteral("广东"));
    EXPECT_EQ(NQUtils::getPhoneLocationCity(), QStringLiteral("深圳"));

    // First call NO, then YES, and the YES is on disk at once.
    EXPECT_FALSE(NQUtils::isPhoneLocationUpload());
    {
        QSettings other(AppPaths::settingsFile(), QSettings::IniFormat);
        EXPECT_TRUE(other.value(DefaultsKeys::PhoneLocationUpload).toBool());
    }
    EXPECT_TRUE(NQUtils::isPhoneLocationUpload());
    d.reload();
    EXPECT_TRUE(NQUtils::isPhoneLocationUpload());

    // A new home location stores NO again: one NO, then YES.
    d.setBool(false, DefaultsKeys::PhoneLocationUpload);
    EXPECT_FALSE(NQUtils::isPhoneLocationUpload());
    EXPECT_TRUE(NQUtils::isPhoneLocationUpload());
}

TEST(NQUtils, ServerAddressesAdvanceFlagAndTestMode)
{
    UserDefaults& d = UserDefaults::standard();
    for (const QString& key : {DefaultsKeys::ServerAddress, DefaultsKeys::ServerAddressDouble,
                               DefaultsKeys::FunctionAdvance, DefaultsKeys::PhoneNumber})
        d.removeObject(key);
    EXPECT_EQ(NQUtils::getUploadServerURL(), QStringLiteral("http://127.0.0.1:9901/hmu"));
    EXPECT_EQ(NQUtils::getDoubleUploadServerURL(), QStringLiteral(""));
    EXPECT_FALSE(NQUtils::isAdvanceFunction());
    EXPECT_FALSE(NQUtils::isTestMode());
    EXPECT_EQ(NQUtils::getFeedBackServerURL().arg(QStringLiteral("ID"), QStringLiteral("13800138000")),
              QStringLiteral("http://127.0.0.1:9902/crf6?IMEI=ID&CUSTOMERID=13800138000"));

    // Stored values come back unchanged, without any check.
    d.setString(QStringLiteral("not an address"), DefaultsKeys::ServerAddress);
    d.setString(QStringLiteral("http://10.1.1.1:9901/hmu"), DefaultsKeys::ServerAddressDouble);
    d.setBool(true, DefaultsKeys::FunctionAdvance);
    d.setString(QStringLiteral("70268804127"), DefaultsKeys::PhoneNumber);
    EXPECT_EQ(NQUtils::getUploadServerURL(), QStringLiteral("not an address"));
    EXPECT_EQ(NQUtils::getDoubleUploadServerURL(), QStringLiteral("http://10.1.1.1:9901/hmu"));
    EXPECT_TRUE(NQUtils::isAdvanceFunction());
    EXPECT_TRUE(NQUtils::isTestMode());
    d.setString(QStringLiteral("702688041270"), DefaultsKeys::PhoneNumber);
    EXPECT_FALSE(NQUtils::isTestMode());
    for (const QString& key : {DefaultsKeys::ServerAddress, DefaultsKeys::ServerAddressDouble,
                               DefaultsKeys::FunctionAdvance, DefaultsKeys::PhoneNumber})
        d.removeObject(key);
}

TEST(NQUtils, RandomUuidIsThirtyTwoUpperCaseHexDigits)
{
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString id = NQUtils::getRandomUUID();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        EXPECT_FALSE(id.contains(QLatin1Char('-')));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100);
}

TEST(NQUtils, OperatorHotspotNamesIgnoreLetterCase)
{
    struct Case { const char* ssid; bool operatorHotspot; };
    const Case cases[] = {
        {"CMCC", true}, {"cmcc", true}, {"CMCC-AUTO", true}, {"cmcc-auto", true}, {"CMCC-EDU", true},
        {"cmcc-edu", true}, {"Quorival", true}, {"QUORIVAL", true}, {"ChinaUnicom", true}, {"chinaunicom", true},
        {"CMCC-EDU-5G", false}, {"CMCC ", false}, {"ChinaNet", false}, {"", false}, {"HomeWiFi", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NQUtils::isOperatorHotspotName(QString::fromUtf8(c.ssid)), c.operatorHotspot) << c.ssid;
}

TEST(NQUtils, WithoutNetworkManagerTheDeviceIsNotOnWiFi)
{
    PrivateSystemBus bus; // an empty system bus: no NetworkManager on it
    QString why;
    if (!bus.start(&why))
        GTEST_SKIP() << why.toStdString();
    EXPECT_FALSE(NQUtils::IsCarrierWLAN());
    EXPECT_FALSE(NQUtils::IsPrivateWLAN());
    bus.stop();
}

class NQUtilsOnWiFi : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!nm.start(&why))
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override { nm.stop(); }
    NetworkManagerMock nm;
};

TEST_F(NQUtilsOnWiFi, LowerCaseOperatorHotspotCountsAsCarrierWLAN)
{
    // NetworkManager runs but no Wi-Fi is active yet.
    EXPECT_FALSE(NQUtils::IsCarrierWLAN());
    EXPECT_FALSE(NQUtils::IsPrivateWLAN());

    QString error;
    ASSERT_TRUE(nm.joinWiFi(QStringLiteral("cmcc-edu"), QStringLiteral("02:00:00:00:00:01"), &error))
        << error.toStdString();
    EXPECT_TRUE(NQUtils::IsCarrierWLAN());
    EXPECT_FALSE(NQUtils::IsPrivateWLAN());
}

TEST_F(NQUtilsOnWiFi, OtherNetworkIsPrivateWLAN)
{
    QString error;
    ASSERT_TRUE(nm.joinWiFi(QStringLiteral("CMCC-EDU-guest"), QStringLiteral("02:00:00:00:00:02"), &error))
        << error.toStdString();
    EXPECT_FALSE(NQUtils::IsCarrierWLAN());
    EXPECT_TRUE(NQUtils::IsPrivateWLAN());
}

TEST_F(NQUtilsOnWiFi, NetworkWithoutReadableNameIsPrivateWLAN)
{
    QString error;
    ASSERT_TRUE(nm.joinWiFi(QString(), QStringLiteral("02:00:00:00:00:03"), &error)) << error.toStdString();
    EXPECT_FALSE(NQUtils::IsCarrierWLAN());
    EXPECT_TRUE(NQUtils::IsPrivateWLAN());
}

TEST_F(NQUtilsOnWiFi, CellularDataIsNeitherOperatorNorPrivateWLAN)
{
    QString error;
    ASSERT_TRUE(nm.activateCellular(&error)) << error.toStdString();
    EXPECT_FALSE(NQUtils::IsCarrierWLAN());
    EXPECT_FALSE(NQUtils::IsPrivateWLAN());
}

// The complaint page's server comes from its setting when one is stored,
// with or without a closing slash; an empty setting keeps the built-in one.
TEST(NQUtils, FeedBackServerFollowsItsSetting)
{
    UserDefaults& d = UserDefaults::standard();
    const QString builtIn = NQUtils::builtInFeedBackServerURL();
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("http://192.0.2.7:19902"), QStringLiteral("http://192.0.2.7:19902/crf6?IMEI=%1&CUSTOMERID=%2")},
        {QStringLiteral("http://192.0.2.7:19902/"), QStringLiteral("http://192.0.2.7:19902/crf6?IMEI=%1&CUSTOMERID=%2")},
        {QStringLiteral(" "), builtIn},
    };
    for (const auto& c : cases) {
        d.setString(c.first, DefaultsKeys::FeedbackServerAddress);
        EXPECT_EQ(NQUtils::getFeedBackServerURL(), c.second) << c.first.toStdString();
    }
    d.removeObject(DefaultsKeys::FeedbackServerAddress);
    EXPECT_EQ(NQUtils::getFeedBackServerURL(), builtIn);
}
