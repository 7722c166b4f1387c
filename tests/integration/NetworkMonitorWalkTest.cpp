// A walk with the demo cell feed, configured as a user does it
// (PLENVIX_CELL_FEED=scripts/peers/cell-feed-demo.jsonl): the current-network
// rows and chart follow the signal, the hand-over to another cell and the
// drop from LTE to UMTS; the neighbour list, open meanwhile, follows too and
// closes itself when the UMTS cell brings no neighbour. The recorded feed
// sets the pace (about 20 s).
//
// With PLENVIX_SCREENSHOT_DIR set, the screens of the walk are saved there
// as network-monitor-walk-*.png and neighbour-cells-walk.png
// (scripts/screenshots.sh).
#include "../ui/MonitorScreenSupport.h"
#include "ScreenshotWhenAsked.h"

#include "ui/measure/widgets/NQLineChartView.h"

#include <QDir>

using namespace plenvix::test;

namespace {

class NetworkMonitorWalk : public MonitorScreenFixture {
protected:
    void saveScreen(const QString& name)
    {
        saveScreenshotWhenAsked(window.get(), name + QStringLiteral(".png"));
    }
};

} // namespace

TEST_F(NetworkMonitorWalk, DemoFeedMovesTheRowsTheChartAndTheNeighbours)
{
    const QByteArray variable = CellMonitorService::FeedEnvironmentVariable.toLatin1();
    const QByteArray before = qgetenv(variable.constData());
    qputenv(variable.constData(), plenvix::test::sourcePath(QStringLiteral("scripts/peers/cell-feed-demo.jsonl")).toLocal8Bit());
    std::unique_ptr<CellFeedSource> source = CellMonitorService::createConfiguredSource();
    if (before.isNull())
        qunsetenv(variable.constData());
    else
        qputenv(variable.constData(), before);
    ASSERT_EQ(source->name(), QStringLiteral("recorded feed"));
    useSource(std::move(source));
    ASSERT_TRUE(waitFor([this] { return parser->cellArray().has_value(); }));
    showMonitor();

    EXPECT_EQ(monitorRow(QStringLiteral("场强")), QStringLiteral("-92 dBm"));
    EXPECT_EQ(monitorRow(QStringLiteral("PCI")), QStringLiteral("31"));
    ASSERT_TRUE(waitFor([&] { return screen->lineChartView()->dataArray().size() >= 2; }, 4000));
    saveScreen(QStringLiteral("network-monitor-walk-1"));

    ASSERT_TRUE(waitFor([&] { return monitorRow(QStringLiteral("场强")) == QStringLiteral("-99 dBm"); }, 8000));
    // The hand-over: another cell, another PCI.
    ASSERT_TRUE(waitFor([&] { return monitorRow(QStringLiteral("PCI")) == QStringLiteral("42"); }, 8000));
    EXPECT_EQ(monitorRow(QStringLiteral("场强")), QStringLiteral("-90 dBm"));
    EXPECT_EQ(monitorRow(QStringLiteral("CI")), QString::number(27439146 & 0xFF));
    // Once a second the chart took the signal of the moment: -92, then -99.
    const QList<double> values = screen->lineChartView()->dataArray();
    ASSERT_GE(values.size(), 8);
    EXPECT_EQ(values.first(), -92.0 + 140.0 + 12.0);
    EXPECT_TRUE(values.contains(-99.0 + 140.0 + 12.0));
    for (double v : values)
        EXPECT_TRUE(v == 60.0 || v == 53.0 || v == 62.0) << v;
    ASSERT_TRUE(waitFor([&] { return screen->lineChartView()->dataArray().last() == 62.0; }, 3000));
    saveScreen(QStringLiteral("network-monitor-walk-2"));

    std::shared_ptr<NQNeighborViewController> list = openNeighbours();
    ASSERT_TRUE(list);
    const QList<QPair<QString, QString>> neighbour{
        {"PCI", "31"}, {"RSRP", "-104 dBm"}, {"RSRQ", "-13"}, {"UARFCN", "1825"}};
    EXPECT_EQ(rowsOf(list->selfTableView(), 0), neighbour);
    saveScreen(QStringLiteral("neighbour-cells-walk"));

    // The drop to UMTS brings no neighbour: the list closes, and the rows are
    // those of a UMTS cell.
    ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 1; }, 15000));
    const QList<QPair<QString, QString>> umts{{"运营商", "中国电信"}, {"网络类型", "UMTS"}, {"MCC", "460"},
                                              {"MNC", "11"},        {"场强", "-88"},      {"邻小区", ""}};
    EXPECT_EQ(monitorRows(), umts);
    ASSERT_TRUE(waitFor([&] { return screen->lineChartView()->dataArray().last() == -88.0 + 140.0 + 12.0; }, 3000));
    saveScreen(QStringLiteral("network-monitor-walk-3"));
}
