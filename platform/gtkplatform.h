// GTK 3 at the platform boundary: the native file, folder and colour dialogs and the
// clipboard. GTK is initialised once, on the X11 backend, from the one thread; it never
// runs a loop of its own except while one of its dialogs is open.
#pragma once

#include "base/desktop.h"

#include <functional>

namespace kel {

// Initialises GTK on first call; false when no X11 display can be opened (the backends
// then fail every operation).
bool gtkEnsureInitialised();
bool gtkInitialised();

// Lets GTK handle its pending events (clipboard requests from other programs). The main
// loop calls it each iteration; it does nothing before GTK is initialised.
void gtkPumpPending();
// GTK's own connection to the display, for the main loop to wake on while it waits (a
// clipboard request from another program); -1 before GTK is initialised.
int gtkConnectionFd();

// At shut-down: hands what Kel put on the clipboard to the desktop's clipboard manager
// (when there is one), so that it can still be pasted after Kel has quit.
void gtkStoreClipboard();

// Rings the desktop's bell (starting GTK if needed); false when it cannot sound: no
// display, the desktop's error bell turned off, or the X bell's volume at 0.
bool gtkRingBell();

// The dialogs follow the program's interface scale (GDK_SCALE for this process, set before
// GTK starts and told to a running GTK), unless the user set GDK_SCALE: that one stays.
void gtkFollowScale(int scale);

// The X11 window that native dialogs are kept above (0: none).
void gtkSetParentWindow(unsigned long x11Window);

// Called repeatedly while a native dialog runs, so that the program can repaint its own
// window when the platform asks (poll the window system without handling input).
void gtkSetDialogIdle(std::function<void()> idle);

// The GTK backends (one instance each, for the run).
DialogBackend* gtkDialogBackend();
ClipboardBackend* gtkClipboardBackend();

// The program's set-up in one call: dialogs kept above the given X11 window, and idle
// called while a dialog runs. GTK itself starts on first use. The program installs the
// backends where the toolkit's dialog and clipboard operations find them.
void installGtkServices(unsigned long x11Window, std::function<void()> idle);

} // namespace kel
