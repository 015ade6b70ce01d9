// Tag identity, headers, tag files, naming and the folder resolver.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "base/log.h"
#include "base/safefile.h"
#include "tagstore/tagfile.h"
#include "tests/tagstore/tagstore_test_support.h"

using namespace kel;
using namespace kel::test;

// The group table has kTagGroupCount rows in a fixed order. An unknown code has no row, and its
// display name falls back to the code's own four characters, as "zzzz" shows.
TEST(TagGroups, TableHoldsTheFiftyTwoGroupsInOrder) {
    EXPECT_EQ(tagGroupRowAt(0).code, makeTagCode("amso"));
    EXPECT_STREQ(tagGroupRowAt(22).displayName, "Monsters");
    EXPECT_STREQ(tagGroupRowAt(23).displayName, "Objects");
    EXPECT_STREQ(tagGroupRowAt(51).displayName, "Quicktime/MP3");
    EXPECT_EQ(tagGroupRowIndex(makeTagCode(".256")), 4);
    EXPECT_EQ(tagGroupDisplayName(makeTagCode("core")), "Collection References");
    EXPECT_EQ(tagGroupDisplayName(makeTagCode("zzzz")), "zzzz");
    EXPECT_EQ(tagGroupRow(makeTagCode("zzzz")), nullptr);
    // Every pair of rows is compared, so no code can appear in two rows of the table.
    for (int i = 0; i < kTagGroupCount; ++i)
        for (int j = i + 1; j < kTagGroupCount; ++j)
            ASSERT_NE(tagGroupRowAt(i).code, tagGroupRowAt(j).code) << i << " " << j;
    registerTagGroupHandler(makeTagCode("zzzz"), [](TagEntry*) { return nullptr; }); // ignored
}

TEST(TagHeader, DecodesEveryFieldFromBigEndianBytesAndBack) {
    RawTag tag{.name = "dragon", .group = ".256", .id = "drag", .payload = {}};
    tag.userData = 0x01020304;
    tag.version = 7;
    tag.flags = 0x81;
    // rawHeader writes the identifier bytes as 0xFFFF and both index bytes as 0xFF, which is why
    // three signed fields below read as -1.
    Bytes raw = rawHeader(tag, 64, 1234);
    TagHeader h;
    decodeTagHeader(raw.data(), h);
    EXPECT_EQ(h.identifier, -1);
    EXPECT_EQ(h.flags, 0x81);
    EXPECT_EQ(h.nameString(), "dragon");
    EXPECT_EQ(h.group, makeTagCode(".256"));
    EXPECT_EQ(h.subgroupId, makeTagCode("drag"));
    EXPECT_EQ(h.offset, 64);
    EXPECT_EQ(h.size, 1234);
    EXPECT_EQ(h.userData, 0x01020304u);
    EXPECT_EQ(h.version, 7);
    EXPECT_EQ(h.foundationIndex, -1); // 0xFF reads as -1
    EXPECT_EQ(h.ownerIndex, -1);
    EXPECT_EQ(h.signature, kTagSignature);
    uint8_t back[64];
    // Encoding the decoded header must give back the 64 input bytes exactly, including the zero
    // padding of the name, so no field is lost or moved in either direction.
    encodeTagHeader(h, back);
    EXPECT_EQ(Bytes(back, back + 64), raw);
}

TEST(TagHeader, TheFieldDecodeAgreesWithTheLayoutDescriptor) {
    // Indexing decodes headers field by field; the descriptor is what every other record
    // goes through. Both must read any 64 bytes alike.
    uint32_t seed = 2024;
    // A small linear congruential generator with a fixed seed. Only the top byte of each 32-bit
    // state is used, because the low bits of such a generator repeat with short periods.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    // Round 0 is all zero bytes and round 1 is all 0xFF, the two sign extremes; the remaining 1998
    // rounds are pseudo-random.
    for (int round = 0; round < 2000; ++round) {
        uint8_t raw[64];
        for (uint8_t& b : raw)
            b = round == 0 ? 0x00 : round == 1 ? 0xFF : next();
        TagHeader byFields, byLayout;
        decodeTagHeader(raw, byFields);
        decodeRecords(kTagHeaderLayout, raw, &byLayout);
        // Comparing every byte of the struct means each field, signed ones included, must come out
        // the same from both decoders.
        ASSERT_EQ(std::memcmp(&byFields, &byLayout, sizeof(TagHeader)), 0) << "round " << round;
    }
}

// Worked sizes: 64 + 10 = 74 passes. A size of 11 claims 75 bytes of a 74-byte file and fails.
// "myth" is accepted as well as "mth2". A size of -1 fails even though 63 is 64 - 1. A 10-byte
// file is shorter than the header.
TEST(TagHeader, ValidateBufferNeedsSignatureAndExactSize) {
    struct Case {
        const char* signature;
        int32_t size;
        uint64_t fileLength;
        bool ok;
    } cases[] = {{"mth2", 10, 74, true},  {"myth", 0, 64, true},   {"mth3", 10, 74, false},
                 {"mth2", 11, 74, false}, {"mth2", -1, 63, false}, {"mth2", 0, 10, false}};
    for (const Case& c : cases) {
        RawTag tag{.name = "x", .group = "unit", .id = "xxxx", .payload = {}};
        tag.signature = c.signature;
        Bytes raw = rawHeader(tag, 64, c.size);
        TagHeader h;
        EXPECT_EQ(validateTagHeaderBuffer(raw.data(), c.fileLength, h), c.ok) << c.signature;
    }
}

TEST(TagNames, SanitizeFollowsTheNameRules) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a:b?.. ", "a_b_"},
        {std::string(40, 'x'), std::string(31, 'x')},
        {"back\\slash\"quote|<>*", "back_slash_quote____"},
        {"dir/../../etc", "dir_.._.._etc"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"...", "_"},
        {"   ", " "},
        {" a", " a"},
        {"trail. . .", "trail"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizedTagName(c.in), c.out) << c.in;
        TagHeader h;
        // Prefilling the name with 'Z' lets the check below catch any byte the sanitizer leaves
        // behind instead of zeroing.
        std::memset(h.name, 'Z', sizeof h.name);
        sanitizeTagName(c.in, h);
        EXPECT_EQ(h.nameString(), c.out);
        // Every byte after the name, up to the end of the 32-byte field, must be zero; for the
        // 31-character case that is byte 31 alone.
        for (size_t i = c.out.size(); i < 32; ++i)
            ASSERT_EQ(h.name[i], 0);
    }
}

// The cases show how the base id is made. "dragon" gives "drag". Two words give two letters each
// ("gate keeper" gives "gake"). Three words give two, one and one ("big red dragon" gives "bird").
// Short results are padded with spaces. Punctuation only separates words ("(one)[two]" gives
// "ontw").
TEST(TagNames, SubgroupIdsFromNames) {
    struct Case {
        const char* name;
        const char* id;
    } cases[] = {{"big red dragon", "bird"}, {"gate keeper", "gake"}, {"wall", "wall"},
                 {"dragon", "drag"},         {"a b", "a b "},         {"", "    "},
                 {"--x--", "x   "},          {"(one)[two]", "ontw"}};
    for (const Case& c : cases)
        EXPECT_EQ(tagCodeString(subgroupIdBaseFromName(c.name)), c.id) << c.name;

    TagHeader h;
    sanitizeTagName("dragon", h);
    // With a predicate returning true for "drag", the id steps on to "drah".
    makeSubgroupIdFromName(h, [](SubgroupId id) { return id == makeTagCode("drag"); });
    EXPECT_EQ(tagCodeString(h.subgroupId), "drah");
    // 0xFFFFFFFF means "no id": never handed out even when everything below is taken.
    sanitizeTagName(std::string(4, '\xFF'), h);
    // Nothing is reported taken, yet the expected result is 0, so the reserved value is passed
    // over rather than handed out.
    makeSubgroupIdFromName(h, [](SubgroupId) { return false; });
    EXPECT_EQ(h.subgroupId, 0u);
}

// Expected outcomes: a tag named "tov made this" is read back named "dragon", and a forged size of
// 1000 reads as 3, the payload actually present. A core file in the Collections folder is refused
// with a log line. An unknown group, an upper-case signature and a 63-byte file are refused
// without one.
TEST(TagFiles, ReadLocalTagFileCases) {
    TempFolder tmp;
    const TagGroupRow* collections = tagGroupRow(makeTagCode(".256"));
    struct Case {
        const char* what;
        Bytes bytes;
        const TagGroupRow* folder;
        bool ok;
        std::string name;
        int32_t size;
        std::string log;
    };
    RawTag tov{.name = "tov made this", .group = ".256", .id = "drag", .payload = text("abc")};
    RawTag big{.name = "big", .group = ".256", .id = "bigg", .payload = text("abc")};
    big.sizeOverride = 1000;
    RawTag core{.name = "core", .group = "core", .id = "core", .payload = {}};
    RawTag unknown{.name = "unk", .group = "zzzz", .id = "zzzz", .payload = {}};
    RawTag wrongSig{.name = "w", .group = ".256", .id = "wwww", .payload = {}};
    wrongSig.signature = "MTH2";
    RawTag empty{.name = "e", .group = ".256", .id = "eeee", .payload = {}};
    std::vector<Case> cases = {
        {"dragon", tagFileBytes(tov), collections, true, "dragon", 3, ""},
        {"big", tagFileBytes(big), collections, true, "big", 3, ""},
        {"empty", tagFileBytes(empty), nullptr, true, "e", 0, ""},
        {"core", tagFileBytes(core), collections, false, "", 0,
         "'core', a 'Collection References' file, was found in the 'Collections' folder.\n"},
        {"unknown", tagFileBytes(unknown), collections, false, "", 0, ""},
        {"sig", tagFileBytes(wrongSig), nullptr, false, "", 0, ""},
        {"short", Bytes(63, 0), nullptr, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        // Clearing the log for each case means each comparison sees only that case's messages.
        clearLog();
        const std::string path = tmp.path() + c.what;
        writeFile(path, c.bytes);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        TagHeader h;
        EXPECT_EQ(readLocalTagFile(f, c.what, c.folder, h), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(h.nameString(), c.name);
            EXPECT_EQ(h.size, c.size);
            // After a successful read the stream stands at byte 64, the payload's first byte.
            EXPECT_EQ(std::ftell(f), 64);
        }
        std::fclose(f);
        // The log is checked for accepted cases too, where it must stay empty.
        EXPECT_EQ(logChannelText("Codex"), c.log) << c.what;
    }
}

TEST(TagFiles, WholeFileHelpersRoundTripAndReportTheFile) {
    TempFolder tmp;
    TagHeader h;
    sanitizeTagName("greeting", h);
    prepareTagFileHeader(h, makeTagCode("text"), makeTagCode("gree"));
    h.userData = 5;
    const std::vector<uint8_t> payload = text("hello world");
    std::string error;
    const std::string path = tmp.path() + "greeting";
    ASSERT_TRUE(writeTagFileBytes(path, h, payload, error)) << error;
    Bytes onDisk = readFileBytes(path);
    ASSERT_EQ(onDisk.size(), 64 + payload.size());
    // Bytes 60 to 63 hold the signature. The header numbers are big-endian, so the last byte of
    // the offset (bytes 44 to 47) is 64, and the last byte of the size (48 to 51) is 11, the
    // length of "hello world".
    EXPECT_EQ(std::string(onDisk.begin() + 60, onDisk.begin() + 64), "mth2");
    EXPECT_EQ(onDisk[47], 64); // offset
    EXPECT_EQ(onDisk[51], 11); // size
    TagHeader back;
    std::vector<uint8_t> payloadBack;
    ASSERT_TRUE(readTagFileBytes(path, back, payloadBack, error)) << error;
    EXPECT_EQ(payloadBack, payload);
    EXPECT_EQ(back.userData, 5u);
    EXPECT_EQ(back.subgroupId, makeTagCode("gree"));

    // A failed write (the folder does not exist) leaves nothing and says which file.
    EXPECT_FALSE(writeTagFileBytes(tmp.path() + "missing/x", h, payload, error));
    // On failure the error text names the path, here one whose folder does not exist.
    EXPECT_NE(error.find("missing/x"), std::string::npos);
    // A 10-byte file is shorter than the 64-byte header, so the error says "truncated". A file
    // that does not exist is refused with its name in the error.
    writeFile(tmp.path() + "short", Bytes(10, 1));
    EXPECT_FALSE(readTagFileBytes(tmp.path() + "short", back, payloadBack, error));
    EXPECT_NE(error.find("truncated"), std::string::npos);
    EXPECT_FALSE(readTagFileBytes(tmp.path() + "nothing", back, payloadBack, error));
    EXPECT_NE(error.find("nothing"), std::string::npos);
}

// openTemporaryBeside opens a scratch file next to the target. In both paths shown, discarding and
// a refused commit, the scratch file is gone afterwards and the target is untouched.
TEST(TagFiles, AtomicWriteKeepsTheOldFileWhenTheWriteFails) {
    TempFolder tmp;
    const std::string target = tmp.path() + "target";
    writeFile(target, text("old contents"));
    std::string tempPath;
    std::FILE* f = openTemporaryBeside(target, tempPath);
    ASSERT_TRUE(f);
    std::fputs("half", f);
    discardTemporary(f, tempPath);
    EXPECT_EQ(readFileBytes(target), text("old contents"));
    EXPECT_FALSE(pathExists(tempPath));

    // Without permission to replace, an existing target stays and the commit fails.
    f = openTemporaryBeside(target, tempPath);
    std::fputs("new", f);
    // The last argument false forbids replacing, so with the target present the commit fails and
    // the old contents stay.
    EXPECT_FALSE(commitTemporary(f, tempPath, target, false));
    EXPECT_EQ(readFileBytes(target), text("old contents"));
    EXPECT_FALSE(pathExists(tempPath));
    // renameNoReplace fails when the source is missing or the destination exists, and moves the
    // file only to a free name.
    EXPECT_FALSE(renameNoReplace(tmp.path() + "nothing", target));
    writeFile(tmp.path() + "other", text("x"));
    EXPECT_FALSE(renameNoReplace(tmp.path() + "other", target));
    EXPECT_TRUE(renameNoReplace(tmp.path() + "other", tmp.path() + "moved"));
    EXPECT_EQ(readFileBytes(tmp.path() + "moved"), text("x"));
}

// resolveFolderNoCase matches each part of a relative folder path against existing folders,
// ignoring case. It returns the path with a trailing "/" and reports through exists whether the
// folder is there. A missing folder gets a lower-case name and is created only when asked.
TEST(FolderResolver, MatchesWithoutCaseAndCreatesLowerCase) {
    TempFolder tmp;
    const std::string base = tmp.path();
    std::filesystem::create_directories(base + "UNITS");
    std::filesystem::create_directories(base + "Quicktime/Mp3");
    bool exists = false;
    EXPECT_EQ(resolveFolderNoCase(base, "Units", false, &exists), base + "UNITS/");
    EXPECT_TRUE(exists);
    EXPECT_EQ(resolveFolderNoCase(base, "Quicktime/MP3", false, &exists), base + "Quicktime/Mp3/");
    EXPECT_TRUE(exists);
    // Without creation the lower-case path is still returned, with exists false and nothing made
    // on disk.
    EXPECT_EQ(resolveFolderNoCase(base, "Sound Lists", false, &exists), base + "sound lists/");
    EXPECT_FALSE(exists);
    EXPECT_FALSE(pathExists(base + "sound lists"));
    EXPECT_EQ(resolveFolderNoCase(base, "Sound Lists", true, &exists), base + "sound lists/");
    EXPECT_TRUE(exists);
    EXPECT_TRUE(pathExists(base + "sound lists"));
    // The exact spelling wins over other spellings when several exist.
    std::filesystem::create_directories(base + "Units");
    // Where "UNITS" and "Units" both exist, the exact spelling is chosen.
    EXPECT_EQ(resolveFolderNoCase(base, "Units", false), base + "Units/");
    // A file of that name is not a folder.
    writeFile(base + "meshes", text("x"));
    // An empty string is the result when a file, not a folder, holds the name.
    EXPECT_EQ(resolveFolderNoCase(base, "Meshes", true), "");
    // Missing parents are made.
    EXPECT_EQ(resolveFolderNoCase(base + "a/b/", "Text", true), base + "a/b/text/");
}

// Three readers must agree on each fixture: readTagFileBytes from its path, parseTagFileBytes from
// memory, and readLocalTagFileAt, the indexing reader. The .dng2 archives are refused by these tag
// file readers with "wrong signature".
TEST(TagFiles, MalformedCorpusIsRefusedCleanly) {
    const std::string fixtures = KEL_SOURCE_DIR "/tests/tagstore/fixtures/";
    struct Case {
        const char* file;
        bool ok;
        const char* messagePart; // in the error when refused
        int32_t size;            // payload length when read
    } cases[] = {
        {"good.tag", true, "", 5},
        {"good-empty.tag", true, "", 0},
        {"truncated-header.tag", false, "truncated", 0},
        {"wrong-signature.tag", false, "wrong signature", 0},
        {"truncated-header.dng2", false, "wrong signature", 0}, // an archive is no tag file
        {"good.dng2", false, "wrong signature", 0},
    };
    for (const Case& c : cases) {
        const std::string path = fixtures + c.file;
        const Bytes bytes = readFileBytes(path);
        // Checking that the fixture is present and not empty ensures each refusal comes from the
        // file's contents.
        ASSERT_FALSE(bytes.empty()) << c.file;
        TagHeader h;
        std::vector<uint8_t> payload;
        std::string error;
        EXPECT_EQ(readTagFileBytes(path, h, payload, error), c.ok) << c.file << ": " << error;
        if (c.ok) {
            EXPECT_EQ(h.size, c.size) << c.file;
            EXPECT_EQ(payload.size(), size_t(c.size)) << c.file;
        } else {
            EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.file << ": " << error;
            // The error must name the file, so a refused file can be found from the message alone.
            EXPECT_NE(error.find(c.file), std::string::npos) << error;
        }
        // The same bytes from memory, and the indexing reader, agree.
        error.clear();
        EXPECT_EQ(parseTagFileBytes(bytes.data(), bytes.size(), c.file, h, payload, error), c.ok)
            << c.file;
        if (!c.ok) {
            EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.file << ": " << error;
        }
        EXPECT_EQ(readLocalTagFileAt(path, c.file, nullptr, h), c.ok) << c.file;
    }
}
