// The "Bitmaps" and "Shadows" pages of the collection editor: one class for both, showing
// the collection's non-greyscale or greyscale bitmaps in collection order as a grid of
// thumbnails and as a four-column table, with the commands of their context menu.
//
// Rows are positions: a row holds the index of its bitmap and the bitmap's address as it
// was at the last refresh, and every command re-checks that the row still holds that
// bitmap before it touches it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/desktop.h"
#include "collections/bitmapedit.h"
#include "collections/windows/bitmapwindow.h"
#include "collections/windows/collectioneditor.h"
#include "collections/windows/pagerows.h"
#include "ui/gridview.h"

namespace kel {

class GridListSwitcher;
class Menu;
class RowView;
class TextField;

// What the two submenus of the context menu do, in menu order.
enum class BitmapCommand {
    Export,
    ExportAlpha,
    ExportPlate,
    ExportAlphaPlate,
    Replace,
    ReplaceAlpha,
    ReplaceFromPlate,
    ReplaceAlphaFromPlate,
    ConvertToRle,
    ConvertToRaw,
    CropTransparency,
    Delete,
};

// A thumbnail dragged out of the grid: kind 2 for a bitmap, 1 for a shadow. It names the
// bitmap by position and address, to be checked against the collection when dropped.
struct BitmapDragPayload : GridDragPayload {
    static constexpr int kShadowKind = 1;
    static constexpr int kBitmapKind = 2;
    static constexpr int32_t kPreviewSize = 96;

    BitmapDragPayload(const Collection& collection, int index, bool shadow);
    int kind() const override { return shadow_ ? kShadowKind : kBitmapKind; }
    Rect imageRect(int32_t x, int32_t y) const override;
    void drawAt(int32_t x, int32_t y) override;

    const Collection* collection; // the editor outlives any drag started in it
    BitmapPosition position;

  private:
    bool shadow_;
};

class BitmapPage : public CollectionPage {
  public:
    BitmapPage(CollectionEditor& editor, bool shadows);
    ~BitmapPage() override;

    void refresh() override;
    bool hasOpenWindows() const override { return !windows_.empty(); }
    void closeWindows() override;
    bool showsBitmap(const CollectionBitmap* bitmap) const override;
    void resized() override;
    // Image files dropped from the desktop are added as "Add ... from File(s)" adds them
    // (without cropping).
    bool filesDropped(const std::vector<std::string>& paths) override;

    bool shadows() const { return shadows_; }
    TextField* countLabel() const { return countLabel_; }
    GridView* grid() const { return grid_; }
    RowView* table() const { return table_; }
    GridListSwitcher* switcher() const { return switcher_; }

    // --- Rows: the page's bitmaps in collection order.
    int rowCount() const { return int(rows_.size()); }
    // The bitmap of a row, or null when the row no longer holds it.
    CollectionBitmap* rowBitmap(int row) const;
    std::string rowText(int row, int column) const;
    bool rowUsed(int row) const { return rows_[size_t(row)].used; }
    std::vector<int> selectedRows() const;
    // Selects exactly these rows in both views.
    void selectRows(const std::vector<int>& rows);
    // The bitmaps of the selection, or of every row.
    std::vector<CollectionBitmap*> bitmapsOf(RowScope scope) const;

    // --- Commands, as the context menu and the keys run them.
    void runCommand(BitmapCommand command, RowScope scope);
    // "Rename": a prompt while the grid shows, the name cell edited in place in the table.
    void rename();
    void addFromFiles();
    // Adds the files as new bitmaps (or shadows), every file checked before any is added.
    void addFiles(const std::vector<std::string>& paths, bool crop);
    void addFromPlate();
    // Dropping row `row` at insertion line `line` of the table: its bitmap moves to the
    // position of the bitmap of the row at line (after the last one below the last row).
    void moveRow(int row, int line);
    // Opens (or brings forward) the bitmap window of a row.
    BitmapWindow* openWindow(int row);
    const std::vector<BitmapWindow*>& windows() const { return windows_; }

    // The context menu as it would be shown now (the caller runs and closes it), and
    // what an item of it does.
    Menu* buildContextMenu();
    void menuChosen(int32_t commandId);
    void showContextMenu(int32_t x, int32_t y);

  private:
    struct Row {
        int index = 0;                            // position in the collection
        const CollectionBitmap* bitmap = nullptr; // its address then: compared only
        std::string name, bits, format, dimensions;
        bool used = true;
        bool selected = false;
    };
    class Rows : public PageRows<BitmapPage> {
      public:
        using PageRows::PageRows;
        std::string label(RowId row) const override;
        std::string cellText(RowId row, int32_t column) const override;
        RowLook look(RowId row) const override;
        bool isSelected(RowId row) const override;
        void setSelected(RowId row, bool selected) override;
        CellEdit beginEdit(RowId row, int32_t column) const override;
        bool endEdit(RowId row, int32_t column, const std::string& text) override;
    };

    void rebuildRows();
    void syncGridFromRows();
    void changed(const std::vector<const CollectionBitmap*>& select);
    void followWindows(const IndexMap& map);
    std::vector<const CollectionBitmap*> rowBitmaps() const;
    std::vector<OptionList> cropOption() const;
    void exportFiles(const std::vector<CollectionBitmap*>& bitmaps, bool alpha, RowScope scope);
    void exportPlate(const std::vector<CollectionBitmap*>& bitmaps, bool alpha);
    void replace(const std::vector<CollectionBitmap*>& bitmaps);
    void replaceAlpha(const std::vector<CollectionBitmap*>& bitmaps);
    void replaceFromPlate(const std::vector<CollectionBitmap*>& bitmaps, bool alpha);
    void convert(const std::vector<CollectionBitmap*>& bitmaps, bool rle);
    void cropTransparency(const std::vector<CollectionBitmap*>& bitmaps, RowScope scope);
    void remove(const std::vector<CollectionBitmap*>& bitmaps, RowScope scope);
    void drawCell(const GridView::Cell& cell, const Rect& rect);

    bool shadows_;
    TextField* countLabel_ = nullptr;
    GridListSwitcher* switcher_ = nullptr;
    GridView* grid_ = nullptr;
    RowView* table_ = nullptr;
    Rows model_{*this};
    std::vector<Row> rows_;
    std::vector<BitmapWindow*> windows_;
    std::array<uint8_t, 768> palette_{}; // with the enabled hue changes, for the thumbnails
};

} // namespace kel
