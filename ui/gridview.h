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
#include <vector>

namespace kel {

class Button;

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
    void select(int32_t index);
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

    // Cells whose drawCell ran in the last draw (for the bench and tests).
    int32_t cellsDrawn() const { return cellsDrawn_; }

    void draw() override;
    void drawBackground() override;
    int keyEvent(const Event& event) override;
    void contentMouseButton(const Event& event) override;
    void doubleClick(const Event& event) override;
    void resized() override;
    void scrolled(int axis) override;

  private:
    int32_t cellWidth_, cellHeight_;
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
