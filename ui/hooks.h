// The only roads from the toolkit to the application and the platform. The program
// installs real functions at start-up; tests install stand-ins (a counting beep, a
// clock they advance by hand, a pump that runs one frame step).
#pragma once

#include "ui/cursor.h"

#include <functional>
#include <string>

namespace kel {

struct UiHooks {
    // One iteration of the main loop; modal loops call it until they end. Returns 0 to
    // stop a modal loop early (no more input will come).
    std::function<int()> pump;
    // Asked when the user asks to quit; 0 refuses.
    std::function<int()> quitQuery;
    // The user confirmed the quit (quitQuery's question): every window is still open and
    // about to be asked to close (the program notes which editors were open).
    std::function<void()> quitting;
    // Seconds since some fixed moment.
    std::function<double()> clock;
    // Rings the desktop's bell for a refused action; returns false when no bell could
    // sound (it is turned off, or there is no desktop), and the toolkit then flashes the
    // focused control instead. A refusal is never logged.
    std::function<bool()> beep;
    // Shows a pointer shape.
    std::function<void(CursorShape shape)> setCursor;
    // Relative mouse mode: moves the pointer (device pixels of the window, the interface
    // scale applied) and hides or shows it.
    std::function<void(int x, int y)> warpPointer;
    std::function<void(bool visible)> showPointer;
    // Extension entry points by name; null when unknown.
    std::function<void*(const char* name)> procAddress;
    // Clipboard text in the game's character set.
    std::function<std::string()> clipboardText;
    std::function<void(const std::string&)> setClipboardText;
    // The application window's own title (the desktop's title bar), for long work that
    // names the file it is at.
    std::function<void(const std::string&)> setWindowTitle;
};

// The installed hooks; empty members are skipped (or read as 0).
UiHooks& uiHooks();
double uiClock();
// Rings the bell through the hook; without one, or when it cannot sound, flashes the
// focused control (see flashWidget).
void beep();

} // namespace kel
