// The tag store's part of the sample game folder: a foundation archive, a type-2 patch,
// an older-form archive, two add-on plugins of different priority, local overrides and
// text tags of the four text groups, all written by Kel's own writers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/safefile.h"
#include "tagstore/archive.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "tools/samplegame/samplegame.h"

namespace kel::sample {

namespace {

// group and id are four-character codes for parseTagCode. The payload is raw bytes held in a
// std::string, and version defaults to 1.
struct SampleTag {
    const char* group;
    const char* id;
    const char* name;
    std::string payload;
    int16_t version = 1;
};

// Text payloads end their lines with CR, as the game's text tags do.
std::string lines(std::initializer_list<const char*> list) {
    // Every line, the last included, is followed by "\r"; an empty entry yields a lone CR.
    std::string out;
    for (const char* line : list)
        out += std::string(line) + "\r";
    return out;
}

// Repeats seed, XORing each byte with the low byte of i * 7. "arrow" at i = 5 gives 'a' ^ 35.
std::string binary(const char* seed, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out += char(uint8_t(seed[i % std::strlen(seed)]) ^ uint8_t(i * 7));
    return out;
}

// Prints one line on standard error and returns false for use in `return`.
bool complain(const std::string& message) {
    std::fprintf(stderr, "samplegame: %s\n", message.c_str());
    return false;
}

TagHeader headerFor(const SampleTag& tag) {
    TagHeader header;
    sanitizeTagName(tag.name, header);
    uint32_t group = 0, id = 0;
    parseTagCode(tag.group, group);
    parseTagCode(tag.id, id);
    prepareTagFileHeader(header, group, id);
    // The version is set after prepareTagFileHeader so it replaces that function's value.
    header.version = tag.version;
    return header;
}

// One tag file in folder/<group folder>/, never over an existing file.
bool writeLocalTag(const std::string& localFolder, const SampleTag& tag) {
    const TagHeader header = headerFor(tag);
    // The group folder is found without regard to case and created when absent; an empty result
    // means failure.
    const std::string folder =
        resolveFolderNoCase(localFolder, tagGroupDisplayName(header.group), true);
    if (folder.empty())
        return complain("'" + localFolder + "': the group folder cannot be created");
    // A free name is taken rather than tag.name itself, so rerunning into the same folder adds
    // files instead of replacing them.
    const std::string name = freeTagFileName(folder, tag.name);
    if (name.empty())
        return complain("'" + folder + tag.name + "': no free file name");
    std::string error;
    if (!writeTagFileBytes(folder + name, header,
                           std::vector<uint8_t>(tag.payload.begin(), tag.payload.end()), error))
        return complain(error);
    return true;
}

// Builds an archive through the Codex: the tags are written as local files of a staging
// game folder, indexed, and packed by the same builder that makes add-ons.
bool buildSampleArchive(const std::string& staging, const std::vector<SampleTag>& tags, int type,
                        const char* name, const char* url, int priority,
                        const std::string& output) {
    // Clearing the staging local folder first keeps the previous archive's tags out of this one.
    std::filesystem::remove_all(staging + "local");
    for (const SampleTag& tag : tags)
        if (!writeLocalTag(staging + "local/", tag))
            return false;
    // The whole staging folder is indexed and every listed tag packed. Unloading afterwards, on
    // success or failure, leaves the Codex empty for the next build.
    codexReloadFolder(staging);
    std::string error;
    const bool ok = buildArchiveFile(codexListAllTags(), type, name, url, priority, output, &error);
    codexUnloadAll();
    // True on success; otherwise prints the builder's error and returns false.
    return ok || complain(error);
}

// The older form, which Kel reads but never builds: 48-byte header, payloads, table.
bool writeOldArchive(const std::vector<SampleTag>& tags, const char* name,
                     const std::string& output) {
    // Writes to a temporary file beside output and commits it only when every write succeeded. The
    // header is written once as a placeholder, then the payloads, then the table. The header is
    // rewritten after seeking back, now with the table position and count.
    std::string tempPath;
    std::FILE* file = openTemporaryBeside(output, tempPath);
    if (!file)
        return complain("'" + output + "': cannot be created");
    OldArchiveHeader header;
    header.type = 1;
    header.version = 1;
    std::strncpy(header.name, name, sizeof header.name - 1);
    bool ok = writeRecords(file, kOldArchiveHeaderLayout, &header);
    std::vector<OldTagRecord> records;
    // Payload offsets start right after the header. With payloads of 80 and 40 bytes after header
    // size H, the offsets are H and H + 80 and the table sits at H + 120.
    int32_t position = int32_t(sizeof header);
    for (const SampleTag& tag : tags) {
        OldTagRecord record;
        std::strncpy(record.name, tag.name, sizeof record.name - 1);
        parseTagCode(tag.group, record.group);
        parseTagCode(tag.id, record.subgroupId);
        // Passing through uint16_t keeps a negative int16 version from sign-extending: -1 becomes
        // 65535.
        record.version = uint32_t(uint16_t(tag.version));
        record.offset = position;
        record.size = int32_t(tag.payload.size());
        position += record.size;
        records.push_back(record);
        // After the first failed write no further payload is written, but records are still
        // collected.
        ok = ok &&
             std::fwrite(tag.payload.data(), 1, tag.payload.size(), file) == tag.payload.size();
    }
    header.tagTablePosition = position;
    // The count is stored in 16 bits.
    header.tagCount = uint16_t(records.size());
    ok = ok && writeRecords(file, kOldTagRecordLayout, records.data(), records.size()) &&
         std::fseek(file, 0, SEEK_SET) == 0 && writeRecords(file, kOldArchiveHeaderLayout, &header);
    if (!ok) {
        discardTemporary(file, tempPath);
        return complain("'" + output + "': write error");
    }
    return commitTemporary(file, tempPath, output, true) ||
           complain("'" + output + "': cannot be written");
}

} // namespace

bool writeTagstoreSample(const std::string& gameFolder) {
    // Each folder is matched without regard to case and created when absent.
    const std::string tags = resolveFolderNoCase(gameFolder, "tags", true);
    const std::string plugins = resolveFolderNoCase(gameFolder, "plugins", true);
    const std::string local = resolveFolderNoCase(gameFolder, "local", true);
    if (tags.empty() || plugins.empty() || local.empty())
        return complain("'" + gameFolder + "': the game's folders cannot be created");
    std::string stagingPattern =
        (std::filesystem::temp_directory_path() / "kel-sample-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer with the unique name.
    if (!mkdtemp(stagingPattern.data()))
        return complain("cannot make a staging folder");
    const std::string staging = stagingPattern + "/";
    // The destructor removes the staging folder on every return path below.
    struct Cleanup {
        std::string path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{staging};

    // Tags the other sample writers put into the local folder are also packed into an
    // archive, so that their local files show as overrides of an archived copy.
    codexReloadFolder(gameFolder);
    const std::vector<TagEntry*> media = codexListLocalTags();
    if (!media.empty()) {
        std::string error;
        if (!buildArchiveFile(media, 2, "Kel Sample Media", "", 0, tags + "sample media", &error))
            return complain(error);
    }
    // The game folder is unloaded so the staging builds below index only staging tags.
    codexUnloadAll();

    // The foundation is type 3. The patch (type 2) and the classic archive both carry credits
    // again. Both plugins are type 6 with priorities 100 and 200, and both carry a warr unit.
    const std::vector<SampleTag> foundation = {
        {"text", "cred", "credits",
         lines({"Myth II sample game", "", "Made with Kel's own writers.",
                "This is the foundation's copy of the credits."})},
        {"text", "intr", "introduction",
         lines({"The Fallen Lords are gone, but the land is not at peace.",
                "Sixty years later, a new shadow rises in the east."})},
        {"stli", "unam", "unit names", lines({"Warrior", "Archer", "Dwarf", "Journeyman"})},
        {"ditl", "mmen", "main menu",
         lines({"New Game", "Load Game", "Multiplayer", "Preferences", "Quit"})},
        {"temp", "scen", "scenario template",
         lines({"name", "description", "difficulty", "time limit"})},
        {"unit", "warr", "warrior", binary("warrior", 96)},
        {"unit", "arch", "archer", binary("archer", 96)},
        {"obje", "arro", "arrow", binary("arrow", 48)},
        {"soli", "batt", "battle cries", binary("cries", 32)},
    };
    const std::vector<SampleTag> patch = {
        {"text", "cred", "credits",
         lines({"Myth II sample game", "", "Made with Kel's own writers.",
                "This is the patch's copy: it overrides the foundation."})},
        {"stli", "uist", "interface strings", lines({"OK", "Cancel", "Retry", "Abort"})},
        {"unit", "dwar", "dwarf", binary("dwarf", 96)},
    };
    const std::vector<SampleTag> classic = {
        {"text", "lore", "old lore",
         lines({"From the older archive form, active only when chosen in the working set."})},
        {"text", "cred", "credits", lines({"The classic credits, from an older archive."})},
    };
    const std::vector<SampleTag> armies = {
        {"unit", "warr", "warrior", binary("bigger warrior", 128)},
        {"text", "intr", "introduction",
         lines({"Bigger Armies add-on: twice the warriors, half the patience."})},
    };
    const std::vector<SampleTag> veterans = {
        {"unit", "warr", "warrior", binary("veteran warrior", 112)},
        {"stli", "vete", "veteran titles", lines({"Recruit", "Soldier", "Veteran", "Hero"})},
    };
    // Stops at the first failure; archives already written stay in tags and plugins.
    if (!buildSampleArchive(staging, foundation, 3, "Myth II Foundation", "", 0,
                            tags + "foundation") ||
        !buildSampleArchive(staging, patch, 2, "Patch 1.3", "", 0, tags + "patch") ||
        !writeOldArchive(classic, "Classic Tags", tags + "classic") ||
        !buildSampleArchive(staging, armies, 6, "Bigger Armies", "http://example.org/armies", 100,
                            plugins + "bigger armies") ||
        !buildSampleArchive(staging, veterans, 6, "Veteran Tweaks", "", 200,
                            plugins + "veteran tweaks"))
        return false;

    // Credits and unit names repeat tags held in the archives; the others appear only here.
    const std::vector<SampleTag> localTags = {
        {"text", "cred", "credits",
         lines({"Myth II sample game", "", "Made with Kel's own writers.",
                "This is the local folder's copy: it overrides every archive."})},
        {"stli", "unam", "unit names",
         lines({"Warrior", "Archer", "Dwarf", "Journeyman", "Berserk"})},
        {"text", "read", "Read Me",
         lines({"Welcome to the Kel sample game.",
                "Tags in the local folder override every archived copy.",
                "Open a text tag, change it and save with Ctrl+S."})},
        {"ditl", "opti", "options dialog", lines({"Sound", "Graphics", "Controls"})},
        {"temp", "unit", "unit template", lines({"name", "cost", "hit points", "speed"})},
    };
    for (const SampleTag& tag : localTags)
        if (!writeLocalTag(local, tag))
            return false;
    return true;
}

} // namespace kel::sample
