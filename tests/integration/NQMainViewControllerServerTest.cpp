// The home screen against the test server stand-in: the registration retry
// that the failure alert offers runs a real registration upload whose
// success marks the registration; a result that went out with it counts as
// sent and is not sent again; a refused
// upload brings the failure alert back; the test script is fetched at most
// once per calendar day, with the overlay shown while it is fetched; a
// script file that is no script, or one that never ends, ends the overlay
// and leaves a fresh home with the default script; an update that the
// application's end cuts short is left to the next start.
#include "../ui/HomeScreenSupport.h"
#include "UserInput.h"
#include "CompressSupport.h"
#include "PingTargetRow.h"
#include "UploaderTestSupport.h"

#include "config/NQPingConfig.h"
#include "config/NQSessionConfigRequest.h"
#include "platform/ui/Application.h"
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
    void TearDown() override
    {
        NQSessionConfigRequest::setUpdateLimitMs(0);
        HomeScreenFixtureOn<StandInTest>::TearDown();
    }
    int scriptRequests() const { return int(server->requestsOfKind("BobScriptRequest").size()); }
    static int pendingPings()
    {
        return NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0"));
    }
    static QDateTime storedConfigDate()
    {
        return UserDefaults::standard().objectForKey(DefaultsKeys::UpdateConfigDate).toDateTime();
    }
    // The home screen reads the wall clock itself to tell whether the script
    // was fetched today. Runs `attempt` (given the day it starts on) until
    // one run ends on the day it began, so that the day the checks assume is
    // the day the home screen saw; midnight passes once, so a second run
    // does. A run that straddled midnight is let finish its fetch first.
    template <typename Attempt>
    bool onOneCalendarDay(Attempt attempt)
    {
        for (int run = 0; run < 3; ++run) {
            const QDate day = QDate::currentDate();
            attempt(day);
            if (QDate::currentDate() == day)
                return true;
            if (home && !waitFor([this] { return !home->hud() || !home->hud()->isShowing(); }, 30000))
                return false;
        }
        return false;
    }
    void tapRetry()
    {
        ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
        AlertView* alert = AlertView::topAlert();
        ASSERT_EQ(alert->title(), QStringLiteral("注册失败"));
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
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
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 1));
    spin(500);
    EXPECT_EQ(uploads().size(), posts);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

// The first appearance (no date stored) fetches the script and, once the
// update has told its outcome, stores the moment it began and the city; an
// appearance while it runs starts no second one; later appearances the same
// day fetch nothing; a date of yesterday 23:59:59 fetches again, one of
// today 00:00:00 does not.
TEST_F(HomeServerTest, TestScriptFetchedAtMostOncePerCalendarDay)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    server->script("BobScriptRequest", answeredAfter(300));
    const QDateTime before = QDateTime::currentDateTime();
    showHome();
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_NE(home->hud(), nullptr);
    EXPECT_TRUE(home->hud()->isShowing());
    EXPECT_EQ(home->hud()->labelText(), QStringLiteral("正在更新测试脚本，请稍后。"));
    EXPECT_EQ(home->hud()->parentWidget(), navigation->view());
    EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::UpdateConfigDate)) << "no outcome yet";
    // The overlay stays until the script the server named is stored.
    int targetsWhenHidden = -1;
    QPointer<ProgressHUD> overlay = home->hud();
    QObject::connect(overlay, &ProgressHUD::wasHidden, overlay, [&] { targetsWhenHidden = NQPingConfig().rowCount(); });
    // Shown again while the update runs: the same update goes on.
    appearAgain();
    EXPECT_EQ(home->hud(), overlay.data());
    ASSERT_TRUE(waitFor([this] { return !home->hud() || !home->hud()->isShowing(); }, 30000));
    EXPECT_EQ(scriptRequests(), 1);
    EXPECT_GT(targetsWhenHidden, 0);
    const QDateTime stored = storedConfigDate();
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, after);
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::UpdateConfigCity), city);

    // Should midnight have passed since the fetch, a fetch is due: the
    // check then starts from a time of the new day.
    int requestsBefore = 0;
    ASSERT_TRUE(onOneCalendarDay([&](const QDate& today) {
        if (storedConfigDate().date() != today)
            UserDefaults::standard().setObject(QDateTime(today, QTime(12, 0)), DefaultsKeys::UpdateConfigDate);
        requestsBefore = scriptRequests();
        appearAgain();
        spin(300);
    }));
    EXPECT_EQ(scriptRequests(), requestsBefore);

    const struct {
        int daysBack;
        QTime time;
        bool fetches;
    } cases[] = {
        {1, QTime(23, 59, 59), true},
        {0, QTime(0, 0, 0), false},
        {30, QTime(12, 0, 0), true},
    };
    for (const auto& c : cases) {
        QDateTime set;
        ASSERT_TRUE(onOneCalendarDay([&](const QDate& today) {
            set = QDateTime(today.addDays(-c.daysBack), c.time);
            UserDefaults::standard().setObject(set, DefaultsKeys::UpdateConfigDate);
            requestsBefore = scriptRequests();
            appearAgain();
        }));
        const std::string label = set.toString(Qt::ISODate).toStdString();
        if (c.fetches) {
            EXPECT_TRUE(waitFor([&] { return scriptRequests() == requestsBefore + 1; }, 10000)) << label;
        } else {
            spin(300);
            EXPECT_EQ(scriptRequests(), requestsBefore) << label;
        }
        ASSERT_TRUE(waitFor([this] { return !home->hud() || !home->hud()->isShowing(); }, 30000));
        if (c.fetches)
            EXPECT_NE(storedConfigDate(), set) << label;
        else
            EXPECT_EQ(storedConfigDate(), set) << label;
    }
}

// A request that fails stores its date all the same, so the next try comes
// tomorrow; the overlay goes away.
TEST_F(HomeServerTest, FailedScriptRequestIsNotRepeatedTheSameDay)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    plenvix::server::ScriptedReply broken;
    broken.httpStatus = 500;
    broken.body = "not a document";
    broken.delayMs = 300;
    server->script("BobScriptRequest", broken);

    // Should midnight pass before the home screen appears again, a fetch
    // is due: the failed fetch is then made once more from no stored date.
    bool first = true;
    QDateTime before, after, stored;
    int requestsBefore = 0, requestsAfterFailure = 0;
    QString labelWhenHidden;
    QPointer<ProgressHUD> overlay;
    ASSERT_TRUE(onOneCalendarDay([&](const QDate&) {
        requestsBefore = scriptRequests();
        before = QDateTime::currentDateTime();
        if (first) {
            showHome();
        } else {
            UserDefaults::standard().removeObject(DefaultsKeys::UpdateConfigDate);
            appearAgain();
        }
        first = false;
        after = QDateTime::currentDateTime();
        overlay = home->hud();
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(overlay->isShowing());
        labelWhenHidden = QStringLiteral("(still shown)");
        QObject::connect(overlay, &ProgressHUD::wasHidden, overlay, [&] { labelWhenHidden = overlay->labelText(); });
        ASSERT_TRUE(waitFor([&] { return !overlay || !overlay->isShowing(); }, 30000));
        stored = storedConfigDate();
        requestsAfterFailure = scriptRequests();
        appearAgain();
        spin(300);
    }));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(labelWhenHidden, QString());
    EXPECT_EQ(requestsAfterFailure, requestsBefore + 1);
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, after);
    EXPECT_EQ(storedConfigDate(), stored);
    EXPECT_EQ(scriptRequests(), requestsAfterFailure);
}

// The script file is a gzipped login page, or trickles a byte every 8 s
// (the bound on the whole update scaled down from 60 s): the overlay goes,
// and the fresh home has the default script, not the page and not nothing.
TEST_F(HomeServerTest, ScriptFileThatIsNoScriptOrNeverEndsEndsTheOverlayWithTheDefault)
{
    NQSessionConfigRequest::setUpdateLimitMs(2000);
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    plenvix::server::ScriptedReply page;
    page.body = plenvix::test::gzipBytes("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>WLAN Login</title></head>"
                                         "<body><form action=\"/login\"><input name=\"user\"/></form></body></html>")
                    .toStdString();
    page.contentType = "application/octet-stream";
    plenvix::server::ScriptedReply trickle;
    trickle.chunks = 1000000; // one byte a piece
    trickle.pauseMs = 8000;
    const struct {
        const char* what;
        plenvix::server::ScriptedReply file;
    } cases[] = {
        {"a gzipped XHTML login page", page},
        {"a file trickled one byte every 8 s", trickle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->clearScripts();
        server->script("GET /files/", c.file);
        for (const char* table : {"Ping_Config", "Dns_Config", "Http_Config", "HttpRate_Config", "TraceRoute_Config"})
            NQDatabase::sharedInstance().execSql(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        const int requestsBefore = scriptRequests();
        if (!home) {
            showHome();
        } else {
            UserDefaults::standard().removeObject(DefaultsKeys::UpdateConfigDate);
            appearAgain();
        }
        QPointer<ProgressHUD> overlay = home->hud();
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->isShowing());
        EXPECT_EQ(overlay->labelText(), QStringLiteral("正在更新测试脚本，请稍后。"));
        ASSERT_TRUE(waitFor([&] { return !overlay || !overlay->isShowing(); }, 20000));
        EXPECT_EQ(scriptRequests(), requestsBefore + 1);
        EXPECT_GT(NQPingConfig().rowCount(), 0) << "the default script";
    }
}

// The application ends while the day's update waits for the server: the
// date stays the one before (none, or yesterday's), also once the late
// answer has come, so the next start runs the update again, and the targets
// stored before stay as they are. An update that told its outcome before
// the end keeps today's date.
TEST_F(HomeServerTest, AnUpdateCutShortByTheEndIsLeftToTheNextStart)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(12, 0));
    const struct {
        const char* name;
        QDateTime before; // invalid: none stored
        bool scriptStored;
        bool endsFirst; // the end comes while the update waits
    } cases[] = {
        {"a fresh home", {}, false, true},
        {"yesterday's update, its script stored", yesterday, true, true},
        {"the update over before the end", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"Ping_Config", "Dns_Config", "Http_Config", "HttpRate_Config", "TraceRoute_Config"})
            NQDatabase::sharedInstance().execSql(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        if (c.scriptStored)
            plenvix::test::storePingTarget(QStringLiteral("已存目标"), QStringLiteral("127.0.0.1"), 1);
        if (c.before.isValid())
            UserDefaults::standard().setObject(c.before, DefaultsKeys::UpdateConfigDate);
        else
            UserDefaults::standard().removeObject(DefaultsKeys::UpdateConfigDate);
        server->clearScripts();
        server->script("BobScriptRequest", answeredAfter(c.endsFirst ? 3000 : 0));
        if (!home)
            showHome();
        else
            appearAgain();
        QPointer<ProgressHUD> overlay = home->hud();
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(overlay->isShowing());
        if (!c.endsFirst)
            ASSERT_TRUE(waitFor([&] { return !overlay || !overlay->isShowing(); }, 30000));
        const QDateTime started = storedConfigDate();
        if (!c.endsFirst)
            EXPECT_EQ(started.date(), QDate::currentDate());

        Application::sharedApplication().notifyWillTerminate();
        const auto expectDateBefore = [&] {
            if (c.before.isValid())
                EXPECT_EQ(storedConfigDate(), c.before);
            else
                EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::UpdateConfigDate));
        };
        if (!c.endsFirst)
            EXPECT_EQ(storedConfigDate(), started);
        else
            expectDateBefore();
        if (c.endsFirst)
            EXPECT_EQ(NQPingConfig().rowCount(), c.scriptStored ? 1 : 0) << "nothing stored or removed by the end";
        // The late answer of the update, before the next case.
        ASSERT_TRUE(waitFor([&] { return !overlay || !overlay->isShowing(); }, 30000));
        if (c.endsFirst) {
            SCOPED_TRACE("after the late answer");
            expectDateBefore();
        }
    }
}
