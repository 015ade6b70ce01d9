// Work done beside the program on a copy of its memory: a child process made with fork
// sees every object exactly as it was at the call, while the program itself goes on at
// once. The copy costs little: the system shares the memory and copies only the pages
// the program changes while the child lives. Used to write recovery copies of unsaved
// work, whose encoding may take far longer than a frame.
//
// The child runs only the work given: no drawing, no window, no message box, no log
// viewer (its log sink is removed; the log file still takes its lines). It runs at a
// lower priority, ends at once when the work returns (no exit handlers, no stdio
// buffers flushed twice), and takes the default action on SIGTERM, SIGINT and SIGHUP.
// The program is never waited for by it: a child whose parent was killed finishes.
#pragma once

#include <functional>
#include <sys/types.h>

namespace kel {

enum class JobState {
    Running,
    Succeeded, // the work returned true
    Failed,    // the work returned false, or the child died
};

// Starts work in a child process; its process id, or -1 when no child could be made
// (the caller may then do the work itself).
pid_t startForkedJob(const std::function<bool()>& work);
// Looks without waiting; an ended child is reaped, and later calls answer Failed.
JobState pollForkedJob(pid_t pid);
// Waits for the child; true when its work succeeded.
bool waitForkedJob(pid_t pid);
// Ends the child at once (SIGKILL) and reaps it; what it was writing is left unfinished.
void cancelForkedJob(pid_t pid);
// Whether the current process is a job's child (code that may run in both can ask).
bool inForkedJob();

} // namespace kel
