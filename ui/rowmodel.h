// What a row view shows: a tree of rows kept by a model, each row with a label, cells
// for the view's columns, a selection flag and a colour. The view (ui/rowview.h) owns
// everything about presenting it: which rows are visible, the current row, ranked
// sorting, type-to-find, the header and in-place editing. The model owns the rows, their
// order and their selection flags, so that a row removed takes its selection with it.
//
// A row is named by an opaque RowId the model hands out (a pointer to its own record, or
// an index plus one). An id stays valid until the model reports the row removed
// (rowRemoved) or its rows replaced (rowsChanged); views drop what they hold of it then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

using RowId = const void*;

class RowModel;

// The ranked order of a table's columns: rank 0 decides first, the next rank breaks its
// ties, and so on; each column may be reversed. Hidden columns take no rank.
class SortOrder {
  public:
    // Appends a column; a ranked one takes the next rank.
    void addColumn(bool ranked);
    void clear();
    // Columns in rank order (rank 0 first).
    const std::vector<int>& ranked() const { return ranked_; }
    void setRanked(std::vector<int> columns) { ranked_ = std::move(columns); }
    int rankOf(int column) const; // -1: none
    bool descending(int column) const;
    void setDescending(int column, bool descending);
    // A click on a column title. The first click on a column sorts by it ascending (A to Z,
    // low to high): it becomes rank 0 and the columns ranked before it move down one
    // place. Clicking the same column again reverses it.
    void click(int column);
    // The model's cells of each ranked column in turn: negative, 0 or positive.
    int compare(const RowModel& model, RowId a, RowId b) const;

  private:
    std::vector<int> ranked_;
    std::vector<bool> descending_;
    int clicked_ = -1; // the column clicked last, while it stays primary
};

// How a cell's text is edited in place.
struct CellEdit {
    bool editable = false;
    int32_t column = -1;    // the cell edited: -1 the label
    int32_t fieldKind = 0;  // the text field's kind (ui/textfield.h)
    size_t maxLength = 256; // characters
    std::string text;       // shown when the field opens
};

// What a row looks like.
struct RowLook {
    uint8_t colour[4] = {255, 255, 255, 255}; // RGBA; white: the view's text colour
    // RGBA the row is filled with (alpha 0: none). Its text is then drawn in black or
    // white, whichever stands out against the fill, unless the row is selected.
    uint8_t fill[4] = {0, 0, 0, 0};
    bool selectable = true; // false: drawn grey, never selected
    bool hasIcon = false;   // the view's icon painter draws it
};

class RowView;

class RowModel {
  public:
    RowModel() = default;
    RowModel(const RowModel&) = delete;
    RowModel& operator=(const RowModel&) = delete;
    virtual ~RowModel();

    // --- Structure. The rows under a parent (null: the top level), in display order,
    // appended to out.
    virtual void children(RowId parent, std::vector<RowId>& out) const = 0;
    virtual RowId parentOf(RowId) const { return nullptr; }
    virtual bool isExpandable(RowId) const { return false; }
    virtual bool isExpanded(RowId) const { return false; }
    // Opens or closes a row; false when refused. A model that defers sorting collapsed
    // rows sorts their children here.
    virtual bool setExpanded(RowId, bool) { return false; }

    // --- Text. The label names the row (type-to-find, drag image, rows without cells);
    // a row with cells shows one per column of a table.
    virtual std::string label(RowId row) const = 0;
    virtual bool hasCells(RowId) const { return false; }
    virtual std::string cellText(RowId row, int32_t column) const = 0;
    virtual RowLook look(RowId) const { return {}; }

    // --- Sorting. compareCells compares one column; compareRows the whole rows (by
    // default through the ranked columns). sort reorders every row's children.
    virtual int compareCells(RowId, RowId, int32_t) const { return 0; }
    virtual int compareRows(RowId a, RowId b, const SortOrder& order) const;
    virtual void sort(const SortOrder&) {}

    // --- Selection flags, kept with the rows. selectedRows lists the selected rows (in
    // the order they were selected, or in tree order).
    virtual bool isSelected(RowId row) const = 0;
    virtual void setSelected(RowId row, bool selected) = 0;
    virtual void selectedRows(std::vector<RowId>& out) const = 0;
    // Deselects every row; returns whether any was selected.
    virtual bool clearSelected();

    // --- In-place editing: what the field starts with, and storing what was typed
    // (false: refused).
    virtual CellEdit beginEdit(RowId, int32_t) const { return {}; }
    virtual bool endEdit(RowId, int32_t, const std::string&) { return false; }

    // --- Telling the views. Call rowRemoved before a row's id becomes invalid, and
    // rowsChanged after rows were added, removed, reordered or replaced.
    void rowRemoved(RowId row);
    void rowsChanged();

  private:
    friend class RowView;
    std::vector<RowView*> views_;
};

// A flat list of count rows, id = index + 1, at most one selected: the lists of a fixed
// table (a palette, a dialog's rows).
class IndexedRows : public RowModel {
  public:
    explicit IndexedRows(int count) : count_(count) {}
    static RowId idOf(int index) { return reinterpret_cast<RowId>(intptr_t(index) + 1); }
    static int indexOf(RowId id) { return int(reinterpret_cast<intptr_t>(id) - 1); }

    void children(RowId parent, std::vector<RowId>& out) const override {
        if (parent)
            return;
        for (int i = 0; i < count_; ++i)
            out.push_back(idOf(i));
    }
    bool isSelected(RowId row) const override { return indexOf(row) == selected_; }
    void setSelected(RowId row, bool selected) override {
        if (selected)
            selected_ = indexOf(row);
        else if (indexOf(row) == selected_)
            selected_ = -1;
    }
    void selectedRows(std::vector<RowId>& out) const override {
        if (selected_ >= 0)
            out.push_back(idOf(selected_));
    }

  private:
    int count_;
    int selected_ = -1;
};

// Stable sort of ids by the model's row comparison in the given order.
void sortRows(std::vector<RowId>& rows, const RowModel& model, const SortOrder& order);

// Case-insensitive three-way comparison (ASCII letters), and prefix test.
int compareTextNoCase(const std::string& a, const std::string& b);
bool startsWithNoCase(const std::string& text, const std::string& prefix);

} // namespace kel
