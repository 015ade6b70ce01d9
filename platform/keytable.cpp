/*
 * Translates a GLFW key code into the toolkit's code through three contiguous ranges and a table
 * of single keys; every other code maps to 0.
 */
#include "platform/keytable.h"

#include <GLFW/glfw3.h>

namespace kel::platform {

// Printable keys pass through unchanged, so GLFW_KEY_A (0x41) stays 0x41.
int toolkitKeyFromGlfw(int key) {
    // Printable keys: GLFW reports them as their US-layout characters, letters upper
    // case, all below 0x61.
    if (key >= GLFW_KEY_SPACE && key <= GLFW_KEY_GRAVE_ACCENT)
        return key;
    // F1 to F15 are consecutive in both code sets: F1 gives 0x62, and F5 gives 0x62 + 4 = 0x66.
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F15)
        return 0x62 + (key - GLFW_KEY_F1);
    // Keypad digits likewise: KP_0 gives 0x92, and KP_9 gives 0x9B.
    if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9)
        return 0x92 + (key - GLFW_KEY_KP_0);
    switch (key) {
    case GLFW_KEY_ESCAPE:
        return 0x61;
    case GLFW_KEY_TAB:
        return 0x71;
    case GLFW_KEY_LEFT_SHIFT:
        return 0x73;
    case GLFW_KEY_RIGHT_SHIFT:
        return 0x74;
    case GLFW_KEY_LEFT_CONTROL:
        return 0x76;
    case GLFW_KEY_RIGHT_CONTROL:
        return 0x77;
    case GLFW_KEY_LEFT_SUPER:
        return 0x79;
    case GLFW_KEY_RIGHT_SUPER:
        return 0x7A;
    case GLFW_KEY_LEFT_ALT:
        return 0x7C;
    case GLFW_KEY_RIGHT_ALT:
        return 0x7D;
    case GLFW_KEY_BACKSPACE:
        return 0x7F;
    case GLFW_KEY_ENTER:
        return 0x80;
    case GLFW_KEY_INSERT:
        return 0x81;
    case GLFW_KEY_HOME:
        return 0x82;
    case GLFW_KEY_PAGE_UP:
        return 0x83;
    case GLFW_KEY_PAGE_DOWN:
        return 0x84;
    case GLFW_KEY_END:
        return 0x85;
    case GLFW_KEY_DELETE:
        return 0x86;
    case GLFW_KEY_UP:
        return 0x87;
    case GLFW_KEY_DOWN:
        return 0x88;
    case GLFW_KEY_LEFT:
        return 0x89;
    case GLFW_KEY_RIGHT:
        return 0x8A;
    case GLFW_KEY_KP_DIVIDE:
        return 0x8C;
    case GLFW_KEY_KP_MULTIPLY:
        return 0x8D;
    case GLFW_KEY_KP_SUBTRACT:
        return 0x8E;
    case GLFW_KEY_KP_ADD:
        return 0x8F;
    case GLFW_KEY_KP_ENTER:
        return 0x90;
    case GLFW_KEY_KP_DECIMAL:
        return 0x91;
    // Includes F16 and above, keypad equals and GLFW_KEY_UNKNOWN (-1).
    default:
        return 0;
    }
}

} // namespace kel::platform
