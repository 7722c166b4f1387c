// Storyboard registrations of the complaint form and phone information.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerComplaintScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
