#include "app/MainStoryboard.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "ui/test/NQMainViewController.h"

// The application's resources live in a static library: they are
// registered by hand before the first screen needs them.
static void initApplicationResources()
{
    Q_INIT_RESOURCE(app);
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
    board.setInitialViewControllerIdentifier(RootIdentifier);
    return board;
}

} // namespace MainStoryboard
