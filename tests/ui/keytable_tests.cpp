/*
 * Checks the table that turns GLFW key numbers into the toolkit's key codes. Letters, digits,
 * space and the grave accent keep their ASCII values, named keys map to the toolkit's constants,
 * and keys the toolkit has no code for (F16 to F25, keypad equal, caps lock, unknown) map to 0. A
 * sweep over every number from -1 to 399 then checks that no input, known or not, yields a code at
 * or above kKeyCount.
 */
#include "platform/keytable.h"
#include "ui/events.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(KeyTable, GlfwKeysBecomeTheToolkitsCodes) {
    // One row per key: the GLFW number fed in and the toolkit code expected back.
    struct Case {
        int glfw;
        int code;
    } cases[] = {
        {GLFW_KEY_A, 'A'},
        {GLFW_KEY_Z, 'Z'},
        {GLFW_KEY_0, '0'},
        {GLFW_KEY_SPACE, ' '},
        {GLFW_KEY_GRAVE_ACCENT, '`'},
        {GLFW_KEY_ESCAPE, kKeyEscape},
        {GLFW_KEY_F1, kKeyF1},
        {GLFW_KEY_F4, kKeyF4},
        {GLFW_KEY_F12, kKeyF12},
        {GLFW_KEY_F15, kKeyF15},
        {GLFW_KEY_F16, 0},
        {GLFW_KEY_F25, 0},
        {GLFW_KEY_TAB, kKeyTab},
        {GLFW_KEY_LEFT_SHIFT, 0x73},
        {GLFW_KEY_RIGHT_SHIFT, 0x74},
        {GLFW_KEY_LEFT_CONTROL, 0x76},
        {GLFW_KEY_RIGHT_CONTROL, 0x77},
        {GLFW_KEY_LEFT_ALT, 0x7C},
        {GLFW_KEY_RIGHT_ALT, 0x7D},
        {GLFW_KEY_BACKSPACE, kKeyBackspace},
        {GLFW_KEY_ENTER, kKeyEnter},
        {GLFW_KEY_KP_ENTER, kKeyPadEnter},
        {GLFW_KEY_INSERT, kKeyInsert},
        {GLFW_KEY_DELETE, kKeyDelete},
        {GLFW_KEY_HOME, kKeyHome},
        {GLFW_KEY_END, kKeyEnd},
        {GLFW_KEY_PAGE_UP, kKeyPageUp},
        {GLFW_KEY_PAGE_DOWN, kKeyPageDown},
        {GLFW_KEY_UP, kKeyUp},
        {GLFW_KEY_DOWN, kKeyDown},
        {GLFW_KEY_LEFT, kKeyLeft},
        {GLFW_KEY_RIGHT, kKeyRight},
        {GLFW_KEY_KP_0, kKeyPad0},
        {GLFW_KEY_KP_9, kKeyPad0 + 9},
        {GLFW_KEY_KP_DIVIDE, kKeyPadDivide},
        {GLFW_KEY_KP_DECIMAL, kKeyPadDecimal},
        {GLFW_KEY_KP_EQUAL, 0},
        {GLFW_KEY_CAPS_LOCK, 0},
        {GLFW_KEY_UNKNOWN, 0},
    };
    // The GLFW number is streamed on failure so a wrong row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(platform::toolkitKeyFromGlfw(c.glfw), c.code) << c.glfw;
    // Every code fits the toolkit's key bits.
    for (int k = -1; k < 400; ++k)
        EXPECT_LT(platform::toolkitKeyFromGlfw(k), kKeyCount) << k;
}

} // namespace
} // namespace kel
