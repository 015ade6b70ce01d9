/*
 * Exercises how the UI turns raw input into widget events, runs modal loops, and decides what to
 * redraw and when to step again. Each test builds a UiHarness, which feeds keys, pointer moves and
 * time, then runs frame steps. Widgets are hung under titled windows, and the test reads back what
 * they received. Recorder logs every key, character, button and double-click event it gets, and
 * its onKey hook lets a test end a modal loop from inside a handler. Global queries such as
 * queuedEventCount, dirtyRects, lastDrawnWidgets and nextStepTime show the dispatcher's shared
 * state between steps.
 */
#include <gtest/gtest.h>

#include "tests/support/uiharness.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace kel {
namespace {

using test::makeTitledWindow;
using test::UiHarness;

// The program's own font and skin: these tests check the real title bars and metrics.
const UiHarness::Options kSkinned{.programFont = true, .skin = true};

// A focusable, visible widget that keeps a copy of each key, character, button and double-click
// event in arrival order, so tests can check both which events came and in what sequence.
struct Recorder : Widget {
    Recorder(Widget* parent, const char* name, uint32_t extra = 0)
        : Widget(kVisible | kFocusable | extra, parent) {
        // The title is how later checks find a widget by name or pick it out of a drawn-widget
        // list.
        setTitle(name);
    }
    std::vector<Event> events;
    std::function<int(const Event&)> onKey;
    int keyEvent(const Event& e) override {
        events.push_back(e);
        // With no hook set, every key is answered with 1; a hook decides the answer itself and may
        // call endModal first.
        return onKey ? onKey(e) : 1;
    }
    int charEvent(const Event& e) override {
        events.push_back(e);
        return 1;
    }
    void mouseButton(const Event& e) override { events.push_back(e); }
    void doubleClick(const Event& e) override { events.push_back(e); }
    int acceptDrop(int32_t, int32_t, int phase, DragPayload* p) override {
        // Only phase-0 offers are counted, so a single completed drop leaves drops at 1 even
        // though other phases are also offered.
        if (phase == 0)
            ++drops;
        return accepting;
    }
    int drops = 0;
    // The value handed back on every offer, so a test can make the widget refuse drops.
    int accepting = 1;
    int hoverLooks = 0;
};

TEST(Dispatch, DoubleClicksNeedTheSameSpotAndAPause) {
    UiHarness ui(kSkinned);
    Widget* w = makeTitledWindow("W", {100, 100, 500, 400});
    Recorder* r = new Recorder(w, "R");
    r->setFrame({0, 0, 200, 200});
    // The pointer starts inside r, so every press below lands on it and the last recorded event is
    // that press.
    ui.moveTo(150, 150);
    // Pause before each press and whether the pointer moves a pixel first; for example, the fifth
    // press comes 0.15 s after the fourth but at x 151, so the same-spot rule stops it from being
    // a double.
    const double times[] = {0, 0.15, 0.15, 0.15, 0.15, 0.5};
    const int moves[] = {0, 0, 0, 0, 1, 0};
    std::vector<int> types;
    for (size_t i = 0; i < std::size(times); ++i) {
        ui.advance(times[i]);
        if (moves[i])
            ui.moveTo(151, 150);
        ui.press();
        // Field 6 of the last recorded event holds its type; 2 is pushed for a plain button event
        // and 3 for anything else, which the expectation reads as a double click.
        r->events.back().word[6] == kEventMouseButton ? types.push_back(2) : types.push_back(3);
        ui.release();
        // A step without moving the clock, so the only time between presses is what the times
        // array adds.
        ui.advance(0.0);
    }
    // Second click within 0.2 s: double. Third: within 0.3 s of the double: single.
    // Fourth: double again. Fifth: moved a pixel: single. Sixth: too late: single.
    EXPECT_EQ(types, (std::vector<int>{2, 3, 2, 3, 2, 2}));
}

TEST(Dispatch, AutoRepeatIsMarkedAndModifiersFollowTheKeys) {
    UiHarness ui(kSkinned);
    Recorder* r = new Recorder(nullptr, "R");
    r->setFocus(kFocusProgram);
    ui.keyDown('A');
    // A second press with no release between is the auto-repeat, and it must carry kModRepeat.
    ui.keyDown('A');
    ui.keyUp('A');
    ui.keyDown(0x76); // left Control, reported as Control
    ui.keyDown('B');
    ui.keyUp(0x76);
    // Expected order: A down, A repeat, A up, Control down, B down, Control up.
    ASSERT_EQ(r->events.size(), 6u);
    EXPECT_EQ(r->events[0].keyModifiers() & kModRepeat, 0);
    EXPECT_EQ(r->events[1].keyModifiers() & kModRepeat, kModRepeat);
    EXPECT_EQ(r->events[2].pressed(), false);
    EXPECT_EQ(r->events[3].key(), kKeyControl);
    EXPECT_EQ(r->events[4].key(), 'B');
    // While Control is held, a key event carries both the Control and the Command modifier bits.
    EXPECT_EQ(r->events[4].keyModifiers() & (kModControl | kModCommand), kModControl | kModCommand);
    // Releasing the key clears the held-key state as well as sending the key-up event.
    EXPECT_FALSE(isKeyDown(kKeyControl));
    // Characters are translated, Alt giving the option characters.
    r->events.clear();
    ui.type("e");
    // The same code the quit test pairs with F4 as Alt; the 'e' typed while it is held becomes
    // 171.
    ui.keyDown(0x7C);
    ui.type("e");
    ui.keyUp(0x7C);
    inputChar(0xE9, 1);   // e acute: its place in the game's set
    inputChar(0x4E00, 1); // no place in the game's set: character 0, the code point kept
    inputChar(0x85, 1);   // a control character is dropped
    // The characters given straight to inputChar only reach r once a step delivers them.
    ui.step();
    // For every character event, both the character in the game's set and the code point that was
    // typed are kept; the dropped control character adds neither, so each list has four entries.
    std::vector<int> chars;
    std::vector<uint32_t> typed;
    for (const Event& e : r->events)
        if (e.type() == kEventChar) {
            chars.push_back(e.character());
            typed.push_back(e.typedCodePoint());
        }
    EXPECT_EQ(chars, (std::vector<int>{'e', 171, 0x8E, 0}));
    EXPECT_EQ(typed, (std::vector<uint32_t>{'e', 'e', 0xE9, 0x4E00}));
}

// An owner that sees its descendants' events first and keeps the keys it wants.
struct Interceptor : Widget {
    // Owns a Recorder below, so every event aimed at that Recorder is offered to it first.
    explicit Interceptor(Widget* parent) : Widget(kVisible, parent) {}
    std::vector<std::pair<Widget*, int32_t>> offered; // (target, type)
    int32_t keep = 0;
    int screenChanges = 0;
    // Logs each offer, returns true to keep a key equal to keep, and hands everything else to the
    // base class, which lets the target still receive it.
    bool handleEvent(Widget* target, const Event& e) override {
        offered.push_back({target, e.type()});
        if (e.type() == kEventKey && e.key() == keep)
            return true;
        return Widget::handleEvent(target, e);
    }
    void screenSizeChanged() override { ++screenChanges; }
};

TEST(Dispatch, AncestorsAreOfferedEventsBeforeTheTargetAndMayKeepThem) {
    UiHarness ui;
    Widget* w = makeTitledWindow("W", {100, 100, 500, 400});
    Interceptor* owner = new Interceptor(w);
    owner->setFrame({0, 0, 300, 200});
    Recorder* r = new Recorder(owner, "R");
    r->setFrame({0, 0, 100, 100});
    r->setFocus(kFocusProgram);
    owner->keep = 'K';
    ui.keyDown('K');
    ui.keyDown('A');
    ASSERT_EQ(owner->offered.size(), 2u);
    // The offer names the real target, r, not the interceptor itself.
    EXPECT_EQ(owner->offered[0], std::make_pair(static_cast<Widget*>(r), int32_t(kEventKey)));
    ASSERT_EQ(r->events.size(), 1u); // the kept key never reached the target
    EXPECT_EQ(r->events[0].key(), 'A');
    // The resize notice reaches this non-window widget exactly once.
    screenResized(900, 700);
    EXPECT_EQ(owner->screenChanges, 1);
}

TEST(Dispatch, AFullQueueDropsAndNothingQueuesWhileStopped) {
    UiHarness ui(kSkinned);
    // Forty key events alternating press and release; the queue holds at most 32, and the extra
    // eight are dropped rather than replacing older ones or growing the queue.
    for (int i = 0; i < 40; ++i)
        inputKey('A', i % 2 == 0);
    EXPECT_EQ(queuedEventCount(), 32);
    ui.step();
    EXPECT_EQ(queuedEventCount(), 0);
    // While stopped, input is not queued at all; running is switched back on afterwards for the
    // rest of the harness's life.
    setRunning(false);
    inputKey('A', true);
    EXPECT_EQ(queuedEventCount(), 0);
    setRunning(true);
}

TEST(Dispatch, ModalLoopsReturnTheResultAndKeepOthersOut) {
    UiHarness ui(kSkinned);
    Widget* other = makeTitledWindow("Other", {600, 100, 900, 400});
    Recorder* otherField = new Recorder(other, "OtherField");
    otherField->setFrame({0, 0, 100, 100});
    Widget* box = makeTitledWindow("Box", {100, 100, 400, 300});
    Recorder* inBox = new Recorder(box, "InBox");
    inBox->setFrame({0, 0, 100, 50});
    inBox->onKey = [](const Event& e) {
        if (e.key() == kKeyEnter && e.pressed())
            endModal(7);
        return 1;
    };
    inBox->setFocus(kFocusProgram);
    // A click on the other window while the box is modal beeps and changes nothing.
    inputMousePosition(other->client().left + 10, other->client().top + 10);
    inputMouseButton(0, true);
    inputMouseButton(0, false);
    inputKey(kKeyEnter, true);
    int extra = -1;
    // extra is preset to -1 so the expectation can show that runModal writes 0 into it when the
    // loop ends through endModal.
    const int result = runModal(box, 1 | 4, &extra);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_TRUE(otherField->events.empty());
    EXPECT_EQ(rootOf(0)->firstChild(), box);
    EXPECT_FALSE(isModal(box));
    // No handler is left on the stack, and the box is neither modal nor moved out of the front
    // position afterwards.
    EXPECT_EQ(handlerDepth(), 0);
    // The frame step right after a modal ends handles no events.
    inputKey('X', true);
    // The first step after a modal ends returns 0 and leaves the new key queued; the next step
    // handles it.
    EXPECT_EQ(frameStep(), 0);
    EXPECT_EQ(queuedEventCount(), 1);
    ui.step();
    EXPECT_EQ(queuedEventCount(), 0);
}

TEST(Dispatch, ANestedModalLoopStopsWhenTheQueueIsEmpty) {
    UiHarness ui(kSkinned);
    Widget* main = makeTitledWindow("Main", {100, 100, 400, 300});
    Recorder* field = new Recorder(main, "Field");
    Widget* dialog = makeTitledWindow("Dialog", {150, 150, 350, 250});
    dialog->setVisible(false);
    Recorder* dialogField = new Recorder(dialog, "DialogField");
    int results = 0;
    // runModal is called from inside the key handler, so the nested loop runs while the outer step
    // is still handling 'D'.
    field->onKey = [&](const Event& e) {
        if (e.key() == 'D' && e.pressed()) {
            dialog->setVisible(true);
            results += runModal(dialog, 1);
            dialog->setVisible(false);
        }
        return 1;
    };
    dialogField->onKey = [](const Event& e) {
        if (e.key() == kKeyEscape && e.pressed())
            endModal(5);
        return 1;
    };
    dialogField->setFocus(kFocusProgram);
    // The main field's focus is set last, so it holds the focus when 'D' arrives.
    field->setFocus(kFocusProgram);
    // Three events in one step: the first opens the dialog, whose own loop takes the
    // other two. The outer step must not handle anything more afterwards.
    inputKey('D', true);
    inputKey(kKeyEscape, true);
    inputKey('B', true);
    ui.step();
    EXPECT_EQ(results, 5);
    int bs = 0;
    for (const Event& e : field->events)
        bs += e.key() == 'B';
    for (const Event& e : dialogField->events)
        bs += e.key() == 'B';
    // 'B' must be handled exactly once across both fields, either by the dialog's loop or
    // afterwards, never by both.
    EXPECT_EQ(bs, 1);
    EXPECT_EQ(queuedEventCount(), 0);
}

TEST(Dispatch, QuitIsRefusedDuringModalsAndAskedOtherwise) {
    {
        UiHarness ui(kSkinned);
        // An answer of 0 to the quit question refuses it, so the program keeps running; 1 accepts
        // the next request.
        ui.quitAnswer = 0;
        inputCloseRequest();
        ui.step();
        EXPECT_TRUE(isRunning());
        ui.quitAnswer = 1;
        // Alt+F4 is a close request too.
        ui.keyDown(0x7C);
        ui.keyDown(kKeyF4);
        ui.step();
        EXPECT_FALSE(isRunning());
    }
    {
        UiHarness ui(kSkinned);
        Widget* box = makeTitledWindow("Box", {100, 100, 400, 300});
        Recorder* f = new Recorder(box, "F");
        f->onKey = [](const Event& e) {
            if (e.key() == kKeyEscape)
                endModal(1);
            return 1;
        };
        f->setFocus(kFocusProgram);
        // A close request queued ahead of the Escape meets the modal loop, which beeps and refuses
        // it without asking.
        inputCloseRequest();
        inputKey(kKeyEscape, true);
        runModal(box, 1);
        EXPECT_EQ(ui.beeps, 1);
        EXPECT_TRUE(isRunning());
    }
    {
        // A modal pushed with the cancel-on-quit flag is ended, then the quit goes on.
        UiHarness ui(kSkinned);
        Widget* box = makeTitledWindow("Box", {100, 100, 400, 300});
        // The close request is only queued on the first pump, which falls inside the modal loop
        // started below.
        ui.beforePump = [&] {
            if (ui.pumps == 1)
                inputCloseRequest();
        };
        int extra = 0;
        // The loop started with flag 8 returns 0 and reports 1 through extra when a quit ends it.
        EXPECT_EQ(runModal(box, 8, &extra), 0);
        EXPECT_EQ(extra, 1);
        // At most four steps are given for the pending quit to stop the program; the loop stops as
        // soon as it has.
        for (int i = 0; i < 4 && isRunning(); ++i)
            ui.step();
        EXPECT_FALSE(isRunning());
        EXPECT_EQ(ui.beeps, 0);
    }
}

TEST(Dispatch, GlobalKeysCycleAndCloseWindows) {
    UiHarness ui(kSkinned);
    Widget* a = makeTitledWindow("A", {100, 100, 400, 300});
    Widget* b = makeTitledWindow("B", {150, 150, 450, 350});
    Recorder* fa = new Recorder(a, "FA");
    Recorder* fb = new Recorder(b, "FB");
    b->raise();
    fb->setFocus(kFocusProgram);
    // F11 cycles the windows: afterwards A is first, B is last, and the focus moves into A's
    // field.
    ui.key(kKeyF11);
    EXPECT_EQ(rootOf(0)->firstChild(), a);
    EXPECT_EQ(rootOf(0)->lastChild(), b);
    EXPECT_EQ(focusWidget(), fa);
    // Ctrl+W closes the window that has the close button and the focus inside it.
    ui.keyDown(0x76);
    ui.keyDown('W');
    ui.keyUp('W');
    ui.keyUp(0x76);
    EXPECT_EQ(findWidget("A"), nullptr);
    EXPECT_TRUE(findWidget("B"));
    // F10 opens and closes the overview, which swallows other events.
    ui.key(kKeyF10);
    EXPECT_TRUE(overviewActive());
    ui.advance(1);
    ui.step();
    ui.key(kKeyF10);
    ui.advance(1);
    ui.step();
    EXPECT_FALSE(overviewActive());
    // Closing the overview leaves no handler pushed, just as a finished modal loop does.
    EXPECT_EQ(handlerDepth(), 0);
    // Escape leaves it too, picking no window.
    ui.key(kKeyF10);
    ui.advance(1);
    ui.step();
    ui.key(kKeyEscape);
    ui.advance(1);
    ui.step();
    EXPECT_FALSE(overviewActive());
    EXPECT_EQ(handlerDepth(), 0);
    EXPECT_TRUE(findWidget("B"));
}

TEST(Dispatch, DragsDropOnAcceptingWidgetsAndRefuseASecondDrag) {
    UiHarness ui(kSkinned);
    Widget* w = makeTitledWindow("W", {100, 100, 600, 400});
    Recorder* source = new Recorder(w, "Source");
    source->setFrame({0, 0, 100, 100});
    Recorder* target = new Recorder(w, "Target");
    target->setFrame({200, 0, 300, 100});
    std::vector<int> phases;
    ui.moveTo(source->client().left + 5, source->client().top + 5);
    // The first drag starts and returns 1; while it is active, a second startDrag returns 0.
    ASSERT_EQ(
        startDrag(source, new DragPayload,
                  [&](int32_t, int32_t, int32_t, int32_t, int phase) { phases.push_back(phase); }),
        1);
    EXPECT_EQ(startDrag(source, nullptr), 0);
    ui.moveTo(target->client().left + 5, target->client().top + 5);
    // Over a widget whose acceptDrop answers nonzero, the cursor shows that the drop would be
    // accepted.
    EXPECT_EQ(currentCursor(), CursorShape::DropAccepted);
    target->accepting = 1;
    ui.release();
    EXPECT_EQ(target->drops, 1);
    // Over the course of the drag, the source's callback sees phases 0, 1 and 2 in that order.
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(dragActive());
}

TEST(Dispatch, DroppedFilesGoToTheWidgetUnderThePointerOrItsAncestors) {
    UiHarness ui(kSkinned);
    // A Recorder that logs each list of dropped paths and reports whether it took them through
    // takes.
    struct Taker : Recorder {
        using Recorder::Recorder;
        bool takes = true;
        std::vector<std::vector<std::string>> dropped;
        bool filesDropped(const std::vector<std::string>& paths) override {
            dropped.push_back(paths);
            return takes;
        }
    };
    Widget* w = makeTitledWindow("W", {100, 100, 600, 400});
    auto* outer = new Taker(w, "Outer");
    outer->setFrame({0, 0, 300, 200});
    auto* inner = new Taker(outer, "Inner");
    inner->setFrame({10, 10, 60, 60});
    const std::vector<std::string> paths = {"/tmp/a.png", "/tmp/b tag"};

    ui.moveTo(inner->client().left + 5, inner->client().top + 5);
    inputFilesDropped(paths);
    ui.step();
    EXPECT_EQ(inner->dropped, (std::vector<std::vector<std::string>>{paths}));
    EXPECT_TRUE(outer->dropped.empty());

    // A refusal still reaches inner and is logged there, then the same paths are offered to outer.
    inner->takes = false; // refused: offered to the parent
    inputFilesDropped({"/tmp/c"});
    ui.step();
    EXPECT_EQ(inner->dropped.size(), 2u);
    ASSERT_EQ(outer->dropped.size(), 1u);
    EXPECT_EQ(outer->dropped[0], std::vector<std::string>{"/tmp/c"});

    // While another window is modal, a drop outside it reaches nobody.
    Widget* box = makeTitledWindow("Box", {700, 100, 900, 300});
    // The pointer is still over inner, outside the box, and both the drop and the Escape are
    // queued before the modal loop runs.
    inputFilesDropped({"/tmp/d"});
    inputKey(kKeyEscape, true);
    auto* inBox = new Recorder(box, "InBox");
    inBox->setFrame({0, 0, 50, 50});
    inBox->onKey = [](const Event&) {
        endModal(0);
        return 1;
    };
    inBox->setFocus(kFocusProgram);
    runModal(box, 1, nullptr);
    EXPECT_EQ(inner->dropped.size(), 2u);
    EXPECT_EQ(outer->dropped.size(), 1u);
}

TEST(Dispatch, RelativeMouseReportsOffsetsFromTheCentre) {
    UiHarness ui(kSkinned);
    std::vector<std::pair<int, int>> warps;
    std::vector<bool> shown;
    // Both hooks are replaced by recorders, so pointer warps and show or hide calls can be checked
    // without a real screen.
    uiHooks().warpPointer = [&](int x, int y) { warps.push_back({x, y}); };
    uiHooks().showPointer = [&](bool visible) { shown.push_back(visible); };
    Recorder* r = new Recorder(nullptr, "R");
    r->setFrame({0, 0, 1024, 768});
    r->setVisible(true);
    ui.moveTo(300, 200);
    // Turning relative mode on hides the pointer and warps it to the screen centre: 512, 384 on
    // this 1024 by 768 screen.
    setRelativeMouse(true);
    ASSERT_EQ(warps.size(), 1u);
    EXPECT_EQ(warps[0], std::make_pair(512, 384));
    inputMousePosition(512, 384); // the warp itself: no event
    EXPECT_EQ(queuedEventCount(), 0);
    // Three pixels up and five right of the centre reads as 5, -3 after the step.
    inputMousePosition(517, 381);
    ui.step();
    int32_t x = 0, y = 0;
    mousePosition(x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -3);
    // Turning relative mode off warps the pointer back to where it was before, 300, 200, and shows
    // it again.
    setRelativeMouse(false);
    EXPECT_EQ(warps.back(), std::make_pair(300, 200));
    ui.step();
    mousePosition(x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(shown, (std::vector<bool>{false, true}));
}

TEST(Repaint, HoverLookChangeRedrawsOnlyThatWidget) {
    UiHarness ui(kSkinned);
    struct HoverButton : Widget {
        HoverButton(Widget* p) : Widget(kVisible, p) {}
        bool lit = false;
        // Invalidates only when first lit, so moving within the button marks nothing dirty.
        void mouseMove(const Event&) override {
            if (!lit) {
                lit = true;
                invalidateFrame();
            }
        }
        // Leaving the button turns it dark and marks its frame dirty again.
        void mouseLeft() override {
            lit = false;
            invalidateFrame();
        }
    };
    Widget* w = makeTitledWindow("W", {100, 100, 500, 400});
    HoverButton* a = new HoverButton(w);
    a->setFrame({10, 10, 90, 32});
    HoverButton* b = new HoverButton(w);
    b->setFrame({110, 10, 190, 32});
    ui.step();
    // Idle: nothing dirty, nothing drawn.
    EXPECT_EQ(frameStep(), 0);
    EXPECT_EQ(frameStep(), 0);
    inputMousePosition(a->client().left + 5, a->client().top + 5);
    EXPECT_EQ(frameStep(), 1);
    ASSERT_EQ(lastDrawnRects().size(), 1u);
    // The single rectangle drawn is exactly the lit button's frame.
    EXPECT_EQ(lastDrawnRects()[0], a->frame());
    // Drawn: the widgets under the rectangle (desktop, window, button), not the other.
    const auto& drawn = lastDrawnWidgets();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), a), drawn.end());
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), b), drawn.end());
    // Moving within the button changes nothing.
    inputMousePosition(a->client().left + 6, a->client().top + 5);
    EXPECT_EQ(frameStep(), 0);
    // Moving to the other button redraws both buttons only.
    inputMousePosition(b->client().left + 6, b->client().top + 5);
    // Leaving a and entering b mark two frames in one step: a going dark and b lighting up.
    EXPECT_EQ(frameStep(), 1);
    EXPECT_EQ(lastDrawnRects().size(), 2u);
}

// A view that paints its whole client (a 3D view): where a redrawn rectangle lies in its
// shown client, nothing beneath it is drawn; what lies in front of it still is.
TEST(Repaint, AnOpaqueClientHidesWhatIsBeneathIt) {
    UiHarness ui(kSkinned);
    struct View : Widget {
        explicit View(Widget* parent) : Widget(kVisible, parent) { setTitle("view"); }
        bool opaqueClient() const override { return true; }
    };
    Widget* below = makeTitledWindow("below", {50, 50, 450, 350});
    Widget* window = makeTitledWindow("window", {100, 100, 500, 400});
    window->raise();
    View* view = new View(window);
    view->setFrame({0, 0, 300, 200});
    Widget* front = makeTitledWindow("front", {350, 250, 600, 500});
    front->raise();
    ui.step();
    const Rect inside = view->client();
    struct Case {
        const char* name;
        Rect rect;
        bool viewShown;
        std::vector<std::string> drawn, notDrawn;
    };
    const Case cases[] = {
        {"inside the view",
         rectXYWH(inside.left + 10, inside.top + 10, 50, 40),
         true,
         {"view"},
         {"layer0", "below", "window", "front"}},
        {"across the view's edge",
         rectXYWH(inside.left - 5, inside.top + 10, 50, 40),
         true,
         {"layer0", "below", "window", "view"},
         {"front"}},
        {"inside the view, under a window in front",
         rectXYWH(inside.right - 20, inside.bottom - 20, 15, 15),
         true,
         {"view", "front"},
         {"layer0", "below", "window"}},
        {"inside the hidden view",
         rectXYWH(inside.left + 10, inside.top + 10, 50, 40),
         false,
         {"layer0", "below", "window"},
         {"view", "front"}},
    };
    // The third case only tests anything if its rectangle actually overlaps the front window.
    ASSERT_TRUE(front->frame().intersects(cases[2].rect));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The visibility change gets its own step first, so the frameStep below draws only the
        // case's rectangle.
        view->setVisible(c.viewShown);
        ui.step();
        invalidateRect(c.rect);
        ASSERT_EQ(frameStep(), 1);
        std::vector<std::string> drawn;
        for (const Widget* w : lastDrawnWidgets())
            drawn.push_back(w->title());
        for (const std::string& name : c.drawn)
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), name), drawn.end()) << name;
        for (const std::string& name : c.notDrawn)
            EXPECT_EQ(std::find(drawn.begin(), drawn.end(), name), drawn.end()) << name;
    }
    (void)below;
}

TEST(Repaint, TheThirtyThirdRectangleAsksForAFullRedraw) {
    UiHarness ui(kSkinned);
    ui.step();
    for (int i = 0; i < 32; ++i)
        invalidateRect(rectXYWH(i * 20, 0, 10, 10));
    EXPECT_EQ(dirtyRects().size(), 32u);
    EXPECT_FALSE(fullRedrawRequested());
    invalidateRect(rectXYWH(0, 0, 5, 5)); // inside an existing one: nothing
    EXPECT_EQ(dirtyRects().size(), 32u);
    // A 33rd disjoint rectangle doesn't fit; instead a full redraw is requested, drawn as the
    // single screen rectangle.
    invalidateRect(rectXYWH(0, 100, 10, 10));
    EXPECT_TRUE(fullRedrawRequested());
    ui.step();
    EXPECT_EQ(lastDrawnRects().size(), 1u);
    EXPECT_EQ(lastDrawnRects()[0], screenRect());
    // A rectangle that holds others replaces them; off-screen parts are cut.
    invalidateRect(rectXYWH(10, 10, 5, 5));
    invalidateRect(rectXYWH(20, 10, 5, 5));
    // The wide rectangle holds both small ones and replaces them; it is cut at the screen's right
    // edge, 1024.
    invalidateRect({0, 0, 5000, 40});
    ASSERT_EQ(dirtyRects().size(), 1u);
    EXPECT_EQ(dirtyRects()[0], (Rect{0, 0, 1024, 40}));
}

// A widget that changes with time and asks for the step it needs from its tick.
struct Animated : Widget {
    explicit Animated(Widget* parent) : Widget(kVisible, parent) {}
    double due = 0;
    int ticks = 0;
    // Each tick counts itself, and a positive due asks for a step at that time; 0 asks for
    // nothing.
    void tick() override {
        ++ticks;
        if (due > 0)
            requestStepAt(due);
    }
};

TEST(StepRequests, TheLoopMayRestUntilTheEarliestStepAskedFor) {
    UiHarness ui;
    Widget* window = makeTitledWindow("Waves", {100, 100, 300, 300});
    auto* a = new Animated(window);
    auto* b = new Animated(window);
    // Settling then stepping leaves nothing dirty and no request, so the rest time is infinite.
    ui.settle();
    ui.step();
    // Nothing asked for, nothing to draw: wait for input.
    EXPECT_EQ(nextStepTime(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(secondsUntilNextStep(), std::numeric_limits<double>::infinity());

    a->due = ui.now + 0.5;
    // b's request, 0.2 s ahead, is earlier than a's 0.5 s, so it is the one kept.
    b->due = ui.now + 0.2;
    ui.step();
    EXPECT_DOUBLE_EQ(nextStepTime(), b->due) << "the earliest of the two";
    EXPECT_NEAR(secondsUntilNextStep(), 0.2, 1e-9);
    // A later request changes nothing; NaN is ignored.
    requestStepAt(ui.now + 3);
    requestStepAt(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(nextStepTime(), b->due);

    // Before the moment a step keeps the request; at it the step answers it, and the widgets
    // that go on ask again.
    ui.advance(0.1);
    ui.step();
    EXPECT_DOUBLE_EQ(nextStepTime(), b->due);
    // Just past b's moment: the step answers it, b stops asking, and a's standing request becomes
    // the next step time.
    ui.advance(0.1 + 1e-9);
    b->due = 0;
    ui.step();
    EXPECT_DOUBLE_EQ(nextStepTime(), a->due);
    a->due = 0;
    ui.advance(1);
    ui.step();
    EXPECT_EQ(nextStepTime(), std::numeric_limits<double>::infinity());
    EXPECT_GT(a->ticks, 3);

    // Work waiting: no rest at all.
    window->invalidateClient();
    EXPECT_EQ(secondsUntilNextStep(), 0);
    ui.step();
    EXPECT_EQ(secondsUntilNextStep(), std::numeric_limits<double>::infinity());
    postEvent(Event{});
    EXPECT_EQ(secondsUntilNextStep(), 0);
    // Settling lets the posted empty event be handled before the harness ends.
    ui.settle();
}

TEST(StepRequests, AFlashAsksForTheStepThatEndsIt) {
    UiHarness ui;
    Widget* window = makeTitledWindow("Flash", {100, 100, 300, 300});
    ui.settle();
    ui.step();
    // The flash itself asks for a step at the moment it should end, kFlashSeconds from now.
    flashWidget(window);
    EXPECT_DOUBLE_EQ(nextStepTime(), ui.now + kFlashSeconds);
    ui.advance(kFlashSeconds);
    ui.step();
    EXPECT_EQ(flashingWidget(), nullptr);
}

TEST(TitleBars, ANewTitleRedrawsOnlyTheBarAndWhatIsUnderAnOpaqueBarIsNotDrawn) {
    UiHarness ui(kSkinned);
    Widget* back = makeTitledWindow("Back", {50, 50, 600, 500});
    auto* inside = new Recorder(back, "Inside");
    inside->setFrame({0, 0, 500, 400});
    Widget* front = makeTitledWindow("Front", {100, 60, 500, 400});
    front->raise();
    ui.settle();
    ui.step();
    // Changing the title marks only the title bar dirty, and the bar lies within the window's
    // frame.
    front->setTitle("Front (Frame 2)");
    ASSERT_EQ(dirtyRects().size(), 1u);
    EXPECT_EQ(dirtyRects()[0], front->titleBarRect()) << "the border stays as it was";
    EXPECT_TRUE(front->frame().containsRect(front->titleBarRect()));
    ui.step();
    const std::vector<Widget*>& drawn = lastDrawnWidgets();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), front), drawn.end());
    // Only when both the active and the inactive title pieces of the skin are opaque must the
    // widgets under the bar be left undrawn.
    if (pieceOpaque(kSkinTitleActive) && pieceOpaque(kSkinTitleInactive)) {
        EXPECT_EQ(std::find(drawn.begin(), drawn.end(), back), drawn.end());
        EXPECT_EQ(std::find(drawn.begin(), drawn.end(), inside), drawn.end());
    }
}

} // namespace
} // namespace kel
