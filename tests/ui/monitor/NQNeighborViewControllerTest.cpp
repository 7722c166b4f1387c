// The neighbour-cell list opened from the current-network screen: one
// section per neighbour with its values in the dictionary's order (RSCP and
// RSRP with dBm), and the list closing itself on the first update that
// brings no neighbour, while the current-network screen below goes on.
#include "../MonitorScreenSupport.h"
#include "UserInput.h"

#include "ui/measure/widgets/NQLineChartView.h"

#include <QRegularExpression>
#include <QTimer>

using plenvix::test::waitFor;

namespace {

using Rows = QList<QPair<QString, QString>>;

// The serving cell and the top-level signal both carry rsrp, so a single number tells which line
// of a feed the screen is showing. The neighbour is fixed at PCI 42 and -101; only its presence
// varies.
QString lteLine(double t, int rsrp, bool withNeighbour)
{
    const QString serving = QStringLiteral(
        "{\"kCTCellMonitorCellType\":\"kCTCellMonitorCellTypeServing\","
        "\"kCTCellMonitorCellRadioAccessTechnology\":\"kCTCellMonitorRadioAccessTechnologyLTE\","
        "\"kCTCellMonitorTAC\":23071,\"kCTCellMonitorCellId\":27439044,\"kCTCellMonitorPID\":31,"
        "\"kCTCellMonitorRSRP\":%1}")
                                .arg(rsrp);
    // The leading comma belongs to this string, so leaving the neighbour out leaves a valid
    // one-element array.
    const QString neighbour = QStringLiteral(
        ",{\"kCTCellMonitorCellType\":\"kCTCellMonitorCellTypeNeighbor\","
        "\"kCTCellMonitorCellRadioAccessTechnology\":\"kCTCellMonitorRadioAccessTechnologyLTE\","
        "\"kCTCellMonitorPCI\":42,\"kCTCellMonitorRSRP\":-101}");
    // Each arg call fills the lowest markers still open, so the calls must stay in this order: t
    // takes %1, the two cell strings %2 and %3 together, and rsrp %4.
    return QStringLiteral("{\"t\":%1,\"cells\":[%2%3],\"signal\":%4,"
                          "\"carrier\":{\"name\":\"中国电信\",\"mcc\":\"460\",\"mnc\":\"11\"}}")
        .arg(t)
        .arg(serving, withNeighbour ? neighbour : QString())
        .arg(rsrp);
}

} // namespace

class NeighbourCellsScreen : public MonitorScreenFixture {};

TEST_F(NeighbourCellsScreen, OneSectionPerNeighbourWithItsValues)
{
    struct Case {
        const char* feed;
        QList<Rows> sections;
    };
    // Within a section the keys ascend. The second LTE neighbour has two rows against four for the
    // first: sections of one list may differ in length.
    const QList<Case> cases{
        {"lte",
         {{{"PCI", "42"}, {"RSRP", "-101 dBm"}, {"RSRQ", "-12"}, {"UARFCN", "1825"}},
          {{"PCI", "77"}, {"RSRP", "-108 dBm"}}}},
        {"gsm", {{{"ARFCN", "75"}, {"RSSI", "-80"}}}},
        {"umts", {{{"ECN0", "-12"}, {"RSCP", "-97 dBm"}, {"SCN", "301"}, {"UARFCN", "10713"}}}},
        {"cdma", {{{"NgbrPn", "104"}, {"RefEcio", "-14"}}}},
    };
    const QRegularExpression time(QStringLiteral("^数据更新时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feed);
        useFeed(feedFixture(QString::fromLatin1(c.feed)));
        showMonitor();
        // Rows other than the last lead nowhere.
        EXPECT_TRUE(plenvix::test::clickRow(screen->tableView(), {0, 0}));
        // The stack still holds the monitor alone, so the click pushed nothing.
        EXPECT_EQ(navigation->viewControllers().size(), 1);

        std::shared_ptr<NQNeighborViewController> list = openNeighbours();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->title(), QStringLiteral("邻小区"));
        EXPECT_TRUE(time.match(list->updateTime()->text()).hasMatch()) << list->updateTime()->text().toStdString();
        TableView* table = list->selfTableView();
        // The count has to match before the loop below indexes c.sections with s.
        ASSERT_EQ(table->numberOfSections(), c.sections.size());
        for (int s = 0; s < c.sections.size(); ++s) {
            // Headings count from 1 while sections count from 0: section 0 reads "邻小区: 1".
            EXPECT_EQ(table->headerTitleForSection(s), QStringLiteral("邻小区: %1").arg(s + 1));
            EXPECT_EQ(rowsOf(table, s), c.sections[s]);
        }
        // Leaving for the list stops the sampling.
        EXPECT_FALSE(screen->sessionSecondCountTimer()->isActive());

        // All cases run in one test, so each pass takes down what it built. The accessor lets go
        // of the parser before the parser is destroyed, and the two shared instances, which
        // outlive the pass, are emptied so that no value of one feed reaches the next case.
        window.reset();
        navigation.reset();
        screen.reset();
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
        TelephonyNetworkInfo::sharedInstance().clear();
        NQSignalData::sharedInstance().setSignalDataDic(std::nullopt);
    }
}

TEST_F(NeighbourCellsScreen, LastNeighbourGoneClosesTheListAndTheMonitorGoesOn)
{
    // The middle line changes the signal but keeps the neighbour, which separates an ordinary
    // update from the one that closes the list. The last line changes both at once.
    useFeed(writeFeed(QStringLiteral("neighbour-goes"),
                      {lteLine(0, -92, true), lteLine(0.5, -97, true), lteLine(1.2, -99, false)}));
    showMonitor();
    std::shared_ptr<NQNeighborViewController> list = openNeighbours();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->selfTableView()->numberOfSections(), 1);

    // The rows below keep following the feed while the list is on top.
    ASSERT_TRUE(waitFor([&] { return monitorRow(QStringLiteral("场强")) == QStringLiteral("-97 dBm"); }, 5000))
        << monitorRow(QStringLiteral("场强")).toStdString();
    EXPECT_EQ(navigation->topViewController(), list.get());

    ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 1; }, 5000)) << "the list closes";
    EXPECT_EQ(navigation->topViewController(), screen.get());
    // Read without another wait: by the time the list is gone, the row must already hold the value
    // of the update that closed it.
    EXPECT_EQ(monitorRow(QStringLiteral("场强")), QStringLiteral("-99 dBm"));
    // Back on top, the chart is sampled again.
    EXPECT_TRUE(screen->sessionSecondCountTimer()->isActive());
    ASSERT_TRUE(waitFor([&] { return !screen->lineChartView()->dataArray().isEmpty(); }, 3000));
    // With -99 the stored value is 53.
    EXPECT_EQ(screen->lineChartView()->dataArray().last(), -99.0 + 140.0 + 12.0);
}

TEST_F(NeighbourCellsScreen, OpenedWithoutNeighboursIsEmptyUntilTheNextUpdateClosesIt)
{
    // The second line differs only in its signal, so it is an update that still brings no
    // neighbour.
    useFeed(writeFeed(QStringLiteral("no-neighbour"), {lteLine(0, -92, false), lteLine(0.6, -93, false)}));
    showMonitor();
    ASSERT_EQ(monitorRows().last().first, QStringLiteral("邻小区")) << "the row is there without neighbours too";
    std::shared_ptr<NQNeighborViewController> list = openNeighbours();
    ASSERT_TRUE(list);
    // Having no sections does not close the list by itself; it stays on top until an update
    // arrives.
    EXPECT_EQ(list->selfTableView()->numberOfSections(), 0);
    EXPECT_EQ(navigation->topViewController(), list.get());
    ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 1; }, 5000));
    // -93 comes from the second line, which shows that this update had arrived when the list
    // closed.
    EXPECT_EQ(monitorRow(QStringLiteral("场强")), QStringLiteral("-93 dBm"));
}

TEST_F(NeighbourCellsScreen, UnitGoesOnlyWithRscpAndRsrp)
{
    // The values come as int, string and double, and the unit depends on the key alone: the string
    // "-88" gets it under RSCP, while lower-case "rsrp" goes without because the match is
    // case-sensitive.
    const struct {
        const char* key;
        QVariant value;
        const char* shown;
    } cases[] = {{"RSRP", -101, "-101 dBm"}, {"RSCP", QStringLiteral("-88"), "-88 dBm"}, {"RSSI", -70, "-70"},
                 {"RSRQ", -10.5, "-10.5"},   {"PCI", 42, "42"},                          {"rsrp", -1, "-1"}};
    for (const auto& c : cases)
        EXPECT_EQ(NQNeighborViewController::detailText(QString::fromLatin1(c.key), c.value), QString::fromUtf8(c.shown))
            << c.key;
}
