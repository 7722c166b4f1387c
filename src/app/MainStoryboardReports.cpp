// Storyboard registrations of the report menu, report list and report detail.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerReportsScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
