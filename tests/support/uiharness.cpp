/*
 * Drives the toolkit without a display through hooks that call back into the harness. The
 * constructor picks a font and an optional skin, rebinds the global UiHooks to this object's
 * public fields, makes the root and runs one frame. Every input method feeds synthetic input and
 * then frame-steps. Modal loops call the pump hook, which runs beforePump and then one queued
 * step, or answers the top message box or menu by label. A run of idle pumps ends the loop.
 * Because the hooks capture this, the destructor resets them.
 */
#include "tests/support/uiharness.h"

#include "tests/support/standinfont.h"
#include "tests/support/tempfolder.h"
#include "ui/button.h"
#include "ui/events.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/textfield.h"

#include <gtest/gtest.h>

namespace kel::test {

UiHarness::UiHarness() : UiHarness(Options{}) {}

UiHarness::UiHarness(const Options& options) {
    std::string error;
    if (options.programFont) {
        // A load failure is reported but not fatal; the face loop below runs only when the base
        // font loaded.
        font_ = loadFont(programFolder() + "res/lantern.kelfont", error);
        EXPECT_TRUE(font_) << error;
        // The faces of the interface scales 2 and 3, as the program loads them.
        for (int scale = 2; font_ && scale <= 3; ++scale)
            if (auto face = loadFont(programFolder() + "res/lantern-" + std::to_string(12 * scale) +
                                         ".kelfont",
                                     error))
                font_->setFace(scale, std::move(face));
    } else {
        font_ = makeStandInFont();
    }
    if (options.skin) {
        skin_ = createSkin(programFolder() + "res/texturepack", error);
        EXPECT_TRUE(skin_) << error;
    }
    // The font and skin are installed before createRoot so the root is made with them.
    setDefaultFont(font_.get());
    setSkin(skin_.get());
    UiHooks& h = uiHooks();
    // Clearing every hook first leaves none bound to an earlier harness.
    h = UiHooks{};
    h.clock = [this] { return now; };
    h.beep = [this] {
        ++beeps;
        // The beep is counted, and its answer is whatever the test put in bellSounds.
        return bellSounds;
    };
    h.pump = [this] { return pump(); };
    h.quitQuery = [this] { return quitAnswer; };
    h.setCursor = [this](CursorShape shape) { cursors.push_back(shape); };
    h.clipboardText = [this] { return clipboard; };
    h.setClipboardText = [this](const std::string& text) { clipboard = text; };
    setDrawingEnabled(options.drawing);
    createRoot(options.width, options.height);
    setRunning(true);
    frameStep();
}

UiHarness::~UiHarness() {
    // The root is destroyed while the font and skin it used are still installed.
    destroyRoot();
    setDefaultFont(nullptr);
    setSkin(nullptr);
    uiHooks() = UiHooks{};
}

void UiHarness::settle() {
    // The guard stops a loop that keeps queuing events after 100 steps; the check below then fails
    // the test.
    for (int guard = 0; guard < 100 && queuedEventCount() > 0; ++guard)
        frameStep();
    EXPECT_EQ(queuedEventCount(), 0) << "events left after 100 frame steps";
}

void UiHarness::moveTo(int32_t x, int32_t y) {
    inputMousePosition(x, y);
    step();
}

void UiHarness::press(int button) {
    inputMouseButton(button, true);
    step();
}

void UiHarness::release(int button) {
    inputMouseButton(button, false);
    step();
}

void UiHarness::pressAt(int32_t x, int32_t y, int button) {
    // With lastPress_ at 100.2 and now at 100.5, now moves to 101.2. The first press never moves
    // the clock, because lastPress_ starts at -1e9.
    if (now < lastPress_ + 1.0)
        now = lastPress_ + 1.0;
    lastPress_ = now;
    inputMousePosition(x, y);
    inputMouseButton(button, true);
    step();
}

void UiHarness::releaseAt(int32_t x, int32_t y, int button) {
    inputMousePosition(x, y);
    inputMouseButton(button, false);
    step();
}

void UiHarness::clickAt(int32_t x, int32_t y, int button) {
    pressAt(x, y, button);
    releaseAt(x, y, button);
}

void UiHarness::doubleClickAt(int32_t x, int32_t y) {
    // The second press comes 0.05 s after the first at the same point, skipping pressAt's
    // one-second rule. lastPress_ is updated so a later pressAt waits a second from this press.
    clickAt(x, y);
    now += 0.05;
    lastPress_ = now;
    inputMouseButton(0, true);
    step();
    inputMouseButton(0, false);
    step();
}

void UiHarness::click(Widget* widget, int button) {
    ASSERT_TRUE(widget);
    const Rect r = widget->client();
    // For a client rectangle from 20 to 100 the click lands at 60.
    clickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, button);
}

void UiHarness::click(const char* title, int button) {
    if (Widget* w = findWidget(title))
        click(w, button);
    else
        ADD_FAILURE() << "no widget titled '" << title << "'";
}

void UiHarness::key(int32_t code, int32_t mods) {
    // The modifiers go down before the key and come up after it, each with a frame step of their
    // own.
    holdModifiers(mods, true);
    inputKey(code, true);
    step();
    inputKey(code, false);
    step();
    holdModifiers(mods, false);
}

void UiHarness::keyDown(int32_t code, int32_t mods) {
    holdModifiers(mods, true);
    inputKey(code, true);
    step();
}

void UiHarness::keyUp(int32_t code) {
    inputKey(code, false);
    step();
}

void UiHarness::type(const std::string& text) {
    // The platform reports code points: UTF-8 sequences are decoded; any other byte is
    // taken as the code point of its value.
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        // The UTF-8 lead byte gives the sequence length: 0xC0 and up starts two bytes, 0xE0 three,
        // 0xF0 four.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // 0x7F >> length keeps the lead byte's payload bits, the low five when length is 2.
        uint32_t cp = length == 1 ? c : c & (0x7F >> length);
        // A single byte is never counted as a valid sequence, so it takes the fallback below. A
        // sequence cut off by the end of the text does too.
        bool valid = length > 1 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (uint8_t(text[i + k]) & 0xC0) == 0x80;
            cp = cp << 6 | (uint8_t(text[i + k]) & 0x3F);
        }
        if (!valid) {
            // For É, bytes 0xC3 0x89: cp starts as 0xC3 & 0x1F = 0x03, then 0x03 << 6 | 0x09 =
            // 0xC9. A bad continuation sends only the lead byte, and the next byte is read on its
            // own.
            cp = c;
            i += 1;
        } else {
            i += length;
        }
        inputChar(cp, 1);
        step();
    }
}

void UiHarness::script(std::function<void()> step) {
    steps_.push_back(std::move(step));
}

void UiHarness::answer(const std::string& buttonLabel) {
    answers_.push_back(buttonLabel);
}

void UiHarness::choose(const std::string& itemLabel) {
    choices_.push_back(itemLabel);
}

std::string UiHarness::messageText(MessageBox* box) {
    // The message is the box's wrapping label: the first text field that is not editable.
    std::string text;
    bool found = false;
    forEachWidget(box, [&](Widget* w) {
        // The !found test keeps the first matching field rather than the last.
        if (auto* f = dynamic_cast<TextField*>(w); f && !found && !f->isEditable()) {
            text = f->text();
            found = true;
        }
    });
    return text;
}

void UiHarness::holdModifiers(int32_t mods, bool down) {
    if (mods & kModShift)
        inputKey(kKeyShift, down);
    if (mods & kModControl)
        inputKey(kKeyControl, down);
    if (mods & kModAlt)
        inputKey(kKeyAlt, down);
    // A frame step runs only when some modifier changed.
    if (mods)
        step();
}

int UiHarness::pump() {
    ++pumps;
    // A test that acts at every pump drives the loop itself.
    bool acted = bool(beforePump);
    if (beforePump)
        beforePump();
    // Each pump runs at most one queued step, and steps come before answers. In the rename test,
    // the pump that runs the step presses Control-A and types the new name, and a later pump
    // clicks Rename.
    if (!steps_.empty()) {
        auto f = std::move(steps_.front());
        steps_.pop_front();
        f();
        acted = true;
    } else if (auto* box = dynamic_cast<MessageBox*>(topModal())) {
        acted = answerBox(box);
    } else if (auto* menu = dynamic_cast<Menu*>(topModal())) {
        acted = answerMenu(menu);
    }
    if (acted) {
        idle_ = 0;
    } else if (++idle_ > idleLimit) {
        idle_ = 0;
        return 0;
    }
    frameStep();
    return 1;
}

bool UiHarness::answerBox(MessageBox* box) {
    // The box is recorded before it is clicked, while its widgets still exist.
    SeenBox seen{box->title(), messageText(box), {}, {}};
    for (Button* b : box->buttons())
        seen.buttons.push_back(b->title());
    Button* target = nullptr;
    if (answers_.empty()) {
        if (unexpectedBoxFails)
            ADD_FAILURE() << "no answer for the box '" << seen.title << "': " << seen.text;
    } else {
        const std::string label = answers_.front();
        answers_.pop_front();
        // If two buttons share a label, the last one wins.
        for (Button* b : box->buttons())
            if (label == b->title())
                target = b;
        if (!target)
            ADD_FAILURE() << "the box '" << seen.title << "' has no button '" << label << "'";
    }
    // With no answer, or a wrong one, the cancelling button is pressed; for {"OK", "Details"} the
    // test sees "Details".
    if (!target && !box->buttons().empty())
        target = box->buttons()[size_t(box->cancelIndex())];
    seen.answer = target ? target->title() : "";
    boxes.push_back(seen);
    if (target)
        click(target);
    // The click ends the box's modal run at once; if it did not land, the box is
    // answered directly so that the test goes on to report it.
    if (topModal() == box) {
        ADD_FAILURE() << "the click did not answer the box '" << seen.title << "'";
        // The box is pressed directly so the modal run ends and the test can report the failure.
        box->press(box->cancelIndex());
    }
    return true;
}

namespace {

// The labels are copied recursively into submenus; separators become "-".
SeenMenu seenItems(const Menu* menu) {
    SeenMenu seen;
    for (MenuItem* item : menu->items()) {
        seen.push_back(
            {item->isSeparator() ? "-" : item->title(), item->isEnabled(), item->checked, {}});
        if (item->submenu)
            seen.back().submenu = seenItems(item->submenu);
    }
    return seen;
}

} // namespace

bool UiHarness::answerMenu(Menu* menu) {
    menus.push_back(seenItems(menu));
    std::string label;
    if (!choices_.empty()) {
        label = choices_.front();
        choices_.pop_front();
    }
    MenuItem* target = nullptr;
    // canChoose rules out disabled items, an empty label matches nothing, and with duplicate
    // labels the last match wins.
    for (MenuItem* item : menu->items())
        if (!label.empty() && item->canChoose() && label == item->title())
            target = item;
    if (target) {
        const Rect r = target->client();
        // The pointer moves onto the item before the click, as a user's would.
        moveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        click(target);
    } else {
        // Escape dismisses the menu, and popUpMenu then returns -1, as the tests expect.
        key(kKeyEscape);
    }
    if (topModal() == menu) {
        ADD_FAILURE() << "the pop-up menu stayed open after the user's answer";
        menu->dismiss();
    }
    return true;
}

Widget* makeTitledWindow(const char* title, Rect frame, uint32_t extraFlags) {
    // The window has no parent, so it stands at the top level.
    Widget* w = new Widget(kTitleBar | kThickBorder | kResizable | kBackground | kCloseButton |
                               kMaximiseButton | kMinimiseButton | kShadow | extraFlags,
                           nullptr);
    w->setTitle(title);
    w->setFrame(frame);
    w->setVisible(true);
    return w;
}

Widget* makeWindow(int32_t width, int32_t height) {
    Widget* w = new Widget(kVisible | kBackground, nullptr);
    w->setFrame(rectXYWH(50, 50, width, height));
    return w;
}

} // namespace kel::test
