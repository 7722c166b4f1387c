// What a stop leaves of a run (the tester's stop, leaving the screen, the
// window's close or a signal, in any phase): a run that stored a result
// keeps it, with its task row and current session row closed; a run that
// measured nothing is no run to list or send, and its rows go. No stop
// takes back a result that was stored.
#pragma once

class NQTaskManager;

namespace NQStoppedRun {

// Closes the stored row of a stopped run: with no result row carrying its
// id, the run and its current session row are deleted; otherwise the
// current session row and the run get their end time when they have none.
// Nothing happens to a row that is not stored or already gone.
void close(NQTaskManager& run);

} // namespace NQStoppedRun
