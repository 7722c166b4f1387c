// The speed test the way a tester runs it, inside a test namespace (its
// loopback only; its resolv.conf names the DNS stand-in there, so the
// diagnosis lookup never reaches the machine's name server): the home
// screen, the function entry (a test menu stand-in that starts the rate
// plan the way the test menu does), the speed screen with its pre-test ping
// over ICMP on loopback and its rate sessions against the test server
// stand-in (/download and /upload), the stored rate rows, the end alert,
// the diagnosis with its result screen when the threshold is above the
// measured rate, and the report upload reaching the stand-in. Stops during
// the pre-test ping and during the transfer. An upload that the server
// refuses before it has taken the body, and a download answered 404, end as
// failed tests. Without ICMP rights (the
// namespace refuses datagram ICMP sockets, the test thread has no raw
// socket and there is no helper) the test ends with the refusal.
//
// With PLENVIX_SCREENSHOT_DIR set, the running speed test and the diagnosis
// results are saved there as PNG files (scripts/screenshots.sh).
#include "FreshDatabase.h"
#include "UserInput.h"
#include "HomeRoad.h"
#include "IcmpEchoRecorder.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "RawPeer.h"
#include "ScreenshotWhenAsked.h"
#include "WaitFor.h"
#include "WithoutNetRaw.h"

#include "InProcessStandIn.h"
#include "StandInServer.h"

#include "app/MainStoryboard.h"
#include "config/NQConfigAssistantHttpRate.h"
#include "config/NQHttpRateConfig.h"
#include "core/DefaultsKeys.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskManager.h"
#include "plans/NQActivePlanClass.h"
#include "plans/NQAnalyzerPlan.h"
#include "plans/NQPlanClassDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "reports/NQReportHttpRate.h"
#include "tasks/NQTaskClasses.h"
#include "ui/reports/NQAnalyzerDisplayTableViewController.h"
#include "ui/measure/widgets/NQInfoView.h"
#include "ui/measure/home/NQMainViewController.h"
#include "ui/measure/live/NQSpeedTestViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

using namespace plenvix::test;
using plenvix::server::ScriptedReply;

namespace {

int rowCount(const QString& table)
{
    return NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from %1").arg(table));
}

class SpeedTestRoad : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        openPeerNamespace(ns, QStringLiteral("speed"),
                          {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = QStringList{}});
        if (!ns)
            return;
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << why.toStdString();

        ASSERT_NO_FATAL_FAILURE(plenvix::test::startStandInServer(server, homeDir() + QStringLiteral("/stand-in")));

        prepareHomeRoad(QString::fromStdString(server->busiMsgUrl()));
        ASSERT_NO_FATAL_FAILURE(openHomeWithMenuStandIn(window, navigation, menu, home));
    }

    void TearDown() override
    {
        closeHomeWindow(window);
        if (server)
            server->stop();
        restoreHomeRoad();
        ns.reset();
        FreshDatabase::TearDown();
    }

    // One selected rate item of one target on the stand-in (or at dest).
    void storeRateTarget(const QString& path, const QString& transMode, const QString& dest = QString(),
                         const QString& uploadSize = QStringLiteral("2000000"))
    {
        NQHttpRateConfig row;
        row.setID(1);
        row.setName(QStringLiteral("本地测速"));
        row.setDesName(QStringLiteral("测速服务器"));
        row.setDest(dest.isEmpty() ? QString::fromStdString(server->baseUrl()) + path : dest);
        row.setTransMode(transMode);
        row.setUploadFileSize(uploadSize);
        row.setTimeout(15);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.setOneClickTest(1);
        row.commit();
    }
    void storeDownloadThreshold(int kbps)
    {
        NQConfigAssistantHttpRate limit;
        limit.setDn_3g(kbps);
        limit.setDn_4g(kbps);
        limit.setDn_wifi(kbps);
        limit.commit();
    }
    // A body of 3 MB in 15 pieces: a transfer of about three seconds.
    void throttleDownload()
    {
        ScriptedReply throttled;
        throttled.chunks = 15;
        throttled.pauseMs = 200;
        server->script("GET /download/", throttled);
    }

    QPushButton* homeButton(const QString& text)
    {
        for (QPushButton* button : home->view()->findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // Home screen -> function entry -> the rate code's live screen.
    NQSpeedTestViewController* startFromHome(int code)
    {
        QPushButton* entry = homeButton(QStringLiteral("功能入口"));
        if (!entry)
            return nullptr;
        EXPECT_TRUE(plenvix::test::clickReaches(entry));
        if (!waitFor([&] { return menu && menu->isAppeared(); }))
            return nullptr;
        menu->start(code);
        if (!waitFor([&] { return dynamic_cast<NQSpeedTestViewController*>(navigation->topViewController()); }))
            return nullptr;
        return dynamic_cast<NQSpeedTestViewController*>(navigation->topViewController());
    }

    // The rate test of this code where the system refuses every ICMP socket:
    // the pre-test ping's refusal ends it, with the ping test's alert, before
    // any transfer and with no stored row (not a false "unreachable" one).
    // The rate test of this code against a server that answers HTTP but no
    // echo: the pre-test ping has no answer, so every session is refused
    // at once with a failed row; the screen ends failed and says why, in
    // either direction, and names its target from the start.
    void expectEndFailedByThePing(int code, const QString& path, const QString& transMode, const QString& stored)
    {
        QString why;
        ASSERT_TRUE(ns->netns().setEchoIgnoreAll(true, &why)) << why.toStdString();
        storeRateTarget(path, transMode);
        QPointer<NQSpeedTestViewController> screen = startFromHome(code);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "停止测试"; }, 10000));
        EXPECT_EQ(screen->serverAddressText(), "测速服务器") << "the target is named while its ping runs";
        const auto ended = [&] {
            const QString title = screen->stopItem()->title();
            return title == "测试失败" || title == "测试完成";
        };
        ASSERT_TRUE(waitFor(ended, 40000)) << screen->infoText().toStdString();
        const QString told = QStringLiteral("网络测速失败\nPING测速服务器无应答");
        EXPECT_EQ(screen->stopItem()->title(), "测试失败");
        EXPECT_EQ(screen->infoText(), told);
        EXPECT_EQ(screen->pingInfoView()->valueLabel()->text(), "超时");
        EXPECT_EQ(screen->serverAddressText(), "测速服务器");
        ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 60000));
        EXPECT_EQ(screen->endAlert()->message(), told);
        saveScreen(code == 9 ? QStringLiteral("speed-upload-ping-unanswered") : QStringLiteral("speed-download-ping-unanswered"));

        NQReportHttpRate row;
        row.moveToPosition(0);
        EXPECT_EQ(rowCount("Report_HttpRate"), 1);
        EXPECT_EQ(row.STATE(), "0");
        EXPECT_EQ(row.PINGDELAY(), "0");
        EXPECT_EQ((code == 9 ? row.UPAVGRATE() : row.DNAVGRATE()), "0");
        EXPECT_TRUE(server->requestsOfKind(stored.toStdString()).empty()) << "no transfer was tried";
    }

    void expectRefusalWithoutRow(int code, const QString& path, const QString& transMode, const QString& request)
    {
        QString why;
        ASSERT_TRUE(ns->netns().setPingGroupRange(1, 0, &why)) << why.toStdString();
        const QByteArray savedHelper = qgetenv("PLENVIX_ICMP_HELPER");
        qputenv("PLENVIX_ICMP_HELPER", (homeDir() + QStringLiteral("/no-helper")).toUtf8());
        const auto restore = qScopeGuard([&] {
            if (savedHelper.isNull())
                qunsetenv("PLENVIX_ICMP_HELPER");
            else
                qputenv("PLENVIX_ICMP_HELPER", savedHelper);
        });
        WithoutNetRaw noRaw;
        ASSERT_TRUE(noRaw.dropped());
        storeRateTarget(path, transMode);

        QPointer<NQSpeedTestViewController> screen = startFromHome(code);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen && screen->failureAlert() != nullptr; }, 10000));
        EXPECT_EQ(screen->failureAlert()->title(), "无法PING");
        EXPECT_TRUE(screen->failureAlert()->message().contains("sysctl -w net.ipv4.ping_group_range"))
            << screen->failureAlert()->message().toStdString();
        EXPECT_TRUE(screen->failureAlert()->message().contains("plenvix-icmp-helper"));
        EXPECT_TRUE(screen->failureAlert()->message().startsWith("系统不允许本用户发送PING"));
        EXPECT_EQ(screen->infoText(), "无法PING测速服务器");
        EXPECT_EQ(screen->stopItem()->title(), "测试失败") << "nothing ran: the test did not finish";
        EXPECT_EQ(screen->cancelAlert(), nullptr) << "a refusal is not the tester's cancel";
        saveScreen(QStringLiteral("speedtest-ping-refused"));

        // The first session's moment passes: nothing is sent or stored.
        spin(2000);
        EXPECT_TRUE(server->requestsOfKind(request.toStdString()).empty());
        EXPECT_EQ(rowCount("Report_HttpRate"), 0);
        EXPECT_EQ(rowCount("Session_Manager"), 0);
        EXPECT_EQ(NQSpeedTestPingDelay::read(screen), "5000") << "no delay was measured";

        EXPECT_TRUE(plenvix::test::clickAlertButton(screen->failureAlert(), 0));
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([&] { return menu && menu->cancelled == 1; }));
    }

    void saveScreen(const QString& name)
    {
        saveScreenshotWhenAsked(window.get(), name + QStringLiteral(".png"));
    }

    std::unique_ptr<PeerNamespace> ns;
    std::unique_ptr<plenvix::server::StandInServer> server;
    std::unique_ptr<Window> window;
    NavigationController* navigation = nullptr;
    NQMainViewController* home = nullptr;
    QPointer<PlanMenuStandIn> menu;
};

// The rate a panel shows, back in bits per second.
double shownBits(NQInfoView* view)
{
    const QString unit = view->unitLabel()->text();
    const double scale = unit == QLatin1String("Mbps") ? 1048576.0 : unit == QLatin1String("Kbps") ? 1024.0 : 1.0;
    return view->valueLabel()->text().toDouble() * scale;
}

QList<QStringList> shownSections(NQAnalyzerDisplayTableViewController* screen)
{
    QList<QStringList> shown;
    TableView* table = screen->tableView();
    for (int s = 0; s < table->numberOfSections(); ++s) {
        QStringList lines;
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
            lines << table->cellForRowAtIndexPath({s, r})->textLabel()->text();
        shown << lines;
    }
    return shown;
}

} // namespace

TEST_F(SpeedTestRoad, PoorDownloadLeadsToDiagnosisResultsAndTheUpload)
{
    storeRateTarget(QStringLiteral("/download/3000000"), QStringLiteral("1"));
    storeDownloadThreshold(2000000); // 2 Gbit/s: above any throttled body
    throttleDownload();

    QPointer<NQSpeedTestViewController> screen = startFromHome(8);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->isUpload());
    ASSERT_TRUE(waitFor([&] { return screen->infoText() == "正在Ping测速服务器"; }));
    EXPECT_EQ(NQSpeedTestPingDelay::read(screen), "5000");
    EXPECT_EQ(screen->stopItem()->title(), "停止测试") << "the task started during the ping";

    // The pre-test ping answers on loopback, then the transfer runs.
    ASSERT_TRUE(waitFor([&] { return screen->progress() > 0.2f; }, 20000));
    const QString pingDelay = NQSpeedTestPingDelay::read(screen);
    EXPECT_NE(pingDelay, "5000");
    EXPECT_NE(pingDelay, "0") << "loopback answers";
    EXPECT_TRUE(screen->infoText().startsWith("正在下载文件, 已完成")) << screen->infoText().toStdString();
    EXPECT_EQ(screen->serverAddressText(), "测速服务器");
    if (waitFor([&] { return screen->downloadPeakView()->maxSpeed() > 0; }, 5000))
        saveScreen(QStringLiteral("speedtest-running"));

    // The end: the diagnosis runs under its overlay, then the end alert and
    // the results screen.
    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试完成"; }, 30000));
    ASSERT_TRUE(waitFor([&] {
        return dynamic_cast<NQAnalyzerDisplayTableViewController*>(navigation->topViewController()) != nullptr;
    }, 60000));
    auto* results = dynamic_cast<NQAnalyzerDisplayTableViewController*>(navigation->topViewController());
    ASSERT_TRUE(waitFor([&] { return results->isAppeared(); }));
    EXPECT_TRUE(ProgressHUD::allHUDsForView(navigation->view()).isEmpty()) << "the overlay is gone";
    ASSERT_TRUE(screen);
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message(), "网络测速已完成");

    // The stored download row, with the screen's ping delay and the serial.
    NQReportHttpRate row;
    row.moveToPosition(0);
    EXPECT_EQ(rowCount("Report_HttpRate"), 1);
    EXPECT_EQ(row.STATE(), "1");
    EXPECT_EQ(row.PINGDELAY(), pingDelay);
    EXPECT_GT(row.DNAVGRATE().toLongLong(), 0);
    const auto kept = screen->dicDNPara().value("report").value<std::shared_ptr<NQReportHttpRate>>();
    ASSERT_TRUE(kept);
    EXPECT_EQ(row.wsno(), kept->wsno());

    // Four sections: the speed screen's own, then ping, DNS and traceroute
    // in finishing order.
    const QList<QStringList> sections = shownSections(results);
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0], (QStringList{"网络测速测试诊断", "目标:测速服务器", "当前网络:" + row.netType()}));
    EXPECT_EQ(sections[1].value(0), "Ping测试诊断");
    EXPECT_EQ(sections[2].value(0), "DNS测试诊断");
    EXPECT_EQ(sections[3].value(0), "路由路径测试诊断");
    EXPECT_EQ(results->dataAnalyzerArray().get(), NQAnalyzerPlan::sharedInstance()->analyzerResultArray().get());
    // The end alert closes itself over the results.
    ASSERT_TRUE(waitFor([&] { return AlertView::visibleAlerts().isEmpty(); }, 5000));
    saveScreen(QStringLiteral("diagnosis-results"));

    // The results screen covers the live screen, so the plan ends and its
    // rows go to the stand-in a second later.
    ASSERT_TRUE(waitFor([&] { return !server->store().linesWithTag("SILENCE_HTTPRATE3").empty(); }, 20000));
    EXPECT_TRUE(waitFor([&] {
        NQReportHttpRate sent;
        sent.moveToPosition(0);
        return sent.upload() == 1;
    }, 5000)) << "marked sent once delivered";
}

// The one-key plan of the home screen runs the speed screen as an
// auto-back step: a poor download is diagnosed, the screen closes itself
// without an alert, and at the plan's end the home screen shows the results.
TEST_F(SpeedTestRoad, OneKeyPlanFromHomeDiagnosesAndTheHomeShowsTheResults)
{
    storeRateTarget(QStringLiteral("/download/3000000"), QStringLiteral("1"));
    storeDownloadThreshold(2000000);
    throttleDownload();

    QPushButton* oneKey = homeButton(QStringLiteral("一键测试"));
    ASSERT_NE(oneKey, nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(oneKey));
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<NQSpeedTestViewController*>(navigation->topViewController()); }));
    QPointer<NQSpeedTestViewController> screen =
        dynamic_cast<NQSpeedTestViewController*>(navigation->topViewController());
    EXPECT_TRUE(screen->isAutoBack());
    ASSERT_TRUE(waitFor([&] { return screen && screen->hud() && screen->hud()->isShowing(); }, 30000))
        << "the diagnosis runs under the overlay";
    EXPECT_EQ(screen->hud()->labelText(), "正在进行诊断测试");

    ASSERT_TRUE(waitFor([&] {
        return dynamic_cast<NQAnalyzerDisplayTableViewController*>(navigation->topViewController()) != nullptr;
    }, 60000));
    auto* results = dynamic_cast<NQAnalyzerDisplayTableViewController*>(navigation->topViewController());
    EXPECT_EQ(navigation->viewControllers().size(), 2) << "the speed screen has closed itself";
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty()) << "no end alert on a one-key step";
    ASSERT_TRUE(waitFor([&] { return results->isAppeared(); }));
    const QList<QStringList> sections = shownSections(results);
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].value(0), "网络测速测试诊断");
    EXPECT_EQ(rowCount("Report_HttpRate"), 1);
}

TEST_F(SpeedTestRoad, GoodUploadEndsWithTheAlertAndReachesTheStandIn)
{
    storeRateTarget(QStringLiteral("/upload"), QStringLiteral("2"));
    storeDownloadThreshold(1);

    QPointer<NQSpeedTestViewController> screen = startFromHome(9);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试完成"; }, 40000));
    EXPECT_TRUE(screen->isUpload());
    EXPECT_NE(screen->uploadAverageView()->valueLabel()->text(), "0");
    EXPECT_EQ(screen->downloadAverageView()->valueLabel()->text(), "0");
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message(), "网络测速已完成");
    EXPECT_EQ(screen->hud(), nullptr) << "an upload test has no diagnosis";
    EXPECT_EQ(navigation->topViewController(), screen.data());
    EXPECT_FALSE(server->requestsOfKind("POST /upload").empty());
    EXPECT_EQ(rowCount("Report_HttpRate"), 1);

    // Back to the menu: the plan ends and its rows are uploaded.
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([&] { return !server->store().linesWithTag("SILENCE_HTTPRATE3").empty(); }, 20000));
}

TEST_F(SpeedTestRoad, StopDuringThePreTestPing)
{
    storeRateTarget(QStringLiteral("/download/3000000"), QStringLiteral("1"));
    QPointer<NQSpeedTestViewController> screen = startFromHome(8);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->httpPing() && screen->stopItem()->title() == "停止测试"; }));
    ASSERT_TRUE(plenvix::test::clickRightItemOf(screen));

    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "网络测速已取消");
    EXPECT_EQ(screen->infoText(), "网络测速已取消");
    EXPECT_EQ(rowCount("Task_Manager"), 0) << "the run's row is deleted";
    // The ping's end and the first session's moment pass: nothing is sent.
    spin(5000);
    EXPECT_TRUE(server->requestsOfKind("GET /download/3000000").empty());
    EXPECT_EQ(rowCount("Report_HttpRate"), 0);
    EXPECT_EQ(rowCount("Session_Manager"), 0);
    EXPECT_EQ(NQSpeedTestPingDelay::read(screen), "5000");

    EXPECT_TRUE(plenvix::test::clickAlertButton(screen->cancelAlert(), 0));
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([&] { return menu && menu->cancelled == 1; }));
}

TEST_F(SpeedTestRoad, StopDuringTheTransfer)
{
    storeRateTarget(QStringLiteral("/download/3000000"), QStringLiteral("1"));
    throttleDownload();
    QPointer<NQSpeedTestViewController> screen = startFromHome(8);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->progress() > 0.1f; }, 20000));
    ASSERT_TRUE(plenvix::test::clickRightItemOf(screen));

    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "网络测速已取消");
    EXPECT_EQ(screen->stopItem()->title(), "");
    EXPECT_EQ(rowCount("Task_Manager"), 0);
    EXPECT_EQ(rowCount("Report_HttpRate"), 0) << "a cancelled session stores no row";
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([&] { return menu && menu->cancelled == 1; }));
}

TEST_F(SpeedTestRoad, DownloadWithoutIcmpRightsEndsWithTheRefusalAndNoRow)
{
    expectRefusalWithoutRow(8, QStringLiteral("/download/3000000"), QStringLiteral("1"),
                            QStringLiteral("GET /download/3000000"));
}

TEST_F(SpeedTestRoad, UploadWithoutIcmpRightsEndsWithTheRefusalAndNoRow)
{
    expectRefusalWithoutRow(9, QStringLiteral("/upload"), QStringLiteral("2"), QStringLiteral("POST /upload"));
}

TEST_F(SpeedTestRoad, DownloadWhosePingHasNoAnswerEndsFailedWithItsReason)
{
    expectEndFailedByThePing(8, QStringLiteral("/download/3000000"), QStringLiteral("1"),
                             QStringLiteral("GET /download/3000000"));
}

TEST_F(SpeedTestRoad, UploadWhosePingHasNoAnswerEndsFailedWithItsReason)
{
    expectEndFailedByThePing(9, QStringLiteral("/upload"), QStringLiteral("2"), QStringLiteral("POST /upload"));
}

// A download done well within one sampling second: the screen's peak is the
// stored one, at least the average, and both panels agree with the row.
TEST_F(SpeedTestRoad, ADownloadShorterThanASecondShowsAPeakAtLeastItsAverage)
{
    storeRateTarget(QStringLiteral("/download/300000"), QStringLiteral("1"));
    QPointer<NQSpeedTestViewController> screen = startFromHome(8);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试完成"; }, 30000))
        << screen->stopItem()->title().toStdString() << " " << screen->infoText().toStdString();
    NQReportHttpRate row;
    row.moveToPosition(0);
    ASSERT_EQ(row.STATE(), "1");
    const double peak = row.DNMAXRATE().toDouble();
    const double average = row.DNAVGRATE().toDouble();
    EXPECT_GT(average, 0);
    EXPECT_GE(peak, average) << "a transfer shorter than a tick has its average as its peak";
    // The panels show the row's figures (to their two decimals).
    EXPECT_NEAR(shownBits(screen->downloadPeakView()), peak, peak * 0.005 + 1);
    EXPECT_NEAR(shownBits(screen->downloadAverageView()), average, average * 0.005 + 1);
    EXPECT_GE(shownBits(screen->downloadPeakView()), shownBits(screen->downloadAverageView()));
    EXPECT_EQ(screen->infoText(), "网络测速已完成");
}

// The server goes away in the middle of the body: the screen ends with the
// failure and the figures of the stored row, not with a finished test.
TEST_F(SpeedTestRoad, ADownloadWhoseServerStopsShowsTheFailure)
{
    storeRateTarget(QStringLiteral("/download/3000000"), QStringLiteral("1"));
    throttleDownload();
    QPointer<NQSpeedTestViewController> screen = startFromHome(8);
    ASSERT_TRUE(screen);
    // Under way, with an average on the screen after the first tick.
    ASSERT_TRUE(waitFor([&] { return screen->downloadAverageView()->valueLabel()->text() != "0"; }, 20000));
    server->stop();

    ASSERT_TRUE(waitFor([&] { return screen->stopItem()->title() == "测试失败"; }, 30000))
        << screen->stopItem()->title().toStdString() << " " << screen->infoText().toStdString();
    EXPECT_TRUE(screen->infoText().startsWith("网络测速失败\n")) << screen->infoText().toStdString();
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 60000));
    EXPECT_TRUE(screen->endAlert()->message().startsWith("网络测速失败\n")) << screen->endAlert()->message().toStdString();
    EXPECT_GT(screen->endAlert()->message().size(), QString("网络测速失败\n").size()) << "the reason follows";
    EXPECT_TRUE(screen->hasFailedSession());

    NQReportHttpRate row;
    row.moveToPosition(0);
    EXPECT_EQ(rowCount("Report_HttpRate"), 1);
    EXPECT_EQ(row.STATE(), "0");
    EXPECT_EQ(row.DNAVGRATE(), "0");
    // The panels agree with the row: no average, the peak sampled so far.
    EXPECT_EQ(screen->downloadAverageView()->valueLabel()->text(), "0");
    EXPECT_NEAR(shownBits(screen->downloadPeakView()), row.DNMAXRATE().toDouble(), row.DNMAXRATE().toDouble() * 0.005 + 1);
}

// A server that answers the upload with 413 before it has taken the body:
// the screen ends with the failure and its reason, and the row is a failed
// one (no average), not a finished test at the rate of the kernel's buffers.
TEST_F(SpeedTestRoad, AnUploadTheServerRefusesShowsTheFailure)
{
    // Made on this thread, so it listens on the namespace's loopback.
    ratetest::RawPeer peer([](int fd, const std::atomic<bool>& stop) {
        ratetest::RawPeer::readHead(fd);
        ratetest::RawPeer::sendText(fd, "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n");
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
    });
    ASSERT_TRUE(peer.listening());
    storeRateTarget(QString(), QStringLiteral("2"), peer.url(QStringLiteral("/upload")).toString(),
                    QString::number(64 << 20));
    QPointer<NQSpeedTestViewController> screen = startFromHome(9);
    ASSERT_TRUE(screen);
    const auto ended = [&] {
        const QString title = screen->stopItem()->title();
        return title == "测试失败" || title == "测试完成";
    };
    ASSERT_TRUE(waitFor(ended, 30000)) << screen->infoText().toStdString();
    EXPECT_EQ(screen->stopItem()->title(), "测试失败");
    EXPECT_EQ(screen->infoText(), "网络测速失败\n服务器拒绝上传数据(HTTP 413)");
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 10000));
    EXPECT_EQ(screen->endAlert()->message(), "网络测速失败\n服务器拒绝上传数据(HTTP 413)");
    // The reason stays on the screen once the alert has closed.
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() == nullptr; }, 10000));
    EXPECT_EQ(screen->infoText(), "网络测速失败\n服务器拒绝上传数据(HTTP 413)");
    EXPECT_EQ(screen->uploadAverageView()->valueLabel()->text(), "0");
    saveScreen(QStringLiteral("speedtest-upload-refused"));

    NQReportHttpRate row;
    row.moveToPosition(0);
    EXPECT_EQ(rowCount("Report_HttpRate"), 1);
    EXPECT_EQ(row.STATE(), "0");
    EXPECT_EQ(row.UPAVGRATE(), "0");
    EXPECT_NEAR(shownBits(screen->uploadPeakView()), row.UPMAXRATE().toDouble(), row.UPMAXRATE().toDouble() * 0.005 + 1);
}

// A download answered 404: the page of the error is no measure of the
// link; the screen ends with the failure and the status, the row is a
// failed one with no average.
TEST_F(SpeedTestRoad, ADownloadAnsweredNotFoundShowsTheFailure)
{
    ScriptedReply notFound;
    notFound.httpStatus = 404;
    server->script("GET /download/", notFound);
    storeRateTarget(QStringLiteral("/download/3000000"), QStringLiteral("1"));
    QPointer<NQSpeedTestViewController> screen = startFromHome(8);
    ASSERT_TRUE(screen);
    const auto ended = [&] {
        const QString title = screen->stopItem()->title();
        return title == "测试失败" || title == "测试完成";
    };
    ASSERT_TRUE(waitFor(ended, 30000)) << screen->infoText().toStdString();
    EXPECT_EQ(screen->stopItem()->title(), "测试失败");
    EXPECT_EQ(screen->infoText(), "网络测速失败\n服务器返回错误(HTTP 404)");
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 10000));
    EXPECT_EQ(screen->endAlert()->message(), "网络测速失败\n服务器返回错误(HTTP 404)");
    EXPECT_EQ(screen->downloadAverageView()->valueLabel()->text(), "0");
    saveScreen(QStringLiteral("speedtest-download-not-found"));

    NQReportHttpRate row;
    row.moveToPosition(0);
    EXPECT_EQ(rowCount("Report_HttpRate"), 1);
    EXPECT_EQ(row.STATE(), "0");
    EXPECT_EQ(row.DNAVGRATE(), "0");
    EXPECT_EQ(row.DNMAXRATE(), "0");
}
