// The text field: single-line, multi-line and numeric text entry, and the read-only
// (wrapping) label. Text is in the game's 8-bit characters.
//
// Every insertion, typed or pasted, is tested first: multi-line text accepts anything;
// the other modes refuse line feed, carriage return and tab; the unsigned integer mode
// accepts only digits and the real number mode digits, '-' and '.'; the result may not
// be longer than maxLength. A refused insertion changes nothing and beeps; a paste that
// is refused only for its length also says so in an "Error" box, with the length and the
// room (pasteTooLongMessage). A typed character that the game's character set cannot
// hold is refused with a beep.
//
// Applying: the owner takes the user's text at Enter (single-line fields) or when the user
// leaves the field; setText sets an applied text. Until then the typing is the field's own
// and Control+Z / Control+Y (or Control+Shift+Z) undo and redo it. A single-line field
// with nothing of its own to undo or redo does not take those keys, so they reach its
// window, whose editor undoes its steps: an applied edit is a step of the editor's.
#pragma once

#include "base/undo.h"
#include "ui/scrollview.h"
#include "ui/signal.h"

#include <cstdint>
#include <string>

namespace kel {

enum TextFieldMode : int32_t {
    kModeUnsigned = 0,
    kModeReal = 1,
    kModeSingleLine = 2,
    kModeMultiLine = 3,
    kModeLongSingleLine = 4,
};

// Construction kinds.
enum TextFieldKind : int32_t {
    kFieldWrappingLabel = 0,
    kFieldMultiLine = 1,
    kFieldUnsigned = 2,
    kFieldReal = 3,
    kFieldLongText = 4,
    kFieldText = 5,
    kFieldSelectableMultiLine = 6,
};

// "The text is 30,003 characters long; at most 9,999 fit here." (room == maxLength), or
// "...; at most 12 more fit here, 31 in all." when the field holds text already.
std::string pasteTooLongMessage(size_t length, size_t room, size_t maxLength);

class TextField : public ScrollView {
  public:
    // 128 pixels wide and one line high; an editable field shows the text beam.
    TextField(Widget* parent, int32_t kind, uint32_t flags = 0);

    const std::string& text() const { return text_; }
    // Replaces the text without testing it (the program's own values), clears the
    // selection and the undo history.
    void setText(const std::string& text);
    void setInteger(int64_t value);
    void setNumber(double value);
    // The text read as a number; 0 when it cannot be read. integer() reads in 64 bits
    // and gives 0 for text out of [0, 4294967295] (unsigned fields) rather than wrapping.
    int64_t integer() const;
    double number() const;
    // Reads the text as an integer within [low, high]; false when it cannot be read or
    // lies outside.
    bool integerIn(int64_t low, int64_t high, int64_t& out) const;
    // Whole-number fields: the values the owner accepts, and the field's label as shown
    // beside it. Enter and leaving the field then test the text first (empty text reads as
    // 0): a value outside [low, high] is refused with numberRangeMessage in an "Error" box,
    // the text goes back to the last applied one and nothing is applied.
    void setRange(int64_t low, int64_t high, const std::string& label);
    // Whether the text differs from the one last applied (typing the owner has not taken).
    bool hasUnappliedEdit() const { return text_ != appliedText_; }
    // Applies the user's edit now as leaving the field does (before a save, say); false
    // when the range refused it. Nothing happens without an edit.
    bool applyEdit();

    void selectAll();
    void select(size_t anchor, size_t caret);
    void copy();
    void cut();
    void paste();
    void undo();
    void redo();
    // Inserts at the caret, replacing the selection, after the tests above. 1 when done.
    int insertText(const std::string& text);

    // A hint drawn greyed in the empty field (what to type there); it is never the text.
    void setPlaceholder(const std::string& hint);
    const std::string& placeholder() const { return placeholder_; }

    int32_t mode() const { return mode_; }
    size_t maxLength() const { return maxLength_; }
    void setMaxLength(size_t length) { maxLength_ = length; }
    bool isEditable() const { return editable_; }
    bool isSelectable() const { return selectable_; }
    bool wraps() const { return wrap_; }
    void setEditable(bool editable);
    size_t caret() const { return caret_; }
    size_t anchor() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    std::string selectedText() const;
    UndoHistory& history() { return history_; }

    // Fired when Enter is pressed in a selectable field that is not multi-line.
    Signal<const Event*> entered;
    // Fired after every change of the text by the user (typing, cutting, pasting, undo).
    Signal<TextField*> changed;
    // Fired when the user's text is to be applied: at Enter in a single-line field (after
    // entered) and when the user leaves the field (or applyEdit runs) with an edit, in both
    // cases only once the range test passed.
    Signal<TextField*> applied;

    // The height the text needs at the given width (wrapping labels size themselves).
    int32_t contentHeight(int32_t width) const;

    void draw() override;
    void drawBackground() override;
    int keyEvent(const Event& event) override;
    int charEvent(const Event& event) override;
    void contentMouseButton(const Event& event) override;
    void doubleClick(const Event& event) override;
    void mouseMove(const Event& event) override;
    void focusLost(Widget* newFocus, int reason) override;
    FocusReply focusGained(Widget* oldFocus, int reason) override;
    void flagsChanged(uint32_t mask) override;
    void resized() override;

  private:
    class Edit;
    friend class Edit;
    bool accepts(const std::string& insertion, size_t replacedLength) const;
    bool acceptsCharacters(const std::string& insertion) const;
    void replace(size_t from, size_t to, const std::string& with, bool recordUndo, bool typing);
    void setCaret(size_t position, bool extend);
    void deleteSelection();
    void normaliseNumber();
    // The range test; a refusal shows the box and restores the applied text.
    bool passesRange();
    // The text is the owner's now: the typing's undo steps go.
    void markApplied();
    void updateFocusable();
    void updateLayout();
    void scrollToCaret();
    // Layout helpers (pixels relative to the text origin).
    struct LineInfo {
        size_t start, end, next;
    };
    std::vector<LineInfo> lines() const;
    size_t lineOf(size_t position, const std::vector<LineInfo>& lines) const;
    int32_t xOf(size_t position, const LineInfo& line) const;
    size_t positionAt(int32_t x, int32_t y) const;
    Rect textArea() const;
    int32_t inset() const;

    int32_t mode_ = kModeSingleLine;
    size_t maxLength_ = 255;
    bool selectable_ = true;
    bool editable_ = true;
    bool wrap_ = false;
    std::string text_;
    std::string placeholder_;
    std::string appliedText_; // the text as last set or applied
    struct {
        bool set = false;
        int64_t low = 0, high = 0;
        std::string label;
    } range_;
    size_t caret_ = 0, anchor_ = 0;
    UndoHistory history_;
    bool mouseSelecting_ = false;
    int32_t hiddenOffset_ = 0, hiddenScroll_ = 0; // sideways scroll of single-line text
};

} // namespace kel
