/*
 * Wraps one GLFW window and its OpenGL context in file-level state that every function below
 * reads. The expected order is initPlatform, openWindow, setCallbacks, then a loop of
 * waitEventsSeconds, pollEvents and swapBuffers or presentRects, and finally terminatePlatform.
 * GLFW's callbacks are captureless lambdas that forward to the WindowCallbacks stored in
 * gCallbacks. Cursors are created on first use and cached until terminatePlatform. Waiting is done
 * with poll on the X connection's descriptor plus any extra descriptors the caller passes.
 */
#include "platform/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <poll.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <map>

namespace kel::platform {

namespace {

// The one window. It is null before openWindow and after terminatePlatform, and most functions
// here do nothing while it is null.
GLFWwindow* gWindow = nullptr;
// glXCopySubBufferMESA, looked up once the window exists; null where it is missing.
using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
CopySubBuffer gCopySubBuffer = nullptr;
// GLFW callbacks are plain function pointers, so the lambdas in setCallbacks cannot capture
// anything and reach the program's handlers through this global instead.
WindowCallbacks gCallbacks;
std::string gError;
// The running sum of vertical scroll offsets. The wheel callback receives it truncated toward
// zero: offsets 1, 1 and then -0.5 are reported as 1, 2 and 1, because 1.5 truncates to 1.
double gWheel = 0;
// Cursors keyed by id. Custom cursors use the caller's id; standard shapes use -1 minus the GLFW
// shape constant. Every cursor in the map is destroyed in terminatePlatform.
std::map<int, GLFWcursor*> gCursors;

void onError(int code, const char* description) {
    // Only the latest error is kept, and each report overwrites the one before it.
    gError = description ? description : "unknown error";
}

} // namespace

const std::string& error() {
    return gError;
}

bool initPlatform() {
    glfwSetErrorCallback(onError);
    // X11 only: the dialogs and clipboard are GTK on the X11 backend too.
#if GLFW_VERSION_MAJOR > 3 || (GLFW_VERSION_MAJOR == 3 && GLFW_VERSION_MINOR >= 4)
    glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
#endif
    if (!glfwInit()) {
        // When glfwInit fails without reporting anything through onError, error() still has a
        // message to print.
        if (gError.empty())
            gError = "the window system could not be initialised";
        return false;
    }
    return true;
}

bool openWindow(int width, int height, int depthBits, const char* title) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_DEPTH_BITS, depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    gWindow = glfwCreateWindow(width, height, title, nullptr, nullptr);
    // The retry happens only when the first attempt failed and asked for more than 24 bits. A
    // request of 24 bits or fewer is not retried.
    if (!gWindow && depthBits > 24) {
        // Many X servers offer no 32-bit depth buffer; 24 bits serve the same purpose.
        glfwWindowHint(GLFW_DEPTH_BITS, 24);
        gWindow = glfwCreateWindow(width, height, title, nullptr, nullptr);
    }
    if (!gWindow)
        return false;
    glfwMakeContextCurrent(gWindow);
    // No vertical sync: the loop draws only dirty frames and sleeps otherwise.
    glfwSwapInterval(0);
    // Cleared first so that a window opened again does not keep the entry point looked up for an
    // earlier context.
    gCopySubBuffer = nullptr;
    if (glfwExtensionSupported("GLX_MESA_copy_sub_buffer"))
        gCopySubBuffer =
            reinterpret_cast<CopySubBuffer>(glfwGetProcAddress("glXCopySubBufferMESA"));
    return true;
}

void setWindowTitle(const char* title) {
    if (gWindow)
        glfwSetWindowTitle(gWindow, title);
}

void setCallbacks(WindowCallbacks callbacks) {
    // The handlers are stored even when no window exists yet, but GLFW hooks are installed only
    // once openWindow has succeeded. Calling this before openWindow therefore delivers no events.
    gCallbacks = std::move(callbacks);
    if (!gWindow)
        return;
    glfwSetWindowRefreshCallback(gWindow, [](GLFWwindow*) {
        if (gCallbacks.refresh)
            gCallbacks.refresh();
    });
    glfwSetWindowCloseCallback(gWindow, [](GLFWwindow* w) {
        // The platform's close is always refused; the program decides.
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        if (gCallbacks.closeRequested)
            gCallbacks.closeRequested();
    });
    glfwSetCharModsCallback(gWindow, [](GLFWwindow*, unsigned int codepoint, int mods) {
        if (gCallbacks.character)
            gCallbacks.character(codepoint, mods);
    });
    glfwSetKeyCallback(gWindow, [](GLFWwindow*, int key, int scancode, int action, int mods) {
        if (gCallbacks.key)
            gCallbacks.key(key, scancode, action, mods);
    });
    glfwSetCursorPosCallback(gWindow, [](GLFWwindow*, double x, double y) {
        if (gCallbacks.mousePosition)
            gCallbacks.mousePosition(x, y);
    });
    glfwSetScrollCallback(gWindow, [](GLFWwindow*, double, double dy) {
        // Only the vertical offset is used; horizontal scrolling is dropped.
        gWheel += dy;
        if (gCallbacks.wheel)
            gCallbacks.wheel(static_cast<int>(gWheel));
    });
    glfwSetDropCallback(gWindow, [](GLFWwindow*, int count, const char** paths) {
        // The paths are copied into strings, because GLFW's path array is valid only for the
        // duration of the callback.
        if (gCallbacks.drop && count > 0 && paths)
            gCallbacks.drop(std::vector<std::string>(paths, paths + count));
    });
    glfwSetMouseButtonCallback(gWindow, [](GLFWwindow* window, int button, int action, int mods) {
        // The pointer's place goes first: one that has not moved since the window appeared
        // was reported before anything listened, and the press must reach what lies under it.
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        if (gCallbacks.mousePosition)
            gCallbacks.mousePosition(x, y);
        if (gCallbacks.mouseButton)
            gCallbacks.mouseButton(button, action, mods);
    });
    glfwSetFramebufferSizeCallback(gWindow, [](GLFWwindow*, int w, int h) {
        // A width or height of zero is never passed on, so the program never sees an empty
        // framebuffer.
        if (gCallbacks.size && w >= 1 && h >= 1)
            gCallbacks.size(w, h);
    });
    // Reports the current size once at installation, as window.h promises, so the program does not
    // have to wait for the first resize.
    if (gCallbacks.size) {
        int w = 0, h = 0;
        glfwGetFramebufferSize(gWindow, &w, &h);
        if (w >= 1 && h >= 1)
            gCallbacks.size(w, h);
    }
}

float monitorContentScale() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor)
        return 1;
    float x = 1, y = 1;
    glfwGetMonitorContentScale(monitor, &x, &y);
    // The larger of the two axes is used, so a monitor scaled differently horizontally and
    // vertically gets the bigger factor.
    return std::max(x, y);
}

bool workArea(int& x, int& y, int& width, int& height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor)
        return false;
    glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);
    // A zero-sized work area counts as unknown.
    return width > 0 && height > 0;
}

void maximiseWindow() {
    if (gWindow)
        glfwMaximizeWindow(gWindow);
}

void windowSize(int& width, int& height) {
    width = height = 0;
    if (gWindow)
        glfwGetFramebufferSize(gWindow, &width, &height);
}

void setWindowIcon(int width, int height, const uint8_t* rgba) {
    if (!gWindow || !rgba)
        return;
    // GLFWimage takes a non-const pointer; the pixels are only read from it here.
    GLFWimage image{width, height, const_cast<unsigned char*>(rgba)};
    glfwSetWindowIcon(gWindow, 1, &image);
}

void pollEvents() {
    glfwPollEvents();
}
void swapBuffers() {
    if (gWindow)
        glfwSwapBuffers(gWindow);
}
bool canPresentRects() {
    return gWindow && gCopySubBuffer;
}

void presentRects(const std::vector<WindowRect>& rects) {
    if (!canPresentRects())
        return;
    int width = 0, height = 0;
    glfwGetFramebufferSize(gWindow, &width, &height);
    Display* display = glfwGetX11Display();
    const GLXWindow drawable = glfwGetGLXWindow(gWindow);
    for (const WindowRect& r : rects) {
        // Each rectangle is clipped to the framebuffer, and empty results are skipped. With a
        // height of 600, a rectangle at y 10 with height 20 has bottom 30 and is copied from GLX
        // row 570.
        const int left = std::max(r.x, 0), top = std::max(r.y, 0);
        const int right = std::min(r.x + r.width, width);
        const int bottom = std::min(r.y + r.height, height);
        // GLX counts rows from the bottom of the window.
        if (right > left && bottom > top)
            gCopySubBuffer(display, drawable, left, height - bottom, right - left, bottom - top);
    }
}

void sleepSeconds(double seconds) {
    struct timespec t;
    // The value is split into whole seconds and a remainder, so 1.25 becomes 1 s and 250000000 ns.
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - double(t.tv_sec)) * 1e9);
    nanosleep(&t, nullptr);
}
void waitEventsSeconds(double seconds, const std::vector<int>& alsoWatch) {
    // Zero, negative and NaN waits return immediately, because the negated comparison is true for
    // NaN as well.
    if (!(seconds > 0))
        return;
    if (!gWindow) {
        sleepSeconds(seconds);
        return;
    }
    Display* display = glfwGetX11Display();
    // Events read from the connection already wait in Xlib's queue (this also sends what
    // the program wrote to the server).
    if (XPending(display))
        return;
    // The X connection always comes first; extra descriptors that are negative are left out.
    std::vector<pollfd> fds{{ConnectionNumber(display), POLLIN, 0}};
    for (int fd : alsoWatch)
        if (fd >= 0)
            fds.push_back({fd, POLLIN, 0});
    // Rounding up keeps a wait shorter than a millisecond from becoming a zero timeout. For
    // example, 0.0004 s waits 1 ms. A wait too large for an int becomes -1, which means no
    // timeout.
    const double ms = std::ceil(seconds * 1000);
    // A signal ends the wait too (poll is never restarted): the loop serves it at once.
    poll(fds.data(), nfds_t(fds.size()), ms >= double(INT_MAX) ? -1 : int(ms));
}
double timeSeconds() {
    return glfwGetTime();
}

void terminatePlatform() {
    // The cursors are destroyed while GLFW is still initialised, before glfwTerminate.
    for (auto& [id, cursor] : gCursors)
        glfwDestroyCursor(cursor);
    gCursors.clear();
    glfwTerminate();
    gWindow = nullptr;
}

void setPointerShape(PointerShape shape) {
    if (!gWindow)
        return;
    if (shape == PointerShape::Hidden) {
        glfwSetInputMode(gWindow, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        return;
    }
    glfwSetInputMode(gWindow, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    int standard = GLFW_ARROW_CURSOR;
    // Shapes without a case here, including the two diagonal resizes and Custom, fall back to the
    // arrow.
    switch (shape) {
    case PointerShape::IBeam:
        standard = GLFW_IBEAM_CURSOR;
        break;
    case PointerShape::Crosshair:
        standard = GLFW_CROSSHAIR_CURSOR;
        break;
    case PointerShape::Hand:
        standard = GLFW_HAND_CURSOR;
        break;
    case PointerShape::ResizeH:
        standard = GLFW_HRESIZE_CURSOR;
        break;
    case PointerShape::ResizeV:
        standard = GLFW_VRESIZE_CURSOR;
        break;
    default:
        standard = GLFW_ARROW_CURSOR;
        break;
    }
    // GLFW's standard shape constants are positive, so their keys here are always negative.
    const int id = -1 - standard; // standard shapes live below zero in the cache
    auto it = gCursors.find(id);
    if (it == gCursors.end())
        it = gCursors.emplace(id, glfwCreateStandardCursor(standard)).first;
    glfwSetCursor(gWindow, it->second);
}

// The image is used only the first time an id is seen. A later call with the same id shows the
// cached cursor and ignores the new pixels and hotspot.
void setCustomCursor(int id, int width, int height, const uint8_t* rgba, int hotX, int hotY) {
    if (!gWindow)
        return;
    auto it = gCursors.find(id);
    if (it == gCursors.end()) {
        GLFWimage image{width, height, const_cast<unsigned char*>(rgba)};
        it = gCursors.emplace(id, glfwCreateCursor(&image, hotX, hotY)).first;
    }
    glfwSetInputMode(gWindow, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    glfwSetCursor(gWindow, it->second);
}

void* procAddress(const char* name) {
    return reinterpret_cast<void*>(glfwGetProcAddress(name));
}

void warpPointer(double x, double y) {
    if (gWindow)
        glfwSetCursorPos(gWindow, x, y);
}

unsigned long nativeWindowId() {
    return gWindow ? glfwGetX11Window(gWindow) : 0;
}
void* glfwWindowHandle() {
    return gWindow;
}

} // namespace kel::platform
