// Storyboard registrations of the indoor survey screens.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerIndoorScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
