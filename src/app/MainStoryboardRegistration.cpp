// Storyboard registrations of the registration, city picker and single-choice list.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerRegistrationScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
