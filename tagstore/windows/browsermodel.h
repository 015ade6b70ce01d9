// The archive browser's model: the two archive lists with their selections, the rows of
// the tag tree (group rows and tag rows with a copy of each winning header), and the
// commands of the window. The tree is a RowModel shown by the toolkit's row view, which
// owns the current row, the column ranks, type-to-find and the keys; this model keeps the
// rows, their order and their selection flags. Plain data over the Codex: no window, no
// font, so that it is tested without a display.
//
// Rows are built once per change: a refresh walks the tags to show once, a Codex
// notification touches one row. No column ever reads a payload, except the one probe of
// large collection tags whose user data is 0 (made once per header, not per frame).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/progress.h"
#include "base/undo.h"
#include "tagstore/codex.h"
#include "ui/rowmodel.h"

namespace kel {

// The columns of the tag tree, in header order.
enum TagColumn : int {
    kColumnIdentifier,
    kColumnFlags,
    kColumnType,
    kColumnName,
    kColumnGroup,
    kColumnTag,
    kColumnOffset,
    kColumnSize,
    kColumnUserData,
    kColumnVersion,
    kColumnFoundationIndex,
    kColumnOwnerIndex,
    kColumnGame,
    kTagColumnCount,
};
const char* tagColumnTitle(int column);
int tagColumnPixelWidth(int column); // "Name" 256, the others 96
// The header field of a column as shown: "%d", four characters, "0x%x" or the name.
std::string formatTagCell(const TagHeader& header, int column);
// Compares one column of two headers: negative, 0 or positive. Names compare without
// regard to case, codes as unsigned numbers, signed fields as signed numbers.
int compareTagCell(const TagHeader& a, const TagHeader& b, int column);

// RGB colours of rows, 0xRRGGBB.
constexpr uint32_t kRowWhite = 0xFFFFFF;
constexpr uint32_t kRowOrange = 0xFF9000; // the tag has a local file
constexpr uint32_t halveColour(uint32_t rgb) {
    return (rgb >> 1) & 0x7F7F7F;
}

// A row of an archive list: an archive, or one of the three tag sets of the active list.
enum class ArchiveRowKind { kArchive, kLocal, kFoundation, kCombined };
struct ArchiveRow {
    ArchiveRowKind kind = ArchiveRowKind::kArchive;
    Archive* archive = nullptr; // kArchive only
    std::string label;
    bool selected = false;
};

struct GroupRow;

// What group rows and tag rows share: the tree's row ids point to it.
struct BrowserRow {
    explicit BrowserRow(bool isGroup) : isGroup(isGroup) {}
    const bool isGroup;
    bool selected = false;
    uint32_t colour = kRowWhite;
};

struct TagRow : BrowserRow {
    TagRow() : BrowserRow(false) {}
    TagHeader header;          // a copy of the winning instance's header
    TagEntry* entry = nullptr; // valid while the row exists (removed on kind 4)
    GroupRow* group = nullptr;
    bool hidden = false;   // dimmed; "Open" does nothing for it
    bool hasLocal = false; // has a local file (orange)
    uint32_t mark = 0;     // the generation of the last refresh that showed it
    bool matches = true;   // passes the filter (always, without one)
    // The large-collection probe, made once per header: the 32-bit word after the first
    // 4 payload bytes, used as user data for the hidden test.
    bool probed = false;
    uint32_t probedUserData = 0;
};

struct GroupRow : BrowserRow {
    GroupRow() : BrowserRow(true) {}
    TagGroupCode group = 0;
    std::string displayName;
    bool hasEditor = false; // dimmed when the group has no editor factory
    bool expanded = false;
    bool sorted = true;        // false: the tag rows are to be sorted when next shown
    std::vector<TagRow*> tags; // in sort order once sorted
    // With a filter: the tag rows that pass it, and whether the user collapsed the group
    // while filtering (filtered groups show their matches expanded).
    bool filtering = false;
    size_t matching = 0;
    bool filterCollapsed = false;
    std::string label() const; // "%s (%d)", the count of matches while filtering
};

// What the commands need from the windows; each may be empty in tests.
struct BrowserHooks {
    // A modal message box; returns the index of the chosen button.
    std::function<int(const std::string& title, const std::string& text,
                      const std::vector<std::string>& buttons)>
        ask;
    // The folder chooser; false when cancelled.
    std::function<bool(const std::string& title, std::string& folder)> chooseFolder;
    // Opens the tag's editor (or raises the open one).
    std::function<void(TagEntry* entry)> openTag;
    // Raises the tag's open information window (its "info" attachment) or opens one.
    std::function<void(TagEntry* entry)> showInfo;
    // Progress of a long command (titled); empty: none is shown.
    std::function<std::unique_ptr<ProgressDisplay>(const std::string& title)> progress;
    // Shows the window listing every stored copy of the tag ("Show Copies").
    std::function<void(TagEntry* entry)> showCopies;
    // The tree's rows or the lists changed (the view lays itself out again).
    std::function<void()> changed;
};

class BrowserModel : public RowModel {
  public:
    BrowserModel();
    ~BrowserModel() override;

    BrowserHooks hooks;

    // Restores the working set from the preference, fills both lists, selects
    // "combined", applies and saves the working set and fills the tree.
    void create();

    // --- Archive lists.
    const std::vector<ArchiveRow>& activeRows() const { return active_; }
    const std::vector<ArchiveRow>& inactiveRows() const { return inactive_; }
    // Selection: extend keeps the others; toggle flips the row.
    void selectActive(size_t index, bool extend = false);
    void selectInactive(size_t index, bool extend = false);
    // Sets one row's flag and nothing else (the lists' views select this way; the owner
    // refreshes the tree once the selection is complete).
    void setArchiveSelected(bool activeList, size_t index, bool selected);
    void clearSelection(bool activeList);
    // Working set commands of either list.
    void defaultWorkingSet();
    bool canMoveSelection(bool activeList) const;
    void deactivateSelection();
    void activateSelection();
    // Exactly one row is selected and it is an archive.
    bool canDisassemble(bool activeList) const;
    // Asks for a folder and unpacks the selected archive; false when nothing was done.
    bool disassembleSelection(bool activeList);

    // --- The tree.
    // Recomputes which tags are shown and brings every row up to date.
    void refresh();
    // A Codex notification.
    void notify(TagEntry* entry, CodexChange change);
    bool showHiddenGroups() const { return showHidden_; }
    void toggleHiddenGroups();

    // The filter: only tags whose name, group (code or name) or id contains the text,
    // without regard to case, are listed; groups without such a tag disappear. Empty
    // lists everything. Applied at once; a longer text that contains the previous one
    // only tests the rows that still match.
    void setFilter(const std::string& text);
    const std::string& filter() const { return filter_; }
    bool filtering() const { return !filter_.empty(); }
    // Brings the rows' matches up to date after rows came, went or changed (listing the
    // rows does it too).
    void updateFilter() const {
        if (filterStale_)
            applyFilter(false);
    }

    size_t groupCount() const { return groups_.size(); }
    size_t tagRowCount() const { return rows_.size(); }
    const std::vector<GroupRow*>& groups() const { return sortedGroups_; }
    GroupRow* findGroupRow(TagGroupCode group) const;
    TagRow* findTagRow(const TagEntry* entry) const;
    TagRow* findTagRow(TagGroupCode group, SubgroupId id) const;

    void expand(GroupRow* group, bool expanded);
    void expandAll(bool expanded);

    // Sorting: tag rows by the ranked columns (name first, then the columns in header
    // order, until a view sets another order); groups by display name.
    static SortOrder defaultSortOrder();
    const SortOrder& sortOrder() const { return order_; }

    // Tree selection.
    void clearTreeSelection();
    // The selected tag rows, in tree order.
    std::vector<TagRow*> selectedTags() const;
    bool hasSelectedTag() const;
    // The tag row of a tree row id, or null for a group row.
    static TagRow* tagOf(RowId row);

    // --- The tree as a RowModel.
    void children(RowId parent, std::vector<RowId>& out) const override;
    RowId parentOf(RowId row) const override;
    bool isExpandable(RowId row) const override;
    bool isExpanded(RowId row) const override;
    bool setExpanded(RowId row, bool expanded) override;
    std::string label(RowId row) const override;
    bool hasCells(RowId row) const override;
    std::string cellText(RowId row, int32_t column) const override;
    RowLook look(RowId row) const override;
    int compareCells(RowId a, RowId b, int32_t column) const override;
    void sort(const SortOrder& order) override;
    bool isSelected(RowId row) const override;
    void setSelected(RowId row, bool selected) override;
    void selectedRows(std::vector<RowId>& out) const override;
    bool clearSelected() override;

    // --- Tag commands on the selected tag rows.
    void openSelection();
    // Opens one tag row's tag unless the row is hidden.
    void openRow(const TagRow* row);
    // Opens the tags of the rows as one command: hidden rows do not open, and those of
    // groups without an editor are told of in one message ("Kel has no editor for Units;
    // Control+L shows its copies").
    void openRows(const std::vector<const TagRow*>& rows);
    void infoSelection();
    // "Show Copies" for the first selected tag row.
    void copiesOfSelection();
    void copySelectionToLocal();
    void duplicateSelection();
    // Asks, then moves the selected tags' local files to the trash (base/trash.h), the
    // question saying where they go; one undoable step.
    void deleteSelection();
    // Undo puts the files of the last deletion back (the tree shows them again once the
    // local folder is read, at the next look); redo moves them to the trash again. A file
    // that cannot go back or away is named with the reason in one box. False when there
    // was nothing to undo or redo.
    bool undoDeletion();
    bool redoDeletion();
    bool canUndoDeletion() const { return deletions_.canUndo(); }
    bool canRedoDeletion() const { return deletions_.canRedo(); }
    // The Control shortcuts of the tag commands: O, I, K, D, L and T, and Z (undo), Y and
    // Shift+Z (redo) of deletions. Returns true when the key was used.
    bool commandKey(int32_t key, int32_t modifiers);

    // Number of payload probes made since creation (benchmarks and tests).
    size_t probeCount() const { return probes_; }

  private:
    void fillLists();
    void apply();
    bool shouldShow(const TagEntry* entry) const;
    TagRow* addOrUpdate(TagEntry* entry);
    void removeRow(TagEntry* entry);
    GroupRow* groupRowFor(TagGroupCode group);
    void removeGroupIfEmpty(GroupRow* group);
    void computeHidden(TagRow& row);
    void sortGroup(GroupRow& group);
    void sortGroups();
    void insertSorted(GroupRow& group, TagRow* row);
    bool rowLess(const TagRow* a, const TagRow* b) const;
    void structureChanged();
    void tellChanged();
    // Recomputes every row's match (narrowing: only rows that matched before).
    void applyFilter(bool narrowing) const;
    bool rowMatches(const TagRow& row) const;
    // The tag rows that are selected, as (group, id) keys, so that they can be looked
    // up again after a message box, which runs the main loop.
    std::vector<std::pair<TagGroupCode, SubgroupId>> selectedKeys() const;
    // A tag whose local file was removed behind our back: the folder is read again (the
    // row goes, or shows the archived copy) and the user is told the file is gone.
    void reportGoneFile(const std::string& name);
    friend class DeletionStep;
    // One box naming every failure of a step (nothing when there is none).
    void reportFailures(const std::string& title, const std::vector<std::string>& failures);

    std::vector<ArchiveRow> active_;
    std::vector<ArchiveRow> inactive_;
    std::unordered_map<TagGroupCode, std::unique_ptr<GroupRow>> groups_;
    std::vector<GroupRow*> sortedGroups_;
    std::unordered_map<const TagEntry*, std::unique_ptr<TagRow>> rows_;
    bool showHidden_ = false;
    SortOrder order_;
    size_t probes_ = 0;
    uint32_t generation_ = 0; // of the last refresh; rows it reached carry it
    bool bulk_ = false;       // inside a refresh: groups are sorted once at its end
    std::string filter_;      // lower case
    // Rows added or changed since the filter was last applied: it is applied again before
    // the rows are next listed.
    mutable bool filterStale_ = false;
    UndoHistory deletions_; // the deletions, each step the tags of one Delete
};

} // namespace kel
