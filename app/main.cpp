// Kel's entry point: start-up in a fixed order, the main loop, shut-down.
#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/mainloop.h"
#include "app/prefs.h"
#include "platform/window.h"

namespace {

// Until the interface toolkit is wired in, the frame step clears the window when the
// platform asks for a repaint, and a close request ends the run.
bool gRunning = true;
bool gRedraw = true;

int clearedFrame() {
    if (!gRedraw)
        return 0;
    gRedraw = false;
    int w = 0, h = 0;
    kel::platform::windowSize(w, h);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, w, h);
    glClearColor(0.18f, 0.20f, 0.23f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return 1;
}

} // namespace

namespace kel {
int quitQuery() {
    return 1;
}
} // namespace kel

int main(int argc, char** argv) {
    using namespace kel;
    // Every relative path ("res/prefs.txt", "charmap", the default game folder ".")
    // is resolved against the program's own folder.
    const std::string folder = programFolder();
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "kel: cannot enter the program folder '%s'\n", folder.c_str());
        return 1;
    }

    setPrefString("MythPath", ".");
    setPrefInt("ShowSplash", 1);
    loadPreferences();

    if (!platform::initPlatform()) {
        std::fprintf(stderr, "kel: cannot open a window: %s (is DISPLAY set?)\n",
                     platform::error().c_str());
        return 1;
    }
    if (!platform::openWindow(1024, 768, 32, "Kel")) {
        std::fprintf(stderr, "kel: cannot open a window: %s\n", platform::error().c_str());
        platform::terminatePlatform();
        return 1;
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    platform::swapBuffers();
    platform::setWindowTitle("Kel");

    // Only a desktop larger than the window in both directions keeps it at its size.
    int ax = 0, ay = 0, aw = 0, ah = 0;
    if (platform::workArea(ax, ay, aw, ah) && !(aw > 1024 && ah > 768))
        platform::maximiseWindow();

    probeSwapBehaviour();
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    LoopHooks hooks;
    hooks.frameStep = clearedFrame;
    hooks.running = [] { return gRunning; };
    setLoopHooks(hooks);

    platform::WindowCallbacks callbacks;
    callbacks.refresh = [] { gRedraw = true; };
    callbacks.closeRequested = [] {
        if (quitQuery())
            gRunning = false;
    };
    callbacks.size = [](int, int) { gRedraw = true; };
    platform::setCallbacks(callbacks);

    runMainLoop();

    platform::terminatePlatform();
    savePreferences();
    return 0;
}
