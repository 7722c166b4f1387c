// Storyboard registrations of the base-station, coverage-walk and position maps.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerMapsScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
