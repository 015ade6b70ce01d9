#include "bench/support/drawingsetup.h"

#include <cstdlib>
#include <memory>

#include "platform/window.h"
#include "tests/support/standinfont.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/skin.h"

namespace kel::bench {

namespace {

bool gDrawing = false;
bool gPlatform = false;
std::unique_ptr<Font> gFont;
std::unique_ptr<Skin> gSkin;

// The window, the OpenGL state, the font and the skin; false with the reason in error.
bool openDrawing(const char* windowTitle, std::string& error) {
    if (!platform::initPlatform()) {
        error = "no display (" + platform::error() + ")";
        return false;
    }
    gPlatform = true;
    if (!platform::openWindow(1024, 768, 32, windowTitle)) {
        error = "no window (" + platform::error() + ")";
        return false;
    }
    uiHooks().procAddress = [](const char* name) { return platform::procAddress(name); };
    initGraphics();
    setDefaultGlState();
    gFont = loadFont(std::string(KEL_PROGRAM_DIR) + "/res/lantern.kelfont", error);
    if (gFont)
        gSkin = createSkin(std::string(KEL_PROGRAM_DIR) + "/res/texturepack", error);
    return gFont && gSkin;
}

} // namespace

bool setUpDrawing(const char* windowTitle, Drawing need, std::string& error) {
    const char* noGl = std::getenv("KEL_BENCH_NO_GL");
    const bool wanted = need == Drawing::Required || !(noGl && *noGl == '1');
    gDrawing = wanted && openDrawing(windowTitle, error);
    if (!gDrawing && need == Drawing::Required)
        return false;
    createRoot(1024, 768);
    if (!gFont)
        gFont = test::makeStandInFont();
    setDefaultFont(gFont.get());
    if (gSkin)
        setSkin(gSkin.get());
    setDrawingEnabled(gDrawing);
    setRunning(true);
    return true;
}

bool drawing() {
    return gDrawing;
}

void frameDone() {
    if (gDrawing)
        glFinish();
}

void tearDownDrawing() {
    destroyRoot();
    gFont.reset();
    gSkin.reset();
    if (gPlatform)
        platform::terminatePlatform();
    gPlatform = false;
    gDrawing = false;
}

} // namespace kel::bench
