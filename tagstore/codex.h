// The Codex: Kel's single index of every tag of the game folder. It knows every stored
// copy of each (group, subgroup id), decides which copy wins, keeps the working set of
// active archives, watches the local folder, tells listeners about changes and is the
// only way editors read and write tags. Its log channel is "Codex".
//
// Global state with free functions; main thread only. Indexing reads headers only,
// never payloads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/progress.h"
#include "tagstore/archive.h"
#include "tagstore/tagfile.h"

namespace kel {

// What a Codex listener hears of.
enum class CodexChange : uint8_t {
    TagAdded,          // a tag got a winning copy
    TagChanged,        // its winning copy or header changed
    ContentChanged,    // its decoded content changed: sent by shared tag objects, never by the
                       // Codex itself
    TagRemoving,       // the entry is about to disappear; it is still valid during the call
    WorkingSetChanged, // the active archives changed; the entry is null
};

// Told of every change to the index. A listener drops itself before it goes away.
class CodexListener {
  public:
    virtual void codexChanged(CodexChange change, TagEntry* entry) = 0;

  protected:
    ~CodexListener() = default;
};

// What holds a tag in use: while any is attached, the tag cannot be removed, renamed or
// replaced and the game folder cannot be changed. Each kind has one type (see each).
enum class AttachmentKind : uint8_t {
    Editor,         // the tag's open editor window: a TagEditor (editors/windows)
    SharedResource, // a shared decoded tag resource: a SharedTagObject (editors)
    InfoWindow,     // the tag information window: a TagInfoWindow (tagstore/windows)
};

// The base of everything attached to a tag. The Codex only keeps the pointer; the owner
// detaches before it goes away.
class TagAttachment {
  public:
    virtual ~TagAttachment() = default;
};

struct Attachment {
    AttachmentKind kind;
    TagAttachment* object;
    bool operator==(const Attachment&) const = default;
};

struct TagWriteState;

// The instances of one entry: almost every tag has one or two copies, so two live inside
// the entry and only more take memory of their own. Append order is kept.
class InstanceList {
  public:
    InstanceList() = default;
    InstanceList(const InstanceList&) = delete;
    InstanceList& operator=(const InstanceList&) = delete;
    ~InstanceList() { release(); }

    TagInstance* const* begin() const { return data_; }
    TagInstance* const* end() const { return data_ + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    TagInstance* operator[](size_t i) const { return data_[i]; }
    void push_back(TagInstance* instance);
    // Removes the first occurrence, keeping the order of the others.
    void remove(TagInstance* instance);
    void clear() {
        release();
        size_ = 0;
    }

  private:
    void release() {
        if (data_ != inline_)
            delete[] data_;
        data_ = inline_;
        capacity_ = 2;
    }

    TagInstance* inline_[2] = {};
    TagInstance** data_ = inline_;
    uint32_t size_ = 0;
    uint32_t capacity_ = 2;
};

// One (group, subgroup id) with at least one instance or attachment. Editors hold a
// TagEntry but never own it.
struct TagEntry {
    std::vector<Attachment> attachments;  // count = use count
    InstanceList instances;               // append order
    TagInstance* localInstance = nullptr; // InstanceKind::Local or Memory, or none
    TagGroupCode group = 0;
    SubgroupId subgroupId = 0;
    std::unique_ptr<TagWriteState> write; // one write in progress
    std::FILE* readFile = nullptr;        // one read in progress
    bool readFromLocal = false;

    TagEntry();
    ~TagEntry();
};

// Loading and unloading.
// Unloads, then indexes the game folder named by the MythPath preference.
void codexReload();
// The same for an explicit game folder (tools and tests); the preference is not read.
void codexReloadFolder(const std::string& mythPath);
// Closes every archive (last first), then drops every local and in-memory instance and
// forgets the watch list. Stops with false at the first item in use.
bool codexUnloadAll();
// Sets the local folder, drops local instances and watches one folder per group.
void codexSetLocalFolder(const std::string& path);
// Whether loading watches the local folder (the default). A one-shot command that exits
// after one look turns it off: the local folder is then read once, with the same result,
// and nothing is kept to compare later polls with, so codexProcessLocalChanges finds
// nothing to do until a folder is set again with watching on.
void codexSetLocalFolderWatch(bool watch);
// The game folder and the local folder of the last reload ("" before), ending in '/'.
const std::string& codexGameFolder();
const std::string& codexLocalFolder();
// True when folder holds a "tags", "plugins" or "local" folder (any case): a game folder.
// Another folder is still loaded, as an empty game, but is most likely a wrong choice.
bool isGameFolder(const std::string& folder);

// What reloading does to windows, installed by the application so that the tag store
// needs no toolkit: beforeScan closes the archive browser and registers its listener;
// afterScan shows it (which restores the saved working set). Without hooks, reloading
// keeps the default working set.
// progress makes the display of one reload; it is told before each archive file and each
// group folder of the local folder is read, and last with everything done. A reload
// cannot stop halfway (half an index would pass for the whole game), so its answer is not
// asked for: the display offers no Cancel.
struct CodexReloadHooks {
    std::function<void()> beforeScan;
    std::function<void()> afterScan;
    std::function<std::unique_ptr<ProgressDisplay>()> progress;
};
void setCodexReloadHooks(CodexReloadHooks hooks);

// Archives.
// Opens and indexes an archive once; a path already open returns the open archive. On
// failure error and foreign (both optional) are those of readArchive.
Archive* codexOpenArchive(const std::string& path, std::string* error = nullptr,
                          bool* foreign = nullptr);
// Refused (false) while any of its tags is in use.
bool codexCloseArchive(Archive* archive);
// Why each damaged or unreadable archive file met by the last reload was left out, one
// message per file naming it. Files that are no archive at all are not listed.
const std::vector<std::string>& codexUnreadableArchives();
// Files of the local folder's group folders that are not tags of their group, one message
// each ("'path': why"), as met since the last reload; temporary files are not listed.
std::vector<std::string> codexUnreadableLocalFiles();
// The archive at a position of the archive list, or null past the end.
Archive* codexListArchives(size_t index);
size_t codexArchiveCount();
// The first archive whose name equals the text exactly.
Archive* codexFindArchiveByName(const std::string& name);

// Working sets.
void codexSetWorkingSet(const std::vector<Archive*>& archives);
void codexDefaultWorkingSet();
std::vector<Archive*> codexActiveArchivesSorted();
// The working set remembered for the loaded game folder (tagstore/workingsets.h):
// restore (names without an archive dropped; the default set for a folder with no set
// remembered, or whose set names none of its archives) and save (active names in list
// order; nothing for a folder without archives).
void codexRestoreWorkingSet();
void codexSaveWorkingSet();

// Lookups. Lookups with id 0xFFFFFFFF find nothing.
TagEntry* codexFindTag(TagGroupCode group, SubgroupId subgroupId);   // needs a winning instance
TagEntry* codexFindEntry(TagGroupCode group, SubgroupId subgroupId); // any entry
TagInstance* codexWinningInstance(const TagEntry* entry);
bool codexHasWinningInstance(const TagEntry* entry);
std::vector<TagEntry*> codexListTags(TagGroupCode group);
std::vector<TagEntry*> codexListAllTags();
std::vector<TagEntry*> codexListLocalTags();
std::vector<TagEntry*> codexListFoundationTags();
// Every entry of the index, with or without a winning instance.
std::vector<TagEntry*> codexListAllEntries();
// Every entry, in no particular order, for a caller that orders them its own way (one
// sort instead of two). The index must not change during the walk.
void codexForEachEntry(const std::function<void(TagEntry*)>& visit);
// How many entries codexForEachEntry visits, for a caller that makes room first.
size_t codexEntryCount();
// The winning header; without one a zeroed header named "~codex_placeholder~".
TagHeader codexGetHeader(const TagEntry* entry);
// The winning archive's name, "local folder", "in memory" or "unknown".
std::string codexLocationName(const TagEntry* entry);
// Why one instance beats another, for listings: 1 when a wins over b.
bool codexInstanceBeats(const TagInstance* a, const TagInstance* b);

// Reading and writing.
// Opens the winning copy positioned at its payload; headerOut (optional) receives its
// header. One read per entry at a time; close with codexCloseReading. None for a new
// tag that was never saved (it has no stored copy, whatever files lie in the folder).
std::FILE* codexOpenForReading(TagEntry* entry, TagHeader* headerOut);
void codexCloseReading(TagEntry* entry);
// Why the last failed codexOpenForReading failed, in the words of its log line
// ("couldn't open local file 'x' for reading (No such file or directory)").
std::string codexReadError();
// Starts writing the entry's tag file: the header is prepared in place and written; the
// caller writes the payload after it. The file is a temporary file beside the target,
// moved into place by codexFinishWrite only when all went well, so a failed save keeps
// the old file. A file of that name that is not the entry's own is never replaced: a free
// name is chosen. fileName: the file's name, or none for the entry's local file name or
// else the header's name.
std::FILE* codexBeginWrite(TagEntry* entry, TagHeader& header,
                           const std::optional<std::string>& fileName = std::nullopt);
// Finishes a write: with ok, the header is read back (size = payload length), user data
// and version taken from header when given, and rewritten; then, when a check is given,
// the whole tag is read back from the file and checked (tagstore/readback.h); only then
// is the file moved into place and registered as the entry's local instance. Without
// ok, when the tag does not read back as meant, or on any failure, the temporary file is
// deleted and the entry keeps what it had. Every save of an editor passes a check; a
// copy of stored bytes need not.
bool codexFinishWrite(TagEntry* entry, const TagHeader* header, bool ok,
                      const TagReadBack& check = {});
// Why the last failed codexBeginWrite or codexFinishWrite failed, as a sentence ("No space
// left on device", or readBackRefusal's when the tag did not read back as written), or ""
// when it is not known (the caller's own data was refused).
std::string codexWriteError();
// Creates a tag in memory (InstanceKind::Memory) with a sanitized name and the given or a
// made id.
// Fails when the id is taken or a tag file of that name exists in the group folder.
TagEntry* codexCreateTag(TagGroupCode group, const std::string& name, TagHeader* headerOut,
                         SubgroupId subgroupId = kNoSubgroupId);
// Fills the header's subgroup id with a free id made from its name.
void makeSubgroupIdFromName(TagHeader& header);

// Attachments.
// Adds the pair unless it is there already.
void codexAttach(TagEntry* entry, AttachmentKind kind, TagAttachment* object);
// Removes the pair; an entry nothing uses any more may go (a never-saved new tag does).
void codexDetach(TagEntry* entry, AttachmentKind kind, TagAttachment* object);
// The first object attached as kind, or null.
TagAttachment* codexFindAttachment(const TagEntry* entry, AttachmentKind kind);
// The same as the kind's own type (AttachmentKind names it); null when there is none.
template <class T> T* codexFindAttachment(const TagEntry* entry, AttachmentKind kind) {
    return dynamic_cast<T*>(codexFindAttachment(entry, kind));
}
size_t codexCountAttachments();

// Listeners: each is added once; notifications reach the listeners present when each is
// called, so a listener may drop itself or another while being told.
void codexAddListener(CodexListener* listener);
void codexDropListener(CodexListener* listener);
void codexNotify(CodexChange change, TagEntry* entry);

// The local folder watch.
// Processes the watch list when forced or when the changed flag is set; never from inside
// itself, and unforced not while a CodexWatchHold lives.
void codexProcessLocalChanges(bool force);
// Long work over entries of the index that lets the program's loop run (through its
// progress display) holds the watch while this object lives: what changes in the local
// folder meanwhile is applied by the first codexProcessLocalChanges after it, so that no
// entry the work holds goes away under it.
class CodexWatchHold {
  public:
    CodexWatchHold();
    ~CodexWatchHold();
    CodexWatchHold(const CodexWatchHold&) = delete;
    CodexWatchHold& operator=(const CodexWatchHold&) = delete;
};
void codexSetChanged();
bool codexChanged();

// The group's folder in the local folder: an existing folder named like the display name
// without regard to case, else the lower-case name (created when create is set; "" when
// it cannot be). Ends in '/'.
std::string tagFolderPath(TagGroupCode group, bool create = false);
// tagFolderPath + fileName.
std::string tagFilePath(TagGroupCode group, const std::string& fileName);

} // namespace kel
