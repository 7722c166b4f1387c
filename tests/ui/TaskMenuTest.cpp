// The test menu as a tester uses it: every entry checks its targets first
// ("请先更新业务配置") and then the network ("网络错误，请检查网络设置。"),
// then opens the test-type pages or starts its rate test on the menu's own
// runner; the speed-test picker starts without looking at the network; the
// advanced entries follow Function-Advance; the function entry pages
// between the test menu and the report menu.
#include "NetworkManagerMock.h"
#include "UserInput.h"
#include "TestMenuSupport.h"

#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/TableView.h"
#include "plans/NQMorePlansClass.h"
#include "ui/measure/live/NQFtpViewController.h"
#include "ui/monitor/NQIndoorTableViewController.h"

#include <QLabel>
#include <QPushButton>

using namespace testmenu;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

const QString kConfigMessage = QStringLiteral("请先更新业务配置");
const QString kNetworkTitle = QStringLiteral("网络错误，请检查网络设置。");

void storeAllTargets()
{
    storeRow<NQPingConfig>(1, QStringLiteral("本机"), {{"Dest", "127.0.0.1"}});
    storeRow<NQDnsConfig>(2, QStringLiteral("本机名称"), {{"Dest", "localhost"}});
    storeRow<NQHttpConfig>(3, QStringLiteral("百度"), {{"Dest", "http://127.0.0.1:9/"}});
    storeRow<NQTraceRouteConfig>(4, QStringLiteral("本机"), {{"Dest", "127.0.0.1"}, {"TTL", "3"}});
    storeRow<NQMediaConfig>(5, QStringLiteral("示例视频"), {{"Dest", "http://127.0.0.1:9/a.mp4"}});
    storeRow<NQHttpRateConfig>(6, QStringLiteral("下载"), {{"Dest", "http://127.0.0.1:9/d"}, {"TransMode", "1"}});
    storeRow<NQHttpRateConfig>(6, QStringLiteral("上传"), {{"Dest", "http://127.0.0.1:9/u"}, {"TransMode", "2"}});
    storeRow<NQFtpConfig>(7, QStringLiteral("FTP下载"), {{"IP", "127.0.0.1"}, {"Port", "9"}, {"TransMode", "1"}});
    storeRow<NQFtpConfig>(8, QStringLiteral("FTP上传"), {{"IP", "127.0.0.1"}, {"Port", "9"}, {"TransMode", "2"}});
}

struct Entry {
    const char* action;
    int code;
    bool pages; // opens the test-type pages; else runs the plan
};

const QList<Entry> kEntries = {
    {"startPing", 3, true},          {"startDns", 5, true},           {"startHttp", 4, true},
    {"startMedia", 10, true},        {"startTraceRoute", 11, true},   {"startHttpRate", 8, false},
    {"startHttpUploadRate", 9, false}, {"startFtpDownload", 1, false}, {"startFtpUpload", 2, false},
};

class TaskMenuTest : public TestMenuFixture {
protected:
    void SetUp() override
    {
        TestMenuFixture::SetUp();
        UserDefaults::standard().setBool(true, DefaultsKeys::FunctionAdvance);
    }
    QPushButton* entry(const char* action) const { return menu->entryButton(QString::fromLatin1(action)); }

    NQTaskMainViewController* menu = nullptr;
};

} // namespace

// No targets: every entry shows the configuration alert (before the
// network is looked at, so also without network) and opens nothing.
TEST_F(TaskMenuTest, EveryEntryWithoutTargetsAsksForTheConfiguration)
{
    reachability = NetworkReachability::NotReachable;
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const int depth = navigation->viewControllers().size();
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.action);
        ASSERT_NE(entry(e.action), nullptr);
        EXPECT_TRUE(plenvix::test::clickReaches(entry(e.action)));
        AlertView* alert = topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), QString());
        EXPECT_EQ(alert->message(), kConfigMessage);
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        spin(50);
        EXPECT_EQ(navigation->viewControllers().size(), depth);
        EXPECT_TRUE(menu->activeClass()->taskArray().isEmpty());
    }
}

// Targets but no network: the network alert, nothing opened or started.
TEST_F(TaskMenuTest, EveryEntryWithoutNetworkShowsTheNetworkAlert)
{
    storeAllTargets();
    reachability = NetworkReachability::NotReachable;
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const int depth = navigation->viewControllers().size();
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.action);
        EXPECT_TRUE(plenvix::test::clickReaches(entry(e.action)));
        AlertView* alert = topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), kNetworkTitle);
        EXPECT_EQ(alert->message(), QString());
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        spin(50);
        EXPECT_EQ(navigation->viewControllers().size(), depth);
        EXPECT_TRUE(menu->activeClass()->taskArray().isEmpty());
    }
}

// With targets and network: the chosen types open their pages with the
// type; the rate types run a plan of that one code on the menu's runner,
// which pushes the live screen.
TEST_F(TaskMenuTest, EveryEntryOpensItsPagesOrRunsItsPlan)
{
    storeAllTargets();
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ViewController* entryScreen = navigation->topViewController();
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.action);
        EXPECT_TRUE(plenvix::test::clickReaches(entry(e.action)));
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        if (e.pages) {
            ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQTaskSessionPagesViewController*>(navigation->topViewController()); }));
            auto* pages = dynamic_cast<NQTaskSessionPagesViewController*>(navigation->topViewController());
            EXPECT_EQ(pages->taskType(), e.code);
            ASSERT_NE(pages->selectionPage(), nullptr);
            EXPECT_EQ(pages->selectionPage()->taskType(), e.code);
        } else {
            EXPECT_EQ(menu->activeClass()->taskArray(), QStringList{QString::number(e.code)});
            EXPECT_EQ(menu->activeClass()->delegate(), menu);
            ASSERT_TRUE(waitFor([&] { return liveOnTop() && liveOnTop()->task; }));
            EXPECT_EQ(liveOnTop()->task->taskType(), e.code);
            EXPECT_FALSE(liveOnTop()->isAutoBack);
        }
        navigation->popToViewController(entryScreen, false);
        ASSERT_TRUE(waitFor([&] { return entryScreen->isAppeared(); }));
        spin(300); // the runner notices the pop and ends the plan
    }
}

// The video entry counts the HTTP rate targets, not the video targets.
TEST_F(TaskMenuTest, VideoEntryCountsTheRateTargets)
{
    storeRow<NQMediaConfig>(5, QStringLiteral("示例视频"), {{"Dest", "http://127.0.0.1:9/a.mp4"}});
    menu = openMenu();
    EXPECT_TRUE(plenvix::test::clickReaches(entry("startMedia")));
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->message(), kConfigMessage);
    EXPECT_TRUE(plenvix::test::clickAlertButton(topAlert(), 0));

    FreshDatabase::SetUp(); // an empty store again
    storeRow<NQHttpRateConfig>(6, QStringLiteral("下载"), {{"Dest", "http://127.0.0.1:9/d"}, {"TransMode", "1"}});
    EXPECT_TRUE(plenvix::test::clickReaches(entry("startMedia")));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQTaskSessionPagesViewController*>(navigation->topViewController()); }));
    EXPECT_EQ(dynamic_cast<NQTaskSessionPagesViewController*>(navigation->topViewController())->taskType(), 10);
}

// Only FTP download targets: the menu's download entry runs code 1; its
// upload entry and the picker's "FTP 测速" (which counts upload items)
// ask for the configuration.
TEST_F(TaskMenuTest, FtpDownloadOnlyConfiguration)
{
    storeRow<NQFtpConfig>(7, QStringLiteral("FTP下载"), {{"IP", "127.0.0.1"}, {"Port", "9"}, {"TransMode", "1"}});
    storeRow<NQFtpConfig>(7, QStringLiteral("FTP下载2"), {{"IP", "127.0.0.1"}, {"Port", "9"}, {"TransMode", "1"}});
    menu = openMenu();
    ViewController* entryScreen = navigation->topViewController();

    EXPECT_TRUE(plenvix::test::clickReaches(entry("startFtpUpload")));
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->message(), kConfigMessage);
    EXPECT_TRUE(plenvix::test::clickAlertButton(topAlert(), 0));

    EXPECT_TRUE(plenvix::test::clickReaches(entry("startFtpDownload")));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(menu->activeClass()->taskArray(), QStringList{QStringLiteral("1")});
    ASSERT_TRUE(waitFor([&] { return liveOnTop() && liveOnTop()->task; }));
    EXPECT_EQ(liveOnTop()->task->taskType(), 1);
    navigation->popToViewController(entryScreen, false);
    ASSERT_TRUE(waitFor([&] { return entryScreen->isAppeared(); }));

    menu->openSpeedTypeSelection();
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQSeedTypeSelectionTableViewController*>(navigation->topViewController()); }));
    auto* picker = dynamic_cast<NQSeedTypeSelectionTableViewController*>(navigation->topViewController());
    EXPECT_TRUE(plenvix::test::clickRow(picker->tableView(), IndexPath(0, 1)));
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->message(), kConfigMessage);
    EXPECT_TRUE(picker->activeClass()->taskArray().isEmpty());
}

// The picker: two rows; "HTTP 测速" runs code 8 and "FTP 测速" code 0,
// also without network, each as the only code of the plan.
TEST_F(TaskMenuTest, SpeedPickerStartsWithoutNetwork)
{
    storeAllTargets();
    reachability = NetworkReachability::NotReachable;
    menu = openMenu();
    ViewController* entryScreen = navigation->topViewController();
    EXPECT_TRUE(plenvix::test::clickReaches(entry("openSpeedTypeSelection")));
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQSeedTypeSelectionTableViewController*>(navigation->topViewController()); }));
    auto* picker = dynamic_cast<NQSeedTypeSelectionTableViewController*>(navigation->topViewController());
    TableView* table = picker->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath(0, 0))->textLabel()->text(), QStringLiteral("HTTP 测速"));
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath(0, 1))->textLabel()->text(), QStringLiteral("FTP 测速"));

    struct Row {
        int row;
        int code;
    };
    for (const Row& r : {Row{0, 8}, Row{1, 0}}) {
        SCOPED_TRACE(r.row);
        EXPECT_TRUE(plenvix::test::clickRow(table, IndexPath(0, r.row)));
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        EXPECT_EQ(picker->activeClass()->taskArray(), QStringList{QString::number(r.code)});
        EXPECT_EQ(picker->activeClass()->delegate(), picker);
        ASSERT_TRUE(waitFor([&] { return liveOnTop() && liveOnTop()->task; }));
        EXPECT_EQ(liveOnTop()->task->taskType(), r.code);
        EXPECT_FALSE(table->indexPathForSelectedRow().isValid());
        navigation->popToViewController(picker, false);
        ASSERT_TRUE(waitFor([&] { return picker->isAppeared(); }));
        spin(300);
    }
    navigation->popToViewController(entryScreen, false);
}

// Two starts in a row: the second plan holds only its own code.
TEST_F(TaskMenuTest, SecondStartCarriesOnlyItsOwnCode)
{
    storeAllTargets();
    menu = openMenu();
    ViewController* entryScreen = navigation->topViewController();
    EXPECT_TRUE(plenvix::test::clickReaches(entry("startHttpRate")));
    ASSERT_TRUE(waitFor([&] { return liveOnTop() != nullptr; }));
    navigation->popToViewController(entryScreen, false);
    ASSERT_TRUE(waitFor([&] { return entryScreen->isAppeared(); }));
    spin(300);
    EXPECT_TRUE(plenvix::test::clickReaches(entry("startHttpUploadRate")));
    EXPECT_EQ(menu->activeClass()->taskArray(), QStringList{QStringLiteral("9")});
    ASSERT_TRUE(waitFor([&] { return liveOnTop() && liveOnTop()->task; }));
    EXPECT_EQ(liveOnTop()->task->taskType(), 9);
}

// The ping, DNS and traceroute entries with their captions follow the
// advanced flag, read again at every appearance.
TEST_F(TaskMenuTest, AdvancedEntriesFollowTheFlagAtEveryAppearance)
{
    UserDefaults::standard().setBool(false, DefaultsKeys::FunctionAdvance);
    menu = openMenu();
    const QList<QWidget*> outlets = {menu->traceroutButton(), menu->tracerouteLabel(), menu->dnsButton(),
                                     menu->dnsLabel(),        menu->pingButton(),      menu->pingLabel()};
    for (QWidget* w : outlets)
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(menu->entryButton(QStringLiteral("startHttp"))->isHidden());

    UserDefaults::standard().setBool(true, DefaultsKeys::FunctionAdvance);
    ViewController* entryScreen = navigation->topViewController();
    navigation->pushViewController(std::make_shared<ViewController>(), false);
    ASSERT_TRUE(waitFor([&] { return !entryScreen->isAppeared(); }));
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([&] { return entryScreen->isAppeared(); }));
    for (QWidget* w : outlets)
        EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_EQ(menu->pingLabel()->text(), QStringLiteral("Ping测试"));
}

// The function entry's pages: the test menu in front; a swipe shows the
// report menu page and moves the dot; a swipe beyond the last page shows
// nothing and keeps the dot in range; the dots bring page 0 back.
TEST_F(TaskMenuTest, FunctionEntryPagesBetweenMenuAndReports)
{
    auto* entryScreen = open<NQTaskMainPagesViewController>(QStringLiteral("FunctionEntryVID"));
    ASSERT_NE(entryScreen, nullptr);
    EXPECT_EQ(entryScreen->title(), QStringLiteral("功能入口"));
    ASSERT_EQ(entryScreen->pages().size(), 2);
    PageViewController* pager = entryScreen->pageController();
    PageControl* dots = entryScreen->pageControl();
    EXPECT_EQ(dots->numberOfPages(), 2);
    ASSERT_EQ(pager->viewControllers().value(0), entryScreen->pages().at(0).get());
    EXPECT_TRUE(dynamic_cast<NQTaskMainViewController*>(pager->viewControllers().value(0)));

    EXPECT_FALSE(pager->swipeBackward());
    EXPECT_EQ(dots->currentPage(), 0);
    EXPECT_TRUE(pager->swipeForward());
    ASSERT_TRUE(waitFor([&] { return pager->viewControllers().value(0) == entryScreen->pages().at(1).get(); }));
    EXPECT_EQ(dots->currentPage(), 1);
    EXPECT_FALSE(pager->swipeForward());
    EXPECT_EQ(dots->currentPage(), 1);
    EXPECT_EQ(pager->viewControllers().value(0), entryScreen->pages().at(1).get());

    EXPECT_TRUE(plenvix::test::reached(plenvix::test::clickAt(dots, QPoint(0, dots->height() / 2)), dots))
        << "left half: one page back";
    ASSERT_TRUE(waitFor([&] { return pager->viewControllers().value(0) == entryScreen->pages().at(0).get(); }));
    EXPECT_EQ(dots->currentPage(), 0);
}

// The menu's network check reads NetworkManager (a stand-in on a private
// system bus): disconnected shows the network alert, a joined Wi-Fi
// network lets the start through, a cellular connection as well.
TEST_F(TaskMenuTest, NetworkCheckReadsNetworkManager)
{
    plenvix::test::NetworkManagerMock nm;
    QString why;
    if (!nm.start(&why))
        GTEST_SKIP() << why.toStdString();
    NQInternetReachability::setStatusSource({});
    storeAllTargets();
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    NQInternetReachability& monitor = NQInternetReachability::reachabilityForInternetConnection();
    EXPECT_EQ(&monitor, &NQInternetReachability::reachabilityForInternetConnection());

    QString error;
    ASSERT_TRUE(nm.setGlobalState(20, &error)) << error.toStdString();
    EXPECT_EQ(monitor.currentReachabilityStatus(), 0);
    EXPECT_TRUE(plenvix::test::clickReaches(entry("startHttp")));
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), kNetworkTitle);
    EXPECT_TRUE(plenvix::test::clickAlertButton(topAlert(), 0));

    ASSERT_TRUE(nm.joinWiFi(QStringLiteral("实验室"), QStringLiteral("AA:BB:CC:DD:EE:01"), &error)) << error.toStdString();
    ASSERT_TRUE(nm.setGlobalState(70, &error)) << error.toStdString();
    EXPECT_EQ(monitor.currentReachabilityStatus(), 1);
    EXPECT_TRUE(plenvix::test::clickReaches(entry("startHttp")));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQTaskSessionPagesViewController*>(navigation->topViewController()); }));
    nm.stop();
}

// A storyboard segue "ftpUpload" from the menu to the live FTP screen makes
// that screen an upload screen before it is shown.
TEST_F(TaskMenuTest, FtpUploadSegueSetsTheUploadType)
{
    board().registerViewController<NQFtpViewController>(QStringLiteral("NQFtpViewController"));
    board().registerSegue(QStringLiteral("ftpUpload"), QStringLiteral("NQFtpViewController"));
    menu = openMenu();
    ASSERT_TRUE(menu->performSegueWithIdentifier(QStringLiteral("ftpUpload")));
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQFtpViewController*>(navigation->topViewController()); }));
    EXPECT_EQ(dynamic_cast<NQFtpViewController*>(navigation->topViewController())->ftpType(), 2);
}

// The indoor survey entry opens the indoor menu whatever the configuration
// and the network: a survey needs neither a test script nor a connection.
TEST_F(TaskMenuTest, IndoorEntryOpensTheIndoorMenuWithoutScriptOrNetwork)
{
    board().registerViewController<NQIndoorTableViewController>(NQTaskMainViewController::IndoorMenuIdentifier);
    reachability = NetworkReachability::NotReachable;
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(entry("openIndoor"), nullptr);
    EXPECT_FALSE(entry("openIndoor")->isHidden());
    EXPECT_EQ(menu->view()->findChild<QLabel*>(QStringLiteral("openIndoorLabel"))->text(), QStringLiteral("室内测试"));
    EXPECT_TRUE(plenvix::test::clickReaches(entry("openIndoor")));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQIndoorTableViewController*>(navigation->topViewController()); }));
}

// A plan started while its owner is still sliding in: the end of that slide
// (the owner shown) comes after the runner pushed the live screen, and must
// not count as leaving the test. Whichever screen started the plan, the
// live screen is shown, its task starts and the plan runs until the tester
// leaves that screen. The menu and the target selection refuse taps during
// a slide themselves, so their runner is started in their calling order;
// the speed picker is tapped.
TEST_F(TaskMenuTest, PlanStartedWhileItsOwnerSlidesInRunsUntilItsScreenIsLeft)
{
    storeAllTargets();
    struct Owner {
        const char* name;
        QString identifier;
        int code;
        // Starts the plan on the pushed owner screen (still sliding in);
        // returns the runner.
        std::function<NQActivePlanClass*(ViewController*)> start;
    };
    auto runOn = [](NQActivePlanClass* runner, NQPlanClassDelegate* owner, int code) {
        runner->clearAllTask();
        runner->addTaskWithType(code);
        runner->setDelegate(owner);
        runner->runPlan();
        return runner;
    };
    const QList<Owner> owners = {
        {"test menu", QStringLiteral("FunctionEntryVID"), 8,
         [&](ViewController* screen) {
             auto* menuPage = dynamic_cast<NQTaskMainViewController*>(
                 static_cast<NQTaskMainPagesViewController*>(screen)->pages().value(0).get());
             return menuPage ? runOn(menuPage->activeClass(), menuPage, 8) : nullptr;
         }},
        {"target selection", QStringLiteral("NQTaskSessionPagesVC"), 4,
         [&](ViewController* screen) {
             NQSessionSelectionViewController* page = static_cast<NQTaskSessionPagesViewController*>(screen)->selectionPage();
             if (!page || page->checkBoxes().isEmpty())
                 return static_cast<NQActivePlanClass*>(nullptr);
             // Clicked once the page has slid in far enough to show it.
             EXPECT_TRUE(waitFor([&] { return plenvix::test::isOnTop(page->checkBoxes()[0]); }, 3000));
             EXPECT_FALSE(screen->isAppeared()) << "the slide ended before the click";
             EXPECT_TRUE(plenvix::test::clickReaches(page->checkBoxes()[0]));
             return runOn(page->activeClass(), page, 4);
         }},
        {"speed picker", QStringLiteral("NQSeedTypeSelectionTableViewController"), 8,
         [&](ViewController* screen) {
             auto* picker = static_cast<NQSeedTypeSelectionTableViewController*>(screen);
             EXPECT_TRUE(waitFor([&] { return plenvix::test::isOnTop(picker->tableView()->cellForRowAtIndexPath(IndexPath(0, 0))); }, 3000));
             EXPECT_FALSE(screen->isAppeared()) << "the slide ended before the click";
             EXPECT_TRUE(plenvix::test::clickRow(picker->tableView(), IndexPath(0, 0)));
             return picker->activeClass();
         }},
    };
    for (const Owner& o : owners) {
        SCOPED_TRACE(o.name);
        navigation = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ASSERT_TRUE(waitFor([&] { return navigation->topViewController()->isAppeared(); }));
        std::shared_ptr<ViewController> owner = board().instantiateViewControllerWithIdentifier(o.identifier);
        ASSERT_TRUE(owner);
        if (auto* pages = dynamic_cast<NQTaskSessionPagesViewController*>(owner.get()))
            pages->setTaskType(o.code);
        UIAnimation::setAnimationsEnabled(true);
        navigation->pushViewController(owner, true);
        ASSERT_FALSE(owner->isAppeared());
        NQActivePlanClass* runner = o.start(owner.get());
        ASSERT_NE(runner, nullptr);
        EXPECT_EQ(runner->taskArray(), QStringList{QString::number(o.code)});
        UIAnimation::setAnimationsEnabled(false);

        ASSERT_TRUE(waitFor([&] { return liveOnTop() && liveOnTop()->isAppeared() && liveOnTop()->starts > 0; }, 5000));
        spin(100);
        EXPECT_EQ(liveOnTop()->task->taskType(), o.code);
        EXPECT_EQ(runner->planConfig().planState(), 1) << "the plan still runs";
        EXPECT_EQ(navigation->delegate(), static_cast<NavigationControllerDelegate*>(runner));

        // Leaving the live screen ends the plan, as always.
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([&] { return runner->planConfig().planState() == 2; }, 3000));
        EXPECT_EQ(navigation->topViewController(), owner.get());
        window.reset();
        navigation.reset();
    }
}
