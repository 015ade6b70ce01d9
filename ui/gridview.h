// Thumbnail grids and the grid/list switcher.
//
// GridView lays its cells out in rows of equal cells and, like the list, lays out and
// draws only the rows in view. GridListSwitcher holds a grid view and a list view of
// the same content with a button above them that switches between the two.
#pragma once

#include "ui/scrollview.h"
#include "ui/signal.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kel {

class Button;

// A drag out of a grid, made by the grid's owner for the pressed cell. It is drawn only
// once the pointer has moved more than 2 pixels from the press (moved), so that a click
// shows nothing.
struct GridDragPayload : DragPayload {
    bool moved = false;
    int32_t cell = -1;
};

class GridView : public ScrollView {
  public:
    struct Cell {
        std::string label;
        intptr_t userData = 0;
        bool selected = false;
    };

    GridView(uint32_t flags, Widget* parent, int32_t cellWidth, int32_t cellHeight);

    int32_t addCell(const char* label, intptr_t userData);
    void removeAllCells();
    const std::vector<Cell>& cells() const { return cells_; }
    int32_t columnsPerRow() const;
    int32_t current() const { return current_; }
    // Selects the cell alone and makes it current (fires selectionChanged).
    void select(int32_t index);

    // Several cells may be selected: Control+click toggles a cell, Shift+click selects
    // the range from the current cell, Control+A selects all.
    void setMultiSelect(bool multi) { multiSelect_ = multi; }
    bool multiSelect() const { return multiSelect_; }
    // The selected cells in grid order.
    std::vector<int32_t> selectedCells() const;
    // Sets one cell's selection without telling anyone (an owner mirroring another view).
    void setCellSelected(int32_t index, bool selected);
    void setCurrent(int32_t index);
    void selectAll();
    // Index of the cell under the point, -1 for none.
    int32_t cellAt(int32_t x, int32_t y) const;
    // Screen rectangle of a cell (may lie outside the view).
    Rect cellRect(int32_t index) const;
    void ensureVisible(int32_t index);
    void relayout();

    // Draws a cell's picture into rect (widget client coordinates) during draw.
    std::function<void(const Cell&, const Rect&)> drawCell;
    Signal<int32_t> selectionChanged;
    Signal<int32_t> activated;
    // The right button on the grid (after the cell under it was selected, unless it was
    // already): the screen position.
    Signal<std::pair<int32_t, int32_t>> contextMenu;
    // Delete or Backspace with at least one cell selected.
    Signal<GridView*> deleteRequested;
    // Makes the payload of a drag out of the pressed cell; null or empty: no drag.
    std::function<GridDragPayload*(int32_t index)> dragOut;

    // Cells whose drawCell ran in the last draw (for the bench and tests).
    int32_t cellsDrawn() const { return cellsDrawn_; }

    void draw() override;
    void drawBackground() override;
    int keyEvent(const Event& event) override;
    void contentMouseButton(const Event& event) override;
    void doubleClick(const Event& event) override;
    void resized() override;
    void scrolled(int axis) override;
    void trackContent(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;

  private:
    void fireSelection();
    int32_t cellWidth_, cellHeight_;
    bool multiSelect_ = false;
    GridDragPayload* drag_ = nullptr; // alive from the press until the drag ends
    std::vector<Cell> cells_;
    int32_t current_ = -1;
    int32_t cellsDrawn_ = 0;
};

class GridListSwitcher : public Widget {
  public:
    GridListSwitcher(uint32_t flags, Widget* parent);

    // Both views become children; the list view is shown first.
    void setViews(Widget* grid, Widget* list);
    void showGrid(bool grid);
    bool gridShown() const { return gridShown_; }
    Button* button() const { return button_; }
    Widget* shownView() const { return gridShown_ ? grid_ : list_; }

    void resized() override;

  private:
    void placeViews();
    Button* button_;
    Widget* grid_ = nullptr;
    Widget* list_ = nullptr;
    bool gridShown_ = false;
};

constexpr int32_t kSwitcherButtonHeight = 32;

} // namespace kel
