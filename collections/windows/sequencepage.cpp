/*
 * Implements the Sequences page. Rows adapts the collection's sequences to the RowView table,
 * reading names and the selection by position through the page. The commands edit the collection
 * through the sequence-edit functions, and each one that changes the list ends in changed(). That
 * call rebuilds the rows, reselects by position, refreshes the page's sequence windows, tells the
 * editor and refreshes the sequence viewers. The selection is held as sequence addresses that are
 * only compared, so rebuildRows prunes those no longer in the collection before the table reads
 * them again.
 */
#include "collections/windows/sequencepage.h"

#include <algorithm>

#include "collections/sequenceedit.h"
#include "collections/windows/collectionpages.h"
#include "collections/windows/sequenceviewer.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/rowview.h"
#include "ui/textfield.h"

namespace kel {

namespace {

// Menu item ids: buildContextMenu gives them to the items, popUpMenu returns the one chosen, and
// menuChosen dispatches on it.
constexpr int32_t kRenameId = 1;
constexpr int32_t kDuplicateId = 2;
constexpr int32_t kDeleteId = 3;
constexpr int32_t kNewId = 4;

} // namespace

// --- Rows ----------------------------------------------------------------------------

std::string SequencePage::Rows::label(RowId row) const {
    return page_.rowName(rowOf(row));
}

std::string SequencePage::Rows::cellText(RowId row, int32_t) const {
    return page_.rowName(rowOf(row));
}

bool SequencePage::Rows::isSelected(RowId row) const {
    // The row becomes its sequence, which is then looked up in selected_ by address; a row past
    // the end gives null and reads as not selected.
    const Sequence* s = sequenceAt(page_.collection(), rowOf(row));
    return s &&
           std::find(page_.selected_.begin(), page_.selected_.end(), s) != page_.selected_.end();
}

void SequencePage::Rows::setSelected(RowId row, bool selected) {
    const Sequence* s = sequenceAt(page_.collection(), rowOf(row));
    if (!s)
        return;
    // Erasing before pushing keeps each sequence in selected_ at most once, even when the table
    // selects the same row twice.
    std::erase(page_.selected_, s);
    if (selected)
        page_.selected_.push_back(s);
}

// Only the name column (0) can be edited; for any other column or a row with no sequence, the
// CellEdit goes back as default-constructed.
CellEdit SequencePage::Rows::beginEdit(RowId row, int32_t column) const {
    CellEdit edit;
    const Sequence* s = sequenceAt(page_.collection(), rowOf(row));
    if (!s || column != 0)
        return edit;
    edit.editable = true;
    edit.column = 0;
    edit.fieldKind = kFieldText;
    edit.maxLength = kItemNameLength;
    edit.text = s->name;
    return edit;
}

// True is returned whenever the row and column are valid, even when renameSequence refuses the
// text; changed() runs only for a rename that took, and it reselects the renamed row.
bool SequencePage::Rows::endEdit(RowId row, int32_t column, const std::string& text) {
    Sequence* s = sequenceAt(page_.collection(), rowOf(row));
    if (!s || column != 0)
        return false;
    if (renameSequence(*s, text))
        page_.changed({rowOf(row)});
    return true;
}

// --- The page ------------------------------------------------------------------------

SequencePage::SequencePage(CollectionEditor& editor) : CollectionPage(editor, "Sequences") {
    // Multi-select and drag-reorder flags let several rows be deleted together and a row be
    // dropped at an insertion line, which reaches moveRow.
    table_ = new RowView(kListTable | kListHeader | kListMultiSelect | kListDragReorder,
                         kVisible | kEnabled, this, &model_);
    table_->setTitle("Sequences Table");
    table_->addViewColumn("Name", 256, 0, false);
    // Collection order is what the table shows and what dragging a row changes.
    table_->setSortable(false);
    // connectTable sends row activation to openWindow and a dropped row to moveRow, both as row
    // positions.
    Rows::connectTable(table_, this);
    table_->contextMenu.connect(
        [this](std::pair<int32_t, int32_t> at) { showContextMenu(at.first, at.second); }, this);
    table_->deleteRequested.connect([this](RowView*) { removeSelected(); }, this);
    resized();
}

SequencePage::~SequencePage() {
    // Iterates a copy: closing a window runs its onClosed, which erases it from windows_ while the
    // loop would still be walking that vector.
    for (SequenceWindow* window : std::vector<SequenceWindow*>(windows_)) {
        window->detach();
        window->close(0);
    }
    windows_.clear();
}

void SequencePage::resized() {
    Widget::resized();
    if (table_)
        table_->setFrame({0, 0, client().width(), client().height()});
}

std::string SequencePage::rowName(int row) const {
    const Sequence* s = sequenceAt(collection(), row);
    return s ? s->name : std::string();
}

// Rows come out in ascending collection order, whatever the order of selection; for example,
// selected_ holding the sequences at 3 and then 1 gives {1, 3}.
std::vector<int> SequencePage::selectedRows() const {
    std::vector<int> out;
    for (int row = 0; row < rowCount(); ++row)
        if (std::find(selected_.begin(), selected_.end(),
                      collection().sequences[size_t(row)].get()) != selected_.end())
            out.push_back(row);
    return out;
}

// Replaces the selection; rows without a sequence are dropped. The first row, if it exists,
// becomes the current row and is scrolled into view.
void SequencePage::selectRows(const std::vector<int>& rows) {
    selected_.clear();
    for (int row : rows)
        if (const Sequence* s = sequenceAt(collection(), row))
            selected_.push_back(s);
    if (!rows.empty() && sequenceAt(collection(), rows.front())) {
        table_->setCurrentRow(Rows::idOf(rows.front()));
        table_->ensureRowVisible(Rows::idOf(rows.front()));
    }
    table_->invalidateClient();
}

void SequencePage::rebuildRows() {
    // Selected sequences that have gone are forgotten (addresses compared only).
    std::erase_if(selected_, [this](const Sequence* s) { return collection().indexOf(s) < 0; });
    // The model is told before the table relayouts, so the relayout reads the new row count.
    model_.rowsChanged();
    table_->relayout();
}

void SequencePage::refresh() {
    rebuildRows();
    for (SequenceWindow* window : windows_)
        window->refresh();
}

// Rows are rebuilt before selecting, so the positions in select refer to the new list. An empty
// select clears the selection.
void SequencePage::changed(const std::vector<int>& select) {
    rebuildRows();
    selectRows(select);
    for (SequenceWindow* window : windows_)
        window->refresh();
    editor().collectionChanged(this, CollectionChange::Sequences);
    refreshSequenceViewers(editor());
}

bool SequencePage::hasOpenWindows() const {
    return !windows_.empty() || hasOpenSequenceViewer(editor());
}

void SequencePage::closeWindows() {
    for (SequenceWindow* window : std::vector<SequenceWindow*>(windows_))
        window->close(0);
    closeSequenceViewers(editor());
}

// One window per sequence: an open window showing the same sequence address is raised and returned
// instead of a second one being made.
SequenceWindow* SequencePage::openWindow(int row) {
    const Sequence* s = sequenceAt(collection(), row);
    if (!s)
        return nullptr;
    for (SequenceWindow* window : windows_)
        if (window->sequence() == s) {
            window->raise();
            return window;
        }
    auto* window = new SequenceWindow(editor(), *this, row);
    // onClosed keeps windows_ to open windows only, which hasOpenWindows and the deletion check
    // rely on.
    window->onClosed = [this](SequenceWindow* closed) { std::erase(windows_, closed); };
    windows_.push_back(window);
    window->setVisible(true);
    window->raise();
    return window;
}

// --- Commands ------------------------------------------------------------------------

void SequencePage::newSequence() {
    std::string error;
    // A negative index means failure, with the reason left in error.
    const int index = addNewSequence(collection(), error);
    if (index < 0) {
        errorBox("%s", error.c_str());
        return;
    }
    changed({index});
}

void SequencePage::duplicate() {
    const std::vector<int> rows = selectedRows();
    // Duplicating needs exactly one selected row, matching the menu's enabling; any other count
    // does nothing.
    if (rows.size() != 1)
        return;
    std::string error;
    const int index = duplicateSequence(collection(), rows.front(), error);
    if (index < 0) {
        errorBox("%s", error.c_str());
        return;
    }
    changed({index});
}

void SequencePage::rename() {
    const std::vector<int> rows = selectedRows();
    // Renaming starts an in-place edit of the name cell; the new name arrives through
    // Rows::endEdit.
    if (rows.size() == 1)
        table_->editCell(Rows::idOf(rows.front()), 0);
}

void SequencePage::removeSelected() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    // Deletion is refused as a whole when any selected sequence has a window or a viewer open; the
    // first such sequence is named and nothing is deleted.
    for (int row : rows) {
        const Sequence* s = sequenceAt(collection(), row);
        const bool windowOpen = std::any_of(windows_.begin(), windows_.end(),
                                            [s](SequenceWindow* w) { return w->sequence() == s; });
        if (s && (windowOpen || hasOpenSequenceViewer(editor(), row))) {
            messageBox("Error", sequenceOpenMessage(*s).c_str(), {"OK"});
            return;
        }
    }
    // messageBox returns the index of the button pressed, so 0 is "Delete".
    if (messageBox("Confirm Delete", deleteSequencesQuestion(int(rows.size())).c_str(),
                   {"Delete", "Cancel"}) != 0)
        return;
    deleteSequences(collection(), rows);
    // The deleted positions no longer mean anything, so the selection is emptied.
    changed({});
}

void SequencePage::moveRow(int row, int line) {
    if (!sequenceAt(collection(), row) || line < 0)
        return;
    const int target = std::min(line, rowCount());
    const Sequence* moved = sequenceAt(collection(), row);
    // An empty result from moveSequenceTo stands for no move, and then nothing is refreshed or
    // reported.
    if (moveSequenceTo(collection(), row, target).empty())
        return;
    changed({collection().indexOf(moved)});
}

// --- Context menu --------------------------------------------------------------------

Menu* SequencePage::buildContextMenu() {
    // Items are enabled by the selection count: Rename and Duplicate need exactly one row, Delete
    // at least one, and New Sequence is always available.
    const size_t selected = selectedRows().size();
    Menu* menu = newMenu(false);
    addMenuItem(menu, "Rename", nullptr, kRenameId, selected == 1);
    addMenuItem(menu, "Duplicate", nullptr, kDuplicateId, selected == 1);
    addMenuItem(menu, "Delete", nullptr, kDeleteId, selected >= 1);
    addMenuSeparator(menu, nullptr);
    addMenuItem(menu, "New Sequence", nullptr, kNewId, true);
    return menu;
}

void SequencePage::menuChosen(int32_t id) {
    switch (id) {
    case kRenameId:
        rename();
        break;
    case kDuplicateId:
        duplicate();
        break;
    case kDeleteId:
        removeSelected();
        break;
    case kNewId:
        newSequence();
        break;
    default:
        break;
    }
}

void SequencePage::showContextMenu(int32_t x, int32_t y) {
    Menu* menu = buildContextMenu();
    // A negative id means the menu was dismissed. The menu is closed before the command runs.
    const int32_t id = popUpMenu(menu, x, y);
    menu->close(0);
    if (id >= 0)
        menuChosen(id);
}

CollectionPage* makeSequencePage(CollectionEditor& editor) {
    return new SequencePage(editor);
}

} // namespace kel
