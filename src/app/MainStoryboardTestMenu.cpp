// Storyboard registrations of the test menu pages, test-type pages and target selection.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"

namespace MainStoryboard {

void registerTestMenuScreens(Storyboard& board)
{
    (void)board;
}

} // namespace MainStoryboard
