// What the table models of the Bitmaps, Shadows and Sequences pages share. Their rows are
// positions 0 .. rowCount() - 1 of the page, and a row's id is its position plus one (0
// is the table's root), so that an id stays a plain number across a rebuild. Activating
// a row opens its window; dragging a row to an insertion line moves it there.
//
// The page provides rowCount(), selectedRows(), openWindow(row) and moveRow(row, line);
// the page's model derives from PageRows and adds the cells, the selection and editing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/rowmodel.h"
#include "ui/rowview.h"

namespace kel {

template <class Page> class PageRows : public RowModel {
  public:
    explicit PageRows(Page& page) : page_(page) {}

    static int rowOf(RowId id) { return int(reinterpret_cast<intptr_t>(id)) - 1; }
    static RowId idOf(int row) { return reinterpret_cast<RowId>(intptr_t(row) + 1); }

    void children(RowId parent, std::vector<RowId>& out) const override {
        if (parent)
            return;
        for (int row = 0; row < page_.rowCount(); ++row)
            out.push_back(idOf(row));
    }
    bool hasCells(RowId) const override { return true; }
    void selectedRows(std::vector<RowId>& out) const override {
        for (int row : page_.selectedRows())
            out.push_back(idOf(row));
    }

    // Activating a row of the page's table opens its window; dropping a dragged row at an
    // insertion line moves it there.
    static void connectTable(RowView* table, Page* page) {
        table->rowActivated.connect([page](RowId row) { page->openWindow(rowOf(row)); }, page);
        table->rowMoved.connect(
            [page](std::pair<RowId, int32_t> move) {
                page->moveRow(rowOf(move.first), move.second);
            },
            page);
    }

  protected:
    Page& page_;
};

} // namespace kel
