// Storyboard registrations of the network monitor and neighbour cells.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerMonitorScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
