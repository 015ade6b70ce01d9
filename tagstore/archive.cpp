/*
 * Reads archives from a file or from memory: a header, entry point records for the current form,
 * and a table of 64-byte tag headers, in either the current layout or an older one. Parsing fills
 * an Archive whose instances point back to it. setWorkingSet and archiveBeats order archives by
 * kind, priority, name and path. unpackArchive writes each tag to its own file in per-group
 * folders, and buildArchiveFile packs Codex entries into a new archive. Both write to a temporary
 * file, read it back against hashes taken while copying, and only then commit it over the target.
 */
#include "tagstore/archive.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/log.h"
#include "base/safefile.h"
#include "base/wording.h"
#include "tagstore/codex.h"
#include "tagstore/readback.h"

namespace kel {

namespace {

// Copies n bytes as copyFileBytes does, hashing them (hashBytes) for the read-back.
bool copyAndHash(std::FILE* from, std::FILE* to, uint64_t n, uint64_t& hash) {
    uint8_t buffer[65536];
    // The hash is chained chunk by chunk from the same seed that hashFileBytes uses, so a hash
    // taken while copying and one taken on reading back can be compared.
    hash = kByteHashSeed;
    while (n > 0) {
        const size_t chunk = n < sizeof buffer ? size_t(n) : sizeof buffer;
        // A file that ends before n bytes are copied fails just like a write error does.
        if (std::fread(buffer, 1, chunk, from) != chunk ||
            std::fwrite(buffer, 1, chunk, to) != chunk)
            return false;
        hash = hashBytes(buffer, chunk, hash);
        n -= chunk;
    }
    return true;
}

// The hash of n bytes at a position of an open file; false when they cannot be read.
bool hashFileBytes(int fd, uint64_t at, uint64_t n, uint64_t& hash) {
    uint8_t buffer[65536];
    hash = kByteHashSeed;
    while (n > 0) {
        const size_t chunk = n < sizeof buffer ? size_t(n) : sizeof buffer;
        // A read that returns fewer bytes than asked for counts as failure. pread does not move
        // the descriptor's file position.
        if (::pread(fd, buffer, chunk, off_t(at)) != ssize_t(chunk))
            return false;
        hash = hashBytes(buffer, chunk, hash);
        at += chunk;
        n -= chunk;
    }
    return true;
}

// A tag's header as written into an archive's table, and the hash of its payload.
struct WrittenTag {
    TagHeader header;
    uint64_t hash = 0;
};

// The archive read back from its temporary file with the reader that opening uses,
// against what was written: the header, every table entry and every payload's bytes. ""
// when it reads back as written, else the first difference in words.
std::string archiveReadBack(const std::string& tempPath, const ArchiveHeader& meant,
                            const std::vector<WrittenTag>& tags) {
    std::string error;
    // The same reader that opening an archive uses, so anything it would reject or skip shows up
    // here before the archive replaces anything.
    const std::unique_ptr<Archive> back = readArchive(tempPath, &error);
    if (!back)
        return "it could not be read: " + error;
    const ArchiveHeader& h = back->header;
    auto differs = [](const std::string& what, long long a, long long b) {
        return what + " " + std::to_string(a) + " read back as " + std::to_string(b);
    };
    if (h.type != meant.type)
        return differs("type", meant.type, h.type);
    if (h.priority != meant.priority)
        return differs("priority", meant.priority, h.priority);
    // The full fixed-size arrays are compared. The writer zero-fills them through copyBounded, so
    // the bytes after the terminator must match too.
    if (std::memcmp(h.name, meant.name, sizeof h.name) != 0 ||
        std::memcmp(h.url, meant.url, sizeof h.url) != 0)
        return "its name or url read back differently";
    if (h.entryPointCount != meant.entryPointCount)
        return differs("entry points", meant.entryPointCount, h.entryPointCount);
    // readArchive drops tags that lie outside the file or have the "none" id, so such a tag shows
    // up here as a difference in count.
    if (back->instances.size() != tags.size())
        return differs("tags", static_cast<long long>(tags.size()),
                       static_cast<long long>(back->instances.size()));
    const int fd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "its payloads could not be read back";
    std::string difference;
    // Only the first difference is reported; the loop ends as soon as one is found.
    for (size_t i = 0; i < tags.size() && difference.empty(); ++i) {
        const TagHeader& a = tags[i].header;
        const TagHeader& b = back->instances[i].header;
        const std::string where = "tag " + std::to_string(i) + " '" + a.nameString() + "': ";
        uint64_t hash = 0;
        // The whole table entry is compared byte for byte, including the payload offset the
        // builder assigned.
        if (std::memcmp(&a, &b, sizeof a) != 0)
            difference = where + "its table entry read back differently";
        else if (!hashFileBytes(fd, uint64_t(b.offset), uint64_t(b.size), hash))
            difference = where + "its payload could not be read back";
        else if (hash != tags[i].hash)
            difference = where + "its payload read back differently";
    }
    ::close(fd);
    return difference;
}

} // namespace

namespace {

// Random access to the archive's bytes, by file or from memory.
struct ArchiveSource {
    uint64_t length = 0;
    // Returns true only when all size bytes at offset were delivered.
    std::function<bool(uint64_t offset, void* out, size_t size)> readAt;
};

bool fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

std::string boundedString(const char* text, size_t size) {
    // Stops at the first NUL or at size bytes, whichever comes first, so a name that fills its
    // array still ends.
    return std::string(text, strnlen(text, size));
}

// The header and the entry points. current: the archive is of the current form (its table
// records are tag headers), else of the older form.
bool parseArchiveHeader(const ArchiveSource& source, const std::string& path, Archive& archive,
                        std::string* error, bool* foreign) {
    const uint64_t length = source.length;
    if (length < sizeof(ArchiveHeader)) {
        // Nothing in so short a file says that it was meant to be an archive.
        if (foreign)
            *foreign = true;
        return fail(error, quoted(path) + ": truncated: shorter than an archive header");
    }
    uint8_t raw[sizeof(ArchiveHeader)];
    if (!source.readAt(0, raw, sizeof raw))
        return fail(error, quoted(path) + ": the archive header cannot be read");

    ArchiveHeader& header = archive.header;
    decodeRecords(kArchiveHeaderLayout, raw, &header);
    bool current = false;
    // The current form needs both the signature and a stored file size equal to the real length.
    // The table position is then derived rather than read: with 3 entry points it is 128 + 336 =
    // 464.
    if (header.signature == kArchiveSignature && int64_t(header.fileSize) == int64_t(length)) {
        current = true;
        header.tagTablePosition = int32_t(128 + 112 * int64_t(header.entryPointCount));
    } else {
        OldArchiveHeader old;
        decodeRecords(kOldArchiveHeaderLayout, raw, &old);
        // In the older form the table must end exactly at the end of the file. For example, a
        // length of 1000 with the table at 360 and 10 tags gives rest 0, so the file is accepted.
        const int64_t rest =
            int64_t(length) - 64 * int64_t(old.tagCount) - int64_t(old.tagTablePosition);
        if (old.type != 1 || old.version != 1 || rest != 0 || old.tagTablePosition < 0) {
            // A current signature with a wrong size is reported as corrupt rather than foreign,
            // because the file was evidently meant to be an archive.
            if (header.signature == kArchiveSignature)
                return fail(error, quoted(path) + ": corrupt: the header's file size " +
                                       std::to_string(header.fileSize) +
                                       " differs from the file length " + std::to_string(length));
            if (foreign)
                *foreign = true;
            return fail(error, quoted(path) + ": not an archive (wrong signature)");
        }
        // The older header is mapped onto current fields with type 1. The older signature is
        // stored so that parseArchiveTable can tell which record layout to decode.
        header = ArchiveHeader();
        header.type = 1;
        std::memcpy(header.name, old.name, sizeof old.name);
        header.name[31] = '\0';
        header.tagCount = old.tagCount;
        header.tagTablePosition = old.tagTablePosition;
        header.signature = kOldArchiveSignature;
        header.fileSize = int32_t(length);
    }
    // The type is signed: a negative type is as foreign as 4 or 7.
    if (!archiveInstanceKind(header.type))
        return fail(error, quoted(path) + ": archive type " + std::to_string(header.type) +
                               " is not supported");

    // Only the current form has entry points; for an older archive entryPoints stays empty.
    if (current) {
        const uint64_t tableEnd =
            uint64_t(header.tagTablePosition) + 64 * uint64_t(header.tagCount);
        // The table bound is checked here so that the table read later cannot run past the file.
        if (tableEnd > length)
            return fail(error, quoted(path) + ": truncated: the tag table of " +
                                   countText(header.tagCount, "tag", "tags") +
                                   " ends past the file");
        archive.entryPoints.resize(header.entryPointCount);
        if (header.entryPointCount) {
            std::vector<uint8_t> rawPoints(size_t(header.entryPointCount) * 112);
            if (!source.readAt(128, rawPoints.data(), rawPoints.size()))
                return fail(error, quoted(path) + ": the entry points cannot be read");
            decodeRecords(kEntryPointLayout, rawPoints.data(), archive.entryPoints.data(),
                          header.entryPointCount);
        }
    }
    archive.path = path;
    return true;
}

// The table, after parseArchiveHeader: each usable copy's header is handed to use, in table
// order; copies that cannot be used are counted and logged.
template <typename Use>
bool parseArchiveTable(const ArchiveSource& source, Archive& archive, std::string* error, Use use) {
    const ArchiveHeader& header = archive.header;
    const std::string& path = archive.path;
    const uint64_t length = source.length;
    // The form is taken from the signature that parseArchiveHeader stored, so this must run after
    // it, on the same Archive.
    const bool current = header.signature == kArchiveSignature;
    // The whole table in one read; every byte of it is overwritten by the read.
    const size_t tableSize = size_t(header.tagCount) * 64;
    const auto table = std::make_unique_for_overwrite<uint8_t[]>(tableSize);
    if (tableSize && !source.readAt(uint64_t(header.tagTablePosition), table.get(), tableSize))
        return fail(error, quoted(path) + ": truncated: the tag table cannot be read");

    // Reset first, because readArchiveCopies parses the table of an archive that was already read
    // and the counts must not add up across reads.
    archive.skippedTags = archive.skippedOutside = archive.skippedNoId = 0;
    TagHeader tag;
    for (size_t i = 0; i < header.tagCount; ++i) {
        if (current) {
            decodeTagHeader(table.get() + i * 64, tag);
        } else {
            OldTagRecord record;
            decodeRecords(kOldTagRecordLayout, table.get() + i * 64, &record);
            tag = TagHeader();
            std::memcpy(tag.name, record.name, sizeof tag.name);
            tag.group = record.group;
            tag.subgroupId = record.subgroupId;
            // Only the low 16 bits of the older version field are kept.
            tag.version = int16_t(record.version & 0xFFFF);
            tag.offset = record.offset;
            tag.size = record.size;
            tag.signature = kOldTagSignature;
        }
        tag.name[kTagNameSize - 1] = '\0';
        // A payload outside the file would be read as garbage or not at all; leaving the
        // copy out lets a sound copy elsewhere win.
        if (tag.offset < 0 || tag.size < 0 || uint64_t(tag.offset) + uint64_t(tag.size) > length) {
            logMessage(0, "Codex",
                       "'%s': the tag '%s' ('%s' '%s') lies outside the archive and is skipped.\n",
                       path.c_str(), tag.nameString().c_str(), tagCodeString(tag.group).c_str(),
                       tagCodeString(tag.subgroupId).c_str());
            ++archive.skippedTags;
            ++archive.skippedOutside;
            continue;
        }
        // The id that means "none" can never be looked up; such a copy would only linger.
        if (tag.subgroupId == kNoSubgroupId) {
            logMessage(0, "Codex", "'%s': the tag '%s' ('%s') has no usable id and is skipped.\n",
                       path.c_str(), tag.nameString().c_str(), tagCodeString(tag.group).c_str());
            ++archive.skippedTags;
            ++archive.skippedNoId;
            continue;
        }
        use(tag);
    }
    return true;
}

bool parseArchive(const ArchiveSource& source, const std::string& path, Archive& archive,
                  std::string* error, bool* foreign) {
    if (!parseArchiveHeader(source, path, archive, error, foreign))
        return false;
    // There is always a value here, because parseArchiveHeader fails for any type without a kind.
    const InstanceKind kind = *archiveInstanceKind(archive.header.type);
    // This reserves room for every table entry. Skipped copies leave instances shorter than
    // tagCount, and because each instance points back at archive, the Archive must not move while
    // they are in use.
    archive.instances.reserve(archive.header.tagCount);
    return parseArchiveTable(source, archive, error, [&](const TagHeader& tag) {
        TagInstance& instance = archive.instances.emplace_back();
        instance.archive = &archive;
        instance.kind = kind;
        instance.header = tag;
    });
}

// Opens an archive file for reading by position; -1 (with the error said) when it cannot be
// opened or is no regular file. length receives the file's length.
int openArchiveFile(const std::string& path, uint64_t& length, std::string* error, bool* foreign) {
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(error, quoted(path) + ": cannot be opened: " + std::strerror(errno));
        return -1;
    }
    noteFileAccess(FileAccess::Read, path);
    struct stat st;
    // Pipes, devices and directories are refused and marked foreign after opening, and the
    // descriptor is closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (foreign)
            *foreign = true;
        fail(error, quoted(path) + ": not a regular file");
        return -1;
    }
    // The length comes from fstat on the open descriptor, so it matches the file that was actually
    // opened.
    length = uint64_t(st.st_size);
    return fd;
}

// Reads of an open archive file by position.
ArchiveSource fileSource(int fd, uint64_t length) {
    ArchiveSource source;
    source.length = length;
    source.readAt = [fd, length](uint64_t offset, void* out, size_t size) {
        // Written as a subtraction so that offset plus size cannot overflow. A request that ends
        // exactly at length is allowed.
        if (offset > length || size > length - offset)
            return false;
        auto* at = static_cast<uint8_t*>(out);
        while (size > 0) {
            const ssize_t n = ::pread(fd, at, size, off_t(offset));
            // An interrupted read is retried. A return of zero means the file ended early, which
            // fails the whole read.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
            offset += uint64_t(n);
            size -= size_t(n);
        }
        return true;
    };
    return source;
}

int compareNoCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as lowercase unsigned bytes. When one name is a prefix of the other, the
        // shorter name sorts first.
        const int x = std::tolower(uint8_t(a[i])), y = std::tolower(uint8_t(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// Marks only the listed archives active. Listed archives of types other than 2, 3, 4 and 6 are
// numbered by their place in the list. For example, [A type 1, B type 5, C type 2] gives A
// priority 0 and B priority 1, while C keeps its own.
void setWorkingSet(std::vector<std::unique_ptr<Archive>>& archives,
                   const std::vector<Archive*>& list) {
    for (auto& archive : archives)
        archive->active = false;
    int16_t counter = 0;
    for (Archive* archive : list) {
        archive->active = true;
        const int type = archive->header.type;
        if (type != 2 && type != 3 && type != 4 && type != 6)
            archive->header.priority = counter++;
    }
    // Sort order: type 3 first (key -3), then types 2 and 4 (key -2), then type 6 and every
    // inactive archive sharing key -1, then the numbered ones by priority. A priority of -1
    // becomes 65535 as unsigned and sorts last.
    auto key = [](const Archive& a) -> int32_t {
        if (!a.active)
            return -1;
        switch (a.header.type) {
        case 3:
            return -3;
        case 2:
        case 4:
            return -2;
        case 6:
            return -1;
        default:
            return int32_t(uint16_t(a.header.priority));
        }
    };
    std::stable_sort(archives.begin(), archives.end(),
                     [&](const std::unique_ptr<Archive>& a, const std::unique_ptr<Archive>& b) {
                         const int32_t ka = key(*a), kb = key(*b);
                         if (ka != kb)
                             return ka < kb;
                         // Archives with equal keys are ordered by name without regard to case,
                         // then by path, so the order does not depend on the order they were
                         // loaded in.
                         const int byName = compareNoCase(a->nameView(), b->nameView());
                         if (byName != 0)
                             return byName < 0;
                         return a->path < b->path;
                     });
}

std::vector<Archive*> defaultWorkingSet(const std::vector<std::unique_ptr<Archive>>& archives) {
    std::vector<Archive*> list;
    for (auto& archive : archives)
        if (archive->header.type == 2 || archive->header.type == 3 || archive->header.type == 6)
            list.push_back(archive.get());
    return list;
}

// Both archives must have a supported type, because the kinds are dereferenced without a check.
// The greater kind wins, then the greater unsigned priority, so -1 (65535) beats every other
// priority. After that the smaller name wins, then the smaller path.
bool archiveBeats(const Archive& a, const Archive& b) {
    const InstanceKind ka = *archiveInstanceKind(a.header.type);
    const InstanceKind kb = *archiveInstanceKind(b.header.type);
    if (ka != kb)
        return ka > kb;
    const uint16_t pa = uint16_t(a.header.priority);
    const uint16_t pb = uint16_t(b.header.priority);
    if (pa != pb)
        return pa > pb;
    // Names compare as unsigned bytes.
    const int names = std::strncmp(a.header.name, b.header.name, sizeof a.header.name);
    if (names != 0)
        return names < 0;
    return a.path < b.path;
}

std::string skippedTagsSummary(const Archive& archive) {
    // Returns an empty string when nothing was skipped. Otherwise the reasons read like "2 lie
    // outside the file, 1 has the id that means none".
    if (!archive.skippedTags)
        return {};
    std::string why;
    if (archive.skippedOutside)
        why = std::to_string(archive.skippedOutside) +
              (archive.skippedOutside == 1 ? " lies" : " lie") + " outside the file";
    if (archive.skippedNoId)
        why += std::string(why.empty() ? "" : ", ") + std::to_string(archive.skippedNoId) +
               (archive.skippedNoId == 1 ? " has" : " have") + " the id that means none";
    return quoted(archive.path) + ": " + std::to_string(archive.skippedTags) + " of " +
           countText(archive.header.tagCount, "tag", "tags") + " skipped (" + why + ")";
}

std::string Archive::name() const {
    return boundedString(header.name, sizeof header.name);
}

std::string_view Archive::nameView() const {
    return std::string_view(header.name, strnlen(header.name, sizeof header.name));
}

std::optional<InstanceKind> archiveInstanceKind(int type) {
    // Types 4, 7, negative types and any other unlisted value yield no kind, and every reader
    // rejects those archives.
    switch (type) {
    case 1:
    case 5:
    case 6:
        return InstanceKind::Override;
    case 2:
        return InstanceKind::Archive;
    case 3:
        return InstanceKind::Foundation;
    default:
        return std::nullopt;
    }
}

namespace {

// An archive file read by parse (parseArchive or parseArchiveHeader).
template <typename Parse>
std::unique_ptr<Archive> readArchiveFile(const std::string& path, std::string* error, bool* foreign,
                                         Parse parse) {
    // Cleared first, so that a caller only sees true when this attempt itself judged the file
    // foreign.
    if (foreign)
        *foreign = false;
    uint64_t length = 0;
    const int fd = openArchiveFile(path, length, error, foreign);
    if (fd < 0)
        return nullptr;
    auto archive = std::make_unique<Archive>();
    // The descriptor is closed after parsing whether it succeeded or not. The source captures fd
    // and must not be used after that.
    const bool ok = parse(fileSource(fd, length), path, *archive, error, foreign);
    ::close(fd);
    return ok ? std::move(archive) : nullptr;
}

} // namespace

std::unique_ptr<Archive> readArchive(const std::string& path, std::string* error, bool* foreign) {
    return readArchiveFile(path, error, foreign, parseArchive);
}

std::unique_ptr<Archive> readArchiveHeader(const std::string& path, std::string* error,
                                           bool* foreign) {
    return readArchiveFile(path, error, foreign, parseArchiveHeader);
}

bool readArchiveCopies(Archive& archive, const std::function<void(const TagHeader&)>& use,
                       std::string* error) {
    // Reopens by path and fills no foreign flag; archive keeps its earlier header and instances,
    // and use receives each usable table entry.
    uint64_t length = 0;
    const int fd = openArchiveFile(archive.path, length, error, nullptr);
    if (fd < 0)
        return false;
    // The file may have changed since its header was read: its table is read only when it
    // still holds the same header.
    const ArchiveSource source = fileSource(fd, length);
    Archive again;
    bool ok = parseArchiveHeader(source, archive.path, again, error, nullptr);
    // The working set may have numbered the priority since.
    again.header.priority = archive.header.priority;
    if (ok && std::memcmp(&again.header, &archive.header, sizeof archive.header) != 0) {
        ok = false;
        fail(error, quoted(archive.path) + ": changed while it was being read");
    }
    // The table is parsed into the same archive, which resets its skip counters, but its instances
    // are left untouched.
    if (ok)
        ok = parseArchiveTable(source, archive, error, use);
    ::close(fd);
    return ok;
}

std::unique_ptr<Archive> readArchiveBytes(const uint8_t* data, size_t size, const std::string& name,
                                          std::string* error) {
    ArchiveSource source;
    source.length = size;
    // Bounds are checked like the file source's; data must hold size bytes for as long as the
    // parse runs.
    source.readAt = [&](uint64_t offset, void* out, size_t n) {
        if (offset > size || n > size - offset)
            return false;
        std::memcpy(out, data + offset, n);
        return true;
    };
    auto archive = std::make_unique<Archive>();
    if (!parseArchive(source, name, *archive, error, nullptr))
        return nullptr;
    return archive;
}

// Returns the sanitized name when it is free. Otherwise it tries " copy", then " copy 1" through "
// copy 100", so "rock" becomes "rock copy" and then "rock copy 1". It returns an empty string when
// every candidate is taken.
std::string freeTagName(const std::string& folder, const std::string& name) {
    const std::string base = sanitizedTagName(name);
    if (!tagFileNameTaken(folder, base))
        return base;
    for (int n = 0; n <= 100; ++n) {
        const std::string suffix = n == 0 ? " copy" : " copy " + std::to_string(n);
        // The name makes room for the suffix: cut after it, every candidate of a long name
        // would be the name itself (or one and the same), and a second copy could not be kept.
        const std::string candidate =
            sanitizedTagName(base.substr(0, kTagNameSize - 1 - suffix.size()) + suffix);
        if (!tagFileNameTaken(folder, candidate))
            return candidate;
    }
    return {};
}

std::string freeTagFileName(const std::string& folder, const std::string& name) {
    const std::string free = freeTagName(folder, name);
    // An empty result stays empty, and callers treat that as no file name.
    return free.empty() ? free : tagFileName(free);
}

namespace {

// The folder of a group inside a destination: its display name resolved without regard
// to case; a code outside the table names its folder by its sanitized four characters.
std::string groupFolderIn(const std::string& destination, TagGroupCode group) {
    const TagGroupRow* row = tagGroupRow(group);
    // A group missing from the table still gets its own folder, named by its code.
    const std::string name = row ? row->displayName : sanitizedTagName(tagCodeString(group));
    return resolveFolderNoCase(destination, name, true);
}

} // namespace

// Returns false only when the archive cannot be opened, the destination cannot be made, or Refuse
// finds existing files. A tag that fails is counted and logged, and the call still returns true
// with error describing the first failure.
bool unpackArchive(const Archive& archive, const std::string& destinationIn, std::string* error,
                   uint32_t* failedTags, ExistingTagFile existing,
                   std::vector<std::string>* written, const WorkProgress& progress,
                   bool* cancelled) {
    if (cancelled)
        *cancelled = false;
    std::string destination = destinationIn;
    // A trailing slash lets folder and file names be joined by plain concatenation.
    if (!destination.empty() && destination.back() != '/')
        destination += '/';
    uint32_t failed = 0;
    std::string firstFailure; // why the first tag could not be written
    std::FILE* source = openRegularFile(archive.path, "rb");
    if (!source)
        return fail(error, quoted(archive.path) + ": cannot be opened: " + std::strerror(errno));
    // Resolving the destination with an empty name creates it when missing; an empty result means
    // it could not be made.
    if (resolveFolderNoCase(destination, "", true).empty()) {
        std::fclose(source);
        return fail(error, quoted(destination) + ": the folder cannot be created");
    }
    // The file each tag would replace, when there is one, found before anything is written:
    // its file named in UTF-8, or as earlier versions named it, in the game's own bytes.
    auto existingFile = [&](const TagInstance& instance) {
        const TagGroupRow* row = tagGroupRow(instance.header.group);
        const std::string folder = resolveFolderNoCase(
            destination,
            row ? row->displayName : sanitizedTagName(tagCodeString(instance.header.group)), false);
        if (folder.empty())
            return std::string();
        const std::string name = instance.header.nameString();
        for (const std::string& fileName : {tagFileName(name), legacyTagFileName(name)})
            if (pathExists(folder + fileName))
                return folder + fileName;
        return std::string();
    };
    if (existing == ExistingTagFile::Refuse) {
        // Every existing file is counted before refusing, so the message can say how many there
        // are and nothing is written.
        size_t count = 0;
        std::string first;
        for (const TagInstance& instance : archive.instances) {
            const std::string path = existingFile(instance);
            if (!path.empty() && !count++)
                first = path;
        }
        if (count) {
            std::fclose(source);
            return fail(error, quoted(first) + ": exists" +
                                   (count > 1 ? " (and " + std::to_string(count - 1) + " more)"
                                              : std::string()) +
                                   "; nothing was unpacked");
        }
    }
    // Files written during this run do not count as existing, so a second tag with the same name
    // gets a free " copy" name instead of being skipped or replacing the first one.
    std::set<std::string> writtenNow; // a second tag of one name in the archive is kept apart
    size_t done = 0;
    for (const TagInstance& instance : archive.instances) {
        // progress receives the number of tags done before each tag, and returning false stops the
        // run. Tags already committed stay where they are.
        if (progress && !progress(done++, archive.instances.size(), instance.header.nameString())) {
            if (cancelled)
                *cancelled = true;
            break;
        }
        TagHeader header = instance.header;
        // prepareTagFileHeader may change the size field, so it is set back to the archive's
        // payload length afterwards.
        prepareTagFileHeader(header, instance.header.group, instance.header.subgroupId);
        // The real payload length: a reader that trusts the field gets it right too.
        header.size = instance.header.size;
        const std::string folder = groupFolderIn(destination, header.group);
        const std::string present = folder.empty() ? std::string() : existingFile(instance);
        bool replace = false;
        if (!present.empty() && !writtenNow.count(present)) {
            // Skip leaves the existing file alone, and the tag is not counted as failed.
            if (existing == ExistingTagFile::Skip)
                continue;
            // Any mode other than Overwrite writes beside the existing file under a free name
            // instead.
            replace = existing == ExistingTagFile::Overwrite;
        }
        // A file replaced keeps its name, so that one tag never ends with two files.
        const std::string fileName = folder.empty() ? ""
                                     : replace      ? present.substr(folder.size())
                                                    : freeTagFileName(folder, header.nameString());
        std::string tempPath;
        std::FILE* out =
            fileName.empty() ? nullptr : openTemporaryBeside(folder + fileName, tempPath);
        if (!out) {
            logMessage(0, "Codex", "couldn't open tag file '%s' for writing\n",
                       header.nameString().c_str());
            // Only the first failure's reason is kept; later failures only raise the count.
            if (!failed++)
                firstFailure = std::strerror(errno);
            continue;
        }
        uint64_t hash = 0;
        const bool ok = writeTagHeader(out, header) &&
                        ::fseeko(source, off_t(instance.header.offset), SEEK_SET) == 0 &&
                        copyAndHash(source, out, uint64_t(instance.header.size), hash);
        if (!ok) {
            discardTemporary(out, tempPath);
            if (!failed++)
                firstFailure = std::strerror(errno);
            continue;
        }
        // Read back before it replaces anything: the tag file must read as it was written.
        plantTestSaveFault(out);
        const std::string difference = readBackTagFile(
            out, fileName, [&](const TagHeader& back, const uint8_t* payload, size_t size) {
                // (The name is not compared: the reader names a tag "tov made this" after
                // its file.)
                if (back.group != header.group || back.subgroupId != header.subgroupId)
                    return std::string("its header read back differently");
                // The payload must have the written length and the same hash that copyAndHash took
                // while copying it.
                if (size != uint64_t(header.size) || hashBytes(payload, size) != hash)
                    return std::string("its payload read back differently");
                return std::string();
            });
        if (!difference.empty()) {
            discardTemporary(out, tempPath);
            const std::string refusal = readBackRefusal(header.nameString(), difference);
            logMessage(0, "Codex", "%s\n", refusal.c_str());
            if (!failed++)
                firstFailure = refusal;
            continue;
        }
        // Never replace unless asked: another tag of this name may have been written meanwhile.
        if (!commitTemporary(out, tempPath, folder + fileName, replace)) {
            if (!failed++)
                firstFailure = std::strerror(errno);
            continue;
        }
        writtenNow.insert(folder + fileName);
        if (written)
            written->push_back(folder + fileName);
    }
    std::fclose(source);
    if (failedTags)
        *failedTags = failed;
    // The error is set even though the call succeeds, for example "'x.map': 2 tags could not be
    // written (reason)".
    if (failed && error)
        *error = quoted(archive.path) + ": " + countText(failed, "tag", "tags") +
                 " could not be written (" + firstFailure + ")";
    return true;
}

namespace {

bool sameFile(const std::string& a, const std::string& b) {
    // Equal strings count as the same file without a stat. Otherwise both paths must exist and
    // share a device and inode.
    if (a == b)
        return true;
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool headerLess(const TagHeader& a, const TagHeader& b) {
    if (a.group != b.group)
        return a.group < b.group;
    // strncmp only decides whether the names differ. The loop then finds the first differing byte
    // and orders by it as unsigned, and subgroupId breaks a tie.
    const int names = std::strncmp(a.name, b.name, kTagNameSize);
    if (names != 0) {
        // Byte-wise: compare as unsigned characters.
        const size_t n = kTagNameSize;
        for (size_t i = 0; i < n; ++i)
            if (a.name[i] != b.name[i])
                return uint8_t(a.name[i]) < uint8_t(b.name[i]);
    }
    return a.subgroupId < b.subgroupId;
}

void copyBounded(char* out, size_t size, const std::string& text) {
    // Zero-fills first and copies at most size - 1 bytes, so the text always ends with a
    // terminator and the unused tail is all zeros.
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

} // namespace

// Validates everything, then writes a 128-byte placeholder header, one entry point per mesh tag,
// and each tag's table slot and payload. The real header goes in last, and the file is read back
// before it is committed over outputPath.
bool buildArchiveFile(const std::vector<TagEntry*>& entries, int type, const std::string& name,
                      const std::string& url, int priority, const std::string& outputPath,
                      std::string* error, OpenArchiveReplacement openArchive,
                      const WorkProgress& progress, bool* cancelled) {
    if (cancelled)
        *cancelled = false;
    const std::string where = quoted(outputPath);
    if (!archiveInstanceKind(type))
        return fail(error, where + ": archive type " + std::to_string(type) + " is not supported");
    // The priority is stored as a signed 16-bit field.
    if (priority < -32768 || priority > 32767)
        return fail(error, where + ": the priority " + std::to_string(priority) +
                               " does not fit the archive header");
    // Walks the open archives by index until the list returns null.
    for (size_t i = 0;; ++i) {
        Archive* open = codexListArchives(i);
        if (!open)
            break;
        if (openArchive == OpenArchiveReplacement::Refuse && sameFile(open->path, outputPath))
            return fail(error, where + ": the archive is open in the Codex and cannot be replaced");
    }
    // Only an archive of the kind being built may be replaced (an earlier build of it); any
    // other file of that name is someone's and stays as it is.
    if (pathExists(outputPath)) {
        // Only an existing file that reads as an archive of the same type may be replaced;
        // anything else stops the build.
        const auto existing = readArchive(outputPath);
        if (!existing || existing->header.type != type)
            return fail(error, where +
                                   ": a file of that name exists and is not an archive of type " +
                                   std::to_string(type) + "; it is not replaced");
    }
    struct Item {
        TagEntry* entry;
        TagHeader header;
    };
    std::vector<Item> items;
    for (TagEntry* entry : entries) {
        if (!codexHasWinningInstance(entry))
            return fail(error, where + ": a tag to pack has no stored copy");
        items.push_back({entry, codexGetHeader(entry)});
    }
    // Sorting by group, name bytes and id makes the table order independent of the order entries
    // were given in.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return headerLess(a.header, b.header); });
    size_t meshCount = 0;
    for (const Item& item : items)
        meshCount += item.header.group == kGroupMesh;
    // The tag count and entry point count are stored in 16-bit fields.
    if (items.size() > 0xFFFF || meshCount > 0xFFFF)
        return fail(error, where + ": too many tags for one archive (at most 65535)");
    // With 2 mesh tags and 5 tags, the table starts at 128 + 224 = 352 and payloads start at 352 +
    // 320 = 672.
    const uint64_t tableStart = 128 + 112 * uint64_t(meshCount);
    uint64_t payloadPosition = tableStart + 64 * uint64_t(items.size());
    // This is only an estimate from the stored headers; the size is checked again for each tag as
    // it is opened.
    for (const Item& item : items)
        payloadPosition += uint64_t(std::max(item.header.size, 0));
    if (payloadPosition > uint64_t(INT32_MAX))
        return fail(error, where + ": the archive would exceed 2 GB, the format's limit");

    // The loop runs while the progress is shown: the entries must stay while they are copied.
    CodexWatchHold hold;
    // Returns true when progress asks to stop, and then sets cancelled.
    auto stopped = [&](size_t done, const std::string& item) {
        if (!progress || progress(done, items.size(), item))
            return false;
        if (cancelled)
            *cancelled = true;
        return true;
    };
    const std::string stopMessage = "the build was stopped; no archive was written";

    std::string tempPath;
    std::FILE* out = openTemporaryBeside(outputPath, tempPath);
    if (!out)
        return fail(error, where + ": cannot be created: " + std::strerror(errno));
    auto abandon = [&](const std::string& why) {
        discardTemporary(out, tempPath);
        return fail(error, where + ": " + why);
    };
    // A failed write says why: a full disk or the file-size limit.
    auto writeError = [](const std::string& what) { return what + ": " + std::strerror(errno); };

    std::vector<uint8_t> zeros(128, 0);
    if (std::fwrite(zeros.data(), 1, zeros.size(), out) != zeros.size())
        return abandon(writeError("write error"));
    for (const Item& item : items) {
        if (item.header.group != kGroupMesh)
            continue;
        EntryPointRecord point;
        point.subgroupId = item.header.subgroupId;
        std::memcpy(point.name, item.header.name, sizeof point.name);
        // Both name fields of the entry point hold the tag's own name.
        std::memcpy(point.secondName, item.header.name, sizeof point.name);
        if (!writeRecords(out, kEntryPointLayout, &point))
            return abandon(writeError("write error"));
    }
    // Reset to where the first payload goes, now that the estimate has served its purpose.
    payloadPosition = tableStart + 64 * uint64_t(items.size());
    uint64_t slot = tableStart;
    size_t done = 0;
    std::vector<WrittenTag> writtenTags;
    writtenTags.reserve(items.size());
    for (const Item& item : items) {
        if (stopped(done++, item.header.nameString()))
            return abandon(stopMessage);
        TagHeader header;
        // The header comes fresh from the Codex, so its size can differ from the one sorted above,
        // which is why the limit is checked again.
        std::FILE* in = codexOpenForReading(item.entry, &header);
        if (!in)
            return abandon("the tag '" + item.header.nameString() + "' cannot be read");
        if (header.size < 0 || payloadPosition + uint64_t(header.size) > uint64_t(INT32_MAX)) {
            codexCloseReading(item.entry);
            return abandon("the archive would exceed 2 GB, the format's limit");
        }
        header.offset = int32_t(payloadPosition);
        WrittenTag tag{header};
        // Each tag's table entry goes in its 64-byte slot and its payload at the running position,
        // with a seek before each write.
        const bool ok = ::fseeko(out, off_t(slot), SEEK_SET) == 0 && writeTagHeader(out, header) &&
                        ::fseeko(out, off_t(payloadPosition), SEEK_SET) == 0 &&
                        copyAndHash(in, out, uint64_t(header.size), tag.hash);
        codexCloseReading(item.entry);
        if (!ok)
            return abandon(writeError("the tag '" + header.nameString() + "' could not be copied"));
        writtenTags.push_back(tag);
        payloadPosition += uint64_t(header.size);
        slot += 64;
    }
    ArchiveHeader header;
    header.type = int16_t(type);
    // Archives of type 1 always get priority -1, whatever priority was passed in.
    header.priority = int16_t(type == 1 ? -1 : priority);
    copyBounded(header.name, sizeof header.name, name);
    copyBounded(header.url, sizeof header.url, url);
    header.entryPointCount = uint16_t(meshCount);
    header.tagCount = uint16_t(items.size());
    header.fileSize = int32_t(payloadPosition);
    header.tagTablePosition = int32_t(tableStart);
    header.signature = kArchiveSignature;
    // Flushed so that archiveReadBack, which reopens the file by path, sees every byte.
    if (::fseeko(out, 0, SEEK_SET) != 0 || !writeRecords(out, kArchiveHeaderLayout, &header) ||
        std::fflush(out) != 0)
        return abandon(writeError("write error"));
    // Read back before it replaces anything: the archive must read as it was written.
    plantTestSaveFault(out, tableStart + 64 * uint64_t(items.size()));
    if (const std::string difference = archiveReadBack(tempPath, header, writtenTags);
        !difference.empty())
        return abandon(readBackRefusal(name, difference));
    // A final chance to stop, after the read-back and before the target is replaced.
    if (stopped(items.size(), name))
        return abandon(stopMessage);
    // Replacing is allowed here because the file at outputPath, if any, was already checked to be
    // an archive of the same type.
    if (!commitTemporary(out, tempPath, outputPath, true))
        return fail(error, where + ": cannot be written: " + std::strerror(errno));
    return true;
}

bool codexBuildArchive(const std::vector<TagEntry*>& entries, int type, const std::string& name,
                       const std::string& url, int priority, std::string* error,
                       const WorkProgress& progress, bool* cancelled) {
    if (cancelled)
        *cancelled = false;
    // The plugins folder inside the game folder is created when missing, and the archive is named
    // after its sanitized name.
    const std::string plugins = resolveFolderNoCase(codexGameFolder(), "plugins", true);
    if (plugins.empty())
        return fail(error,
                    quoted(codexGameFolder() + "plugins") + ": the folder cannot be created");
    // An archive that is open in the Codex is never replaced from here.
    return buildArchiveFile(entries, type, name, url, priority, plugins + sanitizedTagName(name),
                            error, OpenArchiveReplacement::Refuse, progress, cancelled);
}

} // namespace kel
