// plenvix: the application executable.
//
//   plenvix [URL]                          runs the application (one per
//                                          documents folder: a second start
//                                          brings the first window forward)
//   plenvix --screenshot SCREEN-ID OUT.png renders one screen of the
//                                          storyboard offscreen to a PNG
//   plenvix --version | --help             prints and exits (no display needed)
//
// SIGTERM, SIGINT and SIGHUP end the application as closing its window does.
// PLENVIX_SCALE scales the interface (Qt's QT_SCALE_FACTOR).
// PLENVIX_SCREENSHOT_SIZE=WIDTHxHEIGHT renders a screenshot in a window of
// that size (default 320x568), to see a screen in a shorter window.
#include "app/MainStoryboard.h"
#include "app/NQAppDelegate.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/SingleInstance.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/FirstFrame.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QSize>
#include <QThread>
#include <QUrl>
#include <cstdio>
#include <cstring>

namespace {

bool wantsScreenshot(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0)
            return true;
    }
    return false;
}

const char kUsage[] =
    "usage: plenvix [URL]\n"
    "       plenvix --screenshot SCREEN-ID OUT.png\n"
    "       plenvix --version | --help\n"
    "\n"
    "  URL                                    an address to open at start\n"
    "  --screenshot SCREEN-ID OUT.png         render one screen offscreen to a PNG\n"
    "  --version                              print the version and exit\n"
    "  --help, -h                             print this help and exit\n"
    "\n"
    "Environment: PLENVIX_SCALE scales the interface; PLENVIX_SCREENSHOT_SIZE=WIDTHxHEIGHT\n"
    "sets the window size of --screenshot (default 320x568).\n";

// --version and --help answer before any application object exists, so
// they work without a display and start nothing. Returns the exit code, or
// -1 to go on.
int answerInformationOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0) {
            i += 2; // its screen identifier and file name are not options
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("plenvix %s\n", PLENVIX_VERSION);
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return -1;
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The window size of a screenshot: PLENVIX_SCREENSHOT_SIZE ("320x480"), or
// the design size when it is not set. Empty (invalid) for a value that is not
// two whole numbers or lies outside what a window of this application takes.
QSize screenshotWindowSize()
{
    const QString text = qEnvironmentVariable("PLENVIX_SCREENSHOT_SIZE").trimmed();
    if (text.isEmpty())
        return {Window::DesignWidth, Window::DesignHeight};
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2 || parts.at(0).size() > 5 || parts.at(1).size() > 5)
        return {};
    bool okWidth = false;
    bool okHeight = false;
    const int width = parts.at(0).toInt(&okWidth);
    const int height = parts.at(1).toInt(&okHeight);
    if (!okWidth || !okHeight || width < 240 || width > 4000 || height < 400 || height > 4000)
        return {};
    return {width, height};
}

int screenshot(const QString& identifier, const QString& path)
{
    const QSize size = screenshotWindowSize();
    if (!size.isValid()) {
        std::fprintf(stderr,
                     "plenvix: PLENVIX_SCREENSHOT_SIZE must be WIDTHxHEIGHT, width 240 to 4000 and height 400 to "
                     "4000 (for example 320x480)\n");
        return 2;
    }
    UIAnimation::setAnimationsEnabled(false);
    QApplication::setWindowIcon(QIcon(NQAppDelegate::IconPath));
    std::shared_ptr<ViewController> screen = MainStoryboard::makeScreenshotScreen(identifier);
    if (!screen) {
        std::fprintf(stderr, "plenvix: no screen with the identifier %s; known: %s\n", qPrintable(identifier),
                     qPrintable(MainStoryboard::registerScreens().identifiers().join(QStringLiteral(", "))));
        return 2;
    }
    Window window;
    window.resize(size);
    window.setRootViewController(screen);
    window.makeKeyAndVisible();
    settle(300);
    // Sample work still under way (a busy machine) is waited for, within a
    // bound, and drawn.
    QElapsedTimer waited;
    waited.start();
    bool settled = !MainStoryboard::screenshotHeld();
    while (!settled && waited.elapsed() < 10000) {
        settle(20);
        settled = !MainStoryboard::screenshotHeld();
    }
    if (!settled)
        std::fprintf(stderr, "plenvix: the sample data of %s was not ready in 10 s; drawn as it stands\n",
                     qPrintable(identifier));
    settle(50);
    if (!Screenshot::savePng(&window, path)) {
        std::fprintf(stderr, "plenvix: cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int code = answerInformationOptions(argc, argv); code >= 0)
        return code;
    if (wantsScreenshot(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsSet("PLENVIX_SCALE") && !qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", qgetenv("PLENVIX_SCALE"));

    // The web engine is loaded on first use, after the application object
    // exists: the drawing contexts it shares with the application are
    // asked for here, before.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("plenvix"));
    QCoreApplication::setApplicationName(QStringLiteral("plenvix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PLENVIX_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("洛维克"));
    QGuiApplication::setDesktopFileName(QStringLiteral("plenvix"));
    // The icon is a vector picture read through an image plugin: the
    // application sets it just after its first frame (NQAppDelegate), a
    // screenshot before it draws anything.
    Appearance::apply(app);

    const QStringList args = app.arguments();
    const qsizetype shot = args.indexOf(QStringLiteral("--screenshot"));
    if (shot >= 0) {
        if (shot + 2 >= args.size()) {
            std::fprintf(stderr, "usage: plenvix --screenshot SCREEN-ID OUT.png\n");
            return 2;
        }
        return screenshot(args[shot + 1], args[shot + 2]);
    }
    // A request to end from outside (SIGTERM, SIGINT, SIGHUP) ends the
    // application as closing its window does; one that arrives during the
    // start waits in the watcher's pipe until the event loop runs.
    TerminationSignals terminationSignals;

    // One application per documents folder: a second start brings the
    // first one's window forward and ends.
    const QString documents = AppPaths::documentsDir();
    SingleInstance single(documents);
    switch (single.start(3000, SingleInstance::Listen::Later)) {
    case SingleInstance::Result::First:
    case SingleInstance::Result::Failed: // the start-up alert names the folder
        break;
    case SingleInstance::Result::HandedOver:
        std::fprintf(stderr, "plenvix: already running on %s; its window was brought forward\n",
                     qPrintable(documents));
        return 0;
    case SingleInstance::Result::Running:
        std::fprintf(stderr, "plenvix: already running on %s (lock file %s); it did not answer\n",
                     qPrintable(documents), qPrintable(single.lockFileName()));
        return 1;
    }
    NQAppDelegate delegate;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &delegate,
                     [&delegate] { delegate.closeApplication(); });
    delegate.didFinishLaunchingWithOptions();
    // A later start is answered once the window shows (it asks again
    // until then).
    FirstFrame::whenDrawn(&single, [&single] { single.listen(); });
    QObject::connect(&single, &SingleInstance::activationRequested, &app, [&delegate] {
        if (QWidget* window = delegate.window()) {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
    });
    for (const QString& arg : args.mid(1)) {
        const QUrl url(arg);
        if (url.isValid() && !url.scheme().isEmpty() && !arg.startsWith(QLatin1Char('-')))
            delegate.handleOpenURL(url);
    }
    return app.exec();
}
