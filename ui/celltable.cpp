/*
 * Maps a flat table of cells onto the row view: each row index becomes a RowId by adding one, so
 * row 0 is id 1 and a null id stays free to mean no row, and the private Rows model hands the row
 * view one top-level row per table row. The table keeps its own cell selection, current cell and
 * Shift anchor; each path that changes them ends in changed(), which repaints and fires
 * cellSelectionChanged. Cell painting goes through the row view's paintCell hook into paint. A
 * drag out holds its payload in drag_ from the press until trackContent sees the end phase.
 */
#include "ui/celltable.h"

#include "ui/dispatch.h"
#include "ui/skin.h"

#include <algorithm>
#include <cstdlib>

namespace kel {

// Only the null parent has children, so the rows form a flat list with no nesting.
void CellTable::Rows::children(RowId parent, std::vector<RowId>& out) const {
    if (parent)
        return;
    for (int32_t row = 0; row < table_.rows_; ++row)
        out.push_back(idOf(row));
}

std::string CellTable::Rows::label(RowId) const {
    return {}; // rows have no names: type-to-find is off
}

std::string CellTable::Rows::cellText(RowId row, int32_t column) const {
    const TableCell cell{rowOf(row), column};
    // Empty when the owner gave no cellTextOf or the cell lies outside the current shape.
    return table_.cellTextOf && table_.contains(cell) ? table_.cellTextOf(cell) : std::string();
}

CellTable::CellTable(uint32_t windowFlags, Widget* owner)
    : RowView(kListTable | kListHeader, windowFlags, owner) {
    setModel(&model_);
    setSortable(false);
    // Routes every cell the row view paints through paint, so the table's highlights are laid down
    // before the owner's picture.
    paintCell = [this](RowId row, int32_t column, const Rect& rect) {
        return paint(row, column, rect);
    };
}

CellTable::~CellTable() {
    // Detaches model_ here, because members are destroyed before the RowView base destructor runs.
    setModel(nullptr);
}

void CellTable::setShape(int32_t rows, const std::vector<std::string>& titles,
                         int32_t columnWidth) {
    // A negative row count becomes 0.
    rows_ = std::max(0, rows);
    removeAllViewColumns();
    for (const std::string& title : titles)
        addViewColumn(title.c_str(), columnWidth, 0, false);
    // Cells outside the new shape leave the selection; a current cell that fell out becomes
    // invalid, and a lost anchor takes the current cell's place.
    std::erase_if(selected_, [this](const TableCell& cell) { return !contains(cell); });
    if (!contains(current_))
        current_ = {};
    if (!contains(anchor_))
        anchor_ = current_;
    // The row view is told the row list changed before relayout sizes rows and columns.
    model_.rowsChanged();
    relayout();
}

void CellTable::changed() {
    invalidateClient();
    cellSelectionChanged.fire(this);
}

void CellTable::selectCell(const TableCell& cell, bool extend) {
    if (!extend)
        selected_.clear();
    // An out-of-range cell adds nothing but changed still fires, so with extend false the call
    // simply clears the selection.
    if (contains(cell)) {
        selected_.insert(cell);
        current_ = anchor_ = cell;
    }
    changed();
}

void CellTable::selectCells(const std::vector<TableCell>& cells) {
    selected_.clear();
    for (const TableCell& cell : cells)
        if (contains(cell))
            selected_.insert(cell);
    // The set's first cell, lowest row then lowest column, becomes both current and anchor.
    if (!selected_.empty())
        current_ = anchor_ = *selected_.begin();
    changed();
}

void CellTable::selectAllCells() {
    selected_.clear();
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < columns(); ++c)
            selected_.insert({r, c});
    changed();
}

// Fills the rectangle spanned by a and b in either corner order, e.g. (3,2) and (1,0) give rows 1
// to 3 by columns 0 to 2, nine cells. It does not call changed; its callers do.
void CellTable::selectRectangle(const TableCell& a, const TableCell& b) {
    selected_.clear();
    for (int32_t r = std::min(a.row, b.row); r <= std::max(a.row, b.row); ++r)
        for (int32_t c = std::min(a.column, b.column); c <= std::max(a.column, b.column); ++c)
            selected_.insert({r, c});
}

TableCell CellTable::cellAtPoint(int32_t x, int32_t y) {
    RowId row = rowAtPoint(x, y);
    if (!row)
        return {};
    for (int32_t c = 0; c < columns(); ++c)
        if (cellRectOf(row, c).contains(x, y))
            return {rowOf(row), c};
    return {};
}

Rect CellTable::cellRect(const TableCell& cell) {
    return contains(cell) ? cellRectOf(idOf(cell.row), cell.column) : Rect{};
}

// Rows are scrolled in by ensureRowVisible; the column is brought in horizontally, e.g. a column
// at x 500 and 100 wide, in a 300-wide view at offset 0, scrolls to 300 so its right edge meets
// the view's.
void CellTable::ensureCellVisible(const TableCell& cell) {
    if (!contains(cell))
        return;
    ensureRowVisible(idOf(cell.row));
    const ViewColumn& c = viewColumns()[size_t(cell.column)];
    const int32_t width = viewRect().width();
    if (c.x < horizontalOffset())
        scrollTo(kScrollHorizontal, c.x);
    else if (c.x + c.pixelWidth > horizontalOffset() + width)
        scrollTo(kScrollHorizontal, c.x + c.pixelWidth - width);
}

void CellTable::moveCurrent(int32_t dRow, int32_t dColumn, bool extend) {
    if (!rows_ || !columns())
        return;
    // With no valid current cell any key lands on (0,0) without applying the step; otherwise the
    // step is clamped, so Home's (-rows, -columns) from row 4 of 10 gives row -6, clamped to 0.
    TableCell to = contains(current_) ? current_ : TableCell{0, 0};
    if (contains(current_)) {
        to.row = std::clamp(to.row + dRow, 0, rows_ - 1);
        to.column = std::clamp(to.column + dColumn, 0, columns() - 1);
    }
    // Shift extends from the anchor, which stays put; otherwise the target becomes the only
    // selected cell and the new anchor.
    if (extend && contains(anchor_)) {
        selectRectangle(anchor_, to);
        current_ = to;
    } else {
        selected_ = {to};
        current_ = anchor_ = to;
    }
    ensureCellVisible(to);
    changed();
}

int CellTable::keyEvent(const Event& event) {
    // Returns 1 when the key is used, 0 to let it pass on.
    if (!event.pressed() || !isEnabled())
        return 0;
    const int32_t mods = event.keyModifiers();
    const bool shift = mods & kModShift;
    switch (event.key()) {
    case 'A':
        if (!(mods & kModControl))
            return 0;
        selectAllCells();
        return 1;
    case kKeyBackspace:
    case kKeyDelete:
        // The key is swallowed even when nothing is selected.
        if (!selected_.empty())
            cellDeleteRequested.fire(this);
        return 1;
    case kKeyEnter:
        // Held-down Enter repeats are ignored, so activation fires once per press.
        if (!(mods & kModRepeat) && contains(current_))
            cellActivated.fire(current_);
        return 1;
    case kKeyUp:
        moveCurrent(-1, 0, shift);
        return 1;
    case kKeyDown:
        moveCurrent(1, 0, shift);
        return 1;
    case kKeyLeft:
        moveCurrent(0, -1, shift);
        return 1;
    case kKeyRight:
        moveCurrent(0, 1, shift);
        return 1;
    case kKeyHome:
        moveCurrent(-rows_, -columns(), shift);
        return 1;
    case kKeyEnd:
        moveCurrent(rows_, columns(), shift);
        return 1;
    case kKeyPageUp:
        // Pages by the number of rows in view, at least one.
        moveCurrent(-std::max(1, visibleRows()), 0, shift);
        return 1;
    case kKeyPageDown:
        moveCurrent(std::max(1, visibleRows()), 0, shift);
        return 1;
    default:
        return 0;
    }
}

// Typed characters pass through unused, as type-to-find is off.
int CellTable::charEvent(const Event&) {
    return 0;
}

void CellTable::contentMouseButton(const Event& event) {
    if (!event.pressed() || !isEnabled())
        return;
    const int32_t x = event.x(), y = event.y();
    const int32_t mods = event.mouseModifiers();
    const bool shift = mods & kModShift, control = mods & kModControl;
    const TableCell cell = cellAtPoint(x, y);
    if (!contains(cell)) {
        // The header and empty space: a plain click clears the selection.
        if (!shift && !control && !selected_.empty() && event.button() == 0) {
            selected_.clear();
            changed();
        }
    } else if (shift && contains(anchor_)) {
        selectRectangle(anchor_, cell);
        current_ = cell;
        changed();
    } else if (control) {
        // Control toggles: erase returns 0 when the cell was not selected, and then it is
        // inserted.
        if (!selected_.erase(cell))
            selected_.insert(cell);
        current_ = anchor_ = cell;
        changed();
    } else if (!(event.button() == 1 && isCellSelected(cell))) {
        selectCell(cell, false);
    }
    // Only a plain left press on a cell starts a drag. If startDrag refuses the payload it is
    // deleted here; if it accepts, drag_ keeps it until trackContent sees phase 2.
    if (contains(cell) && event.button() == 0 && !shift && !control && dragOut) {
        if (GridDragPayload* payload = dragOut(cell)) {
            pressed_ = cell;
            if (startDrag(payload))
                drag_ = payload;
            else
                delete payload;
        }
    }
    if (event.button() == 1)
        cellContextMenu.fire({x, y});
}

void CellTable::doubleClick(const Event& event) {
    if (!isEnabled() || event.button() != 0)
        return;
    const TableCell cell = cellAtPoint(event.x(), event.y());
    if (contains(cell))
        cellActivated.fire(cell);
}

void CellTable::trackContent(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    if (!drag_)
        return;
    // Distance is measured across plus down: a move of 2 across and 1 down (3) counts as moved, 2
    // across and 0 down does not.
    if (!drag_->moved && std::abs(x - startX) + std::abs(y - startY) > 2)
        drag_->moved = true;
    // Phase 2 ends the drag, clearing the pressed cell and any drop highlight.
    if (phase == 2) {
        drag_ = nullptr; // deleted by the toolkit right after this
        pressed_ = {};
        if (dropCell_.valid()) {
            dropCell_ = {};
            invalidateClient();
        }
    }
}

int CellTable::acceptDrop(int32_t x, int32_t y, int phase, DragPayload* payload) {
    auto* grid = dynamic_cast<GridDragPayload*>(payload);
    const TableCell cell = cellAtPoint(x, y);
    // A press that has not moved yet is a click, not a drop.
    const bool ok = grid && grid->moved && contains(cell) && acceptCellDrop &&
                    !(payload == drag_ && cell == pressed_) && acceptCellDrop(payload, cell, false);
    // dropCell_ follows the cell a drop would land on, repainting only when it changes; a drag is
    // never accepted on the very cell it was pressed on.
    const TableCell shown = ok ? cell : TableCell{};
    if (shown != dropCell_) {
        dropCell_ = shown;
        invalidateClient();
    }
    // When the cell refuses the payload, the row view's own drop handling gets it.
    if (!ok)
        return RowView::acceptDrop(x, y, phase, payload);
    // Phase 0 carries out the drop, after the highlight is cleared.
    if (phase == 0) {
        dropCell_ = {};
        invalidateClient();
        acceptCellDrop(payload, cell, true);
    }
    return 1;
}

bool CellTable::paint(RowId row, int32_t column, const Rect& rect) {
    const TableCell cell{rowOf(row), column};
    // Selected cells get a blue fill, more opaque while the table has focus.
    if (isCellSelected(cell))
        fillRect(rect, 0, 64, 192, isFocused() ? 192 : 128);
    if (cell == dropCell_)
        drawOutline(rect, 5);
    if (drawCell)
        drawCell(cell, rect);
    // True only when the owner provides drawCell.
    return drawCell != nullptr;
}

} // namespace kel
