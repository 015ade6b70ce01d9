/*
 * Shows the collection's 256-entry palette as a scrolling grid of square cells and lets the user
 * edit it. ColorTableGrid holds a read-only reference to the palette and tracks one current cell.
 * It reports activation, the context-menu button and changes of the current cell through three
 * callbacks. ColorTablePage wires these callbacks to editing one entry, the save and load menu and
 * the text label above the grid. Each edit writes the collection's palette in place, repaints, and
 * tells the editor only when the bytes really changed. The layout follows the client width:
 * columns per row, then rows, then the vertical scroll range.
 */
#include "collections/windows/colortablepage.h"

#include <algorithm>
#include <cstdio>

#include "base/fileutil.h"
#include "base/image.h"
#include "base/wording.h"
#include "collections/colortable.h"
#include "collections/windows/collectionpages.h"
#include "ui/filedialogs.h"
#include "ui/gl.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/skin.h"
#include "ui/textfield.h"

namespace kel {

// ---- The grid ----

ColorTableGrid::ColorTableGrid(Widget* parent, const std::array<uint8_t, 768>& palette)
    : ScrollView(kVisible | kFocusable, parent), palette_(palette) {
    setTitle("Color Table Grid");
    // One line step is one cell, so each scroll step moves by exactly one row.
    setLineStep(kScrollVertical, kCellSize);
}

// For example, if the width minus the bar is 180 pixels, 180 / 22 gives 8 columns. The clamp keeps
// at least 1 column on a page narrower than one cell and at most 256 on a very wide one.
int32_t ColorTableGrid::columnsPerRow() const {
    // Room is kept for the vertical bar, so that showing it never changes the layout.
    return std::clamp((client().width() - kScrollBarSize) / kCellSize, 1, kCellCount);
}

void ColorTableGrid::relayout() {
    const int32_t perRow = columnsPerRow();
    // Ceiling division, so a partial last row still counts. At 8 per row, 256 cells make exactly
    // 32 rows; at 10 per row, (256 + 9) / 10 = 26 rows, and the last row holds 6 cells.
    const int32_t rows = (kCellCount + perRow - 1) / perRow;
    setScrollRange(kRangeVTotal | kRangeVVisible, rows * kCellSize, 0, client().height());
    invalidateClient();
}

void ColorTableGrid::resized() {
    ScrollView::resized();
    relayout();
}

// Only a repaint is needed, because cellRect and draw derive every position from the current
// vertical offset.
void ColorTableGrid::scrolled(int) {
    invalidateClient();
}

// Column is index % perRow and row is index / perRow, moved up by the scroll offset. At 8 per row,
// cell 19 is column 3, row 2: x = left + 66, y = top + 44 - offset.
Rect ColorTableGrid::cellRect(int index) const {
    const int32_t perRow = columnsPerRow();
    const int32_t x = client().left + (index % perRow) * kCellSize;
    const int32_t y = client().top + (index / perRow) * kCellSize - verticalOffset();
    return rectXYWH(x, y, kCellSize, kCellSize);
}

// Returns -1 for a point outside the view, right of the last whole column (the strip kept for the
// bar), or past cell 255 in a partial last row.
int ColorTableGrid::cellAt(int32_t x, int32_t y) const {
    if (!viewRect().contains(x, y))
        return -1;
    const int32_t column = (x - client().left) / kCellSize;
    if (column >= columnsPerRow())
        return -1;
    // The row is computed in 64 bits, so a large y plus the offset cannot overflow before the
    // index is range-checked.
    const int64_t row = (int64_t(y) - client().top + verticalOffset()) / kCellSize;
    const int64_t index = row * columnsPerRow() + column;
    return index < kCellCount ? int(index) : -1;
}

// Scrolls as little as possible. If the row is above the view, its top goes to the view's top; if
// it is below, its bottom goes to the view's bottom; if it is fully visible, nothing scrolls.
void ColorTableGrid::ensureVisible(int index) {
    const int32_t top = (index / columnsPerRow()) * kCellSize;
    if (top < verticalOffset())
        scrollTo(kScrollVertical, top);
    else if (top + kCellSize > verticalOffset() + client().height())
        scrollTo(kScrollVertical, top + kCellSize - client().height());
}

void ColorTableGrid::setCurrent(int index) {
    // Clamping makes Left on cell 0 and Right on cell 255 stay put.
    index = std::clamp(index, 0, kCellCount - 1);
    // This scroll happens even when the index is unchanged, so choosing a partly hidden cell again
    // still brings it into view.
    ensureVisible(index);
    if (index == current_)
        return;
    current_ = index;
    invalidateClient();
    if (currentChanged)
        currentChanged(index);
}

// Left and Right move through the index, so they wrap to the adjacent row. Up and Down move only
// if the target row has that cell: at 8 per row, Down from 250 does nothing because 258 is past
// 255. Each handled key returns 1 even when nothing moved.
int ColorTableGrid::keyEvent(const Event& event) {
    if (!event.pressed())
        return 0;
    const int32_t perRow = columnsPerRow();
    switch (event.key()) {
    case kKeyLeft:
        setCurrent(current_ - 1);
        return 1;
    case kKeyRight:
        setCurrent(current_ + 1);
        return 1;
    case kKeyUp:
        if (current_ - perRow >= 0)
            setCurrent(current_ - perRow);
        return 1;
    case kKeyDown:
        if (current_ + perRow < kCellCount)
            setCurrent(current_ + perRow);
        return 1;
    case kKeyHome:
        setCurrent(0);
        return 1;
    case kKeyEnd:
        setCurrent(kCellCount - 1);
        return 1;
    case kKeyEnter:
        // Auto-repeated Enter is ignored, so holding the key opens the chooser only once.
        if (!(event.keyModifiers() & kModRepeat) && activated)
            activated(current_);
        return 1;
    default:
        return ScrollView::keyEvent(event);
    }
}

// Any pressed button makes the cell under the pointer current. Button 1 then also raises the
// context menu, after that selection, so the menu's commands apply to the clicked cell.
void ColorTableGrid::contentMouseButton(const Event& event) {
    if (!event.pressed())
        return;
    const int index = cellAt(event.x(), event.y());
    if (index >= 0)
        setCurrent(index);
    if (event.button() == 1 && contextMenu)
        contextMenu(event.x(), event.y());
}

void ColorTableGrid::doubleClick(const Event& event) {
    // Only button 0 double-clicks activate a cell.
    if (event.button() != 0)
        return;
    const int index = cellAt(event.x(), event.y());
    if (index >= 0 && activated)
        activated(index);
}

void ColorTableGrid::drawBackground() {
    if (!beginDraw(true))
        return;
    glColor4ub(255, 255, 255, 255);
    // Drawing here is relative to the client origin, so the well covers (0, 0) to the client size.
    drawPieceTiled(kSkinListWell, {0, 0, client().width(), client().height()});
    endDraw();
}

// Only the rows that overlap the view are drawn. lastRow may be a partly visible row or one past
// the end; the index check stops each row at cell 255, so such rows draw nothing beyond the
// palette.
void ColorTableGrid::draw() {
    if (!beginDraw(true))
        return;
    const int32_t perRow = columnsPerRow();
    const int32_t firstRow = verticalOffset() / kCellSize;
    const int32_t lastRow = (verticalOffset() + client().height()) / kCellSize;
    for (int32_t row = firstRow; row <= lastRow; ++row)
        for (int32_t column = 0; column < perRow; ++column) {
            const int index = row * perRow + column;
            if (index >= kCellCount)
                break;
            const uint8_t* c = &palette_[size_t(index) * 3];
            // cellRect is in screen coordinates, so it is shifted back to the client origin that
            // drawing uses.
            const Rect r = cellRect(index).translated(-client().left, -client().top);
            fillRect(r, c[0], c[1], c[2], 255);
        }
    // The current cell: a black and a white ring, seen on any colour.
    const Rect r = cellRect(current_).translated(-client().left, -client().top);
    // Draws a 1-pixel frame along the inside edges of o.
    auto ring = [](const Rect& o, uint8_t v) {
        fillRect({o.left, o.top, o.right, o.top + 1}, v, v, v, 255);
        fillRect({o.left, o.bottom - 1, o.right, o.bottom}, v, v, v, 255);
        fillRect({o.left, o.top, o.left + 1, o.bottom}, v, v, v, 255);
        fillRect({o.right - 1, o.top, o.right, o.bottom}, v, v, v, 255);
    };
    ring(r, 0);
    ring(r.inset(1), 255);
    drawScrollBars();
    endDraw();
}

// ---- The page ----

namespace {

// Page layout constants in pixels: the gap around the label and the label's height.
constexpr int32_t kMargin = 4;
constexpr int32_t kLabelHeight = 20;

} // namespace

// The grid keeps a reference to collection().palette, so the page's writes show after a repaint
// without copying. The final showCurrent fills the label for cell 0.
ColorTablePage::ColorTablePage(CollectionEditor& editor) : CollectionPage(editor, "Color Table") {
    label_ = new TextField(this, kFieldWrappingLabel, kVisible);
    label_->setTitle("Color Table Entry");
    grid_ = new ColorTableGrid(this, collection().palette);
    grid_->activated = [this](int index) { editColour(index); };
    grid_->contextMenu = [this](int32_t x, int32_t y) { showContextMenu(x, y); };
    grid_->currentChanged = [this](int) { showCurrent(); };
    showCurrent();
}

void ColorTablePage::resized() {
    CollectionPage::resized();
    const int32_t w = client().width(), h = client().height();
    // The label spans the width minus both margins, kept at least 1 pixel wide. The grid fills the
    // area below 2 * 4 + 20 = 28 pixels, kept at least 1 pixel high.
    label_->setFrame(rectXYWH(kMargin, kMargin, std::max(w - 2 * kMargin, 1), kLabelHeight));
    const int32_t top = 2 * kMargin + kLabelHeight;
    grid_->setFrame(rectXYWH(0, top, w, std::max(h - top, 1)));
}

void ColorTablePage::refresh() {
    // The palette may have changed outside this page, so the label is rebuilt and the grid
    // repainted. The current cell is kept.
    showCurrent();
    grid_->invalidateClient();
}

void ColorTablePage::showCurrent() {
    const int i = grid_->current();
    // Entry i is the three bytes starting at 3 * i; entry 10, for example, is bytes 30 to 32.
    const uint8_t* c = &collection().palette[size_t(i) * 3];
    char text[64];
    std::snprintf(text, sizeof text, "Entry %d: %d, %d, %d", i, c[0], c[1], c[2]);
    label_->setText(text);
}

void ColorTablePage::editColour(int index) {
    if (index < 0 || index >= ColorTableGrid::kCellCount)
        return;
    uint8_t* entry = &collection().palette[size_t(index) * 3];
    // The chooser works on a copy, so cancelling leaves the entry untouched.
    uint8_t rgb[3] = {entry[0], entry[1], entry[2]};
    if (!chooseColour(rgb))
        return;
    // Choosing the same colour is not a change, so no undo step is recorded and the editor is not
    // marked modified.
    if (std::equal(rgb, rgb + 3, entry))
        return;
    std::copy(rgb, rgb + 3, entry);
    showCurrent();
    grid_->invalidateClient();
    editor().collectionChanged(this, CollectionChange::Palette);
}

void ColorTablePage::saveColorTableAs() {
    // The tag's name, made safe as a file name (a tag name may hold '/').
    std::string path = safeExportName(editor().header().nameString());
    if (!saveFileDialog("Export Color Table", path, kColorTableFiles))
        return;
    std::string error;
    // All 256 entries are written. A failure is reported with the file's name and the error text,
    // and the collection is not touched.
    if (!saveColorTable(path, collection().palette.data(), 256, &error))
        messageBox(
            "Error",
            failureText("The color table could not be saved.", fileNameOf(path), error).c_str(),
            {"OK"});
}

void ColorTablePage::loadColorTable() {
    std::string path;
    if (!openFileDialog("Import Color Table", path, kColorTableFiles))
        return;
    // The file is read into a zero-filled buffer, which then replaces the whole palette at once.
    std::array<uint8_t, 768> colours{};
    int count = 0;
    std::string error;
    if (!kel::loadColorTable(path, colours, count, &error)) {
        messageBox(
            "Error",
            failureText("The color table could not be opened.", fileNameOf(path), error).c_str(),
            {"OK"});
        return;
    }
    // The whole 768 bytes are compared, so loading a table identical to the current one records
    // nothing.
    if (colours == collection().palette)
        return;
    collection().palette = colours;
    showCurrent();
    grid_->invalidateClient();
    editor().collectionChanged(this, CollectionChange::Palette);
}

void ColorTablePage::showContextMenu(int32_t x, int32_t y) {
    const std::vector<PopupItem> items = {{"Save Color Table As...", true, false},
                                          {"Load Color Table...", true, false}};
    // Both commands are always offered. Any other result, such as dismissing the menu, does
    // nothing.
    switch (popupChoice(x, y, items)) {
    case 0:
        saveColorTableAs();
        break;
    case 1:
        loadColorTable();
        break;
    default:
        break;
    }
}

CollectionPage* makeColorTablePage(CollectionEditor& editor) {
    // A fresh page for each call.
    return new ColorTablePage(editor);
}

} // namespace kel
