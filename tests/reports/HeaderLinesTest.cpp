// Header lines of the upload record files: no TAB after the last field,
// FileInfo per file type, the device header's snapshot, the serving cell's
// LTE switch and SID fallback, the cell mark and the home location.
#include "ReportTestSupport.h"

#include "config/NQCitySID.h"
#include "core/DateTimeUtils.h"
#include "core/DefaultsKeys.h"
#include "core/DeviceInfo.h"
#include "core/NQUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "reports/EX_ALIVE4.h"
#include "reports/EX_CELLMARK.h"
#include "reports/EX_H3.h"
#include "reports/FileInfoLine.h"
#include "reports/RCITY.h"

#include <gtest/gtest.h>

using namespace reporttest;

TEST(HeaderLines, NoHeaderLineEndsInATabAndEachHasItsFieldCount)
{
    PortGuard radio;
    for (const auto& cell : {std::optional<QVariantMap>(), std::optional<QVariantMap>(lteCell()),
                             std::optional<QVariantMap>(umtsCell())}) {
        radio.port->setServingCell(cell);
        EX_CELLMARK mark;
        const struct { QString line; const char* tag; int fields; } cases[] = {
            {FileInfoLine().toString(), "FileInfo", 8}, {EX_H3().toString(), "EX_H3", 14},
            {EX_H2().toString(), "EX_H2", 12},        {EX_H1().toString(), "EX_H1", 9},
            {EX_ALIVE4().toString(), "EX_ALIVE4", 14}, {EX_ALIVE1().toString(), "EX_ALIVE1", 10},
            {mark.toString(), "EX_CELLMARK", 17},     {RCITY().toString(), "RCITY", 9},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(tagOf(c.line), QString::fromLatin1(c.tag));
            EXPECT_TRUE(c.line.endsWith(QStringLiteral("\r\n"))) << c.tag;
            // A TAB before every field and none after the last: as many
            // TABs as fields (a result line would have one more).
            EXPECT_EQ(c.line.count(QLatin1Char('\t')), c.fields) << c.tag;
            EXPECT_EQ(headerFields(c.line).size(), c.fields) << c.tag;
            if (!headerFields(c.line).last().isEmpty()) {
                EXPECT_FALSE(c.line.endsWith(QStringLiteral("\t\r\n"))) << c.tag;
            }
        }
    }
}

TEST(HeaderLines, FileInfoCarriesTypeTimeDeviceAndArea)
{
    for (const char* type : {"21", "22", "23"}) {
        FileInfoLine info;
        info.setType(QString::fromLatin1(type));
        const QStringList f = headerFields(info.toString());
        EXPECT_EQ(f.mid(0, 4), (QStringList{"1.0", "EXP", "1.0", "GSM+WCDMA+WLAN"}));
        EXPECT_EQ(f[4], DateTimeUtils::getReportTimeFormat(info.Time));
        EXPECT_TRUE(f[4].endsWith(QStringLiteral("000")));
        EXPECT_EQ(f[4].size(), 17);
        EXPECT_EQ(f[5], DeviceInfo::getImei());
        EXPECT_EQ(f[6], QString::fromLatin1(type));
        EXPECT_EQ(f[7].size(), 24);
        EXPECT_EQ(f[7], f[7].toUpper());
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromHex(f[7].toLatin1())).size(), 4);
    }
    EXPECT_EQ(headerFields(FileInfoLine().toString())[6], QStringLiteral("22"));
}

TEST(HeaderLines, DeviceHeaderStoresOneSnapshotAndReadsItsCodes)
{
    PortGuard radio;
    UserDefaults::standard().setString(QStringLiteral("13800000000"), DefaultsKeys::PhoneNumber);
    radio.port->setServingCell(lteCell(QStringLiteral("11")));
    NQDefaultRadioPort::createSnapshotTable();
    const QString count = QStringLiteral("select count(*) from Signal_DicData");
    const int before = NQDatabase::sharedInstance().rowCount(count);
    const QStringList f = headerFields(EX_H3().toString());
    EXPECT_EQ(NQDatabase::sharedInstance().rowCount(count), before + 1);
    EXPECT_EQ(f[0], QStringLiteral("13800000000"));
    EXPECT_EQ(f[1], QStringLiteral("13800000000"));
    EXPECT_EQ(f[2], DeviceInfo::getImei());
    EXPECT_TRUE(f[5].endsWith(QStringLiteral(".BU.DE")));
    EXPECT_EQ(f.mid(6, 6), (QStringList{"2", "460", "11", "", "", ""}));
    EXPECT_EQ(f[12], NQUtils::getHexString(DeviceInfo::getAPPName()));
    EXPECT_EQ(f[13], DeviceInfo::getAPPPacket());
}

TEST(HeaderLines, AliveLineSwitchesOnLteAndFallsBackToTheCitySid)
{
    PortGuard radio;
    NQCitySID capital;
    capital.provName = capital.cityName = QStringLiteral("北京市");
    capital.SIDCode = QStringLiteral("13824");
    capital.commit();
    radio.port->setLiveText(QStringLiteral("PROV"), QStringLiteral("北京市"));
    radio.port->setLiveText(QStringLiteral("CITY"), QStringLiteral("北京市"));

    radio.port->setServingCell(lteCell());
    QStringList f = headerFields(EX_ALIVE4().toString());
    EXPECT_EQ(f[0].size(), 17);
    EXPECT_EQ(f.mid(1, 13), (QStringList{"8", "0", "460", "01", "(null)", "(null)", "(null)", "", "", "4660",
                                         "74565", "103", "123"}));

    radio.port->setServingCell(umtsCell());
    f = headerFields(EX_ALIVE4().toString());
    EXPECT_EQ(f.mid(1, 13), (QStringList{"2", "0", "460", "01", "(null)", "(null)", "(null)", "9340", "28001", "",
                                         "", "", ""}));

    // The CDMA operator: mode "5", and a missing SID from the city table.
    radio.port->setServingCell(lteCell(QStringLiteral("03")));
    f = headerFields(EX_ALIVE4().toString());
    EXPECT_EQ(f[1], QStringLiteral("5"));
    EXPECT_EQ(f[5], QStringLiteral("13824"));
    radio.port->setServingCell(cdmaCell(QStringLiteral("14001")));
    f = headerFields(EX_ALIVE4().toString());
    EXPECT_EQ(f[5], QStringLiteral("14001"));
}

TEST(HeaderLines, CellMarkWritesEveryKeyUnchanged)
{
    PortGuard radio;
    radio.port->setServingCell(lteCell(QStringLiteral("03")));
    radio.port->setLiveText(QStringLiteral("PROV"), QStringLiteral("广东省"));
    radio.port->setLiveText(QStringLiteral("CITY"), QString());
    EX_CELLMARK mark;
    const QStringList f = headerFields(mark.toString());
    EXPECT_EQ(f.mid(1, 16), (QStringList{"8", "460", "03", "", "", "(null)", "(null)", "(null)", "(null)", "103",
                                         "4660", "74565", "103", "123", NQUtils::getHexString("广东省"), ""}));
    EXPECT_EQ(mark.CI, mark.LCELLID);
}

TEST(HeaderLines, HomeLocationLineUsesTheStoredOrDefaultLocation)
{
    QStringList f = headerFields(RCITY().toString());
    EXPECT_EQ(f.mid(1, 8), (QStringList{DeviceInfo::getImei(), DeviceInfo::getImsi(),
                                        NQUtils::getHexString(NQUtils::getPhoneLocationProv()),
                                        NQUtils::getHexString(NQUtils::getPhoneLocationCity()), "", "", "", "1"}));
    EXPECT_EQ(f[3], NQUtils::getHexString(QStringLiteral("未知")));
    UserDefaults::standard().setString(QStringLiteral("广东省"), DefaultsKeys::PhoneLocationProv);
    UserDefaults::standard().setString(QStringLiteral("广州市"), DefaultsKeys::PhoneLocationCity);
    f = headerFields(RCITY().toString());
    EXPECT_EQ(f[3], NQUtils::getHexString(QStringLiteral("广东省")));
    EXPECT_EQ(f[4], NQUtils::getHexString(QStringLiteral("广州市")));
}
