/*
 * Edits one sequence of a collection in its own window: header fields, transfer mode and flags
 * along the top, and below them a table whose rows are frames and whose columns are a shadow
 * column plus one per editable view, each cell drawing its assigned bitmap. The window holds the
 * sequence's index and its address; sequence() yields it only while the two still agree, refresh()
 * looks for the address again after a move, and tick() closes the window once the sequence is
 * gone. Every edit, from a field, a check box, a drop, a delete or a menu command, ends in
 * changed(), which updates the table, tells the editor and has the sequence viewers check their
 * cells again. While readFields fills the controls, reading_ is set, so that their callbacks do
 * not write the values back. The context menu's import, alpha and export commands go through file
 * dialogs and report failures in an error box.
 */
#include "collections/windows/sequencewindow.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "collections/huechange.h"
#include "collections/mediafile.h"
#include "collections/sequenceanimation.h"
#include "collections/windows/bitmapdraw.h"
#include "collections/windows/bitmappage.h"
#include "collections/windows/collectioneditor.h"
#include "collections/windows/sequenceviewer.h"
#include "ui/checkbox.h"
#include "ui/combobox.h"
#include "ui/filedialogs.h"
#include "ui/font.h"
#include "ui/listview.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/skin.h"
#include "ui/textfield.h"

namespace kel {

namespace {

// The client size at opening only; layout() fits the table to whatever size the window has later.
constexpr int32_t kClientWidth = 800;
constexpr int32_t kClientHeight = 600;
// One table cell: 96 wide by 84 high, holding the bitmap above one line of text (see drawCell).
constexpr int32_t kCellWidth = 96;
constexpr int32_t kCellHeight = 84;
constexpr int32_t kFieldHeight = 20;
constexpr int32_t kLineStep = 24;
// The views label sits 22 above this, at 134, and the table runs from here to the bottom of the
// client.
constexpr int32_t kTableTop = 156;

// Menu ids: a command is its SequenceCellCommand; items that only open a submenu share one.
constexpr int32_t kSubmenuId = 1000;

// One header field: its label, the text field kind, the most characters it takes, and its column
// (an index into kColumnLeft) and line within that column.
struct FieldSpec {
    const char* label;
    int32_t kind;
    size_t maxLength;
    int32_t column; // 0, 1, 2
    int32_t line;
};
// In SequenceWindowField order.
constexpr FieldSpec kFieldSpecs[kSequenceWindowFieldCount] = {
    {"Name:", kFieldText, 63, 0, 0},           {"Frames:", kFieldUnsigned, 11, 0, 1},
    {"Views:", kFieldUnsigned, 11, 0, 2},      {"Ticks per Frame:", kFieldUnsigned, 11, 0, 3},
    {"Key Frame:", kFieldUnsigned, 11, 0, 4},  {"Transfer Period:", kFieldUnsigned, 11, 1, 1},
    {"Loop Frame:", kFieldUnsigned, 11, 1, 3}, {"First Sound Tag:", kFieldText, 4, 2, 1},
    {"Key Sound Tag:", kFieldText, 4, 2, 2},   {"Last Sound Tag:", kFieldText, 4, 2, 3},
};
// The left edges of the three columns; each field starts kLabelWidth (110) to the right of its
// label, so column 1's fields start at 390.
constexpr int32_t kColumnLeft[3] = {8, 280, 540};
constexpr int32_t kLabelWidth = 110;

// The text of a number field as a value; text too long for 64 bits reads as the largest
// value, so that the bounds refuse it rather than it wrapping.
int64_t numberOf(const std::string& text) {
    // An empty field reads as 0, and the setters judge 0 as they would a typed "0".
    if (text.empty())
        return 0;
    // strtoll sets errno only on failure, so it is cleared first; an ERANGE left from an earlier
    // call would otherwise turn a valid number into the largest value.
    errno = 0;
    char* end = nullptr;
    // Base 10 and the end is not checked: "12ab" reads as 12, and text with no digits reads as 0.
    // An overflow in either direction, even a huge negative number, returns the largest value
    // below.
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE)
        return std::numeric_limits<int64_t>::max();
    return value;
}

// A sequence name offered in a file dialog is data: no separator may send the dialog
// elsewhere.
std::string safeFileName(std::string name) {
    // Each slash, backslash and control character becomes '_': "walk/left" is offered as
    // "walk_left".
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32)
            c = '_';
    return name;
}

// The one option the import dialog shows: Crop, No or Yes, with No chosen first; importBitmaps
// reads the second value of the chosen pair.
std::vector<OptionList> cropOption() {
    OptionList crop;
    crop.label = "Crop:";
    crop.choices = {{"No", 0}, {"Yes", 1}};
    crop.chosen = 0;
    return {crop};
}

// The import and alpha commands share their labels because they sit in different submenus.
const char* commandLabel(SequenceCellCommand command) {
    switch (command) {
    case SequenceCellCommand::FlipShadowHorizontal:
        return "Flip Horizontal";
    case SequenceCellCommand::FlipShadowVertical:
        return "Flip Vertical";
    case SequenceCellCommand::ToggleShadowLight:
        return "Toggle Shadow is Light";
    case SequenceCellCommand::ImportViewsThenFrames:
    case SequenceCellCommand::AlphasViewsThenFrames:
        return "Assign views, then frames";
    case SequenceCellCommand::ImportFramesThenViews:
    case SequenceCellCommand::AlphasFramesThenViews:
        return "Assign frames, then views";
    case SequenceCellCommand::ImportPlate:
    case SequenceCellCommand::AlphasPlate:
        return "From Plate";
    case SequenceCellCommand::ExportBitmaps:
        return "Sequence Bitmaps";
    case SequenceCellCommand::ExportBitmapsPlate:
        return "Sequence Bitmaps Plate";
    case SequenceCellCommand::ExportAlphas:
        return "Sequence Alphas";
    case SequenceCellCommand::ExportAlphasPlate:
        return "Sequence Alphas Plate";
    case SequenceCellCommand::ExportAnimation:
        return "Export Animation...";
    }
    // Only reached for a value outside the enumerators listed above.
    return "";
}

} // namespace

// --- A dragged cell ------------------------------------------------------------------

Rect SequenceCellPayload::imageRect(int32_t x, int32_t y) const {
    // Empty until the drag has moved, so a press without movement draws no preview; after that, a
    // square of kPreviewSize centred on the pointer (a size of 64 at 100,100 spans 68 to 132 each
    // way).
    if (!moved)
        return {};
    return rectXYWH(x - BitmapDragPayload::kPreviewSize / 2,
                    y - BitmapDragPayload::kPreviewSize / 2, BitmapDragPayload::kPreviewSize,
                    BitmapDragPayload::kPreviewSize);
}

// The bitmap is looked up at each draw, because the cell may have been cleared while the drag was
// under way; without it nothing is drawn. Mirror 0: the preview ignores the cell's mirror flags.
void SequenceCellPayload::drawAt(int32_t x, int32_t y) {
    const Rect box = imageRect(x, y);
    const CollectionBitmap* bitmap = cellBitmap(*collection, cell);
    if (box.empty() || !bitmap)
        return;
    drawCollectionBitmap(*collection, *bitmap, fitBitmapRect(bitmap->width, bitmap->height, box),
                         0);
}

// --- The window ----------------------------------------------------------------------

SequenceWindow::SequenceWindow(CollectionEditor& editor, CollectionPage& page, int index)
    : Widget(kTitleBar | kThickBorder | kResizable | kBackground | kCloseButton | kMaximiseButton |
                 kMinimiseButton | kShadow,
             nullptr),
      editor_(&editor), page_(&page), index_(index),
      identity_(sequenceAt(editor.collection(), index)) {
    // One label and one field per spec; fields_ keeps SequenceWindowField order, so field(which)
    // indexes it directly.
    for (size_t i = 0; i < kSequenceWindowFieldCount; ++i) {
        const FieldSpec& spec = kFieldSpecs[i];
        auto* label = new TextField(this, kFieldWrappingLabel, kVisible);
        label->setText(spec.label);
        labels_.push_back(label);
        auto* field = new TextField(this, spec.kind, kVisible);
        field->setTitle(spec.label);
        field->setMaxLength(spec.maxLength);
        const auto which = SequenceWindowField(i);
        // TicksPerFrame through LoopFrame are consecutive in that order and each takes 0 to 65535;
        // Frames and Views are left to setFrameCount and setViewCount, which refuse with their own
        // message.
        if (which >= SequenceWindowField::TicksPerFrame && which <= SequenceWindowField::LoopFrame)
            field->setRange(0, 65535, spec.label);
        // Applied whole at Enter or on leaving the field, one undo step each; until then
        // Control+Z undoes the typing.
        field->applied.connect([this, which](TextField*) { applyField(which); }, this);
        fields_[i] = field;
    }
    modeLabel_ = new TextField(this, kFieldWrappingLabel, kVisible);
    modeLabel_->setText("Mode:");
    mode_ = new ComboBox(this, false);
    mode_->setTitle("Mode:");
    // Six transfer modes; each item's userData is its index into kTransferModeChoices, which
    // setTransferModeChoice and transferModeChoice also use.
    for (int i = 0; i < 6; ++i)
        mode_->addItem(kTransferModeChoices[i].label, i);
    // Passes false to changed(), so the table is only redrawn; reading_ stops readFields' own
    // choose() from landing here as an edit.
    mode_->chosen.connect(
        [this](ListItem* item) {
            Sequence* s = sequence();
            if (reading_ || !s || !item)
                return;
            if (setTransferModeChoice(*s, int(item->userData)))
                changed(false);
        },
        this);
    mirroring_ = new CheckBox(kVisible | kEnabled, this, "Use Mirroring");
    noRotation_ = new CheckBox(kVisible | kEnabled, this, "No Rotation");
    // Each flag box sets or clears its flag to match its state and, when the flag actually
    // changed, passes true to changed() so the table is rebuilt rather than only redrawn.
    auto flagBox = [this](CheckBox* box, uint32_t flag) {
        box->clicked.connect(
            [this, box, flag](intptr_t) {
                Sequence* s = sequence();
                if (reading_ || !s)
                    return;
                if (setSequenceFlag(*s, flag, box->state() == kButtonOn))
                    changed(true);
            },
            this);
    };
    flagBox(mirroring_, kSequenceMirroring);
    flagBox(noRotation_, kSequenceNoRotation);
    showShadow_ = new CheckBox(kVisible | kEnabled, this, "Show Shadow");
    // Starts on; nothing in the sequence stores it. Only exportAnimation reads it.
    showShadow_->setChecked(true);
    viewsLabel_ = new TextField(this, kFieldWrappingLabel, kVisible);
    viewsLabel_->setText("Views");

    table_ = new CellTable(kVisible | kEnabled, this);
    table_->setTitle("Views");
    table_->setRowHeight(kCellHeight);
    // The table asks the window for each cell's drawing and text, so cells always show the
    // collection as it is now.
    table_->drawCell = [this](const TableCell& cell, const Rect& rect) { drawCell(cell, rect); };
    table_->cellTextOf = [this](const TableCell& cell) { return cellText(cell); };
    table_->cellActivated.connect(
        [this](TableCell cell) {
            // A shadow cell opens its frame's first view, where the shadow is drawn too.
            CellPosition at = cellPosition(cell);
            at.view = std::max(at.view, 0);
            // editor_ is null once the editor is detached, and cellPositionValid refuses a row or
            // column the sequence no longer has.
            if (editor_ && cellPositionValid(collection(), at))
                openSequenceViewer(*editor_, at.sequence, at.frame, at.view);
        },
        this);
    table_->cellDeleteRequested.connect([this](CellTable*) { deleteSelectedCells(); }, this);
    table_->cellContextMenu.connect(
        [this](std::pair<int32_t, int32_t> at) { showContextMenu(at.first, at.second); }, this);
    // An empty cell gives no payload, so only cells with a bitmap can be dragged out.
    table_->dragOut = [this](const TableCell& cell) -> GridDragPayload* {
        const CellPosition at = cellPosition(cell);
        if (!cellBitmap(collection(), at))
            return nullptr;
        return new SequenceCellPayload(collection(), at);
    };
    // Called both while hovering (drop false, nothing changes) and on release (drop true).
    table_->acceptCellDrop = [this](DragPayload* payload, const TableCell& cell, bool drop) {
        return acceptDrop(payload, cell, drop);
    };

    setClientSize(kClientWidth, kClientHeight);
    centre();
    // Fills the fields and shapes the table from the sequence found above.
    refresh();
}

// Reports the close as closed() does, for a window destroyed without it; after detach() onClosed
// is empty and nobody is told.
SequenceWindow::~SequenceWindow() {
    if (auto told = std::move(onClosed))
        told(this);
}

Collection& SequenceWindow::collection() const {
    return editor_->collection();
}

// Null when detached, when the index is out of range, or when another sequence now sits at the
// index; every action starts here, so no edit can land on a different sequence after a move or a
// delete.
Sequence* SequenceWindow::sequence() const {
    if (!editor_)
        return nullptr;
    Sequence* at = sequenceAt(collection(), index_);
    return at && at == identity_ ? at : nullptr;
}

// After this, collection() must not be called: it dereferences editor_. Everything that needs the
// collection goes through sequence() or checks editor_, and the next tick closes the window.
void SequenceWindow::detach() {
    onClosed = nullptr;
    editor_ = nullptr;
}

void SequenceWindow::tick() {
    Widget::tick();
    // The state check keeps close() from being called again on a window already closing.
    if (windowState() != kStateClosed && !sequence())
        close(0);
}

int SequenceWindow::canClose(int reason) {
    // Applies the focused field's typed text first, so a value typed but not confirmed is kept
    // when the window closes.
    applyFocusedField(this);
    return Widget::canClose(reason);
}

void SequenceWindow::closed() {
    if (auto told = std::move(onClosed))
        told(this);
    Widget::closed();
}

bool SequenceWindow::handleEvent(Widget* target, const Event& event) {
    // Control+S is caught here, before the focused field or the table can take the key.
    if (event.type() == kEventKey && event.pressed() && event.key() == 'S' &&
        (event.keyModifiers() & kModControl) && editor_) {
        editor_->saveCommand();
        return true;
    }
    return Widget::handleEvent(target, event);
}

// Only keys that no child handled reach here.
int SequenceWindow::keyEvent(const Event& event) {
    // What the fields and the table leave (Control+Z, Control+Y) is the editor's.
    return editor_ ? editor_->keyEvent(event) : 0;
}

void SequenceWindow::resized() {
    Widget::resized();
    layout();
}

void SequenceWindow::layout() {
    // resized() can arrive before the constructor has made the controls; the table is made last,
    // so its absence means none may be placed yet.
    if (!table_)
        return;
    for (size_t i = 0; i < kSequenceWindowFieldCount; ++i) {
        const FieldSpec& spec = kFieldSpecs[i];
        const int32_t x = kColumnLeft[spec.column], y = 8 + spec.line * kLineStep;
        // A label's text starts at its top, as the field's value does: both on one line.
        labels_[i]->setFrame(rectXYWH(x, y, kLabelWidth, kFieldHeight));
        const int32_t width = SequenceWindowField(i) == SequenceWindowField::Name ? 360 : 120;
        fields_[i]->setFrame(rectXYWH(x + kLabelWidth, y, width, kFieldHeight));
    }
    modeLabel_->setFrame(rectXYWH(kColumnLeft[1], 8 + 2 * kLineStep, kLabelWidth, kFieldHeight));
    mode_->setFrame(rectXYWH(kColumnLeft[1] + kLabelWidth, 8 + 2 * kLineStep, 130, kFieldHeight));
    mirroring_->setFrame(rectXYWH(kColumnLeft[2], 8 + 4 * kLineStep, 120, kFieldHeight));
    noRotation_->setFrame(rectXYWH(kColumnLeft[2] + 124, 8 + 4 * kLineStep, 110, kFieldHeight));
    showShadow_->setFrame(rectXYWH(kColumnLeft[1], 8 + 4 * kLineStep, 120, kFieldHeight));
    viewsLabel_->setFrame(rectXYWH(8, kTableTop - 22, 200, kFieldHeight));
    // Rect is left, top, right, bottom: when the client is shorter than 156 the bottom is clamped
    // to the top, giving an empty table rather than an inverted one.
    table_->setFrame({0, kTableTop, client().width(), std::max(client().height(), kTableTop)});
}

void SequenceWindow::refresh() {
    if (!editor_)
        return;
    // The sequence may have moved (a drag on the page, a duplicate inserted before it):
    // found again by address, compared only.
    if (!sequence() && identity_)
        for (int i = 0; i < collection().sequenceCount(); ++i)
            if (collection().sequences[size_t(i)].get() == identity_) {
                index_ = i;
                break;
            }
    if (!sequence())
        return; // closes at its next tick
    // Rebuilt at each refresh because the collection's colours may have changed; drawCell draws
    // with this cached palette.
    palette_ = previewPalette(collection());
    readFields();
    rebuildTable();
}

void SequenceWindow::readFields() {
    const Sequence* s = sequence();
    if (!s)
        return;
    // Set for the whole fill, so that setText, choose and setChecked cannot come back as edits
    // through applyField or the control callbacks.
    reading_ = true;
    setTitle(s->name.c_str());
    const SequenceHeader& h = s->header;
    // Typing the user has not applied yet stays.
    auto set = [this](SequenceWindowField which, const std::string& text) {
        TextField* f = field(which);
        // A field holding unapplied typing is left alone, and equal text is not set again.
        if (!f->hasUnappliedEdit() && f->text() != text)
            f->setText(text);
    };
    set(SequenceWindowField::Name, s->name);
    set(SequenceWindowField::Frames, std::to_string(s->frames.size()));
    set(SequenceWindowField::Views, std::to_string(h.viewCount));
    set(SequenceWindowField::TicksPerFrame, std::to_string(h.ticksPerFrame));
    set(SequenceWindowField::KeyFrame, std::to_string(h.keyFrame));
    set(SequenceWindowField::TransferPeriod, std::to_string(h.transferPeriod));
    set(SequenceWindowField::LoopFrame, std::to_string(h.loopFrame));
    // A sound field being typed into keeps its text: "ab" and "ab  " store the same id.
    auto sound = [&](SequenceWindowField which, uint32_t id) {
        // Rewritten only when the typed text stands for a different id than the stored one.
        if (soundTagFromText(field(which)->text()) != id)
            set(which, soundTagText(id));
    };
    sound(SequenceWindowField::FirstSound, h.firstSound);
    sound(SequenceWindowField::KeySound, h.keySound);
    sound(SequenceWindowField::LastSound, h.lastSound);
    // When the stored mode matches no choice, no item is found and the combo box keeps what it
    // shows.
    const int choice = transferModeChoice(h.transferMode);
    ListItem* item = nullptr;
    if (choice >= 0 && mode_->list())
        for (ListItem* i = mode_->list()->firstItem(); i; i = i->next)
            if (i->userData == choice)
                item = i;
    // Chosen only when it differs, so an unchanged mode does not trigger the chosen signal.
    if (item && item != mode_->chosenItem())
        mode_->choose(item);
    mirroring_->setChecked(h.flags & kSequenceMirroring);
    noRotation_->setChecked(h.flags & kSequenceNoRotation);
    reading_ = false;
}

void SequenceWindow::applyField(SequenceWindowField which) {
    Sequence* s = sequence();
    // reading_ refuses applies that readFields' own setText may cause.
    if (reading_ || !s)
        return;
    const std::string text = field(which)->text();
    std::string error;
    FieldChange outcome = FieldChange::Unchanged;
    bool structural = false;
    switch (which) {
    case SequenceWindowField::Name:
        // Only a rename that returns true counts as a change; the title follows the stored name.
        if (renameSequence(*s, text)) {
            setTitle(s->name.c_str());
            outcome = FieldChange::Changed;
        }
        break;
    case SequenceWindowField::Frames:
        // Frames and Views change the shape of the table, so changed() is told to rebuild it.
        outcome = setFrameCount(collection(), *s, numberOf(text), error);
        structural = true;
        break;
    case SequenceWindowField::Views:
        outcome = setViewCount(collection(), *s, numberOf(text), error);
        structural = true;
        break;
    case SequenceWindowField::TicksPerFrame:
    case SequenceWindowField::KeyFrame:
    case SequenceWindowField::TransferPeriod:
    case SequenceWindowField::LoopFrame: {
        // Indexed by the offset from TicksPerFrame, so these four SequenceWindowField values must
        // stay consecutive and in this order: KeyFrame gives offset 1 and SequenceField::KeyFrame.
        static constexpr SequenceField kField[] = {
            SequenceField::TicksPerFrame, SequenceField::KeyFrame, SequenceField::TransferPeriod,
            SequenceField::LoopFrame};
        outcome = setSequenceField(*s, kField[int(which) - int(SequenceWindowField::TicksPerFrame)],
                                   numberOf(text), error);
        break;
    }
    case SequenceWindowField::FirstSound:
    case SequenceWindowField::KeySound:
    case SequenceWindowField::LastSound: {
        // Sound tags are written straight into the header; the text is only converted, never
        // refused.
        uint32_t* id = which == SequenceWindowField::FirstSound ? &s->header.firstSound
                       : which == SequenceWindowField::KeySound ? &s->header.keySound
                                                                : &s->header.lastSound;
        const uint32_t wanted = soundTagFromText(text);
        if (*id != wanted) {
            *id = wanted;
            outcome = FieldChange::Changed;
        }
        break;
    }
    }
    // On a refusal the fields show the stored value again before the setter's message appears, and
    // nothing counts as changed.
    if (outcome == FieldChange::Refused) {
        readFields(); // the stored value again
        errorBox("%s", error.c_str());
        return;
    }
    // The number fields show what was stored, which the setter may have adjusted; Name and the
    // sound fields keep the text as typed.
    if (which != SequenceWindowField::Name && which < SequenceWindowField::FirstSound)
        readFields(); // "0" frames shows 1
    if (outcome == FieldChange::Changed) {
        changed(structural);
        // A rename also refreshes page_ directly.
        if (which == SequenceWindowField::Name)
            page_->refresh();
    }
}

// The table is updated even when detached; editor_ is told (with page_ as the source) and the
// viewers recheck their cells only while it is attached.
void SequenceWindow::changed(bool structural) {
    if (structural)
        rebuildTable();
    else
        table_->invalidateClient();
    if (!editor_)
        return;
    editor_->collectionChanged(page_, CollectionChange::Sequences);
    refreshSequenceViewers(*editor_);
}

// Row per frame, column 0 for the shadow, then one column per editable view: 3 frames with 2
// editable views give 3 rows and 3 columns. Each view's title is worked out from the full view
// count.
void SequenceWindow::rebuildTable() {
    const Sequence* s = sequence();
    if (!s)
        return;
    const int views = s->header.viewCount;
    std::vector<std::string> titles = {"Shadow"};
    for (int c = 0; c < s->editableViews(); ++c)
        titles.push_back(viewAngleText(c, views));
    table_->setShape(int32_t(s->frames.size()), titles, kCellWidth);
}

// Column 0 maps to kShadowCell and column c to view c - 1; the sequence is index_ as it is at the
// time of the call.
CellPosition SequenceWindow::cellPosition(const TableCell& cell) const {
    return {index_, cell.row, cell.column == 0 ? kShadowCell : cell.column - 1};
}

// Empty while detached; a cell without a bitmap reads "<no bitmap>".
std::string SequenceWindow::cellText(const TableCell& cell) const {
    if (!editor_)
        return {};
    const CollectionBitmap* bitmap = cellBitmap(collection(), cellPosition(cell));
    return bitmap ? bitmap->name : "<no bitmap>";
}

std::vector<CellPosition> SequenceWindow::selectedPositions() const {
    std::vector<CellPosition> out;
    for (const TableCell& cell : table_->selectedCells())
        out.push_back(cellPosition(cell));
    return out;
}

void SequenceWindow::drawCell(const TableCell& cell, const Rect& rect) {
    if (!editor_)
        return;
    const CellPosition at = cellPosition(cell);
    const int32_t lh = lineHeight();
    // Checked at every draw: the cell and its bitmap as they are now.
    if (const CollectionBitmap* bitmap = cellBitmap(collection(), at)) {
        uint32_t mirror = 0;
        if (at.view == kShadowCell) {
            const uint32_t flags = shadowAt(collection(), at)->record.flags;
            mirror = ((flags & kShadowFlipHorizontal) ? uint32_t(kMirrorHorizontal) : 0u) |
                     ((flags & kShadowFlipVertical) ? uint32_t(kMirrorVertical) : 0u);
        } else {
            const uint32_t flags = viewAt(collection(), at)->record.flags;
            mirror = ((flags & kViewMirrorHorizontal) ? uint32_t(kMirrorHorizontal) : 0u) |
                     ((flags & kViewMirrorVertical) ? uint32_t(kMirrorVertical) : 0u);
        }
        // Inset by 2 on each side and kept above the text line: in a 96 by 84 cell with a line
        // height of 16, the bitmap gets 92 by 62.
        const Rect box{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - lh - 2};
        if (box.width() > 0 && box.height() > 0)
            drawCollectionBitmap(palette_, *bitmap,
                                 fitBitmapRect(bitmap->width, bitmap->height, box), mirror);
    }
    // Drawn in the selected colour only while the table has focus.
    setTextColour(table_->isCellSelected(cell) && table_->isFocused());
    kel::drawText(font(), cellText(cell).c_str(), 0, kTextCentre,
                  {rect.left, rect.bottom - lh, rect.right, rect.bottom});
}

// --- Cells ---------------------------------------------------------------------------

void SequenceWindow::deleteSelectedCells() {
    // changed() runs only when at least one cell was actually cleared.
    if (sequence() && clearCells(collection(), selectedPositions()) > 0)
        changed(false);
}

// Returns true when the cell would accept the payload, and a drop that then fails to assign or
// copy still returns true; only with drop set does anything change.
bool SequenceWindow::acceptDrop(DragPayload* payload, const TableCell& cell, bool drop) {
    if (!payload || !sequence())
        return false;
    const CellPosition to = cellPosition(cell);
    if (payload->kind() == BitmapDragPayload::kBitmapKind ||
        payload->kind() == BitmapDragPayload::kShadowKind) {
        auto* dragged = static_cast<BitmapDragPayload*>(payload);
        // Only bitmaps of this collection can be assigned here.
        if (dragged->collection != &collection())
            return false;
        CollectionBitmap* bitmap = dragged->position.bitmap(collection());
        // A bitmap goes on a view cell, a shadow on a shadow cell.
        if ((payload->kind() == BitmapDragPayload::kShadowKind) != (to.view == kShadowCell) ||
            !canAssignBitmap(collection(), to, bitmap))
            return false;
        if (drop && assignCellBitmap(collection(), to, bitmap)) {
            table_->selectCell(cell, false);
            changed(false);
        }
        return true;
    }
    if (payload->kind() == SequenceCellPayload::kKind) {
        auto* dragged = static_cast<SequenceCellPayload*>(payload);
        // A dragged cell is refused on itself, when its source cell has gone since the drag began,
        // or when the drag would cross between shadow and view cells; otherwise the drop copies
        // it.
        if (dragged->collection != &collection() || dragged->cell == to ||
            !cellPositionValid(collection(), dragged->cell) ||
            (dragged->cell.view == kShadowCell) != (to.view == kShadowCell))
            return false;
        if (drop && copyCell(collection(), dragged->cell, to)) {
            table_->selectCell(cell, false);
            changed(false);
        }
        return true;
    }
    return false;
}

// --- Context menu --------------------------------------------------------------------

Menu* SequenceWindow::buildContextMenu() {
    // Items that only open a submenu take kSubmenuId (1000), which lies outside the command range
    // that menuChosen accepts.
    Menu* menu = newMenu(false);
    const std::vector<CellPosition> selection = selectedPositions();
    // Only the shadow submenu depends on the selection; its items are added enabled, and flip in
    // runCommand checks the selection again.
    const bool shadowOn = editor_ && shadowMenuEnabled(collection(), selection);
    MenuItem* shadow = addMenuItem(menu, "Selected Shadow", nullptr, kSubmenuId, shadowOn);
    auto add = [&](SequenceCellCommand command, MenuItem* parent, const char* label = nullptr) {
        addMenuItem(menu, label ? label : commandLabel(command), parent, int32_t(command), true);
    };
    add(SequenceCellCommand::FlipShadowHorizontal, shadow);
    add(SequenceCellCommand::FlipShadowVertical, shadow);
    // The light item's text is taken from the first selected position's shadow.
    const FrameShadow* selected = shadowOn ? shadowAt(collection(), selection.front()) : nullptr;
    const std::string light =
        selected ? lightShadowMenuText(*selected) : std::string("Toggle Shadow is Light (not set)");
    add(SequenceCellCommand::ToggleShadowLight, shadow, light.c_str());
    MenuItem* import = addMenuItem(menu, "Import Sequence Bitmaps", nullptr, kSubmenuId, true);
    add(SequenceCellCommand::ImportViewsThenFrames, import);
    add(SequenceCellCommand::ImportFramesThenViews, import);
    add(SequenceCellCommand::ImportPlate, import);
    MenuItem* alphas = addMenuItem(menu, "Replace Sequence Alphas", nullptr, kSubmenuId, true);
    add(SequenceCellCommand::AlphasViewsThenFrames, alphas);
    add(SequenceCellCommand::AlphasFramesThenViews, alphas);
    add(SequenceCellCommand::AlphasPlate, alphas);
    MenuItem* exports = addMenuItem(menu, "Export", nullptr, kSubmenuId, true);
    add(SequenceCellCommand::ExportBitmaps, exports);
    add(SequenceCellCommand::ExportBitmapsPlate, exports);
    add(SequenceCellCommand::ExportAlphas, exports);
    add(SequenceCellCommand::ExportAlphasPlate, exports);
    add(SequenceCellCommand::ExportAnimation, nullptr);
    return menu;
}

// Accepts ids from 0 up to ExportAnimation's value, so ExportAnimation must remain the last
// command; kSubmenuId and negative ids fall outside.
void SequenceWindow::menuChosen(int32_t id) {
    if (id >= 0 && id <= int32_t(SequenceCellCommand::ExportAnimation))
        runCommand(SequenceCellCommand(id));
}

void SequenceWindow::showContextMenu(int32_t x, int32_t y) {
    Menu* menu = buildContextMenu();
    const int32_t id = popUpMenu(menu, x, y);
    // The menu is closed before the chosen command runs, and a negative id runs nothing.
    menu->close(0);
    if (id >= 0)
        menuChosen(id);
}

void SequenceWindow::runCommand(SequenceCellCommand command) {
    // Most commands dereference sequence(), so none runs without it.
    if (!sequence())
        return;
    // The flags toggled are those of the first selected position only, and only when the shadow
    // menu would be enabled.
    auto flip = [this](uint32_t flag) {
        const std::vector<CellPosition> selection = selectedPositions();
        if (shadowMenuEnabled(collection(), selection) &&
            toggleShadowFlag(collection(), selection.front(), flag))
            changed(false);
    };
    switch (command) {
    case SequenceCellCommand::FlipShadowHorizontal:
        flip(kShadowFlipHorizontal);
        break;
    case SequenceCellCommand::FlipShadowVertical:
        flip(kShadowFlipVertical);
        break;
    case SequenceCellCommand::ToggleShadowLight:
        flip(kShadowLight);
        break;
    case SequenceCellCommand::ImportViewsThenFrames:
        importBitmaps(AssignOrder::ViewsThenFrames);
        break;
    case SequenceCellCommand::ImportFramesThenViews:
        importBitmaps(AssignOrder::FramesThenViews);
        break;
    case SequenceCellCommand::ImportPlate:
        importPlate();
        break;
    case SequenceCellCommand::AlphasViewsThenFrames:
        replaceAlphas(AssignOrder::ViewsThenFrames);
        break;
    case SequenceCellCommand::AlphasFramesThenViews:
        replaceAlphas(AssignOrder::FramesThenViews);
        break;
    case SequenceCellCommand::AlphasPlate:
        replaceAlphasFromPlate();
        break;
    case SequenceCellCommand::ExportBitmaps:
        exportFiles(false);
        break;
    case SequenceCellCommand::ExportAlphas:
        exportFiles(true);
        break;
    case SequenceCellCommand::ExportBitmapsPlate:
        exportPlate(false);
        break;
    case SequenceCellCommand::ExportAlphasPlate:
        exportPlate(true);
        break;
    case SequenceCellCommand::ExportAnimation:
        exportAnimation();
        break;
    }
}

void SequenceWindow::importBitmaps(AssignOrder order) {
    std::vector<std::string> paths;
    std::vector<OptionList> options = cropOption();
    if (!openFilesDialog("Import Bitmaps", paths, kImageFiles, &options) || paths.empty())
        return;
    // The crop choice's second value: 1 for Yes.
    const bool crop = options[0].choices[size_t(options[0].chosen)].second != 0;
    std::vector<CollectionBitmap*> added;
    std::string error;
    const bool ok = importSequenceBitmaps(collection(), index_, paths, order, crop,
                                          askReplacePalette, added, error, askTrueColourConversion);
    // An empty error with a failure gets no box.
    if (!ok && !error.empty())
        errorBox("%s", error.c_str());
    // The import can add some bitmaps and still fail, so the collection is reported changed
    // whenever anything was added, even after the error box.
    if (!added.empty()) {
        // New bitmaps show on the bitmap pages as well.
        editor_->collectionChanged(page_, CollectionChange::Bitmaps);
        changed(false);
    }
}

void SequenceWindow::importPlate() {
    // The offered name is the plate's name with separators replaced; the dialog returns the chosen
    // path in it.
    std::string path = safeFileName(sequencePlateName(*sequence(), false));
    if (!openFileDialog("Import Plate", path, kImageFiles))
        return;
    std::vector<CollectionBitmap*> added;
    std::string error;
    if (!importSequencePlate(collection(), index_, path, added, error, askTrueColourConversion)) {
        if (!error.empty()) // empty: the user said no to converting it
            errorBox("%s", error.c_str());
        return;
    }
    editor_->collectionChanged(page_, CollectionChange::Bitmaps);
    changed(false);
}

namespace {

// A sequence with no cells passes.
bool everyCellHasBitmap(const Collection& collection, int sequence) {
    for (const CellPosition& cell :
         sequenceCells(collection, sequence, AssignOrder::ViewsThenFrames))
        if (!cellBitmap(collection, cell))
            return false;
    return true;
}

constexpr const char* kEveryBitmapMessage =
    "In order to replace alphas, every bitmap must be assigned.";

} // namespace

void SequenceWindow::replaceAlphas(AssignOrder order) {
    // Refused before the dialog: the files could not be used anyway.
    if (!everyCellHasBitmap(collection(), index_)) {
        errorBox("%s", kEveryBitmapMessage);
        return;
    }
    // No crop option here, unlike importBitmaps.
    std::vector<std::string> paths;
    if (!openFilesDialog("Import Replacement Alphas", paths, kImageFiles) || paths.empty())
        return;
    std::string error;
    if (!replaceSequenceAlphas(collection(), index_, paths, order, error,
                               askTrueColourConversion)) {
        if (!error.empty())
            errorBox("%s", error.c_str());
        return;
    }
    editor_->collectionChanged(page_, CollectionChange::Bitmaps);
    changed(false);
}

void SequenceWindow::replaceAlphasFromPlate() {
    if (!everyCellHasBitmap(collection(), index_)) {
        errorBox("%s", kEveryBitmapMessage);
        return;
    }
    std::string path = safeFileName(sequencePlateName(*sequence(), true));
    if (!openFileDialog("Import Alpha Plate", path, kImageFiles))
        return;
    std::string error;
    if (!replaceSequenceAlphasFromPlate(collection(), index_, path, error,
                                        askTrueColourConversion)) {
        if (!error.empty())
            errorBox("%s", error.c_str());
        return;
    }
    editor_->collectionChanged(page_, CollectionChange::Bitmaps);
    changed(false);
}

// Writes files only, so nothing is reported as changed.
void SequenceWindow::exportFiles(bool alpha) {
    std::string folder;
    int format = 0;
    if (!chooseFolderDialog("Choose a destination folder", folder, &format, nullptr, kImageFiles))
        return;
    const std::vector<DialogFilter>& filters = fileKindFilters(kImageFiles);
    // The chosen filter gives the extension; a format index outside the list (such as -1) falls
    // back to ".bmp".
    const std::string extension = format >= 0 && format < int(filters.size())
                                      ? filterExtension(filters[size_t(format)])
                                      : ".bmp";
    std::vector<std::string> written;
    std::string error;
    if (!exportSequenceBitmaps(collection(), *sequence(), folder, alpha, extension, written, error))
        errorBox("%s", error.c_str());
}

// The first selected cell that is not a shadow, in the order the table lists its selection;
// without one, view 0.
int SequenceWindow::animationView() const {
    for (const CellPosition& cell : selectedPositions())
        if (cell.view != kShadowCell)
            return cell.view;
    return 0;
}

void SequenceWindow::exportAnimation() {
    // Writes a file only: nothing in the collection changes, so there is nothing to undo.
    std::string path = safeFileName(sequence()->name);
    if (!saveFileDialog("Export Animation", path, kAnimationFiles))
        return;
    std::string error;
    // The Show Shadow box decides whether shadows go into the animation.
    if (!exportSequenceAnimation(collection(), index_, animationView(),
                                 showShadow_->state() == kButtonOn, path, error))
        errorBox("%s", error.c_str());
}

// Writes a file only: nothing in the collection changes.
void SequenceWindow::exportPlate(bool alpha) {
    std::string path = safeFileName(sequencePlateName(*sequence(), alpha));
    if (!saveFileDialog(alpha ? "Export Alpha Plate" : "Export Plate", path, kImageFiles))
        return;
    std::string error;
    if (!exportSequencePlate(collection(), *sequence(), path, alpha, error))
        errorBox("%s", error.c_str());
}

} // namespace kel
