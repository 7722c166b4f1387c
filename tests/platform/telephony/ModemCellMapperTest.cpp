// The ModemManager field map without a bus: identities from hexadecimal
// text, the GSM receive level, the fallback serving cell, the EVDO carrier,
// duplicate rows and the bearer technology.
#include "QtGTestPrinters.h"

#include "platform/telephony/CellMonitorKeys.h"
#include "platform/telephony/ModemCellMapper.h"

#include <gtest/gtest.h>

namespace {

QVariantMap cell(std::initializer_list<std::pair<const char*, QVariant>> entries)
{
    QVariantMap m;
    for (const auto& [k, v] : entries)
        m.insert(QString::fromLatin1(k), v);
    return m;
}

} // namespace

TEST(ModemCellMapper, HexValues)
{
    EXPECT_EQ(ModemCellMapper::hexValue(QStringLiteral("1A2B")), 0x1A2B);
    EXPECT_EQ(ModemCellMapper::hexValue(QStringLiteral("ffffffff")), 0xFFFFFFFFLL);
    EXPECT_FALSE(ModemCellMapper::hexValue(QString()).has_value());
    EXPECT_FALSE(ModemCellMapper::hexValue(QStringLiteral("zz")).has_value());
    EXPECT_FALSE(ModemCellMapper::hexValue(QStringLiteral("-1")).has_value());
    EXPECT_FALSE(ModemCellMapper::hexValue(QStringLiteral("1234567890ABCDEF0")).has_value());
}

TEST(ModemCellMapper, CellInfoEntriesAndUnavailableValues)
{
    ModemProperties m;
    m.cellInfoAvailable = true;
    m.cellInfo = {
        cell({{"cell-type", 2u}, {"serving", true}, {"lac", "10"}, {"ci", "20"}, {"rx-level", 0u}}),
        cell({{"cell-type", 2u}, {"serving", false}, {"arfcn", 0xFFFFFFFFu}, {"rx-level", 63u}}),
        cell({{"cell-type", 2u}, {"serving", false}, {"rx-level", 64u}, {"ci", "21"}}),
        cell({{"cell-type", 6u}, {"serving", false}}), // 5G NR: no key text
        cell({{"serving", true}}),                     // no type
    };
    const QVariantList cells = ModemCellMapper::cellsFromCellInfo(m);
    ASSERT_EQ(cells.size(), 3);
    const QVariantMap serving = cells.at(0).toMap();
    EXPECT_EQ(serving.value(CellKeys::LAC), 16);
    EXPECT_EQ(serving.value(CellKeys::CellId), 32);
    EXPECT_EQ(serving.value(CellKeys::RSSI), -111);
    const QVariantMap n1 = cells.at(1).toMap();
    EXPECT_FALSE(n1.contains(CellKeys::ARFCN)) << "G_MAXUINT means not available";
    EXPECT_EQ(n1.value(CellKeys::RSSI), -48);
    EXPECT_FALSE(cells.at(2).toMap().contains(CellKeys::RSSI)) << "RXLEV above 63 is not a level";
}

TEST(ModemCellMapper, NeighbourPhysicalIdsUseTheNeighbourKey)
{
    ModemProperties m;
    m.cellInfoAvailable = true;
    m.cellInfo = {cell({{"cell-type", 5u}, {"serving", true}, {"physical-ci", "1F"}}),
                  cell({{"cell-type", 5u}, {"serving", false}, {"physical-ci", "2A"}}),
                  cell({{"cell-type", 1u}, {"serving", false}, {"ref-pn", "A0"}})};
    const QVariantList cells = ModemCellMapper::cellsFromCellInfo(m);
    EXPECT_EQ(cells.at(0).toMap().value(CellKeys::PID), 31);
    EXPECT_EQ(cells.at(1).toMap().value(CellKeys::PCI), 42);
    EXPECT_FALSE(cells.at(1).toMap().contains(CellKeys::PID));
    EXPECT_EQ(cells.at(2).toMap().value(CellKeys::NgbrPn), 160);
}

TEST(ModemCellMapper, FallbackServingCellByAccessTechnology)
{
    struct Case {
        quint32 at;
        QString tech;
    };
    using namespace ModemAccessTech;
    const QList<Case> cases{{Lte, CellKeys::RatLTE},           {Lte | Nr5g, CellKeys::RatLTE},
                            {LteCatM, CellKeys::RatLTE},       {HspaPlus, CellKeys::RatUMTS},
                            {Umts, CellKeys::RatUMTS},         {Edge, CellKeys::RatGSM},
                            {Gsm, CellKeys::RatGSM},           {OneXRtt, CellKeys::RatCDMA1x},
                            {EvdoA, CellKeys::RatCDMA1x},      {0, QString()},
                            {Nr5g, QString()}};
    for (const Case& c : cases) {
        ModemProperties m;
        m.accessTechnologies = c.at;
        m.operatorCode = QStringLiteral("46001");
        m.location3gpp = QStringLiteral("460,01,1F40,ABCDEF,0");
        const QVariantList cells = ModemCellMapper::fallbackCells(m);
        SCOPED_TRACE(c.at);
        if (c.tech.isEmpty()) {
            EXPECT_TRUE(cells.isEmpty());
            continue;
        }
        ASSERT_EQ(cells.size(), 1);
        const QVariantMap serving = cells.at(0).toMap();
        EXPECT_EQ(serving.value(CellKeys::RadioAccessTechnology).toString(), c.tech);
        if (c.tech == CellKeys::RatCDMA1x) {
            EXPECT_FALSE(serving.contains(CellKeys::CellId)) << "3GPP identities do not describe a CDMA cell";
        } else {
            EXPECT_EQ(serving.value(CellKeys::CellId), 0xABCDEF);
            EXPECT_EQ(serving.value(CellKeys::MNC), 1);
        }
    }
}

TEST(ModemCellMapper, FallbackTakesOperatorFromLocationWhenNotRegistered)
{
    ModemProperties m;
    m.accessTechnologies = ModemAccessTech::Lte;
    m.location3gpp = QStringLiteral("460,11,0,1A2B3C4,5A1F");
    m.signalLte = {{QStringLiteral("rsrp"), -97.0}, {QStringLiteral("rsrq"), -11.0}};
    const CellReading r = ModemCellMapper::map(m);
    ASSERT_EQ(r.cells.size(), 1);
    const QVariantMap s = r.cells.at(0).toMap();
    EXPECT_EQ(s.value(CellKeys::MCC), 460);
    EXPECT_EQ(s.value(CellKeys::MNC), 11);
    EXPECT_EQ(s.value(CellKeys::TAC), 0x5A1F);
    EXPECT_FALSE(s.contains(CellKeys::LAC)) << "LAC 0 is not reported";
    EXPECT_EQ(s.value(CellKeys::RSRP), -97);
    EXPECT_EQ(r.rawSignal, -97);
    EXPECT_FALSE(r.carrier.has_value()) << "no SIM object, no carrier";
}

TEST(ModemCellMapper, NeighboursWithoutServingCellGetTheFallbackServingCellFirst)
{
    ModemProperties m;
    m.cellInfoAvailable = true;
    m.accessTechnologies = ModemAccessTech::Umts;
    m.cellInfo = {cell({{"cell-type", 3u}, {"serving", false}, {"psc", 301u}})};
    const CellReading r = ModemCellMapper::map(m);
    ASSERT_EQ(r.cells.size(), 2);
    EXPECT_EQ(r.cells.at(0).toMap().value(CellKeys::CellType).toString(), CellKeys::CellTypeServing);
    EXPECT_EQ(r.cells.at(1).toMap().value(CellKeys::SCN), 301);
}

TEST(ModemCellMapper, DuplicateRowsAreKeptOnceWhateverTheirMeasurements)
{
    QVariantMap a{{CellKeys::CellType, CellKeys::CellTypeNeighbor}, {CellKeys::PCI, 42}, {CellKeys::RSRP, -100}};
    QVariantMap b = a;
    b[CellKeys::RSRP] = -103; // the same cell measured again
    QVariantMap c = a;
    c[CellKeys::PCI] = 43;
    const QVariantList out = ModemCellMapper::withoutDuplicates({a, b, c, a});
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out.at(0).toMap(), a) << "the first row is kept";
    EXPECT_EQ(out.at(1).toMap(), c);
}

TEST(ModemCellMapper, EvdoCarrierOnlyBesideA1xServingCell)
{
    ModemProperties m;
    m.cellInfoAvailable = true;
    m.accessTechnologies = ModemAccessTech::OneXRtt;
    m.cellInfo = {cell({{"cell-type", 1u}, {"serving", true}, {"sid", "3600"}})};
    EXPECT_EQ(ModemCellMapper::map(m).cells.size(), 1) << "1x without EVDO: one serving cell";

    m.accessTechnologies = ModemAccessTech::OneXRtt | ModemAccessTech::EvdoB;
    m.signalCdma = {{QStringLiteral("rssi"), -90.0}};
    m.signalEvdo = {{QStringLiteral("rssi"), -70.0}};
    const CellReading r = ModemCellMapper::map(m);
    ASSERT_EQ(r.cells.size(), 2);
    EXPECT_EQ(r.cells.at(1).toMap().value(CellKeys::RadioAccessTechnology).toString(), CellKeys::RatCDMAEVDO);
    EXPECT_EQ(r.cells.at(0).toMap().value(CellKeys::RSSI), -90);
    EXPECT_EQ(r.rawSignal, -70) << "the EVDO bearer's level";
    EXPECT_EQ(r.radioAccessTechnology, RadioTech::CDMAEVDORevB);
}

TEST(ModemCellMapper, BearerTechnologyTakesTheHighestBit)
{
    using namespace ModemAccessTech;
    EXPECT_EQ(ModemCellMapper::bearerTechnology(Lte | Umts | Gsm), RadioTech::LTE);
    EXPECT_EQ(ModemCellMapper::bearerTechnology(Nr5g), RadioTech::NR);
    EXPECT_EQ(ModemCellMapper::bearerTechnology(Hspa), RadioTech::HSUPA);
    EXPECT_EQ(ModemCellMapper::bearerTechnology(HspaPlus), RadioTech::HSDPA);
    EXPECT_EQ(ModemCellMapper::bearerTechnology(Umts), RadioTech::WCDMA);
    EXPECT_EQ(ModemCellMapper::bearerTechnology(Evdo0 | OneXRtt), RadioTech::CDMAEVDORev0);
    EXPECT_EQ(ModemCellMapper::bearerTechnology(OneXRtt), RadioTech::CDMA1x);
    EXPECT_EQ(ModemCellMapper::bearerTechnology(Edge | Gprs), RadioTech::Edge);
    EXPECT_EQ(ModemCellMapper::bearerTechnology(Gsm), RadioTech::GPRS);
    EXPECT_TRUE(ModemCellMapper::bearerTechnology(0).isNull());
}

TEST(ModemCellMapper, SimCodesSplitAfterTheCountryCode)
{
    ModemProperties m;
    m.hasSim = true;
    m.simOperatorIdentifier = QStringLiteral("310260");
    m.simOperatorName = QStringLiteral("T");
    CellReading r = ModemCellMapper::map(m);
    ASSERT_TRUE(r.carrier.has_value());
    EXPECT_EQ(r.carrier->mobileCountryCode, QStringLiteral("310"));
    EXPECT_EQ(r.carrier->mobileNetworkCode, QStringLiteral("260"));

    m.simOperatorIdentifier = QString(); // SIM without codes
    r = ModemCellMapper::map(m);
    ASSERT_TRUE(r.carrier.has_value());
    EXPECT_TRUE(r.carrier->mobileNetworkCode.isNull());
}
