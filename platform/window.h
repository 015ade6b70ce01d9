// The application window: GLFW 3 underneath, with the behaviour the program expects
// (refused platform close, size reported once after installation, wheel as a running
// position, key repeat as presses). The rest of the program never includes GLFW.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel::platform {

struct WindowCallbacks {
    std::function<void()> refresh;        // the window must be repainted
    std::function<void()> closeRequested; // the close button; the window stays
    std::function<void(uint32_t codepoint, int mods)> character;
    std::function<void(int key, int scancode, int action, int mods)> key; // GLFW key codes
    std::function<void(double x, double y)> mousePosition;
    std::function<void(int position)> wheel; // running wheel position, 1 per notch
    std::function<void(int button, int action, int mods)> mouseButton;
    std::function<void(int width, int height)> size;          // called at once when installed
    std::function<void(std::vector<std::string> paths)> drop; // files dropped on the window
};

// glfwInit. Fails (false) without a display; error() then says why.
bool initPlatform();
// Opens the window with its OpenGL context (compatibility profile, 1.1 immediate mode
// usable). Colour bits are the driver's default.
bool openWindow(int width, int height, int depthBits, const char* title);
void setWindowTitle(const char* title);
void setCallbacks(WindowCallbacks callbacks);
// The content scale of the primary monitor as the desktop states it (1 on a plain
// display, 2 on one set up for double size, fractions possible); 1 when unknown.
float monitorContentScale();
// The desktop work area of the window's monitor; false when unknown.
bool workArea(int& x, int& y, int& width, int& height);
void maximiseWindow();
void windowSize(int& width, int& height);
// RGBA pixels, rows top to bottom.
void setWindowIcon(int width, int height, const uint8_t* rgba);
void pollEvents();
void swapBuffers();
// A part of the window in pixels, origin top left.
struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
};
// Whether presentRects works here (GLX_MESA_copy_sub_buffer, as Mesa offers it): the
// parts copied are the only pixels that reach the screen, and the back buffer is left as
// drawn, so the next frame draws only what changed.
bool canPresentRects();
// Shows those parts of the back buffer in the window, without a swap. Needs
// canPresentRects.
void presentRects(const std::vector<WindowRect>& rects);
void sleepSeconds(double seconds);
// Waits for at most the given time until input for the window arrives, or something to
// read on one of the other descriptors (another connection to the display), or a signal.
// Returns at once when input was already read; it reaches the callbacks (which only
// queue) at the next pollEvents.
void waitEventsSeconds(double seconds, const std::vector<int>& alsoWatch = {});
double timeSeconds();
void terminatePlatform();
// Last platform error, for the one line printed when start-up fails.
const std::string& error();

// Cursor shapes; images for those GLFW lacks are supplied by the toolkit.
enum class PointerShape {
    Arrow,
    IBeam,
    Crosshair,
    Hand,
    ResizeH,
    ResizeV,
    ResizeNWSE,
    ResizeNESW,
    Hidden,
    Custom
};
void setPointerShape(PointerShape shape);
// Registers a custom cursor image (RGBA) under an id and shows it.
void setCustomCursor(int id, int width, int height, const uint8_t* rgba, int hotX, int hotY);

// An OpenGL entry point by name (glfwGetProcAddress); null when unknown.
void* procAddress(const char* name);
// Moves the pointer to window coordinates (relative mouse mode).
void warpPointer(double x, double y);

// For the platform dialogs: the native window handle (an X11 Window id) or 0.
unsigned long nativeWindowId();
void* glfwWindowHandle();

} // namespace kel::platform
