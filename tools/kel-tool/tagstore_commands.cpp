// kel-tool commands of the tag store: listing the game folder's tags and their copies,
// header information, unpacking archives, extracting a tag and building an add-on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tagstore/archive.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "tools/kel-tool/command.h"

namespace kel::tool {

namespace {

int failure(const std::string& message) {
    std::fprintf(stderr, "kel-tool: %s\n", message.c_str());
    return 1;
}

// Bytes outside 0x20 to 0x7E as \xNN, so that every line stays one line of text.
std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c <= 0x7E) {
            out += char(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out;
}

std::string code4(uint32_t code) {
    return escaped(tagCodeString(code));
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Unloads the Codex when a command ends, however it ends.
struct CodexSession {
    ~CodexSession() { codexUnloadAll(); }
};

// Removes every "--partial" from the arguments; true when there was one.
bool takePartial(int& argc, char** argv) {
    int kept = 0;
    bool found = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--partial") == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}

// Tags left out of what a command works on: each line says where, how many and why. With
// --partial they are warnings and the command goes on; without, the command stops before
// doing anything, so that a script never takes a partial result for a whole one.
bool acceptSkipped(const std::vector<std::string>& problems, bool partial) {
    for (const std::string& problem : problems)
        std::fprintf(stderr, "kel-tool: %s%s%s\n", partial ? "warning: " : "", problem.c_str(),
                     partial ? "" : "; stopped (--partial goes on without them)");
    return problems.empty() || partial;
}

std::vector<std::string> skippedInGame() {
    std::vector<std::string> problems;
    for (const std::string& error : codexUnreadableArchives())
        problems.push_back(error + "; all its tags are skipped");
    for (size_t i = 0; Archive* archive = codexListArchives(i); ++i)
        if (archive->skippedTags)
            problems.push_back(skippedTagsSummary(*archive));
    return problems;
}

// Loads a game folder into the Codex; false after printing the error, or when tags were
// skipped and partial is false.
bool loadGame(const std::string& folder, bool partial) {
    if (!isFolder(folder)) {
        failure("'" + folder + "': no such game folder");
        return false;
    }
    codexReloadFolder(folder);
    return acceptSkipped(skippedInGame(), partial);
}

// The name's bytes up to its NUL, unsigned; what lies after the NUL is not the name.
bool nameBytesLess(const TagHeader& a, const TagHeader& b) {
    return a.nameString() < b.nameString();
}

std::vector<TagEntry*> sortedForListing(std::vector<TagEntry*> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](TagEntry* a, TagEntry* b) {
        if (a->group != b->group)
            return a->group < b->group;
        const TagHeader ha = codexGetHeader(a), hb = codexGetHeader(b);
        if (nameBytesLess(ha, hb) != nameBytesLess(hb, ha))
            return nameBytesLess(ha, hb);
        return a->subgroupId < b->subgroupId;
    });
    return entries;
}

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

std::string instanceLocation(const TagInstance* instance) {
    if (instance->archive)
        return instance->archive->name();
    return instance->kind == InstanceKind::Local ? "local folder" : "in memory";
}

// Why the winner beats the best of the others.
std::string winReason(const TagEntry* entry, const TagInstance* winner) {
    if (winner == entry->localInstance)
        return "local";
    const TagInstance* second = nullptr;
    for (const TagInstance* i : entry->instances)
        if (i != winner && i->archive && i->archive->active &&
            (!second || codexInstanceBeats(i, second)))
            second = i;
    if (!second)
        return "only active copy";
    if (second->kind != winner->kind)
        return "kind";
    if (uint16_t(second->archive->header.priority) != uint16_t(winner->archive->header.priority))
        return "priority";
    return "name";
}

int runList(int argc, char** argv) {
    CodexSession session;
    const bool partial = takePartial(argc, argv);
    std::string folder;
    std::string workingSet;
    bool hasWorkingSet = false, allCopies = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--all-copies") {
            allCopies = true;
        } else if (arg == "--working-set" && i + 1 < argc) {
            workingSet = argv[++i];
            hasWorkingSet = true;
        } else if (arg.rfind("--", 0) == 0 || !folder.empty()) {
            return failure("list: unexpected argument '" + arg + "'");
        } else {
            folder = arg;
        }
    }
    if (folder.empty())
        return failure("list: no game folder given");
    if (!loadGame(folder, partial))
        return 1;
    if (hasWorkingSet) {
        std::vector<Archive*> set;
        size_t start = 0;
        while (start <= workingSet.size()) {
            size_t comma = workingSet.find(',', start);
            if (comma == std::string::npos)
                comma = workingSet.size();
            const std::string name = workingSet.substr(start, comma - start);
            start = comma + 1;
            if (name.empty())
                continue;
            Archive* archive = codexFindArchiveByName(name);
            if (!archive)
                return failure("'" + folder + "': no archive named '" + escaped(name) + "'");
            set.push_back(archive);
        }
        codexSetWorkingSet(set);
    }
    const std::vector<TagEntry*> entries =
        sortedForListing(allCopies ? codexListAllEntries() : codexListAllTags());
    for (TagEntry* entry : entries) {
        const TagInstance* winner = codexWinningInstance(entry);
        const TagHeader header = codexGetHeader(entry);
        if (winner)
            std::printf("%s\t%s\t%s\t%d\t%s\n", code4(entry->group).c_str(),
                        code4(entry->subgroupId).c_str(), escaped(header.nameString()).c_str(),
                        header.size, escaped(codexLocationName(entry)).c_str());
        else
            std::printf("%s\t%s\t%s\t-\t(no active copy)\n", code4(entry->group).c_str(),
                        code4(entry->subgroupId).c_str(),
                        escaped(entry->instances.empty() ? std::string()
                                                         : entry->instances[0]->header.nameString())
                            .c_str());
        if (!allCopies)
            continue;
        std::vector<const TagInstance*> copies(entry->instances.begin(), entry->instances.end());
        // Copies that take part first, each group in the order in which they beat others.
        auto takesPart = [](const TagInstance* i) { return !i->archive || i->archive->active; };
        std::stable_sort(copies.begin(), copies.end(),
                         [&](const TagInstance* a, const TagInstance* b) {
                             if (takesPart(a) != takesPart(b))
                                 return takesPart(a);
                             return codexInstanceBeats(a, b);
                         });
        for (const TagInstance* copy : copies) {
            std::string state;
            if (copy == winner)
                state = "wins (" + winReason(entry, winner) + ")";
            else if (copy->archive && !copy->archive->active)
                state = "inactive";
            else
                state = "overridden";
            std::printf("\tcopy\t%s\t%s\t%d\t%d\t%s\n", escaped(instanceLocation(copy)).c_str(),
                        kindName(copy->kind),
                        copy->archive ? int(uint16_t(copy->archive->header.priority)) : 0,
                        copy->header.size, state.c_str());
        }
    }
    return 0;
}

void printHeader(const TagHeader& h, const char* indent) {
    std::printf("%sname\t%s\n", indent, escaped(h.nameString()).c_str());
    std::printf("%sgroup\t%s\n", indent, code4(h.group).c_str());
    std::printf("%stag\t%s\n", indent, code4(h.subgroupId).c_str());
    std::printf("%sidentifier\t%d\n", indent, h.identifier);
    std::printf("%sflags\t%u\n", indent, h.flags);
    std::printf("%stype\t%u\n", indent, h.type);
    std::printf("%soffset\t%d\n", indent, h.offset);
    std::printf("%ssize\t%d\n", indent, h.size);
    std::printf("%suser data\t0x%x\n", indent, h.userData);
    std::printf("%sversion\t%d\n", indent, h.version);
    std::printf("%sfoundation index\t%d\n", indent, h.foundationIndex);
    std::printf("%sowner index\t%d\n", indent, h.ownerIndex);
    std::printf("%sgame\t%s\n", indent, code4(h.signature).c_str());
}

int runInfo(int argc, char** argv) {
    const bool partial = takePartial(argc, argv);
    if (argc != 2)
        return failure("info: usage: info FILE [--partial]");
    const std::string path = argv[1];
    std::string archiveError, tagError;
    if (auto archive = readArchive(path, &archiveError)) {
        const ArchiveHeader& h = archive->header;
        std::printf("archive\t%s\n", escaped(archive->name()).c_str());
        std::printf("form\t%s\n", h.signature == kArchiveSignature ? "dng2" : "myth");
        std::printf("type\t%d\n", h.type);
        std::printf("priority\t%d\n", h.priority);
        std::printf("url\t%s\n", escaped(std::string(h.url, strnlen(h.url, sizeof h.url))).c_str());
        std::printf("entry points\t%u\n", h.entryPointCount);
        std::printf("tags\t%u\n", h.tagCount);
        std::printf("file size\t%d\n", h.fileSize);
        std::printf("tag table\t%d\n", h.tagTablePosition);
        if (archive->skippedTags)
            std::printf("skipped tags\t%u\n", archive->skippedTags);
        for (const EntryPointRecord& p : archive->entryPoints)
            std::printf("entry point\t%s\t%s\n", code4(p.subgroupId).c_str(),
                        escaped(std::string(p.name, strnlen(p.name, sizeof p.name))).c_str());
        for (size_t i = 0; i < archive->instances.size(); ++i) {
            std::printf("tag %zu\n", i);
            printHeader(archive->instances[i].header, "\t");
        }
        // Described as far as it can be; the skipped entries still make it a failure.
        if (archive->skippedTags && !acceptSkipped({skippedTagsSummary(*archive)}, partial))
            return 1;
        return 0;
    }
    TagHeader header;
    std::vector<uint8_t> payload;
    if (readTagFileBytes(path, header, payload, tagError)) {
        std::printf("tag file\t%s\n", escaped(path).c_str());
        printHeader(header, "");
        return 0;
    }
    return failure(tagError.find("cannot be opened") != std::string::npos
                       ? tagError
                       : "'" + path + "': neither an archive nor a tag file (" + tagError + ")");
}

int runUnpack(int argc, char** argv) {
    const bool partial = takePartial(argc, argv);
    if (argc != 3)
        return failure("unpack: usage: unpack ARCHIVE DEST [--partial]");
    std::string error;
    auto archive = readArchive(argv[1], &error);
    if (!archive)
        return failure(error);
    if (archive->skippedTags && !acceptSkipped({skippedTagsSummary(*archive)}, partial))
        return 1;
    uint32_t failed = 0;
    if (!unpackArchive(*archive, argv[2], &error, &failed) || failed)
        return failure(error);
    return 0;
}

bool parseCodeArg(const std::string& text, uint32_t& code) {
    return parseTagCode(text, code);
}

int runExtract(int argc, char** argv) {
    CodexSession session;
    const bool partial = takePartial(argc, argv);
    if (argc != 5)
        return failure("extract: usage: extract GAMEFOLDER GROUP ID OUTFILE [--partial]");
    uint32_t group = 0, id = 0;
    if (!parseCodeArg(argv[2], group) || !parseCodeArg(argv[3], id))
        return failure("extract: GROUP and ID are four characters each");
    if (!loadGame(argv[1], partial))
        return 1;
    TagEntry* entry = codexFindTag(group, id);
    if (!entry)
        return failure("'" + std::string(argv[1]) + "': no tag '" + code4(group) + "' '" +
                       code4(id) + "'");
    TagHeader header;
    std::FILE* in = codexOpenForReading(entry, &header);
    if (!in)
        return failure("'" + std::string(argv[1]) + "': the tag '" + escaped(header.nameString()) +
                       "' cannot be read");
    std::vector<uint8_t> payload(size_t(std::max(header.size, 0)));
    const bool read =
        payload.empty() || std::fread(payload.data(), 1, payload.size(), in) == payload.size();
    codexCloseReading(entry);
    if (!read)
        return failure("'" + codexLocationName(entry) + "': the tag's payload is truncated");
    prepareTagFileHeader(header, group, id);
    std::string error;
    if (!writeTagFileBytes(argv[4], header, payload, error))
        return failure(error);
    return 0;
}

int runBuildPlugin(int argc, char** argv) {
    CodexSession session;
    const bool partial = takePartial(argc, argv);
    std::vector<std::string> args;
    int priority = 100;
    std::string url;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--priority" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (!end || *end || value < 2 || value > 32767)
                return failure("build-plugin: the priority must be a number from 2 to 32767");
            priority = int(value);
        } else if (arg == "--url" && i + 1 < argc) {
            url = argv[++i];
        } else {
            args.push_back(arg);
        }
    }
    if (args.size() < 3)
        return failure("build-plugin: usage: build-plugin GAMEFOLDER NAME GROUP/ID...");
    if (!loadGame(args[0], partial))
        return 1;
    std::vector<TagEntry*> entries;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& named = args[i];
        uint32_t group = 0, id = 0;
        if (named.size() != 9 || named[4] != '/' || !parseTagCode(named.substr(0, 4), group) ||
            !parseTagCode(named.substr(5), id))
            return failure("build-plugin: '" + escaped(named) + "' is not GROUP/ID");
        TagEntry* entry = codexFindTag(group, id);
        if (!entry)
            return failure("'" + args[0] + "': no tag '" + escaped(named) + "'");
        if (std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(entry);
    }
    std::string error;
    if (!codexBuildArchive(entries, 6, args[1], url, priority, &error))
        return failure(error);
    return 0;
}

} // namespace

std::vector<Command> tagstoreCommands() {
    // Every command that meets tags it has to leave out (a damaged archive) says so and
    // fails, unless it is given --partial.
    return {
        {"list",
         "GAMEFOLDER [--working-set NAME,NAME,...] [--all-copies] [--partial]  every tag with a "
         "winning copy: "
         "group, id, name, size, location",
         runList},
        {"info",
         "FILE [--partial]  the header fields of a tag file, or an archive's header and tag "
         "table",
         runInfo},
        {"unpack",
         "ARCHIVE DEST [--partial]  writes every tag of the archive as a tag file under DEST",
         runUnpack},
        {"extract",
         "GAMEFOLDER GROUP ID OUTFILE [--partial]  the winning copy of a tag as a tag file",
         runExtract},
        {"build-plugin",
         "GAMEFOLDER NAME GROUP/ID... [--priority N] [--url URL] [--partial]  a type-6 add-on "
         "archive in "
         "GAMEFOLDER/plugins",
         runBuildPlugin},
    };
}

} // namespace kel::tool
