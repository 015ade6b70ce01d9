/*
 * Converts between a window's frame and a Placement in screen coordinates. parentArea supplies the
 * origin used to shift between screen coordinates and the parent's client coordinates.
 * windowPlacement reads the frame, or the normal frame when the window is not in the normal state.
 * applyPlacement goes the other way: it optionally clamps, then sets the frame, then maximises.
 * The two preference functions wrap these with prefs storage.
 */
#include "ui/windowplacement.h"

#include "base/prefs.h"
#include "ui/root.h"
#include "ui/widget.h"

#include <algorithm>

namespace kel {

namespace {

// The area the window lives in, in screen coordinates.
Rect parentArea(const Widget& window) {
    if (window.parent())
        return window.parent()->client();
    // A window without a parent lives on the whole screen, whose origin is 0,0.
    int32_t w = 0, h = 0;
    screenSize(w, h);
    return {0, 0, w, h};
}

} // namespace

Placement windowPlacement(const Widget& window) {
    Placement p;
    p.state = window.windowState() == kStateMaximised   ? kStateMaximised
              : window.windowState() == kStateMinimised ? kStateMinimised
                                                        : kStateNormal;
    // frame is in screen coordinates already; normalFrame is kept in the parent's.
    Rect r = window.frame();
    if (window.windowState() != kStateNormal) {
        const Rect area = parentArea(window);
        // normalFrame is in the parent's client coordinates: a normal left of 10 in a client
        // starting at 30 gives a screen left of 40.
        r = window.normalFrame().translated(area.left, area.top);
    }
    p.left = r.left;
    p.top = r.top;
    p.right = r.right;
    p.bottom = r.bottom;
    return p;
}

void setPrefPlacement(Widget& window, const std::string& key) {
    setPrefPlacementValue(key, windowPlacement(window));
}

int getPrefPlacement(Widget& window, const std::string& key, bool clampToScreen) {
    Placement p;
    if (!getPrefPlacementValue(key, p))
        return 0;
    return applyPlacement(window, p, clampToScreen) ? 1 : 0;
}

bool applyPlacement(Widget& window, const Placement& p, bool clampToScreen) {
    // An empty or inverted rectangle is rejected before anything is touched.
    if (p.right <= p.left || p.bottom <= p.top)
        return false;
    const Rect area = parentArea(window);
    // Screen to parent-client coordinates: a screen left of 40 with an area left of 30 gives 10.
    Rect r{p.left - area.left, p.top - area.top, p.right - area.left, p.bottom - area.top};
    if (clampToScreen) {
        const Placement moved = clampPlacementToScreen({p.state, r.left, r.top, r.right, r.bottom},
                                                       area.width(), area.height());
        // Capping right and bottom at the area size shrinks a rectangle wider or taller than the
        // area.
        r = {moved.left, moved.top, std::min(moved.right, area.width()),
             std::min(moved.bottom, area.height())};
    }
    window.setFrame(r);
    // Only a maximised placement changes the state; a minimised one just sets the frame.
    if (p.state == kStateMaximised && window.windowState() != kStateMaximised)
        window.maximiseToggle();
    return true;
}

} // namespace kel
