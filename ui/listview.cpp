#include "ui/listview.h"

#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/hooks.h"
#include "ui/skin.h"
#include "ui/textfield.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace kel {

namespace {

constexpr int32_t kIndent = 16;
constexpr double kFindTimeout = 0.5;

int lowerByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Case-insensitive three-way comparison of two byte ranges.
int compareNoCase(const char* a, size_t na, const char* b, size_t nb) {
    const size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i) {
        const int ca = lowerByte(uint8_t(a[i])), cb = lowerByte(uint8_t(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return na < nb ? -1 : na > nb ? 1 : 0;
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size())
        return false;
    return compareNoCase(text.data(), prefix.size(), prefix.data(), prefix.size()) == 0;
}

template <class T> int threeWay(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// NaN sorts after every number, so that the order stays consistent.
int compareReal(double a, double b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : na ? 1 : -1;
    return threeWay(a, b);
}

uint64_t readUnsigned(const uint8_t* p, int32_t width) {
    switch (width) {
    case 1:
        return *p;
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 8: {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

int64_t readSigned(const uint8_t* p, int32_t width) {
    switch (width) {
    case 1:
        return int8_t(*p);
    case 2: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    default: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

double readReal(const uint8_t* p, int32_t width) {
    if (width == 8) {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

std::string codeText(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(code >> (24 - 8 * i));
    return s;
}

// Prints one value with a caller's format into at most 511 characters.
template <class T> std::string formatted(const std::string& format, const char* fallback, T v) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format.empty() ? fallback : format.c_str(), v);
    return buffer;
}

// The text field that edits a cell: Enter or a click elsewhere stores, Escape does not.
class CellEditor : public TextField {
  public:
    CellEditor(Widget* parent, int32_t kind) : TextField(parent, kind, kVisible) {
        setTitle("List Cell Editor");
    }
    int keyEvent(const Event& event) override {
        if (event.pressed() && event.key() == kKeyEscape) {
            if (isModal(this))
                endModal(0);
            return 1;
        }
        return TextField::keyEvent(event);
    }
    void contentMouseButton(const Event& event) override {
        if (event.pressed() && !client().contains(event.x(), event.y())) {
            if (isModal(this))
                endModal(1);
            return;
        }
        TextField::contentMouseButton(event);
    }
};

} // namespace

ListView::ListView(uint32_t style, uint32_t windowFlags, Widget* owner)
    : ScrollView(windowFlags | kFocusable, owner), style_(style) {
    root_.flags = kItemExpanded;
    root_.depth = 0;
}

ListView::~ListView() {
    *alive_ = false;
    // Items are plain data; destroy them without calling back into a half-gone owner.
    onDestroyed = nullptr;
    onDeselected = nullptr;
    selection_.clear();
    while (root_.firstChild)
        destroyItem(root_.firstChild);
}

ListView* newList(uint32_t style, uint32_t windowFlags, Widget* owner) {
    return new ListView(style, windowFlags, owner);
}

ListColumn& ListView::addColumn(const char* title, const char* format, int32_t kind, int32_t width,
                                int32_t pixelWidth, uint32_t textFlags, uint32_t columnFlags) {
    // The record layout is the program's own: a width that does not fit the kind is a
    // programmer's mistake.
    assert(kind >= kColumnCode && kind <= kColumnFixed);
    assert(kind != kColumnCode || width == 4);
    assert(kind != kColumnChars || width > 0);
    assert(kind != kColumnUnsigned || width == 1 || width == 2 || width == 4 || width == 8);
    assert(kind != kColumnFloat || width == 4 || width == 8);
    assert(kind != kColumnFixed || width == 1 || width == 2 || width == 4);
    assert(kind != kColumnCString || width == int32_t(sizeof(const char*)));
    assert(kind != kColumnString || width == int32_t(sizeof(std::string)));
    ListColumn c;
    c.title = title ? title : "";
    c.format = format ? format : "";
    c.kind = kind;
    c.width = width;
    for (const ListColumn& earlier : columns_)
        c.offset += earlier.width;
    c.pixelWidth = pixelWidth;
    c.textFlags = textFlags;
    c.columnFlags = columnFlags;
    // Ranks stay contiguous over the visible columns.
    if (!(columnFlags & kColumnHidden)) {
        c.sortRank = 0;
        for (const ListColumn& earlier : columns_)
            if (earlier.sortRank >= 0)
                ++c.sortRank;
    }
    columns_.push_back(c);
    layoutColumns();
    updateScroll();
    return columns_.back();
}

void ListView::layoutColumns() {
    int32_t x = 0;
    for (ListColumn& c : columns_) {
        c.x = x;
        if (!(c.columnFlags & kColumnHidden))
            x += c.pixelWidth;
    }
}

ListItem* ListView::addItem(ListItem* parent, int32_t, uint32_t flags, intptr_t userData,
                            const char* label) {
    if (!parent)
        parent = &root_;
    auto* item = new ListItem;
    item->flags = flags & ~(kItemInsertFirst | kItemSelected);
    item->userData = userData;
    if (label) {
        item->label = label;
        item->hasLabel = true;
    }
    item->parent = parent;
    item->depth = parent->depth + 1;
    if (flags & kItemInsertFirst) {
        item->next = parent->firstChild;
        if (parent->firstChild)
            parent->firstChild->previous = item;
        else
            parent->lastChild = item;
        parent->firstChild = item;
    } else {
        item->previous = parent->lastChild;
        if (parent->lastChild)
            parent->lastChild->next = item;
        else
            parent->firstChild = item;
        parent->lastChild = item;
    }
    ++parent->childCount;
    ++itemCount_;
    if (!current_)
        current_ = item;
    markDirty();
    return item;
}

ListItem* ListView::addItemAndRelayout(ListItem* parent, int32_t reserved, uint32_t flags,
                                       intptr_t userData, const char* label) {
    ListItem* item = addItem(parent, reserved, flags, userData, label);
    relayout();
    return item;
}

void ListView::unlinkItem(ListItem* item) {
    ListItem* parent = item->parent;
    if (item->previous)
        item->previous->next = item->next;
    else if (parent)
        parent->firstChild = item->next;
    if (item->next)
        item->next->previous = item->previous;
    else if (parent)
        parent->lastChild = item->previous;
    if (parent)
        --parent->childCount;
    item->previous = item->next = nullptr;
}

void ListView::destroyItem(ListItem* item) {
    while (item->firstChild)
        destroyItem(item->firstChild);
    if (item == editItem_)
        editItem_ = nullptr;
    if (item == pressItem_)
        pressItem_ = nullptr;
    // The selection was cleaned by the caller (forgetSelected), once for the subtree.
    if (item == current_)
        current_ = nullptr;
    if (onDestroyed)
        onDestroyed(item);
    unlinkItem(item);
    --itemCount_;
    delete item;
}

void ListView::forgetSelected(ListItem* subtree) {
    // One pass over the selection for the whole subtree: removing many selected rows
    // must not cost a search of the selection per row.
    if (selection_.empty())
        return;
    std::unordered_set<const ListItem*> doomed;
    std::vector<ListItem*> stack{subtree};
    while (!stack.empty()) {
        ListItem* i = stack.back();
        stack.pop_back();
        if (i->isSelected())
            doomed.insert(i);
        for (ListItem* c = i->firstChild; c; c = c->next)
            stack.push_back(c);
    }
    if (doomed.empty())
        return;
    std::erase_if(selection_, [&](ListItem* i) { return doomed.count(i) != 0; });
    for (const ListItem* d : doomed) {
        ListItem* i = const_cast<ListItem*>(d);
        i->flags &= ~kItemSelected;
        if (onDeselected)
            onDeselected(i);
    }
}

void ListView::removeItem(ListItem* item) {
    if (!item || item == &root_)
        return;
    const size_t selectedBefore = selection_.size();
    forgetSelected(item);
    destroyItem(item);
    markDirty();
    if (selection_.size() != selectedBefore)
        selectionChanged.fire(this);
}

void ListView::removeItemAndRelayout(ListItem* item) {
    removeItem(item);
    relayout();
}

void ListView::removeAllItems() {
    const bool hadSelection = !selection_.empty();
    clearSelection();
    while (root_.firstChild)
        destroyItem(root_.firstChild);
    if (hadSelection)
        selectionChanged.fire(this);
    current_ = nullptr;
    markDirty();
    relayout();
}

void ListView::removeAllColumnsAndItems() {
    removeAllItems();
    columns_.clear();
    relayout();
}

void ListView::setLabel(ListItem* item, const char* label) {
    item->hasLabel = label != nullptr;
    item->label = label ? label : "";
    invalidateClient();
}

void ListView::markDirty() {
    rowsDirty_ = true;
    invalidateClient();
}

int32_t ListView::rowHeight() const {
    return std::max(1, lineHeight());
}

int32_t ListView::contentHeight() const {
    ListView* self = const_cast<ListView*>(this);
    const int32_t rows = self->rowCount() + ((style_ & kListHeader) ? 1 : 0);
    return rows * rowHeight();
}

void ListView::countVisible(ListItem* item) {
    // Depth first: each shown item takes the next row; hidden subtrees get -1.
    item->visibleCount = 0;
    for (ListItem* c = item->firstChild; c; c = c->next) {
        c->row = int32_t(rows_.size());
        rows_.push_back(c);
        if (c->isExpanded()) {
            countVisible(c);
        } else {
            std::vector<ListItem*> stack;
            for (ListItem* h = c->firstChild; h; h = h->next)
                stack.push_back(h);
            while (!stack.empty()) {
                ListItem* h = stack.back();
                stack.pop_back();
                h->row = -1;
                for (ListItem* g = h->firstChild; g; g = g->next)
                    stack.push_back(g);
            }
            c->visibleCount = 0;
        }
        item->visibleCount += 1 + c->visibleCount;
    }
}

void ListView::rebuildRows() {
    rows_.clear();
    countVisible(&root_);
    rowsDirty_ = false;
}

int32_t ListView::rowCount() {
    if (rowsDirty_)
        rebuildRows();
    return int32_t(rows_.size());
}

ListItem* ListView::rowItem(int32_t row) {
    if (rowsDirty_)
        rebuildRows();
    return row >= 0 && row < int32_t(rows_.size()) ? rows_[size_t(row)] : nullptr;
}

Rect ListView::headerRect() const {
    if (!(style_ & kListHeader))
        return {};
    const Rect v = viewRect();
    return {v.left, v.top, v.right, std::min(v.bottom, v.top + rowHeight())};
}

Rect ListView::bodyRect() const {
    Rect v = viewRect();
    if (style_ & kListHeader)
        v.top = std::min(v.bottom, v.top + rowHeight());
    return v;
}

void ListView::updateScroll() {
    const int32_t rows = rowCount();
    int32_t tableWidth = 0;
    if (style_ & kListTable)
        for (const ListColumn& c : columns_)
            if (!(c.columnFlags & kColumnHidden))
                tableWidth += c.pixelWidth;
    // The bars take room from the view; settle after at most two rounds.
    for (int round = 0; round < 2; ++round) {
        const int32_t visible = std::max(0, bodyRect().height() / rowHeight());
        setScrollRange(kRangeVTotal | kRangeVVisible | kRangeHTotal | kRangeHVisible, rows, 0,
                       visible, tableWidth, 0, viewRect().width());
    }
    setLineStep(kScrollHorizontal, 16);
}

void ListView::relayout() {
    rowsDirty_ = true;
    rebuildRows();
    updateScroll();
    invalidateClient();
}

void ListView::resized() {
    ScrollView::resized();
    updateScroll();
}

void ListView::scrolled(int axis) {
    invalidateClient();
}

Rect ListView::rowRect(int32_t row) const {
    const Rect body = bodyRect();
    const int32_t top = body.top + (row - verticalOffset()) * rowHeight();
    if (row < verticalOffset() || top >= body.bottom)
        return {};
    return {body.left, top, body.right, top + rowHeight()};
}

Rect ListView::cellRect(ListItem* item, int32_t column) {
    rowCount();
    if (!item || item->row < 0)
        return {};
    Rect r = rowRect(item->row);
    if (r.empty())
        return {};
    if (column >= 0 && column < int32_t(columns_.size()) && (style_ & kListTable)) {
        const ListColumn& c = columns_[size_t(column)];
        const int32_t left = r.left + c.x - horizontalOffset();
        return {left, r.top, left + c.pixelWidth, r.bottom};
    }
    int32_t indent = 0;
    if (style_ & kListTree)
        indent += (item->depth - 1) * kIndent + kIndent;
    if (style_ & kListIconIndent)
        indent += kIndent;
    return {r.left + indent, r.top, r.right, r.bottom};
}

ListItem* ListView::itemAt(int32_t x, int32_t y) {
    const Rect body = bodyRect();
    if (!body.contains(x, y))
        return nullptr;
    return rowItem(verticalOffset() + (y - body.top) / rowHeight());
}

int32_t ListView::columnAt(int32_t x) const {
    const int32_t at = x - viewRect().left + horizontalOffset();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ListColumn& c = columns_[i];
        if (!(c.columnFlags & kColumnHidden) && at >= c.x && at < c.x + c.pixelWidth)
            return int32_t(i);
    }
    return -1;
}

std::string ListView::cellText(const ListItem* item, int32_t column) const {
    if (!item)
        return {};
    const bool table = (style_ & kListTable) && item->userData && column >= 0 &&
                       column < int32_t(columns_.size()) && !(item->flags & kItemByLabel);
    if (!table)
        return item->label;
    const ListColumn& c = columns_[size_t(column)];
    const uint8_t* p = static_cast<const uint8_t*>(item->record()) + c.offset;
    switch (c.kind) {
    case kColumnCode: {
        uint32_t code;
        std::memcpy(&code, p, 4);
        return formatted(c.format, "%s", codeText(code).c_str());
    }
    case kColumnChars: {
        const char* s = reinterpret_cast<const char*>(p);
        return formatted(c.format, "%s", std::string(s, strnlen(s, size_t(c.width))).c_str());
    }
    case kColumnCString: {
        const char* s;
        std::memcpy(&s, p, sizeof s);
        return formatted(c.format, "%s", s ? s : "");
    }
    case kColumnString:
        return formatted(c.format, "%s", reinterpret_cast<const std::string*>(p)->c_str());
    case kColumnUnsigned: {
        const uint64_t v = readUnsigned(p, c.width);
        if (c.width == 8)
            return formatted(c.format, "%llu", static_cast<unsigned long long>(v));
        return formatted(c.format, "%u", static_cast<unsigned>(v));
    }
    case kColumnFloat:
        return formatted(c.format, "%g", readReal(p, c.width));
    case kColumnFixed:
        return formatted(c.format, "%g", double(readSigned(p, c.width)) / 65536.0);
    default:
        return {};
    }
}

std::string ListView::headerText(int32_t column) const {
    const ListColumn& c = columns_[size_t(column)];
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s {%d}", c.title.c_str(), c.sortRank);
    return buffer;
}

int ListView::compareField(const ListColumn& c, const void* ra, const void* rb) const {
    const uint8_t* a = static_cast<const uint8_t*>(ra) + c.offset;
    const uint8_t* b = static_cast<const uint8_t*>(rb) + c.offset;
    switch (c.kind) {
    case kColumnCode:
    case kColumnUnsigned:
        return threeWay(readUnsigned(a, c.kind == kColumnCode ? 4 : c.width),
                        readUnsigned(b, c.kind == kColumnCode ? 4 : c.width));
    case kColumnChars: {
        const char* sa = reinterpret_cast<const char*>(a);
        const char* sb = reinterpret_cast<const char*>(b);
        return compareNoCase(sa, strnlen(sa, size_t(c.width)), sb, strnlen(sb, size_t(c.width)));
    }
    case kColumnCString: {
        const char *sa, *sb;
        std::memcpy(&sa, a, sizeof sa);
        std::memcpy(&sb, b, sizeof sb);
        sa = sa ? sa : "";
        sb = sb ? sb : "";
        return compareNoCase(sa, std::strlen(sa), sb, std::strlen(sb));
    }
    case kColumnString: {
        const auto* sa = reinterpret_cast<const std::string*>(a);
        const auto* sb = reinterpret_cast<const std::string*>(b);
        return compareNoCase(sa->data(), sa->size(), sb->data(), sb->size());
    }
    case kColumnFloat:
        return compareReal(readReal(a, c.width), readReal(b, c.width));
    case kColumnFixed:
        return threeWay(readSigned(a, c.width), readSigned(b, c.width));
    default:
        return 0;
    }
}

std::vector<const ListColumn*> ListView::rankedColumns() const {
    std::vector<const ListColumn*> ranked;
    for (const ListColumn& c : columns_)
        if (c.sortRank >= 0 && !(c.columnFlags & kColumnHidden))
            ranked.push_back(&c);
    std::sort(ranked.begin(), ranked.end(),
              [](const ListColumn* x, const ListColumn* y) { return x->sortRank < y->sortRank; });
    return ranked;
}

int ListView::compareItems(const ListItem* a, const ListItem* b) const {
    return compareRanked(rankedColumns(), a, b);
}

int ListView::compareRanked(const std::vector<const ListColumn*>& ranked, const ListItem* a,
                            const ListItem* b) const {
    const bool byLabel = (a->flags & b->flags & kItemByLabel) || !(style_ & kListTable) ||
                         !a->userData || !b->userData || columns_.empty();
    if (byLabel)
        return compareNoCase(a->label.data(), a->label.size(), b->label.data(), b->label.size());
    for (const ListColumn* c : ranked) {
        int r = compareField(*c, a->record(), b->record());
        if (r)
            return (c->columnFlags & kColumnDescending) ? -r : r;
    }
    return 0;
}

void ListView::sortChildren(ListItem* parent, bool recursive) {
    sortChildren(rankedColumns(), parent, recursive);
}

void ListView::sortChildren(const std::vector<const ListColumn*>& ranked, ListItem* parent,
                            bool recursive) {
    parent->sortPending = false;
    if (parent->childCount > 1) {
        std::vector<ListItem*> children;
        children.reserve(size_t(parent->childCount));
        for (ListItem* c = parent->firstChild; c; c = c->next)
            children.push_back(c);
        std::stable_sort(children.begin(), children.end(),
                         [this, &ranked](const ListItem* x, const ListItem* y) {
                             return compareRanked(ranked, x, y) < 0;
                         });
        ListItem* previous = nullptr;
        for (ListItem* c : children) {
            c->previous = previous;
            c->next = nullptr;
            if (previous)
                previous->next = c;
            previous = c;
        }
        parent->firstChild = children.front();
        parent->lastChild = children.back();
    }
    if (!recursive)
        return;
    for (ListItem* c = parent->firstChild; c; c = c->next) {
        if (!c->firstChild)
            continue;
        if (c->isExpanded())
            sortChildren(ranked, c, true);
        else
            c->sortPending = true;
    }
}

void ListView::sort() {
    sortChildren(&root_, true);
    relayout();
}

void ListView::headerClicked(int32_t column) {
    if (column < 0 || column >= int32_t(columns_.size()))
        return;
    ListColumn& clicked = columns_[size_t(column)];
    if (clicked.columnFlags & kColumnHidden)
        return;
    clicked.columnFlags ^= kColumnDescending;
    if (clicked.sortRank != 0) {
        // Move to the front; the columns ranked before it step back one place.
        const int32_t old =
            clicked.sortRank < 0 ? std::numeric_limits<int32_t>::max() : clicked.sortRank;
        for (ListColumn& c : columns_)
            if (&c != &clicked && c.sortRank >= 0 && c.sortRank < old)
                ++c.sortRank;
        clicked.sortRank = 0;
    }
    sort();
}

bool ListView::expand(ListItem* item) {
    if (!item || item->isExpanded() || !(item->flags & kItemExpandable))
        return false;
    if (beforeExpand && !beforeExpand(item))
        return false;
    item->flags |= kItemExpanded;
    if (item->sortPending)
        sortChildren(item, true);
    relayout();
    return true;
}

bool ListView::collapse(ListItem* item) {
    if (!item || !item->isExpanded())
        return false;
    if (beforeCollapse && !beforeCollapse(item))
        return false;
    item->flags &= ~kItemExpanded;
    relayout();
    return true;
}

void ListView::ensureVisible(ListItem* item) {
    if (!item)
        return;
    bool opened = false;
    for (ListItem* p = item->parent; p && p != &root_; p = p->parent)
        if (!p->isExpanded()) {
            p->flags |= kItemExpanded;
            if (p->sortPending)
                sortChildren(p, true);
            opened = true;
        }
    if (opened)
        relayout();
    const int32_t row = rowCount() ? item->row : -1;
    if (row < 0)
        return;
    const int32_t visible = std::max(1, visibleRows());
    if (row < verticalOffset())
        scrollTo(kScrollVertical, row);
    else if (row >= verticalOffset() + visible)
        scrollTo(kScrollVertical, row - visible + 1);
}

void ListView::setCurrentItem(ListItem* item) {
    current_ = item;
    invalidateClient();
}

void ListView::selectItem(ListItem* item, bool extend) {
    if (!extend)
        clearSelection();
    if (!item || (item->flags & kItemUnselectable))
        return;
    if (!item->isSelected()) {
        item->flags |= kItemSelected;
        selection_.push_back(item);
        if (onSelected)
            onSelected(item);
    }
    current_ = item;
    invalidateClient();
    selectionChanged.fire(this);
}

void ListView::deselectItem(ListItem* item) {
    if (!item || !item->isSelected())
        return;
    item->flags &= ~kItemSelected;
    std::erase(selection_, item);
    if (onDeselected)
        onDeselected(item);
    invalidateClient();
    selectionChanged.fire(this);
}

void ListView::clearSelection() {
    std::vector<ListItem*> old;
    old.swap(selection_);
    for (ListItem* item : old) {
        item->flags &= ~kItemSelected;
        if (onDeselected)
            onDeselected(item);
    }
    if (!old.empty())
        invalidateClient();
}

void ListView::selectRange(ListItem* from, ListItem* to) {
    rowCount();
    if (!from || !to || from->row < 0 || to->row < 0)
        return;
    const int32_t a = std::min(from->row, to->row), b = std::max(from->row, to->row);
    for (int32_t r = a; r <= b; ++r) {
        ListItem* item = rows_[size_t(r)];
        if ((item->flags & kItemUnselectable) || item->isSelected())
            continue;
        item->flags |= kItemSelected;
        selection_.push_back(item);
        if (onSelected)
            onSelected(item);
    }
    invalidateClient();
    selectionChanged.fire(this);
}

void ListView::selectAll() {
    if (!(style_ & kListMultiSelect) || !rowCount())
        return;
    ListItem* keep = current_;
    selectRange(rows_.front(), rows_.back());
    current_ = keep ? keep : rows_.front();
}

void ListView::getSelection(std::vector<ListItem*>* items, std::vector<intptr_t>* data) const {
    if (items)
        *items = selection_;
    if (data) {
        data->clear();
        for (ListItem* item : selection_)
            data->push_back(item->userData);
    }
}

void ListView::activate(ListItem* item) {
    if (!item)
        return;
    if (item->flags & kItemExpandable) {
        if (item->isExpanded())
            collapse(item);
        else
            expand(item);
        return;
    }
    activated.fire(item);
}

ListItem* ListView::stepSelectable(int32_t fromRow, int32_t direction) {
    const int32_t count = rowCount();
    for (int32_t r = fromRow + direction; r >= 0 && r < count; r += direction)
        if (!(rows_[size_t(r)]->flags & kItemUnselectable))
            return rows_[size_t(r)];
    return nullptr;
}

void ListView::moveTo(ListItem* item, bool extend) {
    if (!item)
        return;
    selectItem(item, extend && (style_ & kListMultiSelect));
    ensureVisible(item);
}

int ListView::keyEvent(const Event& event) {
    if (!event.pressed() || !isEnabled())
        return 0;
    const int32_t mods = event.keyModifiers();
    const bool shift = mods & kModShift;
    const bool repeat = mods & kModRepeat;
    const int32_t count = rowCount();
    const int32_t row = current_ && current_->row >= 0 ? current_->row : -1;
    const int32_t page = std::max(1, visibleRows());
    switch (event.key()) {
    case 'A':
        if (!(mods & kModControl))
            return 0;
        selectAll();
        return 1;
    case kKeyBackspace:
    case kKeyDelete:
        if (!selection_.empty())
            deleteRequested.fire(this);
        return 1;
    case kKeyEnter:
        if (!repeat) {
            const std::vector<ListItem*> chosen = selection_;
            for (ListItem* item : chosen)
                activate(item);
        }
        return 1;
    case kKeyHome:
        moveTo(stepSelectable(-1, 1), shift);
        return 1;
    case kKeyEnd:
        moveTo(stepSelectable(count, -1), shift);
        return 1;
    case kKeyPageUp:
        if (count)
            moveTo(stepSelectable(std::max(row - page, 0) + 1, -1), shift);
        return 1;
    case kKeyPageDown:
        if (count)
            moveTo(stepSelectable(std::min(row + page, count - 1) - 1, 1), shift);
        return 1;
    case kKeyUp:
        moveTo(row < 0 ? stepSelectable(-1, 1) : stepSelectable(row, -1), shift);
        return 1;
    case kKeyDown:
        moveTo(stepSelectable(row, 1), shift);
        return 1;
    case kKeyLeft:
        if (!repeat) {
            const std::vector<ListItem*> chosen = selection_;
            for (ListItem* item : chosen)
                collapse(item);
        }
        return 1;
    case kKeyRight:
        if (!repeat) {
            const std::vector<ListItem*> chosen = selection_;
            for (ListItem* item : chosen)
                expand(item);
        }
        return 1;
    default:
        return 0;
    }
}

int ListView::charEvent(const Event& event) {
    if (!isEnabled() || (event.keyModifiers() & kModControl))
        return 0;
    const int32_t c = event.character();
    if (c < 32 || c > 255)
        return 0;
    typeToFind(uint8_t(c));
    return 1;
}

void ListView::typeToFind(uint8_t c) {
    const double now = uiClock();
    if (now - lastFindTime_ > kFindTimeout)
        findPrefix_.clear();
    lastFindTime_ = now;
    findPrefix_.push_back(char(c));
    const int32_t count = rowCount();
    if (!count)
        return;
    auto text = [this](const ListItem* item) {
        if (item->hasLabel || columns_.empty())
            return item->label;
        for (size_t i = 0; i < columns_.size(); ++i)
            if (!(columns_[i].columnFlags & kColumnHidden))
                return cellText(item, int32_t(i));
        return item->label;
    };
    const int32_t start = current_ && current_->row >= 0 ? current_->row : 0;
    const size_t n = findPrefix_.size();
    const bool repeatLetter =
        n >= 2 && lowerByte(uint8_t(findPrefix_[n - 1])) == lowerByte(uint8_t(findPrefix_[n - 2]));
    // A repeated letter steps to the next item with that letter; otherwise the search
    // runs from the current item to the end, then from the top.
    const std::string wanted = repeatLetter ? findPrefix_.substr(n - 1) : findPrefix_;
    const int32_t first = repeatLetter ? start + 1 : start;
    for (int32_t i = 0; i < count; ++i) {
        ListItem* item = rows_[size_t((first + i) % count)];
        if (!(item->flags & kItemUnselectable) && startsWithNoCase(text(item), wanted)) {
            selectItem(item, false);
            ensureVisible(item);
            return;
        }
    }
}

void ListView::contentMouseButton(const Event& event) {
    if (!event.pressed() || !isEnabled())
        return;
    const int32_t x = event.x(), y = event.y();
    const int32_t mods = event.mouseModifiers();
    const bool shift = mods & kModShift, control = mods & kModControl;
    if (headerRect().contains(x, y)) {
        if (event.button() == 0)
            headerClicked(columnAt(x));
        return;
    }
    ListItem* item = itemAt(x, y);
    if (!item) {
        if (!shift && !control && !(style_ & kListKeepSelection)) {
            const bool had = !selection_.empty();
            clearSelection();
            current_ = nullptr;
            if (had)
                selectionChanged.fire(this);
        }
    } else if ((style_ & kListTree) && (item->flags & kItemExpandable) && event.button() == 0 &&
               x >= rowRect(item->row).left + (item->depth - 1) * kIndent &&
               x < rowRect(item->row).left + item->depth * kIndent) {
        // The expander.
        if (item->isExpanded())
            collapse(item);
        else
            expand(item);
        return;
    } else if (!(item->flags & kItemUnselectable)) {
        const bool multi = style_ & kListMultiSelect;
        if (shift && multi && current_ && current_->row >= 0) {
            selectRange(current_, item);
            current_ = item;
        } else if (control && multi) {
            if (item->isSelected()) {
                deselectItem(item);
                current_ = item;
            } else {
                selectItem(item, true);
            }
        } else if (!(event.button() == 1 && item->isSelected())) {
            selectItem(item, false);
            if ((style_ & kListHoverSelect) && event.button() == 0)
                activate(item);
        }
        if ((style_ & kListDragReorder) && event.button() == 0) {
            pressItem_ = item;
            dragging_ = false;
            dropAccepted_ = false;
            const Rect row = rowRect(item->row);
            startDrag(new RowPayload(this, item, x - row.left, rowHeight() / 2, row.width(),
                                     rowHeight(), alive_));
        }
    }
    if (event.button() == 1)
        contextMenu.fire({x, y});
}

void ListView::doubleClick(const Event& event) {
    if (!isEnabled() || event.button() != 0)
        return;
    if (ListItem* item = itemAt(event.x(), event.y()))
        activate(item);
}

void ListView::mouseMove(const Event& event) {
    if (!(style_ & kListHoverSelect))
        return;
    ListItem* item = itemAt(event.x(), event.y());
    if (item && !(item->flags & kItemUnselectable) &&
        !(item->isSelected() && selection_.size() == 1))
        selectItem(item, false);
}

void ListView::trackContent(int32_t startX, int32_t startY, int32_t x, int32_t y, int phase) {
    if (!pressItem_)
        return;
    if (!dragging_ && std::abs(x - startX) + std::abs(y - startY) > 2)
        dragging_ = true;
    if (dragging_) {
        const Rect body = bodyRect();
        const int32_t rh = rowHeight();
        int32_t line = (y - body.top + rh / 2) / rh;
        const int32_t rowsLeft = rowCount() - verticalOffset();
        line = std::clamp(line, 0, std::min(visibleRows(), rowsLeft));
        if (line != dropLine_) {
            dropLine_ = line;
            invalidateClient();
        }
    }
    if (phase == 2) {
        ListItem* item = pressItem_;
        const int32_t line = dropLine_;
        // Only a release over this list moves the row.
        const bool dropped = dragging_ && line >= 0 && dropAccepted_;
        dropAccepted_ = false;
        pressItem_ = nullptr;
        dragging_ = false;
        dropLine_ = -1;
        invalidateClient();
        if (dropped)
            itemMoved.fire({item, verticalOffset() + line});
    }
}

ListView::RowPayload::RowPayload(ListView* list, ListItem* item, int32_t dx, int32_t dy,
                                 int32_t width, int32_t height, std::shared_ptr<bool> alive)
    : list_(list), item_(item), dx_(dx), dy_(dy), width_(width), height_(height),
      alive_(std::move(alive)) {}

Rect ListView::RowPayload::imageRect(int32_t x, int32_t y) const {
    // Nothing shows until the row has moved far enough to be dragged.
    if (!*alive_ || !list_->dragging_)
        return {};
    return rectXYWH(x - dx_, y - dy_, width_, height_);
}

void ListView::RowPayload::drawAt(int32_t x, int32_t y) {
    const Rect r = imageRect(x, y);
    if (r.empty() || list_->pressItem_ != item_)
        return;
    fillRect(r, 0, 64, 192, 128);
    setTextColour(true);
    const std::string text =
        item_->hasLabel || list_->columns_.empty() ? item_->label : list_->cellText(item_, 0);
    kel::drawText(list_->font(), text.c_str(), 0, kTextCentreVertically,
                  {r.left + 2, r.top, r.right, r.bottom});
}

int ListView::acceptDrop(int32_t x, int32_t y, int phase, DragPayload* payload) {
    auto* row = payload && payload->kind() == RowPayload::kKind ? static_cast<RowPayload*>(payload)
                                                                : nullptr;
    if (!row || row->list_ != this || !dragging_ || !bodyRect().contains(x, y))
        return ScrollView::acceptDrop(x, y, phase, payload);
    if (phase == 0)
        dropAccepted_ = true;
    return 1;
}

void ListView::tick() {
    ScrollView::tick();
    // While a dragged row sits at an edge, the list scrolls a row per 1/30 second.
    if (!dragging_ || dropLine_ < 0)
        return;
    const double now = uiClock();
    if (now - lastAutoScroll_ < 1.0 / 30)
        return;
    if (dropLine_ == 0 && verticalOffset() > 0) {
        lastAutoScroll_ = now;
        scrollBy(kScrollVertical, -1);
    } else if (dropLine_ >= visibleRows() && verticalOffset() + visibleRows() < rowCount()) {
        lastAutoScroll_ = now;
        scrollBy(kScrollVertical, 1);
    }
}

FocusReply ListView::focusGained(Widget*, int) {
    invalidateClient();
    return {};
}

void ListView::focusLost(Widget* newFocus, int reason) {
    invalidateClient();
    ScrollView::focusLost(newFocus, reason);
}

bool ListView::storeField(const ListColumn& c, void* record, const std::string& text) const {
    uint8_t* p = static_cast<uint8_t*>(record) + c.offset;
    switch (c.kind) {
    case kColumnCode: {
        if (text.size() > 4)
            return false;
        std::string padded = text + std::string(4 - text.size(), ' ');
        uint32_t code = 0;
        for (int i = 0; i < 4; ++i)
            code = code << 8 | uint8_t(padded[size_t(i)]);
        std::memcpy(p, &code, 4);
        return true;
    }
    case kColumnChars:
        if (c.width <= 0 || text.size() > size_t(c.width))
            return false;
        std::memset(p, 0, size_t(c.width));
        std::memcpy(p, text.data(), text.size());
        return true;
    case kColumnString:
        *reinterpret_cast<std::string*>(p) = text;
        return true;
    case kColumnUnsigned: {
        // Read in 64 bits and refuse what the field cannot hold, rather than wrapping.
        if (text.empty() || text[0] == '-')
            return false;
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (errno == ERANGE || !end || *end)
            return false;
        const int bits = std::min(c.width, 8) * 8;
        if (bits < 64 && v >> bits)
            return false;
        const uint64_t value = v;
        if (c.width == 1)
            *p = uint8_t(value);
        else if (c.width == 2) {
            const uint16_t w = uint16_t(value);
            std::memcpy(p, &w, 2);
        } else if (c.width == 8) {
            std::memcpy(p, &value, 8);
        } else {
            const uint32_t w = uint32_t(value);
            std::memcpy(p, &w, 4);
        }
        return true;
    }
    case kColumnFloat:
    case kColumnFixed: {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || !end || *end || !std::isfinite(v))
            return false;
        if (c.kind == kColumnFloat) {
            if (c.width == 8) {
                std::memcpy(p, &v, 8);
            } else {
                if (std::fabs(v) > std::numeric_limits<float>::max())
                    return false;
                const float f = float(v);
                std::memcpy(p, &f, 4);
            }
            return true;
        }
        const double scaled = std::round(v * 65536.0);
        const int bits = std::min(c.width, 4) * 8;
        const double limit = std::ldexp(1.0, bits - 1);
        if (scaled < -limit || scaled >= limit)
            return false;
        const int64_t fixed = int64_t(scaled);
        if (bits == 8)
            *p = uint8_t(int8_t(fixed));
        else if (bits == 16) {
            const int16_t w = int16_t(fixed);
            std::memcpy(p, &w, 2);
        } else {
            const int32_t w = int32_t(fixed);
            std::memcpy(p, &w, 4);
        }
        return true;
    }
    default:
        return false; // a pointer to someone else's text cannot be written here
    }
}

int ListView::editCell(ListItem* item, int32_t column, CellParser parser, void* context) {
    if (!item || editor_)
        return 0;
    ensureVisible(item);
    const bool byLabel = (item->flags & kItemByLabel) || column < 0 || !(style_ & kListTable) ||
                         !item->userData || column >= int32_t(columns_.size());
    int32_t kind = kFieldText;
    size_t maxLength = 256;
    if (!byLabel) {
        const ListColumn& c = columns_[size_t(column)];
        switch (c.kind) {
        case kColumnUnsigned:
            kind = kFieldUnsigned;
            maxLength = 11;
            break;
        case kColumnFloat:
        case kColumnFixed:
            kind = kFieldReal;
            maxLength = 16;
            break;
        case kColumnCode:
            maxLength = 4;
            break;
        case kColumnChars:
            maxLength = size_t(std::max(c.width, 0));
            break;
        default:
            break;
        }
    }
    Rect cell = cellRect(item, byLabel ? -1 : column);
    if (cell.empty())
        return 0;
    editor_ = new CellEditor(this, kind);
    editor_->setMaxLength(maxLength);
    editor_->setFrame(cell.translated(-client().left, -client().top));
    editor_->setText(byLabel ? item->label : cellText(item, column));
    editor_->selectAll();
    editor_->entered.connect([this](const Event*) {
        if (editor_ && isModal(editor_))
            endModal(1);
    });
    editItem_ = item;
    editColumn_ = byLabel ? -1 : column;
    invalidateClient();
    const std::shared_ptr<bool> alive = alive_;
    const int result = runModal(editor_, 1 | 2 | 8);
    if (!*alive)
        return 0;
    const std::string text = editor_->text();
    editor_->close(0);
    editor_ = nullptr;
    ListItem* edited = editItem_; // null when the item went away meanwhile
    editItem_ = nullptr;
    editColumn_ = -2;
    invalidateClient();
    if (result != 1 || !edited)
        return 0;
    if (byLabel) {
        edited->label = text;
        edited->hasLabel = true;
        return 1;
    }
    void* record = reinterpret_cast<void*>(edited->userData);
    const ListColumn& c = columns_[size_t(column)];
    const bool ok = parser ? parser(edited, record, c, context, text) : storeField(c, record, text);
    if (!ok)
        beep();
    return ok ? 1 : 0;
}

void ListView::drawBackground() {
    if (!beginDraw(true))
        return;
    glColor4ub(255, 255, 255, 255);
    drawPieceTiled(kSkinListWell, {0, 0, client().width(), client().height()});
    endDraw();
}

void ListView::draw() {
    if (!beginDraw(true))
        return;
    const int32_t ox = client().left, oy = client().top;
    const int32_t rh = rowHeight();
    const bool focused = isFocused();
    const Rect header = headerRect();
    const bool table = style_ & kListTable;
    if (!header.empty()) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            const ListColumn& c = columns_[i];
            if (c.columnFlags & kColumnHidden)
                continue;
            const int32_t left = header.left - ox + c.x - horizontalOffset();
            const Rect cell{left, header.top - oy, left + c.pixelWidth, header.bottom - oy};
            glColor4ub(255, 255, 255, 255); // pieces take the current colour
            drawPieceThreeSlice(kSkinHeaderCell, cell, 4);
            setTextColour(false);
            kel::drawText(font(), headerText(int32_t(i)).c_str(), 0,
                          kTextCentreVertically | (c.textFlags & (kTextCentre | kTextRight)),
                          cell.inset(2));
        }
    }
    const Rect body = bodyRect();
    const int32_t count = rowCount();
    const int32_t last = std::min(count, verticalOffset() + visibleRows() + 1);
    for (int32_t r = verticalOffset(); r < last; ++r) {
        ListItem* item = rows_[size_t(r)];
        const int32_t top = body.top - oy + (r - verticalOffset()) * rh;
        const Rect row{body.left - ox, top, body.right - ox, top + rh};
        if (item->isSelected()) {
            const bool strong = focused && item == current_;
            fillRect(row, focused ? 0 : 192, focused ? 64 : 192, focused ? 192 : 192,
                     strong ? 192 : 128);
        }
        int32_t x = row.left - horizontalOffset();
        if (style_ & kListTree) {
            x += (item->depth - 1) * kIndent;
            glColor4ub(255, 255, 255, 255);
            if (item->flags & kItemExpandable)
                drawPieceAt(item->isExpanded() ? kSkinExpanderOpen : kSkinExpanderClosed, x,
                            top + (rh - 16) / 2);
            x += kIndent;
        }
        if (style_ & kListIconIndent) {
            if ((item->flags & kItemHasIcon) && drawIcon)
                drawIcon(item, {x, top, x + kIndent, top + rh});
            x += kIndent;
        }
        // White, the default colour, means the skin's text colour: black on the light
        // well, white on the selection.
        const bool plain = item->colour[0] == 255 && item->colour[1] == 255 &&
                           item->colour[2] == 255 && item->colour[3] == 255;
        if (item->flags & kItemUnselectable)
            glColor4ub(128, 128, 128, 255);
        else if (plain)
            setTextColour(item->isSelected() && focused);
        else
            glColor4ub(item->colour[0], item->colour[1], item->colour[2], item->colour[3]);
        if (table && item->userData && !(item->flags & kItemByLabel)) {
            for (size_t i = 0; i < columns_.size(); ++i) {
                const ListColumn& c = columns_[i];
                if ((c.columnFlags & kColumnHidden) ||
                    (item == editItem_ && int32_t(i) == editColumn_))
                    continue;
                int32_t left = row.left + c.x - horizontalOffset();
                if (c.x == 0)
                    left = x; // the first column follows the tree's indent
                const Rect cell{left + 2, top,
                                row.left + c.x + c.pixelWidth - horizontalOffset() - 2, top + rh};
                kel::drawText(font(), cellText(item, int32_t(i)).c_str(), 0,
                              kTextCentreVertically | c.textFlags, cell);
            }
        } else if (!(item == editItem_ && editColumn_ == -1)) {
            kel::drawText(font(), item->label.c_str(), 0, kTextCentreVertically,
                          {x + 2, top, row.right, top + rh});
        }
    }
    glColor4ub(255, 255, 255, 255);
    if (dropLine_ >= 0) {
        const int32_t y = body.top - oy + dropLine_ * rh - 1;
        fillRect({body.left - ox, y, body.right - ox, y + 2}, 255, 255, 255, 255);
    }
    drawScrollBars();
    endDraw();
}

} // namespace kel
