// The program's single thread of control: start-up, the main loop and shut-down.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace kel {

// One iteration of the main loop: poll input, let the Codex look at the local folder
// (at most every kLocalPollSeconds), run one frame step of the toolkit, then show what it
// drew (presentFrame) or, when it drew nothing, wait (loopWaitSeconds) until input
// arrives or the next step that a widget asked for is due. Always returns 1. Installed
// into the toolkit, whose modal loops call it too.
int pumpOnce();
constexpr double kLocalPollSeconds = 0.1;

// How long the loop waits after a step that drew nothing: until the next step asked for
// (secondsUntilDue, infinity when none; 0 or less: at once), but never longer than
// kLongestWait, so that what is only polled (GTK's timers, the local folder) is still
// looked at a few times a second; while a sound plays at most 1 ms, to keep it fed.
double loopWaitSeconds(double secondsUntilDue, bool soundPlaying);
constexpr double kLongestWait = 0.25;
constexpr double kSoundFeedWait = 0.001;

// Shows what the last frame step drew: only its rectangles where the platform can copy
// parts of the back buffer to the window, otherwise a swap (and, where the swap loses
// the back buffer, the image copied back to it so that the next frame can again draw
// only what changed).
void presentFrame();

// Runs until the running flag is cleared by the quit path.
void runMainLoop();

// Asked when the user asks to quit; 0 refuses.
int quitQuery();

// 1: a swap keeps the back buffer; 2: two buffers that exchange; 3: anything else.
int swapBehaviour();
// Decides swapBehaviour by drawing one pixel and swapping (needs a current context).
int probeSwapBehaviour();

// The pieces of one iteration that belong to other subsystems, installed at start-up
// so that the loop itself knows none of them. Each may be empty.
struct LoopHooks {
    std::function<void()> processLocalChanges; // the Codex's poll of the local folder
    std::function<int()> frameStep;            // returns 0 when nothing was drawn
    std::function<bool()> running;             // the toolkit's running flag
    std::function<void()> afterStep;           // last in every step (the preferences' save)
    std::function<void()> idle;                // after a step that drew nothing, before the wait
    // Seconds until the next frame step that is asked for (infinity when none).
    std::function<double()> secondsUntilDue;
    // The parts of the window the last frame step drew; empty: all of it.
    std::function<std::vector<platform::WindowRect>()> drawnRects;
    // Waits for input (platform::waitEventsSeconds when empty).
    std::function<void(double seconds)> wait;
    // Ends the program after a quit signal (signal number); does not return.
    std::function<void(int)> quitOnSignal;
};
void setLoopHooks(LoopHooks hooks);
LoopHooks& loopHooks();

// Quitting on a signal: SIGTERM (a desktop session logging out), SIGINT (Control+C) and
// SIGHUP (the terminal went away) end the program as File > Exit does, without its
// questions. Their handler only notes the signal; each pump step (and the caller of
// serviceQuitSignal, such as a native dialog's wait) looks at it and calls the
// quitOnSignal hook, wherever the loop runs, modal loops included.
void installQuitSignals();
// The signal noted and not yet served, or 0.
int pendingQuitSignal();
// When a quit signal is pending: runs the before-signal-quit callbacks, then the
// quitOnSignal hook. Runs once, however often it is called.
void serviceQuitSignal();
// Work that must be done before the program ends on a signal, run in the order added while
// every window still exists: keeping open editors' unsaved work for recovery belongs here.
void addBeforeSignalQuit(std::function<void()> callback);
// Forgets the callbacks and a pending signal (tests).
void resetQuitSignals();

// The program's own folder (from /proc/self/exe), ending in '/'.
std::string programFolder();

} // namespace kel
