// The program's single thread of control: start-up, the main loop and shut-down.
#pragma once

#include <functional>
#include <string>

namespace kel {

// One iteration of the main loop: poll input, let the Codex look at the local folder,
// run one frame step of the toolkit, then swap (and copy front to back) or sleep 1 ms.
// Always returns 1. Installed into the toolkit, whose modal loops call it too.
int pumpOnce();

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
};
void setLoopHooks(LoopHooks hooks);
LoopHooks& loopHooks();

// The program's own folder (from /proc/self/exe), ending in '/'.
std::string programFolder();

} // namespace kel
