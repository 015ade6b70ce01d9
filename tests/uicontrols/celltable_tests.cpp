// The cell table: cells selected by clicks and keys, a rebuild keeping the selected cells
// that still exist, activation and Delete, and a cell dragged onto another.
#include "tests/support/uiharness.h"

#include "ui/celltable.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

// Each test gets a 4-row, 3-column table with 40-pixel rows inside a 500×400 window. Cell text is
// the column's letter followed by the row number.
struct CellTables : ::testing::Test {
    UiHarness ui;
    Widget* window = makeWindow(500, 400);
    CellTable* table = nullptr;
    void SetUp() override {
        table = new CellTable(kVisible | kEnabled, window);
        table->setFrame(rectXYWH(0, 0, 500, 400));
        table->setRowHeight(40);
        table->setShape(4, {"A", "B", "C"}, 60);
        table->cellTextOf = [](const TableCell& c) {
            // For example, {row 2, column 1} gives 'a' + 1 = 'b' and "2", so "b2".
            return std::string(1, char('a' + c.column)) + std::to_string(c.row);
        };
    }
    Rect at(int32_t row, int32_t column) { return table->cellRect({row, column}); }
    // The modifier is held only around the click: Shift if mods has the Shift bit, Control
    // otherwise. The click lands 5 pixels inside the cell's top-left corner.
    void clickCell(int32_t row, int32_t column, int32_t mods = 0, int button = 0) {
        const Rect r = at(row, column);
        if (mods)
            ui.keyDown(mods & kModShift ? kKeyShift : kKeyControl);
        ui.clickAt(r.left + 5, r.top + 5, button);
        if (mods)
            ui.keyUp(mods & kModShift ? kKeyShift : kKeyControl);
    }
};

} // namespace

TEST_F(CellTables, ClicksAndKeysSelectCellsNotRows) {
    struct Step {
        const char* what;
        std::function<void(CellTables&)> act;
        std::vector<TableCell> selected;
    };
    // The steps run in order on one table, so each one starts from the selection and anchor that
    // the step before it left.
    const Step steps[] = {
        {"click", [](CellTables& t) { t.clickCell(1, 1); }, {{1, 1}}},
        {"control+click", [](CellTables& t) { t.clickCell(2, 0, kModControl); }, {{1, 1}, {2, 0}}},
        {"control+click again", [](CellTables& t) { t.clickCell(2, 0, kModControl); }, {{1, 1}}},
        {"shift+click: from the last cell clicked",
         [](CellTables& t) { t.clickCell(2, 2, kModShift); },
         {{2, 0}, {2, 1}, {2, 2}}},
        {"click, shift+click: the rectangle",
         [](CellTables& t) {
             // A plain click first moves the anchor to {1,1}. The Shift+click then spans rows 1–2
             // and columns 1–2, and the four cells are listed row by row.
             t.clickCell(1, 1);
             t.clickCell(2, 2, kModShift);
         },
         {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {"right", [](CellTables& t) { t.ui.key(kKeyRight); }, {{2, 2}}}, // clamped at the edge
        {"up", [](CellTables& t) { t.ui.key(kKeyUp); }, {{1, 2}}},
        {"shift+left", [](CellTables& t) { t.ui.key(kKeyLeft, kModShift); }, {{1, 1}, {1, 2}}},
        {"home", [](CellTables& t) { t.ui.key(kKeyHome); }, {{0, 0}}},
        {"control+a", [](CellTables& t) { t.ui.key('A', kModControl); }, {}},
    };
    // SCOPED_TRACE tags any failure with the step's name.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(*this);
        // An empty expected list marks the Control+A step, which must select all 4 × 3 = 12 cells.
        if (s.selected.empty())
            EXPECT_EQ(table->selectedCells().size(), 12u);
        else
            EXPECT_EQ(table->selectedCells(), s.selected);
    }
    // The text comes from cellTextOf: column 1 gives 'b' and row 2 gives "2".
    EXPECT_EQ(table->cellText(table->rowAt(2), 1), "b2");
}

TEST_F(CellTables, ARebuildKeepsTheCellsThatStillExist) {
    // Shrinking to 2 rows and 2 columns drops {3,2}. The surviving cells come back in row order,
    // not in the order they were selected.
    table->selectCells({{0, 0}, {3, 2}, {1, 1}});
    table->setShape(2, {"A", "B"}, 60);
    EXPECT_EQ(table->selectedCells(), (std::vector<TableCell>{{0, 0}, {1, 1}}));
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(table->rows(), 2);
}

TEST_F(CellTables, EnterDoubleClickDeleteAndContextMenuTellTheOwner) {
    std::vector<TableCell> activated;
    int deletes = 0, menus = 0;
    table->cellActivated.connect([&](TableCell c) { activated.push_back(c); });
    table->cellDeleteRequested.connect([&](CellTable*) { ++deletes; });
    table->cellContextMenu.connect([&](std::pair<int32_t, int32_t>) { ++menus; });
    // This Delete arrives with nothing selected and must not emit cellDeleteRequested, which is
    // why deletes ends at 1.
    ui.key(kKeyDelete); // nothing selected: nothing asked
    const Rect r = at(3, 2);
    // A double-click activates {3,2} without any earlier single click.
    ui.doubleClickAt(r.left + 5, r.top + 5);
    clickCell(1, 0);
    ui.key(kKeyEnter);
    ui.key(kKeyDelete);
    // Button 1 is the right button: it opens one context menu and also selects {0,1}.
    clickCell(0, 1, 0, 1);
    // The two activations come from the double-click and from Enter on the clicked {1,0}.
    EXPECT_EQ(activated, (std::vector<TableCell>{{3, 2}, {1, 0}}));
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(table->selectedCells(), (std::vector<TableCell>{{0, 1}})); // right click selects
}

TEST_F(CellTables, ACellDraggedOntoAnotherIsDroppedThereOnly) {
    std::vector<std::pair<TableCell, TableCell>> drops;
    TableCell dragged;
    // The source cell is recorded so that acceptCellDrop can pair it with the target.
    table->dragOut = [&](const TableCell& c) -> GridDragPayload* {
        dragged = c;
        return new GridDragPayload;
    };
    // The drop flag separates the hover checks from the final drop, and only the final drop is
    // recorded. Column 0 refuses both.
    table->acceptCellDrop = [&](DragPayload*, const TableCell& c, bool drop) {
        if (c.column == 0)
            return false; // the first column takes nothing
        if (drop)
            drops.push_back({dragged, c});
        return true;
    };
    // A click is no drag.
    clickCell(0, 1);
    // Dragged onto a cell that takes it, then onto one that refuses.
    for (TableCell to : {TableCell{2, 2}, TableCell{3, 0}}) {
        const Rect from = at(0, 1), target = at(to.row, to.column);
        ui.pressAt(from.left + 5, from.top + 5);
        // The pointer first moves 10 pixels off the press point, so the drag starts on the source
        // cell before it heads for the target.
        ui.moveTo(from.left + 15, from.top + 15);
        ui.moveTo(target.left + 5, target.top + 5);
        ui.releaseAt(target.left + 5, target.top + 5);
        // settle lets each drag finish before the next press begins.
        ui.settle();
    }
    // Only {2,2} is recorded: {3,0} is in the refusing first column, and the plain click earlier
    // produced no drop.
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, (TableCell{0, 1}));
    EXPECT_EQ(drops[0].second, (TableCell{2, 2}));
}
