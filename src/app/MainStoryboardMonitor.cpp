// Storyboard registrations of the network monitor and neighbour cells.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"
#include "ui/monitor/NQNeighborViewController.h"
#include "ui/monitor/NQNetworkViewController.h"

namespace MainStoryboard {

void registerMonitorScreens(Storyboard& board)
{
    board.registerViewController<NQNetworkViewController>(NQNetworkViewController::StoryboardIdentifier);
    board.registerViewController<NQNeighborViewController>(NQNeighborViewController::StoryboardIdentifier);
}

} // namespace MainStoryboard
