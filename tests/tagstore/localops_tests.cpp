// Copy to local, duplicate, delete and change a tag's id or name, on real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/safefile.h"
#include "tagstore/localops.h"
#include "tagstore/winnerscan.h"
#include "tests/tagstore/codex_test_support.h"

using namespace kel;
using namespace kel::test;

// The archived tag carries userData, version and flags. The local file written for it keeps those
// three, sets identifier, foundationIndex and ownerIndex to -1 and type to 0, and puts the payload
// at offset 64 with size 16, which is the length of "archived payload".
TEST_F(CodexTest, CopyToLocalWritesAPreparedHeader) {
    RawTag tag = raw("Dragon", "unit", "drag", "archived payload");
    tag.userData = 0x1234;
    tag.version = 5;
    tag.flags = 3;
    Bytes bytes = archiveBytes(2, 0, "base", {tag});
    bytes[128 + 3] = 9; // the archive header's type byte: not carried over
    writeFile(game_ + "tags/base", bytes);
    reload();
    TagEntry* e = codexFindTag(code("unit"), code("drag"));
    ASSERT_TRUE(codexCopyToLocal(e));
    EXPECT_FALSE(codexCopyToLocal(e)); // already local: nothing happens
    TagHeader h;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(game_ + "local/units/Dragon", h, payload, error)) << error;
    EXPECT_EQ(payload, text("archived payload"));
    EXPECT_EQ(h.identifier, -1);
    EXPECT_EQ(h.type, 0);
    EXPECT_EQ(h.flags, 3);
    EXPECT_EQ(h.offset, 64);
    EXPECT_EQ(h.size, 16);
    EXPECT_EQ(h.userData, 0x1234u);
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.foundationIndex, -1);
    EXPECT_EQ(h.ownerIndex, -1);
    // Events appear only once codexProcessLocalChanges runs. The tag already existed in the
    // archive, so copying it to the local folder reports kChanged rather than an added tag.
    codexProcessLocalChanges(false);
    EXPECT_EQ(events_, (std::vector<Event>{{kChanged, "unit", "drag"}}));

    // Deleting the local copy brings the archive copy back.
    events_.clear();
    // The same entry pointer stays valid after the local copy is deleted and now resolves to the
    // "base" archive. A second delete fails because no local copy is left.
    ASSERT_TRUE(codexDeleteLocalTag(e));
    codexProcessLocalChanges(false);
    EXPECT_EQ(events_, (std::vector<Event>{{kChanged, "unit", "drag"}}));
    EXPECT_EQ(codexLocationName(e), "base");
    EXPECT_FALSE(codexDeleteLocalTag(e)); // no local copy
}

// Each duplicate gets a subgroup id that differs from the source's and the same payload, userData
// and version. Flags come out 0 although the source had 7, and type is 0. Names run "Dragon copy",
// then "Dragon copy 1", "Dragon copy 2".
TEST_F(CodexTest, DuplicateNamesStepThroughNumbers) {
    archive("tags/base", 2, 0, "base",
            {RawTag{.name = "Dragon",
                    .group = "unit",
                    .id = "drag",
                    .payload = text("scales"),
                    .userData = 42,
                    .version = 6,
                    .flags = 7}});
    reload();
    TagEntry* source = codexFindTag(code("unit"), code("drag"));
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        TagEntry* copy = codexDuplicateTag(source);
        ASSERT_TRUE(copy) << i;
        codexProcessLocalChanges(false);
        // The file name is read from the copy's localInstance after the local changes have been
        // processed.
        names.push_back(copy->localInstance->fileName);
        EXPECT_NE(copy->subgroupId, source->subgroupId);
        EXPECT_EQ(payloadOf(copy), "scales");
        const TagHeader h = codexGetHeader(copy);
        EXPECT_EQ(h.userData, 42u);
        EXPECT_EQ(h.version, 6);
        EXPECT_EQ(h.flags, 0);
        EXPECT_EQ(h.type, 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Dragon copy", "Dragon copy 1", "Dragon copy 2"}));
}

// Each expected string begins with how many of the name's leading characters are kept, followed by
// the suffix. The tested file names never exceed 31 characters.
TEST_F(CodexTest, DuplicatesOfALongNameShortenTheNameSoThatEverySuffixFits) {
    struct Case {
        size_t length;
        std::vector<std::string> expected; // in terms of the name's first characters
    } cases[] = {
        {28, {"26 copy", "24 copy 1", "24 copy 2", "24 copy 3"}},
        {31, {"26 copy", "24 copy 1", "24 copy 2", "24 copy 3"}},
        {20, {"20 copy", "20 copy 1", "20 copy 2", "20 copy 3"}},
    };
    for (const Case& c : cases) {
        // Every case starts with nothing loaded and no local folder, so copies made by an earlier
        // case cannot take this case's names.
        codexUnloadAll();
        std::filesystem::remove_all(game_ + "local");
        // A name made of c.length repeated 'n' characters, so only its length matters.
        const std::string name(c.length, 'n');
        archive("tags/base", 2, 0, "base", {raw(name, "unit", "long", "x")});
        reload();
        TagEntry* source = codexFindTag(code("unit"), code("long"));
        for (const std::string& expected : c.expected) {
            std::string why;
            TagEntry* copy = codexDuplicateTag(source, &why);
            ASSERT_TRUE(copy) << c.length << ": " << why;
            codexProcessLocalChanges(false);
            // std::stoul stops at the space, so "24 copy 1" gives keep = 24, and substr(2) leaves
            // " copy 1". For length 28 the result is 24 n's plus " copy 1", 31 characters. The
            // first copy keeps 26 for " copy", also 31. A 20-character name fits unshortened: 20 +
            // 7 = 27.
            const size_t keep = std::stoul(expected);
            const std::string want = name.substr(0, keep) + expected.substr(2);
            EXPECT_EQ(copy->localInstance->fileName, want) << c.length;
            EXPECT_LE(want.size(), 31u);
            EXPECT_EQ(payloadOf(copy), "x");
        }
    }
}

// The 101 local tags take "Dragon copy" and "Dragon copy 1" through "Dragon copy 100". Each has
// its own id, "d000" to "d100", so only the names collide and every candidate name is taken.
TEST_F(CodexTest, DuplicatingWhenEveryNameForACopyIsTakenSaysWhy) {
    archive("tags/base", 2, 0, "base", {raw("Dragon", "unit", "drag", "x")});
    for (int n = 0; n <= 100; ++n) {
        char id[8];
        // "d%03d" gives four characters plus the terminator, which fits in the eight-byte buffer
        // for every n up to 100.
        std::snprintf(id, sizeof id, "d%03d", n);
        const std::string name = n == 0 ? "Dragon copy" : "Dragon copy " + std::to_string(n);
        local("units/" + name, raw(name, "unit", id, "y"));
    }
    reload();
    const size_t before = codexListLocalTags().size();
    ASSERT_EQ(before, 101u);
    std::string why;
    EXPECT_EQ(codexDuplicateTag(codexFindTag(code("unit"), code("drag")), &why), nullptr);
    // The message names the range of suffixes tried, so "copy 100" is the last name attempted
    // before giving up.
    EXPECT_EQ(why, "every name for a copy (\"copy\" to \"copy 100\") is taken.");
    // A failed duplicate must leave the local tag list at its earlier size of 101.
    EXPECT_EQ(codexListLocalTags().size(), before); // no in-memory leftovers
}

// While an editor is attached, deletion is refused and the file stays on disk. After detaching,
// deletion succeeds. The tag has no archive copy to fall back to, so processing reports kRemoving
// and the entry can no longer be found.
TEST_F(CodexTest, DeletingATagInUseIsRefused) {
    local("units/mine", raw("mine", "unit", "mine", "x"));
    reload();
    TagEntry* e = codexFindTag(code("unit"), code("mine"));
    TagAttachment editor;
    codexAttach(e, AttachmentKind::Editor, &editor);
    EXPECT_FALSE(codexDeleteLocalTag(e));
    EXPECT_TRUE(pathExists(game_ + "local/units/mine"));
    codexDetach(e, AttachmentKind::Editor, &editor);
    EXPECT_TRUE(codexDeleteLocalTag(e));
    codexProcessLocalChanges(false);
    EXPECT_EQ(events_, (std::vector<Event>{{kRemoving, "unit", "mine"}}));
    EXPECT_EQ(codexFindEntry(code("unit"), code("mine")), nullptr);
}

TEST_F(CodexTest, ChangeTagInfoRenamesAndRewritesTheHeader) {
    local("units/Dragon", raw("Dragon", "unit", "drag", "payload"));
    local("units/Taken", raw("Taken", "unit", "takn", "other"));
    reload();
    TagEntry* e = codexFindTag(code("unit"), code("drag"));
    // With no new id and no new name, codexChangeTagInfo returns the same entry and changes
    // nothing.
    EXPECT_EQ(codexChangeTagInfo(e, kNoSubgroupId, nullptr), e);

    const std::string newName = "Wyrm:Old";
    // The colon in "Wyrm:Old" comes out as an underscore in both the file name and the header
    // name, and the old file "Dragon" is gone.
    TagEntry* renamed = codexChangeTagInfo(e, kNoSubgroupId, &newName);
    ASSERT_EQ(renamed, e);
    EXPECT_FALSE(pathExists(game_ + "local/units/Dragon"));
    EXPECT_EQ(e->localInstance->fileName, "Wyrm_Old");
    EXPECT_EQ(codexGetHeader(e).nameString(), "Wyrm_Old");
    EXPECT_EQ(payloadOf(e), "payload");

    // Renaming onto an existing file is refused and loses nothing.
    const std::string taken = "Taken";
    // Renaming onto "Taken" returns nullptr. The other tag's payload and the renamed tag's file
    // are both left as they were.
    EXPECT_EQ(codexChangeTagInfo(e, kNoSubgroupId, &taken), nullptr);
    EXPECT_EQ(payloadOf(codexFindTag(code("unit"), code("takn"))), "other");
    EXPECT_TRUE(pathExists(game_ + "local/units/Wyrm_Old"));

    // A new id rewrites the header in place and moves the tag.
    TagEntry* moved = codexChangeTagInfo(e, code("wyrm"), nullptr);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->subgroupId, code("wyrm"));
    EXPECT_EQ(codexFindEntry(code("unit"), code("drag")), nullptr);
    EXPECT_EQ(payloadOf(moved), "payload");

    // Both at once.
    const std::string both = "Serpent";
    TagEntry* again = codexChangeTagInfo(moved, code("serp"), &both);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->localInstance->fileName, "Serpent");
    EXPECT_EQ(codexFindEntry(code("unit"), code("wyrm")), nullptr);
    // Only the renamed tag and "Taken" remain local, so changing id and name together leaves no
    // extra file behind.
    EXPECT_EQ(codexListLocalTags().size(), 2u);
}

// For a tag held only in the archive, a rename returns a different entry backed by a new local
// file. The original entry still resolves to "base".
TEST_F(CodexTest, ChangeTagInfoOfAnArchiveTagMakesALocalCopy) {
    archive("tags/base", 2, 0, "base", {raw("Dragon", "unit", "drag", "payload")});
    reload();
    TagEntry* e = codexFindTag(code("unit"), code("drag"));
    const std::string name = "Drake";
    TagEntry* result = codexChangeTagInfo(e, kNoSubgroupId, &name);
    ASSERT_TRUE(result);
    EXPECT_NE(result, e);
    EXPECT_EQ(result->localInstance->fileName, "Drake");
    EXPECT_EQ(codexLocationName(e), "base"); // the archive tag is as it was
    EXPECT_EQ(payloadOf(result), "payload");
}

// The local file "text/intro" belongs to a tag with a different id, "othr". Importing a tag named
// "intro" therefore needs a different file name.
TEST_F(CodexTest, ImportingTagFilesFromElsewhere) {
    archive("tags/base", 3, 0, "base", {raw("intro", "text", "intr", "archived")});
    local("text/intro", raw("other tag", "text", "othr", "mine"));
    reload();
    const std::string outside = tmp_.path() + "outside/";
    // These bytes are long enough to hold a header, but they are not a tag.
    writeFile(outside + "picture.png",
              text("\x89PNG not a tag at all, but long enough to read a header from it......"));
    // A tag file whose group is "zzzz" is refused as NotATagFile, the same as the picture.
    writeFile(outside + "odd group", tagFileBytes(raw("odd", "zzzz", "oddd", "x")));
    writeFile(outside + "intro.tag", tagFileBytes(raw("intro", "text", "intr", "dropped")));
    writeFile(outside + "intro again", tagFileBytes(raw("intro", "text", "intr", "again")));
    struct Case {
        const char* file;
        bool replace;
        TagImport expected;
        const char* writes; // the local file now holding the tag ("" for none)
    } cases[] = {
        {"picture.png", false, TagImport::NotATagFile, ""},
        {"odd group", false, TagImport::NotATagFile, ""},
        // "intro" is taken by another tag's file: the next free name.
        {"intro.tag", false, TagImport::Copied, "text/intro 2"},
        {"intro again", false, TagImport::HasLocal, ""},
        {"intro again", true, TagImport::Copied, "text/intro 2"},
    };
    // The cases run in order and depend on each other. "intro.tag" creates the local copy of
    // "intr". The first "intro again" then meets that copy and returns HasLocal. With replace set,
    // it overwrites "text/intro 2" byte for byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string why;
        EXPECT_EQ(codexImportTagFile(outside + c.file, c.replace, &why), c.expected) << why;
        codexProcessLocalChanges(false);
        // An empty writes string means the case leaves no file to compare.
        if (*c.writes) {
            EXPECT_EQ(readFileBytes(game_ + "local/" + c.writes), readFileBytes(outside + c.file));
        }
    }
    // After the cases, "intr" is served from the local folder with the replaced payload. The
    // unrelated tag's file "text/intro" is unchanged.
    EXPECT_EQ(location("text", "intr"), "local folder");
    EXPECT_EQ(payloadOf(codexFindTag(code("text"), code("intr"))), "again");
    EXPECT_EQ(readFileBytes(game_ + "local/text/intro"),
              tagFileBytes(raw("other tag", "text", "othr", "mine")));
}

// ---- File names in UTF-8, and those an earlier version wrote in the game's bytes -------

namespace {

// The names of the files of a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder) {
    // Lists every entry of the folder without recursing, subfolders included. Sorting makes
    // comparisons independent of the directory iteration order, which the standard leaves
    // unspecified.
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Each case gives a tag name, its UTF-8 file name and the file name written in the game's bytes.
// Both file forms read back to the sanitized tag name. "/" and "?" become "_" in either form, and
// trailing dots are dropped.
TEST(TagFileNames, UTF8MadeFromTheGameSetAndReadBack) {
    struct Case {
        std::string tagName, fileName, legacy;
    } cases[] = {
        {"Dragon", "Dragon", "Dragon"},
        {"Stra\xa7"
         "e \x9f"
         "ber \x8e",
         "Stra\xc3\x9f"
         "e \xc3\xbc"
         "ber \xc3\xa9",
         "Stra\xa7"
         "e \x9f"
         "ber \x8e"},
        {"5 \xdb / 2?", "5 \xe2\x82\xac _ 2_", "5 \xdb _ 2_"},
        {"trailing dots..", "trailing dots", "trailing dots"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tagName);
        EXPECT_EQ(tagFileName(c.tagName), c.fileName);
        EXPECT_EQ(legacyTagFileName(c.tagName), c.legacy);
        EXPECT_EQ(tagNameFromFileName(c.fileName), sanitizedTagName(c.tagName));
        EXPECT_EQ(tagNameFromFileName(c.legacy), sanitizedTagName(c.tagName));
    }
}

// The local folder holds names in both forms. The archive adds one tag to copy and one whose name
// could collide.
TEST_F(CodexTest, LocalFilesAreNamedInUTF8AndThoseInTheGamesBytesStillWork) {
    // Two files an earlier version named in the game's bytes, one named in UTF-8, one whose
    // header asks for its file's name, and archived tags to copy and to collide with.
    local("units/Stra\xa7"
          "e",
          raw("Stra\xa7"
              "e",
              "unit", "strl", "legacy"));
    local("units/M\x9f"
          "ll",
          raw("M\x9f"
              "ll",
              "unit", "mull", "rubbish"));
    local("units/\xc3\xbc"
          "ber",
          raw("\x9f"
              "ber",
              "unit", "uebr", "utf8"));
    local("units/\xc3\xa9t\xc3\xa9", raw("tov made this", "unit", "summ", "summer"));
    archive("tags/base", 2, 0, "base",
            {raw("\x8e"
                 "clair",
                 "unit", "ecla", "pastry"),
             raw("Caf\x8e", "unit", "cafe", "x")});
    reload();
    const std::string units = game_ + "local/units/";

    // Found, named and read in both forms.
    struct Found {
        const char* id;
        const char* name;
        const char* payload;
    } found[] = {{"strl",
                  "Stra\xa7"
                  "e",
                  "legacy"},
                 {"mull",
                  "M\x9f"
                  "ll",
                  "rubbish"},
                 {"uebr",
                  "\x9f"
                  "ber",
                  "utf8"},
                 {"summ", "\x8et\x8e", "summer"}};
    // Every local tag is found in the local folder with its header name in the game's bytes,
    // whichever form its file name uses. For "summ" that name comes from the file name, not from
    // the header's own text.
    for (const Found& f : found) {
        SCOPED_TRACE(f.id);
        TagEntry* e = codexFindTag(code("unit"), code(f.id));
        ASSERT_TRUE(e);
        EXPECT_EQ(codexLocationName(e), "local folder");
        EXPECT_EQ(codexGetHeader(e).nameString(), f.name);
        EXPECT_EQ(payloadOf(e), f.payload);
    }
    // The one-shot listing agrees.
    WinnerScan scan(game_);
    size_t localCopies = 0;
    for (const WinningCopy& copy : scan.winners())
        localCopies += copy.archive == WinnerScan::kLocalCopy;
    EXPECT_EQ(localCopies, 4u);

    // A new tag may not take a name whose file lies there in the game's bytes.
    EXPECT_EQ(codexCreateTag(code("unit"),
                             "M\x9f"
                             "ll",
                             nullptr),
              nullptr);

    // Saved again, a file keeps the name it has: one file per tag.
    TagEntry* strasse = codexFindTag(code("unit"), code("strl"));
    // The header is passed back as read, so the save keeps the tag's name. The file keeps its name
    // in the game's bytes, and no second UTF-8 file appears for the same tag.
    TagHeader header = codexGetHeader(strasse);
    std::FILE* out = codexBeginWrite(strasse, header);
    ASSERT_TRUE(out);
    std::fputs("saved", out);
    ASSERT_TRUE(codexFinishWrite(strasse, nullptr, true));
    codexProcessLocalChanges(true);
    EXPECT_EQ(payloadOf(strasse), "saved");
    EXPECT_TRUE(pathExists(units + "Stra\xa7"
                                   "e"));

    // Renamed, it moves to the UTF-8 name of its new name.
    const std::string newName = "Stra\xa7"
                                "e \x9f"
                                "ber \x8e";
    // After the rename the header holds the new name in the game's bytes, while the file moves to
    // that name's UTF-8 form. The payload saved above comes along.
    TagEntry* renamed = codexChangeTagInfo(strasse, kNoSubgroupId, &newName);
    ASSERT_EQ(renamed, strasse);
    EXPECT_EQ(codexGetHeader(renamed).nameString(), newName);
    EXPECT_EQ(renamed->localInstance->fileName, "Stra\xc3\x9f"
                                                "e \xc3\xbc"
                                                "ber \xc3\xa9");
    EXPECT_EQ(payloadOf(renamed), "saved");

    // Copied, duplicated: UTF-8 names. A name of the game's bytes is taken in either form.
    ASSERT_TRUE(codexCopyToLocal(codexFindTag(code("unit"), code("ecla"))));
    ASSERT_TRUE(codexDuplicateTag(codexFindTag(code("unit"), code("uebr"))));
    // Deleting a file named in the game's bytes.
    EXPECT_TRUE(codexDeleteLocalTag(codexFindTag(code("unit"), code("mull"))));
    codexProcessLocalChanges(true);
    EXPECT_FALSE(codexFindTag(code("unit"), code("mull")));

    // The folder is checked against five files. The legacy "Stra" file is gone because it was
    // renamed, and the deleted "mull" file is gone too. Four names are in UTF-8 and the one other
    // is "\xc3\xa9t\xc3\xa9", which was already there.
    EXPECT_EQ(filesIn(units), (std::vector<std::string>{
                                  "Stra\xc3\x9f"
                                  "e \xc3\xbc"
                                  "ber \xc3\xa9",
                                  "\xc3\xa9"
                                  "clair",
                                  "\xc3\xa9t\xc3\xa9",
                                  "\xc3\xbc"
                                  "ber",
                                  "\xc3\xbc"
                                  "ber copy",
                              }));
    EXPECT_EQ(codexListLocalTags().size(), 5u);
    // The Codex log channel must not mention "duplicate", so no file was reported as a second copy
    // of another tag after the mixed-form operations.
    EXPECT_EQ(logChannelText("Codex").find("duplicate"), std::string::npos);
}

// codexRenameProblem returns the refusal text, or an empty string when the name is acceptable.
// codexChangeTagInfo with KeepId fails with the same text in why. Names are refused when empty or
// over 31 characters. They are also refused when another local tag has that header name, such as
// "Wolf" in "other file", or when a file of that name exists, even a non-tag like "notes". A name
// matching a file in the game's bytes counts as taken.
TEST_F(CodexTest, RenamingFollowsTheNameRulesBeforeAnythingIsWritten) {
    local("units/Dragon", raw("Dragon", "unit", "drag", "d"));
    local("units/other file", raw("Wolf", "unit", "wolf", "w")); // a name not its file's
    local("units/Caf\x8e", raw("Caf\x8e", "unit", "cafe", "c")); // the game's bytes
    local("units/M\x9f"
          "ll",
          raw("junk", "unit", "junk", "j")); // another name, the game's bytes
    writeFile(game_ + "local/units/notes", text("not a tag"));
    archive("tags/base", 2, 0, "base", {raw("introduction", "unit", "intr", "archived")});
    reload();
    TagEntry* dragon = codexFindTag(code("unit"), code("drag"));
    TagEntry* intro = codexFindTag(code("unit"), code("intr"));
    struct Case {
        TagEntry* entry;
        std::string name;
        std::string why;
    } cases[] = {
        {dragon, "", "A tag's name must not be empty."},
        {dragon, std::string(32, 'n'),
         "'" + std::string(32, 'n') + "' is 32 characters long; a tag's name holds at most 31."},
        {dragon, "Wolf", "Another tag in the local folder is named 'Wolf' already."},
        {dragon, "Caf\x8e", "Another tag in the local folder is named 'Caf\x8e' already."},
        {dragon, "notes", "The local folder holds a file named 'notes' already."},
        {dragon,
         "M\x9f"
         "ll",
         "The local folder holds a file named 'M\x9f"
         "ll' already."},
        {intro, "Wolf", "Another tag in the local folder is named 'Wolf' already."},
        {dragon, std::string(31, 'n'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codexRenameProblem(c.entry, c.name), c.why);
        // An acceptable name is only checked, not applied, so the dragon keeps its file.
        if (c.why.empty())
            continue;
        std::string why;
        EXPECT_EQ(codexChangeTagInfo(c.entry, kNoSubgroupId, &c.name, ArchivedRename::KeepId, &why),
                  nullptr);
        EXPECT_EQ(why, c.why);
    }
    // Nothing was written: no local copy of the archived tag, every file as it was.
    EXPECT_EQ(codexLocationName(intro), "base");
    EXPECT_EQ(filesIn(game_ + "local/units/"), (std::vector<std::string>{"Caf\x8e", "Dragon",
                                                                         "M\x9f"
                                                                         "ll",
                                                                         "notes", "other file"}));
}

// KeepId renames the same entry. It now comes from the local folder under the new name, overriding
// the archived tag, with one local tag in total.
TEST_F(CodexTest, RenamingAnArchivedTagKeepsItsIdOrMakesANewOne) {
    archive("tags/base", 2, 0, "base", {raw("introduction", "text", "intr", "archived")});
    reload();
    TagEntry* intro = codexFindTag(code("text"), code("intr"));

    // Keep Its Id: the local copy overrides the archived tag under its new name.
    const std::string welcome = "welcome";
    std::string why;
    TagEntry* kept =
        codexChangeTagInfo(intro, kNoSubgroupId, &welcome, ArchivedRename::KeepId, &why);
    ASSERT_EQ(kept, intro) << why;
    EXPECT_EQ(codexLocationName(kept), "local folder");
    EXPECT_EQ(codexGetHeader(kept).nameString(), "welcome");
    EXPECT_EQ(kept->localInstance->fileName, "welcome");
    EXPECT_EQ(payloadOf(kept), "archived");
    EXPECT_EQ(codexListLocalTags().size(), 1u);

    // New Id: a separate duplicate; the archived tag stays the one found by its id.
    ASSERT_TRUE(codexDeleteLocalTag(kept));
    codexProcessLocalChanges(true);
    ASSERT_EQ(codexLocationName(intro), "base");
    const std::string prologue = "prologue";
    // NewId returns a separate entry with a different id. The archived tag is still found by
    // "intr" in "base", and the only local file is "prologue".
    TagEntry* other =
        codexChangeTagInfo(intro, kNoSubgroupId, &prologue, ArchivedRename::NewId, &why);
    ASSERT_TRUE(other) << why;
    EXPECT_NE(other->subgroupId, code("intr"));
    EXPECT_EQ(codexGetHeader(other).nameString(), "prologue");
    EXPECT_EQ(payloadOf(other), "archived");
    EXPECT_EQ(codexLocationName(intro), "base");
    EXPECT_EQ(filesIn(game_ + "local/text/"), (std::vector<std::string>{"prologue"}));
}
