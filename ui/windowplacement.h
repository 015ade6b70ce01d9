// Window placements kept in the preferences (state, left, top, right, bottom). The
// rectangle is in screen coordinates both when it is stored and when it is applied, so a
// window closed and opened again any number of times comes back where it was, whatever
// lies above its parent (the menu bar above layer 0).
#pragma once

#include <string>

#include "base/prefs.h"

namespace kel {

class Widget;

// The window's placement: its frame in screen coordinates, or while it is maximised or
// minimised the rectangle it had before.
Placement windowPlacement(const Widget& window);
// Applies a placement (as getPrefPlacement does with a stored one); false, changing
// nothing, for an empty rectangle.
bool applyPlacement(Widget& window, const Placement& placement, bool clampToScreen);

// Stores the window's placement: its frame, or while it is maximised or minimised the
// rectangle it had before.
void setPrefPlacement(Widget& window, const std::string& key);
// Applies a stored placement; 0 when the key is missing or malformed (nothing changes).
// With clampToScreen the rectangle is first moved, and shrunk where it is larger, so that
// it lies wholly inside the parent's client area: a placement stored on a larger screen
// never leaves a border or a scroll bar out of reach. A maximised placement maximises
// the window over that rectangle; a minimised one opens in its normal rectangle, so that
// opening the window shows it.
int getPrefPlacement(Widget& window, const std::string& key, bool clampToScreen);

} // namespace kel
