// The window never waits on the test server: the test-script fetch of the
// home screen, the registration screen's request and the report upload of
// the settings screen are each run as the tester triggers them, against the
// test server stand-in answering late (slow) and against a port whose
// connections the kernel completes but nobody ever reads or answers
// (silent). A 10 ms timer on the window's thread records the longest gap
// between its ticks: under 100 ms from the tap to the answer (slow), or
// over three seconds of waiting (silent), after which closing the window
// takes the screens away at once, with the request still waiting.
#include "UserInput.h"
#include "../ui/HomeScreenSupport.h"
#include "NeverFrozenHomeRoad.h"
#include "NeverFrozenSupport.h"
#include "UploaderTestSupport.h"

#include "config/NQPingConfig.h"
#include "core/NQUtils.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "reports/NQReportPing.h"
#include "ui/reports/NQCityViewController.h"
#include "ui/reports/NQRegisterViewController.h"
#include "ui/reports/NQSettingsViewController.h"

using namespace plenvix::test;
using namespace neverfrozen;
using namespace uploadtest;
using plenvix::server::ScriptedReply;

namespace {

constexpr int kSilentWaitMs = 3000;

// One run in a fresh database against the stand-in (the suite is shared
// with other files, so its tests are plain ones that each make this).
class ServerWaitRun : public HomeScreenFixtureOn<StandInTest> {
public:
    ~ServerWaitRun() override { TearDown(); }
    void TestBody() override {}
    bool open()
    {
        SetUp();
        return !HasFatalFailure() && !IsSkipped();
    }

protected:
    void SetUp() override
    {
        HomeScreenFixtureOn<StandInTest>::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(silentPort->port(), 0);
        board().registerViewController<NQRegisterViewController>(QStringLiteral("NQRegisterViewController"));
        board().registerViewController(NQRegisterViewController::NavigationIdentifier, [] {
            return std::make_shared<NavigationController>(
                board().instantiateViewControllerWithIdentifier(QStringLiteral("NQRegisterViewController")));
        });
        board().registerViewController<NQCityViewController>(NQCityViewController::StoryboardIdentifier);
        NQRegisterViewController::Hooks hooks;
        hooks.exitApplication = [](int) {};
        hooks.startRadioMonitor = [] {};
        NQRegisterViewController::setHooks(hooks);
    }
    void TearDown() override
    {
        if (m_tornDown)
            return;
        m_tornDown = true;
        // A request still waiting on the silent port fails at once.
        silentGone();
        NQRegisterViewController::setHooks({});
        settings.reset();
        HomeScreenFixtureOn<StandInTest>::TearDown();
    }

public:
    // The main server address at the silent port.
    void useSilentServer()
    {
        UserDefaults::standard().setString(QStringLiteral("http://127.0.0.1:%1/hmu").arg(silentPort->port()),
                                           DefaultsKeys::ServerAddress);
    }
    // Closing the silent port resets the connections still waiting in it.
    void silentGone() { silentPort.reset(); }

    // Closes the window with its screens (as the application does when the
    // tester closes it) and gives the time that took.
    qint64 closeWindow()
    {
        QElapsedTimer clock;
        clock.start();
        window.reset();
        navigation.reset();
        home.reset();
        settings.reset();
        return clock.elapsed();
    }

    NQRegisterViewController* registration() const
    {
        auto* nav = qobject_cast<NavigationController*>(home ? home->presentedViewController() : nullptr);
        return nav ? qobject_cast<NQRegisterViewController*>(nav->viewControllers().value(0).get()) : nullptr;
    }
    // Alerts shown with this message.
    static bool alertSays(const QString& text)
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            if (alert->message() == text || alert->title() == text)
                return true;
        return false;
    }

    std::unique_ptr<SilentPort> silentPort = std::make_unique<SilentPort>("127.0.0.1");
    std::shared_ptr<NQSettingsViewController> settings;
    LoopStallMeter meter;
    using HomeScreenFixtureOn<StandInTest>::home;
    using HomeScreenFixtureOn<StandInTest>::navigation;
    using HomeScreenFixtureOn<StandInTest>::window;
    using HomeScreenFixtureOn<StandInTest>::server;
    using HomeScreenFixtureOn<StandInTest>::showHome;

private:
    bool m_tornDown = false;
};

// A test script with this many targets, spread over the test types' items.
std::string largeScript(int targets)
{
    std::string items;
    const int perItem = 20;
    for (int item = 0; item * perItem < targets; ++item) {
        const std::string id = std::to_string(100 + item);
        const bool ping = item % 2 == 0;
        items += ping ? "<SilencePing ID=\"" + id + "\" Name=\"ping " + id
                            + "\" Count=\"1\" Timeout=\"3\" OneClickTest=\"1\" PackageSize=\"64\" Loop=\"4\">"
                      : "<SilenceHttp ID=\"" + id + "\" Name=\"page " + id + "\" Count=\"1\" Timeout=\"10\">";
        for (int i = 0; i < perItem && item * perItem + i < targets; ++i) {
            const std::string n = std::to_string(item * perItem + i);
            items += ping ? "<Session DesName=\"目标" + n + "\" Dest=\"10.0." + std::to_string(i) + "." + std::to_string(item % 250)
                                + "\"/>"
                          : "<Session DesName=\"网页" + n + "\" Dest=\"http://page" + n + ".plenvix.test/index.html\"/>";
        }
        items += ping ? "</SilencePing>" : "</SilenceHttp>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><VedAzor><Active>" + items
           + "</Active><Assistant><SilenceHttp opercode=\"1\" delay_3g=\"8\" delay_4g=\"5\" delay_wifi=\"5\"/>"
             "</Assistant></VedAzor>";
}

const struct PeerCase {
    const char* name;
    bool slow;
} kPeers[] = {
    {"a slow server", true},
    {"a silent server", false},
};

} // namespace

// The home screen fetches the test script (the request, then the script
// file it names) when it appears without today's fetch.
TEST(NeverFrozen, TestScriptFetchAgainstSilentAndSlowServer)
{
    const struct {
        const char* name;
        bool slow;
        int targets; // 0: the stand-in's own script
    } cases[] = {
        {"a slow server", true, 0},
        {"a silent server", false, 0},
        {"a slow server with a script of 3000 targets", true, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerWaitRun t;
        if (!t.open())
            return;
        UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
        if (c.targets > 0) {
            std::string error;
            ASSERT_TRUE(t.server->serveTestScript(largeScript(c.targets), plenvix::server::Packing::Gzip, &error))
                << error;
        }
        if (c.slow) {
            t.server->script("BobScriptRequest", answeredAfter(1500));
            ScriptedReply pieces;
            pieces.delayMs = 500;
            pieces.chunks = 4;
            pieces.pauseMs = 300;
            t.server->script("GET /files/", pieces);
        } else {
            t.useSilentServer();
        }
        t.meter.start();
        ASSERT_NO_FATAL_FAILURE(t.showHome());
        ASSERT_NE(t.home->hud(), nullptr);
        EXPECT_TRUE(t.home->hud()->isShowing()) << "the overlay shows while the script is fetched";
        if (c.slow) {
            ASSERT_TRUE(waitFor([&] { return !t.home->hud() || !t.home->hud()->isShowing(); }, 30000));
            EXPECT_EQ(t.server->requestsOfKind("BobScriptRequest").size(), 1u);
            EXPECT_GT(NQPingConfig().rowCount(), c.targets / 3) << "the script was stored";
        } else {
            spin(kSilentWaitMs);
            EXPECT_TRUE(t.home->hud()->isShowing()) << "still waiting for the answer";
        }
        spin(30);
        t.meter.pause();
        expectNoStall(t.meter, std::string("the test-script fetch, ") + c.name);
        EXPECT_LT(t.closeWindow(), kEndBoundMs);
    }
}

// The registration screen (no number stored yet) sends the number and the
// home city chosen before.
TEST(NeverFrozen, RegistrationAgainstSilentAndSlowServer)
{
    for (const PeerCase& c : kPeers) {
        SCOPED_TRACE(c.name);
        ServerWaitRun t;
        if (!t.open())
            return;
        NQUtils::setPhoneLocationProv(QStringLiteral("河北省"), QStringLiteral("唐山市"), false, false);
        if (c.slow)
            t.server->script("RCityRequest", answeredAfter(1500));
        else
            t.useSilentServer();
        ASSERT_NO_FATAL_FAILURE(t.showHome());
        ASSERT_TRUE(waitFor([&] { return t.registration() != nullptr; }));
        NQRegisterViewController* screen = t.registration();
        screen->currentText()->setText(QStringLiteral("13800138000"));

        t.meter.start();
        plenvix::test::clickOn(screen->registerButton());
        EXPECT_EQ(ProgressHUD::allHUDsForView(screen->view()).size(), 1);
        if (c.slow) {
            ASSERT_TRUE(waitFor([&] { return ServerWaitRun::alertSays(QStringLiteral("\r\n注册成功！\r\n")); }, 30000));
            EXPECT_EQ(t.server->requestsOfKind("RCityRequest").size(), 1u);
        } else {
            spin(kSilentWaitMs);
            EXPECT_TRUE(AlertView::visibleAlerts().isEmpty()) << "still waiting for the answer";
        }
        spin(30);
        t.meter.pause();
        expectNoStall(t.meter, std::string("the registration, ") + c.name);
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        EXPECT_LT(t.closeWindow(), kEndBoundMs);
    }
}

// "上传报告" on the settings screen sends the stored results.
TEST(NeverFrozen, ReportUploadAgainstSilentAndSlowServer)
{
    for (const PeerCase& c : kPeers) {
        SCOPED_TRACE(c.name);
        ServerWaitRun t;
        if (!t.open())
            return;
        NQReportPing ping;
        ping.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
        ping.setDESNAME(QStringLiteral("目标"));
        ping.setDELAY(QStringLiteral("23"));
        ping.commit();
        for (int i = 0; i < 14; ++i) // 16384 rows
            NQDatabase::sharedInstance().execSql(QStringLiteral(
                "insert into Report_Ping (recTime, DESNAME, DELAY, upload) select recTime, DESNAME, DELAY, upload from Report_Ping"));
        if (c.slow)
            t.server->script("LogUploadRequest", answeredAfter(1500, -1));
        else
            t.useSilentServer();
        t.settings = std::make_shared<NQSettingsViewController>();
        t.window = std::make_unique<Window>();
        t.window->setRootViewController(t.settings);
        t.window->makeKeyAndVisible();
        ASSERT_TRUE(waitFor([&] { return t.settings->isAppeared(); }));
        TableView* rows = t.settings->selfTableView();
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->cellForRowAtIndexPath({0, 0})->textLabel()->text(), QStringLiteral("上传报告"));

        t.meter.start();
        rows->tapRowAtIndexPath({0, 0});
        ASSERT_TRUE(waitFor([&] { return t.settings->hud() && t.settings->hud()->isShowing(); }, 20000));
        if (c.slow) {
            ASSERT_TRUE(waitFor([&] { return ServerWaitRun::alertSays(QStringLiteral("报告上传成功")); }, 30000));
            EXPECT_EQ(NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0")),
                      0);
        } else {
            spin(kSilentWaitMs);
            EXPECT_TRUE(t.settings->hud()->isShowing()) << "still waiting for the answer";
        }
        spin(30);
        t.meter.pause();
        expectNoStall(t.meter, std::string("the report upload, ") + c.name);
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        EXPECT_LT(t.closeWindow(), kEndBoundMs);
    }
}
