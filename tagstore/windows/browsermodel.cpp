/*
 * Holds the archive browser's data. Two lists of archive rows set the Codex working set and choose
 * which tags the tree shows. The tree is made of group rows holding tag rows, each built from a
 * tag's winning header. create() restores and applies the saved set, refresh() rebuilds the tree
 * from the selected active rows, and notify() patches single rows as the Codex reports changes.
 * groups_ and rows_ own the rows; sortedGroups_ and each group's tags vector point into them, so
 * every removal calls rowRemoved before the owning map frees the row. Sorting and filtering are
 * settled lazily, through each group's sorted flag and the model's filterStale_.
 */
#include "tagstore/windows/browsermodel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/prefs.h"
#include "tagstore/localops.h"
#include "ui/events.h"

namespace kel {

namespace {

// One column's header text and starting width in pixels, looked up by column number through
// tagColumnTitle and tagColumnPixelWidth.
struct ColumnInfo {
    const char* title;
    int pixelWidth;
};

// Indexed by column number. Callers asking outside 0 to kTagColumnCount - 1 get "" or 0 from the
// accessors below rather than reading past the array.
constexpr ColumnInfo kColumns[kTagColumnCount] = {
    {"Identifier", 96},
    {"Flags", 96},
    {"Type", 96},
    {"Name", 256},
    {"Group", 96},
    {"Tag", 96},
    {"Offset", 96},
    {"Size", 96},
    {"User Data", 96},
    {"Version", 96},
    {"Foundation Index", 96},
    {"Owner Index", 96},
    {"Game", 96},
};

// Collections this large keep their flags in the payload when the header's user data
// is 0; the browser reads the word after the first 4 payload bytes.
constexpr int32_t kCollectionProbeSize = 0x120000;
// Tested against the header's user data or, for large collections whose header leaves it 0,
// against the word probed from the payload.
constexpr uint32_t kCollectionHiddenBit = 0x100;
// Mesh tags whose header version is below this are marked hidden.
constexpr int16_t kFirstVisibleMeshVersion = 11;

// Three-way comparison giving -1, 0 or 1, so every numeric column sorts the same way whatever its
// field type.
template <class T> int compareNumbers(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A group counts as having an editor only when its group row exists and carries a factory. Unknown
// groups have none.
bool groupHasEditor(TagGroupCode group) {
    const TagGroupRow* row = tagGroupRow(group);
    return row && row->factory;
}

// Byte-for-byte comparison of the whole header, used to skip re-sorting and re-probing a row whose
// winning header did not change.
bool headersEqual(const TagHeader& a, const TagHeader& b) {
    return std::memcmp(&a, &b, sizeof(TagHeader)) == 0;
}

} // namespace

// An out-of-range column yields an empty title rather than an error.
const char* tagColumnTitle(int column) {
    return column >= 0 && column < kTagColumnCount ? kColumns[column].title : "";
}

int tagColumnPixelWidth(int column) {
    return column >= 0 && column < kTagColumnCount ? kColumns[column].pixelWidth : 0;
}

// Numeric fields are printed in decimal, except user data, which is printed in hexadecimal: 256
// shows as "0x100". Group, tag and game are four-character codes passed through tagCodeString. An
// unknown column gives an empty cell.
std::string formatTagCell(const TagHeader& h, int column) {
    char text[64];
    switch (column) {
    case kColumnIdentifier:
        std::snprintf(text, sizeof text, "%d", h.identifier);
        break;
    case kColumnFlags:
        std::snprintf(text, sizeof text, "%d", h.flags);
        break;
    case kColumnType:
        std::snprintf(text, sizeof text, "%d", h.type);
        break;
    case kColumnName:
        return h.nameString();
    case kColumnGroup:
        return tagCodeString(h.group);
    case kColumnTag:
        return tagCodeString(h.subgroupId);
    case kColumnOffset:
        std::snprintf(text, sizeof text, "%d", h.offset);
        break;
    case kColumnSize:
        std::snprintf(text, sizeof text, "%d", h.size);
        break;
    case kColumnUserData:
        std::snprintf(text, sizeof text, "0x%x", h.userData);
        break;
    case kColumnVersion:
        std::snprintf(text, sizeof text, "%d", h.version);
        break;
    case kColumnFoundationIndex:
        std::snprintf(text, sizeof text, "%d", h.foundationIndex);
        break;
    case kColumnOwnerIndex:
        std::snprintf(text, sizeof text, "%d", h.ownerIndex);
        break;
    case kColumnGame:
        return tagCodeString(h.signature);
    default:
        return {};
    }
    return text;
}

int compareTagCell(const TagHeader& a, const TagHeader& b, int column) {
    switch (column) {
    case kColumnIdentifier:
        return compareNumbers(a.identifier, b.identifier);
    case kColumnFlags:
        return compareNumbers(a.flags, b.flags);
    case kColumnType:
        return compareNumbers(a.type, b.type);
    case kColumnName: {
        // The name field may fill all kTagNameSize bytes with no terminator, so both names are
        // copied into zeroed buffers one byte longer before strcasecmp. The result is then reduced
        // to -1, 0 or 1.
        char an[kTagNameSize + 1] = {}, bn[kTagNameSize + 1] = {};
        std::memcpy(an, a.name, kTagNameSize);
        std::memcpy(bn, b.name, kTagNameSize);
        const int c = strcasecmp(an, bn);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case kColumnGroup:
        return compareNumbers(a.group, b.group);
    case kColumnTag:
        return compareNumbers(a.subgroupId, b.subgroupId);
    case kColumnOffset:
        return compareNumbers(a.offset, b.offset);
    case kColumnSize:
        return compareNumbers(a.size, b.size);
    case kColumnUserData:
        return compareNumbers(a.userData, b.userData);
    case kColumnVersion:
        return compareNumbers(a.version, b.version);
    case kColumnFoundationIndex:
        return compareNumbers(a.foundationIndex, b.foundationIndex);
    case kColumnOwnerIndex:
        return compareNumbers(a.ownerIndex, b.ownerIndex);
    case kColumnGame:
        return compareNumbers(a.signature, b.signature);
    default:
        return 0;
    }
}

// Shows the display name with a count: the number of matching rows while a filter is on, else all
// rows. A group of 10 tags with 3 matches shows "name (3)".
std::string GroupRow::label() const {
    char text[96];
    std::snprintf(text, sizeof text, "%s (%d)", displayName.c_str(),
                  int(filtering ? matching : tags.size()));
    return text;
}

// One entry per column, ranked with Name first and then every other column in its numeric order.
// Ties on the name are broken by identifier, then flags, and so on.
SortOrder BrowserModel::defaultSortOrder() {
    SortOrder order;
    for (int c = 0; c < kTagColumnCount; ++c)
        order.addColumn(true);
    // Name first: what a modder looks for; then the columns in header order.
    std::vector<int> ranked{kColumnName};
    for (int c = 0; c < kTagColumnCount; ++c)
        if (c != kColumnName)
            ranked.push_back(c);
    order.setRanked(std::move(ranked));
    return order;
}

BrowserModel::BrowserModel() : order_(defaultSortOrder()) {}

BrowserModel::~BrowserModel() = default;

// --- Archive lists ---------------------------------------------------------------

void BrowserModel::create() {
    // Order matters: the saved set must be restored before fillLists reads the active archives,
    // and apply then saves it again and builds the tree.
    codexRestoreWorkingSet();
    fillLists();
    apply();
}

// Rebuilds both lists from the Codex, dropping any row selection. The active list is the active
// archives in sorted order followed by the three tag-set rows; the inactive list is every listed
// archive not marked active.
void BrowserModel::fillLists() {
    active_.clear();
    inactive_.clear();
    for (Archive* archive : codexActiveArchivesSorted())
        active_.push_back({ArchiveRowKind::kArchive, archive, archive->name(), false});
    active_.push_back({ArchiveRowKind::kLocal, nullptr, "local", false});
    active_.push_back({ArchiveRowKind::kFoundation, nullptr, "foundation", false});
    // "combined" starts selected, so a freshly filled browser shows every tag. deactivateSelection
    // relies on this row staying last.
    active_.push_back({ArchiveRowKind::kCombined, nullptr, "combined", true});
    for (size_t i = 0; Archive* archive = codexListArchives(i); ++i)
        if (!archive->active)
            inactive_.push_back({ArchiveRowKind::kArchive, archive, archive->name(), false});
}

// The working set is taken from the archive rows in list order; the tag-set rows are skipped. It
// is saved at once and the tree rebuilt to match.
void BrowserModel::apply() {
    std::vector<Archive*> set;
    for (const ArchiveRow& row : active_)
        if (row.kind == ArchiveRowKind::kArchive)
            set.push_back(row.archive);
    codexSetWorkingSet(set);
    codexSaveWorkingSet();
    refresh();
}

// A plain click selects only the row at index; an extending click toggles that row alone. An index
// past the end changes nothing.
static void selectIn(std::vector<ArchiveRow>& rows, size_t index, bool extend) {
    if (index >= rows.size())
        return;
    if (!extend) {
        for (ArchiveRow& row : rows)
            row.selected = false;
        rows[index].selected = true;
    } else {
        rows[index].selected = !rows[index].selected;
    }
}

// Selection in the active list decides which tags the tree holds, so it rebuilds the tree. The
// inactive list only needs a redraw.
void BrowserModel::selectActive(size_t index, bool extend) {
    selectIn(active_, index, extend);
    refresh();
}

void BrowserModel::selectInactive(size_t index, bool extend) {
    selectIn(inactive_, index, extend);
    tellChanged();
}

// Sets the flag without any refresh or notification; the view's own selection signal is what
// triggers the tree rebuild.
void BrowserModel::setArchiveSelected(bool activeList, size_t index, bool selected) {
    std::vector<ArchiveRow>& rows = activeList ? active_ : inactive_;
    if (index < rows.size())
        rows[index].selected = selected;
}

// Clearing the active list empties the tree on refresh, since no row then contributes tags.
void BrowserModel::clearSelection(bool activeList) {
    for (ArchiveRow& row : activeList ? active_ : inactive_)
        row.selected = false;
    if (activeList)
        refresh();
    else
        tellChanged();
}

void BrowserModel::defaultWorkingSet() {
    codexDefaultWorkingSet();
    fillLists();
    apply();
}

// Only archive rows can move between lists. A selection made only of the local, foundation or
// combined rows gives false.
bool BrowserModel::canMoveSelection(bool activeList) const {
    for (const ArchiveRow& row : activeList ? active_ : inactive_)
        if (row.selected && row.kind == ArchiveRowKind::kArchive)
            return true;
    return false;
}

// Selected archive rows are appended to the inactive list still selected; everything else keeps
// its order in the active list.
void BrowserModel::deactivateSelection() {
    if (!canMoveSelection(true))
        return;
    std::vector<ArchiveRow> kept;
    for (ArchiveRow& row : active_)
        (row.selected && row.kind == ArchiveRowKind::kArchive ? inactive_ : kept).push_back(row);
    active_ = std::move(kept);
    bool any = false;
    for (const ArchiveRow& row : active_)
        any = any || row.selected;
    // With nothing selected the tree would be empty, so the last row, which is "combined", is
    // selected instead. It stays last because only archive rows ever move and arriving rows are
    // inserted before the tag-set rows.
    if (!any)
        active_.back().selected = true; // "combined"
    apply();
}

void BrowserModel::activateSelection() {
    if (!canMoveSelection(false))
        return;
    // Archive rows stay in front of the three tag-set rows; the moved rows arrive
    // selected, so that their tags join the tree.
    std::vector<ArchiveRow> kept, moved;
    // The inactive list holds only archive rows, so every selected row moves without a kind check.
    for (ArchiveRow& row : inactive_)
        (row.selected ? moved : kept).push_back(row);
    inactive_ = std::move(kept);
    auto firstSet = std::find_if(active_.begin(), active_.end(), [](const ArchiveRow& row) {
        return row.kind != ArchiveRowKind::kArchive;
    });
    active_.insert(firstSet, moved.begin(), moved.end());
    apply();
}

// True only for exactly one selected row that is an archive row with an archive attached. Two
// selected rows, or a lone "local" row, give false.
bool BrowserModel::canDisassemble(bool activeList) const {
    const ArchiveRow* only = nullptr;
    int count = 0;
    for (const ArchiveRow& row : activeList ? active_ : inactive_)
        if (row.selected) {
            only = &row;
            ++count;
        }
    // Only an archive row can be unpacked; the tag-set rows have no file.
    return count == 1 && only->kind == ArchiveRowKind::kArchive && only->archive;
}

bool BrowserModel::disassembleSelection(bool activeList) {
    if (!canDisassemble(activeList) || !hooks.chooseFolder)
        return false;
    const std::vector<ArchiveRow>& rows = activeList ? active_ : inactive_;
    // Only one row is selected at this point (canDisassemble checked), so this loop leaves name
    // holding that row's label.
    std::string name;
    for (const ArchiveRow& row : rows)
        if (row.selected)
            name = row.label;
    std::string folder;
    if (!hooks.chooseFolder("Choose Destination Folder", folder))
        return false;
    // The folder chooser runs the main loop; the archive is looked up again by name.
    Archive* archive = codexFindArchiveByName(name);
    if (!archive)
        return false;
    std::string error;
    bool cancelled = false;
    bool ok = false;
    {
        // The progress display lives only inside this block, so it is gone before any error or
        // cancellation message box opens.
        std::unique_ptr<ProgressDisplay> shown =
            hooks.progress ? hooks.progress("Disassembling " + name) : nullptr;
        ok = unpackArchive(*archive, folder, &error, nullptr, ExistingTagFile::KeepBoth, nullptr,
                           shown ? shown->callback() : WorkProgress(), &cancelled);
    }
    if (!ok) {
        if (hooks.ask)
            hooks.ask("Error", error.empty() ? "The archive could not be unpacked." : error,
                      {"OK"});
        return false;
    }
    // Stopping halfway keeps the tags already written; the user is told so.
    if (cancelled && hooks.ask)
        hooks.ask("Disassemble Archive",
                  "The disassembly was stopped: the tags written so far are in the folder.",
                  {"OK"});
    return true;
}

// --- The tree --------------------------------------------------------------------

bool BrowserModel::shouldShow(const TagEntry* entry) const {
    // A tag with no winning instance never gets a row. Otherwise it is shown when hidden groups
    // are toggled on, when its group has an editor, or when it is a detail map.
    if (!codexHasWinningInstance(entry))
        return false;
    return showHidden_ || groupHasEditor(entry->group) || entry->group == kGroupDetailMap;
}

void BrowserModel::refresh() {
    // One pass over the tags to show: each row is marked with this generation, new rows
    // are appended to their groups, and every group is sorted once at the end (or when
    // next expanded). Rows left unmarked are dropped group by group.
    ++generation_;
    bulk_ = true;
    // An entry can be reached through several selected rows, for example "local" and "combined"
    // together. The generation mark makes the second visit return before addOrUpdate runs again.
    auto visit = [this](TagEntry* entry) {
        if (!entry)
            return;
        auto it = rows_.find(entry);
        if (it != rows_.end() && it->second->mark == generation_)
            return; // already seen through another selected row
        if (shouldShow(entry))
            if (TagRow* row = addOrUpdate(entry))
                row->mark = generation_;
    };
    // Only selected active rows contribute tags; an unselected archive adds nothing even though it
    // is in the working set.
    for (const ArchiveRow& row : active_) {
        if (!row.selected)
            continue;
        switch (row.kind) {
        case ArchiveRowKind::kArchive:
            for (TagInstance& instance : row.archive->instances)
                visit(instance.entry);
            break;
        case ArchiveRowKind::kLocal:
            for (TagEntry* entry : codexListLocalTags())
                visit(entry);
            break;
        case ArchiveRowKind::kFoundation:
            for (TagEntry* entry : codexListFoundationTags())
                visit(entry);
            break;
        case ArchiveRowKind::kCombined:
            for (TagEntry* entry : codexListAllTags())
                visit(entry);
            break;
        }
    }
    bulk_ = false;
    // Emptied groups are collected and removed only after the loop, because removeGroupIfEmpty
    // erases from sortedGroups_, the vector being iterated.
    std::vector<GroupRow*> emptied;
    for (GroupRow* group : sortedGroups_) {
        // A row not marked in this pass is no longer reachable. The view is told before rows_
        // frees it, since rows_.erase destroys the TagRow that rowRemoved receives.
        std::erase_if(group->tags, [this](TagRow* row) {
            if (row->mark == generation_)
                return false;
            rowRemoved(row);
            rows_.erase(row->entry);
            return true;
        });
        // Every group is marked unsorted, including ones whose rows were only appended in bulk;
        // sortGroups then sorts the expanded ones now and leaves the rest for expand.
        group->sorted = false;
        if (group->tags.empty())
            emptied.push_back(group);
    }
    for (GroupRow* group : emptied)
        removeGroupIfEmpty(group);
    sortGroups();
    structureChanged();
}

// Patches a single row outside refresh, so bulk_ is false and rows are inserted in sort order at
// once. Change kinds other than the three handled return early without notifying the view.
void BrowserModel::notify(TagEntry* entry, CodexChange change) {
    if (!entry)
        return;
    if (change == CodexChange::TagAdded || change == CodexChange::TagChanged) {
        if (shouldShow(entry))
            addOrUpdate(entry);
        else
            removeRow(entry);
    } else if (change == CodexChange::TagRemoving) {
        removeRow(entry);
    } else {
        return;
    }
    structureChanged();
}

void BrowserModel::toggleHiddenGroups() {
    showHidden_ = !showHidden_;
    refresh();
}

// Finds or creates the group row for a code. A group without an editor is drawn in halved white.
// New groups are inserted into sortedGroups_ at their place by case-insensitive display name, so
// that vector stays ordered without a sort.
GroupRow* BrowserModel::groupRowFor(TagGroupCode code) {
    auto it = groups_.find(code);
    if (it != groups_.end())
        return it->second.get();
    auto group = std::make_unique<GroupRow>();
    group->group = code;
    group->displayName = tagGroupDisplayName(code);
    group->hasEditor = groupHasEditor(code);
    group->colour = group->hasEditor ? kRowWhite : halveColour(kRowWhite);
    GroupRow* raw = group.get();
    groups_.emplace(code, std::move(group));
    auto at = std::lower_bound(
        sortedGroups_.begin(), sortedGroups_.end(), raw, [](const GroupRow* a, const GroupRow* b) {
            return strcasecmp(a->displayName.c_str(), b->displayName.c_str()) < 0;
        });
    sortedGroups_.insert(at, raw);
    return raw;
}

// The order matters: rowRemoved still sees a live GroupRow, and groups_.erase is last because it
// destroys the group.
void BrowserModel::removeGroupIfEmpty(GroupRow* group) {
    if (!group->tags.empty())
        return;
    rowRemoved(group);
    sortedGroups_.erase(std::find(sortedGroups_.begin(), sortedGroups_.end(), group));
    groups_.erase(group->group);
}

// Sets row.hidden from the header. Groups without an editor are hidden, as are meshes before
// kFirstVisibleMeshVersion and collections whose user data has kCollectionHiddenBit set.
void BrowserModel::computeHidden(TagRow& row) {
    const TagHeader& h = row.header;
    bool hidden = !groupHasEditor(h.group);
    if (h.group == kGroupMesh && h.version < kFirstVisibleMeshVersion)
        hidden = true;
    if (h.group == kGroupCollection) {
        uint32_t userData = h.userData;
        // The payload is read at most once per header: probed is cleared only when addOrUpdate
        // sees a new header. probes_ counts the file reads.
        if (userData == 0 && h.size >= kCollectionProbeSize) {
            if (!row.probed) {
                row.probed = true;
                row.probedUserData = 0;
                ++probes_;
                if (std::FILE* file = codexOpenForReading(row.entry, nullptr)) {
                    uint8_t bytes[8];
                    // Bytes 4 to 7 are read as a big-endian word: 00 00 01 00 gives 0x100, which
                    // sets the hidden bit. If the file cannot be opened or is shorter than 8
                    // bytes, the word stays 0 and the rule hides nothing.
                    if (std::fread(bytes, 1, 8, file) == 8)
                        row.probedUserData = uint32_t(bytes[4]) << 24 | uint32_t(bytes[5]) << 16 |
                                             uint32_t(bytes[6]) << 8 | bytes[7];
                    codexCloseReading(row.entry);
                }
            }
            userData = row.probedUserData;
        }
        if (userData & kCollectionHiddenBit)
            hidden = true;
    }
    row.hidden = hidden;
}

// Returns null when the entry has no winning instance. Otherwise it creates or updates the row,
// recomputes hidden and colour, and files a new row in its group: appended during refresh,
// inserted sorted otherwise.
TagRow* BrowserModel::addOrUpdate(TagEntry* entry) {
    TagInstance* winner = codexWinningInstance(entry);
    if (!winner)
        return nullptr;
    if (!filter_.empty())
        filterStale_ = true; // a new or renamed row is tested before it is listed
    // Any change while a filter is on marks it stale, so the next updateFilter retests every row
    // instead of narrowing from old results.
    auto it = rows_.find(entry);
    TagRow* row = nullptr;
    bool fresh = false;
    if (it == rows_.end()) {
        auto made = std::make_unique<TagRow>();
        row = made.get();
        row->entry = entry;
        row->header = winner->header;
        rows_.emplace(entry, std::move(made));
        fresh = true;
    } else {
        row = it->second.get();
        // An unchanged header leaves the row's place and probe alone. A changed one may move the
        // row, so it is pulled out and reinserted, or during refresh its group is just marked for
        // a full sort.
        if (!headersEqual(row->header, winner->header)) {
            row->header = winner->header;
            row->probed = false; // a new header may have a new payload
            GroupRow* group = row->group;
            if (bulk_) {
                group->sorted = false; // the refresh sorts the whole group once
            } else {
                // Its place in the sort order may have changed.
                auto at = std::find(group->tags.begin(), group->tags.end(), row);
                if (at != group->tags.end())
                    group->tags.erase(at);
                insertSorted(*group, row);
            }
        }
    }
    // Colour follows hasLocal and hidden: orange for a tag with a local file, white otherwise,
    // each halved when the row is hidden.
    row->hasLocal = entry->localInstance != nullptr;
    computeHidden(*row);
    uint32_t colour = row->hasLocal ? kRowOrange : kRowWhite;
    row->colour = row->hidden ? halveColour(colour) : colour;
    // Only a new row needs a group; an existing row keeps the group it was filed under.
    if (fresh) {
        row->group = groupRowFor(entry->group);
        if (bulk_) {
            row->group->tags.push_back(row);
            row->group->sorted = false;
        } else {
            insertSorted(*row->group, row);
        }
    }
    return row;
}

// Does nothing for an entry without a row. The row is unlinked from its group, reported, then
// freed by rows_.erase, and its group dropped if that left it empty.
void BrowserModel::removeRow(TagEntry* entry) {
    auto it = rows_.find(entry);
    if (it == rows_.end())
        return;
    if (!filter_.empty())
        filterStale_ = true; // the group's count of matches changes
    TagRow* row = it->second.get();
    GroupRow* group = row->group;
    auto at = std::find(group->tags.begin(), group->tags.end(), row);
    if (at != group->tags.end())
        group->tags.erase(at);
    rowRemoved(row);
    rows_.erase(it);
    removeGroupIfEmpty(group);
}

// Orders two tag rows by the current SortOrder, which walks its ranked columns through
// compareCells.
bool BrowserModel::rowLess(const TagRow* a, const TagRow* b) const {
    return order_.compare(*this, static_cast<const BrowserRow*>(a),
                          static_cast<const BrowserRow*>(b)) < 0;
}

// An unsorted group only gets an append, since it will be sorted whole later. In a sorted group,
// upper_bound places the row after any equal rows.
void BrowserModel::insertSorted(GroupRow& group, TagRow* row) {
    if (!group.sorted) {
        group.tags.push_back(row);
        return;
    }
    auto at = std::upper_bound(group.tags.begin(), group.tags.end(), row,
                               [this](const TagRow* a, const TagRow* b) { return rowLess(a, b); });
    group.tags.insert(at, row);
}

void BrowserModel::sortGroup(GroupRow& group) {
    if (group.sorted)
        return;
    // stable_sort keeps equal rows in their current order, so re-sorting does not shuffle rows
    // that tie on every ranked column.
    std::stable_sort(group.tags.begin(), group.tags.end(),
                     [this](const TagRow* a, const TagRow* b) { return rowLess(a, b); });
    group.sorted = true;
}

void BrowserModel::sortGroups() {
    // Collapsed groups are sorted when next expanded.
    for (GroupRow* group : sortedGroups_)
        if (group->expanded)
            sortGroup(*group);
}

// Every group is marked unsorted under the new order; only expanded ones are sorted now, the
// others on expansion.
void BrowserModel::sort(const SortOrder& order) {
    order_ = order;
    for (GroupRow* group : sortedGroups_)
        group->sorted = false;
    sortGroups();
    structureChanged();
}

GroupRow* BrowserModel::findGroupRow(TagGroupCode group) const {
    auto it = groups_.find(group);
    return it == groups_.end() ? nullptr : it->second.get();
}

TagRow* BrowserModel::findTagRow(const TagEntry* entry) const {
    auto it = rows_.find(entry);
    return it == rows_.end() ? nullptr : it->second.get();
}

// Resolves a (group, id) key to its row. Either the Codex has no such entry or the tree has no row
// for it gives null.
TagRow* BrowserModel::findTagRow(TagGroupCode group, SubgroupId id) const {
    TagEntry* entry = codexFindEntry(group, id);
    return entry ? findTagRow(entry) : nullptr;
}

// Tells the row view through rowsChanged and the owner through the changed hook. The browser
// window batches the latter into one relayout per frame.
void BrowserModel::structureChanged() {
    rowsChanged();
    tellChanged();
}

void BrowserModel::tellChanged() {
    if (hooks.changed)
        hooks.changed();
}

// Expanding sorts the group first so its rows appear in order. Collapsing clears the selection of
// its tags, so the tag commands never act on rows the user cannot see.
void BrowserModel::expand(GroupRow* group, bool expanded) {
    if (!group || group->expanded == expanded)
        return;
    group->expanded = expanded;
    if (expanded)
        sortGroup(*group);
    else
        for (TagRow* row : group->tags)
            row->selected = false; // a collapsed row cannot stay selected unseen
    structureChanged();
}

void BrowserModel::expandAll(bool expanded) {
    for (GroupRow* group : sortedGroups_)
        expand(group, expanded);
}

// --- Tree selection --------------------------------------------------------------

void BrowserModel::clearTreeSelection() {
    clearSelected();
    tellChanged();
}

// Returns whether anything was selected, so callers can skip a selection notification when nothing
// changed.
bool BrowserModel::clearSelected() {
    bool any = false;
    for (GroupRow* group : sortedGroups_) {
        any = any || group->selected;
        group->selected = false;
        for (TagRow* row : group->tags) {
            any = any || row->selected;
            row->selected = false;
        }
    }
    return any;
}

std::vector<TagRow*> BrowserModel::selectedTags() const {
    std::vector<TagRow*> out;
    for (GroupRow* group : sortedGroups_)
        for (TagRow* row : group->tags)
            if (row->selected)
                out.push_back(row);
    return out;
}

bool BrowserModel::hasSelectedTag() const {
    for (auto& [entry, row] : rows_)
        if (row->selected)
            return true;
    return false;
}

// The tag commands keep (group, id) pairs rather than row pointers, since rows may be freed while
// a message box runs the main loop.
std::vector<std::pair<TagGroupCode, SubgroupId>> BrowserModel::selectedKeys() const {
    std::vector<std::pair<TagGroupCode, SubgroupId>> keys;
    for (TagRow* row : selectedTags())
        keys.push_back({row->entry->group, row->entry->subgroupId});
    return keys;
}

// --- The tree as a RowModel ------------------------------------------------------

namespace {

// A RowId is a pointer to a BrowserRow. isGroup tells a GroupRow from a TagRow before the
// downcast; null or the other kind gives null.
const BrowserRow* rowOf(RowId id) {
    return static_cast<const BrowserRow*>(id);
}

GroupRow* groupOf(RowId id) {
    const BrowserRow* row = rowOf(id);
    return row && row->isGroup ? const_cast<GroupRow*>(static_cast<const GroupRow*>(row)) : nullptr;
}

} // namespace

TagRow* BrowserModel::tagOf(RowId id) {
    const BrowserRow* row = rowOf(id);
    return row && !row->isGroup ? const_cast<TagRow*>(static_cast<const TagRow*>(row)) : nullptr;
}

// Settles a stale filter before listing. A null parent asks for the top level, which is the groups
// in display-name order, leaving out groups with no match while filtering. A group parent gets its
// rows whose matches flag is set, which without a filter is every row.
void BrowserModel::children(RowId parent, std::vector<RowId>& out) const {
    updateFilter();
    const bool filtering = !filter_.empty();
    if (!parent) {
        for (GroupRow* group : sortedGroups_)
            if (!filtering || group->matching > 0)
                out.push_back(static_cast<const BrowserRow*>(group));
    } else if (GroupRow* group = groupOf(parent)) {
        out.reserve(out.size() + (filtering ? group->matching : group->tags.size()));
        for (TagRow* row : group->tags)
            if (row->matches)
                out.push_back(static_cast<const BrowserRow*>(row));
    }
}

namespace {

// Whether text (n bytes) contains needle, which is in lower case, without regard to the
// case of ASCII letters. Names are short: the plain search is the fast one.
bool containsFolded(const char* text, size_t n, const std::string& needle) {
    // Precondition: the needle is non-empty and already lower case. The callers only pass the
    // filter when it is non-empty. Example: text "Warthog" and needle "thog" fail at positions 0
    // to 2 and succeed at 3, where all four characters fold equal.
    const size_t m = needle.size();
    if (m > n)
        return false;
    const char first = needle[0];
    for (size_t i = 0; i + m <= n; ++i) {
        if (char(std::tolower(static_cast<unsigned char>(text[i]))) != first)
            continue;
        size_t k = 1;
        while (k < m && char(std::tolower(static_cast<unsigned char>(text[i + k]))) == needle[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

// Matches against the printed form of a four-character code, so a filter can find a group code or
// a tag id.
bool codeContains(uint32_t code, const std::string& needle) {
    const std::string text = tagCodeString(code);
    return containsFolded(text.data(), text.size(), needle);
}

} // namespace

// The name is bounded with strnlen because it may fill its array with no terminator. A row matches
// on its name or on its tag id code.
bool BrowserModel::rowMatches(const TagRow& row) const {
    const char* name = row.header.name;
    return containsFolded(name, strnlen(name, sizeof row.header.name), filter_) ||
           codeContains(row.header.subgroupId, filter_);
}

// Recomputes each row's matches flag and each group's matching count. These are mutable state, so
// this is const, which lets children() call it through updateFilter. With no filter every row
// matches and any collapse made under a filter is forgotten.
void BrowserModel::applyFilter(bool narrowing) const {
    filterStale_ = false;
    const bool filtering = !filter_.empty();
    for (GroupRow* group : sortedGroups_) {
        group->filtering = filtering;
        if (!filtering) {
            group->filterCollapsed = false;
            group->matching = group->tags.size();
            for (TagRow* row : group->tags)
                row->matches = true;
            continue;
        }
        // A group whose code or name matches keeps all of its tags.
        const bool wholeGroup =
            codeContains(group->group, filter_) ||
            containsFolded(group->displayName.data(), group->displayName.size(), filter_);
        size_t matching = 0;
        for (TagRow* row : group->tags) {
            // When narrowing, a row that failed the shorter text cannot match the longer one, so
            // it stays unmatched without a test. Only rows that passed before are tested again.
            if (!(narrowing && !row->matches))
                row->matches = wholeGroup || rowMatches(*row);
            if (row->matches)
                ++matching;
            else
                row->selected = false; // nothing stays selected unseen
        }
        group->matching = matching;
        // A group with no matches is hidden from the top level, so its own selection is dropped
        // too.
        if (matching == 0)
            group->selected = false;
    }
}

// The filter is compared in lower case. The same text on a fresh filter returns early. Narrowing
// is used only when the new text contains the old one: going from "war" to "wart" can only drop
// rows, while going from "wart" to "war" retests them all.
void BrowserModel::setFilter(const std::string& text) {
    std::string lower(text);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == filter_ && !filterStale_)
        return;
    // Every row that passes a longer text passed the shorter one it contains.
    const bool narrowing =
        !filterStale_ && !filter_.empty() && lower.find(filter_) != std::string::npos;
    filter_ = std::move(lower);
    applyFilter(narrowing);
    // Filtered groups are shown expanded: their rows are sorted now.
    if (!filter_.empty())
        for (GroupRow* group : sortedGroups_)
            if (group->matching > 0)
                sortGroup(*group);
    structureChanged();
}

// A tag row's parent is its group; a group row has the null root as parent.
RowId BrowserModel::parentOf(RowId row) const {
    const TagRow* tag = tagOf(row);
    return tag ? static_cast<const BrowserRow*>(tag->group) : nullptr;
}

bool BrowserModel::isExpandable(RowId row) const {
    return groupOf(row) != nullptr;
}

// While filtering, groups show expanded unless collapsed under this filter; their ordinary
// expanded state is kept for when the filter is cleared.
bool BrowserModel::isExpanded(RowId row) const {
    const GroupRow* group = groupOf(row);
    if (group && !filter_.empty())
        return !group->filterCollapsed;
    return group && group->expanded;
}

// Under a filter only filterCollapsed changes, and applyFilter resets it when the filter empties.
// Expanding still sorts the group because its rows are about to be shown.
bool BrowserModel::setExpanded(RowId row, bool expanded) {
    GroupRow* group = groupOf(row);
    if (!group)
        return false;
    if (!filter_.empty()) {
        // Collapsing a filtered group lasts as long as the filter.
        group->filterCollapsed = !expanded;
        if (expanded)
            sortGroup(*group);
        structureChanged();
        return true;
    }
    expand(group, expanded);
    return true;
}

// Tag rows show their name; any other id is taken to be a group row and shows its label with the
// count.
std::string BrowserModel::label(RowId row) const {
    if (const TagRow* tag = tagOf(row))
        return tag->header.nameString();
    return groupOf(row)->label();
}

// Only tag rows have cells. For a group, cellText returns its label in every column.
bool BrowserModel::hasCells(RowId row) const {
    return tagOf(row) != nullptr;
}

std::string BrowserModel::cellText(RowId row, int32_t column) const {
    if (const TagRow* tag = tagOf(row))
        return formatTagCell(tag->header, column);
    return groupOf(row)->label();
}

// Rows keep colours as 0xRRGGBB: 0xff9000 becomes red 255, green 144, blue 0.
RowLook BrowserModel::look(RowId row) const {
    RowLook look;
    const uint32_t rgb = rowOf(row)->colour;
    look.colour[0] = uint8_t(rgb >> 16);
    look.colour[1] = uint8_t(rgb >> 8);
    look.colour[2] = uint8_t(rgb);
    return look;
}

// Group rows compare equal to everything, so sorting never reorders them against tag rows.
int BrowserModel::compareCells(RowId a, RowId b, int32_t column) const {
    const TagRow *ta = tagOf(a), *tb = tagOf(b);
    return ta && tb ? compareTagCell(ta->header, tb->header, column) : 0;
}

bool BrowserModel::isSelected(RowId row) const {
    return rowOf(row)->selected;
}

// Sets a group or a tag row alike, without notifying; the view reports the change itself.
void BrowserModel::setSelected(RowId row, bool selected) {
    const_cast<BrowserRow*>(rowOf(row))->selected = selected;
}

// Lists selected rows in display order, each group before its own tags, including tags in
// collapsed or filtered-out groups.
void BrowserModel::selectedRows(std::vector<RowId>& out) const {
    for (GroupRow* group : sortedGroups_) {
        if (group->selected)
            out.push_back(static_cast<const BrowserRow*>(group));
        for (TagRow* row : group->tags)
            if (row->selected)
                out.push_back(static_cast<const BrowserRow*>(row));
    }
}

// --- Tag commands ----------------------------------------------------------------

// Each command works from (group, id) keys: opening an editor, a window or a message box
// may run the main loop, which processes the local folder and may remove rows.
void BrowserModel::openSelection() {
    // The pointers are used only to build keys in openRows before anything can run the main loop.
    const std::vector<TagRow*> rows = selectedTags();
    openRows(std::vector<const TagRow*>(rows.begin(), rows.end()));
}

void BrowserModel::openRow(const TagRow* row) {
    openRows({row});
}

// Null entries are skipped. Rows whose group has no editor are gathered by group name for one
// message, and hidden rows are skipped without a word. The rest become keys and are opened after
// all rows are read.
void BrowserModel::openRows(const std::vector<const TagRow*>& rows) {
    std::vector<std::pair<TagGroupCode, SubgroupId>> keys;
    std::vector<std::string> noEditor; // display names of the groups, once each
    for (const TagRow* row : rows) {
        if (!row)
            continue;
        if (row->group && !row->group->hasEditor) {
            if (std::find(noEditor.begin(), noEditor.end(), row->group->displayName) ==
                noEditor.end())
                noEditor.push_back(row->group->displayName);
        } else if (!row->hidden) {
            keys.push_back({row->entry->group, row->entry->subgroupId});
        }
    }
    // Looked up again for each: opening an editor or a message runs the main loop.
    for (auto [group, id] : keys) {
        // A row that vanished or became hidden while an earlier editor opened is skipped.
        const TagRow* row = findTagRow(group, id);
        if (!row || row->hidden)
            continue;
        // A local file deleted behind the Codex's back gets a message instead of an editor.
        if (codexLocalFileIsGone(row->entry))
            reportGoneFile(row->header.nameString());
        else if (hooks.openTag)
            hooks.openTag(row->entry);
    }
    if (noEditor.empty() || !hooks.ask)
        return;
    std::string groups;
    // Joins the names with commas and a final "or": for A, B and C the separators are "", ", " and
    // " or ", giving "A, B or C".
    for (size_t i = 0; i < noEditor.size(); ++i)
        groups += (i == 0 ? "" : i + 1 == noEditor.size() ? " or " : ", ") + noEditor[i];
    hooks.ask("No Editor", "Kel has no editor for " + groups + "; Control+L shows its copies",
              {"OK"});
}

// Re-reads the local folder before the message, so the tree behind it has already dropped the
// missing tag.
void BrowserModel::reportGoneFile(const std::string& name) {
    // Read the folder first, so that the list behind the message is already right.
    codexProcessLocalChanges(true);
    if (hooks.ask)
        hooks.ask("Error",
                  "'" + name +
                      "' no longer exists: its file in the local folder was deleted or "
                      "moved by another program.",
                  {"OK"});
}

// Opens or raises an info window for each selected tag that still resolves, one after another.
void BrowserModel::infoSelection() {
    for (auto [group, id] : selectedKeys()) {
        TagEntry* entry = codexFindTag(group, id);
        if (entry && hooks.showInfo)
            hooks.showInfo(entry);
    }
}

void BrowserModel::copiesOfSelection() {
    const std::vector<std::pair<TagGroupCode, SubgroupId>> keys = selectedKeys();
    if (keys.empty() || !hooks.showCopies)
        return;
    // Only the first selected tag is used; one copies window is shown.
    if (TagEntry* entry = codexFindEntry(keys.front().first, keys.front().second))
        hooks.showCopies(entry);
}

void BrowserModel::copySelectionToLocal() {
    for (auto [group, id] : selectedKeys())
        if (TagEntry* entry = codexFindTag(group, id))
            codexCopyToLocal(entry);
}

void BrowserModel::duplicateSelection() {
    for (auto [group, id] : selectedKeys()) {
        // Looked up again for each: a message below runs the main loop.
        TagEntry* entry = codexFindTag(group, id);
        if (!entry)
            continue;
        std::string why;
        // A failure is reported only when there is an ask hook; without one it passes silently.
        if (codexDuplicateTag(entry, &why) || !hooks.ask)
            continue;
        const std::string name = codexGetHeader(entry).nameString();
        const std::string text = "Couldn't duplicate '" + name + "': " + why;
        hooks.ask("Error", text, {"OK"});
    }
}

// One Delete: the files it moved to the trash, put back by undo and moved there again by
// redo.
class DeletionStep : public UndoAction {
  public:
    // Enough to find the tag again and to put its file back: the key, the name for messages and
    // where the trash put the file.
    struct Deleted {
        TagGroupCode group;
        SubgroupId id;
        std::string name;
        TrashedFile file;
    };
    DeletionStep(BrowserModel& model, std::vector<Deleted> deleted)
        : model_(model), deleted_(std::move(deleted)) {}
    // Puts each file back and collects failures. The folder is re-read once after all restores, so
    // the tree takes the tags back together, then one message lists any failures.
    void undo() override {
        std::vector<std::string> failures;
        for (Deleted& d : deleted_) {
            std::string why;
            if (!codexRestoreDeletedTag(d.file, &why))
                failures.push_back("'" + d.name + "' could not be put back: " + why + ".");
        }
        codexProcessLocalChanges(true);
        model_.reportFailures("Undo Delete", failures);
    }
    void redo() override {
        // The folder is re-read first so the lookups below see the current local files. A tag that
        // lost its local file or is open in a window is listed as a failure and left alone.
        codexProcessLocalChanges(true);
        std::vector<std::string> failures;
        for (Deleted& d : deleted_) {
            TagEntry* entry = codexFindEntry(d.group, d.id);
            std::string why;
            // A successful delete overwrites d.file with the file's new trash location, so a later
            // undo restores from where this redo put it.
            if (!entry || !entry->localInstance)
                failures.push_back("'" + d.name + "' is no longer in the local folder.");
            else if (!entry->attachments.empty())
                failures.push_back("'" + d.name + "' is still being used Kel.");
            else if (!codexDeleteLocalTag(entry, &d.file, &why))
                failures.push_back("'" + d.name + "' could not be deleted: " + why + ".");
        }
        codexProcessLocalChanges(true);
        model_.reportFailures("Redo Delete", failures);
    }

  private:
    BrowserModel& model_;
    std::vector<Deleted> deleted_;
};

// Shows all failures in one message, one per line; nothing is shown for an empty list or without
// an ask hook.
void BrowserModel::reportFailures(const std::string& title,
                                  const std::vector<std::string>& failures) {
    if (failures.empty() || !hooks.ask)
        return;
    std::string text;
    for (const std::string& failure : failures)
        text += (text.empty() ? "" : "\n") + failure;
    hooks.ask(title, text, {"OK"});
}

// Undo and redo go through deletions_, the stack that deleteSelection fills with one DeletionStep
// per confirmed Delete.
bool BrowserModel::undoDeletion() {
    return deletions_.undo() != 0;
}

bool BrowserModel::redoDeletion() {
    return deletions_.redo() != 0;
}

// Only selected tags with a local file can be deleted; others are ignored. The first of them names
// the file in the question and supplies the path the trash is asked about.
void BrowserModel::deleteSelection() {
    std::vector<std::pair<TagGroupCode, SubgroupId>> keys;
    std::string firstName, firstPath;
    for (TagRow* row : selectedTags())
        if (row->entry->localInstance) {
            if (keys.empty()) {
                firstName = row->header.nameString();
                firstPath = tagFilePath(row->entry->group, row->entry->localInstance->fileName);
            }
            keys.push_back({row->entry->group, row->entry->subgroupId});
        }
    if (keys.empty())
        return;
    // Where the files go, as the trash names it; without one they go for good.
    const std::string destination =
        trashBackend() ? trashBackend()->destinationName(firstPath) : std::string();
    // One tag is named in quotes; several are counted, so three give "3 tags".
    const std::string what =
        keys.size() == 1 ? "'" + firstName + "'" : std::to_string(keys.size()) + " tags";
    const std::string question = destination.empty()
                                     ? "Are you sure you want to delete " + what + "?"
                                     : what + " will be moved to " + destination + ".";
    // Without an ask hook nothing is deleted, since the deletion cannot be confirmed.
    if (!hooks.ask || hooks.ask("Confirm Deletion", question, {"Delete", "Don't Delete"}) != 0)
        return;
    // Each key is resolved again and checked in turn. A missing file is reported, a tag open in a
    // window is refused, and a failed delete is reported.
    std::vector<DeletionStep::Deleted> deleted;
    char text[160];
    for (auto [group, id] : keys) {
        // Looked up again: the question (and each message below) ran the main loop.
        TagEntry* entry = codexFindEntry(group, id);
        if (!entry || !entry->localInstance)
            continue;
        const std::string name = codexGetHeader(entry).nameString();
        if (codexLocalFileIsGone(entry)) {
            reportGoneFile(name);
        } else if (!entry->attachments.empty()) {
            std::snprintf(text, sizeof text, "'%s' is still being used by Kel.", name.c_str());
            hooks.ask("Can't delete tag.", text, {"OK"});
        } else {
            TrashedFile trashed;
            // Only files that went to the trash and have a trash path are recorded; a file removed
            // for good cannot be put back, so it joins no undo step.
            if (!codexDeleteLocalTag(entry, &trashed)) {
                std::snprintf(text, sizeof text,
                              "Couldn't delete '%s'. It might be locked, or in use by another "
                              "program.",
                              name.c_str());
                hooks.ask("Error", text, {"OK"});
            } else if (!trashed.trashedPath.empty()) {
                deleted.push_back({group, id, name, trashed});
            }
        }
    }
    // One Delete becomes one undo step, however many tags it moved.
    if (!deleted.empty())
        deletions_.add(std::make_unique<DeletionStep>(*this, std::move(deleted)));
}

// Accepts Control or Command with the key. Control+Z undoes, Shift with Z redoes, and Y also
// redoes. Any other key returns false so the caller may handle it.
bool BrowserModel::commandKey(int32_t key, int32_t modifiers) {
    if (!(modifiers & (kModControl | kModCommand)))
        return false;
    switch (key) {
    case 'O':
        openSelection();
        return true;
    case 'I':
        infoSelection();
        return true;
    case 'K':
        copySelectionToLocal();
        return true;
    case 'D':
        duplicateSelection();
        return true;
    case 'L':
        copiesOfSelection();
        return true;
    case 'T':
        toggleHiddenGroups();
        return true;
    case 'Z':
        if (modifiers & kModShift)
            redoDeletion();
        else
            undoDeletion();
        return true;
    case 'Y':
        redoDeletion();
        return true;
    default:
        return false;
    }
}

} // namespace kel
