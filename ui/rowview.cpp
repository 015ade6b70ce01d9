/*
 * Shows a model's rows as a flat list, a tree or a multi-column table inside a scroll view, and
 * turns keys, clicks, drags and typing into calls on that model. The view caches what can be seen
 * as a flattened vector of (row, depth) pairs, built by walking each expanded row's children;
 * setModel, forget, rowsChanged and relayout mark that cache dirty, and any accessor that reads it
 * rebuilds it first. Selection and expansion live in the model. The view keeps only the current
 * row, the row under edit and the row pressed for a drag, and forget clears whichever of these
 * equals a dropped row. Input ends in model calls plus the selectionChanged, rowActivated,
 * rowMoved, deleteRequested and contextMenu events. Cell editing runs a modal text field over the
 * cell and hands its text back to the model's endEdit.
 */
#include "ui/rowview.h"

#include "ui/clipaudit.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/hooks.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/textfield.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace kel {

namespace {

// The width of one tree level, of the expander slot and of the icon slot. A row at depth d is
// shifted right by d * 16 pixels in a tree.
constexpr int32_t kIndent = 16;
// The room around a cell's text: 2 pixels inside each edge, and a little air after it.
constexpr int32_t kCellPadding = 8;
// The header's text sits 2 pixels inside its cell, and the primary column's sort arrow
// takes 10 more at its right.
constexpr int32_t kHeaderPadding = 4 + 10 + 4;
// How near a header's edge the pointer must be to drag or fit the column.
constexpr int32_t kEdgeGrip = 3;
// The rows measured when columns fit their values: the cost stays that of a screenful
// or two however many rows a table has.
constexpr size_t kFitRowBudget = 2000;
// A column never starts wider than this many text lines are high (a long user text
// then ends in an ellipsis instead of widening its column past the window).
constexpr int32_t kColumnCapLines = 24;
// No column is narrower than this. fitWidth starts from it, and setColumnWidth clamps a dragged
// width to it.
constexpr int32_t kMinColumnWidth = 16;
// If more seconds than this pass between typed characters, typeToFind starts a new prefix.
constexpr double kFindTimeout = 0.5;

// Lowers ASCII letters only: 'Q' (81) becomes 'q' (113), and every byte outside A to Z, including
// those above 127, is returned unchanged. typeToFind uses it to compare the last two typed letters
// without regard to case.
int lowerByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// The text field that edits a cell: Enter or a click elsewhere stores, Escape does not.
class CellEditor : public TextField {
  public:
    // A visible text field of the kind the model asked for, made a child of the list view so it
    // can sit over the cell.
    CellEditor(Widget* parent, int32_t kind) : TextField(parent, kind, kVisible) {
        setTitle("List Cell Editor");
    }
    // Escape ends the modal loop with 0, which editCell treats as a cancel because it stores only
    // on 1. The key is consumed even when the field is not modal.
    int keyEvent(const Event& event) override {
        if (event.pressed() && event.key() == kKeyEscape) {
            if (isModal(this))
                endModal(0);
            return 1;
        }
        return TextField::keyEvent(event);
    }
    // A press outside the field ends the loop with 1, so the text is stored. Presses inside go to
    // the text field as usual.
    void contentMouseButton(const Event& event) override {
        if (event.pressed() && !client().contains(event.x(), event.y())) {
            if (isModal(this))
                endModal(1);
            return;
        }
        TextField::contentMouseButton(event);
    }
};

} // namespace

// kFocusable is added so the view can take keys. setModel registers with the model and marks the
// rows dirty.
RowView::RowView(uint32_t style, uint32_t windowFlags, Widget* owner, RowModel* model)
    : ScrollView(windowFlags | kFocusable, owner), style_(style) {
    setModel(model);
}

// The shared flag is cleared first, so an editCell still waiting in runModal, and a RowPayload
// still held by a drag, can see that the view is gone before they touch it. setModel(nullptr) then
// takes the view out of the model's list of views.
RowView::~RowView() {
    *alive_ = false;
    setModel(nullptr);
}

// Leaves the old model's list of views and forgets every stored row, since row ids from one model
// mean nothing in another. Then it joins the new model's list. Passing the same model again erases
// it before pushing it back, so it is never listed twice.
void RowView::setModel(RowModel* model) {
    if (model_)
        std::erase(model_->views_, this);
    forgetAll();
    model_ = model;
    if (model_)
        model_->views_.push_back(this);
    rowsChanged();
}

// Clears each stored row that equals the dropped one, so none is used after the model lets it go.
// The cached current index is dropped as well, since the rows have shifted.
void RowView::forget(RowId row) {
    if (row == current_)
        current_ = nullptr;
    if (row == editRow_)
        editRow_ = nullptr;
    if (row == pressRow_)
        pressRow_ = nullptr;
    rowsDirty_ = true;
    currentIndex_ = -1;
}

// Like forget for every row at once. The cached rows are also emptied now rather than at the next
// rebuild.
void RowView::forgetAll() {
    current_ = nullptr;
    editRow_ = nullptr;
    pressRow_ = nullptr;
    rowsDirty_ = true;
    currentIndex_ = -1;
    rows_.clear();
}

// Only marks the rows dirty. The walk over the model happens at the next rowCount, rowAt or
// indexOf.
void RowView::rowsChanged() {
    rowsDirty_ = true;
    currentIndex_ = -1;
    invalidateClient();
}

// --- Columns and sorting ---------------------------------------------------------

void RowView::addViewColumn(const char* title, int32_t pixelWidth, uint32_t textFlags,
                            bool hidden) {
    // A null title is stored as empty. In a table, a visible column is widened to fit its header
    // and the first rows' values, but never made narrower than the width asked for. layoutColumns
    // then gives it its x.
    ViewColumn c;
    c.title = title ? title : "";
    c.pixelWidth = pixelWidth;
    c.textFlags = textFlags;
    c.hidden = hidden;
    columns_.push_back(c);
    order_.addColumn(!hidden);
    if (!hidden && (style_ & kListTable))
        columns_.back().pixelWidth = std::max(pixelWidth, fitWidth(int32_t(columns_.size()) - 1));
    layoutColumns();
    updateScroll();
}

void RowView::removeAllViewColumns() {
    columns_.clear();
    // The sort order is indexed by column, so it is cleared along with the columns.
    order_.clear();
    updateScroll();
}

// Each column's x is the sum of the widths of the visible columns before it. A hidden column gets
// the next column's x and adds nothing. For example, widths 100, 50 (hidden) and 80 give x values
// of 0, 100 and 100.
void RowView::layoutColumns() {
    int32_t x = 0;
    for (ViewColumn& c : columns_) {
        c.x = x;
        if (!c.hidden)
            x += c.pixelWidth;
    }
}

// A line height under 1 counts as 1. With 14-pixel lines the cap is 24 * 14 = 336 pixels.
int32_t RowView::columnWidthCap() const {
    return kColumnCapLines * std::max(1, lineHeight());
}

// Text width plus padding. The column at x 0 is the one draw shifts right past the expander and
// icon, so it also gets that room. For example, 60 pixels of text at depth 2 in a tree with icons
// needs 60 + 8 + 32 + 16 = 116.
int32_t RowView::cellRoom(int32_t column, const std::string& text, int32_t depth) const {
    int32_t room = textWidth(text.c_str()) + kCellPadding;
    // The first column follows the tree's indent and the icon.
    if (columns_[size_t(column)].x == 0) {
        if (style_ & kListTree)
            room += depth * kIndent;
        if (style_ & kListIconIndent)
            room += kIndent;
    }
    return room;
}

// Out-of-range columns give 0. Rows are rebuilt first because the scan reads them. Only rows the
// model says have cells are measured, and only the first kFitRowBudget of them. The result is
// min(width, max(cap, header)): with a cap of 336, a header of 90 and a widest cell of 500 it is
// 336, and with a 400-pixel header it is 400.
int32_t RowView::fitWidth(int32_t column) {
    if (column < 0 || column >= int32_t(columns_.size()))
        return 0;
    if (rowsDirty_)
        rebuildRows();
    const int32_t headerRoom =
        (style_ & kListHeader) ? textWidth(headerText(column).c_str()) + kHeaderPadding : 0;
    int32_t width = std::max(kMinColumnWidth, headerRoom);
    if (model_) {
        const size_t n = std::min(rows_.size(), kFitRowBudget);
        for (size_t i = 0; i < n; ++i)
            if (model_->hasCells(rows_[i].row))
                width = std::max(width, cellRoom(column, model_->cellText(rows_[i].row, column),
                                                 rows_[i].depth));
    }
    // The header is never cut, whatever the cap.
    return std::min(width, std::max(columnWidthCap(), headerRoom));
}

// Marks the column user-sized, so growColumnsToContent never widens it again. Out-of-range columns
// are ignored.
void RowView::setColumnWidth(int32_t column, int32_t pixelWidth) {
    if (column < 0 || column >= int32_t(columns_.size()))
        return;
    columns_[size_t(column)].pixelWidth = std::max(kMinColumnWidth, pixelWidth);
    columns_[size_t(column)].userSized = true;
    layoutColumns();
    updateScroll();
    invalidateClient();
}

// Goes through setColumnWidth, so a fitted column also counts as user-sized from then on.
void RowView::fitColumn(int32_t column) {
    if (column >= 0 && column < int32_t(columns_.size()))
        setColumnWidth(column, fitWidth(column));
}

// Only widens, and only visible columns the user has not sized. rebuildRows calls this after
// clearing rowsDirty_, so the fitWidth calls here do not rebuild again. Nothing is redrawn unless
// a column grew.
void RowView::growColumnsToContent() {
    if (!(style_ & kListTable) || columns_.empty())
        return;
    bool grew = false;
    for (size_t i = 0; i < columns_.size(); ++i) {
        ViewColumn& c = columns_[i];
        if (c.hidden || c.userSized)
            continue;
        const int32_t fit = fitWidth(int32_t(i));
        if (fit > c.pixelWidth) {
            c.pixelWidth = fit;
            grew = true;
        }
    }
    if (grew) {
        layoutColumns();
        updateScroll();
        invalidateClient();
    }
}

// The outer width that shows the content without sideways scrolling. For a table it is the sum of
// the visible column widths. Otherwise it is the widest label among the first kFitRowBudget rows,
// plus 4 and any indent. Both add a scroll bar and the frame's border, which is the frame width
// minus the client width.
int32_t RowView::fittingWidth() {
    if (rowsDirty_)
        rebuildRows();
    int32_t content = 0;
    if (style_ & kListTable) {
        for (const ViewColumn& c : columns_)
            if (!c.hidden)
                content += c.pixelWidth;
    } else if (model_) {
        const size_t n = std::min(rows_.size(), kFitRowBudget);
        for (size_t i = 0; i < n; ++i) {
            int32_t room = textWidth(model_->label(rows_[i].row).c_str()) + 4;
            if (style_ & kListTree)
                room += rows_[i].depth * kIndent;
            if (style_ & kListIconIndent)
                room += kIndent;
            content = std::max(content, room);
        }
    }
    return content + kScrollBarSize + (frame().width() - client().width());
}

// Returns the first visible column whose right edge, at its scrolled position, lies within
// kEdgeGrip pixels of x. Outside the header, or when the view is not a table, it returns -1. For
// example, a column at x 0 that is 100 wide, with the header at left 10 and no scroll, has its
// edge at 110, so x from 107 to 113 hits it.
int32_t RowView::headerEdgeAt(int32_t x, int32_t y) const {
    const Rect header = headerRect();
    if (!(style_ & kListTable) || !header.contains(x, y))
        return -1;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ViewColumn& c = columns_[i];
        if (c.hidden)
            continue;
        const int32_t edge = header.left + c.x + c.pixelWidth - horizontalOffset();
        if (std::abs(x - edge) <= kEdgeGrip)
            return int32_t(i);
    }
    return -1;
}

void RowView::setSortOrder(const SortOrder& order) {
    // Replacing the order re-sorts the model and rebuilds the rows at once.
    order_ = order;
    sort();
}

void RowView::setSortable(bool sortable) {
    // Only redraws, because the header text depends on this flag; the rows are not re-sorted here.
    sortable_ = sortable;
    invalidateClient();
}

// When sortable, the column's rank from the sort order follows the title. fitWidth measures this
// same text, so the header room includes it. Titles too long for the 512-byte buffer are cut by
// snprintf.
std::string RowView::headerText(int32_t column) const {
    const ViewColumn& c = columns_[size_t(column)];
    if (!sortable_)
        return c.title;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s {%d}", c.title.c_str(), order_.rankOf(column));
    return buffer;
}

void RowView::setEmptyText(const std::string& text) {
    // An unchanged text causes no redraw.
    if (text == emptyText_)
        return;
    emptyText_ = text;
    invalidateClient();
}

// columnAt gives -1 when no column is under the pointer, so the range test also catches clicks
// past the last column.
void RowView::headerClicked(int32_t column) {
    if (!sortable_ || column < 0 || column >= int32_t(columns_.size()) ||
        columns_[size_t(column)].hidden)
        return;
    order_.click(column);
    sort();
}

void RowView::sort() {
    // The model sorts only when the view is sortable, but the rows are rebuilt either way.
    if (model_ && sortable_)
        model_->sort(order_);
    relayout();
}

// --- Rows ------------------------------------------------------------------------

void RowView::addChildren(RowId parent, int32_t depth) {
    // Depth-first and in order, skipping the children of collapsed rows, so recursion goes as deep
    // as the tree. For example, A expanded with A1 and A2, then B collapsed, gives A(1), A1(2),
    // A2(2), B(1).
    std::vector<RowId> children;
    model_->children(parent, children);
    for (RowId row : children) {
        rows_.push_back({row, depth});
        if (model_->isExpanded(row))
            addChildren(row, depth + 1);
    }
}

// Top-level rows are the children of a null parent, at depth 1. rowsDirty_ is cleared before
// growColumnsToContent runs, because its fitWidth calls would otherwise rebuild again.
void RowView::rebuildRows() {
    rows_.clear();
    if (model_)
        addChildren(nullptr, 1);
    rowsDirty_ = false;
    currentIndex_ = -1;
    growColumnsToContent();
}

// Each of these accessors rebuilds stale rows before it reads them.
int32_t RowView::rowCount() {
    if (rowsDirty_)
        rebuildRows();
    return int32_t(rows_.size());
}

// An index outside the rows gives a null row.
RowId RowView::rowAt(int32_t index) {
    if (rowsDirty_)
        rebuildRows();
    return index >= 0 && index < int32_t(rows_.size()) ? rows_[size_t(index)].row : nullptr;
}

// An index outside the rows gives depth 0.
int32_t RowView::depthAt(int32_t index) {
    if (rowsDirty_)
        rebuildRows();
    return index >= 0 && index < int32_t(rows_.size()) ? rows_[size_t(index)].depth : 0;
}

// A null row gives -1. The index is cached only for the current row, and setCurrentRow, forget and
// every rebuild drop that cache.
int32_t RowView::indexOf(RowId row) {
    if (!row)
        return -1;
    if (rowsDirty_)
        rebuildRows();
    if (row == current_ && currentIndex_ >= 0)
        return currentIndex_;
    // A walk over the visible rows: cheap beside what changed them, and it needs no
    // index to keep up to date on every change.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].row == row) {
            if (row == current_)
                currentIndex_ = int32_t(i);
            return int32_t(i);
        }
    return -1;
}

// Rebuilds at once rather than lazily, so that updateScroll and the callers that follow see the
// new row count.
void RowView::relayout() {
    rowsDirty_ = true;
    rebuildRows();
    updateScroll();
    invalidateClient();
}

// Returns false when there is no row or model, when the row is already open or cannot open, or
// when the model refuses.
bool RowView::expandRow(RowId row) {
    if (!model_ || !row || model_->isExpanded(row) || !model_->isExpandable(row))
        return false;
    if (!model_->setExpanded(row, true))
        return false;
    relayout();
    return true;
}

bool RowView::collapseRow(RowId row) {
    // Returns false when the row is not open or the model refuses.
    if (!model_ || !row || !model_->isExpanded(row))
        return false;
    if (!model_->setExpanded(row, false))
        return false;
    relayout();
    // A current row that went out of sight hands the focus to the row that hid it.
    if (current_ && indexOf(current_) < 0)
        current_ = row;
    return true;
}

// Each collapsed ancestor that the model agrees to open is opened first, so the row can appear in
// the list. Then the view scrolls by as little as it can, counting in rows. For example, with 10
// visible rows at offset 5, row 20 scrolls to offset 11, which makes it the last row shown.
void RowView::ensureRowVisible(RowId row) {
    if (!model_ || !row)
        return;
    bool opened = false;
    for (RowId p = model_->parentOf(row); p; p = model_->parentOf(p))
        if (!model_->isExpanded(p) && model_->setExpanded(p, true))
            opened = true;
    if (opened)
        relayout();
    const int32_t index = indexOf(row);
    if (index < 0)
        return;
    const int32_t visible = std::max(1, visibleRows());
    if (index < verticalOffset())
        scrollTo(kScrollVertical, index);
    else if (index >= verticalOffset() + visible)
        scrollTo(kScrollVertical, index - visible + 1);
}

// --- Selection -------------------------------------------------------------------

bool RowView::selectable(RowId row) const {
    // A null row, or no model, is never selectable. Otherwise the model's look for the row
    // decides.
    return row && model_ && model_->look(row).selectable;
}

// Moves the focus row only. Selection is untouched and no event fires.
void RowView::setCurrentRow(RowId row) {
    current_ = row;
    currentIndex_ = -1;
    invalidateClient();
}

// Without extend, the other rows are cleared even when the new row cannot be selected, so a click
// on such a row still empties the selection. In that case no selectionChanged fires, because
// clearSelection fires none.
void RowView::selectRow(RowId row, bool extend) {
    if (!extend)
        clearSelection();
    if (!selectable(row))
        return;
    if (!model_->isSelected(row))
        model_->setSelected(row, true);
    setCurrentRow(row);
    selectionChanged.fire(this);
}

// Fires only when the row was selected.
void RowView::deselectRow(RowId row) {
    if (!model_ || !row || !model_->isSelected(row))
        return;
    model_->setSelected(row, false);
    invalidateClient();
    selectionChanged.fire(this);
}

// Redraws only when the model reports that something was cleared. It fires no event; callers do
// that.
void RowView::clearSelection() {
    if (!model_)
        return;
    if (model_->clearSelected())
        invalidateClient();
}

// Only adds rows. Rows outside the range keep their state. Both ends must be among the visible
// rows, and their order does not matter: from index 7 to index 3 selects 3 through 7. The event
// fires even when nothing changed.
void RowView::selectRowRange(RowId from, RowId to) {
    const int32_t a0 = indexOf(from), b0 = indexOf(to);
    if (a0 < 0 || b0 < 0)
        return;
    const int32_t a = std::min(a0, b0), b = std::max(a0, b0);
    for (int32_t i = a; i <= b; ++i) {
        RowId row = rows_[size_t(i)].row;
        if (selectable(row) && !model_->isSelected(row))
            model_->setSelected(row, true);
    }
    invalidateClient();
    selectionChanged.fire(this);
}

void RowView::selectAll() {
    // rowCount also rebuilds the rows, so the front and back read below are current.
    if (!(style_ & kListMultiSelect) || !rowCount())
        return;
    RowId keep = current_;
    selectRowRange(rows_.front().row, rows_.back().row);
    // The current row is kept, or falls back to the first row.
    setCurrentRow(keep ? keep : rows_.front().row);
}

// A copy of the model's selected rows, in whatever order the model gives.
std::vector<RowId> RowView::allSelectedRows() {
    std::vector<RowId> chosen;
    if (model_)
        model_->selectedRows(chosen);
    return chosen;
}

// An expandable row toggles open or closed instead, so rowActivated never fires for one.
void RowView::activate(RowId row) {
    if (!row || !model_)
        return;
    if (model_->isExpandable(row)) {
        if (model_->isExpanded(row))
            collapseRow(row);
        else
            expandRow(row);
        return;
    }
    rowActivated.fire(row);
}

// Starts one step past fromIndex and skips rows that cannot be selected, returning null when it
// runs off either end. From -1 with step 1 it starts at row 0, and from count with step -1 it
// starts at the last row.
RowId RowView::stepSelectable(int32_t fromIndex, int32_t direction) {
    const int32_t count = rowCount();
    for (int32_t i = fromIndex + direction; i >= 0 && i < count; i += direction)
        if (selectable(rows_[size_t(i)].row))
            return rows_[size_t(i)].row;
    return nullptr;
}

void RowView::moveTo(RowId row, bool extend) {
    // A null target, such as a step past the last row, leaves everything as it was.
    if (!row)
        return;
    // Extending is honoured only in a multi-select view.
    selectRow(row, extend && (style_ & kListMultiSelect));
    ensureRowVisible(row);
}

// --- Geometry --------------------------------------------------------------------

int32_t RowView::rowHeight() const {
    // A stored height of 0 means following the font's line height.
    return rowHeight_ > 0 ? rowHeight_ : std::max(1, lineHeight());
}

void RowView::setRowHeight(int32_t pixels) {
    // Negative heights are stored as 0, which falls back to the font.
    rowHeight_ = std::max(0, pixels);
    updateScroll();
    invalidateClient();
}

int32_t RowView::headerHeight() const {
    // A text line: rows made taller for pictures keep a header of one line.
    return std::max(1, lineHeight());
}

int32_t RowView::contentHeight() {
    return rowCount() * rowHeight() + ((style_ & kListHeader) ? headerHeight() : 0);
}

// Empty without a header. Otherwise it is the top strip of the view, one text line high but never
// below the view's bottom.
Rect RowView::headerRect() const {
    if (!(style_ & kListHeader))
        return {};
    const Rect v = viewRect();
    return {v.left, v.top, v.right, std::min(v.bottom, v.top + headerHeight())};
}

// The view below the header. The header's height is limited by the view's bottom, so the body
// never has a negative height.
Rect RowView::bodyRect() const {
    Rect v = viewRect();
    if (style_ & kListHeader)
        v.top = std::min(v.bottom, v.top + headerHeight());
    return v;
}

// The vertical range counts rows and the horizontal range counts pixels of table width. The
// callback turns a visible pixel extent into units. For example, a 200-pixel view with a 20-pixel
// header and 18-pixel rows shows 180 / 18 = 10 rows.
void RowView::updateScroll() {
    const int32_t rows = rowCount();
    int32_t tableWidth = 0;
    if (style_ & kListTable)
        for (const ViewColumn& c : columns_)
            if (!c.hidden)
                tableWidth += c.pixelWidth;
    const int32_t header = (style_ & kListHeader) ? headerHeight() : 0;
    fitScrollRanges(rows, tableWidth, [&](int axis, int32_t pixels) {
        return axis == kScrollVertical ? std::max(0, pixels - header) / rowHeight() : pixels;
    });
    // One sideways step scrolls 16 pixels.
    setLineStep(kScrollHorizontal, 16);
}

void RowView::resized() {
    // A new size changes how many rows fit, so the scroll ranges are refitted.
    ScrollView::resized();
    updateScroll();
}

void RowView::scrolled(int) {
    invalidateClient();
}

// Empty for a row scrolled above the top or starting at or below the body's bottom. A row cut off
// at the bottom is returned whole.
Rect RowView::rowRect(int32_t index) const {
    const Rect body = bodyRect();
    const int32_t top = body.top + (index - verticalOffset()) * rowHeight();
    if (index < verticalOffset() || top >= body.bottom)
        return {};
    return {body.left, top, body.right, top + rowHeight()};
}

// In a table, a valid column gives that column's box at its scrolled position. Otherwise the
// result is the label's box after the tree indent and icon slot. Rows that are not shown give an
// empty rect.
Rect RowView::cellRectOf(RowId row, int32_t column) {
    const int32_t index = indexOf(row);
    if (index < 0)
        return {};
    Rect r = rowRect(index);
    if (r.empty())
        return {};
    if (column >= 0 && column < int32_t(columns_.size()) && (style_ & kListTable)) {
        const ViewColumn& c = columns_[size_t(column)];
        const int32_t left = r.left + c.x - horizontalOffset();
        return {left, r.top, left + c.pixelWidth, r.bottom};
    }
    int32_t indent = 0;
    if (style_ & kListTree)
        indent += rows_[size_t(index)].depth * kIndent;
    if (style_ & kListIconIndent)
        indent += kIndent;
    return {r.left + indent, r.top, r.right, r.bottom};
}

// Converts y into a row index. Past the last row, rowAt returns null.
RowId RowView::rowAtPoint(int32_t x, int32_t y) {
    const Rect body = bodyRect();
    if (!body.contains(x, y))
        return nullptr;
    return rowAt(verticalOffset() + (y - body.top) / rowHeight());
}

// Works in content coordinates, adding back the sideways scroll. Gaps and points past the last
// column give -1.
int32_t RowView::columnAt(int32_t x) const {
    const int32_t at = x - viewRect().left + horizontalOffset();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ViewColumn& c = columns_[i];
        if (!c.hidden && at >= c.x && at < c.x + c.pixelWidth)
            return int32_t(i);
    }
    return -1;
}

std::string RowView::cellText(RowId row, int32_t column) const {
    return row && model_ ? model_->cellText(row, column) : std::string();
}

// --- Keys and typing -------------------------------------------------------------

int RowView::keyEvent(const Event& event) {
    // Returns 1 when the key is handled. Releases and keys sent while the view is disabled go on
    // to other handlers.
    if (!event.pressed() || !isEnabled())
        return 0;
    const int32_t mods = event.keyModifiers();
    const bool shift = mods & kModShift;
    const bool repeat = mods & kModRepeat;
    const int32_t count = rowCount();
    const int32_t index = indexOf(current_);
    const int32_t page = std::max(1, visibleRows());
    switch (event.key()) {
    case 'A':
        // Without Control, A is left unhandled, so it can arrive as a typed character for
        // type-to-find.
        if (!(mods & kModControl))
            return 0;
        selectAll();
        return 1;
    case kKeyBackspace:
    case kKeyDelete:
        // The key is consumed even when nothing is selected.
        if (!allSelectedRows().empty())
            deleteRequested.fire(this);
        return 1;
    case kKeyEnter:
        // Auto-repeat is ignored so that holding Enter does not toggle or activate the rows again
        // and again.
        if (!repeat)
            for (RowId row : allSelectedRows())
                activate(row);
        return 1;
    case kKeyHome:
        moveTo(stepSelectable(-1, 1), shift);
        return 1;
    case kKeyEnd:
        moveTo(stepSelectable(count, -1), shift);
        return 1;
    case kKeyPageUp:
        if (count)
            moveTo(stepSelectable(std::max(index - page, 0) + 1, -1), shift);
        return 1;
    case kKeyPageDown:
        if (count)
            moveTo(stepSelectable(std::min(index + page, count - 1) - 1, 1), shift);
        return 1;
    case kKeyUp:
        // With no current row, Up goes to the first selectable row. Down from index -1 does the
        // same through stepSelectable.
        moveTo(index < 0 ? stepSelectable(-1, 1) : stepSelectable(index, -1), shift);
        return 1;
    case kKeyDown:
        moveTo(stepSelectable(index, 1), shift);
        return 1;
    case kKeyLeft:
        // Every selected row collapses on Left and expands on Right, once per key press.
        if (!repeat)
            for (RowId row : allSelectedRows())
                collapseRow(row);
        return 1;
    case kKeyRight:
        if (!repeat)
            for (RowId row : allSelectedRows())
                expandRow(row);
        return 1;
    default:
        return 0;
    }
}

int RowView::charEvent(const Event& event) {
    // Characters typed with Control are left to keyEvent.
    if (!isEnabled() || (event.keyModifiers() & kModControl))
        return 0;
    const int32_t c = event.character();
    // Only bytes from 32 to 255 are searched; control characters and wider code points are passed
    // on.
    if (c < 32 || c > 255)
        return 0;
    typeToFind(uint8_t(c));
    return 1;
}

// Letters typed within kFindTimeout of each other build a prefix. Typing 'b' then 'o' looks for
// the first row whose label starts with "bo", beginning at the current row so that row still
// matches as the prefix grows. Typing 'b' twice searches for "b" only, starting after the current
// row, so each further 'b' moves to the next such row, wrapping past the end.
void RowView::typeToFind(uint8_t c) {
    const double now = uiClock();
    if (now - lastFindTime_ > kFindTimeout)
        findPrefix_.clear();
    lastFindTime_ = now;
    findPrefix_.push_back(char(c));
    const int32_t count = rowCount();
    if (!count)
        return;
    const int32_t start = std::max(indexOf(current_), 0);
    const size_t n = findPrefix_.size();
    const bool repeatLetter =
        n >= 2 && lowerByte(uint8_t(findPrefix_[n - 1])) == lowerByte(uint8_t(findPrefix_[n - 2]));
    // A repeated letter steps to the next row with that letter; otherwise the search
    // runs from the current row to the end, then from the top.
    const std::string wanted = repeatLetter ? findPrefix_.substr(n - 1) : findPrefix_;
    const int32_t first = repeatLetter ? start + 1 : start;
    for (int32_t i = 0; i < count; ++i) {
        RowId row = rows_[size_t((first + i) % count)].row;
        if (selectable(row) && startsWithNoCase(model_->label(row), wanted)) {
            selectRow(row, false);
            ensureRowVisible(row);
            return;
        }
    }
}

// --- Mouse -----------------------------------------------------------------------

void RowView::contentMouseButton(const Event& event) {
    // Button 0 is the main button; button 1 is the one that opens contextMenu.
    if (!event.pressed() || !isEnabled())
        return;
    const int32_t x = event.x(), y = event.y();
    const int32_t mods = event.mouseModifiers();
    const bool shift = mods & kModShift, control = mods & kModControl;
    if (headerRect().contains(x, y)) {
        // In the header only button 0 acts: on a column edge it starts a resize, and elsewhere it
        // sorts by the column under the pointer.
        if (event.button() != 0)
            return;
        const int32_t edge = headerEdgeAt(x, y);
        if (edge >= 0) {
            // Dragging a header's edge sizes its column (a double click fits it).
            resizing_ = edge;
            resizeStartWidth_ = columns_[size_t(edge)].pixelWidth;
            // If no drag starts, the resize is dropped so trackContent does not size the column.
            if (!startDrag(nullptr))
                resizing_ = -1;
            return;
        }
        headerClicked(columnAt(x));
        return;
    }
    RowId row = rowAtPoint(x, y);
    const int32_t index = indexOf(row);
    // The left of the expander slot, at the same (depth - 1) * 16 offset draw uses. The index is
    // valid whenever row is not null, because the row came from rowAtPoint.
    const int32_t expanderLeft =
        row ? rowRect(index).left - horizontalOffset() + (rows_[size_t(index)].depth - 1) * kIndent
            : 0;
    if (!row) {
        // A plain click on empty space clears the selection and the current row unless the style
        // keeps the selection. selectionChanged fires only if something had been selected.
        if (!shift && !control && !(style_ & kListKeepSelection)) {
            std::vector<RowId> had = allSelectedRows();
            clearSelection();
            setCurrentRow(nullptr);
            if (!had.empty())
                selectionChanged.fire(this);
        }
    } else if ((style_ & kListTree) && model_->isExpandable(row) && event.button() == 0 &&
               x >= expanderLeft && x < expanderLeft + kIndent) {
        if (model_->isExpanded(row))
            collapseRow(row);
        else
            expandRow(row);
        return;
    } else if (selectable(row)) {
        const bool multi = style_ & kListMultiSelect;
        // Shift extends from the current row when it is still shown, then moves the current row to
        // the clicked one, so the next Shift-click ranges from there.
        if (shift && multi && current_ && indexOf(current_) >= 0) {
            selectRowRange(current_, row);
            setCurrentRow(row);
        } else if (control && multi) {
            if (model_->isSelected(row)) {
                deselectRow(row);
                setCurrentRow(row);
            } else {
                selectRow(row, true);
            }
        } else if (!(event.button() == 1 && model_->isSelected(row))) {
            selectRow(row, false);
            if ((style_ & kListHoverSelect) && event.button() == 0)
                activate(row);
        }
        // Remembers the pressed row and starts a drag whose payload holds the grab offset. The
        // drag counts as a move only after the pointer has travelled far enough. The payload gets
        // the shared alive flag so it can tell whether the view still exists.
        if ((style_ & kListDragReorder) && event.button() == 0 && indexOf(row) >= 0) {
            pressRow_ = row;
            dragging_ = false;
            dropAccepted_ = false;
            const Rect r = rowRect(indexOf(row));
            // A vertical offset of half a row keeps the dragged image centred on the pointer.
            startDrag(new RowPayload(this, row, x - r.left, rowHeight() / 2, r.width(), rowHeight(),
                                     alive_));
        }
    }
    // The context menu opens for any right click in the body, even over empty space or a row that
    // cannot be selected.
    if (event.button() == 1)
        contextMenu.fire({x, y});
}

void RowView::doubleClick(const Event& event) {
    // A double click on a header edge fits that column; on a row it activates the row. Elsewhere
    // in the header it does nothing, because rowAtPoint only looks at the body.
    if (!isEnabled() || event.button() != 0)
        return;
    const int32_t edge = headerEdgeAt(event.x(), event.y());
    if (edge >= 0) {
        fitColumn(edge);
        return;
    }
    if (RowId row = rowAtPoint(event.x(), event.y()))
        activate(row);
}

void RowView::mouseMove(const Event& event) {
    // The cursor becomes the sideways arrow over a column edge, and it is only set when the shape
    // changes.
    const CursorShape shape = headerEdgeAt(event.x(), event.y()) >= 0
                                  ? CursorShape::ResizeHorizontal
                                  : CursorShape::Arrow;
    if (shape != cursorShape()) {
        setCursorShape(shape);
        setCursor(shape);
    }
    if (!(style_ & kListHoverSelect) || !model_)
        return;
    RowId row = rowAtPoint(event.x(), event.y());
    if (!selectable(row))
        return;
    // When the row under the pointer is already the only selected row, selecting it again would
    // fire selectionChanged on every move, so the move is skipped.
    if (model_->isSelected(row)) {
        std::vector<RowId> selected = allSelectedRows();
        if (selected.size() == 1)
            return;
    }
    selectRow(row, false);
}

void RowView::mouseLeft() {
    // During a column resize, the resize cursor stays even when the pointer leaves the view.
    if (cursorShape() != CursorShape::Arrow && resizing_ < 0)
        setCursorShape(CursorShape::Arrow);
    ScrollView::mouseLeft();
}

// Phase 2 is the release, where the resize or row drag ends. A resize sets the start width plus
// the sideways travel: a 100-pixel column dragged 30 pixels left becomes 70, and never less than
// 16.
void RowView::trackContent(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    if (resizing_ >= 0) {
        if (resizing_ < int32_t(columns_.size()))
            setColumnWidth(resizing_, resizeStartWidth_ + (x - startX));
        if (phase == 2)
            resizing_ = -1;
        return;
    }
    if (!pressRow_)
        return;
    // The drag starts once the pointer has moved more than 2 pixels, counting across plus down.
    if (!dragging_ && std::abs(x - startX) + std::abs(y - startY) > 2)
        dragging_ = true;
    if (dragging_) {
        const Rect body = bodyRect();
        const int32_t rh = rowHeight();
        // The gap between rows nearest the pointer, rounding by half a row. With 18-pixel rows and
        // the pointer 40 pixels into the body, (40 + 9) / 18 = 2, which is before the third
        // visible row. The clamp keeps the line within the visible rows and no further than after
        // the last row.
        int32_t line = (y - body.top + rh / 2) / rh;
        const int32_t rowsLeft = rowCount() - verticalOffset();
        line = std::clamp(line, 0, std::min(visibleRows(), rowsLeft));
        if (line != dropLine_) {
            dropLine_ = line;
            invalidateClient();
        }
    }
    // The state is cleared before rowMoved fires, so handlers see an idle view. The event carries
    // the drop position as an index in the whole list, not just the visible part.
    if (phase == 2) {
        RowId row = pressRow_;
        const int32_t line = dropLine_;
        // Only a release over this view moves the row.
        const bool dropped = dragging_ && line >= 0 && dropAccepted_;
        dropAccepted_ = false;
        pressRow_ = nullptr;
        dragging_ = false;
        dropLine_ = -1;
        invalidateClient();
        if (dropped)
            rowMoved.fire({row, verticalOffset() + line});
    }
}

RowView::RowPayload::RowPayload(RowView* view, RowId row, int32_t dx, int32_t dy, int32_t width,
                                int32_t height, std::shared_ptr<bool> alive)
    : view_(view), row_(row), dx_(dx), dy_(dy), width_(width), height_(height),
      alive_(std::move(alive)) {}

// dx_ and dy_ keep the grab point under the pointer.
Rect RowView::RowPayload::imageRect(int32_t x, int32_t y) const {
    // Nothing shows until the row has moved far enough to be dragged.
    if (!*alive_ || !view_->dragging_)
        return {};
    return rectXYWH(x - dx_, y - dy_, width_, height_);
}

// Draws only while this payload's row is still the pressed row and there is a model: a translucent
// blue box with the row's label.
void RowView::RowPayload::drawAt(int32_t x, int32_t y) {
    const Rect r = imageRect(x, y);
    if (r.empty() || view_->pressRow_ != row_ || !view_->model_)
        return;
    fillRect(r, 0, 64, 192, 128);
    setTextColour(true);
    kel::drawText(view_->font(), view_->model_->label(row_).c_str(), 0, kTextCentreVertically,
                  {r.left + 2, r.top, r.right, r.bottom});
}

int RowView::acceptDrop(int32_t x, int32_t y, int phase, DragPayload* payload) {
    // Only a row payload from this same view, while a drag is under way and over the body, is
    // taken. Anything else goes to the scroll view. Phase 0 marks the drop accepted, which
    // trackContent needs at the release.
    auto* row = payload && payload->kind() == RowPayload::kKind ? static_cast<RowPayload*>(payload)
                                                                : nullptr;
    if (!row || row->view_ != this || !dragging_ || !bodyRect().contains(x, y))
        return ScrollView::acceptDrop(x, y, phase, payload);
    if (phase == 0)
        dropAccepted_ = true;
    return 1;
}

void RowView::tick() {
    ScrollView::tick();
    // While a dragged row sits at an edge, the view scrolls a row per 1/30 second.
    if (!dragging_ || dropLine_ < 0)
        return;
    const double now = uiClock();
    // If this step comes too soon, it asks for another step when the 1/30 second is up, so
    // scrolling keeps going while the pointer rests.
    if (now - lastAutoScroll_ < 1.0 / 30) {
        requestStepAt(lastAutoScroll_ + 1.0 / 30);
        return;
    }
    // A drop line at the top scrolls up and a line at or past the last visible row scrolls down,
    // each only while rows remain that way.
    if (dropLine_ == 0 && verticalOffset() > 0) {
        lastAutoScroll_ = now;
        scrollBy(kScrollVertical, -1);
    } else if (dropLine_ >= visibleRows() && verticalOffset() + visibleRows() < rowCount()) {
        lastAutoScroll_ = now;
        scrollBy(kScrollVertical, 1);
    }
}

// Focus changes the selection colour and the current-row outline, so the view is redrawn.
FocusReply RowView::focusGained(Widget*, int) {
    invalidateClient();
    return {};
}

void RowView::focusLost(Widget* newFocus, int reason) {
    invalidateClient();
    ScrollView::focusLost(newFocus, reason);
}

// --- Editing ---------------------------------------------------------------------

int RowView::editCell(RowId row, int32_t column) {
    // Only one editor at a time. Returns 1 only when the model stores the edited text.
    if (!row || !model_ || editor_)
        return 0;
    ensureRowVisible(row);
    // The model decides whether the cell is editable, which column is edited, the field kind, the
    // maximum length and the starting text.
    const CellEdit edit = model_->beginEdit(row, column);
    if (!edit.editable)
        return 0;
    // Measured after ensureRowVisible; if the cell is still off screen, nothing is edited.
    const Rect cell = cellRectOf(row, edit.column);
    if (cell.empty())
        return 0;
    editor_ = new CellEditor(this, edit.fieldKind);
    editor_->setMaxLength(edit.maxLength);
    // The editor is a child of the view, so its frame is given in client-local coordinates.
    editor_->setFrame(cell.translated(-client().left, -client().top));
    editor_->setText(edit.text);
    editor_->selectAll();
    // Enter stores the text, just as a click outside the field does.
    editor_->entered.connect([this](const Event*) {
        if (editor_ && isModal(editor_))
            endModal(1);
    });
    editRow_ = row;
    // These tell draw to leave the edited cell's text out from under the editor. An edit column of
    // -1 means the row's label, and -2 means no edit.
    editing_ = true;
    editColumn_ = edit.column;
    invalidateClient();
    // The view may be destroyed while the modal loop runs. The local copy of the flag tells, so
    // the members are not touched after that.
    const std::shared_ptr<bool> alive = alive_;
    const int result = runModal(editor_, 1 | 2 | 8);
    if (!*alive)
        return 0;
    const std::string text = editor_->text();
    editor_->close(0);
    editor_ = nullptr;
    RowId edited = editRow_; // null when the row went away meanwhile
    editRow_ = nullptr;
    editing_ = false;
    editColumn_ = -2;
    invalidateClient();
    // A cancel, a row dropped during the edit or a removed model stores nothing.
    if (result != 1 || !edited || !model_)
        return 0;
    const bool ok = model_->endEdit(edited, edit.column, text);
    if (!ok)
        beep();
    return ok ? 1 : 0;
}

// --- Drawing ---------------------------------------------------------------------

void RowView::drawBackground() {
    // The dark style fills a flat colour. Otherwise the skin's well is tiled in white, so the
    // piece shows untinted.
    if (!beginDraw(true))
        return;
    if (style_ & kListDarkGround) {
        fillRect({0, 0, client().width(), client().height()}, 30, 33, 40, 255);
    } else {
        glColor4ub(255, 255, 255, 255);
        drawPieceTiled(kSkinListWell, {0, 0, client().width(), client().height()});
    }
    endDraw();
}

void RowView::draw() {
    // Counts the rows painted on this pass. It is reset before the early return, so a pass that
    // draws nothing leaves 0.
    lastDrawn_ = 0;
    if (!beginDraw(true))
        return;
    const int32_t ox = client().left, oy = client().top;
    const int32_t rh = rowHeight();
    const bool focused = isFocused();
    const bool dark = style_ & kListDarkGround;
    const Rect header = headerRect();
    const bool table = style_ & kListTable;
    // Texts must show within the rows, not beneath the scroll bars.
    const ClipAuditArea auditArea(viewRect());
    // A column that runs past a side of a view that scrolls sideways is scrolled out of
    // sight, not cut (as a row half out at the bottom is not).
    const Rect view = viewRect().translated(-ox, -oy);
    // The view scrolls sideways when the table is wider than what can be seen.
    const bool scrollsAcross = range(kScrollHorizontal).total > range(kScrollHorizontal).visible;
    auto scrolledOut = [&](const Rect& cell) {
        return scrollsAcross && (cell.right > view.right || cell.left < view.left);
    };
    // A text too long for its cell ends in an ellipsis; it counts as cut only when a
    // column within the cap would have shown it whole.
    auto drawCellText = [&](const std::string& text, uint32_t flags, const Rect& cell) {
        const std::string shown = elideText(font(), text, 0, cell.width());
        if (shown.size() != text.size() && clipAuditOn() &&
            textWidth(text.c_str()) + kCellPadding <= columnWidthCap())
            reportClipped(this, text);
        kel::drawText(font(), shown.c_str(), 0, flags, cell);
    };
    if (!header.empty()) {
        // The first ranked column is the primary one and gets the sort arrow. There is none when
        // the view is not sortable or nothing is ranked.
        const int primary = sortable_ && !order_.ranked().empty() ? order_.ranked().front() : -1;
        for (size_t i = 0; i < columns_.size(); ++i) {
            const ViewColumn& c = columns_[i];
            if (c.hidden)
                continue;
            const int32_t left = header.left - ox + c.x - horizontalOffset();
            const Rect cell{left, header.top - oy, left + c.pixelWidth, header.bottom - oy};
            // Columns wholly outside the client area are not drawn.
            if (cell.right <= 0 || cell.left >= client().width()) {
                // A column left wholly out of sight where the user cannot scroll to it.
                if (cell.left >= client().width() && !scrollsAcross)
                    reportClipped(this, headerText(int32_t(i)));
                continue;
            }
            std::optional<ClipAuditPause> outOfSight;
            if (scrolledOut(cell))
                outOfSight.emplace();
            glColor4ub(255, 255, 255, 255); // pieces take the current colour
            drawPieceThreeSlice(kSkinHeaderCell, cell, 4);
            Rect text = cell.inset(2);
            if (int(i) == primary) {
                drawPieceAt(order_.descending(int(i)) ? kSkinSortDown : kSkinSortUp,
                            cell.right - 10, cell.top + 2);
                text.right -= 10;
            }
            setTextColour(false);
            kel::drawText(font(), headerText(int32_t(i)).c_str(), 0,
                          kTextCentreVertically | (c.textFlags & (kTextCentre | kTextRight)), text);
        }
    }
    const Rect body = bodyRect();
    const int32_t count = rowCount();
    // One more than the visible count, so a row cut off at the bottom is still drawn. The break
    // below stops at the first row starting past the body.
    const int32_t last = std::min(count, verticalOffset() + visibleRows() + 1);
    for (int32_t r = verticalOffset(); r < last; ++r) {
        const Line& line = rows_[size_t(r)];
        const RowId row = line.row;
        const int32_t top = body.top - oy + (r - verticalOffset()) * rh;
        if (top >= body.bottom - oy)
            break;
        ++lastDrawn_;
        const Rect rowBox{body.left - ox, top, body.right - ox, top + rh};
        const bool selected = model_->isSelected(row);
        const RowLook look = model_->look(row);
        // A fill is painted only when its alpha is not zero.
        if (look.fill[3])
            fillRect(rowBox, look.fill[0], look.fill[1], look.fill[2], look.fill[3]);
        // With focus the selection is blue: the current row at alpha 192 and the others at 128.
        // Without focus it is grey at 128.
        if (selected) {
            const bool strong = focused && row == current_;
            fillRect(rowBox, focused ? 0 : 192, focused ? 64 : 192, focused ? 192 : 192,
                     strong ? 192 : 128);
        } else if (focused && row == current_ && (style_ & kListMultiSelect)) {
            drawOutline(rowBox, 5);
        }
        int32_t x = rowBox.left - horizontalOffset();
        // The expander sits at (depth - 1) * 16. The (rh - 16) / 2 offset centres a 16-pixel box
        // in the row.
        if (style_ & kListTree) {
            x += (line.depth - 1) * kIndent;
            glColor4ub(255, 255, 255, 255);
            if (model_->isExpandable(row))
                drawPieceAt(model_->isExpanded(row) ? kSkinExpanderOpen : kSkinExpanderClosed, x,
                            top + (rh - 16) / 2);
            x += kIndent;
        }
        if (style_ & kListIconIndent) {
            // The icon is drawn only by the optional paintIcon callback, and the slot is kept even
            // when there is none.
            if (look.hasIcon && paintIcon)
                paintIcon(row, {x, top, x + kIndent, top + rh});
            x += kIndent;
        }
        // White, the default colour, means the skin's text colour: black on the light
        // well, white on the selection (and on the dark ground).
        const bool plain = look.colour[0] == 255 && look.colour[1] == 255 &&
                           look.colour[2] == 255 && look.colour[3] == 255;
        // Rows that cannot be selected are drawn grey, whatever their colour.
        if (!look.selectable) {
            glColor4ub(128, 128, 128, 255);
        } else if (look.fill[3] && !selected) {
            // Black on a light fill, white on a dark one (luma as the detail maps weigh it).
            const int luma = (77 * look.fill[0] + 151 * look.fill[1] + 28 * look.fill[2]) / 256;
            if (luma >= 128)
                glColor4ub(0, 0, 0, 255);
            else
                glColor4ub(255, 255, 255, 255);
        } else if (plain && !dark)
            setTextColour(selected && focused);
        else
            glColor4ub(look.colour[0], look.colour[1], look.colour[2], look.colour[3]);
        // Only rows the model gives cells are drawn as columns. Other rows fall through to their
        // label.
        if (table && model_->hasCells(row)) {
            for (size_t i = 0; i < columns_.size(); ++i) {
                const ViewColumn& c = columns_[i];
                if (c.hidden || (editing_ && row == editRow_ && int32_t(i) == editColumn_))
                    continue;
                int32_t left = rowBox.left + c.x - horizontalOffset();
                const int32_t right = rowBox.left + c.x + c.pixelWidth - horizontalOffset();
                // Columns wholly outside the row's width are skipped.
                if (right <= rowBox.left || left >= rowBox.right)
                    continue;
                if (c.x == 0)
                    left = x; // the first column follows the tree's indent
                const Rect cell{left + 2, top, right - 2, top + rh};
                // A paintCell callback that returns true has drawn the cell itself, so the text is
                // skipped.
                if (paintCell && paintCell(row, int32_t(i), cell))
                    continue;
                std::optional<ClipAuditPause> outOfSight;
                if (scrolledOut({left, top, right, top + rh}))
                    outOfSight.emplace();
                drawCellText(model_->cellText(row, int32_t(i)), kTextCentreVertically | c.textFlags,
                             cell);
            }
        } else if (!(editing_ && row == editRow_ && editColumn_ == -1)) {
            drawCellText(model_->label(row), kTextCentreVertically,
                         {x + 2, top, rowBox.right - 2, top + rh});
        }
    }
    if (count == 0 && !emptyText_.empty()) {
        // Why the view is empty (a filter that matches nothing), greyed, where the first
        // row would be.
        if (dark)
            glColor4ub(160, 160, 160, 255);
        else
            glColor4ub(112, 112, 112, 255);
        kel::drawText(font(), emptyText_.c_str(), 0, kTextCentreVertically,
                      {body.left - ox + 6, body.top - oy, body.right - ox, body.top - oy + rh});
    }
    // Resets to white so the drop line and the scroll bar pieces are not tinted by the last text
    // colour.
    glColor4ub(255, 255, 255, 255);
    if (dropLine_ >= 0) {
        const int32_t y = body.top - oy + dropLine_ * rh - 1;
        fillRect({body.left - ox, y, body.right - ox, y + 2}, 255, 255, 255, 255);
    }
    // The scroll bars are drawn last so they cover any row content beneath them.
    drawScrollBars();
    endDraw();
}

} // namespace kel
