// Storyboard registrations of the live screens of the HTTP page, FTP and video tests.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"
#include "ui/measure/live/NQFtpViewController.h"
#include "ui/measure/live/NQHttpViewController.h"
#include "ui/measure/live/NQMediaViewController.h"

namespace MainStoryboard {

void registerMediaLiveScreens(Storyboard& board)
{
    board.registerViewController<NQHttpViewController>(NQHttpViewController::StoryboardIdentifier);
    board.registerViewController<NQFtpViewController>(NQFtpViewController::StoryboardIdentifier);
    board.registerViewController<NQMediaViewController>(NQMediaViewController::StoryboardIdentifier);
}

} // namespace MainStoryboard
