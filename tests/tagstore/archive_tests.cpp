// Archive files: both forms, the malformed corpus, building and unpacking.
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/safefile.h"
#include "tagstore/archive.h"
#include "tagstore/codex.h"
#include "tests/tagstore/tagstore_test_support.h"

using namespace kel;
using namespace kel::test;

namespace {

// The fixture folder is built at compile time by joining the KEL_SOURCE_DIR literal with this
// path. It ends in a slash, so a case's file name is simply appended, as in kFixtures + c.file.
const std::string kFixtures = KEL_SOURCE_DIR "/tests/tagstore/fixtures/";

// Shorthand for a RawTag whose payload is the bytes of a text string. The name, group and id are
// passed exactly as given, so tests can hand in names such as "../../escape" or a group of "z/..".
RawTag raw(const std::string& name, const std::string& group, const std::string& id,
           const std::string& payload) {
    return RawTag{.name = name, .group = group, .id = id, .payload = text(payload)};
}

} // namespace

// Each fixture either opens with a known number of usable tags or is refused. The expected text is
// looked for in the Codex log channel when the file opens and in the returned error when it is
// refused. An empty messagePart is found in any string, so the good fixtures only have to open
// with the right count.
TEST(ArchiveFiles, MalformedCorpusIsRefusedOrTrimmedCleanly) {
    struct Case {
        const char* file;
        bool opens;
        size_t tags;             // usable tags when it opens
        const char* messagePart; // in the error when refused, in the log when trimmed
    } cases[] = {
        {"good.dng2", true, 2, ""},
        {"good-mesh.dng2", true, 3, ""},
        {"good-old.myth", true, 2, ""},
        {"truncated-header.dng2", false, 0, "truncated"},
        {"wrong-signature.dng2", false, 0, "wrong signature"},
        {"file-size-off-by-one.dng2", false, 0, "differs from the file length"},
        {"count-larger-than-file.dng2", false, 0, "truncated"},
        {"entry-points-past-end.dng2", false, 0, "truncated"},
        {"type-4.dng2", false, 0, "type 4"},
        {"negative-type.dng2", false, 0, "type -2"},
        {"type-7.dng2", false, 0, "type 7"},
        {"table-position-wrong.myth", false, 0, "wrong signature"},
        {"negative-size.dng2", true, 1, "'alpha' ('text' 'alph') lies outside"},
        {"negative-offset.dng2", true, 1, "'alpha' ('text' 'alph') lies outside"},
        {"offset-past-end.dng2", true, 1, "'beta' ('unit' 'beta') lies outside"},
        {"size-past-end.dng2", true, 1, "'beta' ('unit' 'beta') lies outside"},
        {"good.tag", false, 0, "truncated"},
    };
    for (const Case& c : cases) {
        // Clearing the log for each case means a message found for one fixture cannot come from a
        // fixture read earlier.
        clearLog();
        std::string error;
        auto archive = readArchive(kFixtures + c.file, &error);
        // ASSERT ends the whole test at the first fixture whose open-or-refuse outcome is wrong,
        // and prints that file and the error text.
        ASSERT_EQ(archive != nullptr, c.opens) << c.file << ": " << error;
        if (archive) {
            // A tag reported as lying outside the archive is dropped from instances while the rest
            // are kept. That is why those four fixtures open with one tag.
            EXPECT_EQ(archive->instances.size(), c.tags) << c.file;
            EXPECT_NE(logChannelText("Codex").find(c.messagePart), std::string::npos) << c.file;
            // Every kept instance must point back at the Archive object that owns it, not at a
            // copy.
            for (const TagInstance& t : archive->instances)
                EXPECT_EQ(t.archive, archive.get());
        } else {
            // A refusal must carry both the reason and the fixture's name, so a message on its own
            // tells which file was refused.
            EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.file << ": " << error;
            EXPECT_NE(error.find(c.file), std::string::npos) << error;
        }
    }
}

TEST(ArchiveFiles, CurrentFormFieldsAndEntryPoints) {
    std::string error;
    auto archive = readArchive(kFixtures + "good-mesh.dng2", &error);
    ASSERT_TRUE(archive) << error;
    EXPECT_EQ(archive->name(), "meshy");
    EXPECT_EQ(archive->header.type, 6);
    EXPECT_EQ(archive->header.priority, 100);
    // 128 + 112: the tag table follows a 128-byte header and one 112-byte entry-point record. The
    // same arithmetic gives 128 + 3 * 112 = 464 for three entry points below.
    EXPECT_EQ(archive->header.tagTablePosition, 128 + 112);
    ASSERT_EQ(archive->entryPoints.size(), 1u);
    // The single entry point carries the subgroup id of the archive's mesh tag.
    EXPECT_EQ(archive->entryPoints[0].subgroupId, makeTagCode("mmmm"));
    // A type-6 archive gives its instances the Override kind, matching the TypeKinds table.
    EXPECT_EQ(archive->instances[0].kind, InstanceKind::Override);
    EXPECT_EQ(archive->instances[1].header.nameString(), "alpha");
    EXPECT_EQ(archive->instances[1].header.size, 10);

    // Three entry points put the table at 464 whatever the stored position says.
    Bytes b = archiveBytes(3, 0, "three",
                           {raw("m1", "mesh", "m001", "a"), raw("m2", "mesh", "m002", "b"),
                            raw("m3", "mesh", "m003", "c")});
    // Writes a nonsense table position into the header. The reader computes the position from the
    // entry-point count and ignores this stored value.
    storeBe32(&b[120], 12345);
    archive = readArchiveBytes(b.data(), b.size(), "three", &error);
    ASSERT_TRUE(archive) << error;
    EXPECT_EQ(archive->header.tagTablePosition, 464);
    EXPECT_EQ(archive->instances.size(), 3u);
    // Type 3 gives Foundation instances, again as TypeKinds lists.
    EXPECT_EQ(archive->instances[2].kind, InstanceKind::Foundation);
}

TEST(ArchiveFiles, AFileSizeOffByOneFallsBackToTheOlderFormOnlyWhenItsRulesHold) {
    // A type-1 archive with priority 1 whose url bytes, read as the older header, put a
    // one-record table at the very end: the last 64 bytes, which here are a payload that
    // reads as an older record pointing at the first payload.
    Bytes record(64, 0);
    // Builds a 64-byte record in the older layout: the name in the first 32 bytes, then the group
    // at 32 and the id at 36.
    putText(record, 0, "inner", 32);
    putText(record, 32, "text", 4);
    putText(record, 36, "innr", 4);
    // The record travels as the payload of the last tag, so it fills the file's last 64 bytes,
    // where the older table is made to point.
    Bytes b = archiveBytes(1, 1, "both",
                           {raw("x", "unit", "xxxx", "12345678"),
                            RawTag{.name = "r", .group = "unit", .id = "rrrr", .payload = record}});
    const uint32_t length = uint32_t(b.size());
    storeBe32(&b[36 + 4], length - 64); // old table position
    storeBe16(&b[36 + 8], 1);           // old tag count
    // 128 + 2 * 64 = 256 is where the current form puts the payload "12345678": after the 128-byte
    // header and two 64-byte table records, with no entry points because neither tag is a mesh.
    const uint32_t firstPayload = 128 + 2 * 64;
    // Fills the fake record's offset field (at 48) and size field (at 52). Size 8 is the length of
    // "12345678", so the older reading finds a record that lies inside the file.
    storeBe32(&b[length - 64 + 48], firstPayload);
    storeBe32(&b[length - 64 + 52], 8);
    std::string error;
    // While the stored file size is right, the current form is chosen even though the older rules
    // would also hold. The next line checks this through the signature.
    ASSERT_TRUE(readArchiveBytes(b.data(), b.size(), "both", &error)) << error;
    EXPECT_EQ(readArchiveBytes(b.data(), b.size(), "both")->header.signature, kArchiveSignature);

    storeBe32(&b[112], length - 1); // the stored file size is one byte short
    // The current form now fails its size check, so the reader tries the older layout, and that
    // layout holds.
    auto old = readArchiveBytes(b.data(), b.size(), "both", &error);
    ASSERT_TRUE(old) << error;
    EXPECT_EQ(old->header.signature, kOldArchiveSignature);
    ASSERT_EQ(old->instances.size(), 1u);
    EXPECT_EQ(old->instances[0].header.nameString(), "inner");
    // The older record's offset is taken as stored, pointing at the first current-form payload.
    EXPECT_EQ(old->instances[0].header.offset, int32_t(firstPayload));

    // A count of two puts the second 64-byte record past the end of the file, so the older rules
    // fail. The error then gives the current form's reason, not the older one's.
    storeBe16(&b[36 + 8], 2); // now the older rules fail too
    EXPECT_FALSE(readArchiveBytes(b.data(), b.size(), "both", &error));
    EXPECT_NE(error.find("differs from the file length"), std::string::npos) << error;
}

TEST(ArchiveFiles, OlderFormBecomesTypeOne) {
    std::string error;
    auto archive = readArchive(kFixtures + "good-old.myth", &error);
    ASSERT_TRUE(archive) << error;
    // The older form is read as type 1, whatever its own header holds, and keeps the older archive
    // and tag signatures.
    EXPECT_EQ(archive->header.type, 1);
    EXPECT_EQ(archive->header.signature, kOldArchiveSignature);
    EXPECT_EQ(archive->name(), "older");
    ASSERT_EQ(archive->instances.size(), 2u);
    const TagHeader& h = archive->instances[0].header;
    EXPECT_EQ(h.nameString(), "alpha");
    EXPECT_EQ(h.group, makeTagCode("text"));
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.offset, 48);
    EXPECT_EQ(h.size, 10);
    EXPECT_EQ(h.signature, kOldTagSignature);
    // Type 1 yields Override instances, so the older archive behaves like any type-1 archive.
    EXPECT_EQ(archive->instances[0].kind, InstanceKind::Override);
}

TEST(ArchiveFiles, TypeKinds) {
    using K = InstanceKind;
    // The table is indexed by type 0 through 7. Types 1, 5 and 6 give Override, 2 gives Archive
    // and 3 gives Foundation. Types 0, 4 and 7 give no kind, and so does a negative type, checked
    // after the loop.
    const std::optional<K> kinds[] = {std::nullopt, K::Override, K::Archive,  K::Foundation,
                                      std::nullopt, K::Override, K::Override, std::nullopt};
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ(archiveInstanceKind(type), kinds[type]) << type;
    EXPECT_EQ(archiveInstanceKind(-1), std::nullopt);
}

class ArchiveBuild : public ::testing::Test {
  protected:
    // Writes a type-3 archive whose five tags are deliberately out of order: "b" before "a", two
    // tags named "a" with different ids, and "m2" before "m1". This makes the build's sorting
    // visible.
    void SetUp() override {
        game_ = tmp_.path();
        writeFile(
            game_ + "tags/base",
            archiveBytes(3, 0, "base",
                         {raw("b", "dtex", "0002", "BBBB"), raw("a", "dtex", "0003", "AAA"),
                          raw("a", "dtex", "0001", "A1"), raw("m2", "mesh", "mes2", "mesh two"),
                          raw("m1", "mesh", "mes1", "mesh one")}));
        codexReloadFolder(game_);
        // One open archive shows the file was read before any build runs.
        ASSERT_EQ(codexArchiveCount(), 1u);
    }
    // Unloading here means each test starts from an empty Codex and no archive of an earlier test
    // stays open.
    void TearDown() override { codexUnloadAll(); }

    TempFolder tmp_;
    // This is the temporary folder's path. Every path is formed as game_ + "tags/..." and so on,
    // which assumes it ends in a slash.
    std::string game_;
};

TEST_F(ArchiveBuild, SortsWritesEntryPointsAndCutsNamesAndRoundTrips) {
    std::string error;
    std::vector<TagEntry*> entries = codexListAllTags();
    ASSERT_EQ(entries.size(), 5u);
    // The 40-character name and 100-character url are stored cut to 31 and 63 characters, as
    // checked below. The output file lands in plugins/ under the cut name.
    ASSERT_TRUE(
        codexBuildArchive(entries, 6, std::string(40, 'n'), std::string(100, 'u'), 150, &error))
        << error;
    const std::string out = game_ + "plugins/" + std::string(31, 'n');
    auto built = readArchive(out, &error);
    ASSERT_TRUE(built) << error;
    EXPECT_EQ(built->name(), std::string(31, 'n'));
    EXPECT_EQ(std::string(built->header.url), std::string(63, 'u'));
    EXPECT_EQ(built->header.priority, 150);
    // 128 + 2 * 112 = 352: the two mesh tags each add one entry-point record before the table.
    EXPECT_EQ(built->header.tagTablePosition, 352); // two meshes
    ASSERT_EQ(built->entryPoints.size(), 2u);
    // Entry points follow the sorted tag order, so m1 comes first.
    EXPECT_EQ(std::string(built->entryPoints[0].name), "m1");
    std::vector<std::string> order;
    for (const TagInstance& t : built->instances)
        order.push_back(t.header.nameString() + "/" + tagCodeString(t.header.subgroupId));
    // Tags are sorted by name and then by id, which is why the two tags named "a" come out as 0001
    // before 0003.
    EXPECT_EQ(order,
              (std::vector<std::string>{"a/0001", "a/0003", "b/0002", "m1/mes1", "m2/mes2"}));
    // Every payload is where its header says, byte for byte.
    Bytes bytes = readFileBytes(out);
    // These are the payloads in the sorted order above, so index i pairs each header with its
    // expected bytes.
    const char* payloads[] = {"A1", "AAA", "BBBB", "mesh one", "mesh two"};
    for (size_t i = 0; i < 5; ++i) {
        const TagHeader& h = built->instances[i].header;
        // Reads size bytes at the header's offset straight from the built file, proving the table
        // and the payload area agree.
        EXPECT_EQ(std::string(bytes.begin() + h.offset, bytes.begin() + h.offset + h.size),
                  payloads[i]);
    }
    // Type 1 stores -1 as its priority.
    ASSERT_TRUE(codexBuildArchive({entries[0]}, 1, "one", "", 100, &error)) << error;
    EXPECT_EQ(readArchive(game_ + "plugins/one")->header.priority, -1);
}

TEST_F(ArchiveBuild, RefusesOpenArchivesAndKeepsOldFilesOnFailure) {
    std::string error;
    std::vector<TagEntry*> entries = codexListAllTags();
    const Bytes before = readFileBytes(game_ + "tags/base");
    // The target is the archive the Codex has open. The build is refused with an error mentioning
    // "open", and the file's bytes stay the same.
    EXPECT_FALSE(buildArchiveFile(entries, 6, "x", "", 100, game_ + "tags/base", &error));
    EXPECT_NE(error.find("open"), std::string::npos);
    EXPECT_EQ(readFileBytes(game_ + "tags/base"), before);

    // A payload that can no longer be read stops the build; the old plugin survives.
    writeFile(game_ + "plugins/keep", text("old plugin"));
    const std::string copyPath = game_ + "copy-of-base";
    // Keeps a full copy so the archive can be restored for the last case.
    std::filesystem::copy_file(game_ + "tags/base", copyPath);
    // Cutting the archive to 300 bytes leaves its table but drops the payloads the build must
    // copy, so the build fails partway.
    std::filesystem::resize_file(game_ + "tags/base", 300); // payloads gone
    EXPECT_FALSE(buildArchiveFile(entries, 6, "keep", "", 100, game_ + "plugins/keep", &error));
    EXPECT_EQ(readFileBytes(game_ + "plugins/keep"), text("old plugin"));
    // A failed build leaves no temporary file behind in the target folder.
    for (const auto& f : std::filesystem::directory_iterator(game_ + "plugins"))
        EXPECT_FALSE(isTemporaryName(f.path().filename().string())) << f.path();
    // Restoring the archive means the last build fails only because of its type.
    std::filesystem::copy_file(copyPath, game_ + "tags/base",
                               std::filesystem::copy_options::overwrite_existing);
    // Type 4 has no instance kind and is refused. No file of that name is created.
    EXPECT_FALSE(buildArchiveFile(entries, 4, "four", "", 100, game_ + "plugins/four", &error));
    EXPECT_FALSE(pathExists(game_ + "plugins/four"));
}

TEST_F(ArchiveBuild, ReplacesOnlyAnEarlierArchiveOfItsKind) {
    std::string error;
    const std::vector<TagEntry*> entries = codexListAllTags();
    // Files that share the plug-in's name but are not such an archive stay as they were.
    const std::string folder = game_ + "elsewhere/";
    struct Case {
        const char* name;
        Bytes bytes;
    } kept[] = {
        {"notes.txt", text("my notes, not an archive")},
        {"empty", Bytes()},
        {"foundation", archiveBytes(3, 0, "foundation", {raw("x", "text", "xxxx", "x")})},
    };
    // Each existing file differs from an earlier type-6 build: a text file, an empty file and a
    // type-3 archive. The build must not replace any of them.
    for (const Case& c : kept) {
        writeFile(folder + c.name, c.bytes);
        EXPECT_FALSE(buildArchiveFile(entries, 6, c.name, "", 100, folder + c.name, &error))
            << c.name;
        // The error quotes the full target path in single quotes.
        EXPECT_NE(error.find(std::string("'") + folder + c.name + "'"), std::string::npos) << error;
        EXPECT_NE(error.find("not replaced"), std::string::npos) << error;
        EXPECT_EQ(test::readFileBytes(folder + c.name), c.bytes) << c.name;
    }
    // An earlier build of the plug-in is replaced by the new one.
    ASSERT_TRUE(buildArchiveFile({entries[0]}, 6, "mine", "", 100, folder + "mine", &error))
        << error;
    ASSERT_TRUE(buildArchiveFile(entries, 6, "mine", "", 200, folder + "mine", &error)) << error;
    EXPECT_EQ(readArchive(folder + "mine")->instances.size(), entries.size());
}

TEST_F(ArchiveBuild, StoppedAtAnyStepItLeavesNoFileAndTheEarlierBuildAsItWas) {
    std::string error;
    const std::vector<TagEntry*> entries = codexListAllTags();
    ASSERT_EQ(entries.size(), 5u);
    const std::string folder = game_ + "plugins/";
    // Told before each of the five tags and once before the file takes its place.
    struct Case {
        size_t stopAt; // the step answered with false; 6: never
        bool earlier;  // an earlier build of the plug-in lies there
    } cases[] = {{0, false}, {2, true}, {4, false}, {5, true}, {5, false}, {6, true}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stop at " << c.stopAt << ", earlier " << c.earlier);
        // Emptying plugins/ each time means the file count below sees only this case's files.
        std::filesystem::remove_all(folder);
        if (c.earlier) {
            ASSERT_TRUE(codexBuildArchive({entries[0]}, 6, "mine", "", 100, &error)) << error;
        }
        const Bytes before = c.earlier ? readFileBytes(folder + "mine") : Bytes();
        std::vector<size_t> told;
        // Starts as true, so the successful cases prove the build writes false into it.
        bool cancelled = true;
        const bool built = codexBuildArchive(
            entries, 6, "mine", "", 200, &error,
            [&](size_t done, size_t total, const std::string&) {
                EXPECT_EQ(total, 5u);
                told.push_back(done);
                return done != c.stopAt;
            },
            &cancelled);
        std::vector<size_t> expected;
        // The reports run from 0 up to stopAt, capped at 5. For example, stopAt 2 expects 0, 1, 2,
        // and stopAt 6 expects all six reports, 0 through 5.
        for (size_t i = 0; i <= std::min<size_t>(c.stopAt, 5); ++i)
            expected.push_back(i);
        EXPECT_EQ(told, expected);
        EXPECT_EQ(built, c.stopAt == 6);
        EXPECT_EQ(cancelled, c.stopAt != 6);
        size_t files = 0;
        // Every stop, even at step 5, must leave no temporary file, and the count must show only
        // the earlier build if there was one.
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            EXPECT_FALSE(isTemporaryName(f.path().filename().string())) << f.path();
            ++files;
        }
        if (built) {
            EXPECT_EQ(readArchive(folder + "mine")->instances.size(), 5u);
        } else {
            EXPECT_NE(error.find("stopped"), std::string::npos) << error;
            // A stopped build leaves the folder as it found it. That is one file holding the
            // earlier bytes, or none.
            EXPECT_EQ(files, c.earlier ? 1u : 0u);
            if (c.earlier) {
                EXPECT_EQ(readFileBytes(folder + "mine"), before);
            }
        }
    }
}

TEST(ArchiveUnpack, WritesEveryTagAndKeepsDuplicateNames) {
    TempFolder tmp;
    const std::string path = tmp.path() + "pack";
    // Tag names that hold path separators and dots, to show how unpacking turns them into file
    // names.
    RawTag evil = raw("../../escape", "text", "evil", "evil");
    RawTag dots = raw("..", "text", "dots", "dots");
    writeFile(path, archiveBytes(2, 0, "pack",
                                 {raw("same", "unit", "one1", "first"),
                                  raw("same", "unit", "two2", "second"), evil, dots,
                                  raw("song", "quik", "song", "mp3"),
                                  raw("odd", "z/..", "oddd", "odd")}));
    // The folder is created upper case beforehand. Unpacking writes into this existing spelling,
    // as reading UNITS/same shows.
    std::filesystem::create_directories(tmp.path() + "out/UNITS");
    std::string error;
    auto archive = readArchive(path, &error);
    ASSERT_TRUE(archive) << error;
    // Starts at 99, so a 0 proves the function set it.
    uint32_t failed = 99;
    ASSERT_TRUE(unpackArchive(*archive, tmp.path() + "out", &error, &failed)) << error;
    EXPECT_EQ(failed, 0u);
    const std::string out = tmp.path() + "out/";
    TagHeader h;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(readTagFileBytes(out + "UNITS/same", h, payload, error)) << error;
    EXPECT_EQ(payload, text("first"));
    // An unpacked tag file gets an identifier of -1, type 0, no foundation index and the tag file
    // signature, whatever the archive held.
    EXPECT_EQ(h.identifier, -1);
    EXPECT_EQ(h.type, 0);
    EXPECT_EQ(h.foundationIndex, -1);
    EXPECT_EQ(h.signature, kTagSignature);
    // The second tag named "same" is written as "same copy" instead of overwriting the first.
    ASSERT_TRUE(readTagFileBytes(out + "UNITS/same copy", h, payload, error)) << error;
    EXPECT_EQ(payload, text("second"));
    EXPECT_EQ(h.subgroupId, makeTagCode("two2"));
    // "../../escape" becomes ".._.._escape" and a bare ".." becomes "_", so both stay inside the
    // group folder.
    EXPECT_TRUE(readTagFileBytes(out + "text/.._.._escape", h, payload, error)) << error;
    EXPECT_TRUE(readTagFileBytes(out + "text/_", h, payload, error)) << error;
    // The quik group is written two folders deep, under quicktime/mp3.
    EXPECT_TRUE(readTagFileBytes(out + "quicktime/mp3/song", h, payload, error)) << error;
    // A group outside the table names its folder by its sanitized code.
    EXPECT_TRUE(readTagFileBytes(out + "z_/odd", h, payload, error)) << error;
    // Nothing was written above the output folder.
    EXPECT_FALSE(pathExists(tmp.path() + "escape"));
}

TEST(ArchiveBuildLimits, CountsAndFieldsBeyondTheFormatAreRefusedBeforeWriting) {
    TempFolder tmp;
    const std::string game = tmp.path();
    // 65536 tags: one more than the tag count field holds.
    for (int part = 0; part < 2; ++part) {
        std::vector<RawTag> tags;
        // Ids are a part letter plus three characters of 0x20 plus 5 bits of n: n>>10, (n>>5)&31
        // and n&31, each 0..31. For example, n = 1057 gives 1, 1, 1. So every id within a part
        // differs, and the letter keeps the two parts apart.
        for (int n = 0; n < 32768; ++n) {
            const std::string id = {char('a' + part), char(0x20 + (n >> 10)),
                                    char(0x20 + ((n >> 5) & 31)), char(0x20 + (n & 31))};
            tags.push_back(RawTag{.name = id, .group = "unit", .id = id, .payload = {}});
        }
        // Two type-2 archives with empty payloads, 32768 tags each, which keeps the files small
        // while the count reaches 65536.
        writeFile(game + "tags/part" + std::to_string(part),
                  archiveBytes(2, 0, "part" + std::to_string(part), tags));
    }
    codexReloadFolder(game);
    std::vector<TagEntry*> entries = codexListAllTags();
    ASSERT_EQ(entries.size(), 65536u);
    struct Case {
        size_t count;
        int type, priority;
        const char* messagePart;
    } cases[] = {
        {65536, 6, 100, "too many tags"},
        {1, 4, 100, "type 4"},
        {1, 0, 100, "type 0"},
        {1, 6, 40000, "priority 40000"},
        {1, 6, -40000, "priority -40000"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Takes the first count entries. For every case except the first, a single entry is
        // enough, so only the type or priority can fail.
        const std::vector<TagEntry*> some(entries.begin(), entries.begin() + long(c.count));
        EXPECT_FALSE(buildArchiveFile(some, c.type, "big", "", c.priority, game + "big", &error));
        EXPECT_NE(error.find(c.messagePart), std::string::npos) << error;
        // The refusal happens before anything is written: no file of that name appears.
        EXPECT_FALSE(pathExists(game + "big"));
    }
    std::string error;
    // 65535 tags is the largest count accepted, and reading the result back gives every one of
    // them.
    const std::vector<TagEntry*> most(entries.begin(), entries.begin() + 65535);
    EXPECT_TRUE(buildArchiveFile(most, 6, "big", "", 100, game + "big", &error)) << error;
    auto built = readArchive(game + "big", &error);
    ASSERT_TRUE(built) << error;
    EXPECT_EQ(built->instances.size(), 65535u);
    // This test has no fixture to unload for it, so it unloads itself.
    codexUnloadAll();
}

TEST(ArchiveUnpack, TagsOfOneLongNameAreAllKept) {
    TempFolder tmp;
    const std::string path = tmp.path() + "pack";
    // 31 is the longest name kept, as the build test shows. 28 is short enough to stand alone but
    // too long to take a suffix.
    const std::string longName(31, 'L'), midName(28, 'M');
    writeFile(path,
              archiveBytes(2, 0, "pack",
                           {raw(longName, "unit", "one1", "1"), raw(longName, "unit", "two2", "2"),
                            raw(longName, "unit", "thr3", "3"), raw(midName, "unit", "mid1", "4"),
                            raw(midName, "unit", "mid2", "5"), raw(midName, "unit", "mid3", "6")}));
    std::string error;
    auto archive = readArchive(path, &error);
    ASSERT_TRUE(archive) << error;
    uint32_t failed = 99;
    ASSERT_TRUE(unpackArchive(*archive, tmp.path() + "out", &error, &failed)) << error;
    EXPECT_EQ(failed, 0u) << error;
    // The name is shortened to make room for the suffix, so every candidate is distinct.
    const struct {
        std::string file, payload;
    } expected[] = {
        {longName, "1"},
        {std::string(26, 'L') + " copy", "2"},
        {std::string(24, 'L') + " copy 1", "3"},
        {midName, "4"},
        {std::string(26, 'M') + " copy", "5"},
        {std::string(24, 'M') + " copy 1", "6"},
    };
    for (const auto& e : expected) {
        TagHeader h;
        std::vector<uint8_t> payload;
        // No folder existed beforehand, so unpacking made the lower-case "units".
        ASSERT_TRUE(readTagFileBytes(tmp.path() + "out/units/" + e.file, h, payload, error))
            << error;
        EXPECT_EQ(payload, text(e.payload)) << e.file;
    }
    // Short names keep the plain form.
    writeFile(tmp.path() + "out/units/a", text("x"));
    // "a" already exists so it takes the " copy" suffix, while "b" is free and kept as it is.
    EXPECT_EQ(freeTagFileName(tmp.path() + "out/units/", "a"), "a copy");
    EXPECT_EQ(freeTagFileName(tmp.path() + "out/units/", "b"), "b");
}
