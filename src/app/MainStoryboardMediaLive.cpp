// Storyboard registrations of the live screens of the HTTP page, FTP and video tests.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerMediaLiveScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
