// The signal data as a record: the table, storing and loading snapshots by
// id, the shared instance's resets, the serving-cell dictionary in DICDATA
// and the EVDO flag read back from it.
#include "QtGTestPrinters.h"

#include "core/NQDatabase.h"
#include "platform/telephony/CellMonitorKeys.h"
#include "radio/NQSignalData.h"
#include "radio/NQSignalKey.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <thread>
#include <vector>

namespace {

int tableRows()
{
    return NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Signal_DicData"));
}

QVariantMap lteCell()
{
    return {{CellKeys::CellType, CellKeys::CellTypeServing},
            {CellKeys::RadioAccessTechnology, CellKeys::RatLTE},
            {CellKeys::RSRP, -95},
            {CellKeys::RSRQ, -10.5},
            {CellKeys::CellId, 27439044},
            {CellKeys::MNC, QStringLiteral("11")},
            {QStringLiteral("kIsEVDO"), QStringLiteral("0")}};
}

} // namespace

TEST(SignalData, FreshRecordAndTable)
{
    NQSignalData r;
    EXPECT_EQ(r._id(), -1);
    EXPECT_EQ(r.getTableName(), QStringLiteral("Signal_DicData"));
    EXPECT_EQ(r.latitude(), QStringLiteral(""));
    EXPECT_FALSE(r.latitude().isNull());
    EXPECT_FALSE(r.signalDataDic().has_value());
    EXPECT_FALSE(r.isEVDO());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(r.timeStamp()).hasMatch());

    const QList<QVariantMap> cols = NQDatabase::sharedInstance().queryArray(QStringLiteral("pragma table_info(Signal_DicData)"));
    QStringList names;
    for (const QVariantMap& c : cols)
        names << c.value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, (QStringList{"_id", "timeStamp", "latitude", "longitude", "speed", "altitude", "ISMASTER",
                                  "NETMODE", "DICDATA", "PROV", "CITY", "STREET", "UMEM", "UCPU", "UPOWER",
                                  "INNERIP", "OUTERIP", "WIFICHANNEL", "SSID", "BSSID"}));
}

TEST(SignalData, SnapshotRoundTripsEveryField)
{
    NQSignalData r;
    r.setLatitude(QStringLiteral("30.12345"));
    r.setLongitude(QStringLiteral("120.54321"));
    r.setSpeed(QStringLiteral("1.50000"));
    r.setAltitude(QStringLiteral("12.00000"));
    r.setISMASTER(QStringLiteral("1"));
    r.setNETMODE(QStringLiteral(""));
    r.setRECTIME(r.timeStamp());
    r.setPROV(QStringLiteral("浙江省"));
    r.setCITY(QStringLiteral("杭州市"));
    r.setSTREET(QStringLiteral("文三路'; drop table Signal_DicData; --"));
    r.setUMEM(QStringLiteral("42%"));
    r.setUCPU(QStringLiteral("3%"));
    r.setUPOWER(QStringLiteral("100%"));
    r.setINNERIP(QStringLiteral("10.0.0.2"));
    r.setOUTERIP(QStringLiteral("203.0.113.7"));
    r.setWIFICHANNEL(QStringLiteral(""));
    r.setSSID(QString());  // off Wi-Fi
    r.setBSSID(QString());
    QVariantMap cell = lteCell();
    cell.insert(QStringLiteral("kIsEVDO"), QStringLiteral("1"));
    r.setSignalDataDic(cell);
    r.set_id(0);
    r.commit();
    const int id = r._id();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(r.RECTIME().isNull()) << "RECTIME has no column: absent after the reload";

    const NQSignalData loaded = NQSignalData::snapshotWithId(id);
    EXPECT_EQ(loaded._id(), id);
    EXPECT_EQ(loaded.timeStamp(), r.timeStamp());
    EXPECT_EQ(loaded.latitude(), QStringLiteral("30.12345"));
    EXPECT_EQ(loaded.longitude(), QStringLiteral("120.54321"));
    EXPECT_EQ(loaded.speed(), QStringLiteral("1.50000"));
    EXPECT_EQ(loaded.altitude(), QStringLiteral("12.00000"));
    EXPECT_EQ(loaded.ISMASTER(), QStringLiteral("1"));
    EXPECT_EQ(loaded.NETMODE(), QStringLiteral(""));
    EXPECT_EQ(loaded.PROV(), QStringLiteral("浙江省"));
    EXPECT_EQ(loaded.CITY(), QStringLiteral("杭州市"));
    EXPECT_EQ(loaded.STREET(), QStringLiteral("文三路'; drop table Signal_DicData; --"));
    EXPECT_EQ(loaded.UMEM(), QStringLiteral("42%"));
    EXPECT_EQ(loaded.UCPU(), QStringLiteral("3%"));
    EXPECT_EQ(loaded.UPOWER(), QStringLiteral("100%"));
    EXPECT_EQ(loaded.INNERIP(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(loaded.OUTERIP(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(loaded.WIFICHANNEL(), QStringLiteral(""));
    EXPECT_EQ(loaded.SSID(), QStringLiteral("(null)")) << "an absent field is stored as (null)";
    EXPECT_EQ(loaded.BSSID(), QStringLiteral("(null)"));
    ASSERT_TRUE(loaded.signalDataDic().has_value());
    EXPECT_EQ(*loaded.signalDataDic(), cell) << "numbers and texts come back as they went in";
    EXPECT_TRUE(loaded.isEVDO()) << "kIsEVDO 1 under a recognised technology";
    EXPECT_EQ(loaded.getSignalStringWithKey(NQSignalKey::LteENBID), QString::number(27439044 >> 8));
}

TEST(SignalData, DictionaryTextForms)
{
    EXPECT_EQ(NQSignalData::DataTOjsonString(std::nullopt), QStringLiteral(""));
    EXPECT_EQ(NQSignalData::DataTOjsonString(QVariantMap()).trimmed(), QStringLiteral("{\n}"));
    const QString text = NQSignalData::DataTOjsonString(QVariantMap{{QStringLiteral("a"), 1}});
    EXPECT_TRUE(text.contains(QLatin1Char('\n'))) << "indented form";
}

TEST(SignalData, SnapshotWithoutServingCellLoadsWithoutDictionary)
{
    NQSignalData r;
    r.setIsEVDO(true);
    r.set_id(0);
    r.commit();
    const NQSignalData loaded = NQSignalData::snapshotWithId(r._id());
    EXPECT_FALSE(loaded.signalDataDic().has_value());
    EXPECT_FALSE(loaded.isEVDO());
    const QVariantMap row = NQDatabase::sharedInstance().queryArray(
        QStringLiteral("select DICDATA from Signal_DicData where _id=?"), {r._id()}).value(0);
    EXPECT_EQ(row.value(QStringLiteral("DICDATA")).toString(), QStringLiteral(""));
}

TEST(SignalData, EvdoFlagNeedsARecognisedTechnologyToReadBack)
{
    NQSignalData r;
    r.setSignalDataDic(QVariantMap{{QStringLiteral("kIsEVDO"), QStringLiteral("1")}});
    r.set_id(0);
    r.commit();
    const NQSignalData loaded = NQSignalData::snapshotWithId(r._id());
    ASSERT_TRUE(loaded.signalDataDic().has_value());
    EXPECT_FALSE(loaded.isEVDO()) << "without a technology the keyed read is \"\"";
}

TEST(SignalData, LoadByIdFindsTheRowWithThatId)
{
    const int before = tableRows();
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
        NQSignalData r;
        r.setPROV(QStringLiteral("p%1").arg(i));
        r.set_id(0);
        r.commit();
        ids << r._id();
    }
    EXPECT_EQ(ids, (QList<int>{before + 1, before + 2, before + 3}));
    EXPECT_EQ(NQSignalData::snapshotWithId(before + 2).PROV(), QStringLiteral("p1"));

    NQSignalData missing = NQSignalData::snapshotWithId(before + 100);
    EXPECT_EQ(missing._id(), 0);
    EXPECT_TRUE(missing.PROV().isNull()) << "no row: every text field absent";

    // Deleting an older snapshot (clean-up of old results) must not shift
    // which row a later id names.
    NQDatabase::sharedInstance().execSql(QStringLiteral("delete from Signal_DicData where _id=?"), {ids[0]});
    EXPECT_EQ(NQSignalData::snapshotWithId(ids[1]).PROV(), QStringLiteral("p1"));
    EXPECT_EQ(NQSignalData::snapshotWithId(ids[2]).PROV(), QStringLiteral("p2"));
    EXPECT_EQ(NQSignalData::snapshotWithId(ids[0])._id(), 0);
}

TEST(SignalData, SharedInstanceResetsPositionAndTimeOnEveryFetch)
{
    NQSignalData& live = NQSignalData::sharedInstance();
    live.setLatitude(QStringLiteral("1.00000"));
    live.setLongitude(QStringLiteral("2.00000"));
    live.setSpeed(QStringLiteral("3"));
    live.setAltitude(QStringLiteral("4"));
    live.setISMASTER(QStringLiteral("1"));
    live.setNETMODE(QStringLiteral("x"));
    live.setRECTIME(QStringLiteral("t"));
    live.setTimeStamp(QStringLiteral("2000-01-01 00:00:00"));
    live.setPROV(QStringLiteral("浙江省"));
    live.setSTREET(QStringLiteral("文三路"));
    live.setSignalDataDic(lteCell());

    NQSignalData& again = NQSignalData::sharedInstance();
    EXPECT_EQ(&again, &live);
    for (const QString& v : {again.latitude(), again.longitude(), again.speed(), again.altitude(), again.ISMASTER(),
                             again.NETMODE(), again.RECTIME()})
        EXPECT_EQ(v, QStringLiteral(""));
    EXPECT_NE(again.timeStamp(), QStringLiteral("2000-01-01 00:00:00"));
    EXPECT_EQ(again.PROV(), QStringLiteral("浙江省"));
    EXPECT_EQ(again.STREET(), QStringLiteral("文三路"));
    EXPECT_TRUE(again.signalDataDic().has_value());
}

TEST(SignalData, SetSignalDataNeedsADictionary)
{
    NQSignalData r;
    r.setSignalData(QStringLiteral("x"), NQSignalKey::RSSI);
    EXPECT_FALSE(r.signalDataDic().has_value()) << "no dictionary: nothing happens";

    r.setSignalDataDic(QVariantMap());
    r.setSignalData(QVariant(), NQSignalKey::RSSI);
    EXPECT_EQ(r.signalDataDic()->value(CellKeys::RSSI), QStringLiteral("")) << "an absent value stores \"\"";
    r.setSignalData(7, NQSignalKey::TechnologyName);
    EXPECT_EQ(r.signalDataDic()->value(QString()), 7) << "a key without text stores under \"\"";
    EXPECT_EQ(r.getSignalEVDODataWithKey(NQSignalKey::RSSI), QStringLiteral(""));

    NQSignalData none;
    EXPECT_EQ(none.getSignalEVDODataWithKey(NQSignalKey::RSSI), QStringLiteral(""));
}

TEST(SignalData, ConcurrentWritersGetTheirOwnConsecutiveIds)
{
    const int before = tableRows();
    constexpr int kThreads = 6, kEach = 15;
    QList<QList<int>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ids] {
            for (int i = 0; i < kEach; ++i) {
                NQSignalData r;
                r.setPROV(QStringLiteral("t%1-%2").arg(t).arg(i));
                r.set_id(0);
                r.commit();
                ids[t] << r._id();
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    QList<int> all;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            all << ids[t][i];
            EXPECT_EQ(NQSignalData::snapshotWithId(ids[t][i]).PROV(), QStringLiteral("t%1-%2").arg(t).arg(i))
                << "each writer's id names its own row";
            if (i > 0) {
                EXPECT_GT(ids[t][i], ids[t][i - 1]);
            }
        }
    }
    std::sort(all.begin(), all.end());
    QList<int> expected;
    for (int i = 1; i <= kThreads * kEach; ++i)
        expected << before + i;
    EXPECT_EQ(all, expected);
}
