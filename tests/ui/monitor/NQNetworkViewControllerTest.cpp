// The current-network screen over recorded cell feeds: the rows of each
// serving technology in their order, with "dBm" where the technology's
// signal takes it; no rows at all without values; the chart fed once a
// second with the serving signal; the update label, or the note where no
// cell can be read; the rows following the feed as it changes, also when
// the service is lost.
#include "../MonitorScreenSupport.h"

#include "ui/measure/widgets/NQLineChartView.h"

#include <QRegularExpression>
#include <QTimer>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

using Rows = QList<QPair<QString, QString>>;

const QString kServingLte = QStringLiteral(
    "\"kCTCellMonitorCellType\":\"kCTCellMonitorCellTypeServing\","
    "\"kCTCellMonitorCellRadioAccessTechnology\":\"kCTCellMonitorRadioAccessTechnologyLTE\"");
const QString kNeighbourLte = QStringLiteral(
    "\"kCTCellMonitorCellType\":\"kCTCellMonitorCellTypeNeighbor\","
    "\"kCTCellMonitorCellRadioAccessTechnology\":\"kCTCellMonitorRadioAccessTechnologyLTE\"");

// One feed line at t seconds with the given cells and carrier name.
QString feedLine(double t, const QStringList& cells, int signal, const QString& carrier = QStringLiteral("中国电信"))
{
    QStringList objects;
    for (const QString& c : cells)
        objects << QLatin1Char('{') + c + QLatin1Char('}');
    return QStringLiteral("{\"t\":%1,\"cells\":[%2],\"signal\":%3,"
                          "\"carrier\":{\"name\":\"%4\",\"mcc\":\"460\",\"mnc\":\"11\"},"
                          "\"rat\":\"CTRadioAccessTechnologyLTE\"}")
        .arg(t)
        .arg(objects.join(QLatin1Char(',')))
        .arg(signal)
        .arg(carrier);
}

QString lteServing(int rsrp, int pci = 31)
{
    return kServingLte + QStringLiteral(",\"kCTCellMonitorTAC\":23071,\"kCTCellMonitorCellId\":27439044,"
                                        "\"kCTCellMonitorPID\":%1,\"kCTCellMonitorRSRP\":%2")
                             .arg(pci)
                             .arg(rsrp);
}

QString lteNeighbour(int pci, int rsrp)
{
    return kNeighbourLte + QStringLiteral(",\"kCTCellMonitorPCI\":%1,\"kCTCellMonitorRSRP\":%2").arg(pci).arg(rsrp);
}

} // namespace

class NetworkMonitorScreen : public MonitorScreenFixture {};

TEST_F(NetworkMonitorScreen, RowsOfEachTechnologyInOrderWithTheirUnits)
{
    struct Case {
        const char* feed;
        Rows rows; // "邻小区" follows them
        int rscp;
    };
    const QList<Case> cases{
        {"lte",
         {{"运营商", "中国电信"}, {"网络类型", "LTE"}, {"MCC", "460"}, {"MNC", "11"}, {"TAC", "23071"},
          {"ECI", "27439044"}, {"eNBID", "107183"}, {"CI", "196"}, {"PCI", "31"}, {"场强", "-92 dBm"},
          {"BandClass", "3"}, {"E-ARFCN", "1825"}, {"SINR", "14"}, {"RSSI", "-63"}},
         -92},
        {"tdscdma",
         {{"运营商", "中国移动"}, {"网络类型", "TD-SCDMA"}, {"MCC", "460"}, {"MNC", "00"}, {"UARFCN", "10055"},
          {"LAC", "10811"}, {"CI", "9029"}, {"场强", "-80 dBm"}},
         -80},
        {"cdma",
         {{"运营商", "中国电信"}, {"网络类型", "CDMA-1X"}, {"MCC", "460"}, {"MNC", "03"}, {"SID", "13824"},
          {"NID", "1"}, {"BID", "6699"}, {"场强", "-75 dBm"}, {"Ecio", "-8"}},
         -75},
        // GSM and UMTS show the strength without the unit.
        {"gsm",
         {{"运营商", "中国移动"}, {"网络类型", "GSM"}, {"MCC", "460"}, {"MNC", "00"}, {"LAC", "10811"},
          {"CI", "19549"}, {"场强", "-71"}},
         -71},
        {"umts", {{"运营商", "中国联通"}, {"网络类型", "UMTS"}, {"MCC", "460"}, {"MNC", "01"}, {"场强", "-85"}}, -85},
        {"evdo", {{"运营商", "中国电信"}, {"网络类型", "EVDO"}, {"MCC", "460"}, {"MNC", "03"}, {"场强", "-80"}}, -80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feed);
        useFeed(feedFixture(QString::fromLatin1(c.feed)));
        showMonitor();
        Rows expected = c.rows;
        expected.append({QStringLiteral("邻小区"), QString()});
        EXPECT_EQ(monitorRows(), expected);
        EXPECT_EQ(screen->rscp(), c.rscp);
        EXPECT_EQ(screen->lineChartView()->titleText(), QStringLiteral("场强(dBm)"));
        TableViewCell* last = screen->tableView()->cellForRowAtIndexPath({0, int(c.rows.size())});
        ASSERT_TRUE(last);
        EXPECT_EQ(last->accessoryType(), TableViewCell::Accessory::DisclosureIndicator);
        EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(screen->tableView(), {0, 0}), 30);
        EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(screen->tableView(), {0, int(c.rows.size())}), 44);
        window.reset();
        navigation.reset();
        screen.reset();
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
        TelephonyNetworkInfo::sharedInstance().clear();
        NQSignalData::sharedInstance().setSignalDataDic(std::nullopt);
    }
}

TEST_F(NetworkMonitorScreen, WithoutAnyValueTheTableHasNoRowsAtAll)
{
    useFeed(feedFixture(QStringLiteral("none")));
    showMonitor();
    EXPECT_TRUE(monitorRows().isEmpty()) << "not even 邻小区";
    EXPECT_EQ(screen->rscp(), 0);
    screen->secondTimerMethod();
    EXPECT_TRUE(screen->lineChartView()->dataArray().isEmpty());
    // The chart stays in the header above the empty table.
    QWidget* header = screen->tableView()->headerViewForSection(0);
    ASSERT_TRUE(header);
    EXPECT_EQ(screen->lineChartView()->parentWidget(), header);
    EXPECT_EQ(header->height(), 140);
}

TEST_F(NetworkMonitorScreen, MissingOrEmptyValuesGiveNoRow)
{
    // An LTE cell without RSRP under a SIM without an operator name.
    useFeed(writeFeed(QStringLiteral("no-rsrp"),
                      {feedLine(0, {kServingLte + QStringLiteral(",\"kCTCellMonitorTAC\":23071,\"kCTCellMonitorCellId\":27439044,"
                                                              "\"kCTCellMonitorPID\":5")},
                                0, QString())}));
    showMonitor();
    const Rows expected{{"网络类型", "LTE"}, {"MCC", "460"}, {"MNC", "11"},   {"TAC", "23071"}, {"ECI", "27439044"},
                        {"eNBID", "107183"}, {"CI", "196"},   {"PCI", "5"}, {"邻小区", ""}};
    EXPECT_EQ(monitorRows(), expected);
    EXPECT_EQ(screen->rscp(), 0);
    screen->secondTimerMethod();
    EXPECT_TRUE(screen->lineChartView()->dataArray().isEmpty()) << "no signal, no sample";
}

TEST_F(NetworkMonitorScreen, AddingAnItemKeepsTheFirstValueAndSkipsEmptyOnes)
{
    useFeed(feedFixture(QStringLiteral("none")));
    showMonitor();
    screen->addServerCellInfoItem(QStringLiteral("A"), QStringLiteral("1"));
    screen->addServerCellInfoItem(QStringLiteral("A"), QStringLiteral("2"));
    screen->addServerCellInfoItem(QStringLiteral("B"), QString(""));
    screen->addServerCellInfoItem(QStringLiteral("C"), QVariant());
    screen->addServerCellInfoItem(QStringLiteral("D"), 0);
    EXPECT_EQ(screen->sortArray(), (QStringList{"A", "D"})) << "the feed has no value of its own";
    EXPECT_EQ(screen->serverCell().value(QStringLiteral("A")).toString(), QStringLiteral("1"));
}

TEST_F(NetworkMonitorScreen, ChartTakesTheServingSignalOnEveryTick)
{
    useFeed(feedFixture(QStringLiteral("lte")));
    showMonitor();
    NQLineChartView* chart = screen->lineChartView();
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->valueOffset(), -140);
    EXPECT_EQ(chart->size(), QSize(290, 120));
    EXPECT_TRUE(chart->dataArray().isEmpty()) << "appearing refreshes without a sample";

    // The timer samples once a second: -92 dBm is stored as -92 + 140 + 12.
    ASSERT_TRUE(screen->sessionSecondCountTimer());
    EXPECT_TRUE(screen->sessionSecondCountTimer()->isActive());
    EXPECT_EQ(screen->sessionSecondCountTimer()->interval(), 1000);
    ASSERT_TRUE(waitFor([&] { return !chart->dataArray().isEmpty(); }, 3000));
    EXPECT_EQ(chart->dataArray().first(), 60.0);

    // Reloads make a new header each time; the chart and its values move on.
    for (int i = 0; i < 70; ++i)
        screen->secondTimerMethod();
    EXPECT_EQ(chart->dataArray().size(), NQLineChartView::capacityForWidth(290));
    EXPECT_EQ(chart->dataArray().size(), 59);
    EXPECT_EQ(chart->parentWidget(), screen->tableView()->headerViewForSection(0));
}

// The update time shows wherever cells can be read (a recorded feed here;
// ModemManager in the modem tests); where the monitor has no source of
// cells at all the note says that no modem was found.
TEST_F(NetworkMonitorScreen, UpdateLabelShowsTheTimeWhereCellsCanBeRead)
{
    const QRegularExpression time(QStringLiteral("^数据更新时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    useFeed(feedFixture(QStringLiteral("gsm")));
    showMonitor();
    EXPECT_TRUE(time.match(screen->updateTime()->text()).hasMatch()) << screen->updateTime()->text().toStdString();

    window.reset();
    navigation.reset();
    screen.reset();
    useSource(nullptr);
    showMonitor();
    EXPECT_EQ(screen->updateTime()->text(), NQNetworkViewController::NoModemNote);
    EXPECT_TRUE(screen->updateTime()->wordWrap());
}

// Service lost altogether (an update with no cell and no bearer): the
// serving cell's rows go, the signal no longer feeds the chart, and the
// next snapshot stores no cell. A serving cell coming back shows again.
TEST_F(NetworkMonitorScreen, LostServiceReadsAsNoService)
{
    const QString lost = QStringLiteral("{\"t\":1,\"cells\":[],\"signal\":0,"
                                        "\"carrier\":{\"name\":\"中国电信\",\"mcc\":\"460\",\"mnc\":\"11\"}}");
    const QString lostWithNeighbour = QStringLiteral("{\"t\":2,\"cells\":[{%1}],\"signal\":0,"
                                                     "\"carrier\":{\"name\":\"中国电信\",\"mcc\":\"460\",\"mnc\":\"11\"}}")
                                          .arg(lteNeighbour(42, -115));
    useFeed(writeFeed(QStringLiteral("lost"), {feedLine(0, {lteServing(-92), lteNeighbour(42, -101)}, -92), lost,
                                               lostWithNeighbour, feedLine(3, {lteServing(-97)}, -97)}));
    showMonitor();
    screen->sessionSecondCountTimer()->stop();
    ASSERT_EQ(monitorRow(QStringLiteral("PCI")), QStringLiteral("31"));
    const Rows noService{{"运营商", "中国电信"}, {"MCC", "460"}, {"MNC", "11"}, {"邻小区", ""}};
    ASSERT_TRUE(waitFor([&] { return monitorRows() == noService; }, 3000)) << ::testing::PrintToString(monitorRows());
    EXPECT_EQ(screen->rscp(), 0);
    const int lostId = NQMonitorParserAccess::parser().getSingnalData()._id();
    const NQSignalData lostSnapshot = NQSignalData::snapshotWithId(lostId);
    EXPECT_EQ(lostSnapshot._id(), lostId);
    EXPECT_FALSE(lostSnapshot.signalDataDic().has_value());

    // A neighbour heard without service is no serving cell either.
    ASSERT_TRUE(waitFor([&] { return parser->neighborArray().size() == 1 && parser->cellArray()->size() == 1; }, 3000));
    screen->cellInfoCallBack();
    EXPECT_EQ(monitorRows(), noService);

    ASSERT_TRUE(waitFor([&] { return monitorRow(QStringLiteral("场强")) == QStringLiteral("-97 dBm"); }, 3000))
        << ::testing::PrintToString(monitorRows());
    EXPECT_EQ(monitorRow(QStringLiteral("PCI")), QStringLiteral("31"));
    const NQSignalData back = NQSignalData::snapshotWithId(NQMonitorParserAccess::parser().getSingnalData()._id());
    ASSERT_TRUE(back.signalDataDic().has_value());
}

TEST_F(NetworkMonitorScreen, RowsFollowTheFeedAsItChanges)
{
    useFeed(writeFeed(QStringLiteral("changing"),
                      {feedLine(0, {lteServing(-92), lteNeighbour(42, -101)}, -92),
                       feedLine(1.5, {lteServing(-99), lteNeighbour(42, -96)}, -99),
                       feedLine(3.0, {lteServing(-90, 42), lteNeighbour(31, -104)}, -90)}));
    showMonitor();
    // Notifications alone refresh the rows: the sampling timer stays out.
    screen->sessionSecondCountTimer()->stop();
    QStringList seen{monitorRow(QStringLiteral("场强"))};
    ASSERT_TRUE(waitFor([&] {
        const QString now = monitorRow(QStringLiteral("场强"));
        if (now != seen.last())
            seen << now;
        return now == QStringLiteral("-90 dBm");
    }, 10000)) << seen.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(seen.first(), QStringLiteral("-92 dBm"));
    EXPECT_EQ(monitorRow(QStringLiteral("PCI")), QStringLiteral("42"));
    EXPECT_TRUE(screen->lineChartView()->dataArray().isEmpty());
}
