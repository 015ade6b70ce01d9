// Scroll bars, multi-line text movement, and the clipboard through the real character
// map from a text field.
#include "tests/support/standinfont.h"
#include "tests/support/uiharness.h"

#include "base/charmap.h"
#include "ui/clipboard.h"
#include "ui/scrollview.h"
#include "ui/textfield.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

// Each test gets a fresh harness and a 500 by 400 window to hold its views.
struct Scrolling : ::testing::Test {
    UiHarness ui;
    Widget* window = makeWindow(500, 400);
};

// Counts scrolled notifications per axis, using the axis constant as the index.
struct Counting : ScrollView {
    Counting(Widget* parent) : ScrollView(kVisible, parent) {}
    void scrolled(int axis) override { ++calls[axis]; }
    int calls[2] = {0, 0};
};

} // namespace

TEST_F(Scrolling, OffsetsStayWithinTheRange) {
    auto* v = new Counting(window);
    v->setFrame(rectXYWH(0, 0, 200, 200));
    // The offset is clamped to 0 through total minus visible. For example, 100 and 10 asking for
    // 95 gives 90, and negative requests give 0. When the total does not exceed the visible size,
    // the offset stays 0 and no bar is shown.
    struct Case {
        int32_t total, visible, asked, expected;
    } cases[] = {{100, 10, 95, 90}, {100, 10, -4, 0}, {100, 10, 50, 50},
                 {5, 10, 3, 0},     {0, 0, 7, 0},     {100, 100, 1, 0}};
    for (const Case& c : cases) {
        v->setScrollRange(kRangeVTotal | kRangeVVisible | kRangeVOffset, c.total, 0, c.visible);
        v->scrollTo(kScrollVertical, c.asked);
        EXPECT_EQ(v->verticalOffset(), c.expected) << c.total << " " << c.asked;
        EXPECT_EQ(v->barShown(kScrollVertical), c.total > c.visible);
    }
    // Shrinking the total pulls the offset back.
    v->setScrollRange(kRangeVTotal | kRangeVVisible | kRangeVOffset, 100, 80, 10);
    // Only the total changes, so the visible size stays 10. The largest offset becomes 40, the
    // offset of 80 is pulled back to it, and the change is reported through scrolled.
    v->setScrollRange(kRangeVTotal, 50, 0, 0);
    EXPECT_EQ(v->verticalOffset(), 40);
    EXPECT_GT(v->calls[kScrollVertical], 0);
}

TEST_F(Scrolling, ThumbGeometryAndBarParts) {
    auto* v = new Counting(window);
    v->setFrame(rectXYWH(0, 0, 100, 228)); // a vertical track of 200 between the arrows
    v->setScrollRange(kRangeVTotal | kRangeVVisible, 1000, 0, 100);
    const Rect bar = v->barRect(kScrollVertical);
    EXPECT_EQ(bar.width(), kScrollBarSize);
    EXPECT_EQ(bar.height(), 228);
    Rect thumb = v->thumbRect(kScrollVertical);
    EXPECT_EQ(thumb.height(), 20); // 200 * 100 / 1000
    // At offset 0 the thumb starts just below the 14-pixel back arrow.
    EXPECT_EQ(thumb.top, bar.top + 14);
    v->scrollTo(kScrollVertical, 900);
    thumb = v->thumbRect(kScrollVertical);
    // At the largest offset, 900, the thumb ends just above the forward arrow.
    EXPECT_EQ(thumb.bottom, bar.bottom - 14);
    v->scrollTo(kScrollVertical, 450);
    // An offset of 450 is half of 900, so the thumb sits half of its 180 pixels of travel down,
    // which is 90.
    EXPECT_EQ(v->thumbRect(kScrollVertical).top, bar.top + 14 + 90);

    // A thumb is at least 14 long; no thumb on a track shorter than 15.
    v->setScrollRange(kRangeVTotal, 1000000, 0, 0);
    // Here 200 * 100 / 1000000 would round to nothing, so the minimum of 14 applies.
    EXPECT_EQ(v->thumbRect(kScrollVertical).height(), 14);
    // A frame 42 tall leaves a track of 42 - 28 = 14, under 15, so there is no thumb.
    v->setFrame(rectXYWH(0, 0, 100, 42));
    EXPECT_TRUE(v->thumbRect(kScrollVertical).empty());
    v->setFrame(rectXYWH(0, 0, 100, 228));

    // Clicks on the parts.
    v->setScrollRange(kRangeVTotal | kRangeVVisible | kRangeVOffset, 1000, 500, 100);
    v->setLineStep(kScrollVertical, 10);
    const int32_t x = bar.left + 5;
    struct Press {
        int32_t y;
        int part;
        int32_t offset;
    } presses[] = {
        {bar.top + 3, kScrollArrowBack, 490},
        {bar.bottom - 3, kScrollArrowForward, 500},
        {bar.top + 20, kScrollPageBack, 400},
        {bar.bottom - 20, kScrollPageForward, 500},
    };
    for (const Press& p : presses) {
        EXPECT_EQ(v->scrollPartAt(x, p.y), p.part);
        ui.clickAt(x, p.y);
        EXPECT_EQ(v->verticalOffset(), p.offset) << p.part;
    }
    // Dragging the thumb by 50 of its 180 pixels of travel moves 250 of 900.
    thumb = v->thumbRect(kScrollVertical);
    EXPECT_EQ(v->scrollPartAt(x, thumb.top + 2), kScrollThumb);
    ui.pressAt(x, thumb.top + 2);
    ui.moveTo(x, thumb.top + 52);
    ui.releaseAt(x, thumb.top + 52);
    // 500 + 50 * 900 / 180 = 750.
    EXPECT_EQ(v->verticalOffset(), 750);
    // Both bars leave a corner part of its own.
    v->setScrollRange(kRangeHTotal | kRangeHVisible, 0, 0, 0, 500, 0, 50);
    EXPECT_EQ(v->scrollPartAt(v->client().right - 3, v->client().bottom - 3), kScrollCorner);
}

TEST_F(Scrolling, WheelScrollsThreeStepsPerNotch) {
    auto* v = new Counting(window);
    v->setFrame(rectXYWH(0, 0, 100, 100));
    v->setScrollRange(kRangeVTotal | kRangeVVisible | kRangeVOffset, 100, 50, 10);
    ui.moveTo(v->client().left + 10, v->client().top + 10);
    // With no line step set, each notch moves 3. Wheel -1 scrolls forward from 50 to 53, and +1
    // back to 47.
    inputWheel(-1);
    ui.step();
    EXPECT_EQ(v->verticalOffset(), 53);
    inputWheel(1);
    ui.step();
    EXPECT_EQ(v->verticalOffset(), 47);
}

TEST_F(Scrolling, MultiLineCaretMovesByLinesAndTheViewFollows) {
    auto* field = new TextField(window, kFieldSelectableMultiLine, kVisible);
    // The view is three lines tall. Lines start at 0 ("one"), 4, 8, 14, 19 ("five") and 24
    // ("six").
    field->setFrame(rectXYWH(0, 0, 200, 3 * kLineHeight));
    field->setText("one\ntwo\nthree\nfour\nfive\nsix");
    field->setFocus(kFocusProgram);
    ui.key(kKeyEnd);
    EXPECT_EQ(field->caret(), 3u);
    ui.key(kKeyDown);
    EXPECT_EQ(field->caret(), 7u); // end of "two"
    ui.key(kKeyPageDown);
    EXPECT_EQ(field->caret(), 22u); // "five" is three lines down: same column
    EXPECT_EQ(field->verticalOffset(), 2 * kLineHeight);
    ui.key(kKeyDown, kModShift);
    // Shift+Down extends from 22 to column 3 of "six", offset 27, so the selection is offsets 22
    // through 26.
    EXPECT_EQ(field->selectedText(), "e\nsix");
    ui.key(kKeyUp);
    ui.key(kKeyHome);
    EXPECT_EQ(field->caret(), 19u);
    ui.key(kKeyPageUp);
    EXPECT_EQ(field->caret(), 4u); // three lines up: "two"
    // After PageUp the view starts at "two", which shows two, three and four.
    EXPECT_EQ(field->verticalOffset(), kLineHeight);
    ui.key(kKeyUp);
    ui.key(kKeyUp);
    EXPECT_EQ(field->verticalOffset(), 0);
}

// The memory clipboard holds both the UTF-16 text and the raw eight-bit bytes. The char map
// converts between the field's characters and UTF-16, and the hooks route the field's copy and
// paste through the clipboard functions.
TEST_F(Scrolling, CopyAndPasteGoThroughTheCharacterMap) {
    MemoryClipboard memory;
    setClipboardBackend(&memory);
    setClipboardCharMap([](const std::string& s) { return toUtf16(s); },
                        [](const std::u16string& w) { return fromUtf16(w); });
    uiHooks().clipboardText = [] {
        std::string t;
        clipboardGetText(t);
        return t;
    };
    uiHooks().setClipboardText = [](const std::string& t) { clipboardSetText(t); };

    auto* field = new TextField(window, kFieldText, kVisible);
    field->setFocus(kFocusProgram);
    field->setText("Caf\x8E");
    ui.key('A', kModControl);
    ui.key('C', kModControl);
    EXPECT_EQ(memory.utf16, u"Caf\u00E9");
    EXPECT_EQ(memory.eightBit, "Caf\x8E");
    // Another program's Unicode text comes back into the game's characters.
    memory.utf16 = u"\u00E9t\u00E9";
    ui.key(kKeyEnd);
    ui.key('V', kModControl);
    EXPECT_EQ(field->text(), "Caf\x8E\x8Et\x8E");

    // Resets the global backend and map so that they do not carry into later tests.
    setClipboardBackend(nullptr);
    setClipboardCharMap({}, {});
}

TEST_F(Scrolling, AHeldArrowRepeatsUntilReleased) {
    auto* v = new Counting(window);
    v->setFrame(rectXYWH(0, 0, 100, 228));
    v->setScrollRange(kRangeVTotal | kRangeVVisible, 1000, 0, 100);
    const Rect bar = v->barRect(kScrollVertical);
    const int32_t x = bar.left + 5, y = bar.bottom - 3;
    ui.pressAt(x, y);
    // Pressing the forward arrow moves one step at once. The 0.3 seconds after that are still
    // within the delay before repeating starts.
    EXPECT_EQ(v->verticalOffset(), 1);
    ui.now += 0.3;
    ui.step();
    EXPECT_EQ(v->verticalOffset(), 1); // not yet
    for (int i = 0; i < 5; ++i) {
        ui.now += 0.11;
        ui.step();
    }
    // Each of the five later steps of 0.11 seconds adds one more step, giving 1 + 5 = 6. After
    // release, further time moves nothing.
    EXPECT_EQ(v->verticalOffset(), 6);
    ui.releaseAt(x, y);
    ui.now += 1.0;
    ui.step();
    EXPECT_EQ(v->verticalOffset(), 6);
}
