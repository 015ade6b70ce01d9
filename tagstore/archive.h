// Archive files: the packed tags of the game folder's "tags" and "plugins" folders, in
// the current form (signature "dng2") and the older form (signature "myth").
//
// Reading an archive reads its header, entry points and tag table only; payloads stay
// in the file and are read through the Codex. Every table entry's payload range is
// checked against the file; an entry that lies outside is left out with a log line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "tagstore/fieldlayout.h"
#include "tagstore/tagfile.h"

namespace kel {

struct Archive;
struct TagEntry;

constexpr uint32_t kArchiveSignature = makeTagCode("dng2");
constexpr uint32_t kOldArchiveSignature = makeTagCode("myth");

// Instance kinds: which stored copy of a tag wins (a later kind beats an earlier one).
enum class InstanceKind : uint8_t {
    Foundation, // archive of type 3
    Archive,    // archive of type 2
    Override,   // archives of types 1, 5 and 6 (add-on plugins)
    Local,      // a file of the local folder
    Memory,     // created in memory and never saved
};

// One stored copy of a tag.
struct TagInstance {
    Archive* archive = nullptr;                   // the archive it lies in, or none (Local, Memory)
    TagHeader header;                             // native order
    InstanceKind kind = InstanceKind::Foundation; // which copy wins
    std::string fileName;      // Local and Memory: the file's name inside its group folder
    TagEntry* entry = nullptr; // the entry it belongs to
};

struct ArchiveHeader {
    int16_t type = 0;             // 1 to 6; see archiveInstanceKind
    int16_t priority = 0;         // type 6: add-on priority; types 1, 5: working-set position
    char name[32] = {};           // NUL-terminated, at most 31 characters
    char url[64] = {};            // NUL-terminated, at most 63 characters
    uint16_t entryPointCount = 0; // number of EntryPointRecords after the header
    uint16_t tagCount = 0;        // number of tag headers in the table
    uint32_t reserved0 = 0;       // written as 0
    uint32_t reserved1 = 0;       // written as 0
    int32_t fileSize = 0;         // must equal the file length
    uint32_t reserved2 = 0;       // written as 0
    int32_t tagTablePosition = 0; // 128 + 112 x entry point count (recomputed on reading)
    uint32_t signature = 0;       // "dng2" ("myth" for an older file, in memory)
};
// 128: 2 shorts; 96 bytes; 2 shorts; 6 longs.
inline constexpr uint16_t kArchiveHeaderLayout[] = {128,         2, kFieldShort, 96, kFieldByte, 2,
                                                    kFieldShort, 6, kFieldLong};
static_assert(fieldLayoutValid(kArchiveHeaderLayout));
static_assert(sizeof(ArchiveHeader) == 128);

struct EntryPointRecord {
    SubgroupId subgroupId = 0; // the mesh tag's id
    uint32_t unused[3] = {};   // written as 0
    char name[32] = {};        // the mesh tag's name
    char secondName[64] = {};  // the name again in its first 32 bytes, zeros after
};
// 112: 4 longs; 96 bytes.
inline constexpr uint16_t kEntryPointLayout[] = {112, 4, kFieldLong, 96, kFieldByte};
static_assert(fieldLayoutValid(kEntryPointLayout));
static_assert(sizeof(EntryPointRecord) == 112);

// The older form's 48-byte header at position 0.
struct OldArchiveHeader {
    int16_t type = 0;             // must be 1
    int16_t version = 0;          // must be 1
    char name[32] = {};           // the archive's name
    uint32_t unused = 0;          // not used by Kel
    int32_t tagTablePosition = 0; // the table fills the end of the file
    uint16_t tagCount = 0;        // number of 64-byte records in the table
    uint16_t unused2 = 0;         // not used by Kel
};
// 48: 2 shorts; 32 bytes; 2 longs; 2 shorts.
inline constexpr uint16_t kOldArchiveHeaderLayout[] = {
    48, 2, kFieldShort, 32, kFieldByte, 2, kFieldLong, 2, kFieldShort};
static_assert(fieldLayoutValid(kOldArchiveHeaderLayout));
static_assert(sizeof(OldArchiveHeader) == 48);

// One record of the older form's tag table.
struct OldTagRecord {
    char name[32] = {};        // the tag's name
    TagGroupCode group = 0;    // four characters
    SubgroupId subgroupId = 0; // four characters
    uint32_t version = 0;      // low 16 bits: the payload version
    uint16_t unused[2] = {};   // not used by Kel
    int32_t offset = 0;        // absolute payload position
    int32_t size = 0;          // payload length in bytes
    uint32_t unused2[2] = {};  // not used by Kel
};
// 64: 32 bytes; 3 longs; 2 shorts; 4 longs.
inline constexpr uint16_t kOldTagRecordLayout[] = {64,          32, kFieldByte, 3, kFieldLong, 2,
                                                   kFieldShort, 4,  kFieldLong};
static_assert(fieldLayoutValid(kOldTagRecordLayout));
static_assert(sizeof(OldTagRecord) == 64);

// One opened archive file.
struct Archive {
    ArchiveHeader header;               // older files converted to this layout
    std::vector<TagInstance> instances; // one per usable table entry, in table order
    std::vector<EntryPointRecord> entryPoints;
    std::string path;            // full path of the file
    bool active = false;         // set by the working set
    uint32_t skippedTags = 0;    // table entries left out: the two counts below together
    uint32_t skippedOutside = 0; // entries whose payload lies outside the file
    uint32_t skippedNoId = 0;    // entries with the id 0xFFFFFFFF, which means none

    std::string name() const;
    // The same without making a string, for comparisons and lookups over many archives.
    std::string_view nameView() const;
};

// Instance kind given to the tags of an archive type, or none for a type that is refused.
std::optional<InstanceKind> archiveInstanceKind(int type);

// Working sets: which archives' copies take part, and in which order the archives are
// listed. setWorkingSet activates the listed archives (the rest not), numbers the priority
// of each listed archive of a type without one of its own (1, 5) by its place in the list,
// and orders all: foundations, archives, then inactive archives and add-ons of type 6
// together, then the rest by priority; ties by name without regard to case, then by path.
// The default set is every archive of types 2, 3 and 6.
void setWorkingSet(std::vector<std::unique_ptr<Archive>>& archives,
                   const std::vector<Archive*>& list);
std::vector<Archive*> defaultWorkingSet(const std::vector<std::unique_ptr<Archive>>& archives);
// Whether a copy in archive a beats one in archive b, both active: the higher kind, then
// the higher priority, then the name's bytes, then the path.
bool archiveBeats(const Archive& a, const Archive& b);

// Reads an archive's header, entry points and tag table. Null when the file is not an
// archive; error (optional) then says why, and foreign (optional) is set when the file is no
// archive at all (another kind of file) rather than a damaged or unreadable one. Entries
// whose payload lies outside the file, or whose id is 0xFFFFFFFF (no id), are left out with
// a log line on "Codex" and counted in skippedTags.
std::unique_ptr<Archive> readArchive(const std::string& path, std::string* error = nullptr,
                                     bool* foreign = nullptr);
// The two halves of readArchive, for a one-shot listing that decides between them which
// archives matter and keeps no copies: the header and entry points (no instances), then the
// table, each usable copy's header handed to use in table order (left-out copies are
// counted and logged as readArchive does). The second fails when the file no longer holds
// the header the first read.
std::unique_ptr<Archive> readArchiveHeader(const std::string& path, std::string* error = nullptr,
                                           bool* foreign = nullptr);
bool readArchiveCopies(Archive& archive, const std::function<void(const TagHeader&)>& use,
                       std::string* error = nullptr);
// "'path': 10 of 11 tags skipped (10 lie outside the file)", or "" when none was skipped.
std::string skippedTagsSummary(const Archive& archive);
// The same from bytes in memory (fuzzing, tests); name stands for the path.
std::unique_ptr<Archive> readArchiveBytes(const uint8_t* data, size_t size, const std::string& name,
                                          std::string* error = nullptr);

// Writes every tag of the archive as a single tag file under destination/<group folder>/
// (the group folder found without regard to case, else created in lower case). Names are
// sanitized; a second tag of an existing name gets a free numbered name, so both are
// kept. Fails when the archive cannot be opened or the destination cannot be made;
// tags whose file cannot be written are skipped and counted in failedTags.
// existing says what happens to a tag file of the same name already in the destination
// (KeepBoth: the free numbered name above; Refuse: nothing is written when any exists, and
// error names the first). written (optional) receives the path of every file written.
// progress (optional) is told before each tag; when it answers false the unpacking stops
// there, keeps the files already written and succeeds with *cancelled set.
enum class ExistingTagFile { KeepBoth, Refuse, Overwrite, Skip };
bool unpackArchive(const Archive& archive, const std::string& destination,
                   std::string* error = nullptr, uint32_t* failedTags = nullptr,
                   ExistingTagFile existing = ExistingTagFile::KeepBoth,
                   std::vector<std::string>* written = nullptr, const WorkProgress& progress = {},
                   bool* cancelled = nullptr);

// Builds the add-on archive MythPath + "plugins/" + name from the winning copies of the
// given entries (sorted by group, name bytes and id). Refuses to replace an archive the
// Codex has open, and any file of that name that is not an archive of the type being built
// (a user's text file named like the plug-in is never replaced); fails (and leaves no half-written
// file, and the old file of that name untouched) when a payload cannot be read or a count or size
// exceeds the format.
// progress (optional) is told before each tag is copied and once more before the new file
// takes its place; when it answers false the build stops there, fails with *cancelled set,
// and leaves, as any failure does, no file of its own and the old file untouched.
bool codexBuildArchive(const std::vector<TagEntry*>& entries, int type, const std::string& name,
                       const std::string& url, int priority, std::string* error = nullptr,
                       const WorkProgress& progress = {}, bool* cancelled = nullptr);
// The same into an explicit output path (tools and tests). With Replace, an archive
// the Codex has open may be replaced: the new file is written completely from the open
// copies before it takes the old one's place, and the caller unloads the Codex right
// after (a one-shot tool rebuilding its own plug-in).
enum class OpenArchiveReplacement { Refuse, Replace };
bool buildArchiveFile(const std::vector<TagEntry*>& entries, int type, const std::string& name,
                      const std::string& url, int priority, const std::string& outputPath,
                      std::string* error = nullptr,
                      OpenArchiveReplacement openArchive = OpenArchiveReplacement::Refuse,
                      const WorkProgress& progress = {}, bool* cancelled = nullptr);

// A free tag name in folder for a tag name: the sanitized name when no file is named after
// it (in either form, tagFileNameTaken), otherwise "<name> copy", then "<name> copy 1" ...
// "<name> copy 100", the name shortened so that each fits in 31 characters with its
// suffix. "" when all are taken.
std::string freeTagName(const std::string& folder, const std::string& name);
// The file name of that free tag name (tagFileName, UTF-8); "" when all are taken.
std::string freeTagFileName(const std::string& folder, const std::string& name);

} // namespace kel
