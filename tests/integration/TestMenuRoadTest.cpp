// Each test type started from the test menu the way a tester does it,
// inside a test namespace (its loopback only; its resolv.conf names the DNS
// stand-in there): home screen -> "功能入口" -> the menu entry -> for
// ping, DNS, page, video and traceroute the type's pages, "全部选择" and
// "开始测试" -> the type's live screen, whose task runs on real peers (ICMP
// on loopback, the DNS stand-in, the page server, a media clip server, the
// test server stand-in, the FTP peer) and stores its results. Also a
// custom ping target run alone.
#include "FreshDatabase.h"
#include "UserInput.h"
#include "HomeRoad.h"
#include "FtpPeer.h"
#include "IcmpEchoRecorder.h"
#include "MediaClipServer.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "WaitFor.h"

#include "InProcessStandIn.h"
#include "StandInServer.h"

#include "app/MainStoryboard.h"
#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "core/DefaultsKeys.h"
#include "core/NQDatabase.h"
#include "engine/NQTaskManager.h"
#include "plans/NQActivePlanClass.h"
#include "plans/NQAnalyzerPlan.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "tasks/NQTaskClasses.h"
#include "ui/measure/live/NQBaseViewController.h"
#include "ui/measure/home/NQInternetReachability.h"
#include "ui/measure/home/NQMainViewController.h"
#include "ui/measure/home/NQSessionSelectionViewController.h"
#include "ui/measure/home/NQTaskMainPagesViewController.h"
#include "ui/measure/home/NQTaskMainViewController.h"
#include "ui/measure/home/NQTaskSessionPagesViewController.h"

#include <gtest/gtest.h>

#include <QPushButton>

using namespace plenvix::test;

namespace {

int rowsIn(const QString& table)
{
    return NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from %1").arg(table));
}

template <class Table>
void storeTarget(int itemId, const QString& desName, const QVariantMap& own, int timeout = 10)
{
    Table row;
    row.setID(itemId);
    row.setName(QStringLiteral("本地"));
    row.setDesName(desName);
    row.setCount(1);
    row.setTimeout(timeout);
    row.setIsSelect(1);
    row.setIsSilence(0);
    row.setCustomerSelected(0);
    row.setOneClickTest(1);
    for (auto it = own.begin(); it != own.end(); ++it)
        row.setOwnText(it.key(), it.value().toString());
    row.commit();
}

class TestMenuRoad : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        openPeerNamespace(ns, QStringLiteral("menu"),
                          {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = QStringList{}, .pages = true});
        if (!ns)
            return;
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_NO_FATAL_FAILURE(startStandInServer(server, homeDir() + QStringLiteral("/stand-in")));

        prepareHomeRoad(QString::fromStdString(server->busiMsgUrl()));
        UserDefaults::standard().setBool(true, DefaultsKeys::FunctionAdvance);
        // The namespace has no default route: the menu's network check reads
        // a local network.
        NQInternetReachability::setStatusSource([] { return NetworkReachability::ReachableViaWiFi; });
        Storyboard& board = MainStoryboard::registerScreens();
        ASSERT_NO_FATAL_FAILURE(openHomeWindow(board, window, navigation));
        auto* home = navigation->topViewController();
        QPushButton* entryButton = nullptr;
        for (QPushButton* button : home->view()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("功能入口"))
                entryButton = button;
        ASSERT_NE(entryButton, nullptr);
        EXPECT_TRUE(plenvix::test::clickReaches(entryButton));
        ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQTaskMainPagesViewController*>(navigation->topViewController())
                                         && navigation->topViewController()->isAppeared(); }));
        entry = navigation->topViewController();
        menu = dynamic_cast<NQTaskMainViewController*>(static_cast<NQTaskMainPagesViewController*>(entry)->pages().value(0).get());
        ASSERT_NE(menu, nullptr);
    }

    void TearDown() override
    {
        closeHomeWindow(window);
        if (server)
            server->stop();
        ftp.stop();
        restoreHomeRoad();
        NQInternetReachability::setStatusSource({});
        UserDefaults::standard().removeObject(DefaultsKeys::FunctionAdvance);
        ns.reset();
        FreshDatabase::TearDown();
    }

    // Taps the menu entry; for the chosen types checks every target on the
    // pages and starts there. Returns the live screen of the code.
    NQBaseViewController* startFromMenu(const char* action, int code)
    {
        QPushButton* button = menu->entryButton(QString::fromLatin1(action));
        if (!button)
            return nullptr;
        EXPECT_TRUE(plenvix::test::clickReaches(button));
        if (NQTaskSessionPagesViewController::hasPages(code)) {
            // The tester taps once the pages are on screen.
            if (!waitFor([&] { return dynamic_cast<NQTaskSessionPagesViewController*>(navigation->topViewController())
                                      && navigation->topViewController()->isAppeared(); }))
                return nullptr;
            auto* pages = static_cast<NQTaskSessionPagesViewController*>(navigation->topViewController());
            EXPECT_TRUE(plenvix::test::clickReaches(pages->actionButton()));
            if (!ActionSheet::visibleSheet())
                return nullptr;
            EXPECT_TRUE(plenvix::test::clickSheetButton(ActionSheet::visibleSheet(), 1)); // 全部选择
            EXPECT_TRUE(plenvix::test::clickReaches(pages->selectionPage()->startButton()));
        }
        const QString identifier = NQActivePlanClass::screenIdentifierForType(code);
        if (!waitFor([&] { return navigation->topViewController()
                                  && navigation->topViewController()->storyboardIdentifier() == identifier; }))
            return nullptr;
        return dynamic_cast<NQBaseViewController*>(navigation->topViewController());
    }

    // Waits for the test's end on its live screen, then goes back.
    bool finishAndReturn(NQBaseViewController* live, int timeoutMs = 60000)
    {
        const bool ended = waitFor([&] { return live->stopItem() && live->stopItem()->title() == NQBaseViewController::FinishedTitle; },
                                   timeoutMs);
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        navigation->popToViewController(entry, false);
        waitFor([&] { return entry->isAppeared(); });
        spin(300);
        return ended;
    }

    std::unique_ptr<PeerNamespace> ns;
    std::unique_ptr<plenvix::server::StandInServer> server;
    FtpPeer ftp;
    std::unique_ptr<Window> window;
    NavigationController* navigation = nullptr;
    ViewController* entry = nullptr;
    NQTaskMainViewController* menu = nullptr;
};

} // namespace

// Ping, DNS, page and traceroute from their pages: each pushes its live
// screen, runs every checked target on its peer and stores the results.
TEST_F(TestMenuRoad, ChosenTypesRunFromTheirPages)
{
    storeTarget<NQPingConfig>(1, QStringLiteral("本机"), {{"Dest", "127.0.0.1"}, {"PackageSize", "64"}, {"Loop", "2"}});
    storeTarget<NQDnsConfig>(1, QStringLiteral("本地名称"), {{"Dest", "a.plenvix.test"}, {"DnsList", ""}});
    storeTarget<NQHttpConfig>(1, QStringLiteral("本地网页"), {{"Dest", ns->pageUrl(QStringLiteral("/index.html"))}});
    storeTarget<NQTraceRouteConfig>(1, QStringLiteral("本机"), {{"Dest", "127.0.0.1"}, {"TTL", "3"}}, 2);

    struct Case {
        const char* action;
        int code;
        QString table;
    };
    const QList<Case> cases = {
        {"startPing", 3, QStringLiteral("Report_Ping")},
        {"startDns", 5, QStringLiteral("Report_DNS")},
        {"startHttp", 4, QStringLiteral("Report_Http")},
        {"startTraceRoute", 11, QStringLiteral("Report_Traceroute")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        NQBaseViewController* live = startFromMenu(c.action, c.code);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->taskManager());
        EXPECT_EQ(live->taskManager()->taskType(), c.code);
        EXPECT_TRUE(finishAndReturn(live));
        EXPECT_GE(rowsIn(c.table), 1);
    }
}

// The rate tests start at once from the menu: the HTTP download rate on
// the test server stand-in (the speed screen), the FTP download on the FTP
// peer.
TEST_F(TestMenuRoad, RateTypesRunFromTheMenu)
{
    const QString why = FtpPeer::unavailableReason();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    FtpPeer::Options options;
    options.files = {QStringLiteral("pub/small.bin=200000")};
    QString error;
    ASSERT_TRUE(ftp.start(options, &error)) << error.toStdString();

    storeTarget<NQHttpRateConfig>(1, QStringLiteral("测速服务器"),
                                  {{"Dest", QString::fromStdString(server->baseUrl()) + "/download/300000"},
                                   {"TransMode", "1"}, {"UploadFileSize", "0"}},
                                  15);
    storeTarget<NQFtpConfig>(2, QStringLiteral("FTP下载"),
                             {{"IP", "127.0.0.1"}, {"Port", QString::number(ftp.port())}, {"Login", "tester"},
                              {"Password", "secret"}, {"TransMode", "1"}, {"FileFullPath", "/pub/small.bin"},
                              {"UploadFileSize", "0"}},
                             15);
    // Every row of the chosen items runs (the rate tasks take them all).
    NQDatabase::sharedInstance().execSql(QStringLiteral("update HttpRate_Config set customerSelected = 1"));
    NQDatabase::sharedInstance().execSql(QStringLiteral("update Ftp_Config set customerSelected = 1"));

    NQBaseViewController* speed = startFromMenu("startHttpRate", 8);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->storyboardIdentifier(), QStringLiteral("NQSpeedTestViewController"));
    EXPECT_TRUE(finishAndReturn(speed));
    EXPECT_GE(rowsIn(QStringLiteral("Report_HttpRate")), 1);

    NQBaseViewController* ftpScreen = startFromMenu("startFtpDownload", 1);
    ASSERT_NE(ftpScreen, nullptr);
    EXPECT_TRUE(finishAndReturn(ftpScreen));
    EXPECT_GE(rowsIn(QStringLiteral("Report_FTP")), 1);
    EXPECT_FALSE(ftp.waitForEvent(QStringLiteral("file_sent")).isEmpty());
}

// The video entry: its pages, then the clip from a local media server.
TEST_F(TestMenuRoad, VideoRunsFromItsPages)
{
    const QByteArray clip = makeClip(QStringLiteral("menu-clip"), 2);
    if (clip.isEmpty())
        GTEST_SKIP() << "ffmpeg cannot make the clip here";
    MediaClipServer media;
    media.setClip(clip);
    storeTarget<NQHttpRateConfig>(1, QStringLiteral("测速服务器"),
                                  {{"Dest", QString::fromStdString(server->baseUrl()) + "/download/1000"}, {"TransMode", "1"}});
    storeTarget<NQMediaConfig>(1, QStringLiteral("本地视频"), {{"Dest", media.url()}, {"Duration", "2"}}, 20);
    NQBaseViewController* live = startFromMenu("startMedia", 10);
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(finishAndReturn(live, 90000));
    EXPECT_GE(rowsIn(QStringLiteral("Report_MedioRate")), 1);
    EXPECT_GE(media.requestCount(), 1);
}

// A custom ping target entered with only its address runs alone: one
// session, to that address, stored under the customer target's id.
TEST_F(TestMenuRoad, CustomPingTargetRunsAlone)
{
    storeTarget<NQPingConfig>(1, QStringLiteral("别的目标"), {{"Dest", "127.0.0.2"}, {"PackageSize", "64"}, {"Loop", "1"}});
    EXPECT_TRUE(plenvix::test::clickReaches(menu->entryButton(QStringLiteral("startPing"))));
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQTaskSessionPagesViewController*>(navigation->topViewController())
                                     && navigation->topViewController()->isAppeared(); }));
    auto* pages = static_cast<NQTaskSessionPagesViewController*>(navigation->topViewController());
    NQSessionSelectionViewController* selection = pages->selectionPage();
    EXPECT_TRUE(plenvix::test::clickReaches(selection->segmentedControl()->segmentButton(1)));
    selection->comBox()->DestField()->setText(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(plenvix::test::clickReaches(selection->startButton()));
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController()->storyboardIdentifier() == QStringLiteral("NQPingViewController"); }));
    auto* live = dynamic_cast<NQBaseViewController*>(navigation->topViewController());
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(finishAndReturn(live));
    const QList<QVariantMap> sessions =
        NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from Report_Ping"));
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.first().value("DESURL").toString(), QStringLiteral("127.0.0.1"));
    const QList<QVariantMap> custom =
        NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from Ping_Config where isCustomer = 1"));
    ASSERT_EQ(custom.size(), 1);
    EXPECT_EQ(custom.first().value("ID").toInt(), 1000);
    EXPECT_EQ(custom.first().value("Loop").toString(), QStringLiteral("3"));
}
