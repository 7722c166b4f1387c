// A child process for the registration tests: the registration screen in a
// window, run the way the application runs (its own event loop, whose
// return value is the exit status), driven by what a tester would do.
//
//   plenvix-registration-child failure SERVER-URL   enters a number, has a
//       stored home city, taps "注册" and, at the result alert, its "确定"
//   plenvix-registration-child cancel               taps "取消"
//
// Each alert it answers is printed on stdout ("alert: <message>"). If the
// application has not ended 20 s after the start, the child prints
// "still running" and exits with status 3. Every tap is a click where the
// control is drawn; one that something else on top takes prints "missed:
// <control>" and exits with status 4.
#include "UserInput.h"

#include "core/DefaultsKeys.h"
#include "core/NQUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "ui/reports/NQRegisterViewController.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

void mustReach(bool reached, const char* what)
{
    if (reached)
        return;
    std::printf("missed: %s\n", what);
    std::fflush(stdout);
    std::_Exit(4);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || (std::strcmp(argv[1], "failure") == 0 && argc < 3)) {
        std::fprintf(stderr, "usage: %s failure SERVER-URL | cancel\n", argv[0]);
        return 2;
    }
    const bool cancel = std::strcmp(argv[1], "cancel") == 0;
    UIAnimation::setAnimationsEnabled(false);
    if (!cancel) {
        UserDefaults::standard().setString(QString::fromLocal8Bit(argv[2]), DefaultsKeys::ServerAddress);
        NQUtils::setPhoneLocationProv(QStringLiteral("浙江省"), QStringLiteral("杭州市"), true, false);
    }

    auto screen = std::make_shared<NQRegisterViewController>();
    Window window;
    window.setRootViewController(std::make_shared<NavigationController>(screen));
    window.makeKeyAndVisible();

    QTimer::singleShot(0, &app, [screen, cancel] {
        if (cancel) {
            mustReach(plenvix::test::clickReaches(screen->cancelButton()), "取消");
            return;
        }
        screen->currentText()->setText(QStringLiteral("13800138000"));
        mustReach(plenvix::test::clickReaches(screen->registerButton()), "注册");
    });
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [] {
        AlertView* alert = AlertView::topAlert();
        if (!alert)
            return;
        QString shown = alert->message();
        shown.replace(QLatin1String("\r"), QLatin1String("\\r")).replace(QLatin1String("\n"), QLatin1String("\\n"));
        std::printf("alert: %s\n", qPrintable(shown));
        std::fflush(stdout);
        mustReach(plenvix::test::clickAlertButton(alert, 0), "the alert's button");
    });
    poll->start(20);
    QTimer::singleShot(20000, &app, [] {
        std::printf("still running\n");
        std::fflush(stdout);
        std::_Exit(3);
    });
    return app.exec();
}
