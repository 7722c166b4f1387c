// A child process for the never-frozen video tests: a video test run as the
// test menu starts it (plan runner, the application's live screen, the real
// task and probe), inside the application's own frame (the application
// object, the termination-signal watcher and the application delegate
// holding the window, torn down in main()'s order), so that the time to the
// process's exit counts everything the application waits for at its end.
//
// Usage: plenvix-videoend-child HOME ADDRESS END AFTER-MS
//   HOME     the data folder (PLENVIX_HOME); one video row for ADDRESS is
//            stored in it, with no diagnosis threshold
//   END      how the test ends, AFTER-MS after the live screen was shown:
//              signal  nothing here: the parent sends SIGTERM
//              close   the window is closed
//              back    "返回": the screen is popped
//              stop    the stop item, AFTER-MS after it offers "停止测试";
//                      then the window is closed at once
//            After "back" the application ends 1.5 s later (the window
//            closed), so the plan runner's deletion has run.
// It prints one line per event, each with the system's monotonic clock in
// milliseconds (comparable with the parent's): "shown T", "running T",
// "ending T" (just before the end is made here), "ended T TITLE" (when the
// screen has taken the end: the stop item's title, or "gone"), "quit T"
// (just before the window is closed to end the application). The exit
// status is the application's.
#include "app/MainStoryboard.h"
#include "app/NQAppDelegate.h"
#include "config/NQConfigAssistantMedia.h"
#include "config/NQMediaConfig.h"
#include "plans/NQActivePlanClass.h"
#include "plans/NQPlanClassDelegate.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tasks/NQTaskClasses.h"
#include "ui/measure/NQMediaViewController.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

long long monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void say(const char* what, const QString& detail = {})
{
    std::printf("%s %lld%s%s\n", what, monotonicMs(), detail.isEmpty() ? "" : " ", qPrintable(detail));
    std::fflush(stdout);
}

class Owner : public ViewController, public NQPlanClassDelegate {
public:
    Owner() { setTitle(QStringLiteral("测试")); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: plenvix-videoend-child HOME ADDRESS signal|close|back|stop AFTER-MS\n");
        return 2;
    }
    qputenv("PLENVIX_HOME", argv[1]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString address = QString::fromUtf8(argv[2]);
    const QString end = QString::fromLatin1(argv[3]);
    const int afterMs = std::atoi(argv[4]);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("plenvix"));
    QCoreApplication::setApplicationName(QStringLiteral("plenvix"));
    TerminationSignals terminationSignals;
    NQAppDelegate delegate;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.closeApplication(); });

    installTaskClasses();
    MainStoryboard::registerScreens();
    UIAnimation::setAnimationsEnabled(false);
    {
        NQConfigAssistantMedia noDiagnosis;
        noDiagnosis.setRate_3g(0);
        noDiagnosis.setRate_4g(0);
        noDiagnosis.setRate_wifi(0);
        noDiagnosis.commit();
        NQMediaConfig row;
        row.setID(10);
        row.setName(QStringLiteral("视频"));
        row.setDesName(QStringLiteral("无声"));
        row.setDest(address);
        row.setDuration(QStringLiteral("5"));
        row.setTimeout(30);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.commit();
    }

    // Torn down before the delegate (declared after it), as the screens and
    // runners of the application's window are.
    auto owner = std::make_shared<Owner>();
    auto navigation = std::make_shared<NavigationController>(owner);
    auto window = std::make_unique<Window>();
    window->resize(320, 568);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    delegate.setWindow(std::move(window));
    auto runner = std::make_unique<NQActivePlanClass>();
    runner->addTaskWithType(10);
    runner->setDelegate(owner.get());

    QPointer<NQMediaViewController> screen;
    bool shown = false;
    bool running = false;
    bool ended = false;
    const auto quit = [&delegate] {
        say("quit");
        if (QWidget* w = delegate.window())
            w->close();
        else
            QCoreApplication::quit();
    };
    const auto reportEnd = [&] {
        if (ended)
            return;
        ended = true;
        say("ended", screen ? screen->stopItem()->title() : QStringLiteral("gone"));
    };
    // The signal's end is seen where the application takes it.
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &app, reportEnd);

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (!shown) {
            screen = dynamic_cast<NQMediaViewController*>(navigation->topViewController());
            if (!screen || !screen->isAppeared())
                return;
            shown = true;
            say("shown");
            if (end == QLatin1String("close")) {
                ReceiverTimer::singleShot(&app, afterMs, [&] {
                    say("ending");
                    quit();
                    reportEnd();
                });
            } else if (end == QLatin1String("back")) {
                ReceiverTimer::singleShot(&app, afterMs, [&] {
                    say("ending");
                    navigation->popViewControllerAnimated(false);
                    reportEnd();
                    ReceiverTimer::singleShot(&app, 1500, quit);
                });
            }
            return;
        }
        if (!running && screen && screen->stopItem()->title() == QStringLiteral("停止测试")) {
            running = true;
            say("running");
            if (end == QLatin1String("stop")) {
                ReceiverTimer::singleShot(&app, afterMs, [&] {
                    say("ending");
                    if (screen)
                        screen->stopItem()->trigger();
                    reportEnd();
                    quit();
                });
            }
        }
    });
    watch.start(10);
    runner->runPlan();
    const int code = app.exec();
    watch.stop();
    runner.reset();
    navigation.reset();
    owner.reset();
    return code;
}
