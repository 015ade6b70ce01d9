// kel-tool commands of the tag store: listing the game folder's tags and their copies,
// header information, unpacking archives, extracting a tag, building an add-on and
// comparing two sets of tags.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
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
#include "tagstore/tagcopies.h"
#include "tagstore/tagfile.h"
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

std::vector<std::string> skippedArchivesAndTags() {
    std::vector<std::string> problems;
    for (const std::string& error : codexUnreadableArchives())
        problems.push_back(error + "; all its tags are skipped");
    for (size_t i = 0; Archive* archive = codexListArchives(i); ++i)
        if (archive->skippedTags)
            problems.push_back(skippedTagsSummary(*archive));
    return problems;
}

// Loads a game folder into the Codex. Returns -1 when loaded, else the exit status after
// the message. A folder without tags, plugins and local is no game folder: an error.
int loadGame(const std::string& folder) {
    if (const std::string problem = inputFolderProblem(folder); !problem.empty())
        return failure(problem);
    if (!isGameFolder(folder))
        return failure("'" + folder +
                       "': not a game folder (it holds none of tags, plugins and local)");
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

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// --working-set as the program treats its stored working set: each name is an archive's
// name or its file name, compared without regard to case; names without an archive are
// dropped with a warning (an error with --strict). Returns -1 or the exit status.
int applyWorkingSet(const Arguments& arguments) {
    if (!arguments.has("working-set"))
        return -1;
    const std::string names = arguments.value("working-set");
    std::vector<Archive*> set;
    std::vector<std::string> dropped;
    // Each archive's lower-case name and file name in two tables, the first archive of each
    // kept: a set that names thousands of archives is not a search of the list per name.
    std::unordered_map<std::string, size_t> byName, byFile;
    for (size_t i = 0; Archive* archive = codexListArchives(i); ++i) {
        std::string folder, file;
        splitPath(archive->path, folder, file);
        byName.try_emplace(lowerAscii(archive->name()), i);
        byFile.try_emplace(lowerAscii(file), i);
    }
    std::unordered_set<const Archive*> chosen;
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
        Archive* found = first == SIZE_MAX ? nullptr : codexListArchives(first);
        if (!found)
            dropped.push_back("'" + codexGameFolder() + "': no archive named '" + name +
                              "' for the working set; dropped");
        else if (chosen.insert(found).second)
            set.push_back(found);
    }
    reportSkipped(dropped, arguments.has("strict"), "without --strict it is dropped");
    if (!dropped.empty() && arguments.has("strict"))
        return kExitFailure;
    codexSetWorkingSet(set);
    return -1;
}

std::string instanceLocation(const TagInstance* instance) {
    if (instance->archive)
        return instance->archive->name();
    return instance->kind == InstanceKind::Local ? "local folder" : "in memory";
}

// The name's bytes up to its NUL; what lies after the NUL is not the name.
std::string_view nameView(const TagHeader& header) {
    return std::string_view(header.name, strnlen(header.name, sizeof header.name));
}

// One listed entry: what sorts it, and the copy that names it. Rows are sorted as they
// are (small, so that moving them is cheap); the group and the name's first twelve bytes,
// one number, decide almost every comparison without a look at the copy.
struct ListRow {
    unsigned __int128 key;    // the group, then the name's first 12 bytes (zero-padded)
    const TagInstance* named; // the winner, or else the first copy; null: none
    uint32_t subgroupId;
    bool hasWinner; // false: no active copy

    uint32_t group() const { return uint32_t(key >> 96); }
};

unsigned __int128 rowKey(uint32_t group, std::string_view name) {
    uint8_t bytes[12] = {};
    std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), sizeof bytes));
    const uint64_t high = uint64_t(group) << 32 | loadBe32(bytes);
    const uint64_t low = uint64_t(loadBe32(bytes + 4)) << 32 | loadBe32(bytes + 8);
    return (unsigned __int128)high << 64 | low;
}

std::string_view rowName(const ListRow& row) {
    return row.named ? nameView(row.named->header) : std::string_view();
}

// Rows of one key: the name's unsigned bytes, as the game orders names, then the id. A
// name has no NUL inside, so the zero padding of the key sorts a shorter name first.
[[gnu::noinline]] bool sameKeyLess(const ListRow& a, const ListRow& b) {
    const std::string_view x = rowName(a), y = rowName(b);
    const size_t n = std::min(x.size(), y.size());
    if (const int c = std::memcmp(x.data(), y.data(), n))
        return c < 0;
    if (x.size() != y.size())
        return x.size() < y.size();
    return a.subgroupId < b.subgroupId;
}

// Asks for the cache lines of a copy's header a few rows before its line is written: the
// sorted rows visit the copies in no order the memory knows.
void prefetchCopy(const TagInstance* instance) {
    if (!instance)
        return;
    const char* at = reinterpret_cast<const char*>(instance);
#if defined(__x86_64__)
    // GCC 12 may delete __builtin_prefetch as code without effect; the instruction it keeps.
    asm volatile("prefetcht0 %0" : : "m"(*at));
    asm volatile("prefetcht0 %0" : : "m"(*(at + offsetof(TagInstance, header) + 48)));
#else
    __builtin_prefetch(at);
    __builtin_prefetch(at + offsetof(TagInstance, header) + 48);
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

// The tab-separated listing: each line put together in a buffer written in large pieces.
template <typename Location>
void writeListLines(const std::vector<ListRow>& rows, bool allCopies, Location& location) {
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
            prefetchCopy(rows[i + 8].named);
        if (size_t(begin + kBuffer - at) < kLineMax)
            flush();
        const ListRow& row = rows[i];
        at = putCodeText(at, row.group());
        *at++ = '\t';
        at = putCodeText(at, row.subgroupId);
        *at++ = '\t';
        const std::string_view name = rowName(row);
        if (isPlainField(name)) {
            std::memcpy(at, name.data(), name.size());
            at += name.size();
        } else {
            put(tsvField(std::string(name)));
        }
        if (row.hasWinner) {
            *at++ = '\t';
            at = std::to_chars(at, at + 12, row.named->header.size).ptr;
            *at++ = '\t';
            put(location(row.named));
            *at++ = '\n';
        } else {
            put("\t-\t(no active copy)\n");
        }
        if (allCopies) {
            std::string copies;
            appendCopies(copies, codexFindEntry(row.group(), row.subgroupId), false);
            put(copies);
        }
    }
    flush();
}

int runList(const Arguments& arguments) {
    CodexSession session{kFreeBeforeExit};
    const bool strict = arguments.has("strict");
    if (const int status = loadGame(arguments.operands[0]); status >= 0)
        return status;
    // What could not be indexed is said, one line each; the listing goes on without it
    // unless --strict.
    std::vector<std::string> problems = skippedArchivesAndTags();
    for (const std::string& problem : codexUnreadableLocalFiles())
        problems.push_back(problem + "; skipped");
    reportSkipped(problems, strict, "without --strict it is skipped");
    if (strict && !problems.empty())
        return kExitFailure;
    if (const int status = applyWorkingSet(arguments); status >= 0)
        return status;

    const bool allCopies = arguments.has("all-copies"), json = arguments.json();
    // Each entry's winner and name found once, then one sort into the listing's order.
    std::vector<ListRow> rows;
    rows.reserve(codexEntryCount());
    codexForEachEntry([&](TagEntry* entry) {
        const TagInstance* winner = codexWinningInstance(entry);
        if (!winner && !allCopies)
            return;
        const TagInstance* named = winner                     ? winner
                                   : entry->instances.empty() ? nullptr
                                                              : entry->instances[0];
        const std::string_view name = named ? nameView(named->header) : std::string_view();
        rows.push_back({rowKey(entry->group, name), named, entry->subgroupId, winner != nullptr});
    });
    std::sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
        return a.key != b.key ? a.key < b.key : sameKeyLess(a, b);
    });

    // Each location made printable once, not once per tag.
    std::unordered_map<const Archive*, std::string> archiveLocations;
    std::string localLocation, memoryLocation;
    auto printable = [&](const std::string& text) {
        return json ? jsonString(text) : tsvField(text);
    };
    auto location = [&](const TagInstance* winner) -> const std::string& {
        if (winner->archive) {
            auto [at, added] = archiveLocations.try_emplace(winner->archive);
            if (added)
                at->second = printable(winner->archive->name());
            return at->second;
        }
        std::string& text = winner->kind == InstanceKind::Local ? localLocation : memoryLocation;
        if (text.empty())
            text = printable(instanceLocation(winner));
        return text;
    };
    if (!json) {
        writeListLines(rows, allCopies, location);
        return kExitOk;
    }
    std::string out;
    out.reserve(1 << 16);
    out += "[";
    bool first = true;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + 8 < rows.size())
            prefetchCopy(rows[i + 8].named);
        const ListRow& row = rows[i];
        out += first ? "\n  " : ",\n  ";
        out += "{\"group\": " + jsonString(tagCodeString(row.group())) +
               ", \"id\": " + jsonString(tagCodeString(row.subgroupId)) +
               ", \"name\": " + jsonString(std::string(rowName(row))) +
               ", \"size\": " + (row.hasWinner ? std::to_string(row.named->header.size) : "null") +
               ", \"location\": " + (row.hasWinner ? location(row.named) : "null");
        if (allCopies) {
            out += ", \"copies\": [";
            appendCopies(out, codexFindEntry(row.group(), row.subgroupId), true);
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
        std::printf("tag file\t%s\n", tsvField(path).c_str());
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
    if (!writeTagFileBytes(output, header, payload, error))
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
        const bool renamed = nameView(before.header) != nameView(after.header);
        if (before.payload == after.payload && !renamed)
            continue;
        std::printf("changed\t%s\t%d -> %d\t%s -> %s%s\n", tagName(key, after).c_str(),
                    before.header.size, after.header.size, contentHash(before.payload).c_str(),
                    contentHash(after.payload).c_str(),
                    renamed ? ("\twas named " + tsvField(before.header.nameString())).c_str() : "");
        if (isTextLike(key.first) && before.payload != after.payload)
            printLineDiff(textLines(before.payload), textLines(after.payload));
    }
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
         runList},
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
         runUnpack},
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
         runBuildPlugin},
        {"diff",
         "A B",
         "tags added, removed and changed (size, content hash; lines of text and string "
         "lists) between two archives, or an archive and a game folder's local tags",
         {},
         2,
         2,
         runDiff},
    };
}

} // namespace kel::tool
