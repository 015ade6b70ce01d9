// A table of cells: rows and columns of pictures (thumbnails) under a header of column
// titles, where the unit of selection is the cell, not the row. Built on the row view,
// which gives it the header, the scrolling of only the rows in view, taller rows and the
// focus; the cell table adds cell selection (click, Control toggles, Shift selects the
// rectangle from the current cell, Control+A all, arrow keys move the current cell and
// Shift extends), activation (Enter, double click), the Delete key, the context menu
// request, and drags of cells out of it and drops onto its cells.
//
// The table holds no content: the owner says how many rows there are, names the columns
// and paints each cell. Cells are (row, column) positions; a rebuild keeps the selected
// cells that still exist.
#pragma once

#include "ui/gridview.h"
#include "ui/rowview.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace kel {

struct TableCell {
    int32_t row = -1;
    int32_t column = -1;
    bool operator==(const TableCell&) const = default;
    auto operator<=>(const TableCell&) const = default;
    bool valid() const { return row >= 0 && column >= 0; }
};

class CellTable : public RowView {
  public:
    CellTable(uint32_t windowFlags, Widget* owner);
    ~CellTable() override;

    // Replaces the layout: rows, and one column per title with its width. Selected cells
    // that still exist stay selected; the current cell too.
    void setShape(int32_t rows, const std::vector<std::string>& titles, int32_t columnWidth);
    int32_t rows() const { return rows_; }
    int32_t columns() const { return int32_t(viewColumns().size()); }
    bool contains(const TableCell& cell) const {
        return cell.row >= 0 && cell.row < rows_ && cell.column >= 0 && cell.column < columns();
    }

    // --- Selection, in row then column order.
    std::vector<TableCell> selectedCells() const { return {selected_.begin(), selected_.end()}; }
    bool isCellSelected(const TableCell& cell) const { return selected_.count(cell) != 0; }
    void selectCell(const TableCell& cell, bool extend);
    void selectCells(const std::vector<TableCell>& cells);
    void selectAllCells();
    TableCell currentCell() const { return current_; }

    // The cell under a screen point (invalid when none), and a cell's screen rectangle
    // (empty when scrolled out).
    TableCell cellAtPoint(int32_t x, int32_t y);
    Rect cellRect(const TableCell& cell);

    // --- What the owner provides.
    // Paints a cell's picture into rect (client coordinates of the draw set-up); the
    // selection highlight is drawn first by the table.
    std::function<void(const TableCell&, const Rect&)> drawCell;
    // The text of a cell (type-to-find is off; this is for reading the table).
    std::function<std::string(const TableCell&)> cellTextOf;
    // Makes the payload of a drag out of the pressed cell; null: no drag. Its moved flag
    // is set once the pointer went more than 2 pixels from the press: no drop before.
    std::function<GridDragPayload*(const TableCell&)> dragOut;
    // May the payload be dropped on the cell? With drop set, drop it there.
    std::function<bool(DragPayload*, const TableCell&, bool drop)> acceptCellDrop;

    // --- Telling the owner.
    Signal<TableCell> cellActivated;
    Signal<CellTable*> cellSelectionChanged;
    Signal<CellTable*> cellDeleteRequested;
    Signal<std::pair<int32_t, int32_t>> cellContextMenu; // screen position

    // The cell a drop would land on during a drag (invalid when none), for drawing.
    TableCell dropCell() const { return dropCell_; }

    int keyEvent(const Event& event) override;
    int charEvent(const Event& event) override;
    void contentMouseButton(const Event& event) override;
    void doubleClick(const Event& event) override;
    void trackContent(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) override;
    int acceptDrop(int32_t x, int32_t y, int phase, DragPayload* payload) override;

  private:
    class Rows : public RowModel {
      public:
        explicit Rows(CellTable& table) : table_(table) {}
        void children(RowId parent, std::vector<RowId>& out) const override;
        std::string label(RowId row) const override;
        bool hasCells(RowId) const override { return true; }
        std::string cellText(RowId row, int32_t column) const override;
        bool isSelected(RowId) const override { return false; }
        void setSelected(RowId, bool) override {}
        void selectedRows(std::vector<RowId>&) const override {}

      private:
        CellTable& table_;
    };
    static int32_t rowOf(RowId id) { return int32_t(reinterpret_cast<intptr_t>(id)) - 1; }
    static RowId idOf(int32_t row) { return reinterpret_cast<RowId>(intptr_t(row) + 1); }

    void moveCurrent(int32_t dRow, int32_t dColumn, bool extend);
    void selectRectangle(const TableCell& a, const TableCell& b);
    void ensureCellVisible(const TableCell& cell);
    bool paint(RowId row, int32_t column, const Rect& rect);
    void changed();

    Rows model_{*this};
    int32_t rows_ = 0;
    std::set<TableCell> selected_;
    TableCell current_;
    TableCell anchor_; // where a Shift selection starts
    TableCell pressed_;
    GridDragPayload* drag_ = nullptr; // from the press until the drag ends
    TableCell dropCell_;
};

} // namespace kel
