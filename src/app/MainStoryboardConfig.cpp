// Storyboard registrations of the configuration screens and the settings screen.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerConfigScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
