// Combo boxes, thumbnail grids and the grid/list switcher.
#include "tests/support/standinfont.h"
#include "tests/support/uiharness.h"

#include "ui/button.h"
#include "ui/combobox.h"
#include "ui/gridview.h"
#include "ui/listview.h"
#include "ui/textfield.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

// Each box sits at x 20 and keeps its own default size. Its four items carry the char code of
// their first letter as user data, so "cherry" carries 'c'.
struct Combos : ::testing::Test {
    UiHarness ui;
    Widget* window = makeWindow(500, 400);
    ComboBox* make(bool editable, int32_t y = 20) {
        auto* box = new ComboBox(window, editable);
        box->setFrame(rectXYWH(20, y, box->frame().width(), box->frame().height()));
        for (const char* l : {"apple", "banana", "cherry", "date"})
            box->addItem(l, intptr_t(l[0]));
        return box;
    }
};

} // namespace

TEST_F(Combos, ButtonOpensTheListAndAClickChooses) {
    ComboBox* box = make(false);
    // A closed, non-editable box has the default width and a height of at least 16 pixels.
    EXPECT_EQ(box->client().width(), kComboDefaultWidth);
    EXPECT_EQ(box->client().height(), std::max(kLineHeight, 16));
    const Rect closed = box->frame();
    std::vector<intptr_t> told;
    box->selectionChanged.connect([&](ListItem* i) { told.push_back(i->userData); });
    // The script runs while the list is open, that is, during the ui.click below, and the click
    // inside it ends the open state.
    ui.script([&] {
        EXPECT_TRUE(box->isOpen());
        EXPECT_TRUE(box->list()->isVisible());
        EXPECT_EQ(box->button()->state(), kButtonPressedOff);
        // Below the field, as wide as the box less the button.
        EXPECT_EQ(box->list()->frame().top, closed.bottom);
        // The list is 14 pixels narrower than the default box width.
        EXPECT_EQ(box->list()->frame().width(), kComboDefaultWidth - 14);
        const Rect row = box->list()->rowRect(2);
        // Hovering makes row 2 ("cherry") current, and the click at the same point then chooses
        // it.
        ui.moveTo(row.left + 5, row.top + 2); // the hovered row becomes selected
        ui.clickAt(row.left + 5, row.top + 2);
    });
    ui.click(box->button());
    EXPECT_FALSE(box->isOpen());
    // Closing restores the frame the box had before it opened.
    EXPECT_EQ(box->frame(), closed);
    ASSERT_NE(box->chosenItem(), nullptr);
    EXPECT_EQ(box->chosenItem()->label, "cherry");
    EXPECT_EQ(box->text(), "cherry");
    EXPECT_EQ(told.back(), intptr_t('c'));
    EXPECT_EQ(box->button()->state(), kButtonUp);
}

TEST_F(Combos, KeysAndOutsideClicksWhileOpen) {
    ComboBox* box = make(false);
    ui.script([&] {
        // Two Downs from the first row, apple, reach cherry, and Enter chooses it.
        ui.key(kKeyDown);
        ui.key(kKeyDown);
        ui.key(kKeyEnter);
    });
    // open() runs the queued script and returns once the list has closed.
    box->open(false);
    EXPECT_EQ(box->text(), "cherry"); // from apple, the first row
    ui.script([&] {
        ui.key(kKeyDown);
        // Down moves from cherry to date. The click at (480, 380) is inside the window but off the
        // list, so it closes the list and keeps date.
        ui.clickAt(480, 380); // elsewhere: closes with the current row
    });
    box->open(false);
    EXPECT_FALSE(box->isOpen());
    EXPECT_EQ(box->text(), "date");
}

TEST_F(Combos, TypingIntoAnEditableBoxOpensAndFinds) {
    ComboBox* box = make(true);
    // Focusing the editable field opens the list, and the queued script runs while it is open.
    box->field()->setFocus(kFocusProgram);
    ui.script([&] {
        EXPECT_TRUE(box->isOpen());
        // The field already holds the "b" typed below, so typing "a" makes "ba", whose first match
        // is banana.
        ui.type("a");
        EXPECT_EQ(box->list()->currentItem()->label, "banana");
        EXPECT_EQ(box->field()->text(), "ba");
        ui.key(kKeyEnter);
    });
    ui.type("b");
    EXPECT_FALSE(box->isOpen());
    EXPECT_EQ(box->text(), "banana");
}

TEST_F(Combos, OpensUpwardsNearTheBottomOfTheScreen) {
    ComboBox* box = make(false, 300);
    // With the window's top at 400 and the box at y 300 within it, the box sits near screen y 700.
    // Here the list opens upward, ending at the box's top.
    window->setFrame(rectXYWH(50, 700 - 300, 500, 360));
    const Rect closed = box->frame();
    ui.script([&] {
        EXPECT_EQ(box->list()->frame().bottom, closed.top);
        // Escape closes without choosing, so the text stays at the first item, apple.
        ui.key(kKeyEscape);
    });
    box->open(true);
    EXPECT_EQ(box->frame(), closed);
    EXPECT_EQ(box->text(), "apple");
}

TEST_F(Combos, GridShowsRowsOfCellsAndOnlyDrawsThoseInView) {
    // Cells are 100 × 80. A 314-pixel width fits 3 columns, so 10000 cells need ceil(10000 / 3) =
    // 3334 rows of 80 pixels.
    auto* grid = new GridView(kVisible, window, 100, 80);
    grid->setFrame(rectXYWH(0, 0, 314, 240));
    for (int i = 0; i < 10000; ++i)
        grid->addCell("cell", i);
    EXPECT_EQ(grid->columnsPerRow(), 3);
    EXPECT_EQ(grid->range(kScrollVertical).total, 3334 * 80);
    // x 150 falls in column 1 and y 90 in row 1, so the index is 1 × 3 + 1 = 4.
    EXPECT_EQ(grid->cellAt(grid->client().left + 150, grid->client().top + 90), 4);
    grid->setFocus(kFocusProgram);
    ui.key(kKeyEnd);
    EXPECT_EQ(grid->current(), 9999);
    // End scrolls until the last row's bottom meets the bottom of the 240-pixel-high view.
    EXPECT_EQ(grid->verticalOffset(), 3334 * 80 - 240);
    ui.key(kKeyUp);
    // Up moves back one row of 3 cells (9999 → 9996), and Left moves back one cell.
    EXPECT_EQ(grid->current(), 9996);
    ui.key(kKeyLeft);
    EXPECT_EQ(grid->current(), 9995);
    int activated = -1;
    grid->activated.connect([&](int32_t i) { activated = i; });
    ui.key(kKeyEnter);
    EXPECT_EQ(activated, 9995);
}

TEST_F(Combos, GridSelectsSeveralCellsAndAsksForMenusAndDeletes) {
    // Eight cells in 3 columns fill two rows plus two places of the third, so index 8 names an
    // empty place.
    auto* grid = new GridView(kVisible | kEnabled, window, 100, 80);
    grid->setFrame(rectXYWH(0, 0, 314, 240));
    grid->setMultiSelect(true);
    for (int i = 0; i < 8; ++i) // the ninth place, bottom right, stays empty
        grid->addCell("cell", i);
    auto centre = [&](int32_t index) {
        const Rect r = grid->cellRect(index);
        return std::pair<int32_t, int32_t>{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    auto clickCell = [&](int32_t index, int32_t mods, int button) {
        if (mods)
            ui.keyDown(mods == kModShift ? kKeyShift : kKeyControl);
        ui.clickAt(centre(index).first, centre(index).second, button);
        if (mods)
            ui.keyUp(mods == kModShift ? kKeyShift : kKeyControl);
    };
    std::vector<std::pair<int32_t, int32_t>> menus;
    int deletes = 0;
    grid->contextMenu.connect([&](std::pair<int32_t, int32_t> at) { menus.push_back(at); });
    grid->deleteRequested.connect([&](GridView*) { ++deletes; });
    struct Step {
        int32_t cell, mods, button;
        std::vector<int32_t> selected;
    };
    // The steps build on one another. The Shift range runs from cell 1, the current cell left by
    // the first click.
    const Step steps[] = {
        {1, 0, 0, {1}},
        {4, kModShift, 0, {1, 2, 3, 4}}, // a range from the current cell
        {2, kModControl, 0, {1, 3, 4}},  // toggled off
        {3, 0, 1, {1, 3, 4}},            // the right button keeps a selected cell's selection
        {7, 0, 1, {7}},                  // and selects an unselected one alone
    };
    for (const Step& step : steps) {
        clickCell(step.cell, step.mods, step.button);
        EXPECT_EQ(grid->selectedCells(), step.selected) << "cell " << step.cell;
    }
    // Only the two right-button steps open context menus.
    EXPECT_EQ(menus.size(), 2u);
    ui.key(kKeyDelete);
    EXPECT_EQ(deletes, 1);
    // Control+A selects all 8 cells.
    ui.key('A', kModControl);
    EXPECT_EQ(grid->selectedCells().size(), 8u);
    // A click on empty space clears the selection; Delete then asks for nothing.
    ui.clickAt(centre(8).first, centre(8).second);
    EXPECT_TRUE(grid->selectedCells().empty());
    ui.key(kKeyDelete);
    EXPECT_EQ(deletes, 1);
}

TEST_F(Combos, SwitcherTogglesBetweenGridAndList) {
    auto* switcher = new GridListSwitcher(kVisible, window);
    switcher->setFrame(rectXYWH(0, 0, 400, 300));
    // Both views start without a parent, and setViews places them inside the switcher.
    auto* grid = new GridView(kVisible, nullptr, 64, 64);
    ListView* list = newList(0, kVisible, nullptr);
    switcher->setViews(grid, list);
    // The list is shown first, and the button's title names the view it would switch to.
    EXPECT_FALSE(switcher->gridShown());
    EXPECT_STREQ(switcher->button()->title(), "Grid");
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(grid->isVisible());
    // The list fills the switcher below a 32-pixel top strip.
    EXPECT_EQ(list->localFrame(), (Rect{0, 32, 400, 300}));
    // One click swaps which view is visible, moves focus to the grid and flips the button's title
    // to "List".
    ui.click(switcher->button());
    EXPECT_TRUE(switcher->gridShown());
    EXPECT_STREQ(switcher->button()->title(), "List");
    EXPECT_TRUE(grid->isVisible());
    EXPECT_TRUE(grid->isFocused());
    EXPECT_FALSE(list->isVisible());
}
