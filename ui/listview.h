// The one list widget behind flat lists, trees and tables. Items form a tree under an
// invisible root; in table style an item's user value points to a record whose fields,
// described by the columns, are shown, compared and edited in place.
//
// Only the rows in view are laid out and drawn: the visible rows are kept in a flat
// array rebuilt when the structure changes (adding, removing, expanding, sorting), so
// drawing and scrolling cost the same for a hundred rows as for a hundred thousand.
#pragma once

#include "ui/scrollview.h"
#include "ui/signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kel {

// Style flags.
enum : uint32_t {
    kListTree = 0x1,
    kListTable = 0x2,
    kListIconIndent = 0x4,
    kListMultiSelect = 0x8,
    kListHeader = 0x20,
    kListDragReorder = 0x40,
    kListKeepSelection = 0x80,
    kListHoverSelect = 0x100,
};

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
    int32_t visibleCount = 0; // rows below this item while it is expanded
    uint32_t flags = 0;
    intptr_t userData = 0; // in table style: the record
    std::string label;
    bool hasLabel = false;
    int32_t depth = 0;
    uint8_t colour[4] = {255, 255, 255, 255};
    const void* icon = nullptr; // drawn by the list's icon drawer when kItemHasIcon
    bool sortPending = false;   // sorted when next expanded
    int32_t row = -1;           // index among the visible rows, -1 when hidden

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

class TextField;

class ListView : public ScrollView {
  public:
    ListView(uint32_t style, uint32_t windowFlags, Widget* owner);
    ~ListView() override;

    uint32_t style() const { return style_; }

    // Columns. The field offset is the sum of the widths of the earlier columns.
    ListColumn& addColumn(const char* title, const char* format, int32_t kind, int32_t width,
                          int32_t pixelWidth, uint32_t textFlags, uint32_t columnFlags);
    const std::vector<ListColumn>& columns() const { return columns_; }

    // Items. The first item added becomes the current item.
    ListItem* addItem(ListItem* parent, int32_t reserved, uint32_t flags, intptr_t userData,
                      const char* label);
    ListItem* addItemAndRelayout(ListItem* parent, int32_t reserved, uint32_t flags,
                                 intptr_t userData, const char* label);
    void removeItem(ListItem* item);
    void removeItemAndRelayout(ListItem* item);
    void removeAllItems();
    void removeAllColumnsAndItems();
    void setLabel(ListItem* item, const char* label);
    ListItem* firstItem() const { return root_.firstChild; }
    int32_t itemCount() const { return itemCount_; }

    // Selection.
    void selectItem(ListItem* item, bool extend);
    void deselectItem(ListItem* item);
    void selectRange(ListItem* from, ListItem* to);
    void selectAll();
    void clearSelection();
    void getSelection(std::vector<ListItem*>* items, std::vector<intptr_t>* userData) const;
    const std::vector<ListItem*>& selection() const { return selection_; }
    ListItem* currentItem() const { return current_; }
    void setCurrentItem(ListItem* item);

    // Layout and view.
    int32_t rowHeight() const;
    int32_t contentHeight() const; // rows including the header, times the row height
    void relayout();
    void sort();
    bool expand(ListItem* item);
    bool collapse(ListItem* item);
    void ensureVisible(ListItem* item);
    ListItem* itemAt(int32_t x, int32_t y);
    // The visible rows in order (rebuilt when needed).
    int32_t rowCount();
    ListItem* rowItem(int32_t row);
    // Screen rectangle of a visible row (empty when scrolled out).
    Rect rowRect(int32_t row) const;
    Rect cellRect(ListItem* item, int32_t column);
    // The text a column shows for an item (formatted into a bounded buffer).
    std::string cellText(const ListItem* item, int32_t column) const;
    // The header title of a column: "title {rank}".
    std::string headerText(int32_t column) const;
    // Clicking a column title: reverse it, or make it the primary sort column; sort again.
    void headerClicked(int32_t column);

    // In-place editing of a cell (column -1 or a by-label item: the label). Runs modally
    // until Enter, Escape (no change) or a click elsewhere. Returns 1 when a value was
    // stored.
    int editCell(ListItem* item, int32_t column, CellParser parser = nullptr,
                 void* context = nullptr);
    TextField* cellEditor() const { return editor_; }

    // Callbacks.
    Signal<ListItem*> activated;
    Signal<std::pair<ListItem*, int32_t>> itemMoved;
    Signal<ListView*> selectionChanged;
    Signal<ListView*> deleteRequested;
    Signal<std::pair<int32_t, int32_t>> contextMenu;
    std::function<bool(ListItem*)> beforeExpand;   // false refuses
    std::function<bool(ListItem*)> beforeCollapse; // false refuses
    std::function<void(ListItem*)> onSelected, onDeselected, onDestroyed;
    std::function<void(const ListItem*, const Rect&)> drawIcon;

    // Type-to-find: the prefix typed so far.
    const std::string& findPrefix() const { return findPrefix_; }
    // Compares two items as sort does (negative, 0, positive).
    int compareItems(const ListItem* a, const ListItem* b) const;

    void draw() override;
    void drawBackground() override;
    int keyEvent(const Event& event) override;
    int charEvent(const Event& event) override;
    void contentMouseButton(const Event& event) override;
    void doubleClick(const Event& event) override;
    void mouseMove(const Event& event) override;
    void trackContent(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;
    void resized() override;
    void scrolled(int axis) override;
    void tick() override;
    FocusReply focusGained(Widget* oldFocus, int reason) override;
    void focusLost(Widget* newFocus, int reason) override;

    // For drawing and tests: the insertion line of a drag (-1 none).
    int32_t dropLine() const { return dropLine_; }
    int acceptDrop(int32_t x, int32_t y, int phase, DragPayload* payload) override;

  private:
    // The picture of a row being dragged, drawn at the pointer.
    struct RowPayload : DragPayload {
        static constexpr int kKind = 0x4C495354; // 'LIST'
        RowPayload(ListView* list, ListItem* item, int32_t dx, int32_t dy, int32_t width,
                   int32_t height, std::shared_ptr<bool> alive);
        int kind() const override { return kKind; }
        Rect imageRect(int32_t x, int32_t y) const override;
        void drawAt(int32_t x, int32_t y) override;
        ListView* list_;
        ListItem* item_;
        int32_t dx_, dy_, width_, height_;
        std::shared_ptr<bool> alive_;
    };

    void destroyItem(ListItem* item);
    void forgetSelected(ListItem* subtree);
    void unlinkItem(ListItem* item);
    void markDirty();
    void rebuildRows();
    void countVisible(ListItem* item);
    void sortChildren(ListItem* parent, bool recursive);
    void sortChildren(const std::vector<const ListColumn*>& ranked, ListItem* parent,
                      bool recursive);
    std::vector<const ListColumn*> rankedColumns() const;
    int compareRanked(const std::vector<const ListColumn*>& ranked, const ListItem* a,
                      const ListItem* b) const;
    void activate(ListItem* item);
    void moveTo(ListItem* item, bool extend);
    ListItem* stepSelectable(int32_t fromRow, int32_t direction);
    void typeToFind(uint8_t c);
    Rect headerRect() const;
    Rect bodyRect() const;
    void updateScroll();
    int32_t columnAt(int32_t x) const;
    void layoutColumns();
    int compareField(const ListColumn& c, const void* a, const void* b) const;
    bool storeField(const ListColumn& c, void* record, const std::string& text) const;

    uint32_t style_;
    ListItem root_;
    std::vector<ListColumn> columns_;
    std::vector<ListItem*> rows_;
    bool rowsDirty_ = true;
    int32_t itemCount_ = 0;
    ListItem* current_ = nullptr;
    std::vector<ListItem*> selection_;
    std::string findPrefix_;
    double lastFindTime_ = -1e9;
    TextField* editor_ = nullptr;
    ListItem* editItem_ = nullptr;
    int32_t editColumn_ = -2;
    ListItem* pressItem_ = nullptr;
    bool dragging_ = false;
    int32_t dropLine_ = -1;
    bool dropAccepted_ = false;
    double lastAutoScroll_ = 0;
    // Cleared when the list is destroyed, so that a modal loop run from outside any of
    // its handlers can tell, afterwards, that it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

ListView* newList(uint32_t style, uint32_t windowFlags, Widget* owner);

} // namespace kel
