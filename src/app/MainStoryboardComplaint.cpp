// Storyboard registrations of the complaint form and phone information.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"
#include "ui/reports/NQAttachmentTableViewController.h"
#include "ui/reports/NQIssueViewController.h"

namespace MainStoryboard {

void registerComplaintScreens(Storyboard& board)
{
    board.registerViewController<NQIssueViewController>(NQIssueViewController::StoryboardIdentifier);
    board.registerViewController<NQAttachmentTableViewController>(NQAttachmentTableViewController::StoryboardIdentifier);
}

} // namespace MainStoryboard
