/*
 * Drives the program's single thread: each pumpOnce step services a pending quit signal, polls
 * input and audio, calls the installed hooks, then either presents what was drawn or waits. All
 * subsystem work comes through one global LoopHooks set at start-up. The signal handler only
 * stores the signal number, and serviceQuitSignal acts on it later, once. Until probeSwapBehaviour
 * runs with a current context, gSwapBehaviour stays 3, so every plain swap copies the front buffer
 * back.
 */
#include "app/mainloop.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <limits>
#include <unistd.h>
#include <vector>

#include "base/audio.h"
#include "platform/window.h"

namespace kel {

namespace {
LoopHooks gHooks;
// Written by the signal handler, read by the loop: nothing else happens in the handler.
volatile std::sig_atomic_t gQuitSignal = 0;
// Set as soon as servicing starts, so pendingQuitSignal reports 0 afterwards even though
// gQuitSignal keeps the number; only resetQuitSignals clears it.
bool gQuitServed = false;
// A function-local static, so the list exists whenever the first callback is added, whatever the
// order of static initialisation.
std::vector<std::function<void()>>& beforeSignalQuit() {
    static std::vector<std::function<void()>> callbacks;
    return callbacks;
}
int gSwapBehaviour = 3;
// So far in the past that the first step always polls the local folder.
double gLastLocalPoll = -1e300;

double monotonicSeconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace

void setLoopHooks(LoopHooks hooks) {
    gHooks = std::move(hooks);
}
LoopHooks& loopHooks() {
    return gHooks;
}
int swapBehaviour() {
    return gSwapBehaviour;
}

std::string programFolder() {
    std::vector<char> buffer(4096);
    // readlink writes no terminator, so the string is built from the n bytes it returned; on
    // failure the current folder is used.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return "./";
    std::string path(buffer.data(), static_cast<size_t>(n));
    // For example, "/usr/bin/kel" gives "/usr/bin/"; a path with no '/' gives npos + 1 == 0, an
    // empty string.
    return path.substr(0, path.find_last_of('/') + 1);
}

int probeSwapBehaviour() {
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    glColor4ub(GLubyte(now >> 16), GLubyte(now >> 8), GLubyte(now), 255);
    GLubyte reference[4] = {}, pixel[4] = {};
    gSwapBehaviour = 3;
    for (int n = 1; n <= 3; ++n) {
        glRecti(0, 0, 1, 1);
        // The reference is read back before any swap, so it holds the colour as the framebuffer
        // stores it, which is what later reads are compared against.
        if (n == 1)
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, reference);
        platform::swapBuffers();
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        if (pixel[0] == reference[0] && pixel[1] == reference[1] && pixel[2] == reference[2] &&
            pixel[3] == reference[3]) {
            // n is the number of swaps after which the drawn buffer is back: 1 when the swap keeps
            // it, 2 when two buffers alternate; with no match in three tries, 3 stays.
            gSwapBehaviour = n;
            break;
        }
    }
    return gSwapBehaviour;
}

// After a swap that may have destroyed the back buffer, copy the image on screen back,
// so that the next frame can redraw only its dirty rectangles.
static void copyFrontToBack() {
    int width = 0, height = 0;
    platform::windowSize(width, height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRasterPos2i(0, 0);
    glReadBuffer(GL_FRONT);
    glDrawBuffer(GL_BACK);
    // The orthographic projection maps raster position (0, 0) to the window's lower-left pixel, so
    // the copy lands exactly over the source.
    glCopyPixels(0, 0, width, height, GL_COLOR);
    glReadBuffer(GL_BACK);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
}

void installQuitSignals() {
    struct sigaction action = {};
    // A lambda without captures converts to the plain function pointer sigaction needs.
    action.sa_handler = [](int signal) { gQuitSignal = signal; };
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts go on: the loop looks at the flag within one step.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int pendingQuitSignal() {
    return gQuitServed ? 0 : int(gQuitSignal);
}

void serviceQuitSignal() {
    const int signal = pendingQuitSignal();
    if (!signal)
        return;
    // Once: a callback or the hook may run the pump again.
    gQuitServed = true;
    for (const auto& callback : beforeSignalQuit())
        callback();
    if (gHooks.quitOnSignal)
        gHooks.quitOnSignal(signal);
}

void addBeforeSignalQuit(std::function<void()> callback) {
    beforeSignalQuit().push_back(std::move(callback));
}

void resetQuitSignals() {
    beforeSignalQuit().clear();
    gQuitSignal = 0;
    gQuitServed = false;
}

double loopWaitSeconds(double secondsUntilDue, bool soundPlaying) {
    const double longest = soundPlaying ? kSoundFeedWait : kLongestWait;
    // std::clamp would return NaN unchanged, so NaN is caught first. For example, 0.1 s gives 0.1,
    // infinity gives 0.25, and -2 gives 0, meaning no wait.
    if (std::isnan(secondsUntilDue))
        return longest;
    return std::clamp(secondsUntilDue, 0.0, longest);
}

void presentFrame() {
    if (platform::canPresentRects()) {
        std::vector<platform::WindowRect> rects;
        if (gHooks.drawnRects)
            rects = gHooks.drawnRects();
        // No rectangles reported means the whole window is presented.
        if (rects.empty()) {
            int width = 0, height = 0;
            platform::windowSize(width, height);
            rects.push_back({0, 0, width, height});
        }
        platform::presentRects(rects);
        return;
    }
    platform::swapBuffers();
    if (gSwapBehaviour >= 2)
        copyFrontToBack();
}

int pumpOnce() {
    serviceQuitSignal();
    platform::pollEvents();
    pumpAudio();
    const double now = monotonicSeconds();
    // Written as "not less than", so the check passes on the first step and on any step at least
    // 0.1 s after the last poll.
    if (gHooks.processLocalChanges && !(now - gLastLocalPoll < kLocalPollSeconds)) {
        gLastLocalPoll = now;
        gHooks.processLocalChanges();
    }
    const int drawn = gHooks.frameStep ? gHooks.frameStep() : 0;
    if (gHooks.afterStep)
        gHooks.afterStep();
    if (drawn) {
        // The next step follows at once: whatever this one set going is looked at before
        // the loop rests.
        presentFrame();
        return 1;
    }
    if (gHooks.idle)
        gHooks.idle();
    const bool soundPlaying = audioBackend() && audioBackend()->playing();
    const double due =
        gHooks.secondsUntilDue ? gHooks.secondsUntilDue() : std::numeric_limits<double>::infinity();
    const double wait = loopWaitSeconds(due, soundPlaying);
    // A wait of 0 means a step is already due, so the loop goes straight on.
    if (wait > 0) {
        if (gHooks.wait)
            gHooks.wait(wait);
        else
            platform::waitEventsSeconds(wait);
    }
    return 1;
}

void runMainLoop() {
    // One step always runs before the running hook is asked. pumpOnce always returns 1, so the
    // loop ends only when running returns false or quitOnSignal ends the program.
    pumpOnce();
    while ((!gHooks.running || gHooks.running()) && pumpOnce()) {
    }
}

} // namespace kel
