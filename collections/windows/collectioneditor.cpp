/*
 * A tag editor for collections: it owns the collection and its undo history, puts its seven pages
 * into a tab view, and reads and writes the collection through the collection file routines. A
 * page that changes the collection calls collectionChanged, which records a history step,
 * recomputes the modified mark, and refreshes the other pages and the sequence viewers that depend
 * on the changed part. Undo and redo go through step(), which refreshes by the parts the history
 * reports as changed. The prompt helpers at the end are for the pages' replace, true-colour
 * conversion and new-collection commands.
 */
#include "collections/windows/collectioneditor.h"

#include "collections/collectioncompare.h"
#include "collections/collectionfile.h"
#include "collections/windows/collectionpages.h"
#include "collections/windows/sequenceviewer.h"
#include "ui/dispatch.h"
#include "ui/messagebox.h"
#include "ui/root.h"
#include "ui/tabview.h"
#include "ui/textfield.h"

namespace kel {

// Each page is made a child of the editor's tab view, so the tab view has to exist before any page
// is constructed.
CollectionPage::CollectionPage(CollectionEditor& editor, const char* title)
    : Widget(kVisible, editor.tabs()), editor_(editor) {
    setTitle(title);
}

Collection& CollectionPage::collection() const {
    return editor_.collection();
}

namespace {

constexpr int32_t kKeyY = 89;
constexpr int32_t kKeyZ = 90;

} // namespace

CollectionEditor::CollectionEditor(TagEntry* entry)
    : TagEditor(entry), history_(std::make_unique<CollectionHistory>(collection_)) {
    // Created before the pages, which are built into it.
    tabs_ = new TabView(kVisible, this);
    // Tab order is the order of creation.
    pages_[size_t(CollectionPageId::Bitmaps)] = makeBitmapPage(*this, false);
    pages_[size_t(CollectionPageId::Shadows)] = makeBitmapPage(*this, true);
    pages_[size_t(CollectionPageId::Sequences)] = makeSequencePage(*this);
    pages_[size_t(CollectionPageId::HueChanges)] = makeHueChangePage(*this);
    pages_[size_t(CollectionPageId::ColorTable)] = makeColorTablePage(*this);
    pages_[size_t(CollectionPageId::Flags)] = makeFlagsPage(*this);
    pages_[size_t(CollectionPageId::Optimize)] = makeOptimizePage(*this);
    resized();
}

CollectionEditor::~CollectionEditor() {
    // Viewers are windows of their own: none may outlive the collection it shows.
    closeSequenceViewers(*this);
}

void CollectionEditor::resized() {
    // The tab view covers the whole client area.
    if (tabs_)
        tabs_->setFrame(rectXYWH(0, 0, client().width(), client().height()));
    TagEditor::resized();
}

int CollectionEditor::readData(std::FILE* file, TagHeader& header) {
    std::string error;
    // A read failure is reported through loadFailed under the "Collections" group.
    if (!readCollection(file, header, collection_, true, error))
        return loadFailed("Collections", error);
    // Color maps are refused: the message is shown here, loadFailureReported_ is set, and 0 is
    // returned as a failed load.
    if (collection_.usageFlags & kUsageColorMap) {
        messageBox("Unsupported",
                   "The collection is a color map, which is currently not supported for "
                   "editing.\nUse Vuvidura instead.",
                   {"Close"});
        loadFailureReported_ = true;
        return 0;
    }
    // The loaded state becomes the history's starting point, so nothing before it can be undone.
    history_->reset();
    refreshPages();
    return 1;
}

int CollectionEditor::writeData(std::FILE* file, TagHeader& header) {
    std::string error;
    if (!writeCollection(file, header, collection_, error))
        return saveFailed("Collections", error);
    return 1;
}

std::string CollectionEditor::readBackDifference(const TagHeader& header, const uint8_t* payload,
                                                 size_t size) {
    return collectionReadBack(collection_)(header, payload, size);
}

int CollectionEditor::createTag(TagGroupCode group, const std::string& name) {
    if (!TagEditor::createTag(group, name))
        return 0;
    // A new collection takes its name from the tag header.
    collection_.name = header_.nameString();
    history_->reset();
    refreshPages();
    return 1;
}

int CollectionEditor::save() {
    // Typing in the hue change or sequence window where the save key was pressed.
    applyFocusedField();
    // A change not yet recorded is a step before the save, not part of it.
    history_->record();
    const int result = TagEditor::save();
    // Only a save that returned 1 counts as the clean state.
    if (result == 1)
        history_->markClean();
    return result;
}

int CollectionEditor::readRecoveredData(std::FILE* file, TagHeader& header) {
    if (!readData(file, header))
        return 0;
    // Recovered data matches no saved state, so the clean mark is dropped and the modified mark is
    // recomputed from the history.
    history_->forgetClean();
    followHistory();
    return 1;
}

int CollectionEditor::keyEvent(const Event& event) {
    // Control+Z undoes, while Control+Y or Control+Shift+Z redoes. A handled key returns 1 and any
    // other goes to TagEditor; bitmap windows pass their keys here too.
    if (event.type() == kEventKey && event.pressed() && (event.keyModifiers() & kModControl)) {
        const bool shift = event.keyModifiers() & kModShift;
        if (event.key() == kKeyZ && !shift) {
            undo();
            return 1;
        }
        if (event.key() == kKeyY || (event.key() == kKeyZ && shift)) {
            redo();
            return 1;
        }
    }
    return TagEditor::keyEvent(event);
}

void CollectionEditor::closed() {
    // Viewers go first, then each page closes the windows it opened.
    closeSequenceViewers(*this);
    for (CollectionPage* page : pages_)
        if (page)
            page->closeWindows();
    TagEditor::closed();
}

void CollectionEditor::refreshPages() {
    for (CollectionPage* page : pages_)
        if (page)
            page->refresh();
}

void CollectionEditor::collectionChanged(CollectionPage* from, CollectionChange change,
                                         bool dragMove) {
    // The history step is recorded before the modified mark is recomputed from it.
    history_->record(dragMove);
    followHistory();
    // The page that made the change is skipped, since it has already updated itself.
    auto refresh = [&](CollectionPageId id) {
        if (CollectionPage* p = page(id); p && p != from)
            p->refresh();
    };
    switch (change) {
    case CollectionChange::Bitmaps:
        // Bitmaps moving or going changes what sequences show and what can be merged.
        refresh(CollectionPageId::Bitmaps);
        refresh(CollectionPageId::Shadows);
        refresh(CollectionPageId::Sequences);
        refresh(CollectionPageId::Optimize);
        break;
    case CollectionChange::Sequences:
        // The bitmap pages grey out the bitmaps no sequence uses.
        refresh(CollectionPageId::Bitmaps);
        refresh(CollectionPageId::Shadows);
        refresh(CollectionPageId::Optimize);
        break;
    case CollectionChange::HueChanges:
    case CollectionChange::Palette:
        // Every drawn bitmap goes through the palette with the hue changes applied.
        refresh(CollectionPageId::Bitmaps);
        refresh(CollectionPageId::Shadows);
        refresh(CollectionPageId::Sequences);
        refresh(CollectionPageId::ColorTable);
        break;
    case CollectionChange::Flags:
        break;
    case CollectionChange::Optimize:
        // An optimization refreshes every page, including the one that ran it.
        refreshPages();
        break;
    }
    // Viewers show sequences through the palette: every change but the flags shows there.
    if (change != CollectionChange::Flags)
        refreshSequenceViewers(*this);
}

bool CollectionEditor::undo() {
    return step(false);
}

bool CollectionEditor::redo() {
    return step(true);
}

bool CollectionEditor::step(bool forward) {
    // No step is taken during a drag or under a modal window; false is returned.
    if (dragActive() || topModal())
        return false;
    const uint32_t parts = forward ? history_->redo() : history_->undo();
    followHistory();
    refreshParts(parts);
    // True only when the history changed some part.
    return parts != 0;
}

void CollectionEditor::followHistory() {
    // Another program's newer file keeps the mark: this window's version is not on disk.
    setModified(!history_->isClean() || diskIsNewer());
}

void CollectionEditor::refreshParts(uint32_t parts) {
    if (!parts)
        return;
    // As after a change of each part, and the page that made such a change as well: an
    // undone step was made by none of them.
    std::array<bool, kCollectionPageCount> due{};
    auto mark = [&](std::initializer_list<CollectionPageId> ids) {
        for (CollectionPageId id : ids)
            due[size_t(id)] = true;
    };
    // Undoing a sequence edit, for example, reports kHistorySequences, so Bitmaps, Shadows,
    // Sequences and Optimize are refreshed, wider than collectionChanged does for a sequence
    // change.
    if (parts & (kHistoryBitmaps | kHistorySequences))
        mark({CollectionPageId::Bitmaps, CollectionPageId::Shadows, CollectionPageId::Sequences,
              CollectionPageId::Optimize});
    if (parts & (kHistoryHueChanges | kHistoryPalette))
        mark({CollectionPageId::Bitmaps, CollectionPageId::Shadows, CollectionPageId::Sequences,
              CollectionPageId::HueChanges, CollectionPageId::ColorTable});
    if (parts & kHistoryFlags)
        mark({CollectionPageId::Flags});
    for (size_t i = 0; i < kCollectionPageCount; ++i)
        if (due[i] && pages_[i])
            pages_[i]->refresh();
    // Any changed part other than the flags reaches the sequence viewers.
    if (parts & ~uint32_t(kHistoryFlags))
        refreshSequenceViewers(*this);
}

bool CollectionEditor::optimizationAllowed() const {
    // Optimizing is refused while any page has open windows or any sequence viewer is open.
    for (CollectionPage* page : pages_)
        if (page && page->hasOpenWindows())
            return false;
    return !hasOpenSequenceViewer(*this);
}

void applyFocusedField(Widget* within) {
    auto* field = dynamic_cast<TextField*>(focusWidget());
    // Only a single-line field is applied. With a null within, the focused field anywhere counts;
    // otherwise it must lie inside within.
    if (field && field->mode() != kModeMultiLine && (!within || within->isAncestorOf(field)))
        field->applyEdit();
}

bool askReplacePalette(const std::string& question) {
    // "Replace" is button 0.
    return messageBox("", question.c_str(), {"Replace", "Cancel"}) == 0;
}

TrueColourAnswer askTrueColourConversion(const std::string& question, TrueColourUse use) {
    const std::vector<std::string> labels = {"Convert to the Collection's Colours", "Cancel"};
    bool dither = false;
    // The "Dither" checkbox is offered only for the Colours use, so dither stays false for any
    // other use.
    const int answer = use == TrueColourUse::Colours
                           ? messageBox("", question.c_str(), labels, "Dither", dither)
                           : messageBox("", question.c_str(), labels);
    if (answer != 0)
        return TrueColourAnswer::Cancel;
    return dither ? TrueColourAnswer::ConvertDithered : TrueColourAnswer::Convert;
}

TagEditor* makeCollectionEditor(TagEntry* entry) {
    TagEditor* editor = new CollectionEditor(entry);
    // The editor opens with a 575 x 360 client area.
    editor->setClientSize(575, 360);
    return editor;
}

void newCollectionCommand() {
    std::string name;
    // Any answer but the first button cancels.
    if (inputBox("Enter Name for Collection", name, "Create Collection", "Cancel") != 0)
        return;
    // An empty name is refused with a message, and no tag is created.
    if (name.empty()) {
        messageBox("Not Created", "You must specify a name to create a collection.", {"OK"});
        return;
    }
    newTag(kGroupCollection, name);
}

} // namespace kel
