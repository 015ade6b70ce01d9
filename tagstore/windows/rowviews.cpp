/*
 * Draws the browser's row views and turns input on them into calls. RowList paints rows that its
 * owner hands over through setRows and passes left presses, right presses and keys back through
 * the owner's callbacks. TagTreeView reads the BrowserModel's lines, current line and sort ranks
 * at each draw and turns clicks, double clicks, page keys and typed characters into model calls.
 * Both take one row height, the larger of the font's line height and 12 pixels, so drawing and hit
 * testing agree on where each row lies, and both draw only the rows between the view's top and
 * bottom edges. popupChoice builds a one-off toolkit menu for context choices.
 */
#include "tagstore/windows/rowviews.h"

#include <algorithm>
#include <cstdio>

#include "tagstore/windows/browsermodel.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/hooks.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/skin.h"

namespace kel {

namespace {

// The first kIndent pixels of each tree line hold a group's expander. Header cells and tag cells
// start after it, and a left press inside it on a group line toggles that group.
constexpr int32_t kIndent = 16;     // the expander's room on tag lines
constexpr int32_t kCellPadding = 4; // text inset inside a cell
// Keeps rows at least 12 pixels tall even when the font's line height is smaller, so the divisions
// by the row height in rowAt, lineAt and relayout never divide by a tiny or zero height.
constexpr int32_t kMinimumRowHeight = 12;

// Rows are drawn in light colours (white, orange, and both halved for dimmed rows), so
// the views have a dark ground of their own.
void drawGround(int32_t width, int32_t height) {
    fillRect({0, 0, width, height}, 30, 33, 40, 255);
}

// Skin pieces are modulated by the current colour: white shows them as drawn.
void pieceColour() {
    glColor4ub(255, 255, 255, 255);
}

// Splits 0xRRGGBB into the three channels and draws them opaque. For example, kRowOrange 0xFF9000
// gives 255,144,0, and its halved form 0x7F4800 gives 127,72,0.
void setColour(uint32_t rgb) {
    glColor4ub(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255);
}

// Both views use this shared height, so RowList and TagTreeView rows line up with their own hit
// tests.
int32_t rowHeightOf(const Widget* w) {
    return std::max(w->lineHeight(), kMinimumRowHeight);
}

} // namespace

// --- RowList ---------------------------------------------------------------------

RowList::RowList(Widget* parent, const char* title)
    : ScrollView(kVisible | kEnabled | kFocusable, parent) {
    setTitle(title);
}

int32_t RowList::rowHeight() const {
    return rowHeightOf(this);
}

// Moves the owner's rows in and lays the scroll range out again, because the count may have
// changed.
void RowList::setRows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    relayout();
    invalidateClient();
}

void RowList::relayout() {
    // Counts the whole rows that fit; a 100-pixel view with 12-pixel rows gives 8. The max keeps a
    // view with a negative height from giving a negative count.
    const int32_t visible = std::max(0, viewRect().height() / rowHeight());
    setScrollRange(kRangeVTotal | kRangeVVisible, int32_t(rows_.size()), 0, visible);
}

void RowList::resized() {
    relayout();
}

long RowList::rowAt(int32_t x, int32_t y) const {
    const Rect view = viewRect();
    if (x < view.left || x >= view.right || y < view.top || y >= view.bottom)
        return -1;
    // The row is the pixel distance below the view top divided by the row height, plus the scroll
    // offset. For example, 30 pixels down with 12-pixel rows and offset 5 gives row 7. A position
    // below the last row gives -1.
    const long row = long((y - view.top) / rowHeight()) + verticalOffset();
    return row < long(rows_.size()) ? row : -1;
}

void RowList::ensureVisible(long row) {
    if (row < 0)
        return;
    // Scrolls up so that the row becomes the top row, or down so that it becomes the last visible
    // one. With 8 visible rows at offset 0, row 10 scrolls to 3. Counting at least one visible row
    // lets a view too short for a row still reach it.
    if (row < verticalOffset())
        scrollTo(kScrollVertical, int32_t(row));
    else if (row >= verticalOffset() + std::max(1, visibleRows()))
        scrollTo(kScrollVertical, int32_t(row) - std::max(1, visibleRows()) + 1);
}

void RowList::draw() {
    if (!beginDraw(true))
        return;
    // Drawing is relative to the client area, so the view rectangle is moved into client
    // coordinates first.
    const Rect view = viewRect().translated(-client().left, -client().top);
    drawGround(client().width(), client().height());
    const int32_t h = rowHeight();
    // Starts at the first scrolled-in row and stops at the first row whose top reaches the bottom
    // edge, so the cost follows the visible rows and not the length of the list.
    for (size_t i = size_t(std::max(0, verticalOffset())); i < rows_.size(); ++i) {
        const int32_t y = view.top + int32_t(i - size_t(verticalOffset())) * h;
        if (y >= view.bottom)
            break;
        const Rect line{view.left, y, view.right, y + h};
        // Selected rows get a blue band that is more opaque while the list has the focus.
        if (rows_[i].selected)
            fillRect(line, 0, 64, 192, isFocused() ? 192 : 128);
        setColour(rows_[i].colour);
        kel::drawText(font(), rows_[i].label.c_str(), 0, 0,
                      {line.left + kCellPadding, line.top, line.right, line.bottom});
    }
    // Resets to white because the last row's text colour would otherwise tint the scroll bars.
    pieceColour();
    drawScrollBars();
    endDraw();
}

void RowList::mouseButton(const Event& event) {
    // Button 1 is the right press. It takes the focus and asks the owner for a context menu at the
    // press position. The selection is left alone, since the owner decides what that press
    // selects.
    if (event.pressed() && event.button() == 1) {
        setFocus(kFocusClick);
        if (contextRequested)
            contextRequested(event.x(), event.y());
        return;
    }
    ScrollView::mouseButton(event);
}

void RowList::contentMouseButton(const Event& event) {
    // Only a left press going down reaches the owner. A press on empty space passes -1, so the
    // owner can treat it as a click outside the rows.
    if (!event.pressed() || event.button() != 0)
        return;
    setFocus(kFocusClick);
    if (pressed)
        pressed(rowAt(event.x(), event.y()), event.mouseModifiers());
}

int RowList::keyEvent(const Event& event) {
    // The owner's keyPressed gets the key first. Keys it does not use fall through to the
    // ScrollView.
    if (event.pressed() && keyPressed && keyPressed(event.key(), event.keyModifiers()))
        return 1;
    return ScrollView::keyEvent(event);
}

// --- TagTreeView -----------------------------------------------------------------

TagTreeView::TagTreeView(Widget* parent, BrowserModel& model)
    : ScrollView(kVisible | kEnabled | kFocusable, parent), model_(model) {
    setTitle("Tag Tree");
}

int32_t TagTreeView::rowHeight() const {
    return rowHeightOf(this);
}

// The width is the indent plus every column. With the widths given in the header comment (Name
// 256, the other twelve 96), that is 16 + 256 + 1152 = 1424 pixels.
int32_t TagTreeView::totalWidth() const {
    int32_t width = kIndent;
    for (int c = 0; c < kTagColumnCount; ++c)
        width += tagColumnPixelWidth(c);
    return width;
}

void TagTreeView::relayout() {
    const Rect view = viewRect();
    // The header takes one row height, so one fewer line fits. A 120-pixel view with 12-pixel rows
    // shows 9 lines.
    const int32_t visible = std::max(0, view.height() / rowHeight() - 1); // less the header
    // The vertical range counts lines and the horizontal range counts pixels. The horizontal
    // offset is therefore subtracted directly from x in draw, columnAt and contentMouseButton.
    setScrollRange(kRangeVTotal | kRangeVVisible | kRangeHTotal | kRangeHVisible,
                   int32_t(model_.lines().size()), 0, visible, totalWidth(), 0, view.width());
    // Horizontal arrow steps move 32 pixels.
    setLineStep(kScrollHorizontal, 32);
    invalidateClient();
}

void TagTreeView::resized() {
    relayout();
}

void TagTreeView::ensureVisible(long line) {
    if (line < 0)
        return;
    const int32_t rows = std::max(1, visibleRows());
    if (line < verticalOffset())
        scrollTo(kScrollVertical, int32_t(line));
    else if (line >= verticalOffset() + rows)
        scrollTo(kScrollVertical, int32_t(line) - rows + 1);
}

long TagTreeView::lineAt(int32_t x, int32_t y) const {
    const Rect view = viewRect();
    // Lines start one row below the view top, so a press on the header gives -1 here and columnAt
    // handles it instead.
    const int32_t top = view.top + rowHeight();
    if (x < view.left || x >= view.right || y < top || y >= view.bottom)
        return -1;
    const long line = long((y - top) / rowHeight()) + verticalOffset();
    return line < long(const_cast<BrowserModel&>(model_).lines().size()) ? line : -1;
}

int TagTreeView::columnAt(int32_t x, int32_t y) const {
    const Rect view = viewRect();
    if (y < view.top || y >= view.top + rowHeight() || x < view.left || x >= view.right)
        return -1;
    // Walks the header cells from the same left edge that draw uses, shifted by the horizontal
    // offset, so a click lands on the cell drawn under it.
    int32_t left = view.left + kIndent - horizontalOffset();
    for (int c = 0; c < kTagColumnCount; ++c) {
        const int32_t right = left + tagColumnPixelWidth(c);
        if (x >= left && x < right)
            return c;
        left = right;
    }
    return -1;
}

void TagTreeView::draw() {
    // Reset before beginDraw, so a draw that is skipped reports 0 lines.
    lastDrawn_ = 0;
    if (!beginDraw(true))
        return;
    const Rect view = viewRect().translated(-client().left, -client().top);
    drawGround(client().width(), client().height());
    const int32_t h = rowHeight();
    const int32_t x0 = view.left - horizontalOffset();
    const std::vector<TreeLine>& lines = model_.lines();
    const long current = model_.currentLine();

    // Header: each column "%s {%d}" with its sort rank.
    std::vector<int> rankOf(kTagColumnCount, 0);
    // Maps each column to its place in the model's sort ranks; rank 0 is the first sort key.
    for (size_t r = 0; r < model_.sortRanks().size(); ++r)
        rankOf[size_t(model_.sortRanks()[r])] = int(r);
    int32_t left = x0 + kIndent;
    for (int c = 0; c < kTagColumnCount; ++c) {
        const Rect cell{left, view.top, left + tagColumnPixelWidth(c), view.top + h};
        left = cell.right;
        // Cells that lie wholly outside the view are skipped only after left has advanced, so the
        // cells after them keep their places.
        if (cell.right <= view.left || cell.left >= view.right)
            continue;
        pieceColour();
        drawPieceStretched(kSkinHeaderCell, cell, kPieceStretch);
        char title[64];
        // Gives, for example, "Name {0}" for the first sort key. The text stops 10 pixels short of
        // the cell's right edge, which leaves room for the arrow drawn there.
        std::snprintf(title, sizeof title, "%s {%d}", tagColumnTitle(c), rankOf[size_t(c)]);
        setTextColour(false);
        kel::drawText(font(), title, 0, 0,
                      {cell.left + kCellPadding, cell.top, cell.right - 10, cell.bottom});
        pieceColour();
        // Only the rank-0 column gets an arrow, pointing down when the model says that column
        // sorts descending.
        if (rankOf[size_t(c)] == 0)
            drawPieceAt(model_.descending(c) ? kSkinSortDown : kSkinSortUp, cell.right - 10,
                        cell.top + 2);
    }

    // Rows: only those between the header and the bottom edge.
    for (size_t i = size_t(std::max(0, verticalOffset())); i < lines.size(); ++i) {
        const int32_t y = view.top + h + int32_t(i - size_t(verticalOffset())) * h;
        if (y >= view.bottom)
            break;
        // Counts only the lines actually reached, which lets lastDrawnLines show that offscreen
        // lines cost nothing.
        ++lastDrawn_;
        const TreeLine& line = lines[i];
        const Rect row{view.left, y, view.right, y + h};
        // A line carries either a tag row or a group row, and each keeps its own selection flag.
        const bool selected = line.tag ? line.tag->selected : line.group->selected;
        // A selected current line gets a stronger band while focused. An unselected current line
        // gets an outline, so the keyboard position shows even without a selection.
        if (selected)
            fillRect(row, 0, 64, 192, long(i) == current && isFocused() ? 192 : 128);
        else if (long(i) == current && isFocused())
            drawOutline(row, 5);
        // Group lines draw a 16-pixel expander centred at x0 and then the label after the indent;
        // they have no cells.
        if (!line.tag) {
            pieceColour();
            drawPieceAt(line.group->expanded ? kSkinExpanderOpen : kSkinExpanderClosed, x0,
                        y + (h - 16) / 2);
            setColour(line.group->colour);
            kel::drawText(font(), line.group->label().c_str(), 0, 0,
                          {x0 + kIndent + kCellPadding, y, view.right, y + h});
            continue;
        }
        // Tag lines format one cell per column from the row's header copy, inset by the padding on
        // both sides. Cells outside the view are skipped after cellLeft advances.
        setColour(line.tag->colour);
        int32_t cellLeft = x0 + kIndent;
        for (int c = 0; c < kTagColumnCount; ++c) {
            const int32_t width = tagColumnPixelWidth(c);
            const Rect cell{cellLeft + kCellPadding, y, cellLeft + width - kCellPadding, y + h};
            cellLeft += width;
            if (cell.right <= view.left || cell.left >= view.right)
                continue;
            kel::drawText(font(), formatTagCell(line.tag->header, c).c_str(), 0, 0, cell);
        }
    }
    pieceColour();
    drawScrollBars();
    endDraw();
}

void TagTreeView::mouseButton(const Event& event) {
    // On a right press, the line under the pointer is selected only if it is not already selected,
    // so a context menu over a multiple selection keeps that selection. The context request is
    // sent even over the header or empty space.
    if (event.pressed() && event.button() == 1) {
        setFocus(kFocusClick);
        const long line = lineAt(event.x(), event.y());
        if (line >= 0) {
            const TreeLine& l = model_.lines()[size_t(line)];
            const bool selected = l.tag ? l.tag->selected : l.group->selected;
            if (!selected)
                model_.selectLine(size_t(line));
        }
        if (contextRequested)
            contextRequested(event.x(), event.y());
        return;
    }
    ScrollView::mouseButton(event);
}

void TagTreeView::contentMouseButton(const Event& event) {
    if (!event.pressed() || event.button() != 0)
        return;
    setFocus(kFocusClick);
    const int column = columnAt(event.x(), event.y());
    // A press on a header cell goes to the model's clickColumn and nothing else happens.
    if (column >= 0) {
        model_.clickColumn(column);
        return;
    }
    const long line = lineAt(event.x(), event.y());
    const int32_t mods = event.mouseModifiers();
    // A press below the lines clears the tree selection unless Shift or Control is held.
    if (line < 0) {
        if (!(mods & (kModShift | kModControl)))
            model_.clearTreeSelection();
        return;
    }
    const TreeLine& l = model_.lines()[size_t(line)];
    const int32_t x0 = viewRect().left - horizontalOffset();
    // On a group line, a press inside the indent toggles expansion without changing the selection.
    if (!l.tag && event.x() < x0 + kIndent) {
        model_.expand(l.group, !l.group->expanded);
        return;
    }
    // Shift selects the range from the current line to the clicked one and moves the current line
    // there. Otherwise the line is selected, passing whether Control is held.
    if (mods & kModShift && model_.currentLine() >= 0) {
        model_.selectLineRange(size_t(model_.currentLine()), size_t(line));
        model_.setCurrentLine(line);
    } else {
        model_.selectLine(size_t(line), false, mods & kModControl);
    }
}

void TagTreeView::doubleClick(const Event& event) {
    const long line = lineAt(event.x(), event.y());
    if (line < 0)
        return;
    // Selects the line and sends Enter to the model, so a double click opens through the same path
    // as the keyboard.
    model_.selectLine(size_t(line));
    model_.treeKey(kKeyEnter, 0);
}

int TagTreeView::keyEvent(const Event& event) {
    if (!event.pressed())
        return 0;
    int32_t key = event.key();
    if (key == kKeyPageUp || key == kKeyPageDown) {
        const long page = std::max(1, visibleRows());
        const long size = long(model_.lines().size());
        if (size == 0)
            return 1;
        long next = model_.currentLine() + (key == kKeyPageUp ? -page : page);
        next = std::clamp(next, 0L, size - 1);
        model_.selectLine(size_t(next));
        ensureVisible(next);
        return 1;
    }
    // Any other key goes to the model. When the model uses it, the view scrolls to keep the
    // current line visible.
    if (model_.treeKey(key, event.keyModifiers())) {
        ensureVisible(model_.currentLine());
        return 1;
    }
    return ScrollView::keyEvent(event);
}

int TagTreeView::charEvent(const Event& event) {
    const int32_t c = event.character();
    // Characters below space, above 0xFF or typed with Control go to the ScrollView, so shortcuts
    // still work. Others feed type-to-find with the toolkit clock.
    if (c < 0x20 || c > 0xFF || (event.modifiers() & kModControl))
        return ScrollView::charEvent(event);
    model_.typeToFind(char(c), uiClock());
    ensureVisible(model_.currentLine());
    return 1;
}

// --- Pop-up choice ---------------------------------------------------------------

int popupChoice(int32_t x, int32_t y, const std::vector<PopupItem>& items) {
    // The toolkit's pop-up menu, made for this one choice and closed afterwards.
    Menu* menu = newMenu(false);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].separatorBefore)
            addMenuSeparator(menu, nullptr);
        // Each item's index is its command value, so the result of popUpMenu is the index of the
        // chosen item.
        addMenuItem(menu, items[i].label.c_str(), nullptr, int32_t(i), items[i].enabled);
    }
    const int32_t result = popUpMenu(menu, x, y);
    // The menu exists only for this choice and is closed once the answer is known.
    menu->close(0);
    return result;
}

} // namespace kel
