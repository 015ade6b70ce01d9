// A toolkit without a display for driving controls by synthetic input: a root of
// 1024 by 768, a font whose every glyph advances 7 pixels on 12-pixel lines, a clock
// the test advances, a counting beep, a clipboard string, and a pump that runs scripted
// steps (the "user" inside modal loops) before each frame step.
#pragma once

#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/widget.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace kel::test {

constexpr int32_t kGlyphAdvance = 7;
constexpr int32_t kLine = 12;

inline std::unique_ptr<Font> makeTestFont() {
    auto font = std::make_unique<Font>();
    font->ascent = 10;
    font->lineHeight = kLine;
    font->tabWidth = 4;
    FontStyle& s = font->styles[0];
    s.trailing[3] = 1;
    for (Glyph& g : s.glyphs)
        for (int8_t& a : g.advance)
            a = kGlyphAdvance;
    return font;
}

class UiHarness {
  public:
    UiHarness() {
        createRoot(1024, 768);
        setDrawingEnabled(false);
        font_ = makeTestFont();
        setDefaultFont(font_.get());
        UiHooks& h = uiHooks();
        h = UiHooks{};
        h.pump = [this] { return pump(); };
        h.clock = [this] { return now; };
        h.beep = [this] {
            ++beeps;
            return bellSounds;
        };
        h.clipboardText = [this] { return clipboard; };
        h.setClipboardText = [this](const std::string& t) { clipboard = t; };
        setRunning(true);
    }
    ~UiHarness() {
        destroyRoot();
        uiHooks() = UiHooks{};
    }

    // Runs queued input through one frame step.
    void step() { frameStep(); }

    void moveTo(int32_t x, int32_t y) {
        inputMousePosition(x, y);
        step();
    }
    void press(int32_t x, int32_t y, int button = 0) {
        now += 1.0; // never a double click by accident
        inputMousePosition(x, y);
        inputMouseButton(button, true);
        step();
    }
    void release(int32_t x, int32_t y, int button = 0) {
        inputMousePosition(x, y);
        inputMouseButton(button, false);
        step();
    }
    void clickAt(int32_t x, int32_t y, int button = 0) {
        press(x, y, button);
        release(x, y, button);
    }
    void click(Widget* w, int button = 0) {
        clickAt((w->client.left + w->client.right) / 2, (w->client.top + w->client.bottom) / 2,
                button);
    }
    void doubleClickAt(int32_t x, int32_t y) {
        clickAt(x, y);
        now += 0.05;
        inputMouseButton(0, true);
        step();
        inputMouseButton(0, false);
        step();
    }
    // Presses and releases a key with the given modifier keys held.
    void key(int32_t code, int32_t mods = 0) {
        holdModifiers(mods, true);
        inputKey(code, true);
        step();
        inputKey(code, false);
        step();
        holdModifiers(mods, false);
    }
    void keyDown(int32_t code, int32_t mods = 0) {
        holdModifiers(mods, true);
        inputKey(code, true);
        step();
        holdModifiers(mods, false);
    }
    void type(const std::string& text) {
        for (unsigned char c : text) {
            inputChar(c, 1);
            step();
        }
    }

    // Steps run one per pump (inside modal loops) before the frame step.
    void script(std::function<void()> f) { steps_.push_back(std::move(f)); }

    int beeps = 0;
    bool bellSounds = true; // what the stand-in bell answers
    double now = 100.0;
    std::string clipboard;
    // A modal loop that gets this many pumps in a row with no scripted step left is
    // ended (the user has nothing more to do).
    int idleLimit = 20;

  private:
    void holdModifiers(int32_t mods, bool down) {
        if (mods & kModShift)
            inputKey(kKeyShift, down);
        if (mods & kModControl)
            inputKey(kKeyControl, down);
        if (mods & kModAlt)
            inputKey(kKeyAlt, down);
        if (mods)
            step();
    }
    int pump() {
        if (!steps_.empty()) {
            idle_ = 0;
            auto f = std::move(steps_.front());
            steps_.pop_front();
            f();
        } else if (++idle_ > idleLimit) {
            idle_ = 0;
            return 0;
        }
        frameStep();
        return 1;
    }
    std::unique_ptr<Font> font_;
    int idle_ = 0;
    std::deque<std::function<void()>> steps_;
};

// A plain window in layer 0 to put controls in.
inline Widget* makeWindow(int32_t width = 400, int32_t height = 300) {
    Widget* w = new Widget(kVisible | kBackground, nullptr);
    w->setFrame(rectXYWH(50, 50, width, height));
    return w;
}

} // namespace kel::test
