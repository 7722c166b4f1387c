// Storyboard registrations of the test menu pages, test-type pages and target selection.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"
#include "ui/measure/NQSeedTypeSelectionTableViewController.h"
#include "ui/measure/NQSessionSelectionViewController.h"
#include "ui/measure/NQTaskMainPagesViewController.h"
#include "ui/measure/NQTaskMainViewController.h"
#include "ui/measure/NQTaskSessionPagesViewController.h"

namespace MainStoryboard {

void registerTestMenuScreens(Storyboard& board)
{
    // The home screen's "功能入口" opens the two-page container.
    board.registerViewController<NQTaskMainPagesViewController>(NQTaskMainPagesViewController::StoryboardIdentifier);
    board.registerViewController<NQTaskMainPagesViewController>(QStringLiteral("NQTaskMainPagesViewController"));
    board.registerViewController<NQTaskMainViewController>(NQTaskMainViewController::StoryboardIdentifier);
    // The pusher sets the test type before the screen loads; until then
    // both screens stand for the HTTP page test.
    board.registerViewController(NQTaskSessionPagesViewController::StoryboardIdentifier, [] {
        auto screen = std::make_shared<NQTaskSessionPagesViewController>();
        screen->setTaskType(4);
        return screen;
    });
    board.registerViewController(NQSessionSelectionViewController::StoryboardIdentifier, [] {
        auto screen = std::make_shared<NQSessionSelectionViewController>();
        screen->setTaskType(4);
        return screen;
    });
    board.registerViewController<NQSeedTypeSelectionTableViewController>(
        NQSeedTypeSelectionTableViewController::StoryboardIdentifier);
}

} // namespace MainStoryboard
