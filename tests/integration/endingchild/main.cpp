// A child process that runs the application as main() runs it (the same
// application object, termination-signal watcher and application delegate,
// the same exit: the event loop returns, the delegate and the application
// are destroyed) and starts one test from the home screen's function entry,
// so that the never-frozen tests can end it from outside and time the whole
// way out of the process.
//
// Usage: plenvix-ending-child CODE TARGET [DIAGNOSIS-KBPS]
//   CODE    the task-type code: 1 FTP download, 4 page, 5 DNS, 8 download
//           rate, 9 upload rate, 10 video
//   TARGET  the target of the one stored row (an address; a domain for DNS,
//           a host for FTP)
//   DIAGNOSIS-KBPS  a download or video threshold (kbit/s): a result under
//           it is followed by the diagnosis plan; for a page (code 4) a
//           page-delay threshold in seconds: a slower page is followed by
//           it; 0 or none: no diagnosis
// PLENVIX_HOME names the home to use (a fresh one: the child stores its
// settings and its row there).
//
// It prints one line per event, flushed: "shown" once the test screen has
// appeared, "running" once it shows its stop item, "diagnosis" once the
// diagnosis plan runs a test, "cancelled TITLE" once the run has ended
// cancelled (the stop item reads "测试取消", the cancel alert shows, the
// screen has gone or the plan runner says so), "finished TITLE" once the
// run has ended by itself and its screen shows the end ("测试完成" or
// "测试失败"), "diagnosis-CODE" as the
// diagnosis starts each of its tests (3 ping, 5 DNS, 11 traceroute),
// "overlay-gone" once the run has ended and no progress overlay is left in
// the window, "left" once the test screen is off the navigation stack,
// "ended TITLE" from the application's end (after every runner has ended
// its test), and "exec-returned" when the event loop has returned; TITLE is
// the screen's stop item title then, or "gone". Lines on its standard
// input, each given as a tester gives it: "stop" clicks the window where
// the navigation bar draws the test screen's stop item, "back" where it
// draws "返回" (whatever lies on top there takes the click), "close" closes
// the window.
// ENDING_CHILD_TEARDOWN_MS makes the process's last step (after every
// static object of the application is destroyed) that much slower, so that
// a thread that still runs the application's code after the end is caught
// there.
#include "HomeSetup.h"
#include "UserInput.h"

#include "app/NQAppDelegate.h"
#include "config/NQConfigAssistantHttp.h"
#include "config/NQConfigAssistantHttpRate.h"
#include "config/NQConfigAssistantMedia.h"
#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/ui/Application.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "plans/NQAnalyzerPlan.h"
#include "reports/NQPlanConfig.h"
#include "ui/measure/live/NQBaseViewController.h"

#include "platform/ui/ProgressHUD.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

int teardownMs = 0;

void slowTeardown()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(teardownMs));
}

void say(const char* line, const QString& detail = {})
{
    std::printf("%s%s%s\n", line, detail.isEmpty() ? "" : " ", qPrintable(detail));
    std::fflush(stdout);
}

template <class Row>
void storeSelected(Row& row)
{
    row.setIsSelect(1);
    row.setCustomerSelected(1);
    row.setOneClickTest(1);
    row.setOneClickSelected(1);
    row.commit();
}

bool storeRow(int code, const QString& target, int diagnosisKbps)
{
    switch (code) {
    case 1: {
        NQFtpConfig row;
        row.setID(7);
        row.setName(QStringLiteral("FTP"));
        row.setDesName(QStringLiteral("无声"));
        row.setIP(target);
        row.setPort(QStringLiteral("21"));
        row.setLogin(QStringLiteral("tester"));
        row.setPassword(QStringLiteral("secret"));
        row.setFileFullPath(QStringLiteral("/pub/file.bin"));
        row.setTransMode(QStringLiteral("1"));
        row.setTimeout(20);
        storeSelected(row);
        return true;
    }
    case 4: {
        // A page slower than the threshold (seconds) is diagnosed; without
        // one no page is.
        const int seconds = diagnosisKbps > 0 ? diagnosisKbps : 600000;
        NQConfigAssistantHttp limit;
        limit.setDelay_3g(seconds);
        limit.setDelay_4g(seconds);
        limit.setDelay_wifi(seconds);
        limit.commit();
        NQHttpConfig row;
        row.setID(4);
        row.setName(QStringLiteral("网页"));
        row.setDesName(QStringLiteral("无声"));
        row.setDest(target);
        row.setTimeout(20);
        storeSelected(row);
        return true;
    }
    case 5: {
        NQDnsConfig row;
        row.setID(1);
        row.setName(QStringLiteral("DNS"));
        row.setDesName(QStringLiteral("无声"));
        row.setDest(target);
        row.setCount(3);
        row.setTimeout(20);
        storeSelected(row);
        return true;
    }
    case 8:
    case 9: {
        NQConfigAssistantHttpRate limit;
        limit.setDn_3g(diagnosisKbps);
        limit.setDn_4g(diagnosisKbps);
        limit.setDn_wifi(diagnosisKbps);
        limit.commit();
        NQHttpRateConfig row;
        row.setID(1);
        row.setName(QStringLiteral("测速"));
        row.setDesName(QStringLiteral("无声"));
        row.setDest(target);
        row.setTransMode(code == 9 ? QStringLiteral("2") : QStringLiteral("1"));
        row.setUploadFileSize(QStringLiteral("1000000"));
        // A download by name fails once its lookup has waited this long.
        row.setTimeout(diagnosisKbps > 0 ? 2 : 20);
        storeSelected(row);
        return true;
    }
    case 10: {
        NQConfigAssistantMedia limit;
        limit.setRate_3g(diagnosisKbps);
        limit.setRate_4g(diagnosisKbps);
        limit.setRate_wifi(diagnosisKbps);
        limit.commit();
        NQMediaConfig row;
        row.setID(10);
        row.setName(QStringLiteral("视频"));
        row.setDesName(QStringLiteral("无声"));
        row.setDest(target);
        row.setDuration(QStringLiteral("5"));
        row.setTimeout(30);
        storeSelected(row);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Registered before any static object of the application exists, so it
    // runs after the last of them has been destroyed.
    if (const char* ms = std::getenv("ENDING_CHILD_TEARDOWN_MS"); ms && std::atoi(ms) > 0) {
        teardownMs = std::atoi(ms);
        std::atexit(slowTeardown);
    }
    // As main() asks before the application exists: the web engine that
    // the page test loads shares the application's drawing contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("plenvix"));
    QCoreApplication::setApplicationName(QStringLiteral("plenvix"));
    Appearance::apply(app);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: plenvix-ending-child CODE TARGET [DIAGNOSIS-KBPS]\n");
        return 2;
    }
    const int code = args[1].toInt();
    const int diagnosisKbps = args.size() > 3 ? args[3].toInt() : 0;
    TerminationSignals terminationSignals;

    // A registered home with today's test script, on a Wi-Fi network, with
    // no radio monitor: the home screen starts nothing of its own.
    plenvix::test::prepareHomeRoad(QStringLiteral("http://127.0.0.1:9/hmu"));
    if (!storeRow(code, args[2], diagnosisKbps)) {
        std::fprintf(stderr, "plenvix-ending-child: unknown code %d\n", code);
        return 2;
    }

    NQAppDelegate delegate;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.closeApplication(); });
    delegate.didFinishLaunchingWithOptions();
    // After the launch, which registers the screens.
    QPointer<plenvix::test::PlanMenuStandIn> menu;
    Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
        .registerViewController(QStringLiteral("FunctionEntryVID"), [&menu] {
            auto screen = std::make_shared<plenvix::test::PlanMenuStandIn>();
            menu = screen.get();
            return screen;
        });

    // Commands from the parent.
    QPointer<NQBaseViewController> screen;
    const auto stopTitle = [&screen] { return screen ? screen->stopItem()->title() : QStringLiteral("gone"); };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        const QByteArray text(buffer, int(n));
        auto* navigation = delegate.window()
            ? dynamic_cast<NavigationController*>(delegate.window()->rootViewController())
            : nullptr;
        if (text.contains("stop") && navigation)
            plenvix::test::clickBarRight(navigation->navigationBar());
        if (text.contains("back") && navigation)
            plenvix::test::clickBarBack(navigation->navigationBar());
        if (text.contains("close") && delegate.window())
            delegate.window()->close();
    });

    // Follows the run: the function entry, then the code's screen.
    enum class Stage { Home, Menu, Started, Shown, Running, Diagnosis, Over };
    Stage stage = Stage::Home;
    int diagnosisStep = -1;
    bool overlayGone = false;
    bool left = false;
    bool finished = false;
    QTimer follow;
    follow.setInterval(10);
    QObject::connect(&follow, &QTimer::timeout, &app, [&] {
        auto* navigation = delegate.window()
            ? dynamic_cast<NavigationController*>(delegate.window()->rootViewController())
            : nullptr;
        if (qEnvironmentVariableIsSet("ENDING_CHILD_TRACE"))
            std::fprintf(stderr, "stage %d top %s\n", int(stage),
                         navigation && navigation->topViewController()
                             ? navigation->topViewController()->metaObject()->className()
                             : "-");
        switch (stage) {
        case Stage::Home:
            if (!navigation || !navigation->topViewController() || !navigation->topViewController()->isAppeared())
                return;
            for (QPushButton* button : navigation->topViewController()->view()->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("功能入口") && stage == Stage::Home) {
                    plenvix::test::clickOn(button);
                    stage = Stage::Menu;
                }
            return;
        case Stage::Menu:
            if (!menu || !menu->isAppeared())
                return;
            menu->start(code);
            stage = Stage::Started;
            return;
        case Stage::Started:
            screen = navigation ? dynamic_cast<NQBaseViewController*>(navigation->topViewController()) : nullptr;
            if (!screen || !screen->isAppeared())
                return;
            // Connected after every runner of the run: it reports once they
            // have all ended their tests.
            QObject::connect(&Application::sharedApplication(), &Application::willTerminate, &app,
                             [&] { say("ended", stopTitle()); });
            say("shown");
            stage = Stage::Shown;
            [[fallthrough]];
        case Stage::Shown:
        case Stage::Running:
        case Stage::Diagnosis:
            if (stage == Stage::Shown && screen && screen->stopItem()->title() == QStringLiteral("停止测试")) {
                say("running");
                stage = Stage::Running;
            }
            if (!finished && screen
                && (screen->stopItem()->title() == NQBaseViewController::FinishedTitle
                    || screen->stopItem()->title() == NQBaseViewController::FailedTitle)) {
                finished = true;
                say("finished", stopTitle());
            }
            if (stage == Stage::Running && diagnosisKbps > 0) {
                const std::shared_ptr<NQAnalyzerPlan> plan = NQAnalyzerPlan::sharedInstance();
                if (plan->planConfig().planState() == NQPlanConfig::Running && plan->runningTaskManager()) {
                    say("diagnosis");
                    stage = Stage::Diagnosis;
                }
            }
            if (stage == Stage::Diagnosis) {
                const std::shared_ptr<NQAnalyzerPlan> plan = NQAnalyzerPlan::sharedInstance();
                if (plan->planConfig().planState() == NQPlanConfig::Running && plan->runningTaskManager()
                    && plan->runningTaskType() != diagnosisStep) {
                    diagnosisStep = plan->runningTaskType();
                    say(qPrintable(QStringLiteral("diagnosis-%1").arg(diagnosisStep)));
                }
            }
            if (!screen || (menu && menu->cancelled > 0) || screen->stopItem()->title() == QStringLiteral("测试取消")
                || screen->cancelAlert()
                || (stage == Stage::Diagnosis
                    && NQAnalyzerPlan::sharedInstance()->planConfig().planState() == NQPlanConfig::TaskCancelled)) {
                say("cancelled", stopTitle());
                stage = Stage::Over;
            }
            return;
        case Stage::Over:
            if (!overlayGone && delegate.window()) {
                bool showing = false;
                for (ProgressHUD* hud : delegate.window()->findChildren<ProgressHUD*>())
                    showing = showing || (hud && hud->isShowing());
                if (!showing) {
                    overlayGone = true;
                    say("overlay-gone");
                }
            }
            if (!left && navigation) {
                bool stacked = false;
                for (const std::shared_ptr<ViewController>& controller : navigation->viewControllers())
                    stacked = stacked || (screen && controller.get() == screen.data());
                if (!stacked) {
                    left = true;
                    say("left");
                }
            }
            return;
        }
    });
    follow.start();

    const int result = app.exec();
    say("exec-returned");
    return result;
}
