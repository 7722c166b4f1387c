// Joins worker threads that have been told to end, on a thread of its own,
// so that whoever stops a worker (the window's thread) never waits for it
// to leave a network read or to free its stream.
//
// A worker handed over must already have been told to stop and must touch
// nothing its stopper frees: everything it uses it owns or shares (shared
// pointers). The reaper's own thread starts with the first worker handed
// over. When the video module goes (the program's exit, or the module's
// unloading), every worker handed over is joined before the module's code
// goes with it; a worker handed over after that is joined by the caller.
//
// Part of the video module (libplenvix-video.so) only.
#pragma once

#include <thread>

namespace ThreadReaper {

// Takes a worker that was told to stop; returns at once.
void adopt(std::thread worker);
// Joins every worker handed over, and the reaper's own thread; later
// workers are joined by the caller of adopt(). Run when the module goes.
void close();

} // namespace ThreadReaper
