// The upload screen base against the test server stand-in, for what a
// tester does around one upload: a second tap right after the upload ended
// (its outcome not yet shown), a complaint file delivered and the results
// file refused, a result stored while the upload runs, and a registration
// upload with nothing to send.
#include "QtGTestPrinters.h"
#include "UserInput.h"
#include "../../integration/UploaderTestSupport.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "reports/NQFeedbackReport.h"
#include "reports/NQReportPing.h"
#include "ui/reports/NQLogUploadViewController.h"

using plenvix::test::spin;
using plenvix::test::waitFor;
using namespace uploadtest;

namespace {

const std::string kRefused = "<BusiMsg><StatusCode>503</StatusCode></BusiMsg>";

class UploadScreenBaseTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        UIAnimation::setAnimationsEnabled(false);
        dismissAlerts();
        screen = std::make_shared<NQLogUploadViewController>();
        window = std::make_unique<Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        ASSERT_TRUE(waitFor([this] { return screen->isAppeared(); }));
    }
    void TearDown() override
    {
        dismissAlerts();
        window.reset();
        screen.reset();
        StandInTest::TearDown();
    }
    static void dismissAlerts()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000);
    }
    static int uploadFlag(const QString& table, int id)
    {
        return NQDatabase::sharedInstance()
            .queryArray(QStringLiteral("select upload from %1 where _id=?").arg(table), {id})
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
    static int addComplaint()
    {
        NQFeedbackReport complaint;
        complaint.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
        complaint.commit();
        return complaint._id();
    }
    // Waits for the one alert of the upload's end and answers it.
    static QString outcome()
    {
        if (!waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 30000))
            return QStringLiteral("(no alert)");
        AlertView* alert = AlertView::topAlert();
        const QString message = alert->title() + alert->message();
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        waitFor([] { return AlertView::visibleAlerts().isEmpty(); });
        return message;
    }

    std::shared_ptr<NQLogUploadViewController> screen;
    std::unique_ptr<Window> window;
};

} // namespace

// The upload has ended on its thread but its outcome has not reached the
// screen (rows not yet marked): a tap now starts nothing, so the rows are
// sent once and one alert shows.
TEST_F(UploadScreenBaseTest, TapBeforeTheOutcomeArrivedSendsNothingMore)
{
    const int id = addPing();
    screen->ReportUploadThreadFunc();
    EXPECT_TRUE(screen->isUploadPending());
    // The main thread is not running here, so the outcome waits in its queue.
    ASSERT_TRUE(uploader().waitForIdle(30000));
    screen->ReportUploadThreadFunc();
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
    ASSERT_TRUE(uploader().waitForIdle(30000));
    spin(200);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploadFlag(QStringLiteral("Report_Ping"), id), 1);
    EXPECT_FALSE(screen->isUploadPending());

    // Once the outcome was shown, a tap is a new upload (nothing left).
    screen->ReportUploadThreadFunc();
    EXPECT_EQ(outcome(), QStringLiteral("没有需要上传的测试报告"));
    EXPECT_EQ(uploads().size(), 1u);
}

// The complaint file is delivered, the results file refused: the upload
// failed, and the next upload sends only what the server has not stored.
TEST_F(UploadScreenBaseTest, FirstFileDeliveredSecondRefusedMarksOnlyTheDeliveredFile)
{
    const int complaint = addComplaint();
    const int ping = addPing();
    server->script("LogUploadRequest", answeredAfter(0, 1));
    server->script("LogUploadRequest", replyOf(kRefused, 1));
    screen->ReportUploadThreadFunc();
    EXPECT_EQ(outcome(), QStringLiteral("报告上传失败"));
    EXPECT_FALSE(screen->hud()->isShowing());
    ASSERT_EQ(uploads().size(), 2u);
    // The first file reached the server: its rows are sent and never go out
    // again; the refused file's rows stay pending.
    EXPECT_EQ(uploadFlag(QStringLiteral("Feedback_Report"), complaint), 1);
    EXPECT_EQ(uploadFlag(QStringLiteral("Report_Ping"), ping), 0);

    screen->ReportUploadThreadFunc();
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
    EXPECT_EQ(uploads().size(), 3u);
    EXPECT_EQ(uploadFlag(QStringLiteral("Report_Ping"), ping), 1);
}

// A result stored while the upload runs was not in its files: the success
// marks only what was sent, and the next upload sends the new row.
TEST_F(UploadScreenBaseTest, SuccessMarksOnlyTheRowsThatWereSent)
{
    const int sent = addPing();
    server->script("LogUploadRequest", answeredAfter(500, 1));
    screen->ReportUploadThreadFunc();
    ASSERT_TRUE(waitFor([this] { return !server->requests().empty(); }, 30000));
    const int later = addPing();
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
    EXPECT_EQ(uploadFlag(QStringLiteral("Report_Ping"), sent), 1);
    EXPECT_EQ(uploadFlag(QStringLiteral("Report_Ping"), later), 0);

    screen->ReportUploadThreadFunc();
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
    EXPECT_EQ(uploadFlag(QStringLiteral("Report_Ping"), later), 1);
}

// A registration upload posts both record files without any result; the
// indoor end event that may reach a screen of this kind changes nothing.
TEST_F(UploadScreenBaseTest, RegistrationUploadPostsBothFilesWithoutResults)
{
    screen->RegistThreadFunc();
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
    EXPECT_EQ(uploads().size(), 2u);
    std::shared_ptr<LogUploaderDelegate> listener = uploader().delegate();
    ASSERT_NE(listener, nullptr);
    listener->onLogUploadFinished({{QStringLiteral("All_Count"), QStringLiteral("1")},
                                   {QStringLiteral("Success_Count"), QStringLiteral("1")}});
    spin(200);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_FALSE(screen->hud()->isShowing());
}
