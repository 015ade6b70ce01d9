/*
 * Lists every stored copy of a tag entry with the reason each wins or loses, reads a copy's
 * payload back from its archive or local file, hashes payloads, and describes how two payloads
 * differ. tagCopies turns each TagInstance into a TagCopy, sorts the copies with
 * codexInstanceBeats and flags the one that codexWinningInstance names. It then fills each reason
 * through winsBecause or losesBecause and, when asked, hashes every payload that readCopyPayload
 * can read, using contentHash. describeDifference works on two payloads already read: it compares
 * lines for text groups and bytes for the rest.
 */
#include "tagstore/tagcopies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <endian.h>
#include <sys/stat.h>

#include "base/fileutil.h"
#include "base/wording.h"
#include "tagstore/archive.h"
#include "tagstore/tagfile.h"

namespace kel {

namespace {

// Gives the wording shown as a copy's kind and used in the reasons; the final return covers a
// value outside the five listed.
const char* kindName(InstanceKind kind) {
    switch (kind) {
    case InstanceKind::Foundation:
        return "foundation";
    case InstanceKind::Archive:
        return "archive";
    case InstanceKind::Override:
        return "override";
    case InstanceKind::Local:
        return "local";
    case InstanceKind::Memory:
        return "in memory";
    }
    return "unknown";
}

// The header's name field need not end in a zero byte, so strnlen limits the length to the field's
// size; archive must not be null.
std::string archiveName(const Archive* archive) {
    return std::string(archive->header.name,
                       strnlen(archive->header.name, sizeof archive->header.name));
}

// Why winner beats copy (both count for winning), in the order the rule decides.
std::string losesBecause(const TagCopy& copy, const TagCopy& winner) {
    const TagInstance* a = copy.instance;
    const TagInstance* w = winner.instance;
    // A winner without an archive is a local or in-memory copy, and every archive copy loses to
    // it.
    if (!w->archive)
        return "the local file overrides every archive";
    // Each test runs only when every earlier one found the two copies equal, following the order
    // in which the rule decides; the last return is reached when kind, priority and archive name
    // all tie.
    if (a->kind != w->kind)
        return std::string("the winner is of a higher kind: ") + winner.kind;
    if (copy.priority != winner.priority)
        return "the winner has a higher priority: " + std::to_string(winner.priority);
    if (archiveName(a->archive) != archiveName(w->archive))
        return "same priority: the winner's archive name sorts first";
    return "same priority and name: the winner's file path sorts first";
}

// Why the winner wins over the next best copy that counts.
std::string winsBecause(const TagCopy& winner, const TagCopy* next) {
    // A winner without an archive wins without being compared with the next copy.
    if (!winner.instance->archive)
        return winner.instance->kind == InstanceKind::Memory
                   ? "created in this session"
                   : "a local file overrides every archive";
    // next is null when no active copy follows the winner in the sorted list, for example when
    // every other copy is in an inactive archive.
    if (!next)
        return "the only copy in an active archive";
    const TagInstance* w = winner.instance;
    const TagInstance* n = next->instance;
    if (w->kind != n->kind)
        return std::string("highest kind: ") + winner.kind + " over " + next->kind;
    if (winner.priority != next->priority)
        return "highest priority: " + std::to_string(winner.priority) + " over " +
               std::to_string(next->priority);
    if (archiveName(w->archive) != archiveName(n->archive))
        return "same priority: its archive name sorts first";
    return "same priority and name: its file path sorts first";
}

// Reads size bytes at offset into out. The file must be regular and long enough, so a table entry
// that points past the end gives an error instead of a short read. The file is closed on every
// path after it was opened.
bool readRange(const std::string& path, uint64_t offset, uint32_t size, std::vector<uint8_t>& out,
               std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    noteFileAccess(FileAccess::Read, path);
    struct stat st;
    // Example: a 1000-byte archive with offset 900 and size 200 fails here, since 1100 > 1000.
    bool ok = ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode) &&
              offset + size <= uint64_t(st.st_size);
    if (!ok)
        error = path + " is shorter than the copy claims";
    if (ok && std::fseek(file, long(offset), SEEK_SET) != 0) {
        ok = false;
        error = "cannot seek in " + path;
    }
    if (ok) {
        // out is resized only once the range is known to fit; a size of zero reads nothing and
        // leaves out empty.
        out.resize(size);
        if (size && std::fread(out.data(), 1, size, file) != size) {
            ok = false;
            error = "cannot read " + path;
        }
    }
    std::fclose(file);
    return ok;
}

// CR, LF and NUL each end a line, and CR followed by LF ends only one line; a last line with no
// end is kept only when it is not empty. Example: "a\r\nb\0\0" gives "a", "b" and "".
std::vector<std::string> splitLines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = char(bytes[i]);
        if (c == '\r' || c == '\n' || c == '\0') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

// These are the groups whose payloads describeDifference compares line by line; every other group
// is compared byte by byte.
bool isTextGroup(TagGroupCode group) {
    return group == kGroupText || group == kGroupStringList || group == kGroupDialogStringList ||
           group == makeTagCode("temp");
}

} // namespace

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

// r must lie between 1 and 63, because a shift by 64 is undefined; the calls here pass 1 to 31.
uint64_t rotl(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}
// Reads little-endian whatever the host's byte order, so a payload hashes the same on every
// machine; memcpy avoids unaligned loads.
uint64_t read64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return le64toh(v);
}
uint32_t read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return le32toh(v);
}
uint64_t round64(uint64_t acc, uint64_t input) {
    acc += input * kPrime2;
    acc = rotl(acc, 31);
    return acc * kPrime1;
}
// Folds a finished lane into the combined value, so each lane's full value reaches the result and
// not only its rotation.
uint64_t mergeRound(uint64_t acc, uint64_t value) {
    acc ^= round64(0, value);
    return acc * kPrime1 + kPrime4;
}

} // namespace

// Input of 32 bytes or more runs through four 64-bit lanes, each taking one 8-byte word of every
// 32-byte stripe, and the lanes are then combined; shorter input starts from a constant. Then the
// length is added, the leftover 8-byte words, one 4-byte word and single bytes are folded in, and
// a final mix follows. Example: 40 bytes give one stripe and one word; 13 bytes give no stripe,
// one word, one 4-byte word and one byte.
uint64_t contentHash(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    uint64_t hash;
    if (size >= 32) {
        uint64_t v1 = kPrime1 + kPrime2, v2 = kPrime2, v3 = 0, v4 = 0 - kPrime1;
        for (; end - p >= 32; p += 32) {
            v1 = round64(v1, read64(p));
            v2 = round64(v2, read64(p + 8));
            v3 = round64(v3, read64(p + 16));
            v4 = round64(v4, read64(p + 24));
        }
        hash = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        hash = mergeRound(hash, v1);
        hash = mergeRound(hash, v2);
        hash = mergeRound(hash, v3);
        hash = mergeRound(hash, v4);
    } else {
        hash = kPrime5;
    }
    // Adding the length makes the hash depend on the size as well as on the bytes.
    hash += uint64_t(size);
    for (; end - p >= 8; p += 8) {
        hash ^= round64(0, read64(p));
        hash = rotl(hash, 27) * kPrime1 + kPrime4;
    }
    if (end - p >= 4) {
        hash ^= uint64_t(read32(p)) * kPrime1;
        hash = rotl(hash, 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p) {
        hash ^= uint64_t(*p) * kPrime5;
        hash = rotl(hash, 11) * kPrime1;
    }
    // The final mix shifts high bits down between multiplications, which carry low bits up.
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

// Takes one byte per step. For inputs of eight bytes or more it gives different values from
// hashBytes, which takes eight bytes per step, although both use the same constants.
uint64_t fnv1aHash(const uint8_t* data, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Sixteen zero-padded lower-case digits and the terminating zero fill text exactly, so every hash
// prints at the same width.
std::string hashText(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool readCopyPayload(const TagCopy& copy, std::vector<uint8_t>& payload, std::string& error) {
    // An in-memory copy has no bytes on disk to read.
    if (copy.instanceKind == InstanceKind::Memory) {
        error = "the copy is only in memory";
        return false;
    }
    if (copy.inArchive) {
        // The table's offset is signed; a negative value would turn into a huge unsigned position.
        if (copy.offset < 0) {
            error = "the archive's table holds a negative offset";
            return false;
        }
        return readRange(copy.path, uint64_t(copy.offset), copy.size, payload, error);
    }
    // A local file: the payload follows the 64-byte header, up to the end of the file.
    struct stat st;
    // The length comes from the file as it is now, not from copy.size, so a local file that
    // changed since indexing is read at its current length; a payload longer than UINT32_MAX bytes
    // is read only up to that length.
    if (::stat(copy.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 64) {
        error = "cannot read " + copy.path;
        return false;
    }
    return readRange(copy.path, 64,
                     uint32_t(std::min<uint64_t>(uint64_t(st.st_size) - 64, UINT32_MAX)), payload,
                     error);
}

std::vector<TagCopy> tagCopies(const TagEntry* entry, bool hashes) {
    std::vector<TagCopy> copies;
    // A null entry gives an empty list.
    if (!entry)
        return copies;
    for (const TagInstance* instance : entry->instances) {
        TagCopy copy;
        copy.instance = instance;
        copy.instanceKind = instance->kind;
        copy.inArchive = instance->archive != nullptr;
        // A local copy's payload starts after the 64-byte header; an in-memory copy also gets 64,
        // though it has no file.
        copy.offset = instance->archive ? instance->header.offset : 64;
        copy.kind = kindName(instance->kind);
        // A negative size in the header counts as zero.
        copy.size = uint32_t(std::max<int32_t>(instance->header.size, 0));
        if (instance->archive) {
            copy.location = archiveName(instance->archive);
            copy.path = instance->archive->path;
            copy.active = instance->archive->active;
            // The archive header's priority is read as unsigned 16 bits; copies without an archive
            // keep -1.
            copy.priority = uint16_t(instance->archive->header.priority);
        } else {
            copy.location = instance->kind == InstanceKind::Memory ? "in memory" : "local folder";
            if (instance->kind == InstanceKind::Local)
                copy.path = tagFilePath(entry->group, instance->fileName);
            copy.active = true;
        }
        copies.push_back(std::move(copy));
    }
    // The winner first, then the copies in the order they would win; inactive ones last.
    std::stable_sort(copies.begin(), copies.end(), [](const TagCopy& a, const TagCopy& b) {
        if (a.active != b.active)
            return a.active;
        return a.active && codexInstanceBeats(a.instance, b.instance);
    });
    // The winner comes from the Codex, not from the front of the sorted list. When the Codex names
    // no instance, no copy is flagged and the losing copies get an empty reason.
    const TagInstance* winning = codexWinningInstance(entry);
    const TagCopy* winner = nullptr;
    for (TagCopy& copy : copies)
        if (copy.instance == winning) {
            copy.winner = true;
            winner = &copy;
        }
    for (size_t i = 0; i < copies.size(); ++i) {
        TagCopy& copy = copies[i];
        if (copy.winner) {
            const TagCopy* next =
                i + 1 < copies.size() && copies[i + 1].active ? &copies[i + 1] : nullptr;
            copy.reason = winsBecause(copy, next);
        } else if (!copy.active) {
            copy.reason = "its archive is not in the working set";
        } else {
            copy.reason = winner ? losesBecause(copy, *winner) : "";
        }
        if (hashes) {
            std::vector<uint8_t> payload;
            std::string error;
            // A payload that cannot be read leaves hashed false and drops the error.
            if (readCopyPayload(copy, payload, error)) {
                copy.hashed = true;
                copy.hash = contentHash(payload.data(), payload.size());
            }
        }
    }
    return copies;
}

std::string describeDifference(TagGroupCode group, const std::vector<uint8_t>& copy,
                               const std::vector<uint8_t>& winner, size_t maxLines) {
    // Two empty payloads also count as identical.
    if (copy == winner)
        return "The copies are identical.";
    if (!isTextGroup(group)) {
        // first ends at the length of the shared prefix. Example: a 10-byte copy equal to the
        // first 10 bytes of a 12-byte winner reports byte 10.
        size_t first = 0;
        while (first < copy.size() && first < winner.size() && copy[first] == winner[first])
            ++first;
        return "This copy: " + countText(copy.size(), "byte", "bytes") +
               "; the winner: " + countText(winner.size(), "byte", "bytes") +
               ".\nThe first difference is at byte " + std::to_string(first) + ".";
    }
    // Lines only in this copy ("- ") and lines only in the winner ("+ "), in order, from a
    // longest common subsequence of lines (text tags are short).
    const std::vector<std::string> a = splitLines(copy), b = splitLines(winner);
    const size_t n = a.size(), m = b.size();
    // Caps the (n+1)×(m+1) table of 32-bit counts; 2000 lines on each side is at the limit, about
    // 16 MB.
    if (n * m > 4000000)
        return "This copy: " + countText(copy.size(), "byte", "bytes") +
               "; the winner: " + countText(winner.size(), "byte", "bytes") +
               " (too many lines to compare).";
    // lcs[i][j] holds the length of the longest common subsequence of a from i onward and b from j
    // onward. The table is filled from the ends backward, so each cell's right and lower
    // neighbours are already set.
    std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] =
                a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::string out;
    size_t shown = 0, i = 0, j = 0;
    // shown counts every differing line, including those past maxLines, so the number left out can
    // be reported.
    auto add = [&](const char* mark, const std::string& line) {
        if (shown++ < maxLines)
            out += mark + line + "\n";
    };
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            ++i;
            ++j;
        } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
            add("- ", a[i++]); // this copy's line first, as a diff shows a change
        } else {
            add("+ ", b[j++]);
        }
    }
    // Example: 250 differing lines with maxLines 200 print 200 lines and then "(50 more lines
    // differ)".
    if (shown > maxLines)
        out += "(" + countText(shown - maxLines, "more line differs", "more lines differ") + ")\n";
    // Reached when the bytes differ but splitLines yields the same lines, as with "a\r\n" against
    // "a\n".
    if (out.empty())
        out = "The copies differ only in their line ends.\n";
    return out;
}

} // namespace kel
