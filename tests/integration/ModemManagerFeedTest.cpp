// The cell feed against a fake ModemManager on a private bus: what the
// client reads from each fixture (GetCellInfo and the fallbacks), the set-up
// calls it makes once, and the whole road from the modem to the parser's
// keyed reads.
#include "FakeModemManager.h"
#include "PrivateSystemBus.h"
#include "QtGTestPrinters.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "platform/dbus/SystemBus.h"
#include "platform/telephony/CellMonitorKeys.h"
#include "platform/telephony/CellMonitorService.h"
#include "platform/telephony/ModemManagerClient.h"
#include "platform/telephony/ModemManagerSource.h"
#include "platform/telephony/TelephonyNetworkInfo.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "radio/NQSignalKey.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

using namespace plenvix::test;

namespace {

// Shared ground for the tests below: each gets its own bus and a fake modem that stays off until
// startModem names a fixture, so a test can also run on a bus with no modem at all.
class ModemManagerFeed : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and the test body is then not run, so a machine that lacks the
    // fake's needs or cannot start the bus reports a skip with the reason, not a failure.
    void SetUp() override
    {
        QString why;
        if (!FakeModemManager::available(&why))
            GTEST_SKIP() << why;
        if (!bus.start(&why))
            GTEST_SKIP() << why;
        // The carrier store is one object for the whole process. Emptying it keeps a carrier left
        // by an earlier test from satisfying a wait or breaking a "no carrier" check.
        TelephonyNetworkInfo::sharedInstance().clear();
        NQSignalData::setWifiReachabilityProbe([] { return false; });
    }
    // googletest calls this after a skipped SetUp too, so it has to work when no probe was set.
    void TearDown() override { NQSignalData::setWifiReachabilityProbe(nullptr); }

    // The bus must already be running, since the fake gets its address. The ASSERT ends this
    // helper and not the calling test, which goes on to its own checks.
    void startModem(const QString& fixture)
    {
        QString why;
        ASSERT_TRUE(modem.start(bus.address(), fixture, &why)) << why.toStdString();
    }

    // Declared before the modem so that it is destroyed after it: the fake goes away while its bus
    // still exists.
    PrivateSystemBus bus;
    FakeModemManager modem;
};

// Gives the first serving cell in feed order, which for the cdma fixture is the 1x carrier. With
// no serving cell the map is empty, and the value comparisons made on it then fail instead of
// crashing.
QVariantMap servingOf(const CellReading& r)
{
    for (const QVariant& c : r.cells)
        if (c.toMap().value(CellKeys::CellType) == CellKeys::CellTypeServing)
            return c.toMap();
    return {};
}

int neighbourCount(const CellReading& r)
{
    int n = 0;
    // The comparison adds 1 for a neighbour and 0 for another cell.
    for (const QVariant& c : r.cells)
        n += c.toMap().value(CellKeys::CellType) == CellKeys::CellTypeNeighbor;
    return n;
}

} // namespace

TEST_F(ModemManagerFeed, CellInfoOfEachTechnologyMapsToCellKeys)
{
    struct Case {
        const char* fixture;
        QString tech;
        // Just these keys are compared; further keys in the serving cell do not fail the test.
        QVariantMap expected; // entries of the serving cell
        int neighbours;
        int rawSignal;
        // The bearer is checked apart from the cell's technology because the two can differ: the
        // tdscdma fixture has a TD-SCDMA cell but a WCDMA bearer, and the gsm one reports Edge.
        QString bearer;
        CarrierInfo carrier;
    };
    // The network code appears in two forms. The cell holds a number and the carrier a string that
    // keeps its leading zero, so gsm expects 0 in the cell and "00" in the carrier. The raw signal
    // equals the technology's own level where one is listed: RSRP -95 for lte, RSSI -71 for gsm,
    // RSCP -85 for umts.
    const QList<Case> cases{
        {"lte", CellKeys::RatLTE,
         {{CellKeys::TAC, 0x5A1F}, {CellKeys::CellId, 0x1A2B3C4}, {CellKeys::PID, 0x1F}, {CellKeys::UARFCN, 1825},
          {CellKeys::RSRP, -95}, {CellKeys::RSRQ, -10.5}, {CellKeys::MCC, 460}, {CellKeys::MNC, 11}},
         2, -95, RadioTech::LTE, {QStringLiteral("中国电信"), QStringLiteral("460"), QStringLiteral("11")}},
        {"gsm", CellKeys::RatGSM,
         {{CellKeys::LAC, 0x2A3B}, {CellKeys::CellId, 0x4C5D}, {CellKeys::ARFCN, 60}, {CellKeys::RSSI, -71},
          {CellKeys::MCC, 460}, {CellKeys::MNC, 0}},
         1, -71, RadioTech::Edge, {QStringLiteral("中国移动"), QStringLiteral("460"), QStringLiteral("00")}},
        {"umts", CellKeys::RatUMTS,
         {{CellKeys::LAC, 0x1F40}, {CellKeys::CellId, 0xABCDEF}, {CellKeys::UARFCN, 10713}, {CellKeys::SCN, 300},
          {CellKeys::RSCP, -85}, {CellKeys::ECN0, -6.5}, {CellKeys::MNC, 1}},
         1, -85, RadioTech::HSUPA, {QStringLiteral("中国联通"), QStringLiteral("460"), QStringLiteral("01")}},
        {"tdscdma", CellKeys::RatTDSCDMA,
         {{CellKeys::LAC, 0x2A3B}, {CellKeys::CellId, 0x12345}, {CellKeys::PID, 77}, {CellKeys::RSCP, -80}},
         1, -80, RadioTech::WCDMA, {QStringLiteral("中国移动"), QStringLiteral("460"), QStringLiteral("00")}},
        {"cdma", CellKeys::RatCDMA1x,
         {{CellKeys::SID, 0x3600}, {CellKeys::NID, 1}, {CellKeys::BaseStationId, 0x1A2B}, {CellKeys::PNOffset, 0x64}},
         1, -75, RadioTech::CDMAEVDORevA, {QStringLiteral("中国电信"), QStringLiteral("460"), QStringLiteral("03")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        startModem(QString::fromLatin1(c.fixture));
        // A new client for each fixture, so that set-up done for the previous modem is not taken
        // as done for this one.
        ModemManagerClient client(SystemBus::connectionTo(bus.address()), 2000, 1);
        client.read(); // the first poll switches Modem.Signal on
        const CellReading r = client.read();
        // Being fatal, this ends the whole test, so the remaining fixtures are not tried; the
        // EXPECTs below let the loop go on.
        ASSERT_TRUE(r.hasCells);
        const QVariantMap serving = servingOf(r);
        EXPECT_EQ(serving.value(CellKeys::RadioAccessTechnology).toString(), c.tech);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(serving.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(neighbourCount(r), c.neighbours) << "duplicated neighbour rows are kept once";
        EXPECT_EQ(r.rawSignal, c.rawSignal);
        EXPECT_EQ(r.radioAccessTechnology, c.bearer);
        ASSERT_TRUE(r.carrier.has_value());
        EXPECT_EQ(*r.carrier, c.carrier);
        // The next round starts another fixture on the same bus, so this one has to leave first.
        modem.stop();
    }
}

TEST_F(ModemManagerFeed, CdmaWithEvdoBearerAddsTheEvdoCarrier)
{
    startModem(QStringLiteral("cdma"));
    ModemManagerClient client(SystemBus::connectionTo(bus.address()), 2000, 1);
    client.read();
    const CellReading r = client.read();
    QStringList servingTechs;
    for (const QVariant& c : r.cells)
        if (c.toMap().value(CellKeys::CellType) == CellKeys::CellTypeServing)
            servingTechs << c.toMap().value(CellKeys::RadioAccessTechnology).toString();
    // The order counts as well: 1x comes first, so the EVDO carrier is looked up at index 1 below.
    EXPECT_EQ(servingTechs, (QStringList{CellKeys::RatCDMA1x, CellKeys::RatCDMAEVDO}));
    const QVariantMap evdo = r.cells.at(1).toMap();
    EXPECT_EQ(evdo.value(CellKeys::RSSI), -75);
    EXPECT_EQ(evdo.value(CellKeys::SNR), 9);
    // The same SID as the 1x cell in the table above: both carriers name one system, while the SNR
    // is checked on the EVDO entry.
    EXPECT_EQ(evdo.value(CellKeys::SID), 0x3600);
}

TEST_F(ModemManagerFeed, UnsupportedCellInfoFallsBackToSignalLocationAnd3gpp)
{
    startModem(QStringLiteral("lte-unsupported"));
    // The third argument, 3, is the refresh rate that comes back in the call log as
    // "Signal.Setup:3".
    ModemManagerClient client(SystemBus::connectionTo(bus.address()), 2000, 3);
    const CellReading first = client.read();
    const CellReading second = client.read();
    EXPECT_TRUE(client.cellInfoUnsupported());

    // The fallback yields the serving cell alone, without neighbours. The check is fatal because
    // the next line takes element 0.
    ASSERT_EQ(second.cells.size(), 1);
    const QVariantMap serving = second.cells.at(0).toMap();
    EXPECT_EQ(serving.value(CellKeys::CellType).toString(), CellKeys::CellTypeServing);
    EXPECT_EQ(serving.value(CellKeys::RadioAccessTechnology).toString(), CellKeys::RatLTE);
    EXPECT_EQ(serving.value(CellKeys::MCC), 460);
    EXPECT_EQ(serving.value(CellKeys::MNC), 11);
    EXPECT_EQ(serving.value(CellKeys::TAC), 0x5A1F);
    EXPECT_EQ(serving.value(CellKeys::CellId), 0x1A2B3C4);
    EXPECT_EQ(serving.value(CellKeys::RSRP), -95);
    EXPECT_EQ(serving.value(CellKeys::RSRQ), -10.5);
    EXPECT_EQ(serving.value(CellKeys::SNR), 12.4);
    EXPECT_EQ(second.rawSignal, -95);

    // The log covers both reads, so a count of 1 shows that the second read repeated none of these
    // calls. Entries match as whole strings, argument included: a set-up at another rate would
    // count as 0 here.
    const QStringList log = modem.callLog();
    EXPECT_EQ(log.count(QStringLiteral("GetCellInfo")), 1) << "an unsupported modem is not asked again";
    EXPECT_EQ(log.count(QStringLiteral("Signal.Setup:3")), 1) << "signal refresh switched on once, at our rate";
    EXPECT_EQ(log.count(QStringLiteral("Location.Setup:1")), 1) << "3GPP location source enabled once";
    // Before Signal.Setup took effect the modem reported no signal values.
    EXPECT_FALSE(first.cells.value(0).toMap().contains(CellKeys::RSRP));
}

TEST_F(ModemManagerFeed, NoModemManagerMeansNoCellularData)
{
    // startModem is not called, so the bus is up but has no modem service on it.
    ModemManagerClient client(SystemBus::connectionTo(bus.address()), 2000, 1);
    const CellReading r = client.read();
    EXPECT_FALSE(r.hasCells);
    EXPECT_FALSE(r.carrier.has_value());
    EXPECT_TRUE(r.radioAccessTechnology.isNull());

    // And through the whole chain: nothing posted, keyed reads degrade.
    CellMonitorService service(std::make_unique<ModemManagerSource>(bus.address(), 200));
    int updates = 0;
    QObject::connect(&service, &CellMonitorService::cellMonitorUpdate, [&] { ++updates; });
    service.start();
    // The result is dropped on purpose. The wait gives the feed up to 3 s to deliver something
    // wrong, and the checks after it must hold whether or not an update came.
    waitFor([&] { return updates > 0; }, 3000);
    EXPECT_FALSE(service.copyCellInfo().has_value());
    EXPECT_FALSE(TelephonyNetworkInfo::sharedInstance().subscriberCellularProvider().has_value());
    service.stop();
}

TEST_F(ModemManagerFeed, ModemThatGoesAwayClearsCarrierAndKeepsTheLastCells)
{
    startModem(QStringLiteral("lte"));
    // Ownership runs down one chain: the parser owns the monitor, which takes the service, which
    // takes the source. Destroying the parser therefore ends the whole feed.
    auto service = std::make_unique<CellMonitorService>(std::make_unique<ModemManagerSource>(bus.address(), 200));
    NQCellMonitorParser parser(std::make_unique<NQCellMonitor>(std::move(service)));
    ASSERT_TRUE(waitFor([&] { return parser.cellArray().has_value(); }));
    // The carrier has to be seen first. SetUp emptied the store, so without this wait the one for
    // its disappearance could succeed before the modem had ever been read.
    ASSERT_TRUE(waitFor([] { return TelephonyNetworkInfo::sharedInstance().subscriberCellularProvider().has_value(); }));

    ASSERT_TRUE(modem.removeModem());
    ASSERT_TRUE(waitFor([] { return !TelephonyNetworkInfo::sharedInstance().subscriberCellularProvider().has_value(); },
                          15000));
    // Parsing again after the carrier has gone makes the read below reflect the state without a
    // modem, not a value parsed earlier.
    parser.parse();
    EXPECT_EQ(NQSignalData::sharedInstance().getSignalStringWithKey(NQSignalKey::TechnologyName),
              QStringLiteral("LTE")) << "the last cell stays in use";
}

// The road from each fixture through the feed and the parser to the keyed
// reads that records and screens use.
TEST_F(ModemManagerFeed, ParserKeyedReadsFromEachFixture)
{
    struct Case {
        const char* fixture;
        QMap<int, QString> keys;
        int neighbours;
    };
    // Cell ids are split by technology. For lte, 0x1A2B3C4 (27440068) gives CellId 0xC4 = 196 and
    // LteENBID 0x1A2B3 = 107187, and 107187 * 256 + 196 is the full identity again. For tdscdma,
    // 0x12345 is cut to its low 16 bits, 0x2345 = 9029, whereas umts keeps 0xABCDEF whole. For
    // cdma, which has two serving carriers, the keyed reads follow EVDO.
    const QList<Case> cases{
        {"lte",
         {{NQSignalKey::TechnologyName, "LTE"}, {NQSignalKey::NetworkMode, "7"}, {NQSignalKey::Generation, "4G"},
          {NQSignalKey::OperatorCode, "3"}, {NQSignalKey::MCC, "460"}, {NQSignalKey::MNC, "11"},
          {NQSignalKey::CellId, QString::number(0x1A2B3C4 & 0xFF)},
          {NQSignalKey::LteENBID, QString::number((0x1A2B3C4 >> 8) & 0xFFFFF)},
          {NQSignalKey::LteCellIdentity, QString::number(0x1A2B3C4)}, {NQSignalKey::PID, "31"},
          {NQSignalKey::TAC, QString::number(0x5A1F)}, {NQSignalKey::RSRP, "-95"}, {NQSignalKey::RSRQ, "-10.5"},
          {NQSignalKey::ServingSignal, "-95"}, {NQSignalKey::RSCP, "-95"}, {NQSignalKey::IsEVDO, "0"}},
         2},
        {"gsm",
         {{NQSignalKey::TechnologyName, "GSM"}, {NQSignalKey::NetworkMode, "1"}, {NQSignalKey::Generation, "2G"},
          {NQSignalKey::OperatorCode, "1"}, {NQSignalKey::MNC, "00"}, {NQSignalKey::LAC, QString::number(0x2A3B)},
          {NQSignalKey::CellId, QString::number(0x4C5D)}, {NQSignalKey::RSSI, "-71"}, {NQSignalKey::ServingSignal, "-71"}},
         1},
        {"umts",
         {{NQSignalKey::TechnologyName, "UMTS"}, {NQSignalKey::NetworkMode, "2"}, {NQSignalKey::Generation, "3G"},
          {NQSignalKey::OperatorCode, "2"}, {NQSignalKey::SCN, "300"}, {NQSignalKey::RSCP, "-85"},
          {NQSignalKey::ServingSignal, "-85"}, {NQSignalKey::CellId, QString::number(0xABCDEF)}},
         1},
        {"tdscdma",
         {{NQSignalKey::TechnologyName, "TD-SCDMA"}, {NQSignalKey::NetworkMode, "3"}, {NQSignalKey::Generation, "3G"},
          {NQSignalKey::CellId, "9029"}, {NQSignalKey::OperatorCode, "1"}},
         1},
        {"cdma",
         {{NQSignalKey::TechnologyName, "EVDO"}, {NQSignalKey::NetworkMode, "5"}, {NQSignalKey::Generation, "3G"},
          {NQSignalKey::IsEVDO, "1"}, {NQSignalKey::OperatorCode, "3"}, {NQSignalKey::SID, QString::number(0x3600)},
          {NQSignalKey::BaseStationId, QString::number(0x1A2B)}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        startModem(QString::fromLatin1(c.fixture));
        {
            // The inner block ends the parser and its feed before modem.stop(), so the feed does
            // not see this fixture's modem vanish.
            auto service = std::make_unique<CellMonitorService>(std::make_unique<ModemManagerSource>(bus.address(), 200));
            NQCellMonitorParser parser(std::make_unique<NQCellMonitor>(std::move(service)));
            // The signal data is shared by the process, so the previous fixture's values are
            // dropped before this one is awaited.
            NQSignalData::sharedInstance().setSignalDataDic(std::nullopt);
            // Wait until the feed delivered the fixture (the signal values
            // come with the second poll, after Signal.Setup).
            waitFor([&] {
                // Parsing belongs to the condition: each try takes in what the feed has by then,
                // and the first key that differs sends it back to waiting.
                parser.parse();
                for (auto it = c.keys.cbegin(); it != c.keys.cend(); ++it)
                    if (NQSignalData::sharedInstance().getSignalStringWithKey(it.key()) != it.value())
                        return false;
                return true;
            });
            parser.parse();
            NQSignalData& data = NQSignalData::sharedInstance();
            // The wait's result is not checked. If it ran out, this loop reports each key that is
            // still wrong, with its value, which a bare timeout would not show.
            for (auto it = c.keys.cbegin(); it != c.keys.cend(); ++it)
                EXPECT_EQ(data.getSignalStringWithKey(it.key()), it.value()) << "key " << it.key();
            EXPECT_EQ(parser.neighborArray().size(), c.neighbours);

            // The same keys are read once more from the snapshot stored under this id, so a value
            // that is right in memory but lost or changed in storage fails here.
            const int id = parser.getSingnalData()._id();
            const NQSignalData stored = NQSignalData::snapshotWithId(id);
            for (auto it = c.keys.cbegin(); it != c.keys.cend(); ++it)
                EXPECT_EQ(stored.getSignalStringWithKey(it.key()), it.value()) << "stored key " << it.key();
        }
        modem.stop();
    }
}
