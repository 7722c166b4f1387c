// Storyboard registrations of the live screens of ping, DNS and traceroute.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerNetLiveScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
