// The current-network and neighbour-cell screens over a fake ModemManager
// on a private bus: what each modem fixture shows, row by row, once the
// feed has polled it, and the neighbour list of each, duplicated neighbour
// rows of the modem kept once.
#include "../ui/MonitorScreenSupport.h"
#include "FakeModemManager.h"
#include "PrivateSystemBus.h"

#include "platform/telephony/ModemManagerSource.h"

#include <QRegularExpression>

using namespace plenvix::test;

namespace {

using Rows = QList<QPair<QString, QString>>;

class NetworkMonitorModem : public MonitorScreenFixture {
protected:
    void SetUp() override
    {
        MonitorScreenFixture::SetUp();
        QString why;
        if (!FakeModemManager::available(&why))
            GTEST_SKIP() << why.toStdString();
        if (!bus.start(&why))
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override
    {
        MonitorScreenFixture::TearDown();
        modem.stop();
    }

    PrivateSystemBus bus;
    FakeModemManager modem;
};

} // namespace

TEST_F(NetworkMonitorModem, EachModemShowsItsServingCellAndNeighbours)
{
    struct Case {
        const char* fixture;
        Rows rows; // "邻小区" follows them
        QList<Rows> neighbours;
    };
    const QList<Case> cases{
        {"lte",
         {{"运营商", "中国电信"}, {"网络类型", "LTE"}, {"MCC", "460"}, {"MNC", "11"}, {"TAC", "23071"},
          {"ECI", "27440068"}, {"eNBID", "107187"}, {"CI", "196"}, {"PCI", "31"}, {"场强", "-95 dBm"},
          {"SINR", "12.4"}, {"RSSI", "-70"}},
         {{{"PCI", "42"}, {"RSRP", "-101 dBm"}, {"RSRQ", "-12"}, {"UARFCN", "1825"}},
          {{"PCI", "59"}, {"RSRP", "-108 dBm"}, {"RSRQ", "-14.5"}, {"UARFCN", "100"}}}},
        {"gsm",
         {{"运营商", "中国移动"}, {"网络类型", "GSM"}, {"MCC", "460"}, {"MNC", "00"}, {"LAC", "10811"},
          {"CI", "19549"}, {"场强", "-71"}},
         {{{"ARFCN", "75"}, {"RSSI", "-81"}}}},
        {"umts",
         {{"运营商", "中国联通"}, {"网络类型", "UMTS"}, {"MCC", "460"}, {"MNC", "01"}, {"场强", "-85"}},
         {{{"ECN0", "-9"}, {"RSCP", "-92 dBm"}, {"SCN", "301"}, {"UARFCN", "10713"}}}},
        {"tdscdma",
         {{"运营商", "中国移动"}, {"网络类型", "TD-SCDMA"}, {"MCC", "460"}, {"MNC", "00"}, {"UARFCN", "10087"},
          {"LAC", "10811"}, {"CI", "9029"}, {"场强", "-80 dBm"}},
         {{{"PCI", "78"}, {"RSCP", "-90 dBm"}, {"UARFCN", "10087"}}}},
        {"cdma",
         {{"运营商", "中国电信"}, {"网络类型", "EVDO"}, {"MCC", "460"}, {"MNC", "03"}, {"SID", "13824"}, {"NID", "1"},
          {"BID", "6699"}, {"场强", "-75 dBm"}, {"Ecio", "-7"}},
         {{{"NgbrPn", "160"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        QString why;
        ASSERT_TRUE(modem.start(bus.address(), QString::fromLatin1(c.fixture), &why)) << why.toStdString();
        useSource(std::make_unique<ModemManagerSource>(bus.address(), 200));
        showMonitor();
        Rows expected = c.rows;
        expected.append({QStringLiteral("邻小区"), QString()});
        // The signal values come with the second poll, after Signal.Setup.
        waitFor([&] { return monitorRows() == expected; }, 10000);
        EXPECT_EQ(monitorRows(), expected);

        std::shared_ptr<NQNeighborViewController> list = openNeighbours();
        ASSERT_TRUE(list);
        TableView* table = list->selfTableView();
        waitFor([&] { return table->numberOfSections() == c.neighbours.size(); }, 5000);
        ASSERT_EQ(table->numberOfSections(), c.neighbours.size());
        for (int s = 0; s < c.neighbours.size(); ++s) {
            EXPECT_EQ(table->headerTitleForSection(s), QStringLiteral("邻小区: %1").arg(s + 1));
            EXPECT_EQ(rowsOf(table, s), c.neighbours[s]);
        }

        window.reset();
        navigation.reset();
        screen.reset();
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
        modem.stop();
        TelephonyNetworkInfo::sharedInstance().clear();
        NQSignalData::sharedInstance().setSignalDataDic(std::nullopt);
    }
}

// On this platform ModemManager reads the cells: the update label shows the
// time; where no ModemManager is on the bus the note says so. A modem that
// loses its service (no cell, no access technology) takes its serving cell
// off the screen and out of the next snapshot.
TEST_F(NetworkMonitorModem, UpdateTimeWithAModemAndNoServingCellOnceServiceIsLost)
{
    const QRegularExpression time(QStringLiteral("^数据更新时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));

    // No ModemManager on the bus yet: nothing can read cells here.
    useSource(std::make_unique<ModemManagerSource>(bus.address(), 200));
    showMonitor();
    ASSERT_TRUE(waitFor([&] {
        screen->cellInfoCallBack();
        return screen->updateTime()->text() == NQNetworkViewController::NoModemManagerNote;
    }, 5000)) << screen->updateTime()->text().toStdString();
    window.reset();
    navigation.reset();
    screen.reset();
    NQMonitorParserAccess::setParser(nullptr);
    parser.reset();

    QString why;
    ASSERT_TRUE(modem.start(bus.address(), QStringLiteral("lte"), &why)) << why.toStdString();
    useSource(std::make_unique<ModemManagerSource>(bus.address(), 200));
    showMonitor();
    ASSERT_TRUE(waitFor([&] { return monitorRow(QStringLiteral("场强")) == QStringLiteral("-95 dBm"); }, 10000))
        << ::testing::PrintToString(monitorRows());
    EXPECT_TRUE(time.match(screen->updateTime()->text()).hasMatch()) << screen->updateTime()->text().toStdString();

    ASSERT_TRUE(modem.loadFixture(QStringLiteral("lte-lost")));
    const Rows noService{{"运营商", "中国电信"}, {"MCC", "460"}, {"MNC", "11"}, {"邻小区", ""}};
    ASSERT_TRUE(waitFor([&] { return monitorRows() == noService; }, 10000)) << ::testing::PrintToString(monitorRows());
    EXPECT_TRUE(time.match(screen->updateTime()->text()).hasMatch()) << screen->updateTime()->text().toStdString();
    const NQSignalData snapshot = NQSignalData::snapshotWithId(NQMonitorParserAccess::parser().getSingnalData()._id());
    EXPECT_FALSE(snapshot.signalDataDic().has_value());
}

// Where cells cannot be read the note says why, in the screen's language and
// of this system only: ModemManager not running; running without a modem;
// a modem that tells no cell (no cell list, no location). The note follows
// the bus: a modem that comes, changes or goes changes it at the next poll.
TEST_F(NetworkMonitorModem, TheNoteSaysWhyCellsCannotBeRead)
{
    const QRegularExpression time(QStringLiteral("^数据更新时间："));
    // Without a modem the source polls every ten seconds.
    const auto noteBecomes = [this](const QString& expected) {
        return waitFor([&] {
            screen->cellInfoCallBack();
            return screen->updateTime()->text() == expected;
        }, 15000);
    };
    useSource(std::make_unique<ModemManagerSource>(bus.address(), 200));
    showMonitor();
    ASSERT_TRUE(noteBecomes(NQNetworkViewController::NoModemManagerNote)) << screen->updateTime()->text().toStdString();
    EXPECT_TRUE(screen->updateTime()->wordWrap());

    // ModemManager comes, with a modem that tells no cell.
    QString why;
    ASSERT_TRUE(modem.start(bus.address(), QStringLiteral("no-cell-info"), &why)) << why.toStdString();
    ASSERT_TRUE(noteBecomes(NQNetworkViewController::NoCellInfoNote)) << screen->updateTime()->text().toStdString();

    // The modem serves a cell list no more, but its location names the cell:
    // cells are read.
    ASSERT_TRUE(modem.loadFixture(QStringLiteral("lte-unsupported")));
    ASSERT_TRUE(waitFor([&] {
        screen->cellInfoCallBack();
        return time.match(screen->updateTime()->text()).hasMatch();
    }, 8000)) << screen->updateTime()->text().toStdString();

    // The modem goes away: ModemManager lists none.
    ASSERT_TRUE(modem.removeModem());
    ASSERT_TRUE(noteBecomes(NQNetworkViewController::NoModemNote)) << screen->updateTime()->text().toStdString();

    // No note names another system.
    for (const QString& note : {NQNetworkViewController::NoModemManagerNote, NQNetworkViewController::NoModemNote,
                                NQNetworkViewController::NoCellInfoNote}) {
        EXPECT_TRUE(note.startsWith(QStringLiteral("注: ")));
        for (const char* foreign : {"iOS", "苹果", "Android", "Windows"})
            EXPECT_FALSE(note.contains(QString::fromUtf8(foreign))) << note.toStdString();
    }
}
