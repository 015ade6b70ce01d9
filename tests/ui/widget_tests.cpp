/*
 * Tests of the widget tree through UiHarness: each test builds windows and controls under the
 * layer roots, drives them with synthetic pointer and key input, and checks the resulting tree,
 * hover, focus, keyboard window and frames. Probe is a focusable control that counts presses and
 * records whether it already had the focus, so a test can see where a click landed. Closing only
 * queues a widget, and processDeletions, a later harness step or a nested pump destroys it;
 * several tests check the state between those two moments. Most tests use kSkinned, so title
 * buttons, border width and text widths are the program's real ones.
 */
#include <gtest/gtest.h>

#include "tests/support/uiharness.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/skin.h"

namespace kel {
namespace {

using test::makeTitledWindow;
using test::UiHarness;

// The program's own font and skin: these tests check the real title bars and metrics.
const UiHarness::Options kSkinned{.programFont = true, .skin = true};

// A focusable control that records what reached it.
struct Probe : Widget {
    // Visible and focusable so it can be hovered, clicked and given the keyboard; the title lets
    // ui.click("Name") and findWidget find it.
    explicit Probe(Widget* parent, const char* name) : Widget(kVisible | kFocusable, parent) {
        setTitle(name);
    }
    int buttons = 0, keys = 0, chars = 0, focusGains = 0, leaves = 0;
    // Read at the press, so it shows whether the focus had already moved to the probe before the
    // button event reached it.
    bool focusedAtClick = false;
    std::string typed;
    // Counts presses only, so one full click adds exactly one.
    void mouseButton(const Event& e) override {
        if (e.pressed()) {
            ++buttons;
            focusedAtClick = isFocused();
        }
    }
    // Claims every key by returning 1; UndoWindow in the controls tests returns 0 for keys it
    // leaves alone.
    int keyEvent(const Event& e) override {
        ++keys;
        return 1;
    }
    // Appends each character as one byte; char() keeps only the low 8 bits of a larger code.
    int charEvent(const Event& e) override {
        typed += char(e.character());
        return 1;
    }
    FocusReply focusGained(Widget*, int) override {
        ++focusGains;
        return {};
    }
    void mouseLeft() override { ++leaves; }
};

// Right after setup the top root holds layer1 first and layer0 last, and both hover and focus rest
// on layer 0's root.
TEST(WidgetTree, RootHasTwoLayersAndNewWidgetsJoinLayerZero) {
    UiHarness ui(kSkinned);
    // rootOf(-1) gives the root above both layers, whose two children are the layer roots.
    Widget* root = rootOf(-1);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->title(), "root");
    EXPECT_STREQ(root->firstChild()->title(), "layer1");
    EXPECT_STREQ(root->lastChild()->title(), "layer0");
    EXPECT_EQ(hoverWidget(), rootOf(0));
    EXPECT_EQ(focusWidget(), rootOf(0));
    // A null parent files a widget under a layer root: flags without kLayer1 pick layer 0, kLayer1
    // picks layer 1.
    Widget* a = new Widget(0, nullptr);
    Widget* b = new Widget(kLayer1, nullptr);
    EXPECT_EQ(a->parent(), rootOf(0));
    EXPECT_EQ(b->parent(), rootOf(1));
    // Without kVisible a new widget starts hidden, yet it is enabled by default.
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(a->isEnabled());
    Widget* c = new Widget(kVisible, a);
    EXPECT_EQ(c->parent(), a);
    EXPECT_EQ(a->childCount(), 1);
    EXPECT_EQ(c->edges(), 15u);
}

// Each case probes one point of a 400 by 300 titled window and names the part hitTest must report;
// a corner reports the two edge bits ORed together.
TEST(WidgetTree, HitTestFindsEveryPartOfAWindow) {
    UiHarness ui(kSkinned);
    Widget* w = makeTitledWindow("Parts", {100, 100, 400, 300});
    const Rect f = w->frame();
    const int32_t b = borderWidth();
    // The title buttons run right to left, close, maximise, minimise, each ending at or before the
    // left of the one to its right.
    const Rect close = w->titleButton(kPartClose), max = w->titleButton(kPartMaximise),
               min = w->titleButton(kPartMinimise);
    ASSERT_FALSE(close.empty());
    EXPECT_LT(max.right, close.left + 1);
    EXPECT_LT(min.right, max.left + 1);
    struct Case {
        int32_t x, y, part;
    } cases[] = {
        {f.left - 1, f.top + 50, kPartNone},
        {f.right, f.top + 50, kPartNone},
        {w->client().left + 5, w->client().top + 5, kPartClient},
        {f.left + 40, f.top + b + 5, kPartTitle},
        {close.left + 2, close.top + 2, kPartClose},
        {max.left + 2, max.top + 2, kPartMaximise},
        {min.left + 2, min.top + 2, kPartMinimise},
        {f.left, f.top + 60, kPartLeft},
        {f.right - 1, f.top + 60, kPartRight},
        {f.left + 60, f.top, kPartTop},
        {f.left + 60, f.bottom - 1, kPartBottom},
        {f.left, f.top, kPartLeft | kPartTop},
        {f.right - 1, f.bottom - 1, kPartRight | kPartBottom},
        {f.right - 1, f.top, kPartRight | kPartTop},
        {f.left, f.bottom - 1, kPartLeft | kPartBottom},
    };
    // The coordinates go with any failure so the wrong case is easy to spot.
    for (const Case& c : cases)
        EXPECT_EQ(w->hitTest(c.x, c.y), c.part) << c.x << "," << c.y;
    // A window without a thick border: the frame outside the client is inactive.
    Widget* plain = new Widget(kVisible | kThinBorder, nullptr);
    // With kThinBorder and no title bar, a point on the frame but outside the client, here the
    // left edge at (10, 30), reports kPartInactive instead of an edge.
    plain->setFrame({10, 10, 50, 50});
    EXPECT_EQ(plain->hitTest(10, 30), kPartInactive);
}

TEST(WidgetTree, MaximiseMinimiseAndRestore) {
    UiHarness ui(kSkinned);
    Widget* w = makeTitledWindow("Ops", {100, 120, 500, 420});
    const Rect normal = w->frame();
    // Maximising makes the frame equal layer 0's client area; a second toggle puts back the frame
    // saved before it.
    w->maximiseToggle();
    EXPECT_EQ(w->windowState(), kStateMaximised);
    EXPECT_EQ(w->frame(), rootOf(0)->client());
    w->maximiseToggle();
    EXPECT_EQ(w->windowState(), kStateNormal);
    EXPECT_EQ(w->frame(), normal);

    // Minimising keeps the width and shrinks the frame to the fixed height asserted below.
    w->minimise(1);
    EXPECT_EQ(w->windowState(), kStateMinimised);
    EXPECT_EQ(w->frame().width(), normal.width());
    EXPECT_EQ(w->frame().height(), 30);
    // Double-clicking the title restores the previous size.
    ui.clickAt(w->frame().left + 30, w->frame().top + 10);
    ui.advance(0.05);
    ui.press();
    ui.release();
    EXPECT_EQ(w->windowState(), kStateNormal);
    EXPECT_EQ(w->frame(), normal);

    // Minimising a maximised window restores it first.
    w->maximiseToggle();
    w->minimise(-1);
    EXPECT_EQ(w->windowState(), kStateMinimised);
    // The second minimise(-1) undoes the minimise, and the frame is the normal one, not the
    // maximised one the window had before minimising.
    w->minimise(-1);
    EXPECT_EQ(w->frame(), normal);
}

// A title button acts only when both press and release fall on it; moving off while held clears
// pressedTitleButton and the release then does nothing.
TEST(WidgetTree, TitleButtonsWorkOnReleaseOverTheButton) {
    UiHarness ui(kSkinned);
    Widget* w = makeTitledWindow("Buttons", {100, 100, 400, 300});
    Rect max = w->titleButton(kPartMaximise);
    ui.moveTo(max.left + 3, max.top + 3);
    ui.press();
    EXPECT_EQ(w->pressedTitleButton(), kPartMaximise);
    ui.moveTo(max.left - 30, max.top + 3); // off the button: not pressed any more
    EXPECT_EQ(w->pressedTitleButton(), 0);
    ui.release();
    EXPECT_EQ(w->windowState(), kStateNormal);
    // A second's pause keeps the next press from pairing with the last release into a double
    // click.
    ui.advance(1);
    ui.moveTo(max.left + 3, max.top + 3);
    ui.press();
    ui.release();
    EXPECT_EQ(w->windowState(), kStateMaximised);
    ui.advance(1);
    Rect close = w->titleButton(kPartClose);
    ui.clickAt(close.left + 3, close.top + 3);
    EXPECT_EQ(findWidget("Buttons"), nullptr);
}

TEST(WidgetTree, DraggingMovesAndResizesWithinLimits) {
    UiHarness ui(kSkinned);
    Widget* w = makeTitledWindow("Drag", {100, 100, 400, 300});
    const Rect start = w->frame();
    // Pressing 10 pixels below the frame top lands on the title, so the drag moves the whole
    // window, here 30 right and 40 down.
    ui.moveTo(start.left + 50, start.top + 10);
    ui.press();
    ui.moveTo(start.left + 80, start.top + 50);
    ui.release();
    EXPECT_EQ(w->frame(), start.translated(30, 40));
    // Upwards the title bar stops at the top of layer 0.
    ui.advance(1);
    const Rect s2 = w->frame();
    ui.moveTo(s2.left + 50, s2.top + 10);
    ui.press();
    // Dragging to y = -200 would put the title bar above the screen; the window's top is held at
    // layer 0's client top.
    ui.moveTo(s2.left + 50, -200);
    ui.release();
    EXPECT_EQ(w->frame().top, rootOf(0)->client().top);
    // Resizing by the bottom-right corner, and the minimum size holds.
    ui.advance(1);
    const Rect s3 = w->frame();
    ui.moveTo(s3.right - 1, s3.bottom - 1);
    EXPECT_EQ(hoverPart(), kPartRight | kPartBottom);
    EXPECT_EQ(currentCursor(), CursorShape::ResizeDiagonalDown);
    ui.press();
    // The pointer moves 100 right and 50 down from the pixel it pressed on (right - 1, bottom -
    // 1), so the frame grows by exactly that.
    ui.moveTo(s3.right + 99, s3.bottom + 49);
    EXPECT_EQ(w->frame().width(), s3.width() + 100);
    EXPECT_EQ(w->frame().height(), s3.height() + 50);
    // Dragging far up and left would make the frame negative; it is clamped at the minimum size
    // while the left and top edges stay where they were.
    ui.moveTo(s3.left - 500, s3.top - 500);
    ui.release();
    int32_t minW = 0, minH = 0;
    // frameSizeFor with a 0 by 0 client gives the smallest frame the window allows, the limit the
    // drag is clamped to.
    w->frameSizeFor(minW, minH, 0, 0);
    EXPECT_EQ(w->frame().width(), minW);
    EXPECT_EQ(w->frame().height(), minH);
    EXPECT_EQ(w->frame().left, s3.left);
    EXPECT_EQ(w->frame().top, s3.top);
}

TEST(WidgetTree, TheResizeGripResizesOverAChildThatFillsTheClient) {
    UiHarness ui(kSkinned);
    Widget* w = makeTitledWindow("Grip", {100, 100, 400, 300});
    Probe* filling = new Probe(w, "Filling");
    // The child covers the whole client, so only the grip's own rectangle still reaches the window
    // itself.
    filling->setFrame({0, 0, w->client().width(), w->client().height()});
    const Rect grip = w->resizeGripRect();
    ASSERT_FALSE(grip.empty());
    const Rect start = w->frame();
    // Beside the grip the child gets the pointer; on it, the window.
    ui.moveTo(grip.left - 2, grip.top + 1);
    EXPECT_EQ(hoverWidget(), filling);
    ui.moveTo(grip.left + 1, grip.top + 1);
    EXPECT_EQ(hoverWidget(), w);
    EXPECT_EQ(hoverPart(), kPartRight | kPartBottom);
    ui.press();
    // Moving 40 by 20 from the press point grows the frame by 40 by 20, as dragging the
    // bottom-right corner would.
    ui.moveTo(grip.left + 41, grip.top + 21);
    ui.release();
    EXPECT_EQ(w->frame().width(), start.width() + 40);
    EXPECT_EQ(w->frame().height(), start.height() + 20);
}

TEST(WidgetTree, AClickRaisesTheWindowFocusesTheFieldAndReachesIt) {
    UiHarness ui(kSkinned);
    Widget* back = makeTitledWindow("Back", {50, 50, 350, 300});
    Probe* field = new Probe(back, "Field");
    field->setFrame({10, 10, 110, 30});
    Widget* front = makeTitledWindow("Front", {400, 50, 700, 300});
    // Front is raised last, so it is layer 0's first child; firstChild is the front-most window.
    front->raise();
    EXPECT_EQ(rootOf(0)->firstChild(), front);
    // One click on Field raises Back, gives Field the focus before the press is delivered
    // (focusedAtClick), and records Field as Back's focus child.
    ui.click("Field");
    EXPECT_EQ(rootOf(0)->firstChild(), back);
    EXPECT_EQ(focusWidget(), field);
    EXPECT_EQ(field->buttons, 1);
    EXPECT_TRUE(field->focusedAtClick);
    EXPECT_EQ(back->focusChild(), field);
}

// Only the window that has the keyboard draws an active title bar, and Control+W closes
// that one. A window raised without the keyboard (a bitmap window opened from an editor's
// list, which keeps it) stays inactive; a click gives a window the keyboard even when
// nothing in it takes keys; a message box or a menu gives it back to the window it was
// opened over, not to the front one.
TEST(WidgetTree, OnlyTheWindowWithTheKeyboardIsActiveAndControlWClosesIt) {
    UiHarness ui(kSkinned);
    Widget* editor = makeTitledWindow("Editor", {50, 50, 450, 400});
    Probe* list = new Probe(editor, "List");
    list->setFrame({10, 10, 210, 110});
    // Focus set by the program on the list makes Editor the keyboard window.
    list->setFocus(kFocusProgram);
    EXPECT_EQ(keyboardWindow(), editor);

    Widget* picture = makeTitledWindow("Picture", {300, 200, 600, 500});
    picture->raise();
    EXPECT_EQ(rootOf(0)->firstChild(), picture);
    EXPECT_EQ(keyboardWindow(), editor) << "in front, but without the keyboard";
    // This point of Picture's client holds no Probe, yet the click still gives Picture itself the
    // focus and the keyboard.
    ui.clickAt(picture->client().left + 150, picture->client().bottom - 20);
    EXPECT_EQ(focusWidget(), picture);
    EXPECT_EQ(keyboardWindow(), picture);
    // Control+W closes the keyboard window, and the focus goes back to the list that Editor last
    // had focused.
    ui.key('W', kModControl);
    EXPECT_EQ(findWidget("Picture"), nullptr) << "Control+W closes the window in front";
    ASSERT_TRUE(findWidget("Editor"));
    EXPECT_EQ(focusWidget(), list) << "the keyboard goes back to the editor's list";

    // A window in front that never had the keyboard: a box or a menu opened from the
    // editor hands the keyboard back to the editor.
    Widget* other = makeTitledWindow("Other", {300, 200, 600, 500});
    other->raise();
    // The callback runs inside messageBox's modal loop while the box holds the keyboard; Escape
    // there makes messageBox return 1, the index of No.
    ui.script([&] {
        EXPECT_EQ(keyboardWindow(), findWidget("Question"));
        ui.key(kKeyEscape);
    });
    EXPECT_EQ(messageBox("Question", "Really?", {"Yes", "No"}), 1);
    EXPECT_EQ(focusWidget(), list);
    Menu* menu = newMenu(false);
    addMenuItem(menu, "One", nullptr, 1, true);
    ui.script([&] {
        EXPECT_EQ(focusWidget(), menu);
        EXPECT_EQ(keyboardWindow(), editor) << "a menu leaves its window active";
        ui.key(kKeyEscape);
    });
    // Escape dismisses the menu without a choice, so popUpMenu returns -1 and the list gets the
    // focus back.
    EXPECT_EQ(popUpMenu(menu, 100, 100), -1);
    EXPECT_EQ(focusWidget(), list);
    // Other is still in front, but Control+W closes Editor because Editor has the keyboard; Other
    // then becomes the keyboard window.
    ui.key('W', kModControl);
    EXPECT_EQ(findWidget("Editor"), nullptr) << "Control+W closes the window with the keyboard";
    EXPECT_TRUE(findWidget("Other"));
    EXPECT_EQ(keyboardWindow(), other);
}

TEST(WidgetTree, TabWalksTheChainSkipsHiddenAndStopsAfterOneLap) {
    UiHarness ui(kSkinned);
    Widget* w = makeTitledWindow("Tabs", {50, 50, 450, 350});
    Probe* a = new Probe(w, "A");
    Probe* b = new Probe(w, "B");
    Probe* c = new Probe(w, "C");
    // linkTab chains A to B to C; C has no link of its own, yet Tab from C wraps to A, the start
    // of the chain.
    a->linkTab(b);
    b->linkTab(c);
    a->setFocus(kFocusProgram);
    ui.key(kKeyTab);
    EXPECT_EQ(focusWidget(), b);
    ui.key(kKeyTab);
    EXPECT_EQ(focusWidget(), c);
    ui.key(kKeyTab); // wraps to the start of the chain
    EXPECT_EQ(focusWidget(), a);
    // B hidden is skipped, so Tab from A goes straight to C.
    b->setVisible(false);
    ui.key(kKeyTab);
    EXPECT_EQ(focusWidget(), c);
    // Holding Shift walks the chain backwards, from C to A.
    ui.keyDown(kKeyShift);
    ui.key(kKeyTab);
    ui.keyUp(kKeyShift);
    EXPECT_EQ(focusWidget(), a);
    // Nothing else can take the focus: Tab ends without moving (and without hanging).
    c->setEnabled(false);
    ui.key(kKeyTab);
    EXPECT_EQ(focusWidget(), a);
    // A closed loop of links is walked once.
    c->linkTab(a);
    // With B and C still unable to take the focus, the walk round the closed loop ends back at A
    // instead of circling.
    ui.key(kKeyTab);
    EXPECT_EQ(focusWidget(), a);
}

TEST(WidgetTree, ClosingQueuesAndDeletionDestroysAndUnhooks) {
    UiHarness ui(kSkinned);
    // Static so the local struct's destructor can reach it: a local class cannot use the enclosing
    // function's automatic variables.
    static int destroyed = 0;
    struct Counted : Widget {
        using Widget::Widget;
        ~Counted() override { ++destroyed; }
    };
    // Reset because a static keeps its value if the test runs more than once in one process.
    destroyed = 0;
    Widget* keep = makeTitledWindow("Keep", {500, 100, 800, 400});
    Probe* keepField = new Probe(keep, "KeepField");
    keepField->setFocus(kFocusProgram);
    Counted* w = new Counted(kVisible | kTitleBar | kThickBorder | kCloseButton, nullptr);
    w->setTitle("Gone");
    w->setFrame({100, 100, 400, 400});
    Probe* inner = new Probe(w, "Inner");
    inner->setFrame({10, 10, 50, 50});
    inner->setFocus(kFocusProgram);
    // Hover rests on Inner before closing so the test can check that deletion clears it.
    ui.moveTo(w->client().left + 15, w->client().top + 15);
    EXPECT_EQ(hoverWidget(), inner);
    // close(1) returns 1 and marks the window closed, but the Counted destructor has not run yet.
    EXPECT_EQ(w->close(1), 1);
    EXPECT_EQ(w->windowState(), kStateClosed);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(focusWidget(), keepField); // the focus went to the window still shown
    // processDeletions destroys the queued window along with its child, so Inner is gone and hover
    // no longer points at it.
    processDeletions();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(findWidget("Inner"), nullptr);
    EXPECT_NE(hoverWidget(), inner);

    // A refusing window stops closeAllWindows; windows before it are closed.
    struct Refuser : Widget {
        using Widget::Widget;
        int canClose(int) override { return 0; }
    };
    Refuser* r = new Refuser(kVisible, nullptr);
    r->setTitle("Refuser");
    // Refuser goes to the back and First is raised to the front, so closeAllWindows reaches First
    // before Refuser.
    r->lower();
    Widget* first = makeTitledWindow("First", {0, 0, 100, 100});
    first->raise();
    // closeAllWindows returns 0 because Refuser's canClose answered 0.
    EXPECT_EQ(closeAllWindows(), 0);
    EXPECT_EQ(first->windowState(), kStateClosed);
    EXPECT_TRUE(findWidget("Refuser"));
}

TEST(WidgetTree, AWidgetClosedInsideItsOwnHandlerOutlivesTheHandler) {
    UiHarness ui(kSkinned);
    static bool alive = false;
    static bool survived = false;
    struct SelfCloser : Widget {
        SelfCloser() : Widget(kVisible | kFocusable | kCloseButton, nullptr) {
            setTitle("SelfCloser");
            alive = true;
        }
        ~SelfCloser() override { alive = false; }
        int keyEvent(const Event& e) override {
            if (e.key() == 'Q' && e.pressed()) {
                // close queues the widget while its own keyEvent is still running on the stack.
                close(1);
                // Nested loops run deletion passes; this widget must survive them.
                for (int i = 0; i < 3; ++i)
                    uiHooks().pump();
                // Checked inside the handler, after the pumps: the widget must still exist and be
                // in the closed state.
                survived = alive && windowState() == kStateClosed;
            }
            return 1;
        }
    };
    SelfCloser* w = new SelfCloser;
    w->setFrame({10, 10, 100, 100});
    w->setFocus(kFocusProgram);
    // keyDown sends only the press, which is the only event the handler reacts to.
    ui.keyDown('Q');
    EXPECT_TRUE(survived);
    // Once the handler has returned, the next harness step deletes it.
    ui.step();
    EXPECT_FALSE(alive);
}

TEST(WidgetTree, CloseAllWindowsSurvivesDeletionsInsideCanClose) {
    UiHarness ui(kSkinned);
    struct Asker : Widget {
        using Widget::Widget;
        int canClose(int reason) override {
            processDeletions(); // what the pump of a "Save?" box does
            return Widget::canClose(reason);
        }
    };
    // Last is made first and the others are raised after it, so front to back the order is First,
    // ClosedEarlier, Last.
    Widget* last = makeTitledWindow("Last", {0, 0, 100, 100});
    Widget* closedEarlier = makeTitledWindow("ClosedEarlier", {0, 0, 100, 100});
    closedEarlier->raise();
    Asker* first = new Asker(kVisible, nullptr);
    first->setTitle("First");
    first->raise();
    // close(0) queues ClosedEarlier; First's canClose then runs processDeletions, which deletes
    // the very sibling closeAllWindows would visit next.
    closedEarlier->close(0); // queued, still in the tree behind First
    ASSERT_EQ(first->nextSibling(), closedEarlier);
    // closeAllWindows still returns 1 and closes First and Last, so its walk must not rely on the
    // deleted sibling.
    EXPECT_EQ(closeAllWindows(), 1);
    EXPECT_FALSE(findWidget("First"));
    EXPECT_FALSE(findWidget("Last"));
    EXPECT_EQ(rootOf(0)->firstChild(), nullptr);
    (void)last;
}

TEST(WidgetTree, CascadeAndScreenResize) {
    UiHarness ui(kSkinned);
    int32_t x = 0, y = 0;
    // Each call moves the next window position on: x goes from 0 to 64, then to 112.
    cascadePosition(x, y);
    EXPECT_EQ(x, 64);
    EXPECT_EQ(y, 64);
    cascadePosition(x, y);
    EXPECT_EQ(x, 112);
    for (int i = 0; i < 10; ++i)
        cascadePosition(x, y);
    EXPECT_LE(y + 560, 768 + 64);

    Widget* big = makeTitledWindow("Big", {10, 10, 300, 300});
    big->maximiseToggle();
    Widget* splash = new Widget(kVisible | kCentreOnResize, nullptr);
    splash->setFrame({0, 0, 200, 100});
    splash->centre();
    // The maximised window follows the new screen size, and the kCentreOnResize splash is centred
    // again: (1280 - 200) / 2 = 540 and (1000 - 100) / 2 = 450.
    screenResized(1280, 1000);
    EXPECT_EQ(big->frame(), (Rect{0, 0, 1280, 1000}));
    EXPECT_EQ(splash->frame(), (Rect{540, 450, 740, 550}));
    // A zero width is ignored, so the screen stays 1280 by 1000.
    screenResized(0, 500); // ignored
    EXPECT_EQ(screenRect(), (Rect{0, 0, 1280, 1000}));
}

TEST(WidgetTree, FlagsChangedOnlyWhenBitsChange) {
    UiHarness ui(kSkinned);
    struct Watch : Widget {
        using Widget::Widget;
        std::vector<uint32_t> masks;
        void flagsChanged(uint32_t mask) override {
            masks.push_back(mask);
            // Passes on to the base so its own reaction to the change still happens.
            Widget::flagsChanged(mask);
        }
    };
    Watch* w = new Watch(0, nullptr);
    // The first add turns kVisible on and reports that bit; the repeated add and the removal of an
    // absent kShadow change nothing and report nothing.
    w->addFlags(kVisible);
    w->addFlags(kVisible);
    w->removeFlags(kShadow);
    // XOR toggles both bits at once, and the mask reported is the set of bits that changed.
    w->setFlags(w->flags() ^ (kShadow | kThinBorder));
    ASSERT_EQ(w->masks.size(), 2u);
    EXPECT_EQ(w->masks[0], kVisible);
    EXPECT_EQ(w->masks[1], kShadow | kThinBorder);
}

TEST(WidgetTitles, ALongTitleLosesTheEndOfItsTextButNeverTheModifiedMark) {
    UiHarness ui(kSkinned);
    const Font* font = ui.font();
    const std::string name = "Thirty-one characters long name"; // the longest tag name
    ASSERT_EQ(name.size(), 31u);
    const std::string info = "Tag Info: " + name;
    // full is the width of the whole title with its mark, the widest case.
    const int32_t full = textWidth(font, (info + "*").c_str(), 1);
    struct Case {
        std::string title;
        int32_t width;
        std::string expectEnd; // empty: the title is unchanged
    } cases[] = {
        {info + "*", full, ""},  {info + "*", full - 1, "...*"}, {info + "*", full / 2, "...*"},
        {info, full / 2, "..."}, {info + "*", 3, "*"}, // narrower than the mark: the mark alone
    };
    for (const Case& c : cases) {
        const std::string shown = fitTitle(font, c.title.c_str(), 1, c.width);
        if (c.expectEnd.empty()) {
            EXPECT_EQ(shown, c.title);
            continue;
        }
        ASSERT_GE(shown.size(), c.expectEnd.size()) << c.width;
        EXPECT_EQ(shown.substr(shown.size() - c.expectEnd.size()), c.expectEnd) << c.width;
        // Below 10 pixels only the mark is expected, so the whole result must equal the expected
        // end.
        if (c.width < 10) {
            EXPECT_EQ(shown, c.expectEnd);
            continue;
        }
        // Otherwise the shortened title must fit in the given width.
        EXPECT_LE(textWidth(font, shown.c_str(), 1), c.width) << shown;
        // Cases wider than 100 pixels still keep the "Tag Info: " prefix, so only the end of the
        // name was cut.
        if (c.width > 100) {
            EXPECT_EQ(shown.compare(0, 10, "Tag Info: "), 0) << shown;
        }
    }
}

} // namespace
} // namespace kel
