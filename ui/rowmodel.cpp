/*
 * Case-insensitive text helpers, the ranked column order that rows are sorted by, and the model's
 * side of telling views about changes. SortOrder keeps ranks and each column's direction apart.
 * compare walks the ranks and asks the model to compare one column at a time, and sortRows feeds
 * that into a stable sort so equal rows keep their order.
 */
#include "ui/rowmodel.h"

#include "ui/rowview.h"

#include <algorithm>

namespace kel {

namespace {

// Only ASCII A–Z are folded ('Q' 81 becomes 'q' 113); bytes of 128 and above are left unchanged.
int lowerByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

} // namespace

int compareTextNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = lowerByte(uint8_t(a[i])), cb = lowerByte(uint8_t(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // With equal leading characters, the shorter string is first: "ab" against "AbC" gives -1.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerByte(uint8_t(text[i])) != lowerByte(uint8_t(prefix[i])))
            return false;
    return true;
}

// --- SortOrder -------------------------------------------------------------------

void SortOrder::addColumn(bool ranked) {
    if (ranked)
        ranked_.push_back(int(descending_.size()));
    descending_.push_back(false);
}

void SortOrder::clear() {
    ranked_.clear();
    descending_.clear();
    clicked_ = -1;
}

int SortOrder::rankOf(int column) const {
    auto at = std::find(ranked_.begin(), ranked_.end(), column);
    return at == ranked_.end() ? -1 : int(at - ranked_.begin());
}

bool SortOrder::descending(int column) const {
    return column >= 0 && size_t(column) < descending_.size() && descending_[size_t(column)];
}

void SortOrder::setDescending(int column, bool descending) {
    if (column < 0)
        return;
    if (size_t(column) >= descending_.size())
        descending_.resize(size_t(column) + 1, false);
    descending_[size_t(column)] = descending;
}

// Example with ranks [2, 0, 1]: clicking 1 gives [1, 2, 0] ascending, and clicking 1 again makes
// it descending. A column that is not ranked yet is inserted at rank 0.
void SortOrder::click(int column) {
    if (column < 0)
        return;
    auto at = std::find(ranked_.begin(), ranked_.end(), column);
    if (column == clicked_ && at == ranked_.begin()) {
        setDescending(column, !descending(column));
        return;
    }
    // A column the user did not just sort by: ascending first, whatever it was before
    // (a column can be primary by default without the user having chosen it).
    clicked_ = column;
    setDescending(column, false);
    if (at == ranked_.begin())
        return;
    if (at != ranked_.end())
        ranked_.erase(at);
    ranked_.insert(ranked_.begin(), column);
}

// The first column that differs decides, and descending flips only that column's result.
int SortOrder::compare(const RowModel& model, RowId a, RowId b) const {
    for (int column : ranked_) {
        const int r = model.compareCells(a, b, column);
        if (r)
            return descending(column) ? -r : r;
    }
    return 0;
}

// --- RowModel --------------------------------------------------------------------

RowModel::~RowModel() {
    // A view that outlives its model shows nothing.
    for (RowView* view : std::vector<RowView*>(views_))
        view->setModel(nullptr);
}

int RowModel::compareRows(RowId a, RowId b, const SortOrder& order) const {
    return order.compare(*this, a, b);
}

// The selection is copied out first, so deselecting cannot disturb the list being walked.
bool RowModel::clearSelected() {
    std::vector<RowId> selected;
    selectedRows(selected);
    for (RowId row : selected)
        setSelected(row, false);
    return !selected.empty();
}

void RowModel::rowRemoved(RowId row) {
    for (RowView* view : views_)
        view->forget(row);
}

void RowModel::rowsChanged() {
    for (RowView* view : views_)
        view->rowsChanged();
}

// Being stable, rows that compare equal on every ranked column keep their incoming order.
void sortRows(std::vector<RowId>& rows, const RowModel& model, const SortOrder& order) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](RowId a, RowId b) { return model.compareRows(a, b, order) < 0; });
}

} // namespace kel
