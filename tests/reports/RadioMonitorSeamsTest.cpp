// The radio monitor installed behind the radio seams: a recorded cell feed
// drives the parser, and a report row's snapshots, its record line, the
// live signal source and the test-script request's radio values all read
// what the feed carried.
#include "QtGTestPrinters.h"
#include "ReportTestSupport.h"
#include "TestSupport.h"

#include "config/NQScriptRequestRadioValues.h"
#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/telephony/CellMonitorService.h"
#include "platform/telephony/RecordedFeedSource.h"
#include "platform/telephony/TelephonyNetworkInfo.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQLiveSignalSource.h"
#include "radio/NQSignalData.h"
#include "reports/NQMonitorRadioPort.h"
#include "reports/NQReportPing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

using namespace reporttest;

namespace {

// A recorded LTE feed is played through the cell monitor into a parser, and the tests then read
// the outcome through the static accessors the rest of the program uses. The fixture waits until
// the parser holds cells before it installs the seams, because a snapshot or a request taken
// earlier would have no cell to read. The place does not come from the fixture: a test hands the
// parser a provider with a fixed province and city, and until then the stored home location stands
// in.
class FixedPlace : public NQPositionProvider {
public:
    FixedPlace(const QString& prov, const QString& city)
    {
        m_values.PROV = prov;
        m_values.CITY = city;
    }
    NQPositionSnapshot positionSnapshot() const override { return m_values; }

private:
    NQPositionSnapshot m_values;
};

class RadioMonitorSeams : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The network info is shared by the whole process, so it is cleared before and after a
        // test to keep values from leaking between tests.
        TelephonyNetworkInfo::sharedInstance().clear();
        // The expected network mode 8 depends on this answer: with Wi-Fi on, the same LTE cell
        // would be reported as mode 6.
        NQSignalData::setWifiReachabilityProbe([] { return false; });
        const QString feed = plenvix::test::sourcePath(QStringLiteral("tests/radio/fixtures/lte-serving.jsonl"));
        parser = std::make_unique<NQCellMonitorParser>(std::make_unique<NQCellMonitor>(
            std::make_unique<CellMonitorService>(std::make_unique<RecordedFeedSource>(feed))));
        // Events are pumped by hand because no application loop runs here. The wait ends as soon
        // as the parser has cells and gives up after ten seconds.
        QDeadlineTimer deadline(10000);
        while (!parser->cellArray() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // A failure here skips the test body, but TearDown still runs, so it also has to cope with
        // seams that were not installed.
        ASSERT_TRUE(parser->cellArray().has_value()) << "the recorded feed reaches the parser";
        installRadioMonitorSeams(*parser);
    }
    void TearDown() override
    {
        // The seams were given the parser by reference, so they are taken down before it is
        // destroyed.
        uninstallRadioMonitorSeams();
        parser.reset();
        NQSignalData::setWifiReachabilityProbe(nullptr);
        TelephonyNetworkInfo::sharedInstance().clear();
    }
    std::unique_ptr<NQCellMonitorParser> parser;
};

} // namespace

TEST_F(RadioMonitorSeams, ReportRowSnapshotsAndLineComeFromTheFedCell)
{
    parser->setPositionProvider(std::make_unique<FixedPlace>(QStringLiteral("广东省"), QStringLiteral("广州市")));
    std::shared_ptr<NQRadioPort> port = NQRadioPort::current();
    // The cast proves that the monitor's own port is installed; the checks below would otherwise
    // describe some other port.
    ASSERT_NE(dynamic_cast<NQMonitorRadioPort*>(port.get()), nullptr);

    port->parse();
    const int begin = port->takeSnapshot();
    const int end = port->takeSnapshot();
    ASSERT_GT(begin, 0);
    EXPECT_EQ(end, begin + 1) << "each snapshot is a row of its own, stored by the parser";
    EXPECT_EQ(NQSignalData::snapshotWithId(end)._id(), end);

    NQReportPing r;
    r.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
    r.setBeginSignalId(begin);
    r.setEndSignalId(end);
    r.setDESURL(QStringLiteral("192.0.2.1"));
    const QStringList f = resultFields(r.toReportStr());
    ASSERT_EQ(f.size(), 42);
    // Network mode, MCC, MNC; cell, TAC, eNodeB, cell, PCI, RSRP, SINR, RSRQ.
    EXPECT_EQ(f.mid(9, 3), (QStringList{"8", "460", "01"}));
    // The radio block starts at index 9, so index 18 is its tenth field.
    EXPECT_EQ(f.mid(18, 8), (QStringList{"103", "4660", "74565", "103", "123", "-95", "12", "-10"}));
    // Place names travel as the hex of their UTF-8 bytes: three characters of three bytes become
    // 18 digits.
    EXPECT_EQ(f.at(29), QString::fromLatin1(QStringLiteral("广东省").toUtf8().toHex()));
    EXPECT_EQ(f.at(30), QString::fromLatin1(QStringLiteral("广州市").toUtf8().toHex()));

    // The base-station lookups and server queries read the same live state.
    EXPECT_EQ(NQLiveSignalSource::text(NQLiveSignalSource::TAC), QStringLiteral("4660"));
    EXPECT_EQ(NQLiveSignalSource::text(NQLiveSignalSource::CellId), QStringLiteral("103"));
    EXPECT_EQ(NQLiveSignalSource::carrierName(), QStringLiteral("联通"));
    EXPECT_EQ(port->liveText(QStringLiteral("PROV")), QStringLiteral("广东省"));
}

TEST_F(RadioMonitorSeams, ScriptRequestReadsCodesAndPlaceFromTheParser)
{
    UserDefaults::standard().setString(QStringLiteral("浙江省"), DefaultsKeys::PhoneLocationProv);
    UserDefaults::standard().setString(QStringLiteral("杭州市"), DefaultsKeys::PhoneLocationCity);

    NQScriptRequestRadioValues v = NQScriptRequestRadioValues::current();
    EXPECT_EQ(v.opercode, QStringLiteral("2")) << "network 01";
    EXPECT_EQ(v.ncode, QStringLiteral("8")) << "LTE outside network 11";
    EXPECT_EQ(v.prov, QStringLiteral("浙江省")) << "no place known yet: the stored home location";
    EXPECT_EQ(v.city, QStringLiteral("杭州市"));

    parser->setPositionProvider(std::make_unique<FixedPlace>(QStringLiteral("广东省"), QStringLiteral("广州市")));
    // The values are a copy taken at the time of the call, so they are fetched again after the
    // provider is set. The place now comes from the provider, although the stored home location is
    // still there.
    v = NQScriptRequestRadioValues::current();
    EXPECT_EQ(v.prov, QStringLiteral("广东省"));
    EXPECT_EQ(v.city, QStringLiteral("广州市"));
    EXPECT_EQ(v.opercode, QStringLiteral("2"));
}
