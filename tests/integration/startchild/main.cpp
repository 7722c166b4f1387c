// A child process that starts the application as main() starts it (the same
// application object, termination-signal watcher, application delegate and
// exit) on the home that PLENVIX_HOME names, and tells which screen the
// start shows, so that a test can end it from outside and start it again
// on the same data.
//
// Usage: plenvix-start-child [register NUMBER]
//   register NUMBER  on the registration screen, types NUMBER into the
//                    number field and clicks "注册" (the home city is
//                    expected to be stored already), and answers every
//                    alert with its "确定"
//
// It prints one line per event, flushed: "registration" once the
// registration screen has appeared over the home screen, "home" once the
// home screen has appeared with nothing over it, "update" once the home
// screen's test-script overlay shows, "update-over" once it has gone
// again (the update told its outcome), "sent" once the registration's
// overlay shows after the click, "alert MESSAGE" for each alert shown (line
// ends as \r and \n), "ended" from the application's end and
// "exec-returned" when the event loop has returned. A line "close" on its
// standard input closes the window.
#include "UserInput.h"

#include "app/NQAppDelegate.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "ui/measure/home/NQMainViewController.h"
#include "ui/reports/NQRegisterViewController.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const char* line, const QString& detail = {})
{
    std::printf("%s%s%s\n", line, detail.isEmpty() ? "" : " ", qPrintable(detail));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("plenvix"));
    QCoreApplication::setApplicationName(QStringLiteral("plenvix"));
    Appearance::apply(app);
    UIAnimation::setAnimationsEnabled(false);
    const QStringList args = app.arguments();
    const bool registers = args.size() >= 3 && args[1] == QLatin1String("register");
    if (args.size() > 1 && !registers) {
        std::fprintf(stderr, "usage: plenvix-start-child [register NUMBER]\n");
        return 2;
    }
    const QString number = registers ? args[2] : QString();
    TerminationSignals terminationSignals;

    NQAppDelegate delegate;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.closeApplication(); });
    QObject::connect(&Application::sharedApplication(), &Application::willTerminate, &app, [] { say("ended"); });
    delegate.didFinishLaunchingWithOptions();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        if (QByteArray(buffer, int(n)).contains("close") && delegate.window())
            delegate.window()->close();
    });

    QSet<QString> said;
    const auto sayOnce = [&said](const char* line) {
        if (said.contains(QString::fromLatin1(line)))
            return;
        said.insert(QString::fromLatin1(line));
        say(line);
    };
    QPointer<NQRegisterViewController> typedInto;
    QList<QPointer<AlertView>> seenAlerts;
    QTimer follow;
    follow.setInterval(20);
    QObject::connect(&follow, &QTimer::timeout, &app, [&] {
        auto* root = delegate.window() ? qobject_cast<NavigationController*>(delegate.window()->rootViewController())
                                       : nullptr;
        auto* home = root ? qobject_cast<NQMainViewController*>(root->viewControllers().value(0).get()) : nullptr;
        if (!home)
            return;
        auto* presented = qobject_cast<NavigationController*>(home->presentedViewController());
        auto* registration =
            presented ? qobject_cast<NQRegisterViewController*>(presented->topViewController()) : nullptr;
        if (registration && registration->isAppeared()) {
            sayOnce("registration");
            if (registers && typedInto != registration && registration->currentText()
                && AlertView::visibleAlerts().isEmpty()) {
                typedInto = registration;
                QWidget* window = registration->view()->window();
                // The windowing system gives the window the keys (offscreen
                // does not by itself).
                window->activateWindow();
                QApplication::setActiveWindow(window);
                plenvix::test::clickToFocus(registration->currentText());
                plenvix::test::typeToFocus(window, number);
                plenvix::test::clickOn(registration->registerButton());
            }
            if (typedInto == registration && !ProgressHUD::allHUDsForView(registration->view()).isEmpty())
                sayOnce("sent");
        }
        if (!home->presentedViewController() && home->isAppeared() && root->topViewController() == home)
            sayOnce("home");
        if (home->hud() && home->hud()->isShowing())
            sayOnce("update");
        else if (said.contains(QStringLiteral("update")))
            sayOnce("update-over");

        seenAlerts.removeAll(QPointer<AlertView>());
        for (AlertView* alert : AlertView::visibleAlerts()) {
            if (seenAlerts.contains(QPointer<AlertView>(alert)))
                continue;
            seenAlerts.append(alert);
            QString shown = alert->message();
            shown.replace(QLatin1String("\r"), QLatin1String("\\r")).replace(QLatin1String("\n"), QLatin1String("\\n"));
            say("alert", shown);
            if (!registers)
                continue;
            QPointer<AlertView> answered = alert;
            QTimer::singleShot(50, &app, [answered] {
                if (!answered || !answered->panel())
                    return;
                for (QPushButton* button : answered->panel()->findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("确定") && button->isVisible()) {
                        plenvix::test::clickOn(button);
                        return;
                    }
            });
        }
    });
    follow.start();

    const int result = app.exec();
    say("exec-returned");
    return result;
}
