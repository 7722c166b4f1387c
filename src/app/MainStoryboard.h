// The screens of the storyboard "Main": the root navigation screen
// DravinaVersionEntrySBID with the home screen as its first screen, and
// every screen reached by identifier or segue. Each area of screens
// registers its own in a file of its own (MainStoryboardAREA.cpp).
#pragma once

#include <QString>
#include <memory>

class Storyboard;
class ViewController;

namespace MainStoryboard {

inline const QString RootIdentifier = QStringLiteral("DravinaVersionEntrySBID");
inline const QString HomeIdentifier = QStringLiteral("NQMainViewController");

// The registration, city picker and single-choice list.
void registerRegistrationScreens(Storyboard& board);
// The live screens of ping, DNS and traceroute.
void registerNetLiveScreens(Storyboard& board);
// The live screens of the HTTP page, FTP and video tests.
void registerMediaLiveScreens(Storyboard& board);
// The test menu pages, test-type pages and target selection.
void registerTestMenuScreens(Storyboard& board);
// The report menu, report list and report detail.
void registerReportsScreens(Storyboard& board);
// The base-station, coverage-walk and position maps.
void registerMapsScreens(Storyboard& board);
// The network monitor and neighbour cells.
void registerMonitorScreens(Storyboard& board);
// The configuration screens and the settings screen.
void registerConfigScreens(Storyboard& board);
// The complaint form and phone information.
void registerComplaintScreens(Storyboard& board);
// The indoor survey screens.
void registerIndoorScreens(Storyboard& board);

// Registers every screen into the storyboard "Main" (again: harmless).
Storyboard& registerScreens();

// Whether the screens show their samples (a sample store, sample maps and
// surveys, no map tiles) instead of the tester's data: in a process started
// with --screenshot (the screenshot command, or a test that renders the
// screens as it does).
bool showsSamples();

// The screen of that identifier as the screenshot command renders it: a
// live test screen shows a few rows of a sample run, and a screen that is
// no navigation screen is put in one. Null for an unknown identifier.
std::shared_ptr<ViewController> makeScreenshotScreen(const QString& identifier);

// Sample work that a screenshot waits for: a fix fed once the window has
// laid the screen out, rows a screen reads in the background, a section
// opened once its rows show. Each hold is released when its work is done;
// the screenshot command renders once none is held (within a bound), so a
// busy machine gives the same picture as an idle one.
void holdScreenshot();
void releaseScreenshot();
bool screenshotHeld();

} // namespace MainStoryboard
