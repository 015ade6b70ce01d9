// The "Color Table" page of the collection editor: the collection's 256 palette entries
// as cells of 22 by 22 pixels without spacing, laid out in rows as wide as the page.
// Double-clicking a cell (or Enter on the current one) opens the colour chooser preset to
// that entry; the context menu saves the palette as an Adobe Color Table (".act") or
// loads one into it. Only a real change of the palette marks the editor modified.
#pragma once

#include <functional>

#include "collections/windows/collectioneditor.h"
#include "ui/scrollview.h"

namespace kel {

class TextField;

// The cells. Cell i shows palette entry i; the current cell is outlined.
class ColorTableGrid : public ScrollView {
  public:
    static constexpr int32_t kCellSize = 22;
    static constexpr int kCellCount = 256;

    ColorTableGrid(Widget* parent, const std::array<uint8_t, 768>& palette);

    int32_t columnsPerRow() const;
    // Screen rectangle of a cell (may lie outside the view).
    Rect cellRect(int index) const;
    // The cell under a screen point, -1 for none.
    int cellAt(int32_t x, int32_t y) const;
    int current() const { return current_; }
    void setCurrent(int index);

    // A cell was double-clicked, or Enter pressed on the current one.
    std::function<void(int index)> activated;
    // The right button was pressed at a screen point (the cell under it is current).
    std::function<void(int32_t x, int32_t y)> contextMenu;
    // The current cell changed.
    std::function<void(int index)> currentChanged;

    void draw() override;
    void drawBackground() override;
    int keyEvent(const Event& event) override;
    void contentMouseButton(const Event& event) override;
    void doubleClick(const Event& event) override;
    void resized() override;
    void scrolled(int axis) override;

  private:
    void relayout();
    void ensureVisible(int index);

    const std::array<uint8_t, 768>& palette_;
    int current_ = 0;
};

class ColorTablePage : public CollectionPage {
  public:
    explicit ColorTablePage(CollectionEditor& editor);

    void refresh() override;
    void resized() override;

    ColorTableGrid* grid() const { return grid_; }
    // "Entry %d: %d, %d, %d" for the current cell.
    TextField* label() const { return label_; }

    // The commands, as the cell and the context menu run them.
    void editColour(int index);
    void saveColorTableAs();
    void loadColorTable();
    void showContextMenu(int32_t x, int32_t y);

  private:
    void showCurrent();

    ColorTableGrid* grid_ = nullptr;
    TextField* label_ = nullptr;
};

} // namespace kel
