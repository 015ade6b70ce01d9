// The one scrolling view of rows behind flat lists, trees and tables: it shows a
// RowModel (ui/rowmodel.h) and owns selection, the current row, ranked column sorting
// with its "%s {%d}" header, type-to-find, keys and mouse, in-place editing, drag
// reordering and the context-menu request.
//
// Only the rows in view are drawn: the visible rows are kept in a flat array rebuilt when
// the model reports a change (adding, removing, expanding, sorting), so drawing and
// scrolling cost the same for a hundred rows as for a hundred thousand.
#pragma once

#include "ui/rowmodel.h"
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
    kListTree = 0x1,         // rows indented 16 pixels per depth, expanders shown
    kListTable = 0x2,        // rows with cells draw them in the columns
    kListIconIndent = 0x4,   // 16 more pixels of indent for an icon
    kListMultiSelect = 0x8,  // several rows may be selected (Control+A selects all)
    kListHeader = 0x20,      // a header row shows the column titles
    kListDragReorder = 0x40, // rows can be dragged within the view (rowMoved)
    kListKeepSelection = 0x80,
    kListHoverSelect = 0x100, // the row under the mouse is selected; a click activates
    kListDarkGround = 0x200,  // a dark ground for rows drawn in light colours
};

// A column as the view shows it.
struct ViewColumn {
    std::string title;
    int32_t pixelWidth = 0;
    uint32_t textFlags = 0; // alignment handed to the text drawing
    bool hidden = false;
    int32_t x = 0; // left edge among the visible columns
};

class TextField;

class RowView : public ScrollView {
  public:
    RowView(uint32_t style, uint32_t windowFlags, Widget* owner, RowModel* model = nullptr);
    ~RowView() override;

    uint32_t style() const { return style_; }
    // The model shown (not owned); null shows nothing.
    void setModel(RowModel* model);
    RowModel* model() const { return model_; }

    // --- Columns and their sort order.
    void addViewColumn(const char* title, int32_t pixelWidth, uint32_t textFlags, bool hidden);
    void removeAllViewColumns();
    const std::vector<ViewColumn>& viewColumns() const { return columns_; }
    const SortOrder& sortOrder() const { return order_; }
    // Replaces the order and sorts.
    void setSortOrder(const SortOrder& order);
    // A view that is not sortable keeps the model's order: the header shows plain
    // titles and clicking one does nothing.
    void setSortable(bool sortable);
    bool sortable() const { return sortable_; }
    // The header title of a column: "title {rank}" (the title alone when not sortable).
    std::string headerText(int32_t column) const;
    // Clicking a column title: reverse it, or make it the primary sort column; sort again.
    void headerClicked(int32_t column);
    // Sorts the model in the current order and lays out again.
    void sort();

    // --- Rows: the visible rows in order.
    int32_t rowCount();
    RowId rowAt(int32_t index);
    int32_t depthAt(int32_t index);
    // The index of a visible row, or -1.
    int32_t indexOf(RowId row);
    RowId rowAtPoint(int32_t x, int32_t y);
    // The model changed: the rows are rebuilt when next needed.
    void rowsChanged();
    // Recomputes the rows and the scroll range.
    void relayout();
    bool expandRow(RowId row);
    bool collapseRow(RowId row);
    // Expands the row's ancestors and scrolls it into view.
    void ensureRowVisible(RowId row);

    // --- Selection.
    void selectRow(RowId row, bool extend);
    void deselectRow(RowId row);
    void selectRowRange(RowId from, RowId to);
    void selectAll();
    void clearSelection();
    RowId currentRow() const { return current_; }
    void setCurrentRow(RowId row);

    // --- Geometry.
    int32_t rowHeight() const;
    // Rows taller than a text line (thumbnails); 0: the font's line height.
    void setRowHeight(int32_t pixels);
    int32_t headerHeight() const;      // the header row: one text line
    int32_t contentHeight();           // the rows and the header
    Rect rowRect(int32_t index) const; // screen rectangle; empty when scrolled out
    Rect cellRectOf(RowId row, int32_t column);
    std::string cellText(RowId row, int32_t column) const;

    // --- In-place editing (column -1: the label). Runs modally until Enter, Escape (no
    // change) or a click elsewhere. Returns 1 when the model stored the text.
    int editCell(RowId row, int32_t column);
    TextField* cellEditor() const { return editor_; }

    // Type-to-find: the prefix typed so far.
    const std::string& findPrefix() const { return findPrefix_; }
    // For drawing and tests: the insertion line of a drag (-1 none).
    int32_t dropLine() const { return dropLine_; }
    // Rows drawn by the last frame().
    size_t lastDrawnRows() const { return lastDrawn_; }
    // A line shown, greyed, while the view has no rows (why it is empty); "" shows none.
    void setEmptyText(const std::string& text);
    const std::string& emptyText() const { return emptyText_; }

    // --- Telling the owner.
    Signal<RowId> rowActivated;                 // Enter, double click (not expandable rows)
    Signal<std::pair<RowId, int32_t>> rowMoved; // drag reorder: the row, its new index
    Signal<RowView*> selectionChanged;
    Signal<RowView*> deleteRequested;                // Backspace or Delete with a selection
    Signal<std::pair<int32_t, int32_t>> contextMenu; // right button: screen position
    // Draws a cell itself (thumbnails); returns false to have the text drawn.
    std::function<bool(RowId, int32_t column, const Rect& cell)> paintCell;
    // Draws a row's icon (rows whose look has an icon, with kListIconIndent).
    std::function<void(RowId, const Rect& rect)> paintIcon;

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
    int acceptDrop(int32_t x, int32_t y, int phase, DragPayload* payload) override;

  private:
    friend class RowModel;
    struct Line {
        RowId row;
        int32_t depth;
    };
    // The picture of a row being dragged, drawn at the pointer.
    struct RowPayload : DragPayload {
        static constexpr int kKind = 0x4C495354; // 'LIST'
        RowPayload(RowView* view, RowId row, int32_t dx, int32_t dy, int32_t width, int32_t height,
                   std::shared_ptr<bool> alive);
        int kind() const override { return kKind; }
        Rect imageRect(int32_t x, int32_t y) const override;
        void drawAt(int32_t x, int32_t y) override;
        RowView* view_;
        RowId row_;
        int32_t dx_, dy_, width_, height_;
        std::shared_ptr<bool> alive_;
    };

    void forget(RowId row);
    void forgetAll();
    void rebuildRows();
    void addChildren(RowId parent, int32_t depth);
    bool selectable(RowId row) const;
    void activate(RowId row);
    void moveTo(RowId row, bool extend);
    RowId stepSelectable(int32_t fromIndex, int32_t direction);
    void typeToFind(uint8_t c);
    Rect headerRect() const;
    Rect bodyRect() const;
    void updateScroll();
    int32_t columnAt(int32_t x) const;
    void layoutColumns();
    std::vector<RowId> allSelectedRows();

    uint32_t style_;
    RowModel* model_ = nullptr;
    std::vector<ViewColumn> columns_;
    SortOrder order_;
    bool sortable_ = true;
    std::vector<Line> rows_;
    std::vector<RowId> scratch_;
    bool rowsDirty_ = true;
    RowId current_ = nullptr;
    int32_t currentIndex_ = -1; // cached while the rows stay the same
    int32_t rowHeight_ = 0;
    std::string findPrefix_;
    double lastFindTime_ = -1e9;
    TextField* editor_ = nullptr;
    RowId editRow_ = nullptr;
    bool editing_ = false;
    int32_t editColumn_ = -2;
    RowId pressRow_ = nullptr;
    bool dragging_ = false;
    int32_t dropLine_ = -1;
    bool dropAccepted_ = false;
    double lastAutoScroll_ = 0;
    size_t lastDrawn_ = 0;
    std::string emptyText_;
    // Cleared when the view is destroyed, so that a modal loop run from outside any of
    // its handlers can tell, afterwards, that it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kel
