// The editor window of sprite collections (".256"): one Collection shown in seven tabbed
// pages. Each page is a CollectionPage; a page changes the collection directly and then
// tells the editor what kind of change it made, and the editor marks itself modified and
// refreshes the pages that show what changed.
//
// Every reported change is a step of the editor's undo history (Control+Z undoes,
// Control+Y or Control+Shift+Z redoes): the modified mark follows the history, so undoing
// back to the saved state clears it and redoing past it sets it again.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "collections/collection.h"
#include "collections/imageimport.h"
#include "collections/windows/collectionhistory.h"
#include "editors/windows/tageditor.h"

namespace kel {

class TabView;
class CollectionEditor;

// What a page changed, so the editor knows which other pages to refresh.
enum class CollectionChange {
    Bitmaps,    // bitmaps added, removed, replaced, renamed, moved or cropped
    Sequences,  // sequences or their frames and views (which bitmaps are used)
    HueChanges, // hue changes (how bitmaps are drawn)
    Palette,    // colour table entries (how bitmaps are drawn)
    Flags,      // usage flags
    Optimize,   // a whole-collection command of the Optimize page
};

// The pages in tab order.
enum class CollectionPageId {
    Bitmaps,
    Shadows,
    Sequences,
    HueChanges,
    ColorTable,
    Flags,
    Optimize,
};
constexpr size_t kCollectionPageCount = 7;

// One page of the editor. Pages read the collection through their editor and re-read it
// in refresh; they never keep pointers into it across a refresh.
class CollectionPage : public Widget {
  public:
    CollectionPage(CollectionEditor& editor, const char* title);

    // Re-reads the collection (after loading and after another page's change).
    virtual void refresh() {}
    // Whether a window this page opened (a bitmap, sequence or hue change window) is open.
    virtual bool hasOpenWindows() const { return false; }
    // Closes the windows this page opened (the editor is closing).
    virtual void closeWindows() {}
    // Whether a window this page opened shows the bitmap (the open-bitmap guard).
    virtual bool showsBitmap(const CollectionBitmap*) const { return false; }

    CollectionEditor& editor() const { return editor_; }
    Collection& collection() const;

  private:
    CollectionEditor& editor_;
};

class CollectionEditor : public TagEditor {
  public:
    explicit CollectionEditor(TagEntry* entry);
    ~CollectionEditor() override;

    int readData(std::FILE* file, TagHeader& header) override;
    int writeData(std::FILE* file, TagHeader& header) override;
    // A new collection: empty, with a black palette, named after its tag.
    int createTag(TagGroupCode group, const std::string& name) override;
    bool canSave() const override { return true; }
    std::string readBackDifference(const TagHeader& header, const uint8_t* payload,
                                   size_t size) override;
    // A successful save makes the state now the history's clean point.
    int save() override;
    // Recovered work: the history starts at it, with no clean point.
    int readRecoveredData(std::FILE* file, TagHeader& header) override;
    std::string editorKind() const override { return "Collection Editor"; }
    void closed() override;
    void resized() override;
    // Control+Z undoes, Control+Y and Control+Shift+Z redo; the rest goes to the base.
    int keyEvent(const Event& event) override;

    Collection& collection() { return collection_; }
    const Collection& collection() const { return collection_; }
    TabView* tabs() const { return tabs_; }
    CollectionPage* page(CollectionPageId id) const { return pages_[size_t(id)]; }

    // Called by a page after it changed the collection: records the change as an undo step,
    // marks the editor modified and refreshes the pages that depend on what changed.
    // dragMove: the change is one move of a mouse drag begun with beginDragChanges; the
    // moves of one drag make one step.
    void collectionChanged(CollectionPage* from, CollectionChange change, bool dragMove = false);
    // A drag that changes the collection as it moves begins: its first move starts a step.
    void beginDragChanges() { history_->endSeries(); }
    // Undo and redo one step, refreshing every page that shows what it changed; false when
    // there was nothing to do. Ignored (false) while a mouse drag or a modal box runs.
    bool undo();
    bool redo();
    CollectionHistory& history() { return *history_; }
    // Refreshes every page.
    void refreshPages();
    // The Optimize page's collection-changing commands are allowed only while no bitmap,
    // sequence or sequence viewer window of this editor is open.
    bool optimizationAllowed() const;

  private:
    // Undo (or redo, forward) as the keys do.
    bool step(bool forward);
    // Refreshes the pages that show the parts (kHistory* bits) after an undo or redo.
    void refreshParts(uint32_t parts);
    // The modified mark as the history says.
    void followHistory();

    Collection collection_;
    std::unique_ptr<CollectionHistory> history_;
    TabView* tabs_ = nullptr;
    std::array<CollectionPage*, kCollectionPageCount> pages_{};
};

// Applies typing not yet applied in the focused single-line field, as leaving the field
// would, when the field lies in `within` (any field with none): before a save, and before
// a window of the editor closes, so that what was typed is not lost.
void applyFocusedField(Widget* within = nullptr);

// The questions of imports from image files, as every window of the editor asks them:
// the colours that do not fit ("Replace" or "Cancel"), and true-colour images ("Convert
// to the Collection's Colours" or "Cancel", with the check box "Dither", off at first,
// for colours; alpha masks have no use for it).
bool askReplacePalette(const std::string& question);
TrueColourAnswer askTrueColourConversion(const std::string& question, TrueColourUse use);

// The ".256" editor's factory: a CollectionEditor, its client area 575 by 360.
TagEditor* makeCollectionEditor(TagEntry* entry);

// "New Collection" of the File menu: asks for the name ("Enter Name for Collection"),
// refuses an empty one ("Not Created"), and opens the editor of a new collection tag,
// which lives in memory until its first save.
void newCollectionCommand();

} // namespace kel
