// Storyboard registrations of the live screens of ping, DNS and traceroute.
#include "app/MainStoryboard.h"

#include "platform/ui/Storyboard.h"
#include "ui/measure/live/NQDNSViewController.h"
#include "ui/measure/live/NQPingViewController.h"
#include "ui/measure/live/NQTraceRouteViewController.h"

namespace MainStoryboard {

void registerNetLiveScreens(Storyboard& board)
{
    board.registerViewController<NQPingViewController>(NQPingViewController::StoryboardIdentifier);
    board.registerViewController<NQDNSViewController>(NQDNSViewController::StoryboardIdentifier);
    board.registerViewController<NQTraceRouteViewController>(NQTraceRouteViewController::StoryboardIdentifier);
}

} // namespace MainStoryboard
