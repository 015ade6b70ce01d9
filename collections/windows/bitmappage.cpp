/*
 * Shows one kind of a collection's bitmaps, either shadows or the rest, in a thumbnail grid and a
 * table that the user can switch between. rebuildRows takes a snapshot in rows_; each row keeps
 * its collection index, the bitmap's address and its column texts. rowBitmap returns a row's
 * bitmap only while that address still stands at that index. Selection lives in rows_ and is
 * copied to and from both views. Context-menu and keyboard commands go through runCommand to the
 * import, export and edit helpers. Every edit ends in changed(), which rebuilds the rows, selects
 * the affected bitmaps and tells the editor. Open bitmap windows are kept in windows_: moves and
 * deletions pass them an IndexMap, and refresh makes them look their bitmap up again.
 */
#include "collections/windows/bitmappage.h"

#include <algorithm>
#include <set>

#include "collections/huechange.h"
#include "collections/imageimport.h"
#include "collections/mediafile.h"
#include "collections/plate.h"
#include "collections/windows/bitmapdraw.h"
#include "collections/windows/collectionpages.h"
#include "ui/filedialogs.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/progresswindow.h"
#include "ui/rowview.h"
#include "ui/skin.h"
#include "ui/textfield.h"

namespace kel {

namespace {

// Grid cells: 64 x 64 pixel thumbnails with 4 pixels between them (2 on each side).
constexpr int32_t kThumbnailSize = 64;
constexpr int32_t kThumbnailGap = 4;

// The text colour of rows whose bitmap has a used field of zero.
constexpr uint8_t kUnusedGrey = 192;

// Context menu ids: a submenu command is its BitmapCommand plus the scope's base.
constexpr int32_t kSelectedBase = 0;
// A submenu item's id is its scope's base plus the command's value. menuChosen tells the two
// scopes apart by range, so the Selected range, from 0 to Delete's value, must stay below 100.
constexpr int32_t kAllBase = 100;
constexpr int32_t kRenameId = 1000;
constexpr int32_t kAddFilesId = 1001;
constexpr int32_t kAddPlateId = 1002;
// No branch of menuChosen matches this id, so choosing a submenu's own item does nothing.
constexpr int32_t kSubmenuId = 1100; // items that only open a submenu

const char* kColumnTitles[] = {"Name", "Bits", "Format", "Dimensions"};
// Pixel widths, in the same order as the titles and as rowText's columns 0-3.
constexpr int32_t kColumnWidths[] = {256, 48, 40, 128};

// A name offered in a file dialog: the collection's name is data, so a separator or a
// control character in it must not send the dialog to another folder.
std::string defaultFileName(std::string name) {
    // E.g. "a/b" becomes "a_b".
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32)
            c = '_';
    return name;
}

const char* commandLabel(BitmapCommand command) {
    switch (command) {
    case BitmapCommand::Export:
        return "Export";
    case BitmapCommand::ExportAlpha:
        return "Export Alpha";
    case BitmapCommand::ExportPlate:
        return "Export Plate";
    case BitmapCommand::ExportAlphaPlate:
        return "Export Alpha Plate";
    case BitmapCommand::Replace:
        return "Replace";
    case BitmapCommand::ReplaceAlpha:
        return "Replace Alpha";
    case BitmapCommand::ReplaceFromPlate:
        return "Replace from Plate";
    case BitmapCommand::ReplaceAlphaFromPlate:
        return "Replace Alpha from Plate";
    case BitmapCommand::ConvertToRle:
        return "Convert to RLE";
    case BitmapCommand::ConvertToRaw:
        return "Convert to RAW";
    case BitmapCommand::CropTransparency:
        return "Crop Transparency";
    case BitmapCommand::Delete:
        return "Delete";
    }
    // Reached only for a value outside the enumerators listed above.
    return "";
}

std::vector<const CollectionBitmap*> constList(const std::vector<CollectionBitmap*>& bitmaps) {
    return {bitmaps.begin(), bitmaps.end()};
}

// The positions of the bitmaps, so that what stands there afterwards can be selected
// (replacing puts a new bitmap in the old one's place).
std::vector<int> indexesOf(const Collection& collection,
                           const std::vector<CollectionBitmap*>& bitmaps) {
    // The order follows bitmaps, so bitmapsAt rebuilds the list position for position.
    std::vector<int> out;
    for (const CollectionBitmap* bitmap : bitmaps)
        out.push_back(collection.indexOf(bitmap));
    return out;
}

std::vector<const CollectionBitmap*> bitmapsAt(const Collection& collection,
                                               const std::vector<int>& indexes) {
    std::vector<const CollectionBitmap*> out;
    // Positions where bitmapAt gives null are left out.
    for (int index : indexes)
        if (const CollectionBitmap* bitmap = collection.bitmapAt(index))
            out.push_back(bitmap);
    return out;
}

} // namespace

// --- The drag out of the grid ------------------------------------------------------

BitmapDragPayload::BitmapDragPayload(const Collection& collection_, int index, bool shadow)
    : collection(&collection_), position(collection_, index), shadow_(shadow) {}

Rect BitmapDragPayload::imageRect(int32_t x, int32_t y) const {
    // Until the drag has moved, the rect is empty and drawAt draws nothing; afterwards the preview
    // is a kPreviewSize square centred on the pointer.
    if (!moved)
        return {};
    return rectXYWH(x - kPreviewSize / 2, y - kPreviewSize / 2, kPreviewSize, kPreviewSize);
}

void BitmapDragPayload::drawAt(int32_t x, int32_t y) {
    const Rect box = imageRect(x, y);
    // Null when the dragged bitmap is no longer in the collection.
    const CollectionBitmap* bitmap = position.bitmap(*collection);
    if (box.empty() || !bitmap)
        return;
    drawCollectionBitmap(*collection, *bitmap, fitBitmapRect(bitmap->width, bitmap->height, box),
                         0);
}

// --- The table's rows ----------------------------------------------------------------

std::string BitmapPage::Rows::label(RowId row) const {
    return page_.rowText(rowOf(row), 0);
}

std::string BitmapPage::Rows::cellText(RowId row, int32_t column) const {
    return page_.rowText(rowOf(row), column);
}

RowLook BitmapPage::Rows::look(RowId row) const {
    RowLook look;
    const int r = rowOf(row);
    // The bounds test lets a row id outside the current rows fall back to the default look.
    if (r >= 0 && r < page_.rowCount() && !page_.rows_[size_t(r)].used)
        look.colour[0] = look.colour[1] = look.colour[2] = kUnusedGrey;
    return look;
}

bool BitmapPage::Rows::isSelected(RowId row) const {
    const int r = rowOf(row);
    return r >= 0 && r < page_.rowCount() && page_.rows_[size_t(r)].selected;
}

void BitmapPage::Rows::setSelected(RowId row, bool selected) {
    const int r = rowOf(row);
    if (r >= 0 && r < page_.rowCount())
        page_.rows_[size_t(r)].selected = selected;
}

CellEdit BitmapPage::Rows::beginEdit(RowId row, int32_t column) const {
    CellEdit edit;
    const CollectionBitmap* bitmap = page_.rowBitmap(rowOf(row));
    if (!bitmap || column != 0)
        return edit;
    // Only the name column is editable, up to 63 characters.
    edit.editable = true;
    edit.column = 0;
    edit.fieldKind = kFieldText;
    edit.maxLength = 63;
    edit.text = bitmap->name;
    return edit;
}

bool BitmapPage::Rows::endEdit(RowId row, int32_t column, const std::string& text) {
    CollectionBitmap* bitmap = page_.rowBitmap(rowOf(row));
    if (!bitmap || column != 0)
        return false;
    // True is returned for any name edit; the page is rebuilt only when renameBitmap reports a
    // change.
    if (renameBitmap(*bitmap, text))
        page_.changed({bitmap});
    return true;
}

// --- The page ------------------------------------------------------------------------

BitmapPage::BitmapPage(CollectionEditor& editor, bool shadows)
    : CollectionPage(editor, shadows ? "Shadows" : "Bitmaps"), shadows_(shadows) {
    countLabel_ = new TextField(this, kFieldWrappingLabel, kVisible);
    switcher_ = new GridListSwitcher(kVisible, this);

    // Each cell is a 64-pixel thumbnail plus the gap, 68 pixels square.
    grid_ = new GridView(kVisible | kEnabled, nullptr, kThumbnailSize + kThumbnailGap,
                         kThumbnailSize + kThumbnailGap);
    grid_->setTitle("Bitmaps Grid");
    grid_->setMultiSelect(true);
    grid_->drawCell = [this](const GridView::Cell& cell, const Rect& rect) {
        drawCell(cell, rect);
    };
    // Cell i stands for row i, since rebuildRows adds one cell per row, so the selection is copied
    // by position. The table is then repainted because it reads the selection from rows_.
    grid_->selectionChanged.connect(
        [this](int32_t) {
            for (size_t row = 0; row < rows_.size() && row < grid_->cells().size(); ++row)
                rows_[row].selected = grid_->cells()[row].selected;
            table_->invalidateClient();
        },
        this);
    grid_->activated.connect([this](int32_t cell) { openWindow(int(cell)); }, this);
    grid_->contextMenu.connect(
        [this](std::pair<int32_t, int32_t> at) { showContextMenu(at.first, at.second); }, this);
    grid_->deleteRequested.connect(
        [this](GridView*) { runCommand(BitmapCommand::Delete, RowScope::Selected); }, this);
    // Gives null for a stale row; otherwise the payload is keyed on the bitmap's collection index,
    // not the row number.
    grid_->dragOut = [this](int32_t cell) -> GridDragPayload* {
        if (!rowBitmap(int(cell)))
            return nullptr;
        return new BitmapDragPayload(collection(), rows_[size_t(cell)].index, shadows_);
    };

    table_ = new RowView(kListTable | kListHeader | kListMultiSelect | kListDragReorder,
                         kVisible | kEnabled, nullptr, &model_);
    table_->setTitle("Bitmaps Table");
    for (size_t column = 0; column < 4; ++column)
        table_->addViewColumn(kColumnTitles[column], kColumnWidths[column], 0, false);
    // Collection order is what the table shows and what dragging a row changes.
    table_->setSortable(false);
    // The table writes its selection into rows_ through Rows::setSelected, so only the grid is
    // left to update.
    table_->selectionChanged.connect([this](RowView*) { syncGridFromRows(); }, this);
    Rows::connectTable(table_, this);
    table_->contextMenu.connect(
        [this](std::pair<int32_t, int32_t> at) { showContextMenu(at.first, at.second); }, this);
    table_->deleteRequested.connect(
        [this](RowView*) { runCommand(BitmapCommand::Delete, RowScope::Selected); }, this);

    switcher_->setViews(grid_, table_);
    // Zero until the first rebuildRows gives the real count.
    countLabel_->setText(bitmapCountLabel(0, shadows_));
    resized();
}

BitmapPage::~BitmapPage() {
    // Walks a copy, as a closing window's onClosed handler may erase it from windows_.
    for (BitmapWindow* window : std::vector<BitmapWindow*>(windows_)) {
        window->detach();
        window->close(0);
    }
    windows_.clear();
}

void BitmapPage::resized() {
    Widget::resized();
    const int32_t w = client().width(), h = client().height();
    // These tests let resized run before the constructor has made the children.
    if (countLabel_)
        countLabel_->setFrame(rectXYWH(4, 4, 200, 20));
    if (switcher_)
        switcher_->setFrame(rectXYWH(0, 28, w, std::max(h - 28, 0)));
}

CollectionBitmap* BitmapPage::rowBitmap(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    CollectionBitmap* bitmap = collection().bitmapAt(rows_[size_t(row)].index);
    // E.g. after another page deletes the bitmap at index 3, index 3 holds a different bitmap, so
    // this row gives null until the rows are rebuilt.
    return bitmap && bitmap == rows_[size_t(row)].bitmap ? bitmap : nullptr;
}

// The texts were taken at the last rebuild, not read from the bitmap now.
std::string BitmapPage::rowText(int row, int column) const {
    if (row < 0 || row >= rowCount())
        return {};
    const Row& r = rows_[size_t(row)];
    switch (column) {
    case 0:
        return r.name;
    case 1:
        return r.bits;
    case 2:
        return r.format;
    case 3:
        return r.dimensions;
    default:
        return {};
    }
}

std::vector<int> BitmapPage::selectedRows() const {
    std::vector<int> out;
    for (size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].selected)
            out.push_back(int(row));
    return out;
}

// Replaces the whole selection. Out-of-range rows are ignored, and the first row given becomes the
// current row in both views and is scrolled into view.
void BitmapPage::selectRows(const std::vector<int>& rows) {
    for (Row& row : rows_)
        row.selected = false;
    for (int row : rows)
        if (row >= 0 && row < rowCount())
            rows_[size_t(row)].selected = true;
    syncGridFromRows();
    if (!rows.empty() && rows.front() >= 0 && rows.front() < rowCount()) {
        table_->setCurrentRow(Rows::idOf(rows.front()));
        table_->ensureRowVisible(Rows::idOf(rows.front()));
        grid_->setCurrent(rows.front());
        grid_->ensureVisible(rows.front());
    }
    table_->invalidateClient();
}

void BitmapPage::syncGridFromRows() {
    for (size_t row = 0; row < rows_.size(); ++row)
        grid_->setCellSelected(int32_t(row), rows_[row].selected);
}

// Rows whose bitmap is stale are skipped, so the result may be shorter than the selection.
std::vector<CollectionBitmap*> BitmapPage::bitmapsOf(RowScope scope) const {
    std::vector<CollectionBitmap*> out;
    for (size_t row = 0; row < rows_.size(); ++row)
        if (scope == RowScope::All || rows_[row].selected)
            if (CollectionBitmap* bitmap = rowBitmap(int(row)))
                out.push_back(bitmap);
    return out;
}

// Keeps one entry per row, null where stale, so positions match row numbers.
std::vector<const CollectionBitmap*> BitmapPage::rowBitmaps() const {
    std::vector<const CollectionBitmap*> out;
    for (size_t row = 0; row < rows_.size(); ++row)
        out.push_back(rowBitmap(int(row)));
    return out;
}

void BitmapPage::rebuildRows() {
    // The selection is kept by bitmap: addresses are compared, never read through.
    std::set<const CollectionBitmap*> selected;
    for (const Row& row : rows_)
        if (row.selected)
            selected.insert(row.bitmap);
    Collection& c = collection();
    // The rows of unused bitmaps are grey: the usage scan runs at every refresh.
    c.markUsedBitmaps();
    model_.rowsChanged();
    rows_.clear();
    for (int index = 0; index < c.bitmapCount(); ++index) {
        const CollectionBitmap& bitmap = *c.bitmaps[size_t(index)];
        // Row numbers and collection indexes differ: the other kind of bitmap is skipped, so row 0
        // may stand at collection index 5.
        if (isShadowBitmap(bitmap) != shadows_)
            continue;
        Row row;
        row.index = index;
        row.bitmap = &bitmap;
        row.name = bitmap.name;
        row.bits = bitmapBitsText(bitmap);
        row.format = bitmapFormatText(bitmap);
        row.dimensions = bitmapDimensionsText(bitmap);
        row.used = bitmap.used != 0;
        // A bitmap that was selected and is still present stays selected.
        row.selected = selected.count(&bitmap) != 0;
        rows_.push_back(std::move(row));
    }
    // Cached here so that drawCell does not work the palette out once per thumbnail.
    palette_ = previewPalette(c);
    // A renamed bitmap's window takes the new name.
    for (BitmapWindow* window : windows_)
        if (const CollectionBitmap* shown = window->bitmap())
            if (shown->name != window->title())
                window->setTitle(shown->name.c_str());
    countLabel_->setText(bitmapCountLabel(rowCount(), shadows_));
    grid_->removeAllCells();
    for (size_t row = 0; row < rows_.size(); ++row)
        grid_->addCell("", intptr_t(row));
    syncGridFromRows();
    model_.rowsChanged();
    table_->relayout();
    invalidateClient();
}

void BitmapPage::refresh() {
    // An undo moves bitmaps without an index map: windows look theirs up.
    for (BitmapWindow* window : windows_)
        window->find();
    rebuildRows();
}

// Selects the given bitmaps by address after the rebuild, then tells the editor, naming this page
// as the source.
void BitmapPage::changed(const std::vector<const CollectionBitmap*>& select) {
    rebuildRows();
    std::vector<int> rows;
    for (size_t row = 0; row < rows_.size(); ++row)
        if (std::find(select.begin(), select.end(), rows_[row].bitmap) != select.end())
            rows.push_back(int(row));
    selectRows(rows);
    editor().collectionChanged(this, CollectionChange::Bitmaps);
}

void BitmapPage::followWindows(const IndexMap& map) {
    for (BitmapWindow* window : windows_)
        window->follow(map);
}

void BitmapPage::drawCell(const GridView::Cell& cell, const Rect& rect) {
    const CollectionBitmap* bitmap = rowBitmap(int(cell.userData));
    if (!bitmap)
        return;
    drawCollectionBitmap(palette_, *bitmap, fitBitmapRect(bitmap->width, bitmap->height, rect), 0);
}

// --- Windows ---------------------------------------------------------------------------

BitmapWindow* BitmapPage::openWindow(int row) {
    const CollectionBitmap* bitmap = rowBitmap(row);
    if (!bitmap)
        return nullptr;
    // A window that already holds the bitmap and still finds it is raised instead of opening a
    // second one.
    for (BitmapWindow* window : windows_)
        if (window->position().holds(bitmap) && window->bitmap()) {
            window->raise();
            return window;
        }
    auto* window = new BitmapWindow(editor(), rows_[size_t(row)].index);
    // Keeps windows_ to the windows still open.
    window->onClosed = [this](BitmapWindow* closed) {
        windows_.erase(std::remove(windows_.begin(), windows_.end(), closed), windows_.end());
    };
    windows_.push_back(window);
    window->setVisible(true);
    window->raise();
    // The keyboard stays in the list, so that Down and Enter step through the bitmaps.
    if (Widget* view = switcher_->shownView())
        view->setFocus(kFocusProgram);
    return window;
}

void BitmapPage::closeWindows() {
    for (BitmapWindow* window : std::vector<BitmapWindow*>(windows_))
        window->close(0);
}

// True for any window holding the bitmap, whether or not it still finds it.
bool BitmapPage::showsBitmap(const CollectionBitmap* bitmap) const {
    for (const BitmapWindow* window : windows_)
        if (window->position().holds(bitmap))
            return true;
    return false;
}

// --- Context menu ------------------------------------------------------------------------

Menu* BitmapPage::buildContextMenu() {
    const int selected = int(selectedRows().size());
    const char* word = shadows_ ? "Shadow" : "Bitmap";
    Menu* menu = newMenu(false);
    // Rename is offered only when exactly one row is selected.
    if (selected == 1)
        addMenuItem(menu, "Rename", nullptr, kRenameId, true);
    struct Scope {
        std::string label;
        int32_t base;
        bool enabled;
    };
    // E.g. one selected bitmap on the bitmap page gives "Selected Bitmap", three give "Selected
    // Bitmaps".
    const Scope scopes[] = {
        {std::string("Selected ") + word + (selected == 1 ? "" : "s"), kSelectedBase, selected > 0},
        {std::string("All ") + word + "s", kAllBase, rowCount() > 0},
    };
    for (const Scope& scope : scopes) {
        MenuItem* sub = addMenuItem(menu, scope.label.c_str(), nullptr, kSubmenuId, scope.enabled);
        auto add = [&](BitmapCommand command, MenuItem* parent) {
            addMenuItem(menu, commandLabel(command), parent, scope.base + int32_t(command), true);
        };
        add(BitmapCommand::Export, sub);
        // The shadow page offers only Export, Replace and Delete in each scope.
        if (!shadows_) {
            add(BitmapCommand::ExportAlpha, sub);
            add(BitmapCommand::ExportPlate, sub);
            add(BitmapCommand::ExportAlphaPlate, sub);
        }
        add(BitmapCommand::Replace, sub);
        if (!shadows_) {
            add(BitmapCommand::ReplaceAlpha, sub);
            add(BitmapCommand::ReplaceFromPlate, sub);
            add(BitmapCommand::ReplaceAlphaFromPlate, sub);
            MenuItem* format = addMenuItem(menu, "Format", sub, kSubmenuId, true);
            add(BitmapCommand::ConvertToRle, format);
            add(BitmapCommand::ConvertToRaw, format);
            add(BitmapCommand::CropTransparency, sub);
        }
        add(BitmapCommand::Delete, sub);
    }
    addMenuItem(menu, shadows_ ? "Add Shadow(s) from File(s)" : "Add Bitmap(s) from File(s)",
                nullptr, kAddFilesId, true);
    // Plates are offered only on the bitmap page.
    if (!shadows_)
        addMenuItem(menu, "Add Bitmap(s) from Plate", nullptr, kAddPlateId, true);
    return menu;
}

void BitmapPage::menuChosen(int32_t id) {
    // The scope ranges are tested after the fixed ids; e.g. id 100 + Export's value runs Export on
    // all rows. The plate id does nothing on the shadow page.
    if (id == kRenameId)
        rename();
    else if (id == kAddFilesId)
        addFromFiles();
    else if (id == kAddPlateId && !shadows_)
        addFromPlate();
    else if (id >= kSelectedBase && id <= kSelectedBase + int32_t(BitmapCommand::Delete))
        runCommand(BitmapCommand(id - kSelectedBase), RowScope::Selected);
    else if (id >= kAllBase && id <= kAllBase + int32_t(BitmapCommand::Delete))
        runCommand(BitmapCommand(id - kAllBase), RowScope::All);
}

void BitmapPage::showContextMenu(int32_t x, int32_t y) {
    Menu* menu = buildContextMenu();
    const int32_t id = popUpMenu(menu, x, y);
    // The menu is closed before the command runs, so the command's dialogs do not open over it; a
    // negative id means nothing was chosen.
    menu->close(0);
    if (id >= 0)
        menuChosen(id);
}

// --- Commands -----------------------------------------------------------------------------

std::vector<OptionList> BitmapPage::cropOption() const {
    // Callers read the answer from the first list of the result; it starts at "No".
    OptionList crop;
    crop.label = "Crop:";
    crop.choices = {{"No", 0}, {"Yes", 1}};
    crop.chosen = 0;
    return {crop};
}

void BitmapPage::rename() {
    const std::vector<int> rows = selectedRows();
    if (rows.size() != 1)
        return;
    CollectionBitmap* bitmap = rowBitmap(rows.front());
    if (!bitmap)
        return;
    // In the grid, the name is asked for in a box; in the table, the cell is edited in place and
    // Rows::endEdit does the renaming.
    if (switcher_->gridShown()) {
        std::string name = bitmap->name;
        // Anything but the first button, OK, cancels.
        if (inputBox("Enter Bitmap Name", name, "OK", "Cancel") != 0)
            return;
        if (renameBitmap(*bitmap, name))
            changed({bitmap});
    } else {
        table_->editCell(Rows::idOf(rows.front()), 0);
    }
}

void BitmapPage::addFromFiles() {
    std::vector<std::string> paths;
    std::vector<OptionList> options = cropOption();
    if (!openFilesDialog(shadows_ ? "Import Shadows" : "Import Bitmaps", paths, kImageFiles,
                         &options) ||
        paths.empty())
        return;
    addFiles(paths, options[0].choices[size_t(options[0].chosen)].second != 0);
}

bool BitmapPage::filesDropped(const std::vector<std::string>& paths) {
    // Dropped files are never cropped.
    addFiles(paths, false);
    return true;
}

void BitmapPage::addFiles(const std::vector<std::string>& paths, bool crop) {
    std::vector<CollectionBitmap*> added;
    std::vector<std::string> skipped;
    std::string error;
    const bool ok = importBitmapFiles(collection(), paths, crop, shadows_, askReplacePalette, added,
                                      skipped, error, askTrueColourConversion);
    if (!added.empty())
        changed(constList(added));
    // One box: what was added and what was not, and why.
    const std::string text = ok ? importSummary(paths.size(), added, skipped) : error;
    if (!text.empty())
        messageBox("Error", text.c_str(), {"OK"});
}

void BitmapPage::addFromPlate() {
    std::string path;
    if (!openFileDialog("Import Plate", path, kImageFiles))
        return;
    MediaFile file(path);
    std::vector<CollectionBitmap*> added;
    std::string error;
    // The plate is imported only if it loaded.
    if (!loadPlateImage(collection(), file, askTrueColourConversion, error) ||
        !importPlate(collection(), file, &added, error)) {
        if (!error.empty()) // empty: the user said no to converting it
            errorBox("%s", error.c_str());
        return;
    }
    if (!added.empty())
        changed(constList(added));
}

void BitmapPage::runCommand(BitmapCommand command, RowScope scope) {
    const std::vector<CollectionBitmap*> bitmaps = bitmapsOf(scope);
    // An empty selection, or only stale rows, does nothing.
    if (bitmaps.empty())
        return;
    switch (command) {
    case BitmapCommand::Export:
        exportFiles(bitmaps, false, scope);
        break;
    case BitmapCommand::ExportAlpha:
        exportFiles(bitmaps, true, scope);
        break;
    case BitmapCommand::ExportPlate:
        exportPlate(bitmaps, false);
        break;
    case BitmapCommand::ExportAlphaPlate:
        exportPlate(bitmaps, true);
        break;
    case BitmapCommand::Replace:
        replace(bitmaps);
        break;
    case BitmapCommand::ReplaceAlpha:
        replaceAlpha(bitmaps);
        break;
    case BitmapCommand::ReplaceFromPlate:
        replaceFromPlate(bitmaps, false);
        break;
    case BitmapCommand::ReplaceAlphaFromPlate:
        replaceFromPlate(bitmaps, true);
        break;
    case BitmapCommand::ConvertToRle:
        convert(bitmaps, true);
        break;
    case BitmapCommand::ConvertToRaw:
        convert(bitmaps, false);
        break;
    case BitmapCommand::CropTransparency:
        cropTransparency(bitmaps, scope);
        break;
    case BitmapCommand::Delete:
        remove(bitmaps, scope);
        break;
    }
}

void BitmapPage::exportFiles(const std::vector<CollectionBitmap*>& bitmaps, bool alpha,
                             RowScope scope) {
    const std::string word = alpha ? "alpha" : shadows_ ? "shadow" : "bitmap";
    // A single bitmap gets a save dialog; several get a folder and a naming mode.
    if (bitmaps.size() == 1) {
        const CollectionBitmap& bitmap = *bitmaps.front();
        // The name is data: made safe as a file name before the dialog sees it.
        std::string path =
            bitmapExportFileNames({&bitmap}, ExportNaming::ByBitmapName, word, alpha, "").front();
        if (!saveFileDialog(alpha ? "Export Alpha" : "Export Bitmap", path, kImageFiles))
            return;
        MediaFile file(path);
        file.image = alpha ? alphaToImage(bitmap) : bitmapToImage(collection(), bitmap);
        if (!file.write())
            errorBox("%s", file.error().c_str());
        return;
    }
    const std::vector<const CollectionBitmap*> list = constList(bitmaps);
    OptionList mode;
    mode.label = "Mode:";
    mode.choices = {{"By Numbering", 0}, {"By Bitmap Name", 1}};
    // By Bitmap Name is preselected only for the All scope, and only when byBitmapNamePreselected
    // says so.
    mode.chosen = scope == RowScope::All && byBitmapNamePreselected(rowBitmaps(), list) ? 1 : 0;
    std::vector<OptionList> options = {mode};
    std::string folder;
    int format = 0;
    if (!chooseFolderDialog("Choose a destination folder", folder, &format, &options, kImageFiles))
        return;
    const std::vector<DialogFilter>& filters = fileKindFilters(kImageFiles);
    // The chosen file type's extension, or ".bmp" when the index is outside the filters.
    const std::string extension = format >= 0 && format < int(filters.size())
                                      ? filterExtension(filters[size_t(format)])
                                      : ".bmp";
    const ExportNaming naming =
        options[0].chosen == 1 ? ExportNaming::ByBitmapName : ExportNaming::ByNumbering;
    std::vector<std::string> written;
    std::string error;
    bool ok = false;
    {
        // Closed before any message: the progress window is modal.
        DelayedProgress progress(alpha ? "Exporting Alphas" : "Exporting Bitmaps");
        ok = exportBitmapsToFolder(collection(), list, folder, naming, word, alpha, extension,
                                   written, error, progress.callback());
    }
    if (!ok)
        errorBox("%s", error.c_str());
}

void BitmapPage::exportPlate(const std::vector<CollectionBitmap*>& bitmaps, bool alpha) {
    // E.g. a collection called "Sprites" gives "Sprites plate".
    std::string path = defaultFileName(collection().name + (alpha ? " alpha plate" : " plate"));
    if (!saveFileDialog("Export Plate", path, kImageFiles))
        return;
    std::string error;
    if (!kel::exportPlate(collection(), constList(bitmaps), path, alpha, 0, error))
        errorBox("%s", error.c_str());
}

void BitmapPage::replace(const std::vector<CollectionBitmap*>& bitmaps) {
    if (!bitmapsClosedFor(editor(), bitmaps, "replacing"))
        return;
    const bool one = bitmaps.size() == 1;
    const char* title = shadows_
                            ? (one ? "Import replacement shadow" : "Import replacement shadows")
                            : (one ? "Import replacement bitmap" : "Import replacement bitmaps");
    std::vector<std::string> paths;
    std::vector<OptionList> options = cropOption();
    if (!openFilesDialog(title, paths, kImageFiles, &options) || paths.empty())
        return;
    const bool crop = options[0].choices[size_t(options[0].chosen)].second != 0;
    // Positions are taken before replacing, because a replaced bitmap is a new object in the old
    // one's place and the old addresses would not select it.
    const std::vector<int> at = indexesOf(collection(), bitmaps);
    std::vector<CollectionBitmap*> replaced;
    std::string error;
    const bool ok =
        replaceBitmapsFromFiles(collection(), bitmaps, paths, crop, shadows_, askReplacePalette,
                                replaced, error, askTrueColourConversion);
    if (!ok && !error.empty())
        errorBox("%s", error.c_str());
    if (!replaced.empty())
        changed(bitmapsAt(collection(), at));
}

void BitmapPage::replaceAlpha(const std::vector<CollectionBitmap*>& bitmaps) {
    const char* title =
        bitmaps.size() == 1 ? "Import replacement alpha" : "Import replacement alphas";
    std::vector<std::string> paths;
    if (!openFilesDialog(title, paths, kImageFiles) || paths.empty())
        return;
    std::string error;
    if (!replaceAlphaFromFiles(bitmaps, paths, error, askTrueColourConversion)) {
        if (!error.empty())
            errorBox("%s", error.c_str());
        return;
    }
    changed(constList(bitmaps));
}

void BitmapPage::replaceFromPlate(const std::vector<CollectionBitmap*>& bitmaps, bool alpha) {
    // Only replacing the bitmaps themselves asks bitmapsClosedFor; replacing alpha from a plate
    // does not.
    if (!alpha && !bitmapsClosedFor(editor(), bitmaps, "replacing"))
        return;
    std::string path = defaultFileName(collection().name + (alpha ? " alpha plate" : " plate"));
    if (!openFileDialog(alpha ? "Import Alpha Plate" : "Import Plate", path, kImageFiles))
        return;
    MediaFile file(path);
    std::string error;
    const std::vector<int> at = indexesOf(collection(), bitmaps);
    // In each case the plate is applied only if it loaded.
    const bool ok = alpha ? loadAlphaPlateImage(file, askTrueColourConversion, error) &&
                                applyAlphaPlate(collection(), file, bitmaps, error)
                          : loadPlateImage(collection(), file, askTrueColourConversion, error) &&
                                kel::replaceFromPlate(collection(), file, bitmaps, error);
    if (!ok) {
        if (!error.empty())
            errorBox("%s", error.c_str());
        return;
    }
    changed(bitmapsAt(collection(), at));
}

void BitmapPage::convert(const std::vector<CollectionBitmap*>& bitmaps, bool rle) {
    // The page is rebuilt only when at least one bitmap changed.
    if (setBitmapsCompressed(bitmaps, rle) > 0)
        changed(constList(bitmaps));
}

void BitmapPage::cropTransparency(const std::vector<CollectionBitmap*>& bitmaps, RowScope scope) {
    // Refused before asking: the answer could not be acted on anyway.
    if (!bitmapsClosedFor(editor(), bitmaps, "cropping"))
        return;
    const std::string question = cropQuestion(scope, int(bitmaps.size()));
    if (messageBox("", question.c_str(), {"Crop", "Cancel"}) != 0)
        return;
    int cropped = 0;
    uint64_t pixels = 0;
    // Only bitmaps whose outcome is Cropped add to the count and to the pixels removed.
    for (CollectionBitmap* bitmap : bitmaps) {
        uint64_t removed = 0;
        if (cropBitmap(collection(), *bitmap, &removed) == CropOutcome::Cropped) {
            ++cropped;
            pixels += removed;
        }
    }
    // The report is shown even when nothing was cropped.
    messageBox("", cropReport(cropped, pixels).c_str(), {"OK"});
    if (cropped > 0)
        changed(constList(bitmaps));
}

void BitmapPage::remove(const std::vector<CollectionBitmap*>& bitmaps, RowScope scope) {
    if (!bitmapsClosedFor(editor(), bitmaps, "deleting"))
        return;
    const std::string question = deleteQuestion(collection(), scope, bitmaps, shadows_);
    if (messageBox("", question.c_str(), {"Delete", "Cancel"}) != 0)
        return;
    const IndexMap map = deleteBitmaps(collection(), bitmaps);
    // Windows follow the index map before the rebuild, and the empty list leaves nothing selected.
    followWindows(map);
    changed({});
}

void BitmapPage::moveRow(int row, int line) {
    CollectionBitmap* bitmap = rowBitmap(row);
    if (!bitmap || line < 0)
        return;
    // line is a row number; a line at or past the last row moves the bitmap to the end of the
    // collection. Otherwise the target is that row's collection index.
    const int target = line < rowCount() ? rows_[size_t(line)].index : collection().bitmapCount();
    const IndexMap map = moveBitmapTo(collection(), rows_[size_t(row)].index, target);
    // An empty map means nothing moved, so nothing is rebuilt.
    if (map.empty())
        return;
    followWindows(map);
    changed({bitmap});
}

CollectionPage* makeBitmapPage(CollectionEditor& editor, bool shadows) {
    return new BitmapPage(editor, shadows);
}

} // namespace kel
