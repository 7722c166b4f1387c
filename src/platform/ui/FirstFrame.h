// The application's first frame: work that the first picture of the window
// does not need (the sensors, the database's daily clean-up, a screen
// presented over the first one, the start-up checks and their alerts) waits
// until that picture has been drawn, so that the window shows as early as it
// can; it then runs on the next turn of the event loop, in the order it was
// asked for.
//
// A frame is awaited from the moment the first window is made key and
// visible until the window system has shown it (its first exposure, during
// which Qt paints and flushes it), or at most MaxWaitMs (a window that is
// never exposed: minimised, on a screen that never draws). Before the first
// window and after its frame nothing is awaited and the work runs at once.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace FirstFrame {

inline constexpr int MaxWaitMs = 1000;

// True while the first frame of the application is awaited.
bool isAwaited();

// Runs work at once when no frame is awaited; otherwise just after the
// first frame. Work whose context is gone by then is dropped (work without
// a context always runs). Main thread only.
void whenDrawn(QObject* context, std::function<void()> work);

// Called by a top-level window about to be shown for the first time: when
// no window has been shown before, its first frame is awaited from now on.
void awaitWindow(QWidget* window);

} // namespace FirstFrame
