// A row view over items it owns: the item-owning interface of the one row view
// (ui/rowview.h) for lists that keep no model of their own (the combo box, the log
// viewer, editors' simple lists). Items form a tree under an invisible root; in table
// style an item's user value points to a record whose fields, described by the columns,
// are shown, compared and edited in place. Selection, sorting, type-to-find, keys, mouse,
// drawing and editing are the view's.
#pragma once

#include "ui/rowview.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kel {

// Item flags.
enum : uint32_t {
    kItemSelected = 0x1,
    kItemExpanded = 0x2,
    kItemByLabel = 0x8, // the label is editable and items compare by label
    kItemExpandable = 0x10,
    kItemHasIcon = 0x20,
    kItemUnselectable = 0x40,
    kItemInsertFirst = 0x80000000u,
};

// Column kinds: how a record field is read, compared, shown and parsed.
enum ColumnKind : int32_t {
    kColumnCode = 1,     // four-character code in a uint32_t
    kColumnChars = 2,    // fixed character array of the column's width
    kColumnCString = 3,  // const char*
    kColumnString = 4,   // std::string
    kColumnUnsigned = 5, // unsigned integer of 1, 2, 4 (or 8) bytes
    kColumnFloat = 6,    // float or double
    kColumnFixed = 7,    // 16.16 fixed point in 1, 2 or 4 bytes
};

// Column flags.
enum : uint32_t { kColumnHidden = 0x2, kColumnDescending = 0x4 };

struct ListItem {
    ListItem* previous = nullptr;
    ListItem* next = nullptr;
    ListItem* parent = nullptr;
    ListItem* firstChild = nullptr;
    ListItem* lastChild = nullptr;
    int32_t childCount = 0;
    uint32_t flags = 0;
    intptr_t userData = 0; // in table style: the record
    std::string label;
    bool hasLabel = false;
    int32_t depth = 0;
    uint8_t colour[4] = {255, 255, 255, 255};
    const void* icon = nullptr; // drawn by the list's icon drawer when kItemHasIcon
    bool sortPending = false;   // sorted when next expanded

    bool isSelected() const { return flags & kItemSelected; }
    bool isExpanded() const { return flags & kItemExpanded; }
    const void* record() const { return reinterpret_cast<const void*>(userData); }
};

struct ListColumn {
    std::string title;
    std::string format;
    int32_t kind = kColumnString;
    int32_t width = 0;  // bytes of the record field
    int32_t offset = 0; // bytes from the record's start
    int32_t pixelWidth = 0;
    int32_t x = 0; // left edge among the visible columns
    uint32_t textFlags = 0;
    uint32_t columnFlags = 0;
    int32_t sortRank = -1; // -1: none (hidden)
};

// Turns edited text into a record field; returns false to refuse it.
using CellParser = std::function<bool(ListItem* item, void* record, const ListColumn& column,
                                      void* context, const std::string& text)>;

class ListView : public RowView {
  public:
    ListView(uint32_t style, uint32_t windowFlags, Widget* owner);
    ~ListView() override;

    // Columns. The field offset is the sum of the widths of the earlier columns.
    ListColumn& addColumn(const char* title, const char* format, int32_t kind, int32_t width,
                          int32_t pixelWidth, uint32_t textFlags, uint32_t columnFlags);
    // The columns with their sort ranks and directions as the view has them now.
    const std::vector<ListColumn>& columns() const;

    // Items. The first item added becomes the current item.
    ListItem* addItem(ListItem* parent, uint32_t flags, intptr_t userData, const char* label);
    ListItem* addItemAndRelayout(ListItem* parent, uint32_t flags, intptr_t userData,
                                 const char* label);
    void removeItem(ListItem* item);
    void removeItemAndRelayout(ListItem* item);
    void removeAllItems();
    void removeAllColumnsAndItems();
    void setLabel(ListItem* item, const char* label);
    ListItem* firstItem() const;
    int32_t itemCount() const;

    // Selection, in the order the items were selected.
    void selectItem(ListItem* item, bool extend) { selectRow(item, extend); }
    void deselectItem(ListItem* item) { deselectRow(item); }
    void selectRange(ListItem* from, ListItem* to) { selectRowRange(from, to); }
    void getSelection(std::vector<ListItem*>* items, std::vector<intptr_t>* userData) const;
    const std::vector<ListItem*>& selection() const;
    ListItem* currentItem() const { return item(currentRow()); }
    void setCurrentItem(ListItem* item) { setCurrentRow(item); }

    // The view's operations by item.
    bool expand(ListItem* item) { return expandRow(item); }
    bool collapse(ListItem* item) { return collapseRow(item); }
    void ensureVisible(ListItem* item) { ensureRowVisible(item); }
    ListItem* itemAt(int32_t x, int32_t y) { return item(rowAtPoint(x, y)); }
    ListItem* rowItem(int32_t row) { return item(rowAt(row)); }
    Rect cellRect(ListItem* item, int32_t column) { return cellRectOf(item, column); }
    // In-place editing of a cell (column -1 or a by-label item: the label); the parser,
    // when given, stores the text instead of the column's own parsing.
    int editCell(ListItem* item, int32_t column, CellParser parser = nullptr,
                 void* context = nullptr);
    // Compares two items as sort does (negative, 0, positive).
    int compareItems(const ListItem* a, const ListItem* b) const;

    // Callbacks by item.
    Signal<ListItem*> activated;
    Signal<std::pair<ListItem*, int32_t>> itemMoved;
    std::function<bool(ListItem*)> beforeExpand;   // false refuses
    std::function<bool(ListItem*)> beforeCollapse; // false refuses
    std::function<void(ListItem*)> onSelected, onDeselected, onDestroyed;
    std::function<void(const ListItem*, const Rect&)> drawIcon;

  private:
    class Items;
    static ListItem* item(RowId row) {
        return const_cast<ListItem*>(static_cast<const ListItem*>(row));
    }
    std::unique_ptr<Items> items_;
};

ListView* newList(uint32_t style, uint32_t windowFlags, Widget* owner);

} // namespace kel
