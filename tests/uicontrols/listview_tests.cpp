// Lists, trees and tables: sorting, type-to-find, keys, mouse selection, in-place
// editing and drag reordering, by synthetic input.
#include "tests/support/standinfont.h"
#include "tests/support/uiharness.h"

#include "ui/listview.h"
#include "ui/textfield.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kel;
using namespace kel::test;

namespace {

#pragma pack(push, 1)
// Packing to one byte removes padding, so the five fields lie back to back in the same order and
// byte widths as the columns that makeTable adds: 4, 8, 2, 4 and 4.
struct Record {
    uint32_t code;  // kind 1
    char name[8];   // kind 2, width 8
    uint16_t size;  // kind 5, width 2
    uint32_t count; // kind 5, width 4
    float ratio;    // kind 6
};
#pragma pack(pop)

// Packs four characters with the first in the top byte, so "abcd" gives 0x61626364. Each char is
// cast to uint8_t first so that a byte above 127 is not sign-extended over the higher bytes.
uint32_t fourCC(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

struct Lists : ::testing::Test {
    UiHarness ui;
    Widget* window = makeWindow(500, 400);

    // Every list fills the window's width at 400 pixels, and only its height varies.
    ListView* makeList(uint32_t style, int32_t height = 200) {
        ListView* list = newList(style, kVisible, window);
        list->setFrame(rectXYWH(0, 0, 400, height));
        return list;
    }
    // The columns are added in the order of Record's fields, with widths matching their sizes.
    // Each item carries its record's address as user data and has no label, so its cells come from
    // the record itself. The caller's vector must outlive the list and must not reallocate while
    // the list is in use.
    ListView* makeTable(std::vector<Record>& records) {
        ListView* list = makeList(kListTable | kListHeader | kListMultiSelect);
        list->addColumn("Group", "%s", kColumnCode, 4, 60, 0, 0);
        list->addColumn("Name", "%s", kColumnChars, 8, 80, 0, 0);
        list->addColumn("Size", "%u", kColumnUnsigned, 2, 60, 0, 0);
        list->addColumn("Count", "%u", kColumnUnsigned, 4, 60, 0, 0);
        list->addColumn("Ratio", "%.2f", kColumnFloat, 4, 60, 0, 0);
        for (Record& r : records)
            list->addItem(nullptr, 0, reinterpret_cast<intptr_t>(&r), nullptr);
        list->relayout();
        return list;
    }
    // Items without a label are named by their second column, "Name", so table rows and labelled
    // rows can be compared in one form.
    std::vector<std::string> names(ListView* list) {
        std::vector<std::string> out;
        for (int32_t r = 0; r < list->rowCount(); ++r) {
            ListItem* item = list->rowItem(r);
            out.push_back(item->hasLabel ? item->label : list->cellText(item, 1));
        }
        return out;
    }
    // The modifiers are pressed as raw input around the click, so they are held during the press
    // and release steps. The final step delivers the modifier releases. The click lands 60 pixels
    // into the row.
    void clickRow(ListView* list, int32_t row, int32_t mods = 0, int button = 0) {
        Rect r = list->rowRect(row);
        if (mods & kModShift)
            inputKey(kKeyShift, true);
        if (mods & kModControl)
            inputKey(kKeyControl, true);
        ui.clickAt(r.left + 60, (r.top + r.bottom) / 2, button);
        if (mods & kModShift)
            inputKey(kKeyShift, false);
        if (mods & kModControl)
            inputKey(kKeyControl, false);
        ui.step();
    }
};

} // namespace

TEST_F(Lists, SortsByRankedColumnsStablyWithoutOverflow) {
    // The groups compare as unsigned numbers: 1 is below ".256", which is below "soun", which is
    // below 0xFFFFFFFF. Among the three "soun" records, name "a" puts 2 and 4 before 0, and 2 and
    // 4 tie on size 2 until count 0 beats count 5. The sizes of 65535 and counts of 0xFFFFFFFF
    // check that comparisons do not overflow.
    std::vector<Record> records = {
        {fourCC("soun"), "b", 65535, 0xFFFFFFFFu, 0.5f},
        {fourCC(".256"), "a", 0, 1, -1.0f},
        {fourCC("soun"), "a", 2, 0, 2.0f},
        {0xFFFFFFFFu, "c", 1, 7, 0.0f},
        {fourCC("soun"), "a", 2, 5, 1.0f},
        {1, "d", 0, 0, 0.0f},
    };
    ListView* list = makeTable(records);
    list->sort();
    // Group, then name, then size, then count.
    auto order = [&] {
        std::vector<int> out;
        for (int32_t r = 0; r < list->rowCount(); ++r)
            out.push_back(
                int(static_cast<const Record*>(list->rowItem(r)->record()) - records.data()));
        return out;
    };
    EXPECT_EQ(order(), (std::vector<int>{5, 1, 2, 4, 0, 3}));
    // The sort rank is shown in braces after the title, and Size starts at rank 2.
    EXPECT_EQ(list->headerText(2), "Size {2}");

    // Clicking "Count" makes it primary, ascending; the others step back.
    list->headerClicked(3);
    EXPECT_EQ(list->columns()[3].sortRank, 0);
    EXPECT_EQ(list->columns()[0].sortRank, 1);
    // Name keeps rank 2, so Size, which was behind both Group and Count, falls to rank 3.
    EXPECT_EQ(list->columns()[2].sortRank, 3);
    EXPECT_EQ(list->columns()[4].sortRank, 4);
    // The counts ascend as 0, 0, 1, 5, 7 and 0xFFFFFFFF. Records 5 and 2 tie at 0 and fall to
    // Group, where code 1 comes first.
    EXPECT_EQ(order(), (std::vector<int>{5, 2, 1, 4, 3, 0}));
    // Clicking the primary column again only reverses it.
    list->headerClicked(3);
    EXPECT_EQ(list->columns()[3].sortRank, 0);
    // This is not the reverse of the previous order: the tie between 5 and 2 still resolves by
    // ascending Group, because only the primary column flipped.
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 4, 1, 5, 2}));

    // Through the header row with the mouse: on "Ratio", away from its edges; low to high.
    const Rect body = list->viewRect();
    // The y of body.top + 3 is inside the header row, and x is 20 pixels into the Ratio column,
    // away from its edges where a press would resize instead.
    ui.clickAt(body.left + list->viewColumns()[4].x + 20, body.top + 3);
    EXPECT_EQ(list->columns()[4].sortRank, 0);
    // Ties on ratio fall to "Count", now rank 1 and still descending.
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 5, 0, 4, 2}));
}

TEST_F(Lists, EqualItemsKeepTheirOrderAndLabelsCompareWithoutCase) {
    ListView* list = makeList(0);
    // The three spellings of "alpha" go in at positions 1, 2 and 3, and the sort keeps that order.
    // This shows that case is ignored and that equal items are not swapped.
    for (const char* l : {"beta", "Alpha", "alpha", "ALPHA", "Beta", "gamma"})
        list->addItem(nullptr, kItemByLabel, 0, l);
    list->sort();
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"Alpha", "alpha", "ALPHA", "beta", "Beta", "gamma"}));
}

TEST_F(Lists, TypeToFind) {
    ListView* list = makeList(0);
    for (const char* l : {"apple", "umbrella", "under", "unit", "zebra"})
        list->addItem(nullptr, 0, 0, l);
    list->relayout();
    list->setFocus(kFocusProgram);
    // No item starts with "um" before "under" does with "un", so the two-letter prefix picks
    // "under" over "umbrella".
    ui.type("un");
    EXPECT_EQ(list->currentItem()->label, "under");
    ui.now += 1.0; // the prefix is forgotten after half a second
    ui.type("u");
    // After the pause the prefix starts again. "under" already starts with "u", so the current
    // item stays.
    EXPECT_EQ(list->currentItem()->label, "under");
    ui.type("u");
    // Typing the same letter again steps to the next item that starts with it.
    EXPECT_EQ(list->currentItem()->label, "unit");
    ui.type("u");
    EXPECT_EQ(list->currentItem()->label, "umbrella"); // wraps around
    ui.now += 1.0;
    // The uppercase "Z" still finds "zebra", so matching ignores case.
    ui.type("Z");
    EXPECT_EQ(list->currentItem()->label, "zebra");
    // Type-to-find moves a single selection; it does not extend it.
    EXPECT_EQ(list->selection().size(), 1u);
}

TEST_F(Lists, KeysMoveSelectExpandAndActivate) {
    ListView* list = makeList(kListTree | kListMultiSelect);
    ListItem* folder = list->addItem(nullptr, kItemExpandable, 0, "folder");
    list->addItem(folder, 0, 0, "inside");
    ListItem* plain = list->addItem(nullptr, 0, 0, "plain");
    ListItem* last = list->addItem(nullptr, 0, 0, "last");
    list->relayout();
    std::vector<std::string> activated;
    list->activated.connect([&](ListItem* i) { activated.push_back(i->label); });
    list->setFocus(kFocusProgram);

    ui.key(kKeyHome);
    EXPECT_EQ(list->currentItem(), folder);
    // Right expands the current expandable item, and its one child adds a row, making four.
    ui.key(kKeyRight);
    EXPECT_TRUE(folder->isExpanded());
    EXPECT_EQ(list->rowCount(), 4);
    ui.key(kKeyDown);
    EXPECT_EQ(list->currentItem()->label, "inside");
    ui.key(kKeyDown, kModShift);
    ui.key(kKeyDown, kModShift);
    // Each Shift+Down extends the selection from "inside", through "plain", to "last".
    EXPECT_EQ(list->selection().size(), 3u);
    ui.key(kKeyDown, kModShift); // already at the last row
    EXPECT_EQ(list->currentItem(), last);
    EXPECT_EQ(list->selection().size(), 3u);

    ui.key(kKeyEnter);
    // Enter activates every selected item, in row order.
    EXPECT_EQ(activated, (std::vector<std::string>{"inside", "plain", "last"}));
    list->selectItem(plain, false);
    ui.key(kKeyRight); // not expandable: nothing
    EXPECT_FALSE(plain->isExpanded());

    // A beforeExpand hook that returns false vetoes expansion, and the folder stays collapsed.
    list->beforeExpand = [](ListItem*) { return false; };
    list->collapse(folder);
    list->selectItem(folder, false);
    ui.key(kKeyRight);
    EXPECT_FALSE(folder->isExpanded());
    list->beforeExpand = nullptr;
    // The hook is cleared first, so Enter on the expandable folder expands it instead of emitting
    // activated.
    ui.key(kKeyEnter); // an expandable item expands instead of being activated
    EXPECT_TRUE(folder->isExpanded());
    ui.key(kKeyLeft);
    EXPECT_FALSE(folder->isExpanded());

    int deletes = 0;
    list->deleteRequested.connect([&](RowView*) { ++deletes; });
    // Delete and Backspace each emit deleteRequested once, whatever the selection. Ctrl+A between
    // them selects the three visible rows, because the folder is collapsed again.
    ui.key(kKeyDelete);
    ui.key('A', kModControl);
    EXPECT_EQ(list->selection().size(), 3u);
    ui.key(kKeyBackspace);
    EXPECT_EQ(deletes, 2);
}

TEST_F(Lists, MouseSelectionRules) {
    ListView* list = makeList(kListMultiSelect);
    for (const char* l : {"zero", "one", "two", "three", "four"})
        list->addItem(nullptr, 0, 0, l);
    // The flag is set before relayout, so the layout sees row 2 as unselectable.
    list->rowItem(2)->flags |= kItemUnselectable;
    list->relayout();
    int changes = 0;
    list->selectionChanged.connect([&](RowView*) { ++changes; });

    clickRow(list, 0);
    EXPECT_EQ(list->selection(), (std::vector<ListItem*>{list->rowItem(0)}));
    clickRow(list, 4, kModShift);
    // The shift-click selects rows 0 to 4 except row 2, which leaves four.
    EXPECT_EQ(list->selection().size(), 4u); // the unselectable row is skipped
    EXPECT_FALSE(list->rowItem(2)->isSelected());
    EXPECT_EQ(list->currentItem(), list->rowItem(4));
    clickRow(list, 1, kModControl);
    EXPECT_FALSE(list->rowItem(1)->isSelected());
    clickRow(list, 2); // cannot be selected by a click
    // A plain click on the unselectable row leaves the existing selection of rows 0, 3 and 4
    // untouched.
    EXPECT_EQ(list->selection().size(), 3u);

    // A click below the rows clears the selection and the current item.
    ui.clickAt(list->client().left + 20, list->client().bottom - 5);
    EXPECT_TRUE(list->selection().empty());
    EXPECT_EQ(list->currentItem(), nullptr);

    ListView* keeper = makeList(kListKeepSelection);
    // The keeper sits below the first list at y 210, so the clicks on it cannot land on the first
    // list.
    keeper->setFrame(rectXYWH(0, 210, 400, 80));
    keeper->addItemAndRelayout(nullptr, 0, 0, "kept");
    clickRow(keeper, 0);
    ui.clickAt(keeper->client().left + 20, keeper->client().bottom - 5);
    EXPECT_EQ(keeper->selection().size(), 1u);

    std::vector<std::string> activated;
    std::vector<std::pair<int32_t, int32_t>> menus;
    list->activated.connect([&](ListItem* i) { activated.push_back(i->label); });
    list->contextMenu.connect([&](std::pair<int32_t, int32_t> p) { menus.push_back(p); });
    const Rect r = list->rowRect(3);
    // The double click activates only the row under it.
    ui.doubleClickAt(r.left + 10, r.top + 2);
    EXPECT_EQ(activated, (std::vector<std::string>{"three"}));
    // A right click (button 1) on an unselected row selects it and emits contextMenu once.
    clickRow(list, 1, 0, 1);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(list->rowItem(1)->isSelected());
    EXPECT_GT(changes, 0);
}

TEST_F(Lists, EditingCellsParsesWithinTheFieldsRange) {
    // The edit cases run in sequence on the same record, so each case starts from what the case
    // before it left. For example, the 70000 case is refused while size is still 65535.
    std::vector<Record> records = {{fourCC("dtex"), "name", 7, 1, 0.0f}};
    ListView* list = makeTable(records);
    struct Case {
        int32_t column;
        std::string typed;
        int stored;
        std::string shown;
    } cases[] = {
        {2, "65535", 1, "65535"},
        {2, "70000", 0, "65535"},       // does not fit 16 bits: refused
        {2, "123456789012", 1, "1234"}, // only 11 digits can be typed; still too big
        {3, "4294967295", 1, "4294967295"},
        {1, "abcdefghij", 1, "abcdefgh"}, // at most the array's width
        {0, "geom", 1, "geom"},
        {4, "2.5", 1, "2.50"},
    };
    // The third case is set to expect a refusal, with the size still showing 65535 from the first
    // case.
    cases[2].stored = 0;
    cases[2].shown = "65535";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The script runs inside editCell's modal loop, as the user would. It captures c by
        // reference, which holds because the loop ends before this iteration of the for loop does.
        ui.script([&] {
            ASSERT_NE(list->cellEditor(), nullptr);
            ui.type(c.typed);
            ui.key(kKeyEnter);
        });
        // editCell returns 1 when the typed text was stored and 0 when it was refused or
        // cancelled.
        EXPECT_EQ(list->editCell(list->rowItem(0), c.column), c.stored);
        EXPECT_EQ(list->cellText(list->rowItem(0), c.column), c.shown);
    }
    // Escape leaves the value alone.
    ui.script([&] {
        ui.type("9");
        ui.key(kKeyEscape);
    });
    // Escape ends the edit with 0, so the size keeps its earlier 65535.
    EXPECT_EQ(list->editCell(list->rowItem(0), 2), 0);
    EXPECT_EQ(records[0].size, 65535);

    // A by-label item edits its label.
    ListItem* labelled = list->addItemAndRelayout(nullptr, kItemByLabel, 0, "old");
    ui.script([&] {
        ui.type("new");
        ui.key(kKeyEnter);
    });
    // For an item whose text comes from its label, editing column 1 changes the label rather than
    // a record field.
    EXPECT_EQ(list->editCell(labelled, 1), 1);
    EXPECT_EQ(labelled->label, "new");
}

TEST_F(Lists, TreesShowOnlyExpandedRowsAndSortCollapsedOnesLater) {
    ListView* list = makeList(kListTree);
    ListItem* a = list->addItem(nullptr, kItemExpandable | kItemByLabel, 0, "a");
    for (const char* l : {"z", "y", "x"})
        list->addItem(a, kItemByLabel, 0, l);
    ListItem* b = list->addItem(nullptr, kItemExpandable | kItemByLabel, 0, "b");
    // kItemInsertFirst puts the child at the front of b's children, so it is b's firstChild for
    // ensureVisible below.
    list->addItem(b, kItemInsertFirst | kItemByLabel, 0, "first");
    list->relayout();
    // Both parents start collapsed, so only the two top-level items are rows.
    EXPECT_EQ(list->rowCount(), 2);
    list->sort();
    // Sorting a collapsed item's children is deferred and marked with sortPending. Expanding a
    // sorts them, giving x, y, z.
    EXPECT_TRUE(a->sortPending);
    list->expand(a);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "x", "y", "z", "b"}));
    EXPECT_EQ(list->rowCount(), 5) << "a's three children are rows now";
    // Making a hidden child visible expands its parent, which adds one row.
    list->ensureVisible(b->firstChild);
    EXPECT_TRUE(b->isExpanded());
    EXPECT_EQ(list->rowCount(), 6);
    list->removeItemAndRelayout(a);
    // Removing a also removes its three children, so itemCount counts items and not just rows.
    EXPECT_EQ(names(list), (std::vector<std::string>{"b", "first"}));
    EXPECT_EQ(list->itemCount(), 2);
}

TEST_F(Lists, LargeListsMapRowsWithoutWalkingEveryItem) {
    ListView* list = makeList(0, 120);
    // The user data is the index, so positions can be checked by value below.
    for (int i = 0; i < 100000; ++i)
        list->addItem(nullptr, 0, i, "row");
    list->relayout();
    EXPECT_EQ(list->rowCount(), 100000);
    const int32_t visible = list->visibleRows();
    // The list has no header, so all 120 pixels hold rows.
    EXPECT_EQ(visible, (120 - 0) / kLineHeight);
    list->setFocus(kFocusProgram);
    ui.key(kKeyEnd);
    EXPECT_EQ(list->currentItem()->userData, 99999);
    // End scrolls so that the last row sits at the bottom of the view.
    EXPECT_EQ(list->verticalOffset(), 100000 - visible);
    list->scrollTo(kScrollVertical, 1 << 30); // beyond the end: clamped
    EXPECT_EQ(list->verticalOffset(), 100000 - visible);
    list->scrollTo(kScrollVertical, -5);
    EXPECT_EQ(list->verticalOffset(), 0);
    // One line height below the top of the client is the second row, which has user data 1.
    EXPECT_EQ(list->itemAt(list->client().left + 5, list->client().top + kLineHeight + 1)->userData,
              1);
}

TEST_F(Lists, DraggingARowReportsTheDropIndex) {
    ListView* list = makeList(kListDragReorder);
    for (const char* l : {"a", "b", "c", "d"})
        list->addItem(nullptr, 0, 0, l);
    list->relayout();
    std::vector<std::pair<std::string, int32_t>> moves;
    list->itemMoved.connect([&](std::pair<ListItem*, int32_t> m) {
        moves.push_back({m.first->label, m.second});
    });
    const Rect r0 = list->rowRect(0);
    ui.pressAt(r0.left + 20, r0.top + 3);
    // The drop line is the row boundary nearest the pointer. Two pixels past 3 row heights is
    // nearest the line after row 2, which is index 3.
    ui.moveTo(r0.left + 20, r0.top + 3 * kLineHeight + 2); // nearest boundary: below row 2
    EXPECT_EQ(list->dropLine(), 3);
    ui.releaseAt(r0.left + 20, r0.top + 3 * kLineHeight + 2);
    ASSERT_EQ(moves.size(), 1u);
    // The moved item and the drop index are reported; the signal alone does not show that the list
    // reorders anything.
    EXPECT_EQ(moves[0], (std::pair<std::string, int32_t>{"a", 3}));
    // A click without movement moves nothing.
    ui.clickAt(r0.left + 20, r0.top + 3);
    EXPECT_EQ(moves.size(), 1u);
    // Released outside the list, the drag is abandoned.
    ui.pressAt(r0.left + 20, r0.top + 3);
    ui.moveTo(r0.left + 20, r0.top + 2 * kLineHeight);
    // The list's own row over the list gives the accepting cursor.
    EXPECT_EQ(currentCursor(), CursorShape::DropAccepted); // the list accepts its own row
    ui.moveTo(700, 700);
    ui.releaseAt(700, 700);
    EXPECT_EQ(moves.size(), 1u);
    // A drag released outside the list reports no move and clears the drop line.
    EXPECT_EQ(list->dropLine(), -1);
}

TEST_F(Lists, AListClosedWhileACellIsEditedEndsTheEditSafely) {
    ListView* list = makeList(0);
    ListItem* item = list->addItemAndRelayout(nullptr, kItemByLabel, 0, "name");
    ui.script([&] {
        ui.type("x");
        // close(0) only schedules the list's destruction, which happens at the next deletion pass
        // while editCell's modal loop is still running. editCell must then return 0 and leave no
        // editor widget behind.
        list->close(0); // destroyed by the next deletion pass, inside the edit's loop
    });
    EXPECT_EQ(list->editCell(item, -1), 0);
    EXPECT_EQ(findWidget("List Cell Editor"), nullptr);
}

TEST_F(Lists, RemovingManySelectedRowsIsQuickAndTellsOnce) {
    ListView* list = makeList(kListTree | kListMultiSelect);
    // Created expanded, so all 50000 children are rows and selectAll reaches every one of them
    // plus the group and "other".
    ListItem* group = list->addItem(nullptr, kItemExpandable | kItemExpanded, 0, "group");
    for (int i = 0; i < 50000; ++i)
        list->addItem(group, 0, i, "row");
    ListItem* other = list->addItem(nullptr, 0, 0, "other");
    list->relayout();
    list->selectAll();
    EXPECT_EQ(list->selection().size(), 50002u);
    int changes = 0, deselected = 0;
    list->selectionChanged.connect([&](RowView*) { ++changes; });
    list->onDeselected = [&](ListItem*) { ++deselected; };
    // One selectionChanged covers the whole removal, while onDeselected is called once for each
    // removed selected item: the group and its 50000 children.
    list->removeItemAndRelayout(group);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(deselected, 50001);
    EXPECT_EQ(list->selection(), (std::vector<ListItem*>{other}));
    EXPECT_EQ(list->rowCount(), 1);
    list->removeAllItems();
    // Clearing the remaining item sends one more selectionChanged.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(list->selection().empty());
}

namespace {

// A table kept by its owner, as an editor's table of sequences or sounds is: rows in the
// owner's order, cells formatted by the owner, selection flags in the rows.
struct Frames : RowModel {
    struct Frame {
        std::string name;
        int ticks = 0;
        bool selected = false;
    };
    std::vector<Frame> frames;
    // Row ids are index plus one, so that index 0 is not a null id. A null parent stands for the
    // root, and children lists the frames only for it, which makes the table flat.
    static size_t index(RowId row) { return reinterpret_cast<uintptr_t>(row) - 1; }
    static RowId id(size_t i) { return reinterpret_cast<RowId>(i + 1); }
    void children(RowId parent, std::vector<RowId>& out) const override {
        for (size_t i = 0; !parent && i < frames.size(); ++i)
            out.push_back(id(i));
    }
    std::string label(RowId row) const override { return frames[index(row)].name; }
    bool hasCells(RowId) const override { return true; }
    std::string cellText(RowId row, int32_t column) const override {
        const Frame& f = frames[index(row)];
        return column == 0 ? f.name : std::to_string(f.ticks);
    }
    // The selection lives in the frames, so the view reads and writes it through these overrides
    // and not in its own items.
    bool isSelected(RowId row) const override { return frames[index(row)].selected; }
    void setSelected(RowId row, bool selected) override { frames[index(row)].selected = selected; }
    void selectedRows(std::vector<RowId>& out) const override {
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].selected)
                out.push_back(id(i));
    }
    // Only column 1, the ticks, is editable, as an unsigned field of at most four characters,
    // starting from the shown text.
    CellEdit beginEdit(RowId row, int32_t column) const override {
        CellEdit edit;
        edit.editable = column == 1;
        edit.column = column;
        edit.fieldKind = kFieldUnsigned;
        edit.maxLength = 4;
        edit.text = cellText(row, column);
        return edit;
    }
    // The text is stored with atoi and always accepted, so a range check would have to come from
    // the field's kind and length.
    bool endEdit(RowId row, int32_t, const std::string& text) override {
        frames[index(row)].ticks = std::atoi(text.c_str());
        return true;
    }
};

} // namespace

TEST_F(Lists, AModelOfItsOwnInATableThatKeepsItsOrder) {
    Frames model;
    model.frames = {{"walk", 3}, {"attack", 1}, {"die", 2}};
    auto* view = new RowView(kListTable | kListHeader | kListMultiSelect | kListDragReorder,
                             kVisible, window, &model);
    view->setFrame(rectXYWH(0, 0, 400, 200));
    view->addViewColumn("Frame", 200, 0, false);
    view->addViewColumn("Ticks", 100, 0, false);
    view->setSortable(false);
    // Every row is three lines high, which rowRect(1) confirms below.
    view->setRowHeight(3 * kLineHeight); // room for a thumbnail
    std::vector<std::pair<RowId, int32_t>> painted;
    view->paintCell = [&](RowId row, int32_t column, const Rect&) {
        painted.push_back({row, column});
        // paintCell returns true when the owner has drawn the cell itself, so the view draws only
        // the other columns.
        return column == 0; // the owner draws the first column, the view the rest
    };
    view->relayout();
    ASSERT_EQ(view->rowCount(), 3);
    EXPECT_EQ(view->rowRect(1).height(), 3 * kLineHeight);
    EXPECT_EQ(view->headerText(1), "Ticks") << "no ranks in a table that does not sort";

    // A click on a title does not reorder the owner's rows.
    const Rect body = view->viewRect();
    // At x 250 the click falls in "Ticks", because "Frame" is 200 wide. With sorting off, the rows
    // stay in the owner's order.
    ui.clickAt(body.left + 250, body.top + 3);
    EXPECT_EQ(view->cellText(view->rowAt(0), 0), "walk");

    // Ctrl+A and the context menu act on the owner's flags.
    view->setFocus(kFocusProgram);
    ui.key('A', kModControl);
    // Ctrl+A sets each frame's flag through setSelected.
    EXPECT_TRUE(model.frames[0].selected && model.frames[1].selected && model.frames[2].selected);
    std::vector<std::pair<int32_t, int32_t>> menus;
    view->contextMenu.connect([&](std::pair<int32_t, int32_t> at) { menus.push_back(at); });
    const Rect second = view->rowRect(1);
    ui.clickAt(second.left + 20, second.top + 5, 1);
    ASSERT_EQ(menus.size(), 1u);
    // The right click on row 1, already selected by Ctrl+A, keeps the other rows selected.
    EXPECT_TRUE(model.frames[0].selected) << "a right click on a selected row keeps the others";

    // Dragging reports the move; the owner decides what it means.
    std::vector<std::pair<RowId, int32_t>> moved;
    view->rowMoved.connect([&](std::pair<RowId, int32_t> m) { moved.push_back(m); });
    ui.pressAt(second.left + 20, second.top + 5);
    // Pressing on row 1 and releasing at the top of row 0 reports row id(1) with drop index 0. The
    // model's vector is left unchanged.
    ui.moveTo(second.left + 20, view->rowRect(0).top + 1);
    ui.releaseAt(second.left + 20, view->rowRect(0).top + 1);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], (std::pair<RowId, int32_t>{Frames::id(1), 0}));

    // Editing goes through the owner; the label column is not editable here.
    ui.script([&] {
        ui.type("12");
        ui.key(kKeyEnter);
    });
    EXPECT_EQ(view->editCell(view->rowAt(2), 1), 1);
    EXPECT_EQ(model.frames[2].ticks, 12);
    // Column 0 is refused by beginEdit, so editCell returns 0 without leaving an editor open.
    EXPECT_EQ(view->editCell(view->rowAt(2), 0), 0);
    EXPECT_EQ(view->cellEditor(), nullptr);
}

TEST_F(Lists, ColumnsStartWideEnoughAndADoubleClickOnAHeaderEdgeFitsTheColumn) {
    Frames model;
    const std::string longName = "a frame of a long name";
    model.frames = {{"walk", 3}, {longName, 1}};
    auto* view = new RowView(kListTable | kListHeader, kVisible, window, &model);
    view->setFrame(rectXYWH(0, 0, 480, 200));
    view->setSortable(false); // titles without ranks
    // The widths asked for here are starting points. The first two columns are too narrow for
    // their content and get widened, while "Spare" asked for more than its title needs.
    view->addViewColumn("Frame", 40, 0, false);
    view->addViewColumn("Number of Ticks", 30, 0, false);
    view->addViewColumn("Spare", 120, 0, false);
    view->relayout();
    ASSERT_EQ(view->rowCount(), 2);
    const auto width = [&](int column) { return view->viewColumns()[size_t(column)].pixelWidth; };
    const auto text = [](size_t characters) { return int32_t(characters) * kGlyphAdvance; };
    // The widest value with the cell's margins; the header's title with its margins and
    // the sort mark's room; a column given more than both keeps it.
    EXPECT_EQ(width(0), text(longName.size()) + 8);
    // The header needs 15 characters of title, or 105 pixels, plus 18 for margins and the sort
    // mark, giving 123. The values are narrower, so the header wins.
    EXPECT_EQ(width(1), text(std::strlen("Number of Ticks")) + 18);
    EXPECT_EQ(width(2), 120);

    // A wider value coming into the rows widens the column, up to the cap.
    model.frames.push_back({std::string(80, 'x'), 2});
    // rowsChanged makes the view re-read the model and widen the column again, but the
    // 80-character value would exceed the cap.
    view->rowsChanged();
    ASSERT_EQ(view->rowCount(), 3);
    EXPECT_EQ(width(0), view->columnWidthCap());
    EXPECT_LT(view->columnWidthCap(), text(80) + 8);

    // Dragging the header's edge sizes the column; from then on it keeps the user's width.
    const Rect area = view->viewRect();
    const int32_t y = area.top + 3;
    int32_t edge = area.left + width(0);
    // headerEdgeAt gives the column whose right edge is under the point, and -1 when the point is
    // 20 pixels inside the column.
    EXPECT_EQ(view->headerEdgeAt(edge, y), 0);
    EXPECT_EQ(view->headerEdgeAt(edge - 20, y), -1);
    ui.pressAt(edge, y);
    ui.moveTo(edge - 60, y);
    // The width follows the release point, 140 pixels left of the edge. The intermediate move has
    // no lasting effect.
    ui.releaseAt(edge - 140, y);
    EXPECT_EQ(width(0), view->columnWidthCap() - 140);
    model.frames.push_back({std::string(60, 'y'), 4});
    view->rowsChanged();
    ASSERT_EQ(view->rowCount(), 4);
    // Once resized by the user, the column no longer widens for new rows.
    EXPECT_EQ(width(0), view->columnWidthCap() - 140) << "a column the user sized stays so";
    EXPECT_EQ(view->viewColumns()[1].x, width(0)) << "the columns after it follow";

    // A double click on an edge fits the column to its header and values.
    edge = area.left + width(0);
    // A double click on the edge refits the column. The 80-character row is still present, so it
    // fits to the cap again.
    ui.doubleClickAt(edge, y);
    EXPECT_EQ(width(0), view->columnWidthCap());
    edge = area.left + width(0) + width(1);
    ui.pressAt(edge - 1, y);
    ui.moveTo(edge + 20, y);
    // The press was one pixel left of the edge and the release 49 pixels right of it, a movement
    // of 50 pixels that is added to the width.
    ui.releaseAt(edge + 49, y);
    EXPECT_EQ(width(1), text(std::strlen("Number of Ticks")) + 18 + 50);
    // The new edge is at edge + 50, so edge + 51 is still on it. Fitting brings the width back to
    // 123.
    ui.doubleClickAt(edge + 51, y);
    EXPECT_EQ(width(1), text(std::strlen("Number of Ticks")) + 18) << "fitting narrows a column";
    EXPECT_EQ(model.frames[0].selected, false) << "a click on the header selects no row";
}

// The bars follow from the whole client, not from the bars shown now: a table that
// outgrew its list both ways and then shrinks to fill it exactly shows neither bar, and a
// list that grows past it both ways shows both.
TEST_F(Lists, ScrollBarsFollowTheContentNotTheBarsShownBefore) {
    ListView* list = makeList(kListTable | kListHeader);
    list->addColumn("Name", "%s", kColumnChars, 8, 80, 0, 0);
    const int32_t rowsThatFit = 10;
    // The height holds the header plus exactly ten rows, so any row count above ten needs the
    // vertical bar.
    list->setFrame(rectXYWH(0, 0, 400, list->headerHeight() + rowsThatFit * list->rowHeight()));
    const Rect client = list->client();
    ASSERT_EQ(client.height(), list->headerHeight() + rowsThatFit * list->rowHeight())
        << "the list's client holds the header and whole rows";
    std::vector<ListItem*> items;
    for (int32_t i = 0; i < rowsThatFit + 5; ++i)
        items.push_back(list->addItem(nullptr, 0, i, "row"));
    // Fifteen rows and a column 40 pixels wider than the client overflow both ways.
    list->setColumnWidth(0, client.width() + 40);
    list->relayout();
    EXPECT_TRUE(list->barShown(kScrollVertical));
    EXPECT_TRUE(list->barShown(kScrollHorizontal));

    // The five rows past the first ten are removed, and the column is set to the client's width
    // exactly, so everything fits.
    for (int i = 0; i < 5; ++i)
        list->removeItem(items[size_t(rowsThatFit + i)]);
    list->setColumnWidth(0, client.width());
    list->relayout();
    EXPECT_FALSE(list->barShown(kScrollVertical));
    EXPECT_FALSE(list->barShown(kScrollHorizontal));
    EXPECT_EQ(list->visibleRows(), rowsThatFit);

    // One row more than fits: the vertical bar takes room from the width, so the
    // horizontal one comes too.
    items.push_back(list->addItem(nullptr, 0, 99, "row"));
    list->relayout();
    EXPECT_TRUE(list->barShown(kScrollVertical));
    EXPECT_TRUE(list->barShown(kScrollHorizontal));
    // The vertical bar takes kScrollBarSize from the width, so the column that exactly filled the
    // client no longer fits and the horizontal bar appears. That bar in turn takes kScrollBarSize
    // from the height, and the rows that fit are what remains divided by the row height, rounded
    // down.
    EXPECT_EQ(list->visibleRows(),
              (rowsThatFit * list->rowHeight() - kScrollBarSize) / list->rowHeight());
}
