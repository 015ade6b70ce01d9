#include "bench/support/drawingsetup.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <time.h>

#include "platform/window.h"
#include "tests/support/standinfont.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/scale.h"
#include "ui/skin.h"

namespace kel::bench {

namespace {

// The window and device size are 1024 x 768 times this, and useInterfaceScale clamps to it; with
// 2, only the 24-point face is loaded.
constexpr int kMostScale = 2;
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
    // Set before the window opens, so tearDownDrawing still terminates the platform when the
    // window fails.
    gPlatform = true;
    if (!platform::openWindow(1024 * kMostScale, 768 * kMostScale, 32, windowTitle)) {
        error = "no window (" + platform::error() + ")";
        return false;
    }
    uiHooks().procAddress = [](const char* name) { return platform::procAddress(name); };
    initGraphics();
    setDefaultGlState();
    gFont = loadFont(std::string(KEL_PROGRAM_DIR) + "/res/lantern.kelfont", error);
    for (int scale = 2; gFont && scale <= kMostScale; ++scale)
        if (auto face = loadFont(std::string(KEL_PROGRAM_DIR) + "/res/lantern-" +
                                     std::to_string(12 * scale) + ".kelfont",
                                 error))
            gFont->setFace(scale, std::move(face));
    if (gFont)
        gSkin = createSkin(std::string(KEL_PROGRAM_DIR) + "/res/texturepack", error);
    return gFont && gSkin;
}

} // namespace

bool setUpDrawing(const char* windowTitle, Drawing need, std::string& error) {
    const char* noGl = std::getenv("KEL_BENCH_NO_GL");
    // A Required setup ignores KEL_BENCH_NO_GL; otherwise a value starting with '1' turns drawing
    // off.
    const bool wanted = need == Drawing::Required || !(noGl && *noGl == '1');
    gDrawing = wanted && openDrawing(windowTitle, error);
    // An optional setup whose drawing failed goes on without it and returns true, though error may
    // hold the reason.
    if (!gDrawing && need == Drawing::Required)
        return false;
    // The root is logical 1024 x 768 while the device is twice that, so scale 2 fills it.
    createRoot(1024, 768);
    if (gDrawing)
        setDeviceSize(1024 * kMostScale, 768 * kMostScale);
    if (!gFont)
        gFont = test::makeStandInFont();
    setDefaultFont(gFont.get());
    if (gSkin)
        setSkin(gSkin.get());
    setDrawingEnabled(gDrawing);
    setRunning(true);
    return true;
}

void useInterfaceScale(int scale) {
    setInterfaceScale(std::min(scale, kMostScale));
    if (gDrawing)
        applyScaledLineWidth();
    setDeviceSize(1024 * kMostScale, 768 * kMostScale);
    screenResized(1024, 768);
    requestFullRedraw();
}

bool drawing() {
    return gDrawing;
}

void frameDone() {
    if (gDrawing)
        glFinish();
}

namespace {
double processCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Process CPU time counts every thread, the renderer's included.
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}
} // namespace

ProcessCpu::ProcessCpu() : start_(processCpuUs()) {}

void ProcessCpu::report(benchmark::State& state) const {
    // Zero iterations report nothing, so there is no division by zero.
    if (state.iterations() > 0)
        state.counters["process CPU us"] = (processCpuUs() - start_) / double(state.iterations());
}

void tearDownDrawing() {
    destroyRoot();
    gFont.reset();
    gSkin.reset();
    // Only a platform that initialised is terminated.
    if (gPlatform)
        platform::terminatePlatform();
    gPlatform = false;
    gDrawing = false;
}

} // namespace kel::bench
