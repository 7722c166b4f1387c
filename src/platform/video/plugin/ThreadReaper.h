// Joins worker threads that have been told to end, on a thread of its own,
// so that whoever stops a worker (the window's thread) never waits for it
// to leave a network read or to free its stream.
//
// A worker handed over must already have been told to stop and must touch
// nothing its stopper frees: everything it uses it owns or shares (shared
// pointers). The reaper's own thread starts with the first worker handed
// over. When the video module goes (the program's exit; the module is
// never unloaded), the workers handed over are given kExitWaitMs to end;
// one that is still inside a wait nothing can cut (the system's name
// lookup of a stream's server) is left to end with the process, so that
// the exit never waits for a silent name server. A worker handed over
// after that is joined by the caller.
//
// Part of the video module (libplenvix-video.so) only.
#pragma once

#include <thread>

namespace ThreadReaper {

// How long the module's exit waits for workers still ending.
constexpr int kExitWaitMs = 200;

// Takes a worker that was told to stop; returns at once.
void adopt(std::thread worker);
// Joins the workers handed over (those that end within kExitWaitMs), and
// the reaper's own thread when it has nothing left; later workers are
// joined by the caller of adopt(). Run when the module goes.
void close();

} // namespace ThreadReaper
