/*
 * Lists every stored copy of one tag, named by group and id, in a table window. Its buttons show a
 * copy read-only, compare a copy with the winning copy, or delete the local file so that the
 * archived copy wins again. The window holds the list from tagCopies plus a parallel vector of
 * selection flags. The nested Rows model serves the RowView from both, using the copy's index plus
 * one as its row id. While open, the window listens to the Codex and rebuilds the list on
 * working-set changes or changes to its tag. Each command also rebuilds it before acting. A
 * file-wide list of windows lets showTagCopies raise an open window for the tag instead of making
 * a second one.
 */
#include "tagstore/windows/tagcopieswindow.h"

#include <algorithm>
#include <cstdio>

#include "editors/textconvert.h"
#include "tagstore/archive.h"
#include "tagstore/localops.h"
#include "ui/button.h"
#include "ui/messagebox.h"
#include "ui/root.h"
#include "ui/rowview.h"
#include "ui/testtrace.h"
#include "ui/textwindow.h"

namespace kel {

namespace {

constexpr uint32_t kWindowFlags = kEnabled | kTitleBar | kShadow | kThickBorder | kResizable |
                                  kBackground | kCloseButton | kMaximiseButton;
constexpr int32_t kMargin = 4;
constexpr int32_t kButtonWidth = 150;
constexpr int32_t kButtonHeight = 22;
// Bytes shown of a copy that is not text.
constexpr size_t kDumpBytes = 4096;

// Eight titles and widths, in the same order as the columns of cellText.
const char* const kColumnTitles[] = {"Wins",   "Location", "Kind", "Priority",
                                     "Active", "Size",     "Hash", "Reason"};
const int32_t kColumnWidths[] = {40, 160, 80, 64, 56, 72, 136, 360};

// Every constructed window is added here and removed by closed. tagCopiesWindowOf searches this
// list.
std::vector<TagCopiesWindow*>& windows() {
    static std::vector<TagCopiesWindow*> list;
    return list;
}

// Places the window at the toolkit's next cascade position while keeping the size the constructor
// set, then shows, raises and focuses it.
void placeNew(Widget* window) {
    int32_t x = 0, y = 0;
    cascadePosition(x, y);
    window->setFrame(rectXYWH(x, y, window->frame().width(), window->frame().height()));
    window->setVisible(true);
    window->raise();
    window->setFocus(kFocusProgram);
}

// Copies of these groups are shown through textFromPayload; copies of every other group are shown
// as a hex dump.
bool isTextGroup(TagGroupCode group) {
    return group == kGroupText || group == kGroupStringList || group == kGroupDialogStringList ||
           group == makeTagCode("temp");
}

// Sixteen bytes a line: offset, hexadecimal bytes, printable characters.
std::string hexDump(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Caps the dump at kDumpBytes. A 20-byte payload gives two lines, and the second line's four
    // bytes are padded with twelve blank triplets so the character column stays aligned.
    const size_t shown = std::min(bytes.size(), kDumpBytes);
    for (size_t line = 0; line < shown; line += 16) {
        char text[96];
        int n = std::snprintf(text, sizeof text, "%08zx ", line);
        std::string chars;
        for (size_t i = line; i < line + 16; ++i) {
            if (i < shown) {
                n += std::snprintf(text + n, sizeof text - size_t(n), " %02x", bytes[i]);
                chars += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
            } else {
                n += std::snprintf(text + n, sizeof text - size_t(n), "   ");
            }
        }
        out += std::string(text) + "  " + chars + "\n";
    }
    // The rest is only counted; a 5000-byte payload ends with "(904 more bytes)".
    if (bytes.size() > shown)
        out += "(" + std::to_string(bytes.size() - shown) + " more bytes)\n";
    return out;
}

} // namespace

// ---- Rows ---------------------------------------------------------------------------

void TagCopiesWindow::Rows::children(RowId parent, std::vector<RowId>& out) const {
    // Copies form a flat list: only the root has children.
    if (parent)
        return;
    // Row ids are indices plus one: a refreshed list leaves no dangling id behind.
    for (size_t i = 0; i < window_.copies_.size(); ++i)
        out.push_back(reinterpret_cast<RowId>(i + 1));
}

std::string TagCopiesWindow::Rows::cellText(RowId row, int32_t column) const {
    // Turns the id back into an index. An id outside the list, including 0 which wraps to the
    // largest size_t, gives empty text.
    const size_t index = reinterpret_cast<size_t>(row) - 1;
    if (index >= window_.copies_.size())
        return "";
    const TagCopy& copy = window_.copies_[index];
    switch (column) {
    case 0:
        return copy.winner ? "yes" : "";
    case 1:
        return copy.location;
    case 2:
        return copy.kind;
    case 3:
        // A negative priority shows as a blank cell.
        return copy.priority >= 0 ? std::to_string(copy.priority) : "";
    case 4:
        return copy.active ? "yes" : "no";
    case 5:
        return std::to_string(copy.size);
    case 6:
        return copy.hashed ? hashText(copy.hash) : "unreadable";
    default:
        return copy.reason;
    }
}

bool TagCopiesWindow::Rows::isSelected(RowId row) const {
    const size_t index = reinterpret_cast<size_t>(row) - 1;
    // Uses the same bounds check as cellText, so stale ids read as unselected and setSelected
    // ignores them.
    return index < window_.selected_.size() && window_.selected_[index];
}

void TagCopiesWindow::Rows::setSelected(RowId row, bool selected) {
    const size_t index = reinterpret_cast<size_t>(row) - 1;
    if (index < window_.selected_.size())
        window_.selected_[index] = selected;
}

void TagCopiesWindow::Rows::selectedRows(std::vector<RowId>& out) const {
    for (size_t i = 0; i < window_.selected_.size(); ++i)
        if (window_.selected_[i])
            out.push_back(reinterpret_cast<RowId>(i + 1));
}

// ---- The window ---------------------------------------------------------------------

TagCopiesWindow::TagCopiesWindow(TagGroupCode group, SubgroupId id)
    : Widget(kWindowFlags, nullptr), group_(group), id_(id) {
    // Registers first, so the window can be found as soon as it exists.
    windows().push_back(this);
    table_ = new RowView(kListTable | kListHeader, kVisible | kEnabled, this, &rows_);
    table_->setTitle("Copies Table");
    for (size_t c = 0; c < std::size(kColumnTitles); ++c)
        table_->addViewColumn(kColumnTitles[c], kColumnWidths[c], 0, false);
    // A selection change only re-enables the buttons. Activating a row does the same as "Open
    // Read-Only".
    table_->selectionChanged.connect([this](RowView*) { updateButtons(); }, this);
    table_->rowActivated.connect([this](RowId) { openReadOnly(); }, this);
    open_ = new Button(kVisible | kEnabled, this, "Open Read-Only");
    compare_ = new Button(kVisible | kEnabled, this, "Compare With Winner");
    revert_ = new Button(kVisible | kEnabled, this, "Revert To Archived");
    open_->clicked.connect([this](intptr_t) { openReadOnly(); }, this);
    compare_->clicked.connect([this](intptr_t) { compareWithWinner(); }, this);
    revert_->clicked.connect([this](intptr_t) { revertToArchived(); }, this);
    // listening_ records that the listener was added, so closed drops it once even though both the
    // toolkit and the destructor call closed.
    codexAddListener(this);
    listening_ = true;
    // Sizes the client before refresh fills the table; selectCopy(0) then selects the first copy,
    // or nothing when the list is empty.
    setClientSize(720, 220);
    refresh();
    selectCopy(0);
}

TagCopiesWindow::~TagCopiesWindow() {
    closed();
}

void TagCopiesWindow::closed() {
    if (listening_)
        codexDropListener(this);
    listening_ = false;
    std::erase(windows(), this);
    Widget::closed();
}

int TagCopiesWindow::keyEvent(const Event& event) {
    if (event.pressed() && event.key() == kKeyEscape) {
        close(1);
        return 1;
    }
    return Widget::keyEvent(event);
}

void TagCopiesWindow::resized() {
    // Returns while table_ is unset, since there is nothing to lay out yet.
    if (!table_)
        return;
    const int32_t w = client().width(), h = client().height();
    // The buttons sit in a strip at the bottom and the table fills the space above it. A 220-pixel
    // client puts the buttons at y 194, x 4, 158 and 312, with a 190-pixel table.
    const int32_t buttonsTop = h - kMargin - kButtonHeight;
    table_->setFrame({0, 0, w, std::max(0, buttonsTop - kMargin)});
    Button* buttons[] = {open_, compare_, revert_};
    for (int i = 0; i < 3; ++i)
        buttons[i]->setFrame(rectXYWH(kMargin + i * (kButtonWidth + kMargin), buttonsTop,
                                      kButtonWidth, kButtonHeight));
}

std::string TagCopiesWindow::tagName() const {
    TagEntry* entry = codexFindEntry(group_, id_);
    // Takes the name from the header while the tag is in the Codex; otherwise the id is shown as a
    // tag code.
    return entry ? codexGetHeader(entry).nameString() : tagCodeString(id_);
}

void TagCopiesWindow::refresh() {
    // The selection follows its copy by where it lies, not by its place in the list.
    const int keep = selectedCopy();
    // The kept copy is identified by path and instance kind. If the reloaded list no longer holds
    // that pair, no copy is selected.
    const std::string keptPath = keep >= 0 ? copies_[size_t(keep)].path : "";
    const InstanceKind keptKind =
        keep >= 0 ? copies_[size_t(keep)].instanceKind : InstanceKind::Foundation;
    copies_ = tagCopies(codexFindEntry(group_, id_), true);
    selected_.assign(copies_.size(), false);
    for (size_t i = 0; i < copies_.size() && keep >= 0; ++i)
        if (copies_[i].path == keptPath && copies_[i].instanceKind == keptKind) {
            selected_[i] = true;
            break;
        }
    setTitle(("Copies of " + tagName()).c_str());
    // The model is told first, then the table lays out again, so the relayout reads the new rows.
    rows_.rowsChanged();
    table_->relayout();
    updateButtons();
    if (testTraceOn()) {
        // When test tracing is on, the traced table holds each cell exactly as cellText gives it.
        std::vector<std::vector<std::string>> shown(copies_.size());
        for (size_t i = 0; i < copies_.size(); ++i)
            for (int32_t column = 0; column < int32_t(std::size(kColumnTitles)); ++column)
                shown[i].push_back(rows_.cellText(reinterpret_cast<RowId>(i + 1), column));
        traceTable(title(), shown);
    }
}

// Returns the first selected index, or -1 when none is selected.
int TagCopiesWindow::selectedCopy() const {
    for (size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i])
            return int(i);
    return -1;
}

void TagCopiesWindow::selectCopy(int index) {
    selected_.assign(copies_.size(), false);
    if (index >= 0 && size_t(index) < copies_.size())
        selected_[size_t(index)] = true;
    rows_.rowsChanged();
    table_->relayout();
    updateButtons();
}

void TagCopiesWindow::updateButtons() {
    const int i = selectedCopy();
    const TagCopy* copy = i >= 0 ? &copies_[size_t(i)] : nullptr;
    bool archived = false;
    for (const TagCopy& c : copies_)
        archived = archived || (c.inArchive && c.active);
    // Memory copies can be neither opened nor compared. Compare needs a copy other than the
    // winner, and revert needs a local copy plus an active archived one.
    open_->setEnabled(copy && copy->instanceKind != InstanceKind::Memory);
    compare_->setEnabled(copy && !copy->winner && copy->instanceKind != InstanceKind::Memory);
    revert_->setEnabled(copy && copy->instanceKind == InstanceKind::Local && archived);
}

void TagCopiesWindow::codexChanged(CodexChange change, TagEntry* entry) {
    // A working-set change can move the winner of any tag, so it always triggers a reload. Changes
    // to other tags are ignored.
    if (change == CodexChange::WorkingSetChanged ||
        (entry && entry->group == group_ && entry->subgroupId == id_))
        refresh();
}

void TagCopiesWindow::openReadOnly() {
    refresh(); // the Codex may have changed since the list was made
    const int i = selectedCopy();
    if (i < 0)
        return;
    // Taken by value because the message box runs the loop, and a notification there can rebuild
    // copies_.
    const TagCopy copy = copies_[size_t(i)];
    std::vector<uint8_t> payload;
    std::string error;
    // Any read failure ends the command with the reader's error text.
    if (!readCopyPayload(copy, payload, error)) {
        messageBox("Error", ("The copy could not be read: " + error + ".").c_str(), {"OK"});
        return;
    }
    std::string text;
    if (isTextGroup(group_)) {
        TextLayout layout;
        text = textFromPayload(payload, layout);
    } else {
        text = hexDump(payload);
    }
    showTextWindow(tagName() + " (" + copy.location + ", read-only)", text);
}

void TagCopiesWindow::compareWithWinner() {
    refresh(); // the Codex may have changed since the list was made
    const int i = selectedCopy();
    if (i < 0)
        return;
    const TagCopy copy = copies_[size_t(i)];
    // The first copy flagged as winner is compared against. Nothing happens when there is no
    // winner or when the selected copy is the winner itself.
    auto winner =
        std::find_if(copies_.begin(), copies_.end(), [](const TagCopy& c) { return c.winner; });
    if (winner == copies_.end() || copy.winner)
        return;
    std::vector<uint8_t> mine, theirs;
    std::string error;
    // The winner is read only after the selected copy reads, so error names whichever read failed.
    if (!readCopyPayload(copy, mine, error) || !readCopyPayload(*winner, theirs, error)) {
        messageBox("Error", ("A copy could not be read: " + error + ".").c_str(), {"OK"});
        return;
    }
    // "-" marks this copy's lines and "+" the winner's, in the order of the title; a
    // diff's own header says which is which.
    std::string text = describeDifference(group_, mine, theirs);
    // The "---"/"+++" header is added only when the text starts with bare "- " or "+ " lines. A
    // text that starts otherwise is left as it is.
    if (text.compare(0, 2, "- ") == 0 || text.compare(0, 2, "+ ") == 0)
        text = "--- " + copy.location + "\n+++ " + winner->location + "\n" + text;
    showTextWindow("Compare " + tagName() + ": " + copy.location + " with " + winner->location,
                   text);
}

void TagCopiesWindow::revertToArchived() {
    refresh(); // the Codex may have changed since the list was made
    const int i = selectedCopy();
    // The refresh may have moved or cleared the selection, so the local-kind check runs again.
    if (i < 0 || copies_[size_t(i)].instanceKind != InstanceKind::Local)
        return;
    std::string archived;
    // The first active archived copy is named in the question. When there is none, nothing is
    // asked.
    for (const TagCopy& c : copies_)
        if (c.inArchive && c.active) {
            archived = c.location;
            break;
        }
    if (archived.empty())
        return;
    const std::string name = tagName();
    const std::string question = "Delete the local file of '" + name + "' so that the copy in '" +
                                 archived + "' is used again?";
    if (messageBox("Revert To Archived", question.c_str(), {"Revert", "Cancel"}) != 0)
        return;
    // The question ran the loop: look the tag up again.
    TagEntry* entry = codexFindEntry(group_, id_);
    // The tag may have gone, or lost its local file, while the question was open.
    if (!entry || !entry->localInstance)
        return;
    // Any attachment counts as the tag being open, and the revert is refused.
    if (!entry->attachments.empty()) {
        messageBox("Error", ("'" + name + "' is open in Kel. Close it before reverting.").c_str(),
                   {"OK"});
        return;
    }
    if (!codexDeleteLocalTag(entry))
        messageBox("Error",
                   ("Couldn't delete the local file of '" + name +
                    "'. It might be locked, or in use by another program.")
                       .c_str(),
                   {"OK"});
    // Reloads after both success and failure, so the table shows what is now on disk.
    refresh();
}

TagCopiesWindow* tagCopiesWindowOf(TagGroupCode group, SubgroupId id) {
    // Windows that are already closed are skipped even if they are still in the list.
    for (TagCopiesWindow* window : windows())
        if (window->group() == group && window->id() == id && window->windowState() != kStateClosed)
            return window;
    return nullptr;
}

TagCopiesWindow* showTagCopies(TagEntry* entry) {
    if (!entry)
        return nullptr;
    // Reuses the open window for the tag: it is reloaded, shown, raised and focused.
    if (TagCopiesWindow* open = tagCopiesWindowOf(entry->group, entry->subgroupId)) {
        open->refresh();
        open->setVisible(true);
        open->raise();
        open->setFocus(kFocusProgram);
        return open;
    }
    // The constructor has already registered the window; placeNew only positions and shows it.
    auto* window = new TagCopiesWindow(entry->group, entry->subgroupId);
    placeNew(window);
    return window;
}

Widget* showTextWindow(const std::string& title, const std::string& text) {
    // Each call makes a new text window, so views are never reused or replaced.
    auto* window = new TextWindow(TextWindow::kFlags, "Text", 600, 400);
    window->fill(title, text);
    window->present();
    return window;
}

} // namespace kel
