// The upload screen base against the test server stand-in: nothing to send
// is an alert and no request; a delivered upload shows the overlay, then the
// success alert, and marks exactly the delivered rows as sent; a refused one
// shows the failure alert and marks nothing.
#include "UploaderTestSupport.h"
#include "WaitFor.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "reports/NQReportPing.h"
#include "ui/reports/NQLogUploadViewController.h"

using plenvix::test::spin;
using plenvix::test::waitFor;
using namespace uploadtest;

namespace {

class LogUploadScreenTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        screen = std::make_shared<NQLogUploadViewController>();
        window = std::make_unique<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        ASSERT_TRUE(waitFor([this] { return screen->isAppeared(); }));
    }
    void TearDown() override
    {
        // Alerts are process-wide: none is left for the next test.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000);
        window.reset();
        screen.reset();
        StandInTest::TearDown();
    }
    static int pingUpload(int id)
    {
        return NQDatabase::sharedInstance().queryArray(QStringLiteral("select upload from Report_Ping where _id=?"), {id})
            .value(0)
            .value(QStringLiteral("upload"))
            .toInt();
    }
    static int addPing()
    {
        NQReportPing ping;
        ping.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
        ping.setDELAY(QStringLiteral("23"));
        ping.commit();
        return ping._id();
    }
    AlertView* waitForAlert()
    {
        EXPECT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 30000));
        return AlertView::topAlert();
    }

    std::shared_ptr<NQLogUploadViewController> screen;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(LogUploadScreenTest, NothingToSendIsAnAlertAndNoRequest)
{
    ASSERT_NE(screen->hud(), nullptr);
    EXPECT_FALSE(screen->hud()->isShowing());
    screen->ReportUploadThreadFunc();
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("没有需要上传的测试报告"));
    EXPECT_EQ(alert->message(), QString());
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
    EXPECT_FALSE(screen->hud()->isShowing());
    spin(300);
    EXPECT_TRUE(uploads().empty());
}

TEST_F(LogUploadScreenTest, DeliveredUploadMarksTheDeliveredRows)
{
    const int id = addPing();
    server->script("LogUploadRequest", answeredAfter(300, -1));
    screen->ReportUploadThreadFunc();
    EXPECT_TRUE(screen->hud()->isShowing());
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QString());
    EXPECT_EQ(alert->message(), QStringLiteral("报告上传成功"));
    EXPECT_FALSE(screen->hud()->isShowing());
    // Only the results file has a pending row.
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(pingUpload(id), 1);
    EXPECT_TRUE(listener->events().isEmpty());
}

TEST_F(LogUploadScreenTest, RefusedUploadMarksNothing)
{
    const int id = addPing();
    server->script("LogUploadRequest", replyOf("<BusiMsg><StatusCode>503</StatusCode></BusiMsg>", -1));
    screen->ReportUploadThreadFunc();
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), QStringLiteral("报告上传失败"));
    EXPECT_FALSE(screen->hud()->isShowing());
    EXPECT_EQ(pingUpload(id), 0);
}

// A second tap while the upload runs starts no second run: one alert.
TEST_F(LogUploadScreenTest, SecondTapWhileRunningSendsNothingMore)
{
    addPing();
    server->script("LogUploadRequest", answeredAfter(400, -1));
    screen->ReportUploadThreadFunc();
    screen->ReportUploadThreadFunc();
    ASSERT_NE(waitForAlert(), nullptr);
    spin(500);
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(uploads().size(), 1u);
}
