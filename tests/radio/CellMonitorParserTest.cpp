// The cell-monitor feed's two notifications, the parser's rebuild of the
// live signal data, snapshots, the position values it copies, and parse and
// snapshots from several threads at once.
#include "QtGTestPrinters.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/NQDatabase.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/telephony/CellMonitorKeys.h"
#include "platform/telephony/RecordedFeedSource.h"
#include "platform/telephony/TelephonyNetworkInfo.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQPositionTracker.h"
#include "radio/NQSignalKey.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>
#include <functional>

using plenvix::test::waitFor;

namespace {

QVariantMap serving(const QString& tech, QVariantMap extra = {})
{
    extra.insert(CellKeys::CellType, CellKeys::CellTypeServing);
    extra.insert(CellKeys::RadioAccessTechnology, tech);
    return extra;
}

QVariantMap neighbour(QVariantMap extra)
{
    extra.insert(CellKeys::CellType, CellKeys::CellTypeNeighbor);
    return extra;
}

class FixedPosition : public NQPositionProvider {
public:
    explicit FixedPosition(NQPositionSnapshot v) : m_values(std::move(v)) {}
    NQPositionSnapshot positionSnapshot() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_values;
    }

private:
    mutable QMutex m_mutex;
    NQPositionSnapshot m_values;
};

class CellMonitorParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TelephonyNetworkInfo::sharedInstance().clear();
        TelephonyNetworkInfo::sharedInstance().setCarrier(
            CarrierInfo{QStringLiteral("中国电信"), QStringLiteral("460"), QStringLiteral("11")});
        NQSignalData::setWifiReachabilityProbe([] { return false; });
        NQSignalData::sharedInstance().setSignalDataDic(std::nullopt);
        NQSignalData::sharedInstance().setSignalEVDODataDic(std::nullopt);
    }
    void TearDown() override
    {
        NQSignalData::setWifiReachabilityProbe(nullptr);
        TelephonyNetworkInfo::sharedInstance().clear();
    }
    NQCellMonitorParser parser{nullptr};
};

// Records the feed's two notifications as "cells:<count>" and "signal:<text>".
void observe(QObject* receiver, QStringList& posted)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(receiver, NQCellMonitor::CellInfoNotification, [&posted](const Notification& n) {
        posted << QStringLiteral("cells:%1").arg(n.object.toList().size());
    });
    center.addObserver(receiver, NQCellMonitor::SignalLengthNotification, [&posted](const Notification& n) {
        posted << QStringLiteral("signal:") + n.object.toString();
    });
}

QString writeFeed(const QByteArray& text)
{
    const QString path = plenvix::test::homeDir() + QStringLiteral("/parser-feed.jsonl");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

} // namespace

TEST(CellMonitorFeed, EachUpdateWithCellsPostsTheArrayThenTheSignal)
{
    const QString path = writeFeed(
        "{\"t\":0.01,\"cells\":[{\"kCTCellMonitorCellType\":\"kCTCellMonitorCellTypeServing\"}],\"signal\":-90}\n"
        "{\"t\":0.02}\n"
        "{\"t\":0.04,\"cells\":[],\"signal\":-91}\n");
    auto service = std::make_unique<CellMonitorService>(std::make_unique<RecordedFeedSource>(path));
    QStringList posted;
    QObject::connect(service.get(), &CellMonitorService::cellMonitorUpdate, [&] { posted << QStringLiteral("update"); });
    QObject receiver;
    observe(&receiver, posted);
    NQCellMonitor monitor(std::move(service));
    ASSERT_TRUE(waitFor([&] { return posted.count(QStringLiteral("update")) == 3; }));
    EXPECT_EQ(posted, (QStringList{"update", "cells:1", "signal:-90", "update", "update", "cells:0", "signal:-91"}))
        << "both notifications follow their update in order; an update without cells posts nothing";
}

TEST(CellMonitorFeed, ZeroSignalIsPostedAsZero)
{
    const QString path = writeFeed("{\"t\":0.01,\"cells\":[],\"signal\":0}\n");
    QStringList posted;
    QObject receiver;
    observe(&receiver, posted);
    NQCellMonitor monitor(std::make_unique<CellMonitorService>(std::make_unique<RecordedFeedSource>(path)));
    ASSERT_TRUE(waitFor([&] { return posted.size() == 2; }));
    EXPECT_EQ(posted, (QStringList{"cells:0", "signal:0"}));
}

TEST_F(CellMonitorParserTest, FeedNotificationsReachTheParserButNotTheLiveData)
{
    const QString path = writeFeed(
        "{\"t\":0.01,\"cells\":[{\"kCTCellMonitorCellType\":\"kCTCellMonitorCellTypeServing\","
        "\"kCTCellMonitorCellRadioAccessTechnology\":\"kCTCellMonitorRadioAccessTechnologyGSM\"}],\"signal\":-77}\n");
    NQCellMonitorParser fed(std::make_unique<NQCellMonitor>(
        std::make_unique<CellMonitorService>(std::make_unique<RecordedFeedSource>(path))));
    ASSERT_TRUE(waitFor([&] { return fed.signalLength() == QStringLiteral("-77"); }));
    ASSERT_TRUE(fed.cellArray().has_value());
    EXPECT_FALSE(NQSignalData::sharedInstance().signalDataDic().has_value()) << "changes only at the next parse";
    fed.parse();
    EXPECT_EQ(NQSignalData::sharedInstance().getSignalStringWithKey(NQSignalKey::TechnologyName), QStringLiteral("GSM"));
    EXPECT_EQ(NQSignalData::sharedInstance().getSignalStringWithKey(NQSignalKey::RSCP), QStringLiteral("-77"));
}

TEST_F(CellMonitorParserTest, InitialState)
{
    EXPECT_FALSE(parser.cellArray().has_value());
    EXPECT_EQ(parser.signalLength(), QStringLiteral(""));
    EXPECT_EQ(parser.carrierName(), QStringLiteral(""));
    EXPECT_EQ(parser.PROV(), QStringLiteral(""));
    EXPECT_EQ(parser.CITY(), QStringLiteral(""));
    EXPECT_TRUE(parser.STREET().isNull());
    EXPECT_FALSE(parser.latitude().has_value());
    EXPECT_EQ(parser.OUTERIP(), QStringLiteral(""));
}

TEST_F(CellMonitorParserTest, CdmaAnd1xEvdoServingCells)
{
    const QVariantMap oneX = serving(CellKeys::RatCDMA1x, {{CellKeys::SID, 13824}});
    const QVariantMap evdo = serving(CellKeys::RatCDMAEVDO, {{CellKeys::RSSI, -70}});
    parser.setCellArray(QVariantList{oneX, evdo});
    parser.parse();
    NQSignalData& data = NQSignalData::sharedInstance();
    EXPECT_EQ(data.signalDataDic()->value(CellKeys::SID), 13824) << "the 1x cell is the serving cell";
    EXPECT_TRUE(data.isEVDO());
    EXPECT_EQ(data.getSignalStringWithKey(NQSignalKey::IsEVDO), QStringLiteral("1"));
    ASSERT_TRUE(data.signalEVDODataDic().has_value());
    EXPECT_EQ(*data.signalEVDODataDic(), evdo);
    EXPECT_EQ(parser.carrierName(), QStringLiteral("中国电信"));
}

TEST_F(CellMonitorParserTest, RscpFromTheRawSignalOnlyWhenTheCellLacksIt)
{
    parser.setCellArray(QVariantList{serving(CellKeys::RatLTE)});
    parser.setSignalLength(QStringLiteral("-93"));
    parser.parse();
    EXPECT_EQ(NQSignalData::sharedInstance().signalDataDic()->value(CellKeys::RSCP), QStringLiteral("-93"));

    parser.setSignalLength(QStringLiteral(""));
    parser.parse();
    EXPECT_FALSE(NQSignalData::sharedInstance().signalDataDic()->contains(CellKeys::RSCP));

    parser.setCellArray(QVariantList{serving(CellKeys::RatUMTS, {{CellKeys::RSCP, -80}})});
    parser.setSignalLength(QStringLiteral("-93"));
    parser.parse();
    EXPECT_EQ(NQSignalData::sharedInstance().signalDataDic()->value(CellKeys::RSCP), -80);
}

TEST_F(CellMonitorParserTest, CountryAndNetworkCodesComeFromTheSim)
{
    parser.setCellArray(QVariantList{serving(CellKeys::RatGSM, {{CellKeys::MCC, 310}, {CellKeys::MNC, 260}})});
    parser.parse();
    const QVariantMap d = *NQSignalData::sharedInstance().signalDataDic();
    EXPECT_EQ(d.value(CellKeys::MCC), QStringLiteral("460"));
    EXPECT_EQ(d.value(CellKeys::MNC), QStringLiteral("11"));

    TelephonyNetworkInfo::sharedInstance().setCarrier(std::nullopt); // no SIM
    parser.parse();
    EXPECT_EQ(NQSignalData::sharedInstance().signalDataDic()->value(CellKeys::MNC), QStringLiteral(""));
    EXPECT_FALSE(NQSignalData::sharedInstance().signalDataDic()->value(CellKeys::MNC).toString().isNull());
    EXPECT_EQ(NQSignalData::sharedInstance().getSignalStringWithKey(NQSignalKey::OperatorCode), QStringLiteral("1"));
}

TEST_F(CellMonitorParserTest, NeighboursKeepOnlyTheirListedEntriesInOrder)
{
    parser.setCellArray(QVariantList{
        neighbour({{CellKeys::RSRP, -101}, {CellKeys::PCI, 42}, {CellKeys::TAC, 9}}),
        serving(CellKeys::RatLTE),
        neighbour({{CellKeys::RSCP, -90}, {CellKeys::UARFCN, 10713}, {CellKeys::SCN, 301}, {CellKeys::ECN0, -9}}),
        QVariantMap{{CellKeys::CellType, QStringLiteral("other")}},
    });
    parser.parse();
    const QVariantList n = parser.neighborArray();
    ASSERT_EQ(n.size(), 2);
    EXPECT_EQ(n.at(0).toMap(), (QVariantMap{{"RSRP", -101}, {"PCI", 42}}));
    EXPECT_EQ(n.at(1).toMap(), (QVariantMap{{"RSCP", -90}, {"UARFCN", 10713}, {"SCN", 301}, {"ECN0", -9}}));

    parser.setCellArray(QVariantList{});
    parser.parse();
    EXPECT_TRUE(parser.neighborArray().isEmpty()) << "every parse starts a new list";
}

// While the bearer still has a technology, an update that only hears
// neighbours keeps the last serving cell.
TEST_F(CellMonitorParserTest, WithoutServingCellThePreviousOneStays)
{
    TelephonyNetworkInfo::sharedInstance().setCurrentRadioAccessTechnology(RadioTech::CDMA1x);
    parser.setCellArray(QVariantList{serving(CellKeys::RatCDMA1x), serving(CellKeys::RatCDMAEVDO)});
    parser.parse();
    ASSERT_TRUE(NQSignalData::sharedInstance().isEVDO());
    parser.setCellArray(QVariantList{neighbour({{CellKeys::PCI, 1}})});
    parser.parse();
    NQSignalData& data = NQSignalData::sharedInstance();
    EXPECT_EQ(data.getSignalStringWithKey(NQSignalKey::CellRadioAccessTechnology), CellKeys::RatCDMA1x);
    EXPECT_FALSE(data.isEVDO());
    EXPECT_EQ(data.getSignalStringWithKey(NQSignalKey::IsEVDO), QStringLiteral("0"));
}

// Service lost altogether: an update without any cell, or without a
// serving cell while the bearer has no technology, leaves no serving cell
// (nor EVDO cell) in the live data and in the snapshot taken next.
TEST_F(CellMonitorParserTest, LostServiceLeavesNoServingCell)
{
    const struct {
        const char* name;
        QVariantList cells;
        QString bearer;
        bool cellStays;
    } cases[] = {
        {"no cell, bearer LTE", {}, RadioTech::LTE, false},
        {"no cell, no bearer", {}, QString(), false},
        {"neighbour only, no bearer", {neighbour({{CellKeys::PCI, 1}})}, QString(), false},
        {"neighbour only, bearer LTE", {neighbour({{CellKeys::PCI, 1}})}, RadioTech::LTE, true},
        {"unknown serving technology, no bearer", {serving(QStringLiteral("kCTCellMonitorRadioAccessTechnologyNR"))},
         QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TelephonyNetworkInfo::sharedInstance().setCurrentRadioAccessTechnology(RadioTech::CDMA1x);
        parser.setCellArray(QVariantList{serving(CellKeys::RatCDMA1x), serving(CellKeys::RatCDMAEVDO)});
        parser.parse();
        ASSERT_TRUE(NQSignalData::sharedInstance().signalDataDic().has_value());
        TelephonyNetworkInfo::sharedInstance().setCurrentRadioAccessTechnology(c.bearer);
        parser.setCellArray(c.cells);
        const NQSignalData snapshot = NQSignalData::snapshotWithId(parser.getSingnalData()._id());
        NQSignalData& data = NQSignalData::sharedInstance();
        EXPECT_EQ(data.signalDataDic().has_value(), c.cellStays);
        EXPECT_EQ(snapshot.signalDataDic().has_value(), c.cellStays);
        EXPECT_FALSE(data.signalEVDODataDic().has_value() && !c.cellStays);
        EXPECT_FALSE(data.isEVDO());
    }
}

TEST_F(CellMonitorParserTest, ParseBeforeAnyServingCellLeavesNoDictionary)
{
    parser.parse();
    EXPECT_FALSE(NQSignalData::sharedInstance().signalDataDic().has_value());
    EXPECT_FALSE(NQSignalData::sharedInstance().isEVDO());
}

TEST_F(CellMonitorParserTest, SnapshotBeforeAnyFixOrGeocode)
{
    const NQSignalData s = parser.getSingnalData();
    const NQSignalData stored = NQSignalData::snapshotWithId(s._id());
    EXPECT_EQ(stored.latitude(), QStringLiteral("0.00000"));
    EXPECT_EQ(stored.longitude(), QStringLiteral("0.00000"));
    EXPECT_EQ(stored.speed(), QStringLiteral("0.00000"));
    EXPECT_EQ(stored.altitude(), QStringLiteral("0.00000"));
    EXPECT_EQ(stored.PROV(), QStringLiteral(""));
    EXPECT_EQ(stored.CITY(), QStringLiteral(""));
    EXPECT_EQ(stored.STREET(), QStringLiteral("(null)"));
    EXPECT_EQ(stored.ISMASTER(), QStringLiteral("1"));
    EXPECT_EQ(stored.NETMODE(), QStringLiteral(""));
    EXPECT_EQ(stored.WIFICHANNEL(), QStringLiteral(""));
    EXPECT_TRUE(stored.UMEM().endsWith(QLatin1Char('%'))) << stored.UMEM();
    EXPECT_TRUE(stored.UCPU().endsWith(QLatin1Char('%'))) << stored.UCPU();
    EXPECT_EQ(stored.timeStamp(), s.timeStamp());
}

TEST_F(CellMonitorParserTest, SnapshotCopiesThePositionProvider)
{
    NQPositionSnapshot v;
    v.hasFix = true;
    v.latitude = 30.2741234;
    v.longitude = 120.1551999;
    v.speed = 1.25;
    v.altitude = 12.0;
    v.horizontalAccuracy = 5.0;
    v.PROV = QStringLiteral("浙江省");
    v.CITY = QStringLiteral("杭州市");
    v.STREET = QStringLiteral("文三路");
    parser.setPositionProvider(std::make_unique<FixedPosition>(v));
    EXPECT_EQ(parser.horizontalAccuracy(), 5.0);
    EXPECT_EQ(parser.latitude(), 30.2741234);

    const NQSignalData stored = NQSignalData::snapshotWithId(parser.getSingnalData()._id());
    EXPECT_EQ(stored.latitude(), QStringLiteral("30.27412"));
    EXPECT_EQ(stored.longitude(), QStringLiteral("120.15520"));
    EXPECT_EQ(stored.speed(), QStringLiteral("1.25000"));
    EXPECT_EQ(stored.altitude(), QStringLiteral("12.00000"));
    EXPECT_EQ(stored.PROV(), QStringLiteral("浙江省"));
    EXPECT_EQ(stored.CITY(), QStringLiteral("杭州市"));
    EXPECT_EQ(stored.STREET(), QStringLiteral("文三路"));

    parser.parse();
    EXPECT_EQ(NQSignalData::sharedInstance().PROV(), QStringLiteral("浙江省")) << "parse copies province and city";
    EXPECT_EQ(NQSignalData::sharedInstance().latitude(), QStringLiteral("")) << "position only in snapshots";
}

TEST_F(CellMonitorParserTest, ConsecutiveSnapshotsGetConsecutiveIds)
{
    const NQSignalData first = parser.getSingnalData();
    const NQSignalData second = parser.getSingnalData();
    EXPECT_EQ(second._id(), first._id() + 1);
    EXPECT_EQ(NQSignalData::sharedInstance()._id(), second._id());
}

TEST(CellMonitorParserLoad, PercentFigures)
{
    EXPECT_EQ(NQCellMonitorParser::percentText(120.0f), QStringLiteral("95%"));
    EXPECT_EQ(NQCellMonitorParser::percentText(100.0f), QStringLiteral("100%"));
    EXPECT_EQ(NQCellMonitorParser::percentText(100.4f), QStringLiteral("95%"));
    EXPECT_EQ(NQCellMonitorParser::percentText(42.4f), QStringLiteral("42%"));
    EXPECT_EQ(NQCellMonitorParser::percentText(0.0f), QStringLiteral("0%"));
}

// Worker threads (traceroute, upload, lookups) parse, read keys and take
// snapshots while the main thread's feed replaces the cell array.
TEST_F(CellMonitorParserTest, ParseAndSnapshotsFromSeveralThreads)
{
    const int before = NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Signal_DicData"));
    const QVariantList lte{serving(CellKeys::RatLTE, {{CellKeys::CellId, 0x1A2B3C4}, {CellKeys::RSRP, -95}}),
                           neighbour({{CellKeys::PCI, 1}})};
    const QVariantList umts{serving(CellKeys::RatUMTS, {{CellKeys::RSCP, -85}}), neighbour({{CellKeys::SCN, 2}}),
                            neighbour({{CellKeys::SCN, 3}})};
    parser.setCellArray(lte);
    std::atomic<bool> stop{false};
    constexpr int kWorkers = 4, kSnapshots = 10;
    QList<QList<int>> ids(kWorkers);
    std::atomic<int> badReads{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kSnapshots; ++i) {
                parser.parse();
                const QString name = NQSignalData::sharedInstance().getSignalStringWithKey(NQSignalKey::TechnologyName);
                if (name != QStringLiteral("LTE") && name != QStringLiteral("UMTS"))
                    ++badReads;
                const int n = parser.neighborArray().size();
                if (n != 1 && n != 2)
                    ++badReads;
                ids[w] << parser.getSingnalData()._id();
            }
        });
    }
    std::thread feeder([&] {
        for (int i = 0; !stop; ++i) {
            parser.cellInfoCallBack(i % 2 ? umts : lte);
            parser.cellInfoSignalLengthCallBack(QString::number(-80 - i % 10));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (std::thread& t : workers)
        t.join();
    stop = true;
    feeder.join();

    EXPECT_EQ(badReads.load(), 0);
    QList<int> all;
    for (const QList<int>& l : ids) {
        for (int i = 1; i < l.size(); ++i)
            EXPECT_GT(l.at(i), l.at(i - 1));
        all += l;
    }
    std::sort(all.begin(), all.end());
    QList<int> expected;
    for (int i = 1; i <= kWorkers * kSnapshots; ++i)
        expected << before + i;
    EXPECT_EQ(all, expected) << "every snapshot got its own id, none skipped";
    for (int id : all) {
        const NQSignalData s = NQSignalData::snapshotWithId(id);
        const QString tech = s.getSignalStringWithKey(NQSignalKey::CellRadioAccessTechnology);
        EXPECT_TRUE(tech == CellKeys::RatLTE || tech == CellKeys::RatUMTS) << tech;
    }
}

TEST(CellMonitorParserShared, OneParserWithTheConfiguredFeedAndPositionTracking)
{
    const QString path = writeFeed(
        "{\"t\":0,\"cells\":[{\"kCTCellMonitorCellType\":\"kCTCellMonitorCellTypeServing\","
        "\"kCTCellMonitorCellRadioAccessTechnology\":\"kCTCellMonitorRadioAccessTechnologyUMTS\"}],\"signal\":-70}\n");
    qputenv("PLENVIX_CELL_FEED", path.toUtf8());
    NQCellMonitorParser& shared = NQCellMonitorParser::sharedInstance();
    qunsetenv("PLENVIX_CELL_FEED");

    EXPECT_EQ(&NQCellMonitorParser::sharedInstance(), &shared);
    EXPECT_NE(dynamic_cast<NQPositionTracker*>(shared.positionProvider()), nullptr);
    EXPECT_FALSE(shared.latitude().has_value()) << "no fix yet";
    ASSERT_NE(shared.cellMonitor(), nullptr);
    EXPECT_EQ(shared.cellMonitor()->CTConnection()->sourceName(), QStringLiteral("recorded feed"));
    ASSERT_TRUE(waitFor([&] { return shared.cellArray().has_value(); })) << "the feed reaches the shared parser";
    EXPECT_EQ(shared.signalLength(), QStringLiteral("-70"));
}
