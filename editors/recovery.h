// Recovery copies of unsaved work, as files: while an editor holds changes that are not
// saved, the tag file its save would write is kept in the recovery folder
// ($XDG_STATE_HOME/kel/recovery/, by default ~/.local/state/kel/recovery/) together with a
// small record saying what it is: the game folder, the editor's tag, the tag the bytes are
// for, what that tag's copy on disk was when the edits began, and when it was written.
// A run that ends cleanly leaves none of its files; a run that was killed leaves them for
// the next start, which offers them back.
//
// Files of one copy share a stem "<session>-<number>" (a session is "<process
// id>-<microseconds since 1970>"): the record "<stem>.rec" names the
// tag file "<stem>.<generation>.tag". Each write puts a new tag file first and then the
// record naming it (both through a temporary file renamed into place), then removes the
// tag file of the last generation, so that a run killed at any moment leaves a record
// and the tag file it names. The record ends in a line "end", and names its tag file's
// size and content hash, so that a truncated or altered copy is told from a sound one.
//
// Each run holds a lock on "<session>.lock" for as long as it lives: the copies of a run
// that is still alive (another Kel on the same account) are never offered or touched.
//
// No window: the editors' windows decide when to write and how to offer (recoverykeeper).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tagstore/codex.h"

namespace kel {

// Where a tag's winning copy lies, compared without reading its payload: its location
// (the local folder or an archive), the file's identity, size and time, and where the
// payload lies in it.
struct TagSource {
    bool exists = false;
    std::string location; // codexLocationName: "local folder", "in memory" or an archive's name
    std::string path;     // the local file or the archive file; "" in memory
    uint64_t fileId = 0, fileSize = 0;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    int64_t offset = 0, size = 0; // the payload in that file
    bool operator==(const TagSource&) const = default;
};
// The source of the entry's winning copy now (absent for none, or an entry never saved).
TagSource tagSourceOf(const TagEntry* entry);

// What the edits started from: the copy's location, payload size and content hash, and
// the time of its file.
struct TagIdentity {
    bool exists = false;
    std::string location;
    uint64_t size = 0;
    uint64_t hash = 0; // contentHash of the payload
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    // The same content: both absent, or both at the same location with the same size and
    // hash. The time does not decide (a file copied back keeps its content).
    bool sameContent(const TagIdentity& other) const;
};
// Records of version 1 hash with FNV-1a; later ones with contentHash (tagstore/tagcopies.h).
constexpr int kRecoveryRecordVersion = 2;
uint64_t recoveryHash(int recordVersion, const uint8_t* data, size_t size);

// The identity of the entry's winning copy now, its payload read and hashed (as records of
// that version hash); absent when there is none or it cannot be read.
TagIdentity tagIdentityOf(TagEntry* entry, int recordVersion = kRecoveryRecordVersion);
// The same, but only while the entry's source is still base: none when the copy changed
// since base was taken (another program wrote the file, a save, a new local copy).
std::optional<TagIdentity> tagIdentityIfSource(TagEntry* entry, const TagSource& base);
// The identity of base read from its file alone, without the Codex, so that a thread may
// take it: none when the file is no longer what base says (another file, size or time).
// The caller has made sure the Codex's copy is still base.
std::optional<TagIdentity> tagIdentityOfSource(const TagSource& base);

// One copy's record.
struct RecoveryRecord {
    int version = kRecoveryRecordVersion; // the version its hashes follow
    std::string session;                  // the run that wrote it
    std::string gameFolder;               // absolute, ending in '/'
    // The editor's own tag (what is opened again) and the kind of editor.
    TagGroupCode editorGroup = 0;
    SubgroupId editorId = 0;
    std::string editorName;
    std::string editorKind; // "Text Editor"
    // The tag whose file the bytes are (the detail map editor saves its mesh's detail map).
    TagGroupCode group = 0;
    SubgroupId id = 0;
    std::string name;
    TagIdentity base;         // the copy on disk the edits started from
    bool baseChanged = false; // that copy changed while the editor was open
    int64_t written = 0;      // seconds since 1970
    std::string dataFile;     // the tag file's name in the recovery folder
    uint64_t dataSize = 0, dataHash = 0;
};
std::string formatRecoveryRecord(const RecoveryRecord& record);
// False with the reason ("truncated record", "line 3: ...") for text that is not a whole
// record.
bool parseRecoveryRecord(const std::string& text, RecoveryRecord& out, std::string& error);

// The folder: $XDG_STATE_HOME/kel/recovery/ (see base/prefs.h userFolder), ending in '/'.
std::string defaultRecoveryFolder();
// The game folder as records name it: absolute, symbolic links resolved, ending in '/'.
std::string canonicalGameFolder(const std::string& folder);

// This run's session: the folder is created and the session's lock taken. False, with
// the reason, when the folder cannot be made (the program then keeps no copies).
bool beginRecoverySession(const std::string& folder, std::string& error);
// A clean end: every file of this session and its lock removed (only in the process that
// began it: a forked child's copy of the session just ends).
void endRecoverySession();
// Ends the session as a killed run would: its files stay, its lock goes (tests).
void abandonRecoverySession();
bool recoverySessionActive();
const std::string& recoveryFolder();
const std::string& recoverySessionName();
// A stem of this session not used before.
std::string newRecoveryStem();

// Lets a writer on another thread be stopped without waiting for it: the writer holds the
// lock while it puts its files in place, and puts nothing in place once cancelled is set.
struct RecoveryCommitGate {
    std::mutex lock;
    bool cancelled = false;
};

// Writes one copy under stem: the tag file "<stem>.<generation>.tag" (header, then the
// payload from writePayload at the file's position, then the header completed as a save
// completes it: size = the payload's length, user data and version as writePayload left
// them in the header), then the record, completed with the tag file's name, size and hash
// and the time. Then the tag file of previousGeneration (when another) is removed.
// Nothing named by the last record is touched before the new record is in place.
bool writeRecoveryCopy(const std::string& stem, unsigned generation, RecoveryRecord record,
                       TagHeader header,
                       const std::function<bool(std::FILE*, TagHeader&)>& writePayload,
                       std::optional<unsigned> previousGeneration, std::string& error,
                       RecoveryCommitGate* gate = nullptr);
// The same in two steps, so that only the first needs the editor: prepare writes the tag
// file beside its place (the editor's writer at work, the file in the system's cache);
// commit reads it back for the record's hash, flushes it to the disk and puts it and the
// record in place, touching files only, so that it may run on another thread. A prepared
// copy never committed is removed with it.
struct PreparedRecoveryCopy {
    PreparedRecoveryCopy() = default;
    PreparedRecoveryCopy(const PreparedRecoveryCopy&) = delete;
    PreparedRecoveryCopy& operator=(const PreparedRecoveryCopy&) = delete;
    ~PreparedRecoveryCopy();

    std::FILE* file = nullptr; // the temporary file, open until committed or removed
    std::string tempPath, folder, stem, dataName;
    unsigned generation = 0;
    std::optional<unsigned> previousGeneration;
    long length = 0; // of the tag file
    RecoveryRecord record;
};
bool prepareRecoveryCopy(const std::string& stem, unsigned generation, RecoveryRecord record,
                         TagHeader header,
                         const std::function<bool(std::FILE*, TagHeader&)>& writePayload,
                         std::optional<unsigned> previousGeneration, PreparedRecoveryCopy& out,
                         std::string& error);
bool commitRecoveryCopy(PreparedRecoveryCopy& copy, std::string& error,
                        RecoveryCommitGate* gate = nullptr);

// Removes the record and every tag file of stem.
void removeRecoveryCopy(const std::string& stem);
// Removes the temporary files a writer process left in the recovery folder when it was
// stopped (their names carry its process id).
void removeWriterTemporaries(pid_t writer);

// A copy found in the folder.
struct FoundRecovery {
    std::string stem;
    std::string fileName; // the file a report names: the record, or a tag file without one
    RecoveryRecord record;
    std::string problem; // empty: sound; otherwise why it cannot be used
};
struct RecoveryScan {
    std::vector<FoundRecovery> sound;   // of the game folder asked for, oldest first
    std::vector<FoundRecovery> damaged; // of any folder
    size_t elsewhere = 0;               // sound copies of other game folders, left alone
};
// The copies that runs no longer alive left. Tag files a newer record replaced are
// removed; a tag file that no record names is reported as damaged.
RecoveryScan scanRecoveryFolder(const std::string& gameFolder);
// Removes the lock files of ended runs that left no copy.
void tidyRecoveryFolder();
// Moves the copy's files into the folder "damaged/" beside them; where is that folder.
bool keepRecoveryAside(const FoundRecovery& found, std::string& where, std::string& error);
// Removes the copy's files.
void discardRecovery(const FoundRecovery& found);
// Renames the copy's files to a stem of this session (generation kept), so that the
// editor that restored it replaces them with its next copy and a clean end removes them.
bool adoptRecovery(FoundRecovery& found, const std::string& stem, unsigned& generation);
// The full path of the copy's tag file.
std::string recoveredTagPath(const FoundRecovery& found);
// Opens the copy's tag file at its payload, the header read and checked (signature, size,
// the record's group and id). Null with the reason.
std::FILE* openRecoveredTag(const FoundRecovery& found, TagHeader& header, std::string& error);

} // namespace kel
