#include "tagstore/codex.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "base/fileutil.h"
#include "base/log.h"
#include "base/prefs.h"
#include "base/safefile.h"
#include "base/watcher.h"
#include "tagstore/folderscan.h"
#include "tagstore/tagkeyindex.h"
#include "tagstore/workingsets.h"

namespace kel {

struct TagWriteState {
    std::FILE* file = nullptr;
    std::string fileName; // the name the file gets in its group folder
    std::string path;     // the target
    std::string tempPath; // where the data is written until it is complete
    bool ownFile = false; // the target is the entry's own local file and may be replaced
};

TagEntry::TagEntry() = default;
TagEntry::~TagEntry() = default;

void InstanceList::push_back(TagInstance* instance) {
    if (size_ == capacity_) {
        auto* grown = new TagInstance*[capacity_ * 2];
        std::copy(data_, data_ + size_, grown);
        if (data_ != inline_)
            delete[] data_;
        data_ = grown;
        capacity_ *= 2;
    }
    data_[size_++] = instance;
}

void InstanceList::remove(TagInstance* instance) {
    TagInstance** at = std::find(data_, data_ + size_, instance);
    if (at == data_ + size_)
        return;
    std::copy(at + 1, data_ + size_, at);
    --size_;
}

namespace {

// The index of every entry by (group, subgroup id). The pool walks the entries; the table
// only finds them.
using EntryIndex = TagKeyIndex<TagEntry*, nullptr>;

// Entries are made in chunks and reused, so that indexing a large folder does not pay
// one allocation per tag. Walking the live entries goes through the chunks in the order
// the entries were made, which is the order of the archives' tables: a walk that looks at
// each entry's copies then reads memory mostly in sequence.
class EntryPool {
  public:
    TagEntry* take() {
        if (!free_.empty()) {
            const size_t at = free_.back();
            free_.pop_back();
            live_[at] = 1;
            return &chunks_[at / kChunk][at % kChunk];
        }
        if (used_ == kChunk) {
            chunks_.push_back(std::make_unique<TagEntry[]>(kChunk));
            live_.resize(live_.size() + kChunk, 0);
            used_ = 0;
        }
        live_[(chunks_.size() - 1) * kChunk + used_] = 1;
        return &chunks_.back()[used_++];
    }
    void give(TagEntry* entry) {
        entry->attachments.clear();
        entry->attachments.shrink_to_fit();
        entry->instances.clear();
        entry->localInstance = nullptr;
        entry->write.reset();
        entry->readFile = nullptr;
        entry->readFromLocal = false;
        const size_t at = positionOf(entry);
        live_[at] = 0;
        free_.push_back(at);
    }
    template <typename F> void forEach(F f) const {
        for (size_t c = 0; c < chunks_.size(); ++c) {
            const size_t count = c + 1 == chunks_.size() ? used_ : kChunk;
            const uint8_t* live = live_.data() + c * kChunk;
            for (size_t i = 0; i < count; ++i)
                if (live[i])
                    f(&chunks_[c][i]);
        }
    }
    void clear() {
        chunks_.clear();
        free_.clear();
        free_.shrink_to_fit();
        live_.clear();
        live_.shrink_to_fit();
        used_ = kChunk;
    }

  private:
    static constexpr size_t kChunk = 1024;
    // The entry's place among all made; the newest chunks are searched first.
    size_t positionOf(const TagEntry* entry) const {
        for (size_t c = chunks_.size(); c-- > 0;) {
            const TagEntry* first = chunks_[c].get();
            if (entry >= first && entry < first + kChunk)
                return c * kChunk + size_t(entry - first);
        }
        assert(false && "an entry the pool never made");
        return 0;
    }

    std::vector<std::unique_ptr<TagEntry[]>> chunks_;
    std::vector<uint8_t> live_; // per entry made: 1 while it is in use
    std::vector<size_t> free_;  // positions of entries given back
    size_t used_ = kChunk;      // entries made in the last chunk
};

struct CodexState {
    EntryIndex index;
    EntryPool pool;
    size_t localCount = 0; // entries with a local instance
    std::vector<std::unique_ptr<Archive>> archives;
    std::vector<std::string> unreadableArchives;        // met by the last reload
    std::map<std::string, std::string> unreadableLocal; // path -> why, since the last reload
    std::vector<CodexListener*> listeners;
    std::string gameFolder;
    std::string localFolder;
    FolderWatcher watcher;
    bool watchLocal = true; // false: the local folder is read once, without snapshots
    CodexReloadHooks hooks;
    int watchHolds = 0;   // CodexWatchHold objects alive
    bool polling = false; // inside codexProcessLocalChanges
    // The reload in progress: its display, and the steps done of the steps found.
    ProgressDisplay* reloadProgress = nullptr;
    size_t reloadDone = 0, reloadTotal = 0;
};

CodexState& codex() {
    static CodexState state;
    return state;
}

// One step of a reload read (an archive file or a group folder of the local folder).
void reportReloadStep(const std::string& item) {
    CodexState& state = codex();
    if (state.reloadProgress)
        state.reloadProgress->update(state.reloadDone, state.reloadTotal, item);
    state.reloadDone = std::min(state.reloadDone + 1, state.reloadTotal);
}

bool inUse(const TagEntry* entry) {
    return !entry->attachments.empty();
}

TagEntry* getOrCreateEntry(TagGroupCode group, SubgroupId id) {
    TagEntry*& entry = codex().index.slot(tagKey(group, id));
    if (!entry) {
        entry = codex().pool.take();
        entry->group = group;
        entry->subgroupId = id;
    }
    return entry;
}

// Deletes the entry when nothing refers to it any more. The pointer is invalid after a
// true result.
bool removeEntryIfUnused(TagEntry* entry) {
    if (!entry->instances.empty() || inUse(entry) || entry->readFile || entry->write)
        return false;
    if (!codex().index.erase(tagKey(entry->group, entry->subgroupId)))
        return false;
    codex().pool.give(entry);
    return true;
}

void addInstance(TagEntry* entry, TagInstance* instance) {
    instance->entry = entry;
    entry->instances.push_back(instance);
    if (instance->kind == InstanceKind::Local || instance->kind == InstanceKind::Memory) {
        entry->localInstance = instance;
        ++codex().localCount;
    }
    codex().watcher.changed = true;
}

// Removes an instance from its entry and frees it when the Codex owns it; the entry goes
// when nothing else holds it. True when the entry was deleted.
bool dropInstance(TagInstance* instance) {
    TagEntry* entry = instance->entry;
    entry->instances.remove(instance);
    if (entry->localInstance == instance) {
        entry->localInstance = nullptr;
        --codex().localCount;
    }
    if (!instance->archive)
        delete instance;
    codex().watcher.changed = true;
    return removeEntryIfUnused(entry);
}

bool hasActiveArchiveInstance(const TagEntry* entry) {
    for (const TagInstance* instance : entry->instances)
        if (instance->archive && instance->archive->active)
            return true;
    return false;
}

// Drops every local and in-memory instance; false at the first one in use.
bool dropLocalInstances(bool stopAtInUse) {
    if (codex().localCount == 0)
        return true;
    std::vector<TagInstance*> locals;
    codex().pool.forEach([&](TagEntry* entry) {
        if (entry->localInstance)
            locals.push_back(entry->localInstance);
    });
    for (TagInstance* instance : locals) {
        if (stopAtInUse && inUse(instance->entry))
            return false;
        dropInstance(instance);
    }
    return true;
}

std::vector<TagEntry*> collectEntries(const std::function<bool(const TagEntry*)>& keep) {
    std::vector<TagEntry*> out;
    codex().pool.forEach([&](TagEntry* entry) {
        if (keep(entry))
            out.push_back(entry);
    });
    // The index order means nothing; a stable order keeps listings reproducible.
    std::sort(out.begin(), out.end(), [](const TagEntry* a, const TagEntry* b) {
        return a->group != b->group ? a->group < b->group : a->subgroupId < b->subgroupId;
    });
    return out;
}

std::string groupFolderName(TagGroupCode group) {
    const TagGroupRow* row = tagGroupRow(group);
    return row ? std::string(row->displayName) : sanitizedTagName(tagCodeString(group));
}

// --- The local folder watch -------------------------------------------------------
//
// The watch reports one poll's changes name by name, so a swap of two files arrives as two
// changes and a rename as a removal and an addition in whichever order the names sort.
// Applied one by one, a file arriving under a new name would meet its own old instance and
// be refused as a duplicate. So the changes of one folder are gathered and applied at once
// when the folder has settled: the folder's files decide, as a fresh load would, which file
// holds each id (the first readable one in name order), and the index follows in three
// steps: removals, then renames and changes, then additions.
//
// A snapshot entry's owner value is the subgroup id in its file's header, whether or not
// that file holds the id, and kNoSubgroupId for a file that is no usable tag.

struct PendingWatch {
    std::vector<std::string> touched; // added or changed names: their headers are read again
    std::vector<std::string> added;   // of those, the names that are new in the folder
    std::vector<SubgroupId> departed; // ids whose file was removed or changed
};

PendingWatch& pendingWatch() {
    static PendingWatch pending;
    return pending;
}

void onWatchEvent(FolderWatcher&, WatchEvent event, WatchedFolder& folder, WatchEntry* file) {
    if (!file || folder.context < 0 || folder.context >= kTagGroupCount ||
        isTemporaryName(file->name) || file->status.isFolder())
        return;
    PendingWatch& pending = pendingWatch();
    switch (event) {
    case WatchEvent::FileAdded:
        file->ownerValue = kNoSubgroupId;
        pending.touched.push_back(file->name);
        pending.added.push_back(file->name);
        break;
    case WatchEvent::FileChanged:
        pending.departed.push_back(file->ownerValue); // the id the file held until now
        pending.touched.push_back(file->name);
        break;
    case WatchEvent::FileRemoved:
        pending.departed.push_back(file->ownerValue);
        break;
    default:
        break;
    }
}

void applyFolderChanges(FolderWatcher&, WatchedFolder& folder) {
    if (codex().reloadProgress)
        reportReloadStep(folder.path);
    PendingWatch pending = std::move(pendingWatch());
    pendingWatch() = {};
    if ((pending.touched.empty() && pending.departed.empty()) || folder.context < 0 ||
        folder.context >= kTagGroupCount)
        return;
    const TagGroupRow& row = tagGroupRowAt(int(folder.context));
    const std::unordered_set<std::string> touched(pending.touched.begin(), pending.touched.end());
    const std::unordered_set<std::string> added(pending.added.begin(), pending.added.end());

    // Which file holds each id now; headers of the files read again.
    std::unordered_map<SubgroupId, size_t> holder; // id -> index into the snapshot
    std::unordered_map<size_t, TagHeader> headers;
    std::vector<SubgroupId> candidates = pending.departed;
    std::vector<WatchEntry>& files = folder.snapshot;
    for (size_t i = 0; i < files.size(); ++i) {
        WatchEntry& file = files[i];
        if (file.status.isFolder() || isTemporaryName(file.name))
            continue;
        const bool isTouched = touched.count(file.name) != 0;
        if (isTouched) {
            file.ownerValue = kNoSubgroupId;
            TagHeader header;
            const std::string path = folder.path + file.name;
            const bool read = readLocalTagFileAt(path, file.name, &row, header);
            if (read)
                codex().unreadableLocal.erase(path);
            else
                codex().unreadableLocal[path] = localFileProblem(path, row);
            if (read) {
                // The id that means "none" can never be looked up.
                if (header.subgroupId == kNoSubgroupId) {
                    logMessage(0, "Codex",
                               "'%s' in the '%s' folder has no usable id and is ignored.\n",
                               tagNameFromFileName(file.name).c_str(), row.displayName);
                } else {
                    file.ownerValue = header.subgroupId;
                    headers[i] = header;
                    candidates.push_back(header.subgroupId);
                }
            }
        }
        if (file.ownerValue == kNoSubgroupId)
            continue;
        const auto [first, added] = holder.emplace(file.ownerValue, i);
        if (!added && (isTouched || touched.count(files[first->second].name)))
            logDuplicate(row, file.name, files[first->second].name);
    }

    // What each affected entry needs, gathered before anything changes.
    std::vector<TagEntry*> removals;
    std::vector<std::pair<TagEntry*, size_t>> renames; // also changes under the same name
    std::vector<size_t> additions;
    std::unordered_set<SubgroupId> seen;
    for (SubgroupId id : candidates) {
        if (id == kNoSubgroupId || !seen.insert(id).second)
            continue;
        TagEntry* entry = codexFindEntry(row.code, id);
        TagInstance* local = entry ? entry->localInstance : nullptr;
        const auto held = holder.find(id);
        if (local && local->kind != InstanceKind::Local) {
            // A new tag not saved yet keeps its id; a file claiming it is another's.
            if (held != holder.end() && files[held->second].name != local->fileName &&
                touched.count(files[held->second].name))
                logDuplicate(row, files[held->second].name, local->fileName);
            continue;
        }
        if (local && held == holder.end())
            removals.push_back(entry);
        else if (local && (files[held->second].name != local->fileName ||
                           touched.count(files[held->second].name)))
            renames.emplace_back(entry, held->second);
        else if (!local && held != holder.end())
            additions.push_back(held->second);
    }

    // A file that holds an id without having been read again (it lost to a file now gone).
    auto headerOf = [&](size_t i, TagHeader& header) {
        if (auto it = headers.find(i); it != headers.end()) {
            header = it->second;
            return true;
        }
        return readLocalTagFileAt(folder.path + files[i].name, files[i].name, &row, header) &&
               header.subgroupId == files[i].ownerValue;
    };

    for (TagEntry* entry : removals) {
        if (hasActiveArchiveInstance(entry)) {
            dropInstance(entry->localInstance);
            codexNotify(CodexChange::TagChanged, entry);
        } else {
            codexNotify(CodexChange::TagRemoving, entry);
            dropInstance(entry->localInstance);
        }
    }
    for (const auto& [entry, i] : renames) {
        TagHeader header;
        if (!headerOf(i, header)) {
            // Changed again since it was listed; the next poll sees that.
            files[i].ownerValue = kNoSubgroupId;
            continue;
        }
        // A file we wrote ourselves is known by its name before the watch sees it appear;
        // it is announced as added, as any new file of a tag without an archive copy.
        const bool appeared = entry->localInstance->fileName == files[i].name &&
                              added.count(files[i].name) && !hasActiveArchiveInstance(entry);
        entry->localInstance->header = header;
        entry->localInstance->fileName = files[i].name;
        codexNotify(appeared ? CodexChange::TagAdded : CodexChange::TagChanged, entry);
    }
    for (size_t i : additions) {
        TagHeader header;
        if (!headerOf(i, header)) {
            files[i].ownerValue = kNoSubgroupId;
            continue;
        }
        TagEntry* entry = getOrCreateEntry(header.group, header.subgroupId);
        auto* instance = new TagInstance;
        instance->header = header;
        instance->kind = InstanceKind::Local;
        instance->fileName = files[i].name;
        addInstance(entry, instance);
        codexNotify(hasActiveArchiveInstance(entry) ? CodexChange::TagChanged
                                                    : CodexChange::TagAdded,
                    entry);
    }
}

// --- Reading the local folder once --------------------------------------------------
//
// A one-shot command watches nothing, so it needs no snapshot to compare later polls with:
// each group folder is listed once and each file opened once, relative to its folder. The
// index ends as the watch's first poll leaves it: files in name order, the first readable
// file of each id holds it, the same log lines and the same unreadable files.

void indexLocalFolderOnce() {
    CodexState& state = codex();
    forEachLocalGroupFolder(state.localFolder, [&](const std::string& path,
                                                   const TagGroupRow& row) {
        if (state.reloadProgress)
            reportReloadStep(path);
        readGroupFolderOnce(path, row, state.unreadableLocal,
                            [&](const TagHeader& header, const std::string& name) {
                                TagEntry* entry = getOrCreateEntry(header.group, header.subgroupId);
                                if (entry->localInstance) {
                                    logDuplicate(row, name, entry->localInstance->fileName);
                                    return;
                                }
                                auto* instance = new TagInstance;
                                instance->header = header;
                                instance->kind = InstanceKind::Local;
                                instance->fileName = name;
                                addInstance(entry, instance);
                                codexNotify(hasActiveArchiveInstance(entry)
                                                ? CodexChange::TagChanged
                                                : CodexChange::TagAdded,
                                            entry);
                            });
    });
    state.watcher.changed = false;
}

// Indexes every copy of a read archive and keeps the archive.
Archive* addArchive(std::unique_ptr<Archive> archive) {
    CodexState& state = codex();
    const std::vector<TagInstance>& instances = archive->instances;
    // The table's slots are far apart in memory; each is asked for a few copies early.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < instances.size(); ++i) {
        if (i + kAhead < instances.size()) {
            const TagHeader& ahead = instances[i + kAhead].header;
            state.index.prefetch(tagKey(ahead.group, ahead.subgroupId));
        }
        TagInstance& instance = archive->instances[i];
        addInstance(getOrCreateEntry(instance.header.group, instance.header.subgroupId), &instance);
    }
    state.archives.push_back(std::move(archive));
    state.watcher.changed = true;
    return state.archives.back().get();
}

} // namespace

// --- Loading -----------------------------------------------------------------------

const std::string& codexGameFolder() {
    return codex().gameFolder;
}
bool isGameFolder(const std::string& folder) {
    for (const char* name : {"tags", "plugins", "local"}) {
        bool exists = false;
        resolveFolderNoCase(normaliseFolderPath(folder), name, false, &exists);
        if (exists)
            return true;
    }
    return false;
}

const std::string& codexLocalFolder() {
    return codex().localFolder;
}

void codexSetLocalFolderWatch(bool watch) {
    codex().watchLocal = watch;
}

void setCodexReloadHooks(CodexReloadHooks hooks) {
    codex().hooks = std::move(hooks);
}

void codexReload() {
    std::string mythPath;
    getPrefString("MythPath", mythPath);
    codexReloadFolder(mythPath);
}

void codexReloadFolder(const std::string& mythPath) {
    // Refused before anything is dropped: unloading would stop half-way at a tag in use.
    if (codexCountAttachments() != 0) {
        logMessage(0, "Codex", "the game folder cannot be reloaded while tags are in use\n");
        return;
    }
    CodexState& state = codex();
    // Windows that hold entries close before the index they point into is freed.
    if (state.hooks.beforeScan)
        state.hooks.beforeScan();
    if (!codexUnloadAll()) {
        logMessage(0, "Codex", "the game folder cannot be reloaded while tags are in use\n");
        return;
    }
    state.gameFolder = normaliseFolderPath(mythPath.empty() ? std::string("./") : mythPath);
    state.unreadableArchives.clear();
    state.unreadableLocal.clear();
    // The files are listed first, so that the progress knows how many steps there are.
    const std::vector<std::string> archiveFiles = listArchiveFiles(state.gameFolder);
    const std::string local = resolveFolderNoCase(state.gameFolder, "local", false);
    // Read once, the local folder is swept as it is read; its folders are counted here only
    // for a progress display.
    size_t localFolders = 0;
    if (!local.empty() && (state.watchLocal || state.hooks.progress))
        for (int i = 0; i < kTagGroupCount; ++i) {
            bool exists = false;
            const std::string folder =
                resolveFolderNoCase(local, tagGroupRowAt(i).displayName, false, &exists);
            localFolders += exists;
            removeStaleTemporaries(folder);
        }
    // The program's loop runs while the progress is shown: the half-built index must not
    // be walked by the watch meanwhile.
    CodexWatchHold hold;
    std::unique_ptr<ProgressDisplay> progress =
        state.hooks.progress ? state.hooks.progress() : nullptr;
    state.reloadProgress = progress.get();
    state.reloadDone = 0;
    state.reloadTotal = archiveFiles.size() + localFolders;
    // Every archive is read first, so that the index is made large enough once.
    std::vector<std::unique_ptr<Archive>> archives;
    size_t copies = 0;
    for (const std::string& path : archiveFiles) {
        reportReloadStep(path);
        std::string error;
        bool foreign = false;
        if (std::unique_ptr<Archive> archive = readArchive(path, &error, &foreign)) {
            copies += archive->instances.size();
            archives.push_back(std::move(archive));
        } else if (!foreign) {
            state.unreadableArchives.push_back(error);
        }
    }
    state.index.reserve(copies);
    for (std::unique_ptr<Archive>& archive : archives)
        addArchive(std::move(archive));
    codexSetLocalFolder(local);
    if (progress)
        progress->update(state.reloadTotal, state.reloadTotal, "");
    state.reloadProgress = nullptr;
    progress.reset();
    codexDefaultWorkingSet();
    if (state.hooks.afterScan)
        state.hooks.afterScan();
}

// Everything goes at once when nothing is in use, which is what reloading usually meets.
static bool unloadEverythingQuickly() {
    CodexState& state = codex();
    bool busy = false;
    state.pool.forEach(
        [&](TagEntry* entry) { busy = busy || inUse(entry) || entry->readFile || entry->write; });
    if (busy)
        return false;
    if (state.localCount)
        state.pool.forEach([](TagEntry* entry) {
            if (entry->localInstance && !entry->localInstance->archive)
                delete entry->localInstance;
        });
    state.index.clear();
    state.pool.clear();
    state.localCount = 0;
    state.archives.clear();
    clearWatcher(state.watcher);
    state.watcher.changed = false;
    return true;
}

bool codexUnloadAll() {
    CodexState& state = codex();
    if (unloadEverythingQuickly())
        return true;
    while (!state.archives.empty())
        if (!codexCloseArchive(state.archives.back().get()))
            return false;
    if (!dropLocalInstances(true))
        return false;
    clearWatcher(state.watcher);
    state.watcher.changed = false;
    return true;
}

void codexSetLocalFolder(const std::string& path) {
    CodexState& state = codex();
    state.localFolder = path.empty() ? std::string() : normaliseFolderPath(path);
    dropLocalInstances(false);
    clearWatcher(state.watcher);
    if (state.localFolder.empty())
        return;
    if (!state.watchLocal) {
        indexLocalFolderOnce();
        return;
    }
    for (int i = 0; i < kTagGroupCount; ++i)
        watchFolder(state.watcher,
                    resolveFolderNoCase(state.localFolder, tagGroupRowAt(i).displayName, false), i,
                    false);
    codexProcessLocalChanges(true);
}

// --- Archives ----------------------------------------------------------------------

const std::vector<std::string>& codexUnreadableArchives() {
    return codex().unreadableArchives;
}

std::vector<std::string> codexUnreadableLocalFiles() {
    return unreadableFileLines(codex().unreadableLocal);
}

Archive* codexOpenArchive(const std::string& path, std::string* error, bool* foreign) {
    CodexState& state = codex();
    for (auto& archive : state.archives)
        if (archive->path == path)
            return archive.get();
    std::unique_ptr<Archive> archive = readArchive(path, error, foreign);
    if (!archive)
        return nullptr;
    return addArchive(std::move(archive));
}

bool codexCloseArchive(Archive* archive) {
    CodexState& state = codex();
    for (TagInstance& instance : archive->instances)
        if (inUse(instance.entry))
            return false;
    for (TagInstance& instance : archive->instances)
        dropInstance(&instance);
    for (auto it = state.archives.begin(); it != state.archives.end(); ++it)
        if (it->get() == archive) {
            state.archives.erase(it);
            break;
        }
    return true;
}

Archive* codexListArchives(size_t index) {
    return index < codex().archives.size() ? codex().archives[index].get() : nullptr;
}

size_t codexArchiveCount() {
    return codex().archives.size();
}

Archive* codexFindArchiveByName(const std::string& name) {
    for (auto& archive : codex().archives)
        if (archive->nameView() == name)
            return archive.get();
    return nullptr;
}

// --- Working sets --------------------------------------------------------------------

void codexSetWorkingSet(const std::vector<Archive*>& list) {
    setWorkingSet(codex().archives, list);
    codexNotify(CodexChange::WorkingSetChanged, nullptr);
}

void codexDefaultWorkingSet() {
    codexSetWorkingSet(defaultWorkingSet(codex().archives));
}

std::vector<Archive*> codexActiveArchivesSorted() {
    std::vector<Archive*> list;
    for (auto& archive : codex().archives)
        if (archive->active)
            list.push_back(archive.get());
    return list;
}

void codexRestoreWorkingSet() {
    std::vector<std::string> names;
    if (!findRememberedWorkingSet(codex().gameFolder, names)) {
        codexDefaultWorkingSet();
        return;
    }
    // A saved set names every active archive: each name is looked up in one table of the
    // archives (the first of each name, as codexFindArchiveByName finds it) instead of a
    // walk over the list, which would grow with the square of the archives' count.
    std::unordered_map<std::string_view, Archive*> byName;
    byName.reserve(codex().archives.size());
    for (auto& archive : codex().archives)
        byName.try_emplace(archive->nameView(), archive.get());
    std::vector<Archive*> list;
    std::unordered_set<const Archive*> listed;
    for (const std::string& name : names)
        if (auto found = byName.find(name); found != byName.end())
            if (listed.insert(found->second).second)
                list.push_back(found->second);
    // A set that names none of the folder's archives (they were all replaced, or it was
    // emptied) would show nothing but the local tags: the folder is treated as new.
    if (list.empty()) {
        codexDefaultWorkingSet();
        return;
    }
    codexSetWorkingSet(list);
}

void codexSaveWorkingSet() {
    // A folder without archives has nothing to remember, and would only push a folder
    // that has some out of the bounded list.
    if (codex().archives.empty())
        return;
    std::vector<std::string> names;
    for (Archive* archive : codexActiveArchivesSorted())
        names.push_back(archive->name());
    rememberWorkingSet(codex().gameFolder, names);
}

// --- Lookups -----------------------------------------------------------------------

TagEntry* codexFindEntry(TagGroupCode group, SubgroupId id) {
    if (id == kNoSubgroupId)
        return nullptr;
    return codex().index.find(tagKey(group, id));
}

TagEntry* codexFindTag(TagGroupCode group, SubgroupId id) {
    TagEntry* entry = codexFindEntry(group, id);
    return entry && codexHasWinningInstance(entry) ? entry : nullptr;
}

bool codexInstanceBeats(const TagInstance* a, const TagInstance* b) {
    const bool aLocal = !a->archive, bLocal = !b->archive;
    if (aLocal != bLocal)
        return aLocal;
    if (a->kind != b->kind)
        return a->kind > b->kind;
    if (aLocal)
        return false;
    return archiveBeats(*a->archive, *b->archive);
}

TagInstance* codexWinningInstance(const TagEntry* entry) {
    if (!entry)
        return nullptr;
    if (entry->localInstance)
        return entry->localInstance;
    TagInstance* best = nullptr;
    for (TagInstance* instance : entry->instances)
        if (instance->archive && instance->archive->active &&
            (!best || codexInstanceBeats(instance, best)))
            best = instance;
    return best;
}

bool codexHasWinningInstance(const TagEntry* entry) {
    return codexWinningInstance(entry);
}

std::vector<TagEntry*> codexListTags(TagGroupCode group) {
    return collectEntries(
        [group](const TagEntry* e) { return e->group == group && codexHasWinningInstance(e); });
}

std::vector<TagEntry*> codexListAllTags() {
    return collectEntries([](const TagEntry* e) { return codexHasWinningInstance(e); });
}

std::vector<TagEntry*> codexListLocalTags() {
    return collectEntries([](const TagEntry* e) { return e->localInstance != nullptr; });
}

std::vector<TagEntry*> codexListFoundationTags() {
    return collectEntries([](const TagEntry* e) {
        for (const TagInstance* instance : e->instances)
            if (instance->kind == InstanceKind::Foundation)
                return true;
        return false;
    });
}

void codexForEachEntry(const std::function<void(TagEntry*)>& visit) {
    codex().pool.forEach([&](TagEntry* entry) { visit(entry); });
}

size_t codexEntryCount() {
    return codex().index.size();
}

std::vector<TagEntry*> codexListAllEntries() {
    return collectEntries([](const TagEntry*) { return true; });
}

TagHeader codexGetHeader(const TagEntry* entry) {
    if (const TagInstance* instance = codexWinningInstance(entry))
        return instance->header;
    TagHeader header;
    std::strcpy(header.name, "~codex_placeholder~");
    if (entry) {
        header.group = entry->group;
        header.subgroupId = entry->subgroupId;
    }
    return header;
}

std::string codexLocationName(const TagEntry* entry) {
    const TagInstance* instance = codexWinningInstance(entry);
    if (!instance)
        return "unknown";
    if (instance->archive)
        return instance->archive->name();
    if (instance->kind == InstanceKind::Local)
        return "local folder";
    if (instance->kind == InstanceKind::Memory)
        return "in memory";
    return "unknown";
}

// --- Reading and writing -------------------------------------------------------------

std::string tagFolderPath(TagGroupCode group, bool create) {
    // Without a game folder there is no local folder; never fall back to the current one.
    if (codex().localFolder.empty())
        return {};
    return resolveFolderNoCase(codex().localFolder, groupFolderName(group), create);
}

std::string tagFilePath(TagGroupCode group, const std::string& fileName) {
    const std::string folder = tagFolderPath(group);
    return folder.empty() ? std::string() : folder + fileName;
}

namespace {
std::string gReadError;
}

std::string codexReadError() {
    return gReadError;
}

std::FILE* codexOpenForReading(TagEntry* entry, TagHeader* headerOut) {
    gReadError.clear();
    if (!entry || entry->readFile) {
        gReadError = "the tag is being read already";
        return nullptr;
    }
    TagInstance* instance = codexWinningInstance(entry);
    // A new tag has nothing stored yet; a file that happens to carry its name is another's.
    if (!instance || instance->kind == InstanceKind::Memory) {
        gReadError = "the tag has not been saved yet";
        return nullptr;
    }
    TagHeader header = instance->header;
    std::FILE* file = nullptr;
    if (instance == entry->localInstance) {
        file = openRegularFile(tagFilePath(entry->group, instance->fileName), "rb");
        const int openError = errno;
        if (!file || !readLocalTagFile(file, instance->fileName, nullptr, header)) {
            if (file)
                std::fclose(file);
            // The log's line and the reason the user is shown are one text.
            gReadError = "couldn't open local file '" + tagNameFromFileName(instance->fileName) +
                         "' for reading (" +
                         (file ? std::string("its tag header is missing or damaged")
                               : std::string(std::strerror(openError))) +
                         ")";
            logMessage(0, "Codex", "%s\n", gReadError.c_str());
            return nullptr;
        }
        entry->readFromLocal = true;
    } else {
        file = openRegularFile(instance->archive->path, "rb");
        const int openError = errno;
        struct stat st;
        // The archive may have changed on disk since it was indexed.
        const bool fits = file && ::fstat(::fileno(file), &st) == 0 &&
                          uint64_t(header.offset) + uint64_t(header.size) <= uint64_t(st.st_size);
        if (!fits || ::fseeko(file, off_t(header.offset), SEEK_SET) != 0) {
            if (file)
                std::fclose(file);
            gReadError = "couldn't read the tag '" + header.nameString() + "' from the archive '" +
                         instance->archive->path + "' (" +
                         (file ? std::string("the archive is shorter than its tag table says")
                               : std::string(std::strerror(openError))) +
                         ")";
            logMessage(0, "Codex", "%s\n", gReadError.c_str());
            return nullptr;
        }
        entry->readFromLocal = false;
    }
    entry->readFile = file;
    if (headerOut)
        *headerOut = header;
    return file;
}

void codexCloseReading(TagEntry* entry) {
    if (entry && entry->readFile) {
        std::fclose(entry->readFile);
        entry->readFile = nullptr;
        entry->readFromLocal = false;
    }
}

namespace {
// errno of the last failed write of a tag file, 0 when none is known.
int gWriteError = 0;
// Why the last write was refused by its read-back, "" when it was not.
std::string gReadBackRefusal;
} // namespace

std::string codexWriteError() {
    if (!gReadBackRefusal.empty())
        return gReadBackRefusal;
    return gWriteError ? std::strerror(gWriteError) : std::string();
}

std::FILE* codexBeginWrite(TagEntry* entry, TagHeader& header,
                           const std::optional<std::string>& fileName) {
    gWriteError = 0;
    gReadBackRefusal.clear();
    if (!entry || entry->write)
        return nullptr;
    prepareTagFileHeader(header, entry->group, entry->subgroupId);
    const TagInstance* local = entry->localInstance;
    const std::string own =
        local && local->kind == InstanceKind::Local ? local->fileName : std::string();
    // The entry's own file name came from the folder listing and is used as it is, also
    // when an earlier version named it in the game's bytes (saving keeps one file per tag
    // under the name it has); any other name is made safe first. A name made from the
    // tag's name is UTF-8 (tagFileName).
    std::string name;
    if (fileName && *fileName == own && !own.empty())
        name = own;
    else if (fileName)
        name = sanitizedFileName(*fileName, std::string::npos);
    else if (!own.empty())
        name = own;
    else
        name = tagFileName(header.nameString());

    errno = 0;
    const std::string folder = tagFolderPath(entry->group, true);
    if (folder.empty()) {
        gWriteError = errno;
        logMessage(0, "Codex", "couldn't open tag file '%s' for writing\n",
                   tagNameFromFileName(name).c_str());
        return nullptr;
    }
    const bool ownFile = !own.empty() && name == own;
    const std::string tagName = tagNameFromFileName(name);
    if (!ownFile && (pathExists(folder + name) || tagFileNameTaken(folder, tagName))) {
        // Another tag's file, or a file that is no tag: never replace it, nor give this
        // tag a second file beside one named in the game's bytes.
        name = freeTagFileName(folder, tagName);
        if (name.empty()) {
            logMessage(0, "Codex", "couldn't open tag file '%s' for writing\n",
                       header.nameString().c_str());
            return nullptr;
        }
    }
    auto state = std::make_unique<TagWriteState>();
    state->fileName = name;
    state->path = folder + name;
    state->ownFile = ownFile;
    state->file = openTemporaryBeside(state->path, state->tempPath);
    if (!state->file || !writeTagHeader(state->file, header)) {
        discardTemporary(state->file, state->tempPath);
        gWriteError = errno;
        logMessage(0, "Codex", "couldn't open tag file '%s' for writing\n",
                   tagNameFromFileName(name).c_str());
        return nullptr;
    }
    std::FILE* file = state->file;
    entry->write = std::move(state);
    return file;
}

bool codexFinishWrite(TagEntry* entry, const TagHeader* header, bool ok, const TagReadBack& check) {
    gReadBackRefusal.clear();
    if (!entry || !entry->write)
        return false;
    std::unique_ptr<TagWriteState> state = std::move(entry->write);
    // A caller that failed on a write of its own left errno set; one that refused its data
    // did not touch it (the writer clears errno before).
    gWriteError = ok ? 0 : errno;
    TagHeader written;
    if (ok)
        ok = std::fflush(state->file) == 0 && std::fseek(state->file, 0, SEEK_SET) == 0 &&
             readLocalTagFile(state->file, state->fileName, nullptr, written);
    if (ok && header) {
        written.userData = header->userData;
        written.version = header->version;
    }
    if (ok)
        ok = std::fseek(state->file, 0, SEEK_SET) == 0 && writeTagHeader(state->file, written);
    if (ok) {
        plantTestSaveFault(state->file);
        if (check) {
            const std::string difference = readBackTagFile(state->file, state->fileName, check);
            if (!difference.empty()) {
                gReadBackRefusal = readBackRefusal(written.nameString(), difference);
                logMessage(0, "Codex", "%s\n", gReadBackRefusal.c_str());
                ok = false;
            }
        }
    }
    if (ok) {
        ok = commitTemporary(state->file, state->tempPath, state->path, state->ownFile);
        if (!ok) {
            gWriteError = errno;
            logMessage(0, "Codex", "couldn't write tag file '%s'\n",
                       tagNameFromFileName(state->fileName).c_str());
        }
    } else {
        if (!gWriteError)
            gWriteError = errno;
        discardTemporary(state->file, state->tempPath);
    }
    codex().watcher.changed = true;
    if (!ok)
        return false; // the old file and the old local instance stay as they were
    if (TagInstance* local = entry->localInstance) {
        local->header = written;
        local->kind = InstanceKind::Local;
        local->fileName = state->fileName;
    } else {
        auto* instance = new TagInstance;
        instance->header = written;
        instance->kind = InstanceKind::Local;
        instance->fileName = state->fileName;
        addInstance(entry, instance);
    }
    return true;
}

void makeSubgroupIdFromName(TagHeader& header) {
    const TagGroupCode group = header.group;
    makeSubgroupIdFromName(header, [group](SubgroupId id) { return codexFindTag(group, id); });
}

TagEntry* codexCreateTag(TagGroupCode group, const std::string& name, TagHeader* headerOut,
                         SubgroupId subgroupId) {
    TagHeader header;
    header.group = group;
    header.version = 1;
    header.ownerIndex = -1;
    header.signature = kTagSignature;
    sanitizeTagName(name, header);
    if (subgroupId != kNoSubgroupId) {
        if (codexFindTag(group, subgroupId))
            return nullptr;
        header.subgroupId = subgroupId;
    } else {
        makeSubgroupIdFromName(header);
    }
    // A tag file of that name in either form (UTF-8, or the game's bytes of an earlier
    // version) is another tag's.
    const std::string fileName = tagFileName(header.nameString());
    for (const std::string& name : {fileName, legacyTagFileName(header.nameString())})
        if (std::FILE* file = openRegularFile(tagFilePath(group, name), "rb")) {
            TagHeader existing;
            const bool isTag = readLocalTagFile(file, name, nullptr, existing);
            std::fclose(file);
            if (isTag)
                return nullptr;
        }
    TagEntry* entry = getOrCreateEntry(group, header.subgroupId);
    if (entry->localInstance)
        return nullptr;
    auto* instance = new TagInstance;
    prepareTagFileHeader(header, group, header.subgroupId);
    instance->header = header;
    instance->kind = InstanceKind::Memory;
    instance->fileName = fileName;
    addInstance(entry, instance);
    if (headerOut)
        *headerOut = header;
    return entry;
}

// --- Attachments and listeners -------------------------------------------------------

void codexAttach(TagEntry* entry, AttachmentKind kind, TagAttachment* object) {
    const Attachment pair{kind, object};
    if (std::find(entry->attachments.begin(), entry->attachments.end(), pair) ==
        entry->attachments.end())
        entry->attachments.push_back(pair);
}

void codexDetach(TagEntry* entry, AttachmentKind kind, TagAttachment* object) {
    auto& list = entry->attachments;
    auto it = std::find(list.begin(), list.end(), Attachment{kind, object});
    if (it != list.end())
        list.erase(it);
    if (!list.empty())
        return;
    // A never-saved new tag without a user is discarded. Listeners hear of it first, so
    // that none keeps a row for an entry about to go; when an active archive copy is left
    // it wins again and the tag stays, changed.
    if (entry->localInstance && entry->localInstance->kind == InstanceKind::Memory) {
        if (hasActiveArchiveInstance(entry)) {
            dropInstance(entry->localInstance);
            codexNotify(CodexChange::TagChanged, entry);
            return;
        }
        codexNotify(CodexChange::TagRemoving, entry);
        if (dropInstance(entry->localInstance))
            return;
    }
    removeEntryIfUnused(entry);
}

TagAttachment* codexFindAttachment(const TagEntry* entry, AttachmentKind kind) {
    for (const Attachment& attachment : entry->attachments)
        if (attachment.kind == kind)
            return attachment.object;
    return nullptr;
}

size_t codexCountAttachments() {
    size_t count = 0;
    codex().pool.forEach([&](TagEntry* entry) { count += entry->attachments.size(); });
    return count;
}

void codexAddListener(CodexListener* listener) {
    auto& list = codex().listeners;
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

void codexDropListener(CodexListener* listener) {
    std::erase(codex().listeners, listener);
}

void codexNotify(CodexChange change, TagEntry* entry) {
    // A listener may drop itself (or another) while being called.
    const auto list = codex().listeners;
    for (CodexListener* listener : list) {
        const auto& now = codex().listeners;
        if (std::find(now.begin(), now.end(), listener) != now.end())
            listener->codexChanged(change, entry);
    }
}

// --- The watch -----------------------------------------------------------------------

void codexSetChanged() {
    codex().watcher.changed = true;
}
bool codexChanged() {
    return codex().watcher.changed;
}

CodexWatchHold::CodexWatchHold() {
    ++codex().watchHolds;
}

CodexWatchHold::~CodexWatchHold() {
    // What was held back is looked at by the next call.
    if (--codex().watchHolds == 0)
        codex().watcher.changed = true;
}

void codexProcessLocalChanges(bool force) {
    CodexState& state = codex();
    // A progress display of the poll's own work runs the loop, which asks again.
    if (state.polling || (!force && state.watchHolds > 0))
        return;
    // The platform's notifications tell at once when another program changed the local
    // folder; reading the folders waits for them.
    if (!force && !state.watcher.changed && !watcherSignalled(state.watcher))
        return;
    state.polling = true;
    // A group folder made after the watch was set (by us or by another program) may be
    // spelled differently; follow the spelling that exists.
    for (WatchedFolder& folder : state.watcher.folders)
        if (!pathExists(folder.path) && folder.context >= 0 && folder.context < kTagGroupCount)
            folder.path = resolveFolderNoCase(
                state.localFolder, tagGroupRowAt(int(folder.context)).displayName, false);
    pendingWatch() = {};
    pollWatcher(state.watcher, onWatchEvent, applyFolderChanges);
    state.watcher.changed = false;
    state.polling = false;
}

} // namespace kel
