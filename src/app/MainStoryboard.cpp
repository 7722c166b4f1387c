#include "app/MainStoryboard.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "ui/reports/NQAnalyzerDisplayTableViewController.h"
#include "ui/measure/NQGenericLiveViewController.h"
#include "ui/measure/NQMainViewController.h"
#include "ui/measure/NQSpeedTestViewController.h"

// The application's resources live in a static library: they are
// registered by hand before the first screen needs them.
static void initApplicationResources()
{
    Q_INIT_RESOURCE(app);
}

// The live test screens (identifier = class name) and the diagnosis
// results. The types whose own screens are not built yet run on the plain
// live screen, titled by type; a screen of its own replaces its line.
static void registerLiveScreens(Storyboard& board)
{
    board.registerViewController<NQSpeedTestViewController>(NQSpeedTestViewController::StoryboardIdentifier);
    board.registerViewController<NQAnalyzerDisplayTableViewController>(
        NQAnalyzerDisplayTableViewController::StoryboardIdentifier);
    const QList<QPair<QString, QString>> plain = {
        {QStringLiteral("NQPingViewController"), QStringLiteral("PING测试")},
        {QStringLiteral("NQDNSViewController"), QStringLiteral("DNS测试")},
        {QStringLiteral("NQTraceRouteViewController"), QStringLiteral("路由浏览")},
    };
    for (const auto& [identifier, title] : plain)
        board.registerViewController(identifier, [title] { return std::make_shared<NQGenericLiveViewController>(title); });
}

namespace MainStoryboard {

Storyboard& registerScreens()
{
    initApplicationResources();
    Storyboard& board = Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    board.registerViewController<NQMainViewController>(HomeIdentifier);
    board.registerViewController(RootIdentifier, [&board] {
        return std::make_shared<NavigationController>(board.instantiateViewControllerWithIdentifier(HomeIdentifier));
    });
    registerLiveScreens(board);
    // Screens of their own replace the plain live screen of their type.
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
