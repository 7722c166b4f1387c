// The speed test screen driven by its events the way the plan runner and
// the task deliver them: the start sequence and its info line, the pre-test
// ping's result and PINGDELAY, the rate panels and the gauge, the end with
// and without a diagnosis test, and the stop at each stage. The task object
// is a small recording task with real target rows; the pre-test ping's
// result is handed to the screen as its probe would (the real ping against
// loopback runs in the integration tests).
#include "UserInput.h"
#include "FreshDatabase.h"
#include "ScreenshotWhenAsked.h"
#include "LoopbackHttpServer.h"
#include "WaitFor.h"

#include "config/NQConfigAssistantHttpRate.h"
#include "config/NQHttpRateConfig.h"
#include "core/DateTimeUtils.h"
#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "plans/NQAnalyzerPlan.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "probes/rate/NQSessionHttpPing.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "reports/NQReportHttpRate.h"
#include "ui/measure/widgets/NQGaugeView.h"
#include "ui/measure/widgets/NQInfoView.h"
#include "ui/measure/live/NQSpeedTestViewController.h"
#include "ui/measure/widgets/NQTimerLabel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// A rate task that runs no probe: it records what the screen asks of it and
// lets the test play the session events.
class RecordingTask : public NQTaskBaseClass {
    Q_OBJECT
public:
    int nextSessionCalls = 0;
    int cancelCalls = 0;
    bool hasRunningSession = false;

    void runNextSession() override { ++nextSessionCalls; }
    // The cancel comes back at once, with or without a running probe (as
    // the rate tasks do).
    void cancelTask() override
    {
        ++cancelCalls;
        setIsCancel(true);
        sendTaskCancel();
    }
    // The session of row n is the current one.
    void enterSession(int n)
    {
        hasRunningSession = true;
        sessionManager()->setConfig(sessionArray().at(n));
    }
    void start() { sendTaskStart(); }
    void info(const QVariantMap& map) { sendTaskInfo(map); }
    void sessionFinish(const QVariantMap& map) { sendTaskSessionFinish(map); }
    // The task's end; the screen shows it once the end's turn of the event
    // loop is over (its rows read then), which this delivers.
    void finish()
    {
        sendTaskFinish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
};

// The id of the run the test shows: the rows below are that run's.
int shownRunId = -1;

NQConfigRow rateRow(const QString& name, const QString& transMode)
{
    auto row = std::make_shared<NQHttpRateConfig>();
    row->setID(1);
    row->setName(QStringLiteral("测速"));
    row->setDesName(name);
    row->setDest(QStringLiteral("http://127.0.0.1:1/download/1000"));
    row->setTransMode(transMode);
    row->setTimeout(10);
    return row;
}

// A stored download row with the given average, as a finished session
// hands it over.
std::shared_ptr<NQReportHttpRate> storedDownload(const QString& avgRate)
{
    auto report = std::make_shared<NQReportHttpRate>();
    report->setDESNAME(QStringLiteral("测速服务器"));
    report->setDESURL(QStringLiteral("http://127.0.0.1:1/download/1000"));
    report->setDNAVGRATE(avgRate);
    report->setSTATE(QStringLiteral("1"));
    report->setNetType(QStringLiteral("WIFI"));
    report->setWsno(7);
    report->setTaskId(shownRunId);
    report->commit();
    return report;
}

// A stored upload row of the run in the given state.
void storeUpload(const QString& state)
{
    NQReportHttpRate report;
    report.setDESNAME(QStringLiteral("上传"));
    report.setUPAVGRATE(state == QLatin1String("1") ? QStringLiteral("8000") : QStringLiteral("0"));
    report.setSTATE(state);
    report.setTaskId(shownRunId);
    report.commit();
}

void storeDownloadThreshold(int kbps)
{
    NQConfigAssistantHttpRate limit;
    limit.setDn_3g(kbps);
    limit.setDn_4g(kbps);
    limit.setDn_wifi(kbps);
    limit.commit();
}

class SpeedScreen : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        NQAnalyzerPlan::sharedInstanceInit();
    }
    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        window.reset();
        UIAnimation::setAnimationsEnabled(true);
        FreshDatabase::TearDown();
    }

    // The screen on a shown navigation stack, with a stored task record
    // whose task holds the rows.
    void show(const NQConfigRows& rows, bool autoBack = false)
    {
        record = std::make_shared<NQTaskManager>();
        record->setTaskType(8);
        record->commit();
        shownRunId = record->_id();
        task = NQTaskBaseClass::create<RecordingTask>();
        task->setSessionArray(rows);
        record->setTaskClass(task);
        screen = std::make_shared<NQSpeedTestViewController>();
        screen->setTaskManager(record);
        screen->setIsAutoBack(autoBack);
        task->setTaskDelegate(screen.get());
        task->setController(screen.get());
        root = std::make_shared<ViewController>();
        navigation = std::make_shared<NavigationController>(root);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(screen, false);
        // The text the screen loads with: 100 ms later the pre-test ping
        // replaces it, which a busy machine may reach before the screen
        // has appeared.
        infoAtLoad = screen->infoText();
        ASSERT_TRUE(waitFor([&] { return screen->isAppeared(); }));
    }
    QString stopTitle() const { return screen->stopItem()->title(); }
    int taskRows() { return NQTaskManager().rowCount(); }
    // The pre-test ping's result as its probe sends it.
    void pingAnswers(const QString& delay, int answered)
    {
        ASSERT_TRUE(waitFor([&] { return screen->httpPing() != nullptr; }));
        screen->onSessionFinish({{"delay", delay}, {"successCount", answered}});
    }

    QString infoAtLoad;
    std::shared_ptr<NQTaskManager> record;
    std::shared_ptr<RecordingTask> task;
    std::shared_ptr<NQSpeedTestViewController> screen;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(SpeedScreen, LoadsWithItsPanelsThenStartsThePreTestPing)
{
    show({rateRow("甲", "1")});
    EXPECT_EQ(screen->title(), "网络测速");
    EXPECT_EQ(infoAtLoad, "正在更新配置");
    EXPECT_EQ(NQSpeedTestPingDelay::read(screen.get()), "5000");
    EXPECT_EQ(stopTitle(), "") << "not started yet";
    EXPECT_EQ(screen->downloadAverageView()->titleLabel()->text(), "下载平均速率");
    EXPECT_EQ(screen->downloadPeakView()->titleLabel()->text(), "下载峰值速率");
    EXPECT_EQ(screen->uploadAverageView()->titleLabel()->text(), "上传平均速率");
    EXPECT_EQ(screen->uploadPeakView()->titleLabel()->text(), "上传峰值速率");
    EXPECT_EQ(screen->pingInfoView()->titleLabel()->text(), "PING(ms)");
    EXPECT_EQ(screen->gaugeView()->scaleStartAngle(), 45);
    EXPECT_EQ(screen->gaugeView()->scaleEndAngle(), 315);

    ASSERT_TRUE(waitFor([&] { return screen->httpPing() != nullptr; }));
    EXPECT_EQ(screen->infoText(), "正在Ping测速服务器");
    EXPECT_EQ(screen->httpPing()->run().pingHostUrl(), "127.0.0.1") << "the first row's host";

    task->start();
    EXPECT_EQ(stopTitle(), "停止测试");
    EXPECT_TRUE(screen->stopItem()->isEnabled());
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton());
    EXPECT_TRUE(screen->taskTimerLabel()->isRunning());
    EXPECT_FALSE(screen->isUpload()) << "the first row downloads";
    EXPECT_EQ(screen->infoText(), "正在Ping测速服务器") << "no overlay: the ping's text stays";
    EXPECT_EQ(task->nextSessionCalls, 0) << "sessions wait for the ping";
}

TEST_F(SpeedScreen, PreTestPingResultBecomesPingDelayAndStartsTheFirstSession)
{
    struct Case {
        const char* name;
        QString delay;
        int answered;
        QString pingDelay;
        QString shown;
    };
    const QList<Case> cases = {
        {"no echo answered", "0.0", 0, "0", "超时"},
        {"answered within a millisecond (loopback)", "0.6", 1, "0.6", "0.6"},
        {"a distant server", "12.3", 3, "12.3", "12.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show({rateRow("甲", "1")});
        task->start();
        pingAnswers(c.delay, c.answered);
        EXPECT_EQ(NQSpeedTestPingDelay::read(screen.get()), c.pingDelay);
        EXPECT_EQ(screen->pingInfoView()->valueLabel()->text(), c.shown);
        EXPECT_EQ(screen->pingInfoView()->titleLabel()->text(), "PING(ms)");
        EXPECT_EQ(task->nextSessionCalls, 0) << "0.3 s later";
        ASSERT_TRUE(waitFor([&] { return task->nextSessionCalls == 1; }));

        // A second report changes nothing.
        screen->onSessionFinish({{"delay", "99.0"}, {"successCount", 3}});
        spin(400);
        EXPECT_EQ(NQSpeedTestPingDelay::read(screen.get()), c.pingDelay);
        EXPECT_EQ(task->nextSessionCalls, 1);
        window.reset();
    }
}

TEST_F(SpeedScreen, DownloadOverThreeTargetsFillsTheDownloadPanels)
{
    show({rateRow("甲", "1"), rateRow("乙", "1"), rateRow("丙", "1")});
    task->start();
    pingAnswers("3.0", 3);
    ASSERT_TRUE(waitFor([&] { return task->nextSessionCalls == 1; }));

    const QList<qint64> peaks = {131072, 400000, 200000};
    const QStringList names = {"甲", "乙", "丙"};
    for (int n = 0; n < 3; ++n) {
        task->enterSession(n);
        task->info({{"progress", 0.456}});
        EXPECT_EQ(screen->serverAddressText(), names[n]);
        EXPECT_EQ(screen->infoText(), "正在下载文件, 已完成45.6%");
        EXPECT_FLOAT_EQ(screen->progress(), 0.456f);
        task->info({{"speed", peaks[n]}, {"avgSpeed", 1000 * (n + 1)}});
        auto report = storedDownload(QString::number(8000 * (n + 1)));
        task->sessionFinish({{"report", QVariant::fromValue(report)}});
    }
    // The last sample and average; the peak is the named target's own (the
    // second target's larger one went with it).
    EXPECT_EQ(screen->speedView()->valueLabel()->text() + screen->speedView()->unitLabel()->text(), "1.53Mbps");
    EXPECT_EQ(screen->downloadPeakView()->valueLabel()->text() + screen->downloadPeakView()->unitLabel()->text(),
              "1.53Mbps");
    EXPECT_EQ(screen->downloadAverageView()->valueLabel()->text() + screen->downloadAverageView()->unitLabel()->text(),
              "23.44Kbps");
    EXPECT_EQ(screen->uploadAverageView()->valueLabel()->text(), "0");
    EXPECT_EQ(screen->uploadPeakView()->valueLabel()->text(), "0");
    // Only the third session's result is kept for the end.
    const auto kept = screen->dicDNPara().value("report").value<std::shared_ptr<NQReportHttpRate>>();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->DNAVGRATE(), "24000");
}

TEST_F(SpeedScreen, ASampleMovesTheGaugeInKilobitsPerSecond)
{
    show({rateRow("甲", "1")});
    task->start();
    task->enterSession(0);
    task->info({{"speed", 131072}});
    EXPECT_FLOAT_EQ(float(screen->gaugeView()->value()), NQGaugeView::calculateDegree(1024.0f));
    EXPECT_EQ(screen->speedView()->valueLabel()->text(), "1.00");
    EXPECT_EQ(screen->speedView()->unitLabel()->text(), "Mbps");
    task->info({{"info", "连接被拒绝"}});
    EXPECT_EQ(screen->infoText(), "连接被拒绝") << "the probe's error text";
}

TEST_F(SpeedScreen, UploadTestEndsWithTheAlertAndNoDiagnosis)
{
    storeDownloadThreshold(100000);
    show({rateRow("上传", "2")});
    task->start();
    EXPECT_TRUE(screen->isUpload());
    task->enterSession(0);
    task->info({{"progress", 0.5}, {"speed", 2048}, {"avgSpeed", 1024}});
    EXPECT_EQ(screen->infoText(), "正在上传文件, 已完成50.0%");
    EXPECT_EQ(screen->uploadPeakView()->valueLabel()->text(), "16.00");
    EXPECT_EQ(screen->uploadAverageView()->valueLabel()->text(), "8.00");
    EXPECT_EQ(screen->downloadAverageView()->valueLabel()->text(), "0");
    storeUpload("1");
    task->sessionFinish({{"report", QVariant::fromValue(storedDownload("0"))}});
    EXPECT_TRUE(screen->dicDNPara().isEmpty()) << "upload sessions keep nothing";
    task->finish();

    EXPECT_EQ(screen->infoText(), "网络测速已完成");
    EXPECT_EQ(stopTitle(), "测试完成");
    EXPECT_FALSE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
    EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message(), "网络测速已完成");
    EXPECT_EQ(screen->endAlert()->title(), "");
    EXPECT_EQ(screen->endAlert()->numberOfButtons(), 0);
    EXPECT_EQ(screen->hud(), nullptr) << "no diagnosis";
    EXPECT_TRUE(NQAnalyzerPlan::sharedInstance()->analyzerResultArray()->isEmpty());
    // The alert closes itself after 3 s; the screen stays.
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() == nullptr || !screen->endAlert()->isVisible(); }, 5000));
    EXPECT_EQ(navigation->topViewController(), screen.get());
}

TEST_F(SpeedScreen, TheEndShowsTheStoredPeakOrTheFailure)
{
    // An upload done before its first tick (only the end's figures), and one
    // that failed after a tick: the panels and the end say what was stored.
    const struct {
        const char* label;
        QList<QVariantMap> infos;
        const char* peak;
        const char* average;
        const char* infoText;
        const char* title;
        const char* message;
    } cases[] = {
        {"done before the first tick",
         {{{"result", "1"}, {"delay", "0.20"}, {"avgSpeed", "1000.0"}, {"maxSpeed", "1000.0"}}},
         "7.81Kbps", "7.81Kbps", "网络测速已完成", "测试完成", "网络测速已完成"},
        {"failed after a tick",
         {{{"speed", 2048}, {"avgSpeed", 1024}}, {{"info", "Connection reset by the server"}, {"result", "0"}}},
         "16.00Kbps", "0bps", "网络测速失败\n连接被服务器重置", "测试失败",
         "网络测速失败\n连接被服务器重置"},
        {"refused by the server",
         {{{"info", "服务器未接收上传数据(HTTP 413)"}, {"result", "0"}}},
         "0bps", "0bps", "网络测速失败\n服务器未接收上传数据(HTTP 413)", "测试失败",
         "网络测速失败\n服务器未接收上传数据(HTTP 413)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        show({rateRow("上传", "2")});
        task->start();
        task->enterSession(0);
        for (const QVariantMap& info : c.infos)
            task->info(info);
        storeUpload(QString::fromUtf8(c.title) == QStringLiteral("测试完成") ? "1" : "0");
        task->sessionFinish({});
        task->finish();
        EXPECT_EQ(screen->uploadPeakView()->valueLabel()->text() + screen->uploadPeakView()->unitLabel()->text(), c.peak);
        EXPECT_EQ(screen->uploadAverageView()->valueLabel()->text() + screen->uploadAverageView()->unitLabel()->text(),
                  c.average);
        EXPECT_EQ(screen->infoText(), c.infoText);
        EXPECT_EQ(stopTitle(), c.title);
        ASSERT_NE(screen->endAlert(), nullptr);
        EXPECT_EQ(screen->endAlert()->message(), c.message);
        screen->endAlert()->dismissWithClickedButtonIndex(0, false);
        // The info line keeps the end, with a failure's reason, once the
        // alert has gone.
        EXPECT_EQ(screen->infoText(), c.infoText);
        if (QString::fromUtf8(c.label) == QStringLiteral("refused by the server")) {
            window->resize(320, 480);
            if (auto* area = qobject_cast<QScrollArea*>(screen->view()))
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            spin(20);
            saveScreenshotWhenAsked(window.get(), QStringLiteral("speed-test-upload-refused.png"));
        }
    }
}

TEST_F(SpeedScreen, ADownloadAtTheLimitGetsASerialButNoDiagnosis)
{
    storeDownloadThreshold(8);   // 8000 bit/s
    show({rateRow("甲", "1")});
    task->start();
    task->enterSession(0);
    auto report = storedDownload("8000");
    task->sessionFinish({{"report", QVariant::fromValue(report)}});
    task->finish();

    EXPECT_EQ(screen->hud(), nullptr);
    EXPECT_TRUE(screen->analyzerPlan()->analyzerResultArray()->isEmpty());
    ASSERT_NE(screen->endAlert(), nullptr);
    // The stored row carries the new serial (leading digits of a random
    // identifier, saturated).
    NQReportHttpRate stored;
    stored.moveToPosition(0);
    EXPECT_EQ(stored.wsno(), report->wsno());
    EXPECT_GE(report->wsno(), 0);
}

// The diagnosis after a poor download runs under its overlay, which covers
// the screen and not its bar: "返回", shown since the test finished, takes
// the click at its place, leaves the screen and ends the diagnosis (the
// plan stored cancelled), with no end alert or result screen afterwards.
TEST_F(SpeedScreen, BackClickedDuringTheDiagnosisLeavesAndEndsIt)
{
    storeDownloadThreshold(100000);
    show({rateRow("甲", "1")});
    task->start();
    task->enterSession(0);
    task->sessionFinish({{"report", QVariant::fromValue(storedDownload("1000"))}});
    task->finish();
    ASSERT_NE(screen->hud(), nullptr) << "a diagnosis runs";
    EXPECT_TRUE(screen->hud()->isShowing());
    EXPECT_EQ(screen->hud()->labelText(), "正在进行诊断测试");
    NQAnalyzerPlan* plan = screen->analyzerPlan();
    ASSERT_TRUE(plan->isRunning());
    EXPECT_EQ(stopTitle(), "测试完成");
    EXPECT_FALSE(screen->navigationItem()->hidesBackButton());

    // The overlay covers the screen's content.
    QWidget* atContent = window->childAt(plenvix::test::drawnRectInWindow(screen->view()).center());
    EXPECT_TRUE(atContent == screen->hud() || screen->hud()->isAncestorOf(atContent));

    QElapsedTimer clock;
    clock.start();
    QWidget* took = plenvix::test::clickBarBack(navigation->navigationBar());
    EXPECT_EQ(took, navigation->navigationBar()->backButton()) << "返回 takes the click";
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == root.get(); }, 2000));
    EXPECT_FALSE(plan->isRunning()) << "the diagnosis ended";
    EXPECT_LT(clock.elapsed(), 500);
    spin(1500);
    EXPECT_EQ(screen->endAlert(), nullptr) << "no end alert after the leave";
    EXPECT_EQ(navigation->topViewController(), root.get()) << "no result screen pushed";
    EXPECT_TRUE(!screen->hud() || !screen->hud()->isShowing()) << "the overlay went";
}

TEST_F(SpeedScreen, AutoBackScreenPopsAtTheEndWithoutAlert)
{
    show({rateRow("甲", "1")}, true);
    task->start();
    task->finish();
    EXPECT_EQ(screen->endAlert(), nullptr);
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == root.get(); }));
}

TEST_F(SpeedScreen, StopBeforeTheTaskStartedDoesNothing)
{
    show({rateRow("甲", "1")});
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
    EXPECT_EQ(task->cancelCalls, 0);
    EXPECT_EQ(taskRows(), 1);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST_F(SpeedScreen, StopDuringTheTransferCancelsAndDeletesTheTaskRow)
{
    show({rateRow("甲", "1")}, true);
    task->start();
    pingAnswers("2.0", 3);
    ASSERT_TRUE(waitFor([&] { return task->nextSessionCalls == 1; }));
    task->enterSession(0);
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());

    EXPECT_EQ(task->cancelCalls, 1);
    EXPECT_EQ(taskRows(), 0);
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "网络测速已取消");
    EXPECT_EQ(screen->cancelAlert()->tag(), 2);
    EXPECT_EQ(screen->cancelAlert()->buttonTitles(), QStringList{"确定"});
    EXPECT_EQ(screen->infoText(), "网络测速已取消");
    EXPECT_EQ(stopTitle(), "") << "enabled, empty: a further tap does nothing";
    EXPECT_TRUE(screen->stopItem()->isEnabled());
    EXPECT_FALSE(screen->taskTimerLabel()->isRunning());
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
    EXPECT_EQ(task->cancelCalls, 1);
    window->resize(320, 480);
    if (auto* area = qobject_cast<QScrollArea*>(screen->view()))
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    spin(20);
    saveScreenshotWhenAsked(window.get(), QStringLiteral("speed-test-after-stop.png"));

    // The alert's button pops an auto-back screen.
    screen->cancelAlert()->clickButtonAtIndex(0);
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == root.get(); }));
}

TEST_F(SpeedScreen, StopDuringThePingStopsItAndStartsNoSession)
{
    show({rateRow("甲", "1")});
    task->start();
    ASSERT_TRUE(waitFor([&] { return screen->httpPing() != nullptr; }));
    plenvix::test::clickBarRight(screen->navigationController()->navigationBar());

    EXPECT_FALSE(screen->httpPing()->run().isRunning()) << "the ping stopped";
    EXPECT_TRUE(task->isCancel());
    EXPECT_EQ(taskRows(), 0);
    ASSERT_NE(screen->cancelAlert(), nullptr);
    EXPECT_EQ(screen->cancelAlert()->title(), "网络测速已取消");
    EXPECT_EQ(screen->infoText(), "网络测速已取消");
    EXPECT_EQ(stopTitle(), "");

    // A late ping report starts nothing.
    screen->onSessionFinish({{"delay", "1.0"}, {"successCount", 3}});
    spin(600);
    EXPECT_EQ(task->nextSessionCalls, 0);
    EXPECT_EQ(NQReportHttpRate().rowCount(), 0);
    EXPECT_EQ(navigation->topViewController(), screen.get()) << "not auto-back: the tester leaves";
}

// Every overlay a run puts over the screen gives the keyboard back when it
// goes, however it goes: the script refresh's progress overlay, the end
// alert closing by itself, the cancel alert closed by its button or by a
// key, the refused ping's alert closed by a key. The screen is shorter than
// its page, and the first key after each (sent where the keyboard sends it:
// to the window's focus widget, or the window) scrolls it, without a click.
TEST_F(SpeedScreen, TheKeysScrollTheScreenAfterEveryOverlayOfARun)
{
    const auto key = [this](Qt::Key code, const QString& text = QString()) {
        QWidget* target = window->focusWidget() ? window->focusWidget() : window.get();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &release);
    };
    const auto keysScroll = [&] {
        auto* scroll = qobject_cast<ScrollView*>(screen->view());
        if (!scroll)
            return ::testing::AssertionFailure() << "the screen is no scroll view";
        QScrollBar* bar = scroll->verticalScrollBar();
        if (bar->maximum() < 40)
            return ::testing::AssertionFailure() << "the screen scrolls only by " << bar->maximum();
        bar->setValue(0);
        key(Qt::Key_End);
        if (bar->value() != bar->maximum())
            return ::testing::AssertionFailure() << "End left the screen at " << bar->value() << " of "
                                                 << bar->maximum();
        key(Qt::Key_PageUp);
        const int pagedUp = bar->value();
        key(Qt::Key_Home);
        if (pagedUp >= bar->maximum() || bar->value() != 0)
            return ::testing::AssertionFailure() << "Page Up and Home left it at " << pagedUp << ", "
                                                 << bar->value();
        return ::testing::AssertionSuccess();
    };
    // Shown in a window shorter than the screen's page, with the script
    // refresh's overlay over it until its pre-test ping starts. Then the
    // keyboard is where the application leaves it: nowhere, as a push into
    // the shown window leaves it (this window's first activation came after
    // the push and gave it to the back button), or on the page, which a
    // click on it gives it to.
    const auto showShort = [&](bool clicked) {
        show({rateRow("甲", "1")});
        window->resize(320, 380);
        ASSERT_TRUE(waitFor([&] { return screen->httpPing() != nullptr; }));
        ASSERT_TRUE(waitFor([&] {
            for (ProgressHUD* hud : ProgressHUD::allHUDsForView(navigation->view()))
                if (hud->isVisible())
                    return false;
            return true;
        }));
        spin(20);
        if (QWidget* focus = window->focusWidget())
            focus->clearFocus();
        if (clicked)
            screen->view()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(keysScroll()) << "before any alert";
    };

    {
        SCOPED_TRACE("the script refresh's overlay, then the end alert closing by itself");
        showShort(false);
        task->start();
        pingAnswers("2.0", 3);
        ASSERT_TRUE(waitFor([&] { return task->nextSessionCalls == 1; }));
        task->enterSession(0);
        task->sessionFinish({{"report", QVariant::fromValue(storedDownload("1000"))}});
        task->finish();
        ASSERT_NE(screen->endAlert(), nullptr);
        EXPECT_EQ(screen->endAlert()->message(), "网络测速已完成");
        ASSERT_TRUE(waitFor([&] { return AlertView::visibleAlerts().isEmpty(); }, 5000));
        EXPECT_TRUE(keysScroll());
    }

    const struct {
        const char* what;
        std::function<void()> close;
    } cancelCloses[] = {
        {"the cancel alert's button tapped",
         [] {
             for (QPushButton* button : AlertView::topAlert()->panel()->findChildren<QPushButton*>())
                 if (button->text() == QStringLiteral("确定"))
                     plenvix::test::clickOn(button);
         }},
        {"the cancel alert answered with Return", [&] { key(Qt::Key_Return, QStringLiteral("\r")); }},
    };
    for (const auto& c : cancelCloses) {
        SCOPED_TRACE(c.what);
        showShort(true);
        task->start();
        plenvix::test::clickBarRight(screen->navigationController()->navigationBar());
        ASSERT_NE(screen->cancelAlert(), nullptr);
        EXPECT_EQ(screen->cancelAlert()->title(), "网络测速已取消");
        c.close();
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        EXPECT_TRUE(keysScroll());
    }

    {
        SCOPED_TRACE("the refused ping's alert answered with Escape");
        showShort(false);
        task->start();
        screen->onSessionError({{"info", QStringLiteral("Operation not permitted")}});
        ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
        EXPECT_EQ(AlertView::topAlert()->title(), "无法PING");
        key(Qt::Key_Escape, QStringLiteral("\x1b"));
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        EXPECT_TRUE(keysScroll());
    }
}

#include "NQSpeedTestViewControllerTest.moc"

namespace {

// The script refresh against a loopback server that answers every request
// with a BusiMsg reply; the city comes from the test.
class SpeedScreenScriptRefresh : public SpeedScreen {
protected:
    void SetUp() override
    {
        SpeedScreen::SetUp();
        peer = std::make_unique<plenvix::test::LoopbackHttpServer>();
        peer->setHandler([this](const plenvix::test::LoopbackHttpServer::Request&) {
            ++requests;
            plenvix::test::LoopbackHttpServer::Response r;
            r.contentType = "text/xml; charset=utf-8";
            r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>503</StatusCode></BusiMsg>";
            return r;
        });
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(peer->url(QStringLiteral("/hmu")), DefaultsKeys::ServerAddress);
        defaults.removeObject(DefaultsKeys::UpdateConfigDate);
        defaults.removeObject(DefaultsKeys::UpdateConfigCity);
        NQSpeedTestViewController::setCityReader([this] { return city; });
    }
    void TearDown() override
    {
        NQSpeedTestViewController::setCityReader({});
        UserDefaults& defaults = UserDefaults::standard();
        defaults.removeObject(DefaultsKeys::ServerAddress);
        defaults.removeObject(DefaultsKeys::UpdateConfigDate);
        defaults.removeObject(DefaultsKeys::UpdateConfigCity);
        SpeedScreen::TearDown();
        peer.reset();
    }
    // Shown, with its own pre-test ping answered, so a new ping tells that
    // the refresh went on to it.
    void showSettled()
    {
        show({rateRow(QStringLiteral("测速服务器"), QStringLiteral("1"))});
        ASSERT_TRUE(waitFor([&] { return screen->httpPing() != nullptr; }));
        firstPing = screen->httpPing();
    }

    std::unique_ptr<plenvix::test::LoopbackHttpServer> peer;
    int requests = 0;
    QString city = QStringLiteral("杭州");
    NQSessionHttpPing* firstPing = nullptr;
};

} // namespace

// No date stored, another day, or another city: the overlay tells of the
// refresh, the server is asked, and its answer stores the date and city,
// hides the overlay and starts the pre-test ping.
TEST_F(SpeedScreenScriptRefresh, NewDayOrCityAsksTheServerThenPings)
{
    struct Case {
        const char* name;
        QDateTime stored;
        QString storedCity;
    };
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    const QList<Case> cases = {
        {"nothing stored", QDateTime(), QString()},
        {"yesterday", yesterday, QStringLiteral("杭州")},
        {"another city today", QDateTime::currentDateTime(), QStringLiteral("宁波")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults& defaults = UserDefaults::standard();
        defaults.removeObject(DefaultsKeys::UpdateConfigDate);
        if (c.stored.isValid())
            defaults.setObject(c.stored, DefaultsKeys::UpdateConfigDate);
        defaults.setString(c.storedCity, DefaultsKeys::UpdateConfigCity);
        requests = 0;
        showSettled();

        screen->updateConfig();
        // Nothing is said done before the server has answered.
        EXPECT_EQ(defaults.objectForKey(DefaultsKeys::UpdateConfigDate).toDateTime(), c.stored);
        EXPECT_EQ(defaults.stringForKey(DefaultsKeys::UpdateConfigCity), c.storedCity);
        ASSERT_NE(screen->hud(), nullptr);
        EXPECT_EQ(screen->hud()->labelText(), NQSpeedTestViewController::ConfigOverlayText);
        EXPECT_TRUE(screen->hud()->isShowing());
        ASSERT_NE(screen->configRequest(), nullptr);

        // Hidden overlays go away.
        ASSERT_TRUE(waitFor([&] { return !screen->hud() || !screen->hud()->isShowing(); }, 15000));
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(DateTimeUtils::getYearMonthDayFromDate(defaults.objectForKey(DefaultsKeys::UpdateConfigDate).toDateTime()),
                  DateTimeUtils::getYearMonthDayFromDate(QDateTime::currentDateTime()));
        EXPECT_EQ(defaults.stringForKey(DefaultsKeys::UpdateConfigCity), city);
        ASSERT_TRUE(waitFor([&] { return screen->httpPing() != firstPing; }, 3000));
        EXPECT_EQ(screen->infoText(), QStringLiteral("正在Ping测速服务器"));
        window.reset();
    }
}

// The same day and city: no request; the overlay shows and the pre-test
// ping follows 2 s later (which hides it).
TEST_F(SpeedScreenScriptRefresh, SameDayAndCityOnlyWaitsThenPings)
{
    UserDefaults::standard().setObject(QDateTime::currentDateTime(), DefaultsKeys::UpdateConfigDate);
    UserDefaults::standard().setString(city, DefaultsKeys::UpdateConfigCity);
    showSettled();
    screen->updateConfig();
    EXPECT_EQ(screen->configRequest(), nullptr);
    ASSERT_NE(screen->hud(), nullptr);
    EXPECT_EQ(screen->hud()->labelText(), NQSpeedTestViewController::ConfigOverlayText);
    spin(1000);
    EXPECT_EQ(screen->httpPing(), firstPing);
    ASSERT_NE(screen->hud(), nullptr);
    EXPECT_TRUE(screen->hud()->isShowing());
    ASSERT_TRUE(waitFor([&] { return screen->httpPing() != firstPing; }, 3000));
    EXPECT_TRUE(!screen->hud() || !screen->hud()->isShowing());
    EXPECT_EQ(requests, 0);
}
