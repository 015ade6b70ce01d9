/*
 * Implements ListView as a tree of ListItem records served to RowView through the row-model
 * interface; the nested Items class is that model and owns the items, the column descriptions and
 * the selection list. Table columns describe fields at byte offsets inside each item's record, and
 * the anonymous-namespace helpers format, compare and parse those fields by column kind. Edits,
 * sorting, expansion and selection reach Items through RowModel overrides, and changes call back
 * through the owner's optional hooks. Insertion and removal keep sibling links, child counts, the
 * item count and the selection consistent before telling the view that rows changed.
 */
#include "ui/listview.h"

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

// Folds only ASCII A–Z to lowercase; bytes from 128 up compare unchanged, so 'Q' (81) becomes 113
// while 0xC9 stays 0xC9.
int lowerByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Case-insensitive three-way comparison of two byte ranges.
int compareNoCase(const char* a, size_t na, const char* b, size_t nb) {
    // Compares up to the shorter length; if all of that matches, the shorter range sorts first, so
    // "ab" comes before "AbC" and "AB" equals "ab".
    const size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i) {
        const int ca = lowerByte(uint8_t(a[i])), cb = lowerByte(uint8_t(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return na < nb ? -1 : na > nb ? 1 : 0;
}

// Uses only operator<, so two values neither of which is below the other compare equal.
template <class T> int threeWay(T a, T b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// NaN sorts after every number, so that the order stays consistent.
int compareReal(double a, double b) {
    // Two NaNs are equal to each other; a NaN against a number gives 1 when it is on the left and
    // -1 when it is on the right.
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : na ? 1 : -1;
    return threeWay(a, b);
}

// Reads a 1-, 2- or 8-byte field in host byte order through memcpy, which needs no alignment of
// the record; any other width, including 4, reads 4 bytes.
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

// Sign-extends 1- and 2-byte fields; every other width reads 4 bytes.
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

// Width 8 reads a double; any other width reads a 4-byte float widened to double.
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

// Unpacks a four-character code high byte first, so 0x41424344 gives "ABCD"; storeField packs
// codes in the same order.
std::string codeText(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(code >> (24 - 8 * i));
    return s;
}

// Prints one value with a caller's format into at most 511 characters.
template <class T> std::string formatted(const std::string& format, const char* fallback, T v) {
    char buffer[512];
    // An empty column format falls back to the kind's default conversion; snprintf truncates
    // longer output to fit the buffer. A column format must consume exactly one argument of the
    // type passed here.
    std::snprintf(buffer, sizeof buffer, format.empty() ? fallback : format.c_str(), v);
    return buffer;
}

// Finds the field at the column's byte offset inside the record and formats it by kind; unknown
// kinds give an empty string.
std::string fieldText(const ListColumn& c, const void* record) {
    const uint8_t* p = static_cast<const uint8_t*>(record) + c.offset;
    switch (c.kind) {
    case kColumnCode: {
        uint32_t code;
        // Codes are always read as 4 raw bytes, whatever width the column declares.
        std::memcpy(&code, p, 4);
        return formatted(c.format, "%s", codeText(code).c_str());
    }
    case kColumnChars: {
        const char* s = reinterpret_cast<const char*>(p);
        // Fixed-width character fields need not be null-terminated: strnlen stops at the column
        // width.
        return formatted(c.format, "%s", std::string(s, strnlen(s, size_t(c.width))).c_str());
    }
    case kColumnCString: {
        const char* s;
        // The record holds a pointer, copied out here; a null pointer prints as empty.
        std::memcpy(&s, p, sizeof s);
        return formatted(c.format, "%s", s ? s : "");
    }
    case kColumnString:
        return formatted(c.format, "%s", reinterpret_cast<const std::string*>(p)->c_str());
    case kColumnUnsigned: {
        const uint64_t v = readUnsigned(p, c.width);
        if (c.width == 8)
            return formatted(c.format, "%llu", static_cast<unsigned long long>(v));
        // Widths other than 8 print as unsigned int, which holds any 1-, 2- or 4-byte value.
        return formatted(c.format, "%u", static_cast<unsigned>(v));
    }
    case kColumnFloat:
        return formatted(c.format, "%g", readReal(p, c.width));
    case kColumnFixed:
        // The signed integer is divided by 65536, giving 16 fraction bits: a stored 98304 prints
        // as 1.5.
        return formatted(c.format, "%g", double(readSigned(p, c.width)) / 65536.0);
    default:
        return {};
    }
}

// Orders two records by one column: numbers by value, text case-insensitively, codes by their
// packed unsigned value.
int compareField(const ListColumn& c, const void* ra, const void* rb) {
    const uint8_t* a = static_cast<const uint8_t*>(ra) + c.offset;
    const uint8_t* b = static_cast<const uint8_t*>(rb) + c.offset;
    switch (c.kind) {
    case kColumnCode:
    case kColumnUnsigned:
        // Because the first character sits in the high byte, comparing packed codes as numbers
        // orders them character by character, so "ABCD" sorts before "ABDA".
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
        // A null string pointer compares as the empty string, matching how fieldText prints it.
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
        // compareReal keeps NaN fields after all numbers in an ascending sort so the comparison
        // stays a consistent order.
        return compareReal(readReal(a, c.width), readReal(b, c.width));
    case kColumnFixed:
        return threeWay(readSigned(a, c.width), readSigned(b, c.width));
    default:
        return 0;
    }
}

// Parses edited text into the record's field by kind; on false the field is left untouched,
// because every refusal happens before any byte is written. CString and unknown kinds are always
// refused.
bool storeField(const ListColumn& c, void* record, const std::string& text) {
    uint8_t* p = static_cast<uint8_t*>(record) + c.offset;
    switch (c.kind) {
    case kColumnCode: {
        if (text.size() > 4)
            return false;
        // Short codes are padded with spaces to four bytes, so "AB" is stored as "AB" followed by
        // two spaces.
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
        // Zeroes the whole field first so a shorter text leaves no old bytes; text exactly the
        // width long gets no terminator, which fieldText's strnlen allows.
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
        // errno is cleared first because strtoull only sets it on overflow; a leading minus was
        // refused above because strtoull would negate it into a huge value.
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (errno == ERANGE || !end || *end)
            return false;
        // Widths above 8 count as 8. For width 2, bits is 16, so 70000 (70000 >> 16 is 1) is
        // refused while 65535 passes.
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
        // Empty text, trailing characters, infinities and NaN are refused; strtod itself accepts
        // forms such as "1e3" and leading spaces.
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || !end || *end || !std::isfinite(v))
            return false;
        if (c.kind == kColumnFloat) {
            if (c.width == 8) {
                std::memcpy(p, &v, 8);
            } else {
                // Doubles beyond the float range are refused rather than becoming infinity in the
                // 4-byte field.
                if (std::fabs(v) > std::numeric_limits<float>::max())
                    return false;
                const float f = float(v);
                std::memcpy(p, &f, 4);
            }
            return true;
        }
        // Fixed values are scaled by 65536 and rounded, so 1.5 becomes 98304; bits is the field
        // size in bits, capped at 32.
        const double scaled = std::round(v * 65536.0);
        const int bits = std::min(c.width, 4) * 8;
        const double limit = std::ldexp(1.0, bits - 1);
        // The range is that of a signed field: for width 2 the limit is 32768, so scaled values
        // -32768 to 32767 fit, about -0.5 to 0.49998.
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

} // namespace

// --- The items: the model the view shows -------------------------------------------

class ListView::Items : public RowModel {
  public:
    // Marks the hidden root expanded; its children are the top-level items.
    explicit Items(ListView& list) : list_(list) { root.flags = kItemExpanded; }
    ~Items() override {
        // Items are plain data; destroy them without calling back into a half-gone owner.
        while (root.firstChild)
            destroy(root.firstChild, false);
    }

    // Converts through ListView::item; parentItem and children read a null row as the hidden root.
    static ListItem* at(RowId row) { return ListView::item(row); }
    ListItem* parentItem(RowId row) { return row ? at(row) : &root; }

    bool table() const { return list_.style() & kListTable; }
    // A row shows per-column cells only in table style, with a record attached (non-zero
    // userData), without kItemByLabel and with at least one column; otherwise it shows its label.
    bool showsCells(const ListItem* i) const {
        return table() && i->userData && !(i->flags & kItemByLabel) && !columns.empty();
    }

    void children(RowId parent, std::vector<RowId>& out) const override {
        const ListItem* p = parent ? at(parent) : &root;
        for (const ListItem* c = p->firstChild; c; c = c->next)
            out.push_back(c);
    }
    RowId parentOf(RowId row) const override {
        const ListItem* p = at(row)->parent;
        // Top-level items report no parent, so the view never receives the hidden root.
        return p == &root ? nullptr : p;
    }
    bool isExpandable(RowId row) const override { return at(row)->flags & kItemExpandable; }
    bool isExpanded(RowId row) const override { return at(row)->isExpanded(); }
    bool setExpanded(RowId row, bool expanded) override {
        ListItem* i = at(row);
        if (expanded) {
            // The owner's beforeExpand may veto; a refusal leaves the flags unchanged and returns
            // false without rowsChanged.
            if (list_.beforeExpand && !list_.beforeExpand(i))
                return false;
            i->flags |= kItemExpanded;
            // Children whose sort was deferred while this item was collapsed are sorted now,
            // before their rows become visible.
            if (i->sortPending)
                sortChildren(i, list_.sortOrder(), true);
        } else {
            if (list_.beforeCollapse && !list_.beforeCollapse(i))
                return false;
            i->flags &= ~kItemExpanded;
        }
        rowsChanged();
        return true;
    }

    std::string label(RowId row) const override {
        const ListItem* i = at(row);
        // A row without its own label takes the first non-hidden column's text: with columns
        // [hidden id, name] it shows the name field.
        if (i->hasLabel || columns.empty())
            return i->label;
        for (size_t c = 0; c < columns.size(); ++c)
            if (!(columns[c].columnFlags & kColumnHidden))
                return cellText(row, int32_t(c));
        return i->label;
    }
    bool hasCells(RowId row) const override { return showsCells(at(row)); }
    std::string cellText(RowId row, int32_t column) const override {
        const ListItem* i = at(row);
        // Out-of-range columns and rows without cells fall back to the label, so such a row
        // repeats its label in every column.
        if (!showsCells(i) || column < 0 || column >= int32_t(columns.size()))
            return i->label;
        return fieldText(columns[size_t(column)], i->record());
    }
    RowLook look(RowId row) const override {
        const ListItem* i = at(row);
        RowLook look;
        std::memcpy(look.colour, i->colour, 4);
        look.selectable = !(i->flags & kItemUnselectable);
        look.hasIcon = i->flags & kItemHasIcon;
        return look;
    }

    int compareCells(RowId a, RowId b, int32_t column) const override {
        if (column < 0 || column >= int32_t(columns.size()))
            return 0;
        return compareField(columns[size_t(column)], at(a)->record(), at(b)->record());
    }
    // Compares labels unless both rows carry records in a table that has columns; labels are also
    // used when both rows have kItemByLabel, but one of them having it is not enough.
    int compareRows(RowId ra, RowId rb, const SortOrder& order) const override {
        const ListItem *a = at(ra), *b = at(rb);
        const bool byLabel = (a->flags & b->flags & kItemByLabel) || !table() || !a->userData ||
                             !b->userData || columns.empty();
        if (byLabel)
            return compareNoCase(a->label.data(), a->label.size(), b->label.data(),
                                 b->label.size());
        return order.compare(*this, ra, rb);
    }
    void sort(const SortOrder& order) override {
        // Ranks and directions are copied into the columns first so each column's sortRank and
        // kColumnDescending match the order being applied.
        syncRanks(order);
        sortChildren(&root, order, true);
        rowsChanged();
    }
    void syncRanks(const SortOrder& order) {
        for (size_t c = 0; c < columns.size(); ++c) {
            columns[c].sortRank = order.rankOf(int(c));
            if (order.descending(int(c)))
                columns[c].columnFlags |= kColumnDescending;
            else
                columns[c].columnFlags &= ~kColumnDescending;
        }
    }
    // Sorts a parent's children by relinking them, then recurses only into expanded children;
    // collapsed children that have children are marked sortPending and sorted when setExpanded
    // opens them.
    void sortChildren(ListItem* parent, const SortOrder& order, bool recursive) {
        // Cleared first so a parent with zero or one child also counts as sorted.
        parent->sortPending = false;
        if (parent->childCount > 1) {
            std::vector<RowId> children;
            children.reserve(size_t(parent->childCount));
            for (ListItem* c = parent->firstChild; c; c = c->next)
                children.push_back(c);
            sortRows(children, *this, order);
            // Rebuilds the doubly linked sibling chain in sorted order; childCount does not
            // change.
            ListItem* previous = nullptr;
            for (RowId id : children) {
                ListItem* c = at(id);
                c->previous = previous;
                c->next = nullptr;
                if (previous)
                    previous->next = c;
                previous = c;
            }
            parent->firstChild = at(children.front());
            parent->lastChild = at(children.back());
        }
        if (!recursive)
            return;
        for (ListItem* c = parent->firstChild; c; c = c->next) {
            if (!c->firstChild)
                continue;
            if (c->isExpanded())
                sortChildren(c, order, true);
            else
                c->sortPending = true;
        }
    }

    bool isSelected(RowId row) const override { return at(row)->isSelected(); }
    // A request that changes nothing returns early, so onSelected and onDeselected fire once per
    // real change; new selections are appended, keeping selection order.
    void setSelected(RowId row, bool selected) override {
        ListItem* i = at(row);
        if (selected == i->isSelected())
            return;
        if (selected) {
            i->flags |= kItemSelected;
            selection.push_back(i);
            if (list_.onSelected)
                list_.onSelected(i);
        } else {
            i->flags &= ~kItemSelected;
            // std::erase scans the whole selection, so this is linear in its size.
            std::erase(selection, i);
            if (list_.onDeselected)
                list_.onDeselected(i);
        }
    }
    void selectedRows(std::vector<RowId>& out) const override {
        out.insert(out.end(), selection.begin(), selection.end());
    }
    // Swaps the selection out first, so onDeselected callbacks already see an empty selection;
    // returns whether anything was selected.
    bool clearSelected() override {
        std::vector<ListItem*> old;
        old.swap(selection);
        for (ListItem* i : old) {
            i->flags &= ~kItemSelected;
            if (list_.onDeselected)
                list_.onDeselected(i);
        }
        return !old.empty();
    }

    // Edits the label (column -1, up to 256 characters) unless the row shows a record field; a
    // field gets a kind-specific editor and length.
    CellEdit beginEdit(RowId row, int32_t column) const override {
        const ListItem* i = at(row);
        CellEdit edit;
        edit.editable = true;
        const bool byLabel = (i->flags & kItemByLabel) || column < 0 || !table() || !i->userData ||
                             column >= int32_t(columns.size());
        edit.fieldKind = kFieldText;
        edit.maxLength = 256;
        if (byLabel) {
            edit.column = -1;
            edit.text = i->label;
            return edit;
        }
        const ListColumn& c = columns[size_t(column)];
        switch (c.kind) {
        case kColumnUnsigned:
            edit.fieldKind = kFieldUnsigned;
            edit.maxLength = 11;
            break;
        case kColumnFloat:
        case kColumnFixed:
            edit.fieldKind = kFieldReal;
            edit.maxLength = 16;
            break;
        case kColumnCode:
            edit.maxLength = 4;
            break;
        case kColumnChars:
            // A non-positive character width gives a maximum length of 0.
            edit.maxLength = size_t(std::max(c.width, 0));
            break;
        default:
            break;
        }
        edit.column = column;
        // The edit starts from the field's formatted text, so a column format also shapes what the
        // user edits.
        edit.text = fieldText(c, i->record());
        return edit;
    }
    // Column -1 stores the label and marks it the item's own; other columns go to the parser
    // installed by editCell, or to storeField when there is none, whose false reports text the
    // field cannot hold.
    bool endEdit(RowId row, int32_t column, const std::string& text) override {
        ListItem* i = at(row);
        if (column < 0) {
            i->label = text;
            i->hasLabel = true;
            return true;
        }
        void* record = reinterpret_cast<void*>(i->userData);
        const ListColumn& c = columns[size_t(column)];
        return parser ? parser(i, record, c, parserContext, text) : storeField(c, record, text);
    }

    // Destroys children first, so each removal is reported child before parent; with tell false,
    // as in the destructor, nothing is reported.
    void destroy(ListItem* item, bool tell) {
        while (item->firstChild)
            destroy(item->firstChild, tell);
        if (tell) {
            // The selection was cleaned by the caller (forgetSelected), once for the subtree.
            rowRemoved(item);
            if (list_.onDestroyed)
                list_.onDestroyed(item);
        }
        // Unlinking fixes the parent's links and childCount before the item is freed.
        unlink(item);
        --count;
        delete item;
    }
    // Handles first, last and only children alike: a missing neighbour means the parent's
    // firstChild or lastChild moves instead.
    void unlink(ListItem* item) {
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
    void forgetSelected(ListItem* subtree) {
        // One pass over the selection for the whole subtree: removing many selected rows
        // must not cost a search of the selection per row.
        if (selection.empty())
            return;
        std::unordered_set<const ListItem*> doomed;
        // Walks the subtree with an explicit stack rather than recursion.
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
        // All doomed items leave the selection in one erase_if pass before any onDeselected
        // callback runs.
        std::erase_if(selection, [&](ListItem* i) { return doomed.count(i) != 0; });
        // Callbacks come in hash-set order, not selection order.
        for (const ListItem* d : doomed) {
            ListItem* i = const_cast<ListItem*>(d);
            i->flags &= ~kItemSelected;
            if (list_.onDeselected)
                list_.onDeselected(i);
        }
    }

    ListView& list_;
    ListItem root;
    std::vector<ListColumn> columns;
    // Selected items in the order they were selected; each also has kItemSelected set.
    std::vector<ListItem*> selection;
    // Items in the tree, not counting the root; addItem and destroy keep it current.
    int32_t count = 0;
    CellParser parser; // of the edit running
    void* parserContext = nullptr;
};

// Bridges the row-based RowView signals to item-based ones: rowActivated fires activated, rowMoved
// fires itemMoved with the item and the move's integer, and paintIcon forwards to drawIcon when
// set.
ListView::ListView(uint32_t style, uint32_t windowFlags, Widget* owner)
    : RowView(style, windowFlags, owner), items_(std::make_unique<Items>(*this)) {
    setModel(items_.get());
    rowActivated.connect([this](RowId row) { activated.fire(item(row)); });
    rowMoved.connect([this](std::pair<RowId, int32_t> m) {
        itemMoved.fire({item(m.first), m.second});
    });
    paintIcon = [this](RowId row, const Rect& rect) {
        if (drawIcon)
            drawIcon(item(row), rect);
    };
}

// Detaches the model and clears onDestroyed and onDeselected before items_ is destroyed, so no
// owner hook runs during the rest of destruction.
ListView::~ListView() {
    setModel(nullptr);
    onDestroyed = nullptr;
    onDeselected = nullptr;
}

ListView* newList(uint32_t style, uint32_t windowFlags, Widget* owner) {
    return new ListView(style, windowFlags, owner);
}

// Columns describe consecutive fields: each offset is the sum of earlier widths, so widths 4, 32
// and 8 give offsets 0, 4 and 36, with no padding between fields.
ListColumn& ListView::addColumn(const char* title, const char* format, int32_t kind, int32_t width,
                                int32_t pixelWidth, uint32_t textFlags, uint32_t columnFlags) {
    // These two kinds are read by reinterpreting the field, so their width must be exactly a
    // pointer or a std::string.
    assert(kind != kColumnCString || width == int32_t(sizeof(const char*)));
    assert(kind != kColumnString || width == int32_t(sizeof(std::string)));
    std::vector<ListColumn>& columns = items_->columns;
    ListColumn c;
    c.title = title ? title : "";
    c.format = format ? format : "";
    c.kind = kind;
    c.width = width;
    for (const ListColumn& earlier : columns)
        c.offset += earlier.width;
    c.pixelWidth = pixelWidth;
    c.textFlags = textFlags;
    c.columnFlags = columnFlags;
    columns.push_back(c);
    addViewColumn(title, pixelWidth, textFlags, columnFlags & kColumnHidden);
    // A column created descending is written into the view's sort order; syncRanks then copies
    // rank and direction back into every column.
    if (columnFlags & kColumnDescending) {
        SortOrder order = sortOrder();
        order.setDescending(int(columns.size()) - 1, true);
        setSortOrder(order);
    }
    items_->syncRanks(sortOrder());
    // The reference points into the columns vector, so a later addColumn can invalidate it.
    return columns.back();
}

const std::vector<ListColumn>& ListView::columns() const {
    return items_->columns;
}

// A null parent means top level. kItemInsertFirst puts the item first, otherwise it is appended;
// that flag and kItemSelected are stripped, so a new item is never selected.
ListItem* ListView::addItem(ListItem* parent, uint32_t flags, intptr_t userData,
                            const char* label) {
    if (!parent)
        parent = &items_->root;
    auto* item = new ListItem;
    item->flags = flags & ~(kItemInsertFirst | kItemSelected);
    item->userData = userData;
    // Without a label, the row's text comes from its first visible column (see Items::label).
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
    ++items_->count;
    // When no row is current, the new item becomes current.
    if (!currentRow())
        setCurrentRow(item);
    items_->rowsChanged();
    return item;
}

// addItem leaves layout to the caller so a batch of inserts can relayout once; this variant
// relayouts after each item.
ListItem* ListView::addItemAndRelayout(ListItem* parent, uint32_t flags, intptr_t userData,
                                       const char* label) {
    ListItem* item = addItem(parent, flags, userData, label);
    relayout();
    return item;
}

// Ignores null and the hidden root. The subtree's selected items are dropped in one pass, then the
// subtree is destroyed with reports; selectionChanged fires only when the selection shrank.
void ListView::removeItem(ListItem* item) {
    if (!item || item == &items_->root)
        return;
    const size_t selectedBefore = items_->selection.size();
    items_->forgetSelected(item);
    items_->destroy(item, true);
    items_->rowsChanged();
    if (items_->selection.size() != selectedBefore)
        selectionChanged.fire(this);
}

void ListView::removeItemAndRelayout(ListItem* item) {
    removeItem(item);
    relayout();
}

// Clears the selection before destroying, so destroy never meets selected items; selectionChanged
// fires once, only if something was selected.
void ListView::removeAllItems() {
    const bool hadSelection = items_->clearSelected();
    while (items_->root.firstChild)
        items_->destroy(items_->root.firstChild, true);
    if (hadSelection)
        selectionChanged.fire(this);
    // Reset after the items are gone, since the current row pointed at one of them.
    setCurrentRow(nullptr);
    items_->rowsChanged();
    relayout();
}

void ListView::removeAllColumnsAndItems() {
    removeAllItems();
    items_->columns.clear();
    removeAllViewColumns();
    relayout();
}

// A null label clears hasLabel, so the row returns to its first visible column's text; only a
// repaint is needed since no rows change.
void ListView::setLabel(ListItem* item, const char* label) {
    item->hasLabel = label != nullptr;
    item->label = label ? label : "";
    invalidateClient();
}

ListItem* ListView::firstItem() const {
    return items_->root.firstChild;
}

int32_t ListView::itemCount() const {
    return items_->count;
}

// Either output may be null; data receives each selected item's userData in selection order.
void ListView::getSelection(std::vector<ListItem*>* items, std::vector<intptr_t>* data) const {
    if (items)
        *items = items_->selection;
    if (data) {
        data->clear();
        for (ListItem* item : items_->selection)
            data->push_back(item->userData);
    }
}

const std::vector<ListItem*>& ListView::selection() const {
    return items_->selection;
}

int ListView::editCell(ListItem* item, int32_t column, CellParser parser, void* context) {
    // The parser stays until the next edit replaces it: the view may be gone when the
    // edit returns, and only an edit ever calls it.
    items_->parser = std::move(parser);
    items_->parserContext = context;
    return RowView::editCell(item, column);
}

// Uses the sorting rule, label fallback included, with the view's current sort order.
int ListView::compareItems(const ListItem* a, const ListItem* b) const {
    return items_->compareRows(a, b, sortOrder());
}

} // namespace kel
