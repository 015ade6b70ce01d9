/*
 * Keeps one shared hook table; an empty clock reads 0, and an empty or silent bell flashes the
 * focus.
 */
#include "ui/hooks.h"

#include "ui/repaint.h"
#include "ui/root.h"

namespace kel {

UiHooks& uiHooks() {
    static UiHooks hooks;
    return hooks;
}

double uiClock() {
    return uiHooks().clock ? uiHooks().clock() : 0.0;
}

void beep() {
    const bool sounded = uiHooks().beep && uiHooks().beep();
    if (!sounded)
        flashWidget(focusWidget());
}

} // namespace kel
