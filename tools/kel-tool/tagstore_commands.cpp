// kel-tool commands of the tag store: listing the game folder's tags and their copies,
// header information, unpacking archives, extracting a tag, building an add-on and
// comparing two sets of tags.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/bytereader.h"
#include "base/fileutil.h"
#include "base/safefile.h"
#include "editors/textconvert.h"
#include "tagstore/archive.h"
#include "tagstore/codex.h"
#include "tagstore/localops.h"
#include "tagstore/tagcopies.h"
#include "tagstore/tagfile.h"
#include "tagstore/winnerscan.h"
#include "tools/kel-tool/command.h"

namespace kel::tool {

namespace {

const Option kOptionStrict = {"strict", nullptr,
                              "make every skipped archive, tag file or working-set name an error"};
const Option kOptionWorkingSet = {
    "working-set", "NAME,NAME,...",
    "the active archives: names or file names, any case; unknown names are dropped"};

// Unloads the Codex when a command ends, however it ends (unless the process ends right
// after without freeing anything; see kFreeBeforeExit).
struct CodexSession {
    bool unload = true;
    ~CodexSession() {
        if (unload)
            codexUnloadAll();
    }
};

// Lines about what a command has to leave out. Made errors (stopped is true: the command
// stops before doing anything) or warnings, so that a script never takes a partial result
// for a whole one unless it asked to.
void reportSkipped(const std::vector<std::string>& problems, bool asErrors, const char* remedy) {
    for (const std::string& problem : problems) {
        if (asErrors)
            failure(problem + "; stopped (" + remedy + ")");
        else
            warning(problem);
    }
}

// What a game folder's reading left out: damaged archives, and tags skipped in the others.
std::vector<std::string> skippedArchivesAndTags(const std::vector<std::string>& unreadable,
                                                const std::vector<Archive*>& archives) {
    std::vector<std::string> problems;
    for (const std::string& error : unreadable)
        problems.push_back(error + "; all its tags are skipped");
    for (const Archive* archive : archives)
        if (archive->skippedTags)
            problems.push_back(skippedTagsSummary(*archive));
    return problems;
}

std::vector<Archive*> codexArchives() {
    std::vector<Archive*> archives;
    for (size_t i = 0; Archive* archive = codexListArchives(i); ++i)
        archives.push_back(archive);
    return archives;
}

std::vector<std::string> skippedArchivesAndTags() {
    return skippedArchivesAndTags(codexUnreadableArchives(), codexArchives());
}

// A folder a listing can read: -1, else the exit status after the message. A folder
// without tags, plugins and local is no game folder: an error.
int checkGameFolder(const std::string& folder) {
    if (const std::string problem = inputFolderProblem(folder); !problem.empty())
        return failure(problem);
    if (!isGameFolder(folder))
        return failure("'" + folder +
                       "': not a game folder (it holds none of tags, plugins and local)");
    return -1;
}

// Loads a game folder into the Codex. Returns -1 when loaded, else the exit status after
// the message. A folder without tags, plugins and local is no game folder: an error.
int loadGame(const std::string& folder) {
    if (const int status = checkGameFolder(folder); status >= 0)
        return status;
    codexReloadFolder(folder);
    return -1;
}

// Loads a game folder for a command that works on some of its tags: skipped tags stop it
// unless --partial is given.
int loadGameForTags(const Arguments& arguments, const std::string& folder) {
    if (const int status = loadGame(folder); status >= 0)
        return status;
    const std::vector<std::string> problems = skippedArchivesAndTags();
    reportSkipped(problems, !arguments.partial(), "--partial goes on without them");
    return problems.empty() || arguments.partial() ? -1 : kExitFailure;
}

// --working-set as the program treats its stored working set: each name is an archive's
// name or its file name, compared without regard to case; names without an archive are
// dropped with a warning (an error with --strict). archives: those of gameFolder, in the order
// they are listed.
// Returns -1 after calling set with the chosen archives (not called without the option),
// or the exit status.
int applyWorkingSet(const Arguments& arguments, const std::string& gameFolder,
                    const std::vector<Archive*>& archives,
                    const std::function<void(const std::vector<Archive*>&)>& set) {
    if (!arguments.has("working-set"))
        return -1;
    const std::string names = arguments.value("working-set");
    std::vector<Archive*> chosen;
    std::vector<std::string> dropped;
    // Each archive's lower-case name and file name in two tables, the first archive of each
    // kept: a set that names thousands of archives is not a search of the list per name.
    std::unordered_map<std::string, size_t> byName, byFile;
    for (size_t i = 0; i < archives.size(); ++i) {
        std::string folder, file;
        splitPath(archives[i]->path, folder, file);
        byName.try_emplace(lowerAscii(archives[i]->name()), i);
        byFile.try_emplace(lowerAscii(file), i);
    }
    std::unordered_set<const Archive*> taken;
    size_t start = 0;
    while (start <= names.size()) {
        size_t comma = names.find(',', start);
        if (comma == std::string::npos)
            comma = names.size();
        const std::string name = names.substr(start, comma - start);
        start = comma + 1;
        if (name.empty())
            continue;
        std::string gameName;
        if (!utf8ToGameText(name, gameName))
            gameName = name;
        const std::string wanted = lowerAscii(gameName), wantedFile = lowerAscii(name);
        // The first archive in list order that matches either way.
        size_t first = SIZE_MAX;
        if (auto at = byName.find(wanted); at != byName.end())
            first = at->second;
        if (auto at = byFile.find(wantedFile); at != byFile.end())
            first = std::min(first, at->second);
        Archive* found = first == SIZE_MAX ? nullptr : archives[first];
        if (!found)
            dropped.push_back("'" + gameFolder + "': no archive named '" + name +
                              "' for the working set; dropped");
        else if (taken.insert(found).second)
            chosen.push_back(found);
    }
    reportSkipped(dropped, arguments.has("strict"), "without --strict it is dropped");
    if (!dropped.empty() && arguments.has("strict"))
        return kExitFailure;
    set(chosen);
    return -1;
}

int applyWorkingSet(const Arguments& arguments) {
    return applyWorkingSet(arguments, codexGameFolder(), codexArchives(), codexSetWorkingSet);
}

std::string instanceLocation(const TagInstance* instance) {
    if (instance->archive)
        return instance->archive->name();
    return instance->kind == InstanceKind::Local ? "local folder" : "in memory";
}

// The name's bytes up to its NUL; what lies after the NUL is not the name.
std::string_view nameView(const char (&name)[kTagNameSize]) {
    return std::string_view(name, strnlen(name, kTagNameSize));
}

// Where a listed tag's copy lies, besides an archive's index in the listing's archives.
constexpr uint32_t kLocalLocation = WinnerScan::kLocalCopy;
constexpr uint32_t kNoActiveCopy = 0xFFFFFFFE; // --all-copies: a tag without a winner

// One listed tag as it is sorted: the name's first 16 bytes in two numbers that decide
// almost every comparison without a look at the tag, and the tag's place.
struct ListRow {
    uint64_t name[2]; // the name's bytes 0-7 and 8-15, big-endian
    uint32_t tag;     // index of its WinningCopy
};

uint8_t nameByte(const ListRow& row, unsigned depth) {
    return uint8_t(row.name[depth / 8] >> (56 - 8 * (depth % 8)));
}

// Sorts rows sharing the name's first depth bytes by the rest of the name (and then as less
// says): one byte at a time from the front, each pass putting the rows of a byte value
// together in place, until a run is small or the 16 bytes of the rows are used up. A
// comparison sort spends most of its time on mispredicted branches; this looks at each
// row a few times.
template <typename Less>
void sortByName(ListRow* rows, size_t count, unsigned depth, const Less& less) {
    // Below this a pass over the 256 byte values costs more than a comparison sort.
    constexpr size_t kSmall = 24;
    while (count > 1) {
        if (count < kSmall || depth == 16) {
            std::sort(rows, rows + count, less);
            return;
        }
        size_t counts[256] = {};
        unsigned low = 255, high = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t v = nameByte(rows[i], depth);
            ++counts[v];
            low = std::min<unsigned>(low, v);
            high = std::max<unsigned>(high, v);
        }
        if (low == high) {
            ++depth; // every row has this byte: nothing to move
            continue;
        }
        size_t next[256], end[256];
        size_t at = 0;
        for (unsigned b = low; b <= high; ++b) {
            next[b] = at;
            at += counts[b];
            end[b] = at;
        }
        // Each row is swapped into the run of its byte until the row met belongs where it is.
        for (unsigned b = low; b <= high; ++b)
            while (next[b] < end[b]) {
                const uint8_t v = nameByte(rows[next[b]], depth);
                if (v == b)
                    ++next[b];
                else
                    std::swap(rows[next[b]], rows[next[v]++]);
            }
        size_t first = 0;
        for (unsigned b = low; b <= high; ++b) {
            sortByName(rows + first, counts[b], depth + 1, less);
            first += counts[b];
        }
        return;
    }
}

// The listing's order: group, then the name's unsigned bytes (as the game orders names),
// then the id. The rows are first laid out group by group (a game has a few dozen groups),
// then each group's rows are sorted by name: fewer comparisons, each among rows that fit
// in the cache. Names are zero after their end, so a shorter name sorts first.
std::vector<ListRow> sortedRows(const std::vector<WinningCopy>& tags) {
    // Each group's bucket, found through a small table (open addressing) that the loop
    // keeps in the cache; the buckets are then numbered in the order of their groups.
    struct GroupSlot {
        TagGroupCode group;
        uint32_t bucket; // kFree: the slot is free
    };
    constexpr uint32_t kFree = 0xFFFFFFFF;
    std::vector<GroupSlot> slots(64, GroupSlot{0, kFree});
    std::vector<TagGroupCode> groups;
    auto slotOf = [&](TagGroupCode group) -> GroupSlot& {
        size_t i = (group * 0x9E3779B1u) >> 7 & (slots.size() - 1);
        while (slots[i].bucket != kFree && slots[i].group != group)
            i = (i + 1) & (slots.size() - 1);
        return slots[i];
    };
    std::vector<uint32_t> bucket(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        GroupSlot* slot = &slotOf(tags[i].group);
        if (slot->bucket == kFree) {
            if ((groups.size() + 1) * 2 > slots.size()) {
                std::vector<GroupSlot> old = std::move(slots);
                slots.assign(old.size() * 2, GroupSlot{0, kFree});
                for (const GroupSlot& moved : old)
                    if (moved.bucket != kFree)
                        slotOf(moved.group) = moved;
                slot = &slotOf(tags[i].group);
            }
            *slot = {tags[i].group, uint32_t(groups.size())};
            groups.push_back(tags[i].group);
        }
        bucket[i] = slot->bucket;
    }
    // Buckets in group order.
    std::vector<uint32_t> byGroup(groups.size());
    for (size_t g = 0; g < groups.size(); ++g)
        byGroup[g] = uint32_t(g);
    std::sort(byGroup.begin(), byGroup.end(),
              [&](uint32_t a, uint32_t b) { return groups[a] < groups[b]; });
    std::vector<uint32_t> place(groups.size());
    for (size_t g = 0; g < groups.size(); ++g)
        place[byGroup[g]] = uint32_t(g);
    std::vector<size_t> start(groups.size() + 1, 0);
    for (uint32_t& b : bucket) {
        b = place[b];
        ++start[b + 1];
    }
    for (size_t g = 0; g < groups.size(); ++g)
        start[g + 1] += start[g];
    std::vector<ListRow> rows(tags.size());
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < tags.size(); ++i) {
        const auto* name = reinterpret_cast<const uint8_t*>(tags[i].name);
        ListRow& row = rows[next[bucket[i]]++];
        row.name[0] = uint64_t(loadBe32(name)) << 32 | loadBe32(name + 4);
        row.name[1] = uint64_t(loadBe32(name + 8)) << 32 | loadBe32(name + 12);
        row.tag = uint32_t(i);
    }
    auto less = [&](const ListRow& a, const ListRow& b) {
        if (a.name[0] != b.name[0])
            return a.name[0] < b.name[0];
        if (a.name[1] != b.name[1])
            return a.name[1] < b.name[1];
        const WinningCopy &x = tags[a.tag], &y = tags[b.tag];
        if (const int c = std::memcmp(x.name + 16, y.name + 16, kTagNameSize - 16))
            return c < 0;
        return x.subgroupId < y.subgroupId;
    };
    for (size_t g = 0; g < groups.size(); ++g)
        sortByName(rows.data() + start[g], start[g + 1] - start[g], 0, less);
    return rows;
}

// Asks for a tag's record a few rows before it is written: the sorted rows visit the
// records in no order the memory knows.
void prefetchTag(const WinningCopy& tag) {
    const char* at = reinterpret_cast<const char*>(&tag);
#if defined(__x86_64__)
    // GCC 12 may delete __builtin_prefetch as code without effect; the instruction it keeps.
    asm volatile("prefetcht0 %0" : : "m"(*at));
    asm volatile("prefetcht0 %0" : : "m"(*(at + sizeof(WinningCopy) - 1)));
#else
    __builtin_prefetch(at);
    __builtin_prefetch(at + sizeof(WinningCopy) - 1);
#endif
}

// Plain printable ASCII without a backslash (almost every name) is written as it is.
bool isPlainField(std::string_view text) {
    for (char c : text)
        if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F || c == '\\')
            return false;
    return true;
}

void appendCopies(std::string& out, const TagEntry* entry, bool json) {
    bool first = true;
    // The copies in the order they would win, each with the reason it wins or loses: the
    // same list the browser's "Show Copies" window shows.
    for (const TagCopy& copy : tagCopies(entry, false)) {
        const std::string state = (copy.winner   ? "wins ("
                                   : copy.active ? "overridden ("
                                                 : "inactive (") +
                                  copy.reason + ")";
        const int priority = copy.priority >= 0 ? copy.priority : 0;
        if (json) {
            out += std::string(first ? "" : ", ") +
                   "{\"location\": " + jsonString(instanceLocation(copy.instance)) +
                   ", \"kind\": \"" + copy.kind + "\", \"priority\": " + std::to_string(priority) +
                   ", \"size\": " + std::to_string(copy.size) +
                   ", \"state\": " + jsonUtf8String(state) + "}";
        } else {
            out += "\tcopy\t" + tsvField(instanceLocation(copy.instance)) + "\t" + copy.kind +
                   "\t" + std::to_string(priority) + "\t" + std::to_string(copy.size) + "\t" +
                   state + "\n";
        }
        first = false;
    }
}

// The printable names of the locations: archives by index, then the local folder.
struct Locations {
    std::vector<std::string> archives;
    std::string local;
    const std::string& of(uint32_t location) const {
        return location == kLocalLocation ? local : archives[location];
    }
};

Locations printableLocations(const std::vector<Archive*>& archives, bool json) {
    auto printable = [&](const std::string& text) {
        return json ? jsonString(text) : tsvField(text);
    };
    Locations locations;
    for (const Archive* archive : archives)
        locations.archives.push_back(printable(archive->name()));
    locations.local = printable("local folder");
    return locations;
}

// The tab-separated listing: each line put together in a buffer written in large pieces.
void writeListLines(const std::vector<WinningCopy>& tags, const std::vector<ListRow>& rows,
                    const Locations& locations, bool allCopies) {
    // Room for the longest line: two codes, a name and a location each converted at four
    // bytes a byte at most, a size and the separators.
    constexpr size_t kLineMax = 2 * kCodeTextMax + 2 * 4 * kTagNameSize + 64;
    constexpr size_t kBuffer = 1 << 16;
    std::vector<char> buffer(kBuffer);
    char* const begin = buffer.data();
    char* at = begin;
    auto flush = [&] {
        std::fwrite(begin, 1, size_t(at - begin), stdout);
        at = begin;
    };
    // Leaves at least one byte free, for a line break after it.
    auto put = [&](std::string_view text) {
        if (text.size() >= kBuffer - size_t(at - begin))
            flush();
        if (text.size() >= kBuffer) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return;
        }
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + 8 < rows.size())
            prefetchTag(tags[rows[i + 8].tag]);
        if (size_t(begin + kBuffer - at) < kLineMax)
            flush();
        const WinningCopy& tag = tags[rows[i].tag];
        at = putCodeText(at, tag.group);
        *at++ = '\t';
        at = putCodeText(at, tag.subgroupId);
        *at++ = '\t';
        const std::string_view name = nameView(tag.name);
        if (isPlainField(name)) {
            std::memcpy(at, name.data(), name.size());
            at += name.size();
        } else {
            put(tsvField(std::string(name)));
        }
        if (tag.archive != kNoActiveCopy) {
            *at++ = '\t';
            at = std::to_chars(at, at + 12, tag.size).ptr;
            *at++ = '\t';
            put(locations.of(tag.archive));
            *at++ = '\n';
        } else {
            put("\t-\t(no active copy)\n");
        }
        if (allCopies) {
            std::string copies;
            appendCopies(copies, codexFindEntry(tag.group, tag.subgroupId), false);
            put(copies);
        }
    }
    flush();
}

void writeListJson(const std::vector<WinningCopy>& tags, const std::vector<ListRow>& rows,
                   const Locations& locations, bool allCopies) {
    std::string out;
    out.reserve(1 << 16);
    out += "[";
    bool first = true;
    for (const ListRow& row : rows) {
        const WinningCopy& tag = tags[row.tag];
        const bool hasWinner = tag.archive != kNoActiveCopy;
        out += first ? "\n  " : ",\n  ";
        out += "{\"group\": " + jsonString(tagCodeString(tag.group)) +
               ", \"id\": " + jsonString(tagCodeString(tag.subgroupId)) +
               ", \"name\": " + jsonString(std::string(nameView(tag.name))) +
               ", \"size\": " + (hasWinner ? std::to_string(tag.size) : "null") +
               ", \"location\": " + (hasWinner ? locations.of(tag.archive) : "null");
        if (allCopies) {
            out += ", \"copies\": [";
            appendCopies(out, codexFindEntry(tag.group, tag.subgroupId), true);
            out += "]";
        }
        out += "}";
        first = false;
        if (out.size() >= (1 << 16) - 512) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    out += first ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Says what the reading left out, one line each; with --strict that stops the command
// (the exit status), else the listing goes on without it (-1).
int reportListProblems(std::vector<std::string> problems,
                       const std::vector<std::string>& unreadableLocal, bool strict) {
    for (const std::string& problem : unreadableLocal)
        problems.push_back(problem + "; skipped");
    reportSkipped(problems, strict, "without --strict it is skipped");
    return strict && !problems.empty() ? kExitFailure : -1;
}

void writeList(const Arguments& arguments, const std::vector<WinningCopy>& tags,
               const std::vector<Archive*>& archives) {
    const bool allCopies = arguments.has("all-copies"), json = arguments.json();
    const std::vector<ListRow> rows = sortedRows(tags);
    const Locations locations = printableLocations(archives, json);
    if (json)
        writeListJson(tags, rows, locations, allCopies);
    else
        writeListLines(tags, rows, locations, allCopies);
}

// Every copy too: the Codex knows them all, and why each wins or loses.
int runListAllCopies(const Arguments& arguments) {
    CodexSession session{kFreeBeforeExit};
    if (const int status = loadGame(arguments.operands[0]); status >= 0)
        return status;
    if (const int status = applyWorkingSet(arguments); status >= 0)
        return status;
    if (const int status = reportListProblems(skippedArchivesAndTags(), codexUnreadableLocalFiles(),
                                              arguments.has("strict"));
        status >= 0)
        return status;
    const std::vector<Archive*> archives = codexArchives();
    std::unordered_map<const Archive*, uint32_t> archiveIndex;
    for (size_t i = 0; i < archives.size(); ++i)
        archiveIndex[archives[i]] = uint32_t(i);
    std::vector<WinningCopy> tags;
    tags.reserve(codexEntryCount());
    codexForEachEntry([&](TagEntry* entry) {
        const TagInstance* winner = codexWinningInstance(entry);
        const TagInstance* named = winner                     ? winner
                                   : entry->instances.empty() ? nullptr
                                                              : entry->instances[0];
        WinningCopy& tag = tags.emplace_back();
        tag.group = entry->group;
        tag.subgroupId = entry->subgroupId;
        tag.archive = !winner           ? kNoActiveCopy
                      : winner->archive ? archiveIndex.at(winner->archive)
                                        : kLocalLocation;
        if (named) {
            tag.size = named->header.size;
            const std::string_view name = nameView(named->header.name);
            std::memcpy(tag.name, name.data(), name.size());
        }
    });
    writeList(arguments, tags, archives);
    return kExitOk;
}

int runList(const Arguments& arguments) {
    if (arguments.has("all-copies"))
        return runListAllCopies(arguments);
    // One look at the folder: a listing needs each tag's winning copy only, not the index
    // of every copy the Codex would build (and this process would throw away).
    const std::string& folder = arguments.operands[0];
    if (const int status = checkGameFolder(folder); status >= 0)
        return status;
    WinnerScan scan(normaliseFolderPath(folder));
    auto listed = [&] {
        std::vector<Archive*> archives;
        for (const auto& archive : scan.archives())
            archives.push_back(archive.get());
        return archives;
    };
    if (const int status =
            applyWorkingSet(arguments, normaliseFolderPath(folder), listed(),
                            [&](const std::vector<Archive*>& set) { scan.setWorkingSet(set); });
        status >= 0)
        return status;
    const std::vector<WinningCopy> tags = scan.winners();
    const std::vector<Archive*> archives = listed();
    if (const int status =
            reportListProblems(skippedArchivesAndTags(scan.unreadableArchives(), archives),
                               scan.unreadableLocalFiles(), arguments.has("strict"));
        status >= 0)
        return status;
    writeList(arguments, tags, archives);
    return kExitOk;
}

struct Field {
    const char* key;     // the tab-separated form's label
    const char* jsonKey; // the JSON form's key
    std::string text;    // tab-separated form
    std::string json;    // JSON value
};

std::vector<Field> headerFields(const TagHeader& h) {
    auto number = [](const char* key, const char* jsonKey, long long value) {
        return Field{key, jsonKey, std::to_string(value), std::to_string(value)};
    };
    char userData[16];
    std::snprintf(userData, sizeof userData, "0x%x", h.userData);
    return {
        {"name", "name", tsvField(h.nameString()), jsonString(h.nameString())},
        {"group", "group", codeText(h.group), jsonString(tagCodeString(h.group))},
        {"tag", "id", codeText(h.subgroupId), jsonString(tagCodeString(h.subgroupId))},
        number("identifier", "identifier", h.identifier),
        number("flags", "flags", h.flags),
        number("type", "type", h.type),
        number("offset", "offset", h.offset),
        number("size", "size", h.size),
        {"user data", "userData", userData, std::to_string(h.userData)},
        number("version", "version", h.version),
        number("foundation index", "foundationIndex", h.foundationIndex),
        number("owner index", "ownerIndex", h.ownerIndex),
        {"game", "game", codeText(h.signature), jsonString(tagCodeString(h.signature))},
    };
}

std::string jsonObject(const std::vector<Field>& fields, const char* indent) {
    std::string out = "{";
    for (size_t i = 0; i < fields.size(); ++i)
        out += std::string(i ? "," : "") + "\n" + indent + "  \"" + fields[i].jsonKey +
               "\": " + fields[i].json;
    return out + "\n" + indent + "}";
}

void printFields(const std::vector<Field>& fields, const char* indent) {
    for (const Field& f : fields)
        std::printf("%s%s\t%s\n", indent, f.key, f.text.c_str());
}

int printArchiveInfo(const Arguments& arguments, const Archive& archive) {
    const ArchiveHeader& h = archive.header;
    const std::string url(h.url, strnlen(h.url, sizeof h.url));
    std::vector<Field> fields = {
        {"archive", "name", tsvField(archive.name()), jsonString(archive.name())},
        {"form", "form", h.signature == kArchiveSignature ? "dng2" : "myth",
         h.signature == kArchiveSignature ? "\"dng2\"" : "\"myth\""},
        {"type", "type", std::to_string(h.type), std::to_string(h.type)},
        {"priority", "priority", std::to_string(h.priority), std::to_string(h.priority)},
        {"url", "url", tsvField(url), jsonString(url)},
        {"entry points", "entryPointCount", std::to_string(h.entryPointCount),
         std::to_string(h.entryPointCount)},
        {"tags", "tagCount", std::to_string(h.tagCount), std::to_string(h.tagCount)},
        {"file size", "fileSize", std::to_string(h.fileSize), std::to_string(h.fileSize)},
        {"tag table", "tagTablePosition", std::to_string(h.tagTablePosition),
         std::to_string(h.tagTablePosition)},
    };
    if (archive.skippedTags)
        fields.push_back({"skipped tags", "skippedTags", std::to_string(archive.skippedTags),
                          std::to_string(archive.skippedTags)});
    if (arguments.json()) {
        std::string out = jsonObject(fields, "");
        out.pop_back(); // the closing brace: the lists follow
        out += ",\n  \"entryPoints\": [";
        for (size_t i = 0; i < archive.entryPoints.size(); ++i) {
            const EntryPointRecord& p = archive.entryPoints[i];
            out +=
                std::string(i ? ", " : "") + "{\"id\": " + jsonString(tagCodeString(p.subgroupId)) +
                ", \"name\": " + jsonString(std::string(p.name, strnlen(p.name, sizeof p.name))) +
                "}";
        }
        out += "],\n  \"tags\": [";
        for (size_t i = 0; i < archive.instances.size(); ++i)
            out += std::string(i ? ", " : "") +
                   jsonObject(headerFields(archive.instances[i].header), "  ");
        out += "]\n}\n";
        std::fputs(out.c_str(), stdout);
    } else {
        printFields(fields, "");
        for (const EntryPointRecord& p : archive.entryPoints)
            std::printf("entry point\t%s\t%s\n", codeText(p.subgroupId).c_str(),
                        tsvField(std::string(p.name, strnlen(p.name, sizeof p.name))).c_str());
        for (size_t i = 0; i < archive.instances.size(); ++i) {
            std::printf("tag %zu\n", i);
            printFields(headerFields(archive.instances[i].header), "\t");
        }
    }
    // Described as far as it can be; the skipped entries still make it a failure.
    if (archive.skippedTags) {
        reportSkipped({skippedTagsSummary(archive)}, !arguments.partial(),
                      "--partial goes on without them");
        if (!arguments.partial())
            return kExitFailure;
    }
    return kExitOk;
}

int runInfo(const Arguments& arguments) {
    const std::string& path = arguments.operands[0];
    if (const std::string problem = inputFileProblem(path); !problem.empty())
        return failure(problem);
    std::string archiveError, tagError;
    bool foreign = false;
    if (auto archive = readArchive(path, &archiveError, &foreign))
        return printArchiveInfo(arguments, *archive);
    // A damaged archive says what is wrong with it, not that it is no tag file either.
    if (!foreign)
        return failure(archiveError);
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTagFileBytes(path, header, payload, tagError))
        return failure("'" + path + "': neither an archive nor a tag file (" + tagError + ")");
    std::vector<Field> fields = headerFields(header);
    if (arguments.json()) {
        fields.insert(fields.begin(), {"tag file", "tagFile", "", jsonUtf8String(path)});
        std::printf("%s\n", jsonObject(fields, "").c_str());
    } else {
        std::printf("tag file\t%s\n", tsvUtf8Field(path).c_str());
        printFields(fields, "");
    }
    return kExitOk;
}

int runUnpack(const Arguments& arguments) {
    const std::string& path = arguments.operands[0];
    const std::string& destination = arguments.operands[1];
    if (arguments.has("overwrite") && arguments.has("skip-existing"))
        return usageError(arguments, "--overwrite and --skip-existing exclude each other");
    if (const std::string problem = inputFileProblem(path); !problem.empty())
        return failure(problem);
    std::string error;
    auto archive = readArchive(path, &error);
    if (!archive)
        return failure(error);
    if (archive->skippedTags) {
        reportSkipped({skippedTagsSummary(*archive)}, !arguments.partial(),
                      "--partial goes on without them");
        if (!arguments.partial())
            return kExitFailure;
    }
    if (const std::string problem = makeOutputFolder(destination); !problem.empty())
        return failure(problem);
    const ExistingTagFile existing = arguments.has("overwrite")       ? ExistingTagFile::Overwrite
                                     : arguments.has("skip-existing") ? ExistingTagFile::Skip
                                                                      : ExistingTagFile::Refuse;
    uint32_t failed = 0;
    std::vector<std::string> written;
    const bool ok = unpackArchive(*archive, destination, &error, &failed, existing, &written);
    for (const std::string& file : written)
        reportWritten(arguments, file);
    if (!ok || failed) {
        if (!ok && error.find("nothing was unpacked") != std::string::npos)
            return failure(error + " (--overwrite replaces, --skip-existing keeps them)");
        return failure(error);
    }
    return kExitOk;
}

// A GROUP/ID operand, or a usage error.
bool tagOperand(const Arguments& arguments, const std::string& text, uint32_t& group, uint32_t& id,
                int& status) {
    if (parseTagName(text, group, id))
        return true;
    status = usageError(arguments, "'" + text + "' is not GROUP/ID (text/cred)");
    return false;
}

int runExtract(const Arguments& arguments) {
    CodexSession session;
    const std::string& folder = arguments.operands[0];
    const std::string& output = arguments.operands[2];
    uint32_t group = 0, id = 0;
    int status = 0;
    if (!tagOperand(arguments, arguments.operands[1], group, id, status))
        return status;
    if (const int loaded = loadGameForTags(arguments, folder); loaded >= 0)
        return loaded;
    if (const int applied = applyWorkingSet(arguments); applied >= 0)
        return applied;
    TagEntry* entry = codexFindTag(group, id);
    if (!entry)
        return failure("'" + folder + "': no tag " + codeText(group) + "/" + codeText(id));
    if (const std::string problem = outputFolderProblem(output); !problem.empty())
        return failure(problem);
    TagHeader header;
    std::FILE* in = codexOpenForReading(entry, &header);
    if (!in)
        return failure("'" + codexLocationName(entry) + "': the tag '" +
                       gameTextToUtf8(header.nameString()) + "' cannot be read");
    std::vector<uint8_t> payload(size_t(std::max(header.size, 0)));
    const bool read =
        payload.empty() || std::fread(payload.data(), 1, payload.size(), in) == payload.size();
    codexCloseReading(entry);
    if (!read)
        return failure("'" + codexLocationName(entry) + "': the tag's payload is truncated");
    prepareTagFileHeader(header, group, id);
    std::string error;
    if (!writeTagFileBytes(output, header, payload, error, payloadBytesReadBack(payload)))
        return failure(error);
    reportWritten(arguments, output);
    return kExitOk;
}

int runBuildPlugin(const Arguments& arguments) {
    CodexSession session;
    const std::string& folder = arguments.operands[0];
    long priority = 100;
    if (arguments.has("priority") && !parseNumber(arguments.value("priority"), 2, 32767, priority))
        return usageError(arguments, "the priority must be a whole number from 2 to 32767");
    // Names are stored in the game's character set, whole: a name cut short would be
    // another plug-in's.
    std::string name, url;
    const std::string& utf8Name = arguments.operands[1];
    if (utf8Name.empty())
        return usageError(arguments, "the plug-in needs a name");
    if (!utf8ToGameText(utf8Name, name))
        return usageError(arguments, "the name '" + utf8Name +
                                         "' has a character the game's character set lacks");
    if (name.size() > sizeof(ArchiveHeader::name) - 1)
        return usageError(arguments, "the name has " + std::to_string(name.size()) +
                                         " characters; a plug-in's name holds at most " +
                                         std::to_string(sizeof(ArchiveHeader::name) - 1));
    if (arguments.has("url")) {
        if (arguments.value("url").empty())
            return usageError(arguments, "the url is empty (leave --url out for none)");
        if (!utf8ToGameText(arguments.value("url"), url))
            return usageError(arguments, "the url has a character the game's character set lacks");
        if (url.size() > sizeof(ArchiveHeader::url) - 1)
            return usageError(arguments, "the url has " + std::to_string(url.size()) +
                                             " characters; a plug-in's url holds at most " +
                                             std::to_string(sizeof(ArchiveHeader::url) - 1));
    }
    std::vector<std::pair<uint32_t, uint32_t>> wanted;
    for (size_t i = 2; i < arguments.operands.size(); ++i) {
        uint32_t group = 0, id = 0;
        int status = 0;
        if (!tagOperand(arguments, arguments.operands[i], group, id, status))
            return status;
        wanted.push_back({group, id});
    }
    if (const int loaded = loadGameForTags(arguments, folder); loaded >= 0)
        return loaded;
    std::vector<TagEntry*> entries;
    for (auto [group, id] : wanted) {
        TagEntry* entry = codexFindTag(group, id);
        if (!entry)
            return failure("'" + folder + "': no tag " + codeText(group) + "/" + codeText(id));
        if (std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(entry);
    }
    const std::string plugins = resolveFolderNoCase(codexGameFolder(), "plugins", true);
    if (plugins.empty())
        return failure("'" + codexGameFolder() + "plugins': the folder cannot be made");
    const std::string output = plugins + sanitizedFileName(utf8Name, 255);
    std::string error;
    // Its own earlier build is replaced: the new archive is written whole from the copies
    // indexed now (the old one's among them) before it takes the old one's place.
    if (!buildArchiveFile(entries, 6, name, url, int(priority), output, &error,
                          OpenArchiveReplacement::Replace))
        return failure(error);
    reportWritten(arguments, output);
    return kExitOk;
}

// ---- diff ----

struct DiffTag {
    TagHeader header;
    std::vector<uint8_t> payload;
};
using DiffSet = std::map<std::pair<uint32_t, uint32_t>, DiffTag>;

// An archive file, or a game folder's local tags.
int readDiffSet(const std::string& path, DiffSet& out) {
    if (inputFolderProblem(path).empty()) {
        CodexSession session;
        if (const int status = loadGame(path); status >= 0)
            return status;
        for (TagEntry* entry : codexListLocalTags()) {
            DiffTag tag;
            std::FILE* in = codexOpenForReading(entry, &tag.header);
            if (!in)
                return failure("'" + path + "': the local tag '" +
                               gameTextToUtf8(tag.header.nameString()) + "' cannot be read");
            tag.payload.resize(size_t(std::max(tag.header.size, 0)));
            const bool read =
                tag.payload.empty() ||
                std::fread(tag.payload.data(), 1, tag.payload.size(), in) == tag.payload.size();
            codexCloseReading(entry);
            if (!read)
                return failure("'" + path + "': the local tag '" +
                               gameTextToUtf8(tag.header.nameString()) + "' is truncated");
            out[{entry->group, entry->subgroupId}] = std::move(tag);
        }
        return -1;
    }
    if (const std::string problem = inputFileProblem(path); !problem.empty())
        return failure(problem);
    std::string error;
    auto archive = readArchive(path, &error);
    if (!archive)
        return failure(error);
    if (archive->skippedTags)
        return failure(skippedTagsSummary(*archive));
    std::FILE* file = openRegularFile(path, "rb");
    if (!file)
        return failure(errnoMessage(path));
    for (const TagInstance& instance : archive->instances) {
        DiffTag tag;
        tag.header = instance.header;
        tag.payload.resize(size_t(std::max(instance.header.size, 0)));
        if (::fseeko(file, off_t(instance.header.offset), SEEK_SET) != 0 ||
            (!tag.payload.empty() &&
             std::fread(tag.payload.data(), 1, tag.payload.size(), file) != tag.payload.size())) {
            std::fclose(file);
            return failure("'" + path + "': the tag '" +
                           gameTextToUtf8(instance.header.nameString()) + "' cannot be read");
        }
        out[{instance.header.group, instance.header.subgroupId}] = std::move(tag);
    }
    std::fclose(file);
    return -1;
}

// The payload's content hash as the browser's "Show Copies" shows it.
std::string contentHash(const std::vector<uint8_t>& bytes) {
    return hashText(kel::contentHash(bytes.data(), bytes.size()));
}

std::vector<std::string> textLines(const std::vector<uint8_t>& payload) {
    TextLayout layout;
    const std::string text = textFromPayload(payload, layout);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The lines that differ, in the order of a longest common subsequence ("-" only in the
// first, "+" only in the second). Quadratic, so bounded: larger texts say so instead.
void printLineDiff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (uint64_t(a.size()) * b.size() > 4'000'000) {
        std::printf("\t(too many lines to compare line by line)\n");
        return;
    }
    std::vector<std::vector<uint32_t>> common(a.size() + 1, std::vector<uint32_t>(b.size() + 1));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i, ++j;
        } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
            std::printf("\t-%zu\t%s\n", i + 1, tsvField(a[i]).c_str());
            ++i;
        } else {
            std::printf("\t+%zu\t%s\n", j + 1, tsvField(b[j]).c_str());
            ++j;
        }
    }
}

bool isTextLike(uint32_t group) {
    return group == kGroupText || group == kGroupStringList || group == kGroupDialogStringList;
}

// The header fields that differ, as "label\told -> new" in the form `info` prints them.
// The name has its own mention; group and id are what pairs the tags; offset and size
// tell where a payload lies in its file and how long it is, which the payloads compare.
std::vector<std::string> changedHeaderFields(const TagHeader& before, const TagHeader& after) {
    static const std::set<std::string> kCompared = {"identifier",  "flags",   "type",
                                                    "user data",   "version", "foundation index",
                                                    "owner index", "game"};
    const std::vector<Field> a = headerFields(before), b = headerFields(after);
    std::vector<std::string> changed;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (kCompared.count(a[i].key) && a[i].text != b[i].text)
            changed.push_back(std::string(a[i].key) + "\t" + a[i].text + " -> " + b[i].text);
    return changed;
}

int runDiff(const Arguments& arguments) {
    DiffSet a, b;
    if (const int status = readDiffSet(arguments.operands[0], a); status >= 0)
        return status;
    if (const int status = readDiffSet(arguments.operands[1], b); status >= 0)
        return status;
    auto tagName = [](const std::pair<uint32_t, uint32_t>& key, const DiffTag& tag) {
        return codeText(key.first) + "/" + codeText(key.second) + "\t" +
               tsvField(tag.header.nameString());
    };
    for (const auto& [key, tag] : a)
        if (!b.count(key))
            std::printf("removed\t%s\t%d\t%s\n", tagName(key, tag).c_str(), tag.header.size,
                        contentHash(tag.payload).c_str());
    for (const auto& [key, tag] : b)
        if (!a.count(key))
            std::printf("added\t%s\t%d\t%s\n", tagName(key, tag).c_str(), tag.header.size,
                        contentHash(tag.payload).c_str());
    for (const auto& [key, before] : a) {
        const auto found = b.find(key);
        if (found == b.end())
            continue;
        const DiffTag& after = found->second;
        const bool renamed = nameView(before.header.name) != nameView(after.header.name);
        const std::vector<std::string> fields = changedHeaderFields(before.header, after.header);
        if (before.payload == after.payload && !renamed && fields.empty())
            continue;
        std::printf("changed\t%s\t%d -> %d\t%s -> %s%s\n", tagName(key, after).c_str(),
                    before.header.size, after.header.size, contentHash(before.payload).c_str(),
                    contentHash(after.payload).c_str(),
                    renamed ? ("\twas named " + tsvField(before.header.nameString())).c_str() : "");
        for (const std::string& field : fields)
            std::printf("\t%s\n", field.c_str());
        if (isTextLike(key.first) && before.payload != after.payload)
            printLineDiff(textLines(before.payload), textLines(after.payload));
    }
    return kExitOk;
}

// Renames a tag as the tag information window does, by the same rules and the same code:
// its file in the local folder gets the new name (in UTF-8) and its header the new name
// and id; a tag that lies only in archives is copied to the local folder first.
int runRename(const Arguments& arguments) {
    CodexSession session{kFreeBeforeExit};
    const std::string& folder = arguments.operands[0];
    uint32_t group = 0, id = 0;
    int status = 0;
    if (!tagOperand(arguments, arguments.operands[1], group, id, status))
        return status;
    std::string name;
    if (!utf8ToGameText(arguments.operands[2], name))
        return usageError(arguments, "the name '" + arguments.operands[2] +
                                         "' has a character the game's character set lacks");
    if (const std::string problem = codexTagNameProblem(name); !problem.empty())
        return usageError(arguments, gameTextToUtf8(problem));
    SubgroupId newId = kNoSubgroupId;
    if (arguments.has("id")) {
        std::string text;
        if (!utf8ToGameText(arguments.value("id"), text) || !parseTagCode(text, newId))
            return usageError(arguments, "The subgroup id must be exactly 4 characters long.");
    }
    // The command changes the local folder and then looks at the result, so the folder is
    // watched for this once, as the program watches it.
    codexSetLocalFolderWatch(true);
    const int loaded = loadGameForTags(arguments, folder);
    codexSetLocalFolderWatch(false);
    if (loaded >= 0)
        return loaded;
    TagEntry* entry = codexFindTag(group, id);
    if (!entry)
        return failure("'" + folder + "': no tag " + codeText(group) + "/" + codeText(id));
    if (const std::string problem = codexNewIdProblem(entry, newId); !problem.empty())
        return failure(gameTextToUtf8(problem));
    const TagHeader before = codexGetHeader(entry);
    const bool nameChanged = name != before.nameString();
    if (!nameChanged && (newId == kNoSubgroupId || newId == entry->subgroupId))
        return kExitOk;
    std::string why;
    TagEntry* result = codexChangeTagInfo(
        entry, newId, nameChanged ? &name : nullptr,
        arguments.has("new-id") ? ArchivedRename::NewId : ArchivedRename::KeepId, &why);
    if (!result)
        return failure(gameTextToUtf8(
            why.empty() ? "'" + before.nameString() + "': the tag could not be changed." : why));
    if (result->localInstance)
        reportWritten(arguments, tagFilePath(result->group, result->localInstance->fileName));
    return kExitOk;
}

} // namespace

std::vector<Command> tagstoreCommands() {
    // Every command that meets tags it has to leave out (a damaged archive) says so and
    // fails, unless it is given --partial; list only warns, unless --strict.
    return {
        {"list",
         "GAMEFOLDER",
         "every tag with a winning copy: group, id, name, size, location (TAB-separated)",
         {kOptionWorkingSet,
          {"all-copies", nullptr, "every stored copy too, and which one wins and why"},
          kOptionStrict,
          kOptionJson,
          {"partial", nullptr, "accepted for symmetry: list goes on without what it skips"}},
         1,
         1,
         runList,
         "Archives and tag files that cannot be indexed are reported on standard error; "
         "--strict makes them, and working-set names that name no archive, an error."},
        {"info",
         "FILE",
         "the header fields of a tag file, or an archive's header and tag table",
         {kOptionJson, kOptionPartial},
         1,
         1,
         runInfo},
        {"unpack",
         "ARCHIVE DEST",
         "writes every tag of the archive as a tag file under DEST",
         {{"overwrite", nullptr, "replace tag files of the same names in DEST"},
          {"skip-existing", nullptr, "leave tag files of the same names in DEST as they are"},
          kOptionPartial,
          kOptionQuiet},
         2,
         2,
         runUnpack,
         "Tag files of the same names already in DEST are an error unless --overwrite or "
         "--skip-existing is given."},
        {"extract",
         "GAMEFOLDER GROUP/ID OUTFILE",
         "the winning copy of a tag as a tag file (an id of fewer than four characters is "
         "padded with spaces)",
         {kOptionWorkingSet, kOptionStrict, kOptionPartial, kOptionQuiet},
         3,
         3,
         runExtract},
        {"build-plugin",
         "GAMEFOLDER NAME GROUP/ID...",
         "a type-6 add-on archive of those tags in GAMEFOLDER/plugins (an earlier one of that "
         "name is replaced)",
         {{"priority", "N", "the add-on's priority, 2 to 32767 (100)"},
          {"url", "URL", "the add-on's url, at most 63 characters"},
          kOptionPartial,
          kOptionQuiet},
         3,
         -1,
         runBuildPlugin,
         "A name longer than 31 characters or a url longer than 63 is refused."},
        {"rename",
         "GAMEFOLDER GROUP/ID NAME",
         "gives a tag a new name, as Tag Info does: its file in the local folder is renamed "
         "(a tag that lies only in archives is copied there first) and the path printed",
         {{"id", "ID", "a new subgroup id too, exactly four characters"},
          {"new-id", nullptr,
           "a tag only in archives becomes a separate duplicate with an id of its own (the "
           "game goes on using the archived tag); without it the copy keeps the id and "
           "overrides the archived tag"},
          kOptionQuiet},
         3,
         3,
         runRename,
         "The file takes the new name in UTF-8. A tag that lies only in archives is copied "
         "to the local folder first, keeping its id so that the copy overrides the archived tag, "
         "or with --new-id as a "
         "separate duplicate with an id of its own. A name longer than 31 characters, a name "
         "another local tag has, and a character the game's character set lacks are "
         "refused."},
        {"diff",
         "A B",
         "tags added, removed and changed (size, content hash, header fields that differ; "
         "lines of text and string lists) between two archives, or an archive and a game "
         "folder's local tags",
         {},
         2,
         2,
         runDiff,
         "Below a changed tag, one line per header field that differs (TAB field TAB old -> "
         "new; every field but the offset and the size, which say where the payload lies and "
         "how long it is), and for text and string lists the lines that differ."},
    };
}

} // namespace kel::tool
