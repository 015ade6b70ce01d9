/*
 * Implements a scroll view that holds a text buffer with a caret and an anchor for the selection,
 * an undo history and an applied copy of the text. The field's kind fixes its mode and whether it
 * wraps, can be edited or can be selected. Every edit goes through replace(), which records Edit
 * steps, lays the text out again, scrolls to the caret and fires changed. applyEdit, Enter and
 * focus loss check the range, make the current text the applied text and fire applied. lines()
 * splits the text into line ranges, and caret movement, hit testing and drawing all use them;
 * single-line fields scroll sideways through hiddenOffset_ without a bar.
 */
#include "ui/textfield.h"

#include "base/numberrange.h"
#include "ui/clipaudit.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/hooks.h"
#include "ui/messagebox.h"
#include "ui/skin.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace kel {

namespace {

constexpr int32_t kInset = kSkinSmallGap; // text inset from the field's left and right

// The mode a field kind maps to, and its three behaviour flags.
struct KindInfo {
    int32_t mode;
    bool wrap, editable, selectable;
};

KindInfo kindInfo(int32_t kind) {
    switch (kind) {
    case kFieldWrappingLabel:
        return {kModeMultiLine, true, false, false};
    case kFieldMultiLine:
        return {kModeMultiLine, true, true, false};
    case kFieldUnsigned:
        return {kModeUnsigned, false, true, true};
    case kFieldReal:
        return {kModeReal, false, true, true};
    case kFieldLongText:
        return {kModeLongSingleLine, false, true, true};
    case kFieldText:
        return {kModeSingleLine, false, true, true};
    case kFieldSelectableMultiLine:
        return {kModeMultiLine, true, true, true};
    // Any other kind is used as a mode value itself, with no wrapping and with editing and
    // selection on.
    default:
        return {kind, false, true, true};
    }
}

// The limit that accepts() applies to the whole text, counted in bytes; modes not listed here,
// such as multi-line and long single-line, get 9999.
size_t defaultMaxLength(int32_t mode) {
    switch (mode) {
    case kModeUnsigned:
        return 11;
    case kModeReal:
        return 8;
    case kModeSingleLine:
        return 255;
    default:
        return 9999;
    }
}

// Used by double-click: anything above space except the listed punctuation counts, including every
// byte of 128 or above.
bool isWordChar(unsigned char c) {
    return c > ' ' && !std::strchr(".,;:!?()[]{}\"'/\\", c);
}

// Reads a whole text as a signed 64-bit decimal; false for anything else or overflow.
bool parseInteger(const std::string& text, int64_t& out) {
    if (text.empty())
        return false;
    // strtoll sets errno only on error, so it is cleared first. ERANGE rejects overflow, a
    // non-null end character rejects trailing text such as "12a", and end at the start rejects
    // text with no digits.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || !end || *end != '\0' || end == text.c_str())
        return false;
    out = v;
    return true;
}

// Uses the same whole-text rule as parseInteger, so "1.5x" fails; strtod also takes forms such as
// "1e3".
bool parseNumber(const std::string& text, double& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (!end || *end != '\0' || end == text.c_str())
        return false;
    out = v;
    return true;
}

} // namespace

// One change of the text: the range [from, from + removed) became inserted.
class TextField::Edit : public UndoAction {
  public:
    // field_ points back to the owning field. redo and undo call replace with recording off, so
    // replaying a step adds no new history.
    Edit(TextField* field, size_t from, std::string removed, std::string inserted, bool typing)
        : field_(field), from_(from), removed_(std::move(removed)), inserted_(std::move(inserted)),
          typing_(typing) {}
    void redo() override {
        field_->replace(from_, from_ + removed_.size(), inserted_, false, false);
    }
    void undo() override {
        field_->replace(from_, from_ + inserted_.size(), removed_, false, false);
    }
    // Consecutive typing is one step of the history.
    bool extend(size_t from, size_t removedLength, const std::string& inserted) {
        // Example: typing "a" at 5 records from 5 with "a". Typing "b" at 6 matches 5 + 1, so
        // inserted_ becomes "ab" and one undo removes both. A deletion, a jump elsewhere or a
        // non-typing step starts a new step.
        if (!typing_ || removedLength || from != from_ + inserted_.size())
            return false;
        inserted_ += inserted;
        return true;
    }

  private:
    TextField* field_;
    size_t from_;
    std::string removed_, inserted_;
    bool typing_;
};

TextField::TextField(Widget* parent, int32_t kind, uint32_t flags) : ScrollView(flags, parent) {
    const KindInfo info = kindInfo(kind);
    mode_ = info.mode;
    wrap_ = info.wrap;
    editable_ = info.editable;
    selectable_ = info.selectable;
    maxLength_ = defaultMaxLength(mode_);
    // The field starts 128 wide and one line high.
    setClientSize(128, lineHeight());
    updateFocusable();
    updateLayout();
}

void TextField::setEditable(bool editable) {
    editable_ = editable;
    updateFocusable();
    invalidateClient();
}

void TextField::updateFocusable() {
    // The text beam only shows where typing is possible. A field can take focus when it is enabled
    // and either editable or selectable.
    setCursorShape((isEnabled() && editable_) ? CursorShape::TextBeam : CursorShape::Arrow);
    const bool focusable = isEnabled() && (editable_ || selectable_);
    if (focusable != hasFlags(kFocusable)) {
        if (focusable)
            addFlags(kFocusable);
        else
            removeFlags(kFocusable);
    }
}

void TextField::flagsChanged(uint32_t mask) {
    ScrollView::flagsChanged(mask);
    // Enabling or disabling changes whether the field can take focus.
    if (mask & kEnabled)
        updateFocusable();
}

void TextField::resized() {
    ScrollView::resized();
    updateLayout();
}

void TextField::setText(const std::string& text) {
    text_ = text;
    // Text set by the program counts as applied, and it cannot be undone because the history is
    // cleared.
    appliedText_ = text;
    caret_ = anchor_ = 0;
    history_.clear();
    updateLayout();
    invalidateClient();
}

void TextField::setInteger(int64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    setText(buffer);
}

void TextField::setNumber(double value) {
    // The integer digits decide how many decimals fit in the field.
    const int digits = std::snprintf(nullptr, 0, "%.0f", value);
    // Example with maxLength_ 8: 12.5 gives digits 2 and precision 4, is printed as "12.5000" and
    // trimmed to "12.5". 3 gives "3.00000", trimmed to "3.0". A value with seven integer digits
    // leaves precision -1 and shows the invalid text instead.
    const int64_t precision = int64_t(maxLength_) - digits - 2;
    if (digits < 0 || precision < 0) {
        setText("invalid ???");
        return;
    }
    char format[32];
    std::snprintf(format, sizeof format, "%%.%df", int(std::min<int64_t>(precision, 60)));
    const int length = std::snprintf(nullptr, 0, format, value);
    std::string out(size_t(std::max(length, 0)) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value);
    out.resize(size_t(std::max(length, 0)));
    const size_t dot = out.find('.');
    // Only precision 0 prints no point; ".0" is added then, so the value always shows a decimal
    // point.
    if (dot == std::string::npos) {
        out += ".0";
    } else {
        // Trailing zeros are trimmed, but one digit after the point is kept.
        size_t keep = out.size();
        while (keep > dot + 2 && out[keep - 1] == '0')
            --keep;
        out.resize(keep);
    }
    setText(out);
}

int64_t TextField::integer() const {
    int64_t v = 0;
    if (!parseInteger(text_, v))
        return 0;
    // Unparsable text gives 0. In unsigned mode a value outside the 32-bit unsigned range also
    // gives 0.
    if (mode_ == kModeUnsigned && (v < 0 || v > 4294967295LL))
        return 0;
    return v;
}

bool TextField::integerIn(int64_t low, int64_t high, int64_t& out) const {
    int64_t v = 0;
    // The bounds are inclusive, and out is left untouched on failure.
    if (!parseInteger(text_, v) || v < low || v > high)
        return false;
    out = v;
    return true;
}

double TextField::number() const {
    double v = 0;
    return parseNumber(text_, v) ? v : 0.0;
}

void TextField::normaliseNumber() {
    // Unparsable text, including empty text, becomes 0 through setText, which also resets the
    // applied text and the history. Other modes are left alone.
    if (mode_ == kModeReal) {
        double v = 0;
        if (!parseNumber(text_, v))
            setNumber(0);
    } else if (mode_ == kModeUnsigned) {
        int64_t v = 0;
        if (!integerIn(0, 4294967295LL, v))
            setInteger(0);
    }
}

void TextField::setRange(int64_t low, int64_t high, const std::string& label) {
    range_.set = true;
    range_.low = low;
    range_.high = high;
    range_.label = label;
}

bool TextField::passesRange() {
    if (!range_.set)
        return true;
    int64_t v = 0;
    // Empty text leaves v at 0, so "" passes only when 0 is inside the range; with range 1..10 it
    // fails.
    if ((text_.empty() || parseInteger(text_, v)) && v >= range_.low && v <= range_.high)
        return true;
    const std::string message = numberRangeMessage(range_.label, range_.low, range_.high);
    // Back to what is stored first, so that nothing half-typed stays behind the box.
    setText(appliedText_);
    messageBox("Error", message.c_str(), {"OK"});
    return false;
}

void TextField::markApplied() {
    appliedText_ = text_;
    history_.clear();
}

bool TextField::applyEdit() {
    // Checks the range first, then records the baseline, and only then fires applied, so listeners
    // see the text already recorded as applied.
    if (!hasUnappliedEdit())
        return true;
    if (!passesRange())
        return false;
    markApplied();
    applied.fire(this);
    return true;
}

namespace {

// 30003 -> "30,003".
std::string groupedNumber(size_t value) {
    // A comma goes before a digit whenever the number of digits still to come is a multiple of
    // three, never before the first. For "30003", i = 2 leaves 3.
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

// Example: length 300, room 255, maxLength 255 gives "...at most 255 fit here." Room 100 of 255
// gives "...at most 100 more fit here, 255 in all."
std::string pasteTooLongMessage(size_t length, size_t room, size_t maxLength) {
    std::string text =
        "The text is " + groupedNumber(length) + " characters long; at most " + groupedNumber(room);
    if (room == maxLength)
        return text + " fit here.";
    return text + " more fit here, " + groupedNumber(maxLength) + " in all.";
}

bool TextField::acceptsCharacters(const std::string& insertion) const {
    // Multi-line fields take any bytes; the other modes refuse line breaks, tabs and NUL.
    if (mode_ == kModeMultiLine)
        return true;
    for (unsigned char c : insertion) {
        if (c == '\n' || c == '\r' || c == '\t')
            return false;
        // Minus signs and points may go anywhere in a real field; whether the result is a number
        // is checked only when it is parsed.
        if (mode_ == kModeUnsigned && !std::strchr("01234567890", c))
            return false;
        if (mode_ == kModeReal && !std::strchr("01234567890-.", c))
            return false;
        // Needed even after the digit checks: strchr finds the terminating null, so a NUL byte
        // passes them.
        if (c == 0)
            return false;
    }
    return true;
}

bool TextField::accepts(const std::string& insertion, size_t replacedLength) const {
    // The replaced selection is subtracted before the insertion is added, so a selection can be
    // overtyped in a full field.
    return acceptsCharacters(insertion) &&
           text_.size() - replacedLength + insertion.size() <= maxLength_;
}

void TextField::replace(size_t from, size_t to, const std::string& with, bool recordUndo,
                        bool typing) {
    // Both ends are clamped into the text, so replayed history with stale positions cannot make
    // substr throw.
    from = std::min(from, text_.size());
    to = std::clamp(to, from, text_.size());
    std::string removed = text_.substr(from, to - from);
    text_.replace(from, to - from, with);
    caret_ = anchor_ = from + with.size();
    if (recordUndo) {
        auto* last = dynamic_cast<Edit*>(history_.current());
        // Typing joins the last step only when nothing is left to redo and that step is an Edit
        // that extends; otherwise a new Edit is added.
        if (!(typing && !history_.canRedo() && last && last->extend(from, removed.size(), with)))
            history_.add(std::make_unique<Edit>(this, from, std::move(removed), with, typing));
    }
    updateLayout();
    scrollToCaret();
    invalidateClient();
    changed.fire(this);
}

int TextField::insertText(const std::string& text) {
    const size_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    if (!accepts(text, to - from)) {
        beep();
        return 0;
    }
    // A one-character insertion counts as typing, whether it was typed or pasted. The result is 1
    // when inserted, and 0 after a beep when refused.
    replace(from, to, text, true, text.size() == 1);
    return 1;
}

void TextField::deleteSelection() {
    const size_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    if (from != to)
        replace(from, to, {}, true, false);
}

void TextField::setCaret(size_t position, bool extend) {
    caret_ = std::min(position, text_.size());
    // With extend the anchor stays where it is, so the selection grows from it.
    if (!extend)
        anchor_ = caret_;
    scrollToCaret();
    invalidateClient();
}

void TextField::selectAll() {
    anchor_ = 0;
    caret_ = text_.size();
    invalidateClient();
}

void TextField::select(size_t anchor, size_t caret) {
    anchor_ = std::min(anchor, text_.size());
    caret_ = std::min(caret, text_.size());
    scrollToCaret();
    invalidateClient();
}

std::string TextField::selectedText() const {
    const size_t from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    return text_.substr(from, to - from);
}

void TextField::copy() {
    if (hasSelection() && uiHooks().setClipboardText)
        uiHooks().setClipboardText(selectedText());
}

void TextField::cut() {
    if (!editable_ || !hasSelection())
        return;
    copy();
    deleteSelection();
}

void TextField::paste() {
    if (!editable_ || !uiHooks().clipboardText)
        return;
    const std::string text = uiHooks().clipboardText();
    const size_t selected = std::max(caret_, anchor_) - std::min(caret_, anchor_);
    // The room is counted as if the selection were already removed; min keeps it at 0 when the
    // text already exceeds the limit. Example: limit 255, text 250, selection 10 gives room 15.
    const size_t room = maxLength_ - std::min(maxLength_, text_.size() - selected);
    // Text that is only too long is refused with its length and the room named: a beep
    // alone does not say why a large paste did nothing.
    if (text.size() > room && acceptsCharacters(text)) {
        const std::string message = pasteTooLongMessage(text.size(), room, maxLength_);
        messageBox("Error", message.c_str(), {"OK"});
        return;
    }
    // Text with refused characters still comes here, and insertText beeps for it.
    insertText(text);
}

void TextField::undo() {
    if (editable_)
        history_.undo();
}

void TextField::redo() {
    if (editable_)
        history_.redo();
}

// Each line is start, end (not counting the break) and next (where the following line starts).
// Without a font, breaks are split at '\n': "ab\ncd" gives {0,2,3} and {3,5,5}.
std::vector<TextField::LineInfo> TextField::lines() const {
    std::vector<LineInfo> out;
    if (mode_ != kModeMultiLine) {
        out.push_back({0, text_.size(), text_.size()});
        return out;
    }
    const Font* f = font();
    if (f) {
        const int32_t width = std::max(1, textArea().width());
        for (const TextLine& l :
             layoutText(*f, text_.c_str(), 0,
                        wrap_ ? uint32_t(kTextWrap) : uint32_t(kTextMultiLine), width))
            out.push_back({l.start, l.end, l.next});
    } else {
        size_t start = 0;
        while (start < text_.size()) {
            size_t end = text_.find('\n', start);
            if (end == std::string::npos)
                end = text_.size();
            out.push_back({start, end, std::min(end + 1, text_.size())});
            start = end + 1;
        }
    }
    // A text ending in a line break has an empty last line for the caret.
    if (out.empty() || (!text_.empty() && (text_.back() == '\n' || text_.back() == '\r') &&
                        out.back().end < text_.size()))
        out.push_back({text_.size(), text_.size(), text_.size()});
    return out;
}

size_t TextField::lineOf(size_t position, const std::vector<LineInfo>& all) const {
    for (size_t i = 0; i < all.size(); ++i)
        if (position < all[i].next || i + 1 == all.size() || all[i + 1].start > position)
            return i;
    return all.empty() ? 0 : all.size() - 1;
}

int32_t TextField::xOf(size_t position, const LineInfo& line) const {
    // The pixel width of the line's text up to the position, with the position clamped into the
    // line.
    const size_t end = std::clamp(position, line.start, line.end);
    const std::string part = text_.substr(line.start, end - line.start);
    return kel::textWidth(font(), part.c_str(), 0);
}

int32_t TextField::inset() const {
    // A label's text starts at its edge, so that it wraps where it was measured.
    return (editable_ || selectable_) ? kInset : 0;
}

Rect TextField::textArea() const {
    Rect r = viewRect();
    r.left += inset();
    r.right = std::max(r.left, r.right - inset());
    return r;
}

size_t TextField::positionAt(int32_t x, int32_t y) const {
    const Rect area = textArea();
    const std::vector<LineInfo> all = lines();
    const int32_t lh = std::max(1, lineHeight());
    // For y above the area, the division truncates toward zero, so multi-line fields go one more
    // row up. Example: offset 40, line height 16, y 5 above gives 35 / 16 = 2, then row 1, which
    // lies above the view so dragging there scrolls up.
    int64_t row = (int64_t(y) - area.top + verticalOffset()) / lh;
    if (y < area.top)
        row = mode_ == kModeMultiLine ? row - 1 : 0;
    row = std::clamp<int64_t>(row, 0, int64_t(all.size()) - 1);
    const LineInfo& line = all[size_t(row)];
    const std::string part = text_.substr(line.start, line.end - line.start);
    const int32_t index = charIndexAt(font(), part.c_str(), 0, x - area.left + horizontalOffset());
    return line.start + std::min<size_t>(size_t(std::max(index, 0)), line.end - line.start);
}

int32_t TextField::contentHeight(int32_t width) const {
    if (mode_ != kModeMultiLine)
        return lineHeight();
    const Font* f = font();
    if (!f)
        return lineHeight();
    // The count of laid-out lines at that width less both insets, at least one, times the line
    // height.
    size_t count =
        layoutText(*f, text_.c_str(), 0, wrap_ ? uint32_t(kTextWrap) : uint32_t(kTextMultiLine),
                   std::max(1, width - 2 * inset()))
            .size();
    return int32_t(std::max<size_t>(count, 1)) * lineHeight();
}

void TextField::updateLayout() {
    const int32_t lh = std::max(1, lineHeight());
    // Only when a bar is showing: if the text fits at full width, the range is set so that the bar
    // can go away.
    if (mode_ == kModeMultiLine && wrap_ && barShown(kScrollVertical)) {
        // Decide the bar on the full width: a bar left from an earlier, narrower frame
        // would otherwise wrap a text that fits into needing it.
        const int32_t unbarred = contentHeight(client().width());
        if (unbarred <= client().height())
            setScrollRange(kRangeVTotal | kRangeVVisible, unbarred, 0, client().height());
    }
    const Rect area = textArea();
    if (mode_ == kModeMultiLine) {
        const int32_t total = int32_t(lines().size()) * lh;
        setLineStep(kScrollVertical, lh);
        setScrollRange(kRangeVTotal | kRangeVVisible, total, 0, client().height());
        // With a bar shown the text area is narrower; lay out once more for it.
        if (wrap_ && textArea().width() != area.width())
            setScrollRange(kRangeVTotal | kRangeVVisible, int32_t(lines().size()) * lh, 0,
                           client().height());
    } else {
        // Single-line fields scroll sideways to the caret without showing a bar.
        const int32_t width = kel::textWidth(font(), text_.c_str(), 0) + 1;
        hiddenScroll_ = std::max(0, width - area.width());
        hiddenOffset_ = std::min(hiddenOffset_, hiddenScroll_);
    }
}

void TextField::scrollToCaret() {
    const std::vector<LineInfo> all = lines();
    const size_t row = lineOf(caret_, all);
    const int32_t x = xOf(caret_, all[row]);
    const Rect area = textArea();
    // Multi-line fields scroll just enough to show the caret's whole row.
    if (mode_ == kModeMultiLine) {
        const int32_t lh = std::max(1, lineHeight());
        const int32_t top = int32_t(row) * lh;
        if (top < verticalOffset())
            scrollTo(kScrollVertical, top);
        else if (top + lh > verticalOffset() + viewRect().height())
            scrollTo(kScrollVertical, top + lh - viewRect().height());
    } else {
        // Keeps the caret's x within the visible width. Example: width 200, offset 0, caret at 250
        // moves the offset to 51.
        if (x < hiddenOffset_)
            hiddenOffset_ = x;
        else if (x > hiddenOffset_ + area.width() - 1)
            hiddenOffset_ = x - area.width() + 1;
        hiddenOffset_ = std::clamp(hiddenOffset_, 0, hiddenScroll_);
        invalidateClient();
    }
}

int TextField::keyEvent(const Event& event) {
    // A return of 1 means the key was used; 0 lets it go on to other handlers. The copy, cut and
    // paste keys report use even when they did nothing.
    if (!isEnabled() || !event.pressed())
        return 0;
    const int32_t key = event.key();
    const int32_t mods = event.keyModifiers();
    const bool control = mods & kModControl;
    const bool shift = mods & kModShift;
    if (control) {
        switch (key) {
        case 'A':
            if (!selectable_ && !editable_)
                return 0;
            selectAll();
            return 1;
        case 'C':
            copy();
            return 1;
        case 'X':
            cut();
            return 1;
        case 'V':
            paste();
            return 1;
        case 'Z':
        case 'Y': {
            // Ctrl+Shift+Z redoes, as Ctrl+Y does.
            const bool forward = key == 'Y' || shift;
            // A single-line field undoes only typing not yet applied; without any the
            // keys go on to the window, whose editor holds the applied edits.
            if (mode_ != kModeMultiLine && !(forward ? history_.canRedo() : history_.canUndo()))
                return 0;
            if (forward)
                redo();
            else
                undo();
            return 1;
        }
        default:
            break;
        }
    }
    if (!editable_ && !selectable_)
        return 0;
    const std::vector<LineInfo> all = lines();
    const size_t row = lineOf(caret_, all);
    const int32_t lh = std::max(1, lineHeight());
    const int32_t pageRows = std::max(1, viewRect().height() / lh);
    // Keeps the caret's pixel x from its current row and lands on the nearest character in the
    // target row, clamped to the first and last rows.
    auto moveRows = [&](int64_t rows) {
        const int64_t target = std::clamp<int64_t>(int64_t(row) + rows, 0, int64_t(all.size()) - 1);
        const int32_t x = xOf(caret_, all[row]);
        const LineInfo& line = all[size_t(target)];
        const std::string part = text_.substr(line.start, line.end - line.start);
        const int32_t index = charIndexAt(font(), part.c_str(), 0, x);
        setCaret(line.start + std::min<size_t>(size_t(std::max(index, 0)), line.end - line.start),
                 shift);
    };
    switch (key) {
    case kKeyTab:
        if (!editable_)
            return 0;
        insertText("\t");
        return 1;
    case kKeyBackspace:
        if (!editable_)
            return 0;
        if (hasSelection())
            deleteSelection();
        else if (caret_ > 0)
            replace(caret_ - 1, caret_, {}, true, false);
        return 1;
    case kKeyDelete:
        if (!editable_)
            return 0;
        if (hasSelection())
            deleteSelection();
        else if (caret_ < text_.size())
            replace(caret_, caret_ + 1, {}, true, false);
        return 1;
    case kKeyEnter:
        // In single-line fields Enter applies. A failed range check has already restored the text
        // and shown the box, so the key still counts as used. entered fires before markApplied,
        // and applied fires even when the text did not change.
        if (selectable_ && mode_ != kModeMultiLine) {
            if (!passesRange())
                return 1;
            entered.fire(&event);
            markApplied();
            applied.fire(this);
            return 1;
        }
        if (!editable_)
            return 0;
        insertText("\n");
        return 1;
    case kKeyHome:
        setCaret(all[row].start, shift);
        return 1;
    case kKeyEnd:
        setCaret(all[row].end, shift);
        return 1;
    case kKeyUp:
        if (mode_ == kModeMultiLine)
            moveRows(-1);
        else
            setCaret(0, shift);
        return 1;
    case kKeyDown:
        if (mode_ == kModeMultiLine)
            moveRows(1);
        else
            setCaret(text_.size(), shift);
        return 1;
    case kKeyLeft:
        // With a selection and no Shift, Left collapses the selection to its start instead of
        // moving.
        if (hasSelection() && !shift)
            setCaret(std::min(caret_, anchor_), false);
        else
            setCaret(caret_ > 0 ? caret_ - 1 : 0, shift);
        return 1;
    case kKeyRight:
        if (hasSelection() && !shift)
            setCaret(std::max(caret_, anchor_), false);
        else
            setCaret(caret_ + 1, shift);
        return 1;
    case kKeyPageUp:
        if (mode_ == kModeMultiLine)
            moveRows(-pageRows);
        else
            setCaret(0, shift);
        return 1;
    case kKeyPageDown:
        if (mode_ == kModeMultiLine)
            moveRows(pageRows);
        else
            setCaret(text_.size(), shift);
        return 1;
    default:
        return 0;
    }
}

int TextField::charEvent(const Event& event) {
    if (!isEnabled() || !editable_)
        return 0;
    if (event.keyModifiers() & kModControl)
        return 0;
    // The character in the game's character set. A printable typed character that maps to 0 has no
    // place in that set.
    const int32_t c = event.character();
    if (c == 0 && event.typedCodePoint() >= 32) {
        // Typed, but the game's character set has no place for it.
        beep();
        return 1;
    }
    // Control characters and codes above 255 are left to others, as are Ctrl combinations, which
    // keyEvent handles.
    if (c < 32 || c > 255)
        return 0;
    insertText(std::string(1, char(c)));
    return 1;
}

void TextField::contentMouseButton(const Event& event) {
    if (event.button() == 1 || !isEnabled())
        return;
    // A release ends the modal loop that the press started.
    if (!event.pressed()) {
        if (mouseSelecting_) {
            mouseSelecting_ = false;
            if (isModal(this))
                endModal(0);
        }
        return;
    }
    if (!editable_ && !selectable_)
        return;
    const bool shift = event.mouseModifiers() & kModShift;
    setCaret(positionAt(event.x(), event.y()), shift);
    // Selectable-only fields just place the caret. mouseSelecting_ stops a second press from
    // entering a nested modal loop.
    if (!editable_ || mouseSelecting_)
        return;
    // Capture the mouse until the release, so that dragging outside keeps selecting.
    mouseSelecting_ = true;
    // Blocks until endModal on release; meanwhile mouseMove extends the selection.
    runModal(this, 1 | 2 | 8);
    mouseSelecting_ = false;
}

void TextField::mouseMove(const Event& event) {
    if (mouseSelecting_)
        setCaret(positionAt(event.x(), event.y()), true);
}

void TextField::doubleClick(const Event& event) {
    if (!isEnabled() || (!editable_ && !selectable_))
        return;
    size_t at = positionAt(event.x(), event.y());
    size_t from = at, to = at;
    // Grows over word characters in both directions; a click on punctuation leaves an empty
    // selection there.
    while (from > 0 && isWordChar(uint8_t(text_[from - 1])))
        --from;
    while (to < text_.size() && isWordChar(uint8_t(text_[to])))
        ++to;
    select(from, to);
}

FocusReply TextField::focusGained(Widget* oldFocus, int reason) {
    // Only tabbing in selects everything; a click keeps the caret where it lands.
    if (reason == kFocusTab)
        selectAll();
    invalidateClient();
    return {};
}

void TextField::focusLost(Widget* newFocus, int reason) {
    invalidateClient();
    ScrollView::focusLost(newFocus, reason);
    // Focus moved by the program neither normalises nor applies.
    if (reason == kFocusProgram)
        return;
    // Normalising is not applying: the owner still gets the 0 that replaced "".
    const std::string before = appliedText_;
    normaliseNumber();
    appliedText_ = before;
    if (!applyEdit())
        return;
    // The history is kept when the range check fails.
    history_.clear();
}

void TextField::drawBackground() {
    // Labels draw no well behind their text.
    if (!editable_ && !selectable_)
        return;
    if (!beginDraw(true))
        return;
    glColor4ub(255, 255, 255, 255);
    drawPieceTiled(kSkinTextWell, {0, 0, client().width(), client().height()});
    endDraw();
}

void TextField::setPlaceholder(const std::string& hint) {
    placeholder_ = hint;
    invalidateClient();
}

void TextField::draw() {
    if (!beginDraw(true))
        return;
    // The text area in coordinates relative to the client's own origin, which drawing uses.
    const Rect area = textArea().translated(-client().left, -client().top);
    const int32_t lh = std::max(1, lineHeight());
    // Text the user can type or select scrolls in its field; a label must show it all.
    std::optional<ClipAuditPause> userText;
    std::optional<ClipAuditArea> labelArea;
    if (editable_ || selectable_)
        userText.emplace();
    else if (clipAuditOn()) {
        labelArea.emplace(textArea());
        if (int32_t(lines().size()) * lh > area.height())
            reportClipped(this, text_);
    }
    if (text_.empty() && !placeholder_.empty()) {
        // Lighter than disabled text: a hint, not a value.
        glColor4ub(150, 150, 150, 255);
        kel::drawText(font(), placeholder_.c_str(), 0, 0,
                      {area.left, area.top, area.right, area.top + lh});
    }
    const std::vector<LineInfo> all = lines();
    const size_t selFrom = std::min(caret_, anchor_), selTo = std::max(caret_, anchor_);
    // Multi-line fields follow the scroll view's offset, and single-line fields follow their
    // hidden offset; rows above the view are skipped.
    const int32_t dx = area.left - (mode_ == kModeMultiLine ? horizontalOffset() : hiddenOffset_);
    const int32_t firstRow = verticalOffset() / lh;
    const bool focused = isFocused();
    for (size_t i = size_t(std::max(firstRow, 0)); i < all.size(); ++i) {
        const int32_t y = area.top + int32_t(i) * lh - verticalOffset();
        if (y >= area.bottom)
            break;
        const LineInfo& line = all[i];
        if (selFrom != selTo && selFrom <= line.end && selTo >= line.start &&
            (selectable_ || editable_)) {
            const int32_t x0 = xOf(std::max(selFrom, line.start), line);
            // A selection that runs past the line's end, across its break, gets 4 extra pixels so
            // that the selected break shows.
            const int32_t x1 = xOf(std::min(selTo, line.end), line) + (selTo > line.end ? 4 : 0);
            setSelectionColour(true, focused);
            fillRect({dx + x0, y, dx + x1, y + lh}, 0, 64, 192, focused ? 192 : 128);
        }
        if (isEnabled())
            setTextColour(false); // wells and panels are light
        else
            glColor4ub(128, 128, 128, 255);
        const std::string part = text_.substr(line.start, line.end - line.start);
        // The right edge is placed far out so the line is not cut at the area's right side.
        kel::drawText(font(), part.c_str(), 0, 0, {dx, y, dx + 100000, y + lh});
        // The caret is one pixel wide and drawn only on its own row, only while the field is
        // focused and editable.
        if (focused && editable_ && lineOf(caret_, all) == i) {
            const int32_t cx = dx + xOf(caret_, line);
            // In the text's colour: the well behind it is white.
            fillRect({cx, y, cx + 1, y + lh}, 0, 0, 0, 255);
        }
    }
    drawScrollBars();
    endDraw();
}

} // namespace kel
