/*
 * Shows fixed-size cells in a scrolling grid, filled left to right and then top to bottom;
 * relayout keeps the vertical range at whole rows whenever cells or size change. cellRect, cellAt,
 * ensureVisible and draw all derive positions from columnsPerRow and the vertical offset, so
 * hit-testing matches painting. Selection is each cell's flag plus current_, which anchors the
 * arrow keys and shift ranges: select replaces the selection and fires selectionChanged, while the
 * multi-select paths change flags and fire through fireSelection. GridListSwitcher puts a grid and
 * a list view under one button and shows one of them at a time.
 */
#include "ui/gridview.h"

#include "ui/button.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/skin.h"

#include <algorithm>
#include <cstdlib>

namespace kel {

// Sizes below 1 become 1, so the divisions by cell size elsewhere never divide by zero; a scroll
// line is half a cell, at least 1 pixel.
GridView::GridView(uint32_t flags, Widget* parent, int32_t cellWidth, int32_t cellHeight)
    : ScrollView(flags | kFocusable, parent), cellWidth_(std::max(cellWidth, 1)),
      cellHeight_(std::max(cellHeight, 1)) {
    setLineStep(kScrollVertical, cellHeight_ / 2 > 0 ? cellHeight_ / 2 : 1);
}

int32_t GridView::addCell(const char* label, intptr_t userData) {
    // A null label is stored as empty, which draw treats as a picture-only cell.
    cells_.push_back({label ? label : "", userData, false});
    relayout();
    return int32_t(cells_.size()) - 1;
}

void GridView::removeAllCells() {
    cells_.clear();
    current_ = -1;
    relayout();
}

int32_t GridView::columnsPerRow() const {
    // The cells take the whole width less a vertical bar, so that showing the bar does
    // not change the layout.
    return std::max(1, (client().width() - kScrollBarSize) / cellWidth_);
}

void GridView::relayout() {
    const int32_t perRow = columnsPerRow();
    // Rows round up: 7 cells at 3 per row make 3 rows.
    const int32_t rows = (int32_t(cells_.size()) + perRow - 1) / perRow;
    setScrollRange(kRangeVTotal | kRangeVVisible, rows * cellHeight_, 0, client().height());
    invalidateClient();
}

void GridView::resized() {
    ScrollView::resized();
    relayout();
}

void GridView::scrolled(int) {
    invalidateClient();
}

Rect GridView::cellRect(int32_t index) const {
    const int32_t perRow = columnsPerRow();
    const int32_t x = client().left + (index % perRow) * cellWidth_;
    // The vertical offset is subtracted, so rows scrolled above the client get negative tops.
    const int32_t y = client().top + (index / perRow) * cellHeight_ - verticalOffset();
    return rectXYWH(x, y, cellWidth_, cellHeight_);
}

int32_t GridView::cellAt(int32_t x, int32_t y) const {
    const Rect v = viewRect();
    if (!v.contains(x, y))
        return -1;
    // A column past the last full one (the strip kept for the bar) holds no cell.
    const int32_t column = (x - client().left) / cellWidth_;
    if (column >= columnsPerRow())
        return -1;
    // Computed in 64 bits so that adding the offset to y cannot overflow before the division.
    const int64_t row = (int64_t(y) - client().top + verticalOffset()) / cellHeight_;
    const int64_t index = row * columnsPerRow() + column;
    return index < int64_t(cells_.size()) ? int32_t(index) : -1;
}

void GridView::select(int32_t index) {
    // An out-of-range index changes nothing and fires no event.
    if (index < 0 || index >= int32_t(cells_.size()))
        return;
    for (Cell& cell : cells_)
        cell.selected = false;
    current_ = index;
    cells_[size_t(index)].selected = true;
    ensureVisible(index);
    invalidateClient();
    selectionChanged.fire(index);
}

void GridView::fireSelection() {
    invalidateClient();
    selectionChanged.fire(current_);
}

std::vector<int32_t> GridView::selectedCells() const {
    std::vector<int32_t> out;
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].selected)
            out.push_back(int32_t(i));
    return out;
}

void GridView::setCellSelected(int32_t index, bool selected) {
    // An unchanged flag causes no repaint.
    if (index < 0 || index >= int32_t(cells_.size()) || cells_[size_t(index)].selected == selected)
        return;
    cells_[size_t(index)].selected = selected;
    invalidateClient();
}

void GridView::setCurrent(int32_t index) {
    current_ = index >= 0 && index < int32_t(cells_.size()) ? index : -1;
    invalidateClient();
}

void GridView::selectAll() {
    if (!multiSelect_ || cells_.empty())
        return;
    for (Cell& cell : cells_)
        cell.selected = true;
    if (current_ < 0)
        current_ = 0;
    fireSelection();
}

void GridView::ensureVisible(int32_t index) {
    // Scrolls as little as possible: up so the row sits at the top, or down so its bottom meets
    // the client's bottom.
    const int32_t top = (index / columnsPerRow()) * cellHeight_;
    if (top < verticalOffset())
        scrollTo(kScrollVertical, top);
    else if (top + cellHeight_ > verticalOffset() + client().height())
        scrollTo(kScrollVertical, top + cellHeight_ - client().height());
}

int GridView::keyEvent(const Event& event) {
    if (!event.pressed() || cells_.empty())
        return 0;
    const int32_t perRow = columnsPerRow();
    const int32_t last = int32_t(cells_.size()) - 1;
    // With no current cell, the keys move from cell 0.
    const int32_t at = std::max(current_, 0);
    if ((event.key() == 'A' || event.key() == 'a') && (event.keyModifiers() & kModControl) &&
        multiSelect_) {
        selectAll();
        return 1;
    }
    switch (event.key()) {
    case kKeyDelete:
    case kKeyBackspace:
        // The key is consumed even when nothing is selected.
        if (!selectedCells().empty())
            deleteRequested.fire(this);
        return 1;
    case kKeyLeft:
        // Left and right step through the linear order, crossing rows and stopping at the ends; up
        // and down stay put when no cell exists there, e.g. 7 cells at 3 per row, Down from 5
        // would reach 8 > 6, so it stays.
        select(std::max(at - 1, 0));
        return 1;
    case kKeyRight:
        select(std::min(at + 1, last));
        return 1;
    case kKeyUp:
        select(at - perRow >= 0 ? at - perRow : at);
        return 1;
    case kKeyDown:
        select(at + perRow <= last ? at + perRow : at);
        return 1;
    case kKeyHome:
        select(0);
        return 1;
    case kKeyEnd:
        select(last);
        return 1;
    case kKeyEnter:
        // An auto-repeated Enter does not activate again.
        if (current_ >= 0 && !(event.keyModifiers() & kModRepeat))
            activated.fire(current_);
        return 1;
    default:
        return 0;
    }
}

void GridView::contentMouseButton(const Event& event) {
    if (!event.pressed() || !isEnabled())
        return;
    const int32_t index = cellAt(event.x(), event.y());
    const int32_t mods = event.mouseModifiers();
    const bool shift = mods & kModShift, control = mods & kModControl;
    if (index >= 0) {
        Cell& cell = cells_[size_t(index)];
        // Shift marks every cell from current_ to the clicked one without clearing the others; for
        // example, current 2 and a click on 5 select 2 to 5.
        if (multiSelect_ && shift && current_ >= 0 && current_ < int32_t(cells_.size())) {
            const int32_t from = std::min(current_, index), to = std::max(current_, index);
            for (int32_t i = from; i <= to; ++i)
                cells_[size_t(i)].selected = true;
            current_ = index;
            fireSelection();
        } else if (multiSelect_ && control) {
            cell.selected = !cell.selected;
            current_ = index;
            fireSelection();
        } else if (!(event.button() == 1 && cell.selected)) {
            select(index);
        }
        // Only a plain click with button 0 starts a drag; once startDrag accepts the payload it is
        // kept in drag_, otherwise it is deleted here.
        if (event.button() == 0 && dragOut && !shift && !control) {
            GridDragPayload* payload = dragOut(index);
            if (payload) {
                payload->cell = index;
                if (startDrag(payload))
                    drag_ = payload;
                else
                    delete payload;
            }
        }
    } else if (!shift && !control && !selectedCells().empty()) {
        for (Cell& c : cells_)
            c.selected = false;
        current_ = -1;
        fireSelection();
    }
    if (event.button() == 1)
        contextMenu.fire({event.x(), event.y()});
}

void GridView::trackContent(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    if (!drag_)
        return;
    // Counts as moved once the distance along x plus y exceeds 2 pixels.
    if (!drag_->moved && std::abs(x - startX) + std::abs(y - startY) > 2)
        drag_->moved = true;
    if (phase == 2)
        drag_ = nullptr; // deleted by the toolkit right after this
}

void GridView::doubleClick(const Event& event) {
    const int32_t index = cellAt(event.x(), event.y());
    if (index >= 0)
        activated.fire(index);
}

void GridView::drawBackground() {
    if (!beginDraw(true))
        return;
    glColor4ub(255, 255, 255, 255);
    drawPieceTiled(kSkinListWell, {0, 0, client().width(), client().height()});
    endDraw();
}

void GridView::draw() {
    cellsDrawn_ = 0;
    if (!beginDraw(true))
        return;
    const int32_t perRow = columnsPerRow();
    const int32_t firstRow = verticalOffset() / cellHeight_;
    // The last row may be only partly visible; past the last cell the inner loop breaks at once,
    // so any later rows draw nothing.
    const int32_t lastRow = (verticalOffset() + client().height()) / cellHeight_;
    const int32_t lh = lineHeight();
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        for (int32_t column = 0; column < perRow; ++column) {
            const int64_t index = int64_t(row) * perRow + column;
            if (index >= int64_t(cells_.size()))
                break;
            const Cell& cell = cells_[size_t(index)];
            // Moved so that the client's top-left becomes (0, 0), matching the rectangle
            // drawBackground fills.
            const Rect r = cellRect(int32_t(index)).translated(-client().left, -client().top);
            if (cell.selected)
                fillRect(r.inset(1), 0, 64, 192, isFocused() ? 192 : 128);
            // A cell without a label is all picture (thumbnails), with the cell's
            // margin of 2 pixels on each side left as the space between pictures.
            const Rect picture = cell.label.empty()
                                     ? r.inset(2)
                                     : Rect{r.left + 4, r.top + 4, r.right - 4, r.bottom - lh - 4};
            if (drawCell)
                drawCell(cell, picture);
            ++cellsDrawn_;
            if (cell.label.empty())
                continue;
            setTextColour(cell.selected);
            // A name is the user's: one longer than the cell ends in an ellipsis.
            kel::drawText(font(), elideText(font(), cell.label, 0, r.width() - 4).c_str(), 0,
                          kTextCentre, {r.left + 2, r.bottom - lh - 2, r.right - 2, r.bottom});
        }
    }
    drawScrollBars();
    endDraw();
}

GridListSwitcher::GridListSwitcher(uint32_t flags, Widget* parent) : Widget(flags, parent) {
    button_ = new Button(kVisible, this, "Grid");
    button_->clicked.connect([this](intptr_t) { showGrid(!gridShown_); });
}

void GridListSwitcher::setViews(Widget* grid, Widget* list) {
    grid_ = grid;
    list_ = list;
    // Only views that are not already children are reparented.
    for (Widget* v : {grid, list})
        if (v && v->parent() != this)
            v->setParent(this);
    // Starts with the list shown.
    showGrid(false);
}

void GridListSwitcher::placeViews() {
    const int32_t w = client().width(), h = client().height();
    // The button keeps its width, but at least 64 and never more than the switcher.
    button_->setFrame(
        {0, 0, std::min(w, std::max(button_->frame().width(), 64)), kSwitcherButtonHeight});
    // Taking the larger of h and the button height keeps the area from being inverted when the
    // switcher is shorter than the button; it is then just empty.
    const Rect rest{0, kSwitcherButtonHeight, w, std::max(h, kSwitcherButtonHeight)};
    for (Widget* v : {grid_, list_})
        if (v)
            v->setFrame(rest);
}

void GridListSwitcher::showGrid(bool grid) {
    // Asking for the grid when there is none shows the list.
    gridShown_ = grid && grid_;
    Widget* shown = gridShown_ ? grid_ : list_;
    Widget* hidden = gridShown_ ? list_ : grid_;
    if (hidden)
        hidden->setVisible(false);
    placeViews();
    if (shown) {
        shown->setVisible(true);
        if (isShown()) {
            shown->setFocus(kFocusProgram);
        } else {
            // Not in view (a page behind the one in front, being built): taking the
            // keyboard would take it from the page in front. The way down to the view shown
            // is kept, up to the hidden parent, for when the keyboard is given there.
            for (Widget* w = shown; w->parent(); w = w->parent()) {
                w->parent()->setFocusChild(w);
                if (!w->parent()->isVisible())
                    break;
            }
        }
    }
    // The button names the view it would switch to.
    button_->setTitle(gridShown_ ? "List" : "Grid");
}

void GridListSwitcher::resized() {
    Widget::resized();
    placeViews();
}

} // namespace kel
