// The video screen on the road a tester takes, over a link named like a
// phone's local network ("en0"): the test process enters a phone namespace
// (its resolv.conf names a DNS stand-in there) whose veth leads to a second
// namespace where Python's http.server serves an ffmpeg-made clip over a
// rate-limited link, so the interface counters see the stream and the
// player has to wait. The plan runner pushes the screen, the real video task
// plays each target into the screen's player view, and the screen steps the
// targets: panels with rate, connect delay and stalls, the picture, the end;
// a rate below the threshold is diagnosed (overlay texts, result screen, the
// serial on the diagnosed rows), one at the threshold is not; a stop ends
// the test as cancelled.
//
// With PLENVIX_SCREENSHOT_DIR set, the playing video test is saved there
// (scripts/screenshots.sh).
#include "../ui/LiveScreenRoad.h"
#include "UserInput.h"

#include "DnsmasqInNamespace.h"
#include "MediaClipServer.h"
#include "MediaTargetRow.h"
#include "NamespacePeers.h"
#include "NetNamespace.h"

#include "config/NQConfigAssistantMedia.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ProgressView.h"
#include "platform/video/VideoView.h"
#include "reports/NQReportMediaRate.h"
#include "ui/measure/widgets/NQInfoView.h"
#include "ui/measure/widgets/NQPlayerView.h"

#include <QTcpSocket>

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

// The video screen, noting its overlay texts and whether the spinner turned.
class RecordingMediaScreen : public NQMediaViewController {
public:
    QStringList overlayDetails;
    bool spinnerSeen = false;
    void onTaskInfo(const QVariantMap& info) override
    {
        NQMediaViewController::onTaskInfo(info);
        spinnerSeen = spinnerSeen || waitingActivityIndicator()->isAnimating();
    }
    void onAnalyzerPlanStart(QObject* plan, const QVariantMap& param) override
    {
        NQMediaViewController::onAnalyzerPlanStart(plan, param);
        if (hud())
            overlayDetails << hud()->detailsLabelText();
    }
};

QString shown(NQInfoView* view)
{
    return view->valueLabel()->text() + QStringLiteral(" ") + view->unitLabel()->text();
}

class MediaScreen : public LiveScreenRoad {
protected:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        const QString unavailable = peerNamespaceUnavailable();
        if (!unavailable.isEmpty())
            GTEST_SKIP() << unavailable.toStdString();
        clip = makeClip(QStringLiteral("screen6s400k"), 6, 400);
        if (clip.isEmpty())
            GTEST_SKIP() << "the ffmpeg command is missing or cannot make a clip";
        QString why;
        phone = std::make_unique<PeerNamespace>(QStringLiteral("vscrph"));
        network = std::make_unique<NetNamespace>(QStringLiteral("vscrnet"));
        ASSERT_TRUE(phone->create({QStringLiteral("127.0.0.1")}, &why)) << why.toStdString();
        ASSERT_TRUE(phone->startDns({QStringLiteral("--delay-ms"), QStringLiteral("5")}, &why)) << why.toStdString();
        ASSERT_TRUE(network->create(&why)) << why.toStdString();
        for (NetNamespace* ns : {&phone->netns(), network.get()}) {
            ns->run({"sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
            ns->run({"sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1"});
        }
        const auto link = phone->netns().linkTo(*network, &why);
        ASSERT_TRUE(link.has_value()) << why.toStdString();
        const int rc = phone->netns().run({"ip", "link", "set", link->interfaceA, "down"})
            | phone->netns().run({"ip", "link", "set", link->interfaceA, "name", "en0"})
            | phone->netns().run({"ip", "link", "set", "en0", "up"});
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(phone->netns().run({"ping", "-c1", "-W2", link->addressB}), 0);
        server = link->addressB;
        // About a third of the clip's own rate: the player must wait.
        ASSERT_TRUE(network->setRate(link->interfaceB, "160kbit", &why)) << why.toStdString();
        ASSERT_NE(network->start({"/usr/bin/python3", "-m", "http.server", QString::number(port), "--bind", "0.0.0.0",
                                  "--directory", homeDir()}, &why),
                  nullptr) << why.toStdString();
        ASSERT_TRUE(phone->enter(&why)) << why.toStdString();
        ASSERT_TRUE(waitFor([&] {
            QTcpSocket probe;
            probe.connectToHost(server, port);
            return probe.waitForConnected(300);
        }, 15000)) << "the clip server did not start";
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<RecordingMediaScreen>(NQMediaViewController::StoryboardIdentifier);
    }
    void TearDown() override
    {
        LiveScreenRoad::TearDown();
        if (phone)
            phone->leave();
        network.reset();
        phone.reset();
    }

    QString clipUrl() const { return QStringLiteral("http://%1:%2/screen6s400k.mp4").arg(server).arg(port); }

    void storeClip(const QString& name, const QString& seconds) { storeMediaTarget(name, clipUrl(), seconds); }
    // The rate threshold in kilobits per second.
    void storeThreshold(int kbps)
    {
        NQConfigAssistantMedia limit;
        limit.setRate_3g(kbps);
        limit.setRate_4g(kbps);
        limit.setRate_wifi(kbps);
        limit.commit();
    }
    QList<QVariantMap> stored(const QString& table)
    {
        return db().queryArray(QStringLiteral("select * from %1 order by _id").arg(table));
    }
    RecordingMediaScreen* startVideo()
    {
        return dynamic_cast<RecordingMediaScreen*>(startScreen<NQMediaViewController>(10));
    }

    QByteArray clip;
    // Declared first: removed last, after the test process has left them.
    std::unique_ptr<PeerNamespace> phone;
    std::unique_ptr<NetNamespace> network;
    QString server;
    quint16 port = 8088;
};

} // namespace

TEST_F(MediaScreen, PlaysTheClipWithRatesDelayStallsAndThePicture)
{
    storeClip(QStringLiteral("测试片"), QStringLiteral("3"));
    QPointer<RecordingMediaScreen> screen = startVideo();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "视频浏览");
    EXPECT_EQ(screen->property("playerView").value<QObject*>(), screen->playerView());
    EXPECT_EQ(screen->property("waitingActivityIndicator").value<QObject*>(), screen->waitingActivityIndicator());

    // The first session started the test.
    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "停止测试"; }, 20000));
    EXPECT_FALSE(screen->isFirstSession());
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton());
    EXPECT_EQ(screen->taskName()->text(), "测试片");

    // Playing: the picture in the player view and the panels under way.
    VideoView* picture = nullptr;
    ASSERT_TRUE(waitFor([&] {
        picture = VideoView::forCarrier(screen->playerView());
        return picture && picture->framesShown() > 0 && screen->currentSpeed()->valueLabel()->text() != "0";
    }, 40000));
    EXPECT_FALSE(picture->image().isNull());
    EXPECT_NE(screen->endLabel()->text(), "00:00") << "the clip's length";
    saveScreen(QStringLiteral("video-running"));

    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "测试完成"; }, 90000));
    const QList<QVariantMap> rows = stored(QStringLiteral("Report_MedioRate"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_GT(rows[0]["RATE"].toLongLong(), 0);
    EXPECT_GE(rows[0]["CACHEDCOUNT"].toInt(), 1);
    EXPECT_NE(rows[0]["wsno"].toInt(), -1) << "the row got its serial";
    EXPECT_TRUE(screen->spinnerSeen) << "the player made the tester wait";
    // The panels keep the session's last values.
    EXPECT_EQ(shown(screen->connDelay()), rows[0]["CONNDELAY"].toString() + " ms");
    EXPECT_EQ(screen->cacheCount()->valueLabel()->text(), rows[0]["CACHEDCOUNT"].toString());
    EXPECT_TRUE(shown(screen->avgSpeed()).endsWith("bps"));
    EXPECT_NE(screen->avgSpeed()->valueLabel()->text(), "0");
    EXPECT_NE(screen->maxSpeed()->valueLabel()->text(), "0");
    EXPECT_GT(screen->fileProgress()->progress(), 0.0f);

    // No threshold stored: the end alert, no diagnosis; it closes after 2 s.
    EXPECT_EQ(screen->hud(), nullptr);
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message(), "测试完成");
    EXPECT_EQ(screen->endAlert()->numberOfButtons(), 0);
    ASSERT_TRUE(waitFor([&] { return !screen->endAlert() || !screen->endAlert()->isVisible(); }, 4000));
    EXPECT_EQ(navigation->topViewController(), screen.data());
}

TEST_F(MediaScreen, ARateBelowTheThresholdIsDiagnosedAndTheResultsFollowTheEnd)
{
    storeThreshold(100000); // 100 Mbit/s: above the limited link
    storeClip(QStringLiteral("测试片"), QStringLiteral("2"));
    QPointer<RecordingMediaScreen> screen = startVideo();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->hud() && screen->hud()->isShowing(); }, 90000));
    EXPECT_EQ(screen->hud()->labelText(), "正在进行诊断测试");
    EXPECT_EQ(stopTitle(screen), "停止测试") << "the test goes on after the diagnosis";

    ASSERT_TRUE(waitFor([&] { return resultScreen() != nullptr; }, 90000));
    EXPECT_EQ(screen->overlayDetails, (QStringList{"Ping 测试中……", "DNS 测试中……", "TraceRoute 测试中……"}));
    EXPECT_EQ(stopTitle(screen), "测试完成");
    const QList<QVariantMap> videos = stored(QStringLiteral("Report_MedioRate"));
    ASSERT_EQ(videos.size(), 1);
    const QList<QStringList> sections = resultSections(resultScreen());
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0], (QStringList{"视频浏览测试诊断", "目标地址:测试片",
                                        "当前网络:" + videos[0]["netType"].toString()}));
    EXPECT_EQ(sections[1].value(0), "Ping测试诊断");
    EXPECT_EQ(sections[2].value(0), "DNS测试诊断");
    EXPECT_EQ(sections[3].value(0), "路由路径测试诊断");
    const int serial = videos[0]["wsno"].toInt();
    for (const QString& table : {QStringLiteral("Report_Ping"), QStringLiteral("Report_DNS"),
                                 QStringLiteral("Report_Traceroute")}) {
        const QList<QVariantMap> rows = stored(table);
        ASSERT_EQ(rows.size(), 1) << table.toStdString();
        EXPECT_EQ(rows[0]["wsno"].toInt(), serial) << table.toStdString();
    }
}

// A clip served on this machine and reached by a name that the DNS stand-in
// (at the address the system resolver asks, inside the phone namespace)
// answers with 127.0.0.1: the stream comes over loopback, which counts as it
// does for an address written as 127.0.0.1. The row has the traffic and the
// rates, and a rate above the threshold is not diagnosed.
TEST_F(MediaScreen, AClipFromANamedServerOnThisMachineIsCountedOnLoopback)
{
    const QString resolver = systemNameServer();
    if (resolver.isEmpty())
        GTEST_SKIP() << "/etc/resolv.conf names no IPv4 name server";
    QString why;
    if (resolver != QLatin1String("127.0.0.1")) {
        if (!resolver.startsWith(QLatin1String("127.")))
            ASSERT_EQ(phone->netns().run({"ip", "addr", "add", resolver + QStringLiteral("/32"), "dev", "lo"}), 0);
        ASSERT_TRUE(phone->netns().startPeerScript(QStringLiteral("dns_standin.py"), {"--listen", resolver}, nullptr,
                                                   &why))
            << why.toStdString();
    }
    // Made inside the phone namespace: its 127.0.0.1 is the phone's own.
    MediaClipServer local;
    local.setClip(clip);
    local.setMode(MediaClipServer::Mode::Throttled);
    local.setRate(100000); // about 800 kbit/s: the clip takes longer to come than the play
    const QString url = QStringLiteral("http://local.plenvix.test:%1/screen6s400k.mp4").arg(local.port());
    storeMediaTarget(QStringLiteral("本机片"), url, QStringLiteral("3"));
    storeThreshold(100); // 100 kbit/s: well below the stream's rate

    QPointer<RecordingMediaScreen> screen = startVideo();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "测试完成" || (screen->hud() && screen->hud()->isShowing()); },
                        60000));
    EXPECT_EQ(screen->hud(), nullptr) << "no diagnosis for a stream well above the threshold";
    EXPECT_GE(local.requestCount(), 1) << "the player reached the server by its name";
    const QList<QVariantMap> rows = stored(QStringLiteral("Report_MedioRate"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["DESURL"].toString(), url);
    EXPECT_EQ(rows[0]["SVRIP"].toString(), "127.0.0.1");
    EXPECT_GT(rows[0]["RATE"].toLongLong(), 0);
    EXPECT_GT(rows[0]["MAXRATE"].toLongLong(), 0);
    // At least what the play took: a second of the throttled stream.
    EXPECT_GT(rows[0]["TOTALTRAFFIC"].toLongLong(), 100000);
    EXPECT_NE(screen->avgSpeed()->valueLabel()->text(), "0");
}

namespace {

// A video task whose sessions the test plays; it records the screen's steps.
class SteppedVideoTask : public NQTaskBaseClass {
public:
    int nextSessionCalls = 0;
    void runNextSession() override { ++nextSessionCalls; }
};

} // namespace

TEST_F(MediaScreen, ARateAtTheThresholdStepsOnAndOneBelowIsDiagnosed)
{
    storeThreshold(1); // 1000 bit/s
    struct Case {
        QString rate;
        bool diagnosed;
    };
    for (const Case& c : {Case{"1000", false}, Case{"999", true}}) {
        SCOPED_TRACE(c.rate.toStdString());
        auto record = std::make_shared<NQTaskManager>();
        record->setTaskType(10);
        record->commit();
        auto task = NQTaskBaseClass::create<SteppedVideoTask>();
        record->setTaskClass(task);
        auto screen = std::make_shared<RecordingMediaScreen>();
        screen->setTaskManager(record);
        task->setTaskDelegate(screen.get());
        navigation->pushViewController(screen, false);
        ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));

        auto report = std::make_shared<NQReportMediaRate>();
        report->setDESNAME(QStringLiteral("测试片"));
        report->setDESURL(clipUrl());
        report->setRATE(c.rate);
        report->commit();
        screen->onTaskSessionFinish({{"report", QVariant::fromValue(report)}});
        EXPECT_EQ(task->nextSessionCalls, 0) << "one second later";
        if (!c.diagnosed) {
            ASSERT_TRUE(waitFor([&] { return task->nextSessionCalls == 1; }, 3000));
            EXPECT_EQ(screen->hud(), nullptr);
            EXPECT_TRUE(screen->analyzerPlan()->analyzerResultArray()->isEmpty());
        } else {
            ASSERT_TRUE(waitFor([&] { return screen->hud() != nullptr; }, 3000));
            EXPECT_EQ(task->nextSessionCalls, 0) << "the next target waits for the diagnosis";
            ASSERT_TRUE(waitFor([&] { return task->nextSessionCalls == 1; }, 90000));
            EXPECT_EQ(screen->analyzerPlan()->analyzerResultArray()->size(), 4);
        }
        EXPECT_GE(report->wsno(), 0) << "renumbered either way";
        navigation->popToRootViewControllerAnimated(false);
        spin(50);
    }
}

TEST_F(MediaScreen, StopDuringPlayEndsTheTestAsCancelled)
{
    storeClip(QStringLiteral("测试片"), QStringLiteral("5"));
    menu->runner.setIsAutoBack(true);
    QPointer<RecordingMediaScreen> screen = startVideo();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return stopTitle(screen) == "停止测试"; }, 20000));
    EXPECT_EQ(rowCount("Task_Manager"), 1);
    ASSERT_TRUE(plenvix::test::clickRightItemOf(screen));

    EXPECT_EQ(stopTitle(screen), "测试取消");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    EXPECT_EQ(rowCount("Task_Manager"), 0);
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "视频浏览已取消");
    EXPECT_EQ(screen->cancelAlert()->buttonTitles(), QStringList{"确定"});
    spin(1500);
    EXPECT_EQ(rowCount("Report_MedioRate"), 0) << "a cancelled session stores nothing";
    // Auto-back: the alert's button pops the screen and the plan ends cancelled.
    EXPECT_TRUE(plenvix::test::clickAlertButton(screen->cancelAlert(), 0));
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == menu.get(); }));
    ASSERT_TRUE(waitFor([&] { return menu->cancelled == 1; }));
}

TEST_F(MediaScreen, StopBeforeTheFirstSessionDoesNothing)
{
    auto screen = std::make_shared<NQMediaViewController>();
    navigation->pushViewController(screen, false);
    ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    EXPECT_FALSE(plenvix::test::clickRightItemOf(screen.get())) << "no stop is drawn before the first session";
    EXPECT_EQ(stopTitle(screen.get()), "");
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // A rate in bits per second shows divided into bytes, as bits again.
    screen->onTaskInfo({{"rate", "8388608"}, {"avgRate", "0"}, {"connDelay", "..."}});
    EXPECT_EQ(shown(screen->currentSpeed()), "8.00 Mbps");
    EXPECT_EQ(shown(screen->connDelay()), "0 ms") << "not a number yet";
}
