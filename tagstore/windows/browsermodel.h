// The archive browser's model: the two archive lists with their selections, the rows of
// the tag tree (group rows and tag rows with a copy of each winning header), the sort
// order of the columns, and the commands of the window. Plain data over the Codex: no
// window, no font, so that it is tested without a display.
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

#include "tagstore/codex.h"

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

struct TagRow {
    TagHeader header;          // a copy of the winning instance's header
    TagEntry* entry = nullptr; // valid while the row exists (removed on kind 4)
    GroupRow* group = nullptr;
    bool hidden = false;   // dimmed; "Open" does nothing for it
    bool hasLocal = false; // has a local file (orange)
    bool selected = false;
    uint32_t colour = kRowWhite;
    uint32_t mark = 0; // the generation of the last refresh that showed it
    // The large-collection probe, made once per header: the 32-bit word after the first
    // 4 payload bytes, used as user data for the hidden test.
    bool probed = false;
    uint32_t probedUserData = 0;
};

struct GroupRow {
    TagGroupCode group = 0;
    std::string displayName;
    bool hasEditor = false; // dimmed when the group has no editor factory
    bool expanded = false;
    bool selected = false;
    bool sorted = true;        // false: the tag rows are to be sorted when next shown
    std::vector<TagRow*> tags; // in sort order once sorted
    uint32_t colour = kRowWhite;
    std::string label() const; // "%s (%d)"
};

// One line of the tree as drawn: a group row, or a tag row under an expanded group.
struct TreeLine {
    GroupRow* group = nullptr;
    TagRow* tag = nullptr; // null for a group line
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
    // The tree's rows or the lists changed (the view lays itself out again).
    std::function<void()> changed;
};

class BrowserModel {
  public:
    BrowserModel();
    ~BrowserModel();
    BrowserModel(const BrowserModel&) = delete;
    BrowserModel& operator=(const BrowserModel&) = delete;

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

    size_t groupCount() const { return groups_.size(); }
    size_t tagRowCount() const { return rows_.size(); }
    const std::vector<GroupRow*>& groups() const { return sortedGroups_; }
    GroupRow* findGroupRow(TagGroupCode group) const;
    TagRow* findTagRow(const TagEntry* entry) const;
    TagRow* findTagRow(TagGroupCode group, SubgroupId id) const;

    // Lines as drawn (group rows, tag rows of expanded groups), rebuilt once per change.
    const std::vector<TreeLine>& lines();
    void expand(GroupRow* group, bool expanded);
    void expandAll(bool expanded);

    // Sorting: the column ranks (rank 0 first) and the descending flags.
    const std::vector<int>& sortRanks() const { return ranks_; }
    bool descending(int column) const { return descending_[size_t(column)]; }
    // A click on a column title: toggles its direction; a column that was not primary
    // becomes primary and the others move down one rank, keeping their order.
    void clickColumn(int column);

    // Tree selection, by line index.
    void selectLine(size_t line, bool extend = false, bool toggle = false);
    void selectLineRange(size_t from, size_t to);
    void selectAllLines();
    void clearTreeSelection();
    // The selected tag rows, in tree order.
    std::vector<TagRow*> selectedTags() const;
    bool hasSelectedTag() const;
    // The current line (keyboard focus), or -1.
    long currentLine() const;
    void setCurrentLine(long line);

    // --- Tag commands on the selected tag rows.
    void openSelection();
    void infoSelection();
    void copySelectionToLocal();
    void duplicateSelection();
    void deleteSelection();
    // Keys of the tree: Enter, Delete, Control with O, I, K, D, T, and Left / Right to
    // collapse and expand. Returns true when the key was used.
    bool treeKey(int32_t key, int32_t modifiers);

    // Type-to-find: typed characters collect into a prefix (cleared after 0.5 seconds
    // without typing); the first line from the current one onwards (then from the top)
    // whose label (a group's "%s (%d)", a tag's name) starts with it is chosen. Typing the
    // same letter twice steps to the next line starting with that letter.
    void typeToFind(char c, double now);
    const std::string& findPrefix() const { return findPrefix_; }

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
    // The tag rows that are selected, as (group, id) keys, so that they can be looked
    // up again after a message box, which runs the main loop.
    std::vector<std::pair<TagGroupCode, SubgroupId>> selectedKeys() const;
    // A tag whose local file was removed behind our back: the folder is read again (the
    // row goes, or shows the archived copy) and the user is told the file is gone.
    void reportGoneFile(const std::string& name);

    std::vector<ArchiveRow> active_;
    std::vector<ArchiveRow> inactive_;
    std::unordered_map<TagGroupCode, std::unique_ptr<GroupRow>> groups_;
    std::vector<GroupRow*> sortedGroups_;
    std::unordered_map<const TagEntry*, std::unique_ptr<TagRow>> rows_;
    std::vector<TreeLine> lines_;
    bool linesValid_ = false;
    long current_ = -1;
    const void* currentRow_ = nullptr; // the row of the current line, kept across changes
    bool showHidden_ = false;
    std::vector<int> ranks_;
    std::vector<bool> descending_;
    size_t probes_ = 0;
    std::string findPrefix_;
    double lastTyped_ = -1e9;
    uint32_t generation_ = 0; // of the last refresh; rows it reached carry it
    bool bulk_ = false;       // inside a refresh: groups are sorted once at its end
};

} // namespace kel
