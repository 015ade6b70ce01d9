// A stand-in application for driving the toolkit without a display: hooks that count
// beeps and keep a clock the test advances, a pump that runs one frame step, and
// helpers that send synthetic events by widget title.
#pragma once

#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/widget.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kel::test {

struct UiHarness {
    double now = 100.0;
    int beeps = 0;
    bool bellSounds = true; // what the stand-in bell answers
    int quitAnswer = 1;
    int pumps = 0;
    std::unique_ptr<Font> font;
    std::unique_ptr<Skin> skin;
    std::vector<int> cursors;
    // Runs at the start of every pump (tests use it to act while a modal loop runs).
    std::function<void()> beforePump;

    UiHarness(int width = 1024, int height = 768, bool withSkin = true, bool drawing = false) {
        std::string error;
        font = loadFont(std::string(KEL_PROGRAM_DIR) + "/res/lantern.kelfont", error);
        EXPECT_TRUE(font) << error;
        if (withSkin) {
            skin = createSkin(std::string(KEL_PROGRAM_DIR) + "/res/texturepack", error);
            EXPECT_TRUE(skin) << error;
        }
        setDefaultFont(font.get());
        setSkin(skin.get());
        UiHooks& h = uiHooks();
        h = UiHooks{};
        h.clock = [this] { return now; };
        h.beep = [this] {
            ++beeps;
            return bellSounds;
        };
        h.pump = [this] {
            ++pumps;
            if (beforePump)
                beforePump();
            frameStep();
            return 1;
        };
        h.quitQuery = [this] { return quitAnswer; };
        h.setCursor = [this](int shape) { cursors.push_back(shape); };
        setDrawingEnabled(drawing);
        createRoot(width, height);
        setRunning(true);
        frameStep();
    }
    ~UiHarness() {
        destroyRoot();
        setDefaultFont(nullptr);
        setSkin(nullptr);
        uiHooks() = UiHooks{};
    }

    void advance(double seconds) { now += seconds; }
    // Queues the events and runs one frame step.
    void step() { frameStep(); }
    void moveTo(int x, int y) {
        inputMousePosition(x, y);
        step();
    }
    void press(int button = 0) {
        inputMouseButton(button, true);
        step();
    }
    void release(int button = 0) {
        inputMouseButton(button, false);
        step();
    }
    void clickAt(int x, int y, int button = 0) {
        moveTo(x, y);
        press(button);
        release(button);
    }
    void click(const char* title) {
        Widget* w = findWidget(title);
        ASSERT_TRUE(w) << title;
        clickAt((w->client.left + w->client.right) / 2, (w->client.top + w->client.bottom) / 2);
    }
    void key(int code, bool pressed = true) {
        inputKey(code, pressed);
        step();
    }
    void tap(int code) {
        inputKey(code, true);
        inputKey(code, false);
        step();
    }
    void type(const char* text) {
        for (const char* p = text; *p; ++p)
            inputChar(uint8_t(*p), 1);
        step();
    }
};

// A plain window with a title bar, borders and the title buttons.
inline Widget* makeWindow(const char* title, Rect frame, uint32_t extra = 0) {
    Widget* w = new Widget(kTitleBar | kThickBorder | kResizable | kBackground | kCloseButton |
                               kMaximiseButton | kMinimiseButton | kShadow | extra,
                           nullptr);
    w->setTitle(title);
    w->setFrame(frame);
    w->setVisible(true);
    return w;
}

} // namespace kel::test
