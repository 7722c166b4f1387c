#include "app/MainStoryboard.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "ui/reports/NQAnalyzerDisplayTableViewController.h"
#include "ui/measure/live/NQBaseViewController.h"
#include "ui/measure/home/NQMainViewController.h"
#include "ui/measure/live/NQSpeedTestViewController.h"

#include <QCoreApplication>

// The application's resources live in a static library: they are
// registered by hand before the first screen needs them.
static void initApplicationResources()
{
    Q_INIT_RESOURCE(app);
}

// The speed-test screen and the diagnosis results; every other live test
// screen registers with its area (identifier = class name).
static void registerLiveScreens(Storyboard& board)
{
    board.registerViewController<NQSpeedTestViewController>(NQSpeedTestViewController::StoryboardIdentifier);
    board.registerViewController<NQAnalyzerDisplayTableViewController>(
        NQAnalyzerDisplayTableViewController::StoryboardIdentifier);
}

namespace MainStoryboard {

namespace {
int g_screenshotHolds = 0; // main thread only
} // namespace

void holdScreenshot()
{
    ++g_screenshotHolds;
}

void releaseScreenshot()
{
    if (g_screenshotHolds > 0)
        --g_screenshotHolds;
}

bool screenshotHeld()
{
    return g_screenshotHolds > 0;
}

bool showsSamples()
{
    return QCoreApplication::arguments().contains(QStringLiteral("--screenshot"));
}

std::shared_ptr<ViewController> makeScreenshotScreen(const QString& identifier)
{
    std::shared_ptr<ViewController> screen = registerScreens().instantiateViewControllerWithIdentifier(identifier);
    if (!screen)
        return nullptr;
    if (auto* live = dynamic_cast<NQBaseViewController*>(screen.get()))
        live->showSampleRun();
    if (!qobject_cast<NavigationController*>(screen.get()))
        screen = std::make_shared<NavigationController>(screen);
    return screen;
}

Storyboard& registerScreens()
{
    initApplicationResources();
    Storyboard& board = Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    board.registerViewController<NQMainViewController>(HomeIdentifier);
    board.registerViewController(RootIdentifier, [&board] {
        return std::make_shared<NavigationController>(board.instantiateViewControllerWithIdentifier(HomeIdentifier));
    });
    registerLiveScreens(board);
    registerRegistrationScreens(board);
    registerNetLiveScreens(board);
    registerMediaLiveScreens(board);
    registerTestMenuScreens(board);
    registerReportsScreens(board);
    registerMapsScreens(board);
    registerMonitorScreens(board);
    registerConfigScreens(board);
    registerComplaintScreens(board);
    registerIndoorScreens(board);
    board.setInitialViewControllerIdentifier(RootIdentifier);
    return board;
}

} // namespace MainStoryboard
