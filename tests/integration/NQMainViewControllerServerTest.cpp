// The home screen against the test server stand-in: the registration retry
// that the failure alert offers runs a real registration upload whose
// success marks the registration; a result that went out with it counts as
// sent and is not sent again; a refused
// upload brings the failure alert back; the test script is fetched at most
// once per calendar day, with the overlay shown while it is fetched.
#include "../ui/HomeScreenSupport.h"
#include "UploaderTestSupport.h"

#include "platform/ui/ProgressHUD.h"
#include "reports/NQReportPing.h"

#include <QDateTime>
#include <QPointer>

using plenvix::test::spin;
using plenvix::test::waitFor;
using namespace uploadtest;

namespace {

class HomeServerTest : public HomeScreenFixtureOn<StandInTest> {
protected:
    int scriptRequests() const { return int(server->requestsOfKind("BobScriptRequest").size()); }
    static int pendingPings()
    {
        return NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0"));
    }
    void tapRetry()
    {
        ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
        AlertView* alert = AlertView::topAlert();
        ASSERT_EQ(alert->title(), QStringLiteral("注册失败"));
        alert->clickButtonAtIndex(0);
    }
};

const std::string kRefused = "<BusiMsg><StatusCode>503</StatusCode></BusiMsg>";

} // namespace

TEST_F(HomeServerTest, RegistrationRetrySucceedsAndAResultItDeliveredIsNotSentAgain)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    UserDefaults::standard().setObject(QDateTime::currentDateTime(), DefaultsKeys::UpdateConfigDate);
    NQReportPing ping;
    ping.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
    ping.setDELAY(QStringLiteral("23"));
    ping.commit();
    showHome();

    home->onLogUploadFailed();
    tapRetry();
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 30000));
    AlertView* alert = AlertView::topAlert();
    EXPECT_EQ(alert->title(), QStringLiteral("注册成功"));
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
    EXPECT_EQ(uploads().size(), 2u);
    EXPECT_TRUE(uploader().isRegist());
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::RegistDate), QStringLiteral("YES"));
    // Delivered with the registration: sent, so the next upload leaves it out.
    EXPECT_EQ(pendingPings(), 0);
    ASSERT_EQ(server->store().linesWithTag("SILENCE_PING3").size(), 1u);
    // The home screen's own listener took the events, not the recording one.
    EXPECT_TRUE(listener->events().isEmpty());
}

TEST_F(HomeServerTest, RefusedRegistrationOffersRetryAgainAndLaterDoesNothing)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    UserDefaults::standard().setObject(QDateTime::currentDateTime(), DefaultsKeys::UpdateConfigDate);
    server->script("LogUploadRequest", replyOf(kRefused, -1));
    showHome();

    home->onLogUploadFailed();
    tapRetry();
    ASSERT_TRUE(waitFor([this] { return !uploads().empty() && AlertView::visibleAlerts().size() == 1; }, 30000));
    AlertView* alert = AlertView::topAlert();
    EXPECT_EQ(alert->title(), QStringLiteral("注册失败"));
    EXPECT_EQ(alert->buttonTitles(), (QStringList{QStringLiteral("继续注册"), QStringLiteral("稍后注册")}));
    EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::RegistDate));
    const std::size_t posts = uploads().size();
    alert->clickButtonAtIndex(1);
    spin(500);
    EXPECT_EQ(uploads().size(), posts);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

// The first appearance (no date stored) fetches the script and stores today
// and the city before the answer; later appearances the same day fetch
// nothing; a date of yesterday 23:59:59 fetches again, one of today 00:00:00
// does not.
TEST_F(HomeServerTest, TestScriptFetchedAtMostOncePerCalendarDay)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    server->script("BobScriptRequest", answeredAfter(300));
    showHome();
    ASSERT_NE(home->hud(), nullptr);
    EXPECT_TRUE(home->hud()->isShowing());
    EXPECT_EQ(home->hud()->labelText(), QStringLiteral("正在更新测试脚本，请稍后。"));
    EXPECT_EQ(home->hud()->parentWidget(), navigation->view());
    const QDateTime stored = UserDefaults::standard().objectForKey(DefaultsKeys::UpdateConfigDate).toDateTime();
    EXPECT_EQ(stored.date(), QDate::currentDate());
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::UpdateConfigCity), city);
    ASSERT_TRUE(waitFor([this] { return !home->hud() || !home->hud()->isShowing(); }, 30000));
    EXPECT_EQ(scriptRequests(), 1);

    appearAgain();
    spin(300);
    EXPECT_EQ(scriptRequests(), 1);

    const QDate today = QDate::currentDate();
    const struct {
        QDateTime stored;
        int expectedRequests;
    } cases[] = {
        {QDateTime(today.addDays(-1), QTime(23, 59, 59)), 2},
        {QDateTime(today, QTime(0, 0, 0)), 2},
        {QDateTime(today.addDays(-30), QTime(12, 0, 0)), 3},
    };
    for (const auto& c : cases) {
        UserDefaults::standard().setObject(c.stored, DefaultsKeys::UpdateConfigDate);
        appearAgain();
        EXPECT_TRUE(waitFor([&] { return scriptRequests() == c.expectedRequests; }, 10000))
            << c.stored.toString(Qt::ISODate).toStdString();
        ASSERT_TRUE(waitFor([this] { return !home->hud() || !home->hud()->isShowing(); }, 30000));
    }
}

// A request that fails still leaves today's date, so the next try comes
// tomorrow; the overlay goes away.
TEST_F(HomeServerTest, FailedScriptRequestIsNotRepeatedTheSameDay)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    plenvix::server::ScriptedReply broken;
    broken.httpStatus = 500;
    broken.body = "not a document";
    broken.delayMs = 300;
    server->script("BobScriptRequest", broken);
    showHome();
    QPointer<ProgressHUD> overlay = home->hud();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->isShowing());
    QString labelWhenHidden = QStringLiteral("(still shown)");
    QObject::connect(overlay, &ProgressHUD::wasHidden, overlay, [&] { labelWhenHidden = overlay->labelText(); });
    ASSERT_TRUE(waitFor([&] { return !overlay || !overlay->isShowing(); }, 30000));
    EXPECT_EQ(labelWhenHidden, QString());
    EXPECT_EQ(scriptRequests(), 1);
    EXPECT_EQ(UserDefaults::standard().objectForKey(DefaultsKeys::UpdateConfigDate).toDateTime().date(),
              QDate::currentDate());
    appearAgain();
    spin(300);
    EXPECT_EQ(scriptRequests(), 1);
}
