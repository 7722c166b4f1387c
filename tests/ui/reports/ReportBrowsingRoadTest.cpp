// Browsing the stored results as a tester does: the report menu, the list
// of a kind (newest run first), the run's detail with its targets, back to
// the list and on to another kind.
#include "../ReportStoreFixture.h"
#include "UserInput.h"

#include "TestSupport.h"
#include "config/NQHttpConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportTraceRoute.h"
#include "ui/reports/NQReportDetailViewController.h"
#include "ui/reports/NQReportListViewController.h"
#include "ui/reports/NQReportMainController.h"
#include "ui/reports/NQReportValueCell.h"

#include <gtest/gtest.h>

using namespace reportscreens;
using plenvix::test::waitFor;

namespace {

class ReportBrowsingRoad : public ReportStoreTest {
protected:
    // A web page run of two targets, started at `start`.
    static int addPageRun(const QString& start, const QString& pageDelay)
    {
        const int run = addRun(4, 3, QStringLiteral("门户网站"), start);
        NQReportHttp table;
        for (const QString& name : {QStringLiteral("新浪"), QStringLiteral("网易新闻首页")}) {
            insertRow(table.getTableName(),
                      {{"taskId", run}, {"taskTypeId", 3}, {"DESNAME", name}, {"PAGEDELAY", pageDelay},
                       {"DESIP", "192.0.2.80"}, {"RATE", "262144"}, {"PAGESIZE", "483211"}, {"STATE", "1"},
                       {"upload", 0}, {"netType", "4G"}, {"beginSignalId", -1}});
        }
        return run;
    }
};

} // namespace

TEST_F(ReportBrowsingRoad, MenuThenListNewestFirstThenDetail)
{
    NQHttpConfig pages;
    for (const auto& [name, dest] : {std::pair{"新浪", "http://www.sina.com.cn/"},
                                    std::pair{"网易新闻首页", "http://news.163.com/special/index-of-the-day.html"}})
        insertRow(pages.getTableName(), {{"ID", 3}, {"Name", "门户网站"}, {"DesName", name}, {"Dest", dest}});
    addPageRun(QStringLiteral("2026-06-01 09:00:00"), QStringLiteral("410"));
    addPageRun(QStringLiteral("2026-06-02 09:00:00"), QStringLiteral("320"));
    addRun(4, 3, QStringLiteral("诊断"), QStringLiteral("2026-06-03 09:00:00"), 1);

    auto menu = std::make_shared<NQReportMainController>();
    ShownScreen shown(menu);
    ASSERT_TRUE(shown.waitForTop<NQReportMainController>());
    EXPECT_TRUE(plenvix::test::clickRow(menu->tableView(), {0, 2})); // 📓  网页浏览
    auto* list = shown.waitForTop<NQReportListViewController>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->navigationItem()->title(), QStringLiteral("网页浏览"));
    EXPECT_EQ(rowsOf(list->tableView(), 0),
              (ShownRows{{"门户网站", "2026-06-02 09:00:00"}, {"门户网站", "2026-06-01 09:00:00"}}));

    EXPECT_TRUE(plenvix::test::clickRow(list->tableView(), {0, 0}));
    auto* detail = shown.waitForTop<NQReportDetailViewController>();
    ASSERT_TRUE(detail);
    // The detail has no title of its own and the list gives it none: the
    // bar shows only the way back to the list.
    EXPECT_EQ(detail->navigationItem()->title(), QString());
    EXPECT_EQ(detail->title(), QString());
    EXPECT_TRUE(shown.navigation->navigationBar()->isBackButtonShown());
    TableView* table = detail->tableView();
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(rowOf(table, 0, 1), (ShownRow{"开始时间", "2026-06-02 09:00:00"}));
    EXPECT_EQ(rowOf(table, 1, 0), (ShownRow{"目标名称", "新浪"}));
    EXPECT_EQ(rowOf(table, 1, 8), (ShownRow{"页面打开时延", "320 ms"}));
    EXPECT_EQ(rowOf(table, 2, 1), (ShownRow{"目标地址", "http://news.163.com/special/index-of-the-day.html"}));
    EXPECT_EQ(rowOf(table, 2, 9), (ShownRow{"速率", "2.00 Mbps"}));
    EXPECT_EQ(rowOf(table, 2, 10), (ShownRow{"文件大小", "471.89KB"}));
    plenvix::test::saveScreenshot(&shown.window, QStringLiteral("report-detail-page"));

    // Back to the list and the older run; back to the menu.
    shown.navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(shown.waitForTop<NQReportListViewController>());
    EXPECT_TRUE(plenvix::test::clickRow(list->tableView(), {0, 1}));
    detail = shown.waitForTop<NQReportDetailViewController>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(rowOf(detail->tableView(), 1, 8), (ShownRow{"页面打开时延", "410 ms"}));
    shown.navigation->popToRootViewControllerAnimated(false);
    ASSERT_TRUE(shown.waitForTop<NQReportMainController>());

    // Another kind, without runs: an empty list.
    EXPECT_TRUE(plenvix::test::clickRow(menu->tableView(), {0, 1}));
    list = shown.waitForTop<NQReportListViewController>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->taskType(), 10);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
}

// Long values (a traceroute's hop list, long addresses) are shown whole:
// the row grows, nothing is cut at the screen's edge.
TEST_F(ReportBrowsingRoad, LongValuesWrapIntoTallerRows)
{
    NQTraceRouteConfig routes;
    insertRow(routes.getTableName(), {{"ID", 5}, {"Name", "路由"}, {"DesName", "网易"},
                                      {"Dest", "http://www.163.com/a/very/long/path/that/does/not/fit.html"}});
    const int run = addRun(11, 5, QStringLiteral("路由"), QStringLiteral("2026-06-04 09:00:00"));
    NQReportTraceRoute results;
    const QString hops = QStringLiteral("10.0.0.1;10.0.1.1;172.16.8.1;192.0.2.1;198.51.100.7;203.0.113.9");
    insertRow(results.getTableName(), {{"taskId", run}, {"taskTypeId", 5}, {"DESNAME", "网易"}, {"SKIPCOUNT", "6"},
                                       {"SKIPLIST", hops}, {"STATE", "1"}, {"upload", 1}});
    auto detail = std::make_shared<NQReportDetailViewController>();
    auto record = std::make_shared<NQTaskManager>();
    record->moveTosql(QStringLiteral("_id=?"), {run});
    detail->setTaskType(11);
    detail->setTaskTypeId(5);
    detail->setTaskManager(record);
    ShownScreen shown(detail);
    ASSERT_TRUE(shown.waitForTop<NQReportDetailViewController>());
    TableView* table = detail->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(rowOf(table, 1, 3), (ShownRow{"路由列表", hops + " "}));
    const int shortRow = table->cellForRowAtIndexPath({1, 2})->height();
    TableViewCell* longCell = table->cellForRowAtIndexPath({1, 3});
    EXPECT_GT(longCell->height(), shortRow);
    // The drawn value lies inside the cell, whole: its label is as tall as
    // its wrapped text needs.
    auto* valueCell = dynamic_cast<NQReportValueCell*>(longCell);
    ASSERT_TRUE(valueCell);
    ASSERT_TRUE(waitFor([&] { return valueCell->valueView()->isVisible(); }));
    const QRect value = valueCell->valueView()->geometry();
    EXPECT_LE(value.right(), longCell->contentView()->width());
    EXPECT_GE(value.left(), longCell->textLabel()->geometry().right());
    EXPECT_GE(value.height(), valueCell->valueView()->heightForWidth(value.width()));
    plenvix::test::saveScreenshot(&shown.window, QStringLiteral("report-detail-traceroute"));
}
