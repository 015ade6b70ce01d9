// The quit question, in a file of its own: a program that defines its own quitQuery
// links without this one.
#include "ui/hooks.h"
#include "ui/messagebox.h"
#include "ui/root.h"

namespace kel {

int quitQuery() {
    // The question goes in the text: a box with only a title shows an empty body.
    if (messageBox("Quit Kel", "Really Quit Kel?", {"Quit", "Don't Quit"}) != 0)
        return 0;
    if (uiHooks().quitting)
        uiHooks().quitting();
    return closeAllWindows();
}

} // namespace kel
