// The key table: GLFW 3 key codes to the toolkit's own key codes (ui/events.h).
#pragma once

namespace kel::platform {

// The toolkit's code for a GLFW key, or 0 for keys that have none (F16 to F25, keypad
// equals, lock keys, the menu key, keys GLFW does not know). Left and right modifiers
// and keypad Enter keep their own codes here; the toolkit merges them when queueing.
int toolkitKeyFromGlfw(int glfwKey);

} // namespace kel::platform
