// The reports after real tests: a ping of loopback and a speed test against
// the test server stand-in run from the home screen the way a tester starts
// them (a stand-in of the test menu starts each code with its on-demand
// plan runner), then the tester opens the report menu and finds both runs
// in their lists, each with its measured values in its detail.
#include "FreshDatabase.h"
#include "UserInput.h"
#include "HomeRoad.h"
#include "IcmpEchoRecorder.h"
#include "InProcessStandIn.h"
#include "QtGTestPrinters.h"
#include "StandInServer.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "config/NQConfigAssistantHttpRate.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQPingConfig.h"
#include "core/DefaultsKeys.h"
#include "engine/NQTaskManager.h"
#include "plans/NQActivePlanClass.h"
#include "plans/NQAnalyzerPlan.h"
#include "plans/NQPlanClassDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportPing.h"
#include "tasks/NQTaskClasses.h"
#include "ui/measure/home/NQMainViewController.h"
#include "ui/measure/live/NQSpeedTestViewController.h"
#include "ui/reports/NQReportDetailViewController.h"
#include "ui/reports/NQReportListViewController.h"
#include "ui/reports/NQReportMainController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

using namespace plenvix::test;

namespace {

struct Row {
    QString label;
    QString value;
};

Row rowOf(TableView* table, int section, int row)
{
    TableViewCell* cell = table->cellForRowAtIndexPath({section, row});
    if (!cell)
        return {};
    return {cell->textLabel()->text(), cell->detailTextLabel() ? cell->detailTextLabel()->text() : QString()};
}

// The value of the row with that label in a section ("<none>" without).
QString valueOf(TableView* table, int section, const QString& label)
{
    for (int r = 0; r < table->numberOfRowsInSection(section); ++r) {
        const Row row = rowOf(table, section, r);
        if (row.label == label)
            return row.value;
    }
    return QStringLiteral("<none>");
}

class ReportsRoad : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(startStandInServer(server, homeDir() + QStringLiteral("/reports-stand-in")));

        prepareHomeRoad(QString::fromStdString(server->busiMsgUrl()));
        UserDefaults::standard().setBool(true, DefaultsKeys::FunctionAdvance);
        ASSERT_NO_FATAL_FAILURE(openHomeWithMenuStandIn(window, navigation, menu, home));
    }

    void TearDown() override
    {
        closeHomeWindow(window);
        if (server)
            server->stop();
        restoreHomeRoad();
        UserDefaults::standard().removeObject(DefaultsKeys::FunctionAdvance);
        FreshDatabase::TearDown();
    }

    void storeTargets()
    {
        NQPingConfig ping;
        ping.setID(1);
        ping.setName(QStringLiteral("本地Ping"));
        ping.setDesName(QStringLiteral("本机"));
        ping.setDest(QStringLiteral("127.0.0.1"));
        ping.setPackageSize(QStringLiteral("64"));
        ping.setLoop(QStringLiteral("3"));
        ping.setCount(1);
        ping.setTimeout(3);
        ping.setIsSelect(1);
        ping.setCustomerSelected(1);
        ping.commit();

        NQHttpRateConfig rate;
        rate.setID(1);
        rate.setName(QStringLiteral("本地测速"));
        rate.setDesName(QStringLiteral("测速服务器"));
        rate.setDest(QString::fromStdString(server->baseUrl()) + QStringLiteral("/download/2000000"));
        rate.setTransMode(QStringLiteral("1"));
        rate.setTimeout(15);
        rate.setIsSelect(1);
        rate.setCustomerSelected(1);
        rate.commit();
        // A threshold below any measured rate: no diagnosis follows.
        NQConfigAssistantHttpRate limit;
        limit.setDn_3g(1);
        limit.setDn_4g(1);
        limit.setDn_wifi(1);
        limit.commit();
    }

    QPushButton* homeButton(const QString& text)
    {
        for (QPushButton* button : home->view()->findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // Runs one code from the function entry to the end of its task, then
    // goes back to the entry; the plan ends and its rows are uploaded.
    void runFromEntry(int code, const std::function<bool()>& finished)
    {
        menu->start(code);
        ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 3; }));
        ASSERT_TRUE(waitFor(finished, 40000));
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([&] { return menu->finished == 1 && menu->isAppeared(); }));
        menu->finished = 0;
    }

    template <class T>
    T* waitForTop()
    {
        T* found = nullptr;
        waitFor([&] {
            found = dynamic_cast<T*>(navigation->topViewController());
            return found && found->isAppeared() && !navigation->isInTransition();
        });
        return found;
    }

    std::unique_ptr<plenvix::server::StandInServer> server;
    std::unique_ptr<Window> window;
    NavigationController* navigation = nullptr;
    NQMainViewController* home = nullptr;
    QPointer<PlanMenuStandIn> menu;
};

} // namespace

TEST_F(ReportsRoad, PingAndSpeedTestRunsShowInTheReports)
{
    storeTargets();
    QPushButton* entry = homeButton(QStringLiteral("功能入口"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(entry));
    ASSERT_TRUE(waitFor([&] { return menu && menu->isAppeared(); }));

    // The ping of loopback: three echoes, one result row.
    ASSERT_NO_FATAL_FAILURE(runFromEntry(3, [] {
        NQTaskManager run;
        run.moveTosql(QStringLiteral("taskType=3"));
        return NQReportPing().rowCount() == 1 && !run.endTime().isEmpty();
    }));
    // The speed test: the download from the stand-in to its end.
    QPointer<NQSpeedTestViewController> speed;
    ASSERT_NO_FATAL_FAILURE(runFromEntry(8, [&] {
        if (!speed)
            speed = dynamic_cast<NQSpeedTestViewController*>(navigation->topViewController());
        return speed && speed->stopItem()->title() == QStringLiteral("测试完成");
    }));
    // Both plans' rows reach the stand-in and are marked sent.
    ASSERT_TRUE(waitFor([&] {
        NQReportPing ping;
        ping.moveToPosition(0);
        NQReportHttpRate rate;
        rate.moveToPosition(0);
        return ping.upload() == 1 && rate.upload() == 1;
    }, 20000));
    NQReportPing pingRow;
    pingRow.moveToPosition(0);
    NQReportHttpRate rateRow;
    rateRow.moveToPosition(0);

    // The report menu, as the test menu's second page shows it.
    std::shared_ptr<ViewController> reports =
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .instantiateViewControllerWithIdentifier(NQReportMainController::StoryboardIdentifier);
    ASSERT_TRUE(std::dynamic_pointer_cast<NQReportMainController>(reports));
    navigation->pushViewController(reports, false);
    auto* reportMenu = waitForTop<NQReportMainController>();
    ASSERT_TRUE(reportMenu);
    ASSERT_EQ(reportMenu->tableView()->numberOfRowsInSection(0), 6);

    // PING: one run, its target with the measured values.
    EXPECT_TRUE(plenvix::test::clickRow(reportMenu->tableView(), {0, 4}));
    auto* list = waitForTop<NQReportListViewController>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->navigationItem()->title(), QStringLiteral("PING"));
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(rowOf(list->tableView(), 0, 0).label, QStringLiteral("本地Ping"));
    EXPECT_TRUE(plenvix::test::clickRow(list->tableView(), {0, 0}));
    auto* detail = waitForTop<NQReportDetailViewController>();
    ASSERT_TRUE(detail);
    TableView* table = detail->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(valueOf(table, 0, QStringLiteral("名称")), QStringLiteral("本地Ping"));
    EXPECT_EQ(valueOf(table, 0, QStringLiteral("网络类型")), pingRow.netType());
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("目标名称")), QStringLiteral("本机"));
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("目标地址")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("包大小(byte)")), QStringLiteral("64"));
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("平均时延")), pingRow.DELAY() + QStringLiteral(" ms"));
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("尝试次数")), QStringLiteral("3"));
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("成功次数")), QStringLiteral("3")) << "loopback answers";
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("报告上传")), QStringLiteral("是"));

    // 网络测速: one run, the download with its rates and the pre-test ping.
    navigation->popToViewController(reportMenu, false);
    ASSERT_TRUE(waitForTop<NQReportMainController>());
    EXPECT_TRUE(plenvix::test::clickRow(reportMenu->tableView(), {0, 0}));
    list = waitForTop<NQReportListViewController>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(rowOf(list->tableView(), 0, 0).label, QStringLiteral("本地测速"));
    EXPECT_TRUE(plenvix::test::clickRow(list->tableView(), {0, 0}));
    detail = waitForTop<NQReportDetailViewController>();
    ASSERT_TRUE(detail);
    table = detail->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("目标名称")), QStringLiteral("测速服务器"));
    const QRegularExpression rate(QStringLiteral("^\\d+\\.\\d\\d (bps|Kbps|Mbps)$"));
    const QString peak = valueOf(table, 1, QStringLiteral("峰值下载速率"));
    const QString average = valueOf(table, 1, QStringLiteral("平均下载速率"));
    EXPECT_TRUE(rate.match(peak).hasMatch()) << peak;
    EXPECT_TRUE(rate.match(average).hasMatch()) << average;
    EXPECT_NE(average, QStringLiteral("0.00 bps"));
    EXPECT_EQ(average, NQReportDetailViewController::getSpeedRateDisplayFmt(rateRow.DNAVGRATE()));
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("Ping时延(ms)")), rateRow.PINGDELAY());
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("下载状态")), QStringLiteral("成功"));
    EXPECT_EQ(valueOf(table, 1, QStringLiteral("报告上传")), QStringLiteral("是"));
}
