#include "ui/hooks.h"

namespace kel {

UiHooks& uiHooks() {
    static UiHooks hooks;
    return hooks;
}

double uiClock() {
    return uiHooks().clock ? uiHooks().clock() : 0.0;
}

void beep() {
    if (uiHooks().beep)
        uiHooks().beep();
}

} // namespace kel
