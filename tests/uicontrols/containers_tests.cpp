// The splitter and the tab view.
#include "tests/support/standinfont.h"
#include "tests/support/uiharness.h"

#include "ui/splitter.h"
#include "ui/tabview.h"
#include "ui/textfield.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

// Each test gets a new harness and a 600 by 400 window. The harness is declared first because
// members are built in declaration order, so its root exists before makeWindow runs.
struct Containers : ::testing::Test {
    UiHarness ui;
    Widget* window = makeWindow(600, 400);
};

} // namespace

TEST_F(Containers, SplitterPositionRules) {
    // Each row holds the splitter's length, the sizes given to setPane for the two panes, the
    // layout mode, the position asked for and the position expected. When both sizes fit, mode 0
    // clamps the asked position between s0 and length minus s1: 250 on 300 with 128 and 128 gives
    // 172. Mode 1 gives s0 whatever is asked. Mode 2 gives length minus s1: 300 with 50 gives 250.
    // At length 200 the two 128s cannot both fit, and every mode gives 100.
    struct Case {
        int32_t length, s0, s1, mode, desired, expected;
    } cases[] = {
        {300, 128, 128, 0, 50, 128},
        {300, 128, 128, 0, 150, 150},
        {300, 128, 128, 0, 250, 172},
        {200, 128, 128, 0, 150, 100},
        {200, 128, 128, 1, 150, 100},
        {200, 128, 128, 2, 10, 100},
        {300, 100, 50, 1, 200, 100},
        {300, 100, 50, 2, 10, 250},
        {300, 260, 20, 1, 5, 260},
        {300, 260, 20, 0, 5, 260},
        {300, 260, 20, 0, 400, 280},
        {300, 260, 20, 2, 0, 280},
        // The panes cannot both have their sizes: mode 0 leaves the bar where asked.
        {300, 200, 150, 0, 5, 5},
        {300, 200, 150, 0, 400, 300},
        {300, 200, 150, 1, 0, 150},
        {300, 200, 150, 2, 0, 150},
    };
    // One splitter and the same two panes serve every row, because each row's setPane calls place
    // them again with that row's sizes.
    auto* s = new Splitter(kVisible, window);
    auto* a = new Widget(kVisible, nullptr);
    auto* b = new Widget(kVisible, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.mode << " " << c.desired);
        // The layout is horizontal (setLayout false), so the length is the frame's width and the
        // height of 100 plays no part in the position.
        s->setFrame(rectXYWH(0, 0, c.length, 100));
        s->setLayout(false, c.mode);
        s->setPane(0, a, c.s0);
        s->setPane(1, b, c.s1);
        s->setPosition(c.desired);
        EXPECT_EQ(s->position(), c.expected);
        EXPECT_EQ(a->frame().width(), c.expected);
        // The second pane starts one bar past the position but never past the splitter's end. With
        // 300 expected on a length of 300 it starts at the right edge and has no width.
        EXPECT_EQ(b->frame().left,
                  s->client().left + std::min(c.expected + s->barThickness(), c.length));
        EXPECT_EQ(b->frame().right, s->client().right);
    }
}

TEST_F(Containers, SplitterDragAndPaneReplacement) {
    auto* s = new Splitter(kVisible, window);
    s->setFrame(rectXYWH(0, 0, 100, 300));
    // This is a vertical layout, so the position is measured down from the top and the top pane's
    // height equals it.
    s->setLayout(true, 0);
    auto* top = new Widget(kVisible, nullptr);
    auto* bottom = new Widget(kVisible, nullptr);
    s->setPane(0, top, 50);
    s->setPane(1, bottom, 50);
    s->setPosition(150);
    EXPECT_EQ(s->cursorShape(), CursorShape::ResizeVertical);
    int reported = -1;
    s->positionChanged.connect([&](int32_t p) { reported = p; });
    // The press lands in the middle of the bar, so it starts a drag of the bar rather than
    // reaching either pane.
    const Rect bar = s->barRect();
    const int32_t x = (bar.left + bar.right) / 2, y = (bar.top + bar.bottom) / 2;
    ui.pressAt(x, y);
    ui.moveTo(x, y + 40);
    // The 40-pixel move takes the position from 150 to 190.
    EXPECT_EQ(s->position(), 190);
    EXPECT_EQ(top->frame().height(), 190);
    ui.moveTo(x, y + 500); // stops where the bottom pane keeps its 50
    ui.releaseAt(x, y + 500);
    // The drag stops at 300 minus the bottom pane's 50, however far the mouse goes.
    EXPECT_EQ(s->position(), 250);
    // The connected handler saw the final, clamped value, not the raw mouse offset.
    EXPECT_EQ(reported, 250);

    auto* other = new Widget(kVisible, nullptr);
    // setPane returns the pane it replaces and detaches it from the splitter, so the test must
    // delete the old pane itself.
    EXPECT_EQ(s->setPane(1, other, 50), bottom);
    EXPECT_EQ(bottom->parent(), nullptr);
    EXPECT_EQ(other->parent(), s);
    delete bottom;
    // A single pane fills the splitter.
    EXPECT_EQ(s->setPane(1, nullptr, 0), other);
    // With the second pane slot emptied, the top pane's frame is the whole client.
    EXPECT_EQ(top->frame(), s->client());
    delete other;
}

TEST_F(Containers, TabViewPagesKeysAndRemoval) {
    auto* tabs = new TabView(kVisible, window);
    tabs->setFrame(rectXYWH(0, 0, 500, 300));
    std::vector<TextField*> pages;
    // Each page is created as a child of the tab view and becomes a tab in creation order. The
    // step that follows lets the view lay out the tabs before anything is checked.
    for (const char* title : {"Bitmaps", "Sequences", "Colours"}) {
        auto* page = new TextField(tabs, kFieldText, kVisible);
        page->setTitle(title);
        pages.push_back(page);
    }
    ui.step();
    ASSERT_EQ(tabs->tabs().size(), 3u);
    EXPECT_EQ(tabs->current(), 0);
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_FALSE(pages[1]->isVisible());
    // Only the current page is visible, and its frame in the view's coordinates is the page area.
    EXPECT_EQ(pages[0]->localFrame(), tabs->pageRect());
    // Tabs start at 8 and overlap by 8.
    EXPECT_EQ(tabs->tabs()[0].tab.left, 8);
    EXPECT_EQ(tabs->tabs()[1].tab.left, tabs->tabs()[0].tab.right - 8);
    // "Sequences" has nine characters and every glyph of the test font advances kGlyphAdvance, so
    // the label is 63 pixels wide.
    EXPECT_EQ(tabs->tabs()[1].label.width(), 9 * kGlyphAdvance);

    // Keys pressed inside a page reach the view first.
    pages[0]->setFocus(kFocusProgram);
    // Control with Right or Tab moves to the next page. Control with Left, or Control Shift Tab,
    // moves to the previous one. Both directions wrap, as the following steps show.
    ui.key(kKeyRight, kModControl);
    EXPECT_EQ(tabs->current(), 1);
    EXPECT_TRUE(pages[1]->isFocused());
    ui.key(kKeyTab, kModControl);
    EXPECT_EQ(tabs->current(), 2);
    ui.key(kKeyRight, kModControl); // wraps to the first
    EXPECT_EQ(tabs->current(), 0);
    ui.key(kKeyTab, kModControl | kModShift);
    EXPECT_EQ(tabs->current(), 2);
    ui.key(kKeyLeft, kModControl);
    EXPECT_EQ(tabs->current(), 1);

    // A click on a tab selects it.
    const Rect t0 = tabs->tabs()[0].label.translated(tabs->client().left, tabs->client().top);
    ui.clickAt(t0.left + 2, t0.top + 3);
    EXPECT_EQ(tabs->current(), 0);

    // Removing the current last page shows the one before; removing an earlier page
    // keeps the shown page current.
    tabs->select(2);
    delete pages[2];
    EXPECT_EQ(tabs->current(), 1);
    EXPECT_TRUE(pages[1]->isVisible());
    delete pages[0];
    // Removing an earlier page shifts the indices down, so the same page is now at index 0.
    EXPECT_EQ(tabs->current(), 0);
    EXPECT_EQ(tabs->currentPage(), pages[1]);
    delete pages[1];
    // With no pages left, the current index is -1, and the key after it must do nothing.
    EXPECT_EQ(tabs->current(), -1);
    ui.key(kKeyRight, kModControl); // no pages: nothing happens
}

TEST_F(Containers, RemovingTheFirstPageWhileShownShowsTheNewFirst) {
    auto* tabs = new TabView(kVisible, window);
    tabs->setFrame(rectXYWH(0, 0, 500, 300));
    auto* a = new Widget(kVisible, tabs);
    auto* b = new Widget(kVisible, tabs);
    a->setTitle("A");
    b->setTitle("B");
    // The first page added becomes current without any select call.
    EXPECT_EQ(tabs->currentPage(), a);
    delete a;
    EXPECT_EQ(tabs->currentPage(), b);
    EXPECT_TRUE(b->isVisible());
}
