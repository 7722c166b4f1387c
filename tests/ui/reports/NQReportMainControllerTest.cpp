// The report menu and the report list, driven as a user: the menu's kinds
// with and without the advanced functions, a tap that opens the list of
// that type, and the list's runs (newest first, without silent runs and
// runs of other types) whose tap opens the detail of the run at that
// position.
#include "../ReportStoreFixture.h"
#include "UserInput.h"

#include "platform/ui/NavigationItem.h"
#include "ui/reports/NQReportDetailViewController.h"
#include "ui/reports/NQReportListViewController.h"
#include "ui/reports/NQReportMainController.h"

#include <gtest/gtest.h>

using namespace reportscreens;
using plenvix::test::waitFor;

namespace {

QStringList menuTexts(TableView* table)
{
    QStringList texts;
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r)
        texts << rowOf(table, 0, r).label;
    return texts;
}

class ReportMenuAndList : public ReportStoreTest {};

} // namespace

TEST_F(ReportMenuAndList, MenuShowsThreeKindsOrSixWithTheAdvancedFunctions)
{
    const QStringList basic = {"📘  网络测速", "📙  视频浏览", "📓  网页浏览"};
    const QStringList advanced = basic + QStringList{"📔  DNS", "📔  PING", "📔  TraceRoute"};

    auto menu = std::make_shared<NQReportMainController>();
    ShownScreen shown(menu);
    ASSERT_TRUE(shown.waitForTop<NQReportMainController>());
    TableView* table = menu->tableView();
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(menuTexts(table), basic);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->accessoryType(), TableViewCell::Accessory::DisclosureIndicator);

    // Switched on elsewhere: the menu shows six kinds the next time it
    // appears, and three again once it is off.
    UserDefaults::standard().setBool(true, DefaultsKeys::FunctionAdvance);
    EXPECT_TRUE(plenvix::test::clickRow(table, {0, 0}));
    ASSERT_TRUE(shown.waitForTop<NQReportListViewController>());
    shown.navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(shown.waitForTop<NQReportMainController>());
    EXPECT_EQ(menuTexts(table), advanced);
    for (int r = 0; r < advanced.size(); ++r)
        EXPECT_EQ(table->cellForRowAtIndexPath({0, r})->accessoryType(),
                  TableViewCell::Accessory::DisclosureIndicator) << r;

    UserDefaults::standard().setBool(false, DefaultsKeys::FunctionAdvance);
    EXPECT_TRUE(plenvix::test::clickRow(table, {0, 1}));
    ASSERT_TRUE(shown.waitForTop<NQReportListViewController>());
    shown.navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(shown.waitForTop<NQReportMainController>());
    EXPECT_EQ(menuTexts(table), basic);
}

TEST_F(ReportMenuAndList, EachKindOpensTheListOfItsTypeWithItsTitle)
{
    UserDefaults::standard().setBool(true, DefaultsKeys::FunctionAdvance);
    struct Case {
        int row;
        int taskType;
        const char* title;
    };
    const QList<Case> cases = {
        {0, 8, "网络测速"}, {1, 10, "视频浏览"}, {2, 4, "网页浏览"},
        {3, 5, "DNS"},      {4, 3, "PING"},      {5, 11, "TraceRoute"},
    };
    auto menu = std::make_shared<NQReportMainController>();
    ShownScreen shown(menu);
    ASSERT_TRUE(shown.waitForTop<NQReportMainController>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(plenvix::test::clickRow(menu->tableView(), {0, c.row}));
        auto* list = shown.waitForTop<NQReportListViewController>();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->taskType(), c.taskType);
        EXPECT_EQ(list->navigationItem()->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(list->tableView()->style(), TableView::Style::Plain);
        EXPECT_EQ(shown.navigation->viewControllers().size(), 2);
        shown.navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(shown.waitForTop<NQReportMainController>());
    }
}

TEST_F(ReportMenuAndList, ListShowsTheRunsOfItsTypeNewestFirstWithoutSilentRuns)
{
    addRun(8, 1, "测速一", "2026-03-01 10:00:00");
    addRun(8, 1, "测速三", "2026-03-03 08:00:00");
    addRun(8, 1, "诊断测速", "2026-03-04 08:00:00", /*isSilence*/ 1);
    addRun(9, 1, "上传测速", "2026-03-05 08:00:00"); // upload rate: not in the speed test list
    addRun(8, 1, "测速二", "2026-03-02 23:59:59");
    addRun(3, 7, "诊断PING", "2026-03-04 09:00:00", 1);
    addRun(3, 7, "PING目标", "2026-03-01 09:00:00");

    struct Case {
        int taskType;
        ShownRows rows;
    };
    const QList<Case> cases = {
        {8, {{"测速三", "2026-03-03 08:00:00"}, {"测速二", "2026-03-02 23:59:59"}, {"测速一", "2026-03-01 10:00:00"}}},
        {3, {{"PING目标", "2026-03-01 09:00:00"}}},
        {9, {{"上传测速", "2026-03-05 08:00:00"}}},
        {5, {}}, // nothing stored: an empty list, no message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskType);
        auto list = std::make_shared<NQReportListViewController>();
        list->setTaskType(c.taskType);
        ShownScreen shown(list);
        ASSERT_TRUE(shown.waitForTop<NQReportListViewController>());
        EXPECT_EQ(list->tableView()->numberOfSections(), 1);
        EXPECT_EQ(rowsOf(list->tableView(), 0), c.rows);
        for (int r = 0; r < c.rows.size(); ++r) {
            TableViewCell* cell = list->tableView()->cellForRowAtIndexPath({0, r});
            EXPECT_EQ(cell->style(), TableViewCell::Style::Subtitle);
            EXPECT_EQ(cell->accessoryType(), TableViewCell::Accessory::DisclosureIndicator);
        }
    }
}

// A run stored without a name or description: the row shows empty texts,
// not the "(null)" a missing text is stored as.
TEST_F(ReportMenuAndList, AbsentNameAndDescriptionShowAsEmptyText)
{
    NQTaskManager table; // creates the table
    insertRow(QStringLiteral("Task_Manager"),
                               {{"taskType", 4}, {"isSilence", 0}, {"startTime", "2026-03-01 10:00:00"}});
    auto list = std::make_shared<NQReportListViewController>();
    list->setTaskType(4);
    ShownScreen shown(list);
    ASSERT_TRUE(shown.waitForTop<NQReportListViewController>());
    EXPECT_EQ(rowsOf(list->tableView(), 0), (ShownRows{{"", ""}}));

    NQTaskManager unnamed;
    unnamed.setTaskType(4);
    unnamed.setStartTime(QStringLiteral("2026-03-02 10:00:00"));
    unnamed.commit(); // name and description stored as "(null)"
    list->tableView()->reloadData();
    EXPECT_EQ(rowsOf(list->tableView(), 0), (ShownRows{{"", ""}, {"", ""}}));
}

TEST_F(ReportMenuAndList, ATapOpensTheDetailOfTheRunAtThatPositionNow)
{
    const int older = addRun(10, 4, "视频一", "2026-03-01 10:00:00");
    const int newer = addRun(10, 5, "视频二", "2026-03-02 10:00:00");
    auto list = std::make_shared<NQReportListViewController>();
    list->setTaskType(10);
    ShownScreen shown(list);
    ASSERT_TRUE(shown.waitForTop<NQReportListViewController>());

    EXPECT_TRUE(plenvix::test::clickRow(list->tableView(), {0, 1}));
    auto* detail = shown.waitForTop<NQReportDetailViewController>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->taskType(), 10);
    EXPECT_EQ(detail->taskId(), older);
    EXPECT_EQ(detail->taskTypeId(), 4);
    ASSERT_TRUE(detail->taskManager());
    EXPECT_EQ(detail->taskManager()->_id(), older);
    EXPECT_EQ(detail->taskManager()->taskTypeName(), QStringLiteral("视频一"));
    EXPECT_EQ(detail->tableView()->style(), TableView::Style::Grouped);
    EXPECT_EQ(detail->navigationItem()->title(), QString()) << "the list sets no title on the detail";
    shown.navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(shown.waitForTop<NQReportListViewController>());

    // A run stored while the list is shown: the rows stay as loaded, and a
    // tap on the first row opens the run now first.
    const int newest = addRun(10, 6, "视频三", "2026-03-03 10:00:00");
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(plenvix::test::clickRow(list->tableView(), {0, 0}));
    detail = shown.waitForTop<NQReportDetailViewController>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->taskId(), newest);
    EXPECT_NE(detail->taskId(), newer);
    EXPECT_EQ(detail->taskTypeId(), 6);
}
