// Recovery copies as files: the record, what a copy holds, copies left by a run that was
// killed (a forked child stands for it), damaged copies, sessions and the identity of the
// tag the edits started from.
#include "editors/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "tagstore/tagcopies.h"
#include "tagstore/tagfile.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

constexpr TagGroupCode kText = makeTagCode("text");

// Sorted names of regular files only. Subfolders such as damaged/ are skipped, and comparisons do
// not depend on the order the directory lists them in.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string stemOf(const std::string& fileName) {
    // The text before the first dot, so "1-2-3.1.tag" and "1-2-3.rec" both give "1-2-3". With no
    // dot, the whole name comes back.
    return fileName.substr(0, fileName.find('.'));
}

std::string fileText(const std::string& path) {
    std::string text;
    // The result of readWholeFile is not checked; callers assert on what they parse from the
    // returned text.
    readWholeFile(path, text);
    return text;
}

// Gives each test its own recovery folder and game folder. TearDown ends whatever session the test
// began, so no session carries into the next test.
class RecoveryFiles : public ::testing::Test {
  protected:
    // Records carry this canonical form of the game folder. A scan of gameFolder_.path() is
    // expected to match it, and a scan of any other game folder counts the copy as elsewhere.
    void SetUp() override { game_ = canonicalGameFolder(gameFolder_.path()); }
    void TearDown() override { endRecoverySession(); }

    // Editor and tag fields get the same group, id and name, as for an editor open on the tag
    // itself.
    RecoveryRecord record(const std::string& name = "credits") const {
        RecoveryRecord r;
        r.gameFolder = game_;
        r.editorGroup = r.group = kText;
        r.editorId = r.id = makeTagCode("cred");
        r.editorName = r.name = name;
        r.editorKind = "Text Editor";
        return r;
    }
    static TagHeader header(const std::string& name = "credits") {
        TagHeader h;
        sanitizeTagName(name, h);
        // The writer overwrites this with 7, so a copy's header shows the writer's version rather
        // than the caller's.
        h.version = 3;
        h.userData = 0x55;
        return h;
    }
    // A writer as an editor's save gives it: the payload, and the version it writes.
    static std::function<bool(std::FILE*, TagHeader&)> payloadWriter(const std::string& text) {
        // text is captured by value because the writer outlives the caller's argument, which is
        // often a temporary.
        return [text](std::FILE* file, TagHeader& h) {
            h.version = 7;
            // Succeeds only when every payload byte was written.
            return std::fwrite(text.data(), 1, text.size(), file) == text.size();
        };
    }
    // Runs work as a run of the program that is then killed: in a child with a session of
    // its own, which ends without cleaning up. This process must have no session open (the
    // child's would begin by ending it, files and all).
    void asKilledRun(const std::function<bool()>& work) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string error;
            // The child opens its own session in the shared folder. The && means work runs only
            // once that session is open.
            const bool ok = beginRecoverySession(folder_.path(), error) && work();
            // _exit rather than return, so the child never reaches the fixture's TearDown or its
            // own destructors. Its lock and copies stay behind as a killed run's would.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child's exit code is its only way to report whether the session and the work both
        // succeeded.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A killed run's copy of one text; the stem it used.
    std::string killedCopy(const std::string& text, RecoveryRecord r = {}) {
        // The default record has an empty name, which is taken to mean "use the fixture's record".
        if (r.name.empty())
            r = record();
        // The stem exists only in the child's memory, so the child writes it to a file here and
        // the parent reads it back.
        const std::string stemFile = folder_ / "stem";
        asKilledRun([&] {
            const std::string stem = newRecoveryStem();
            std::string error;
            // The temporary stream is flushed and closed at the end of this statement, before the
            // copy is written.
            std::ofstream(stemFile) << stem;
            return writeRecoveryCopy(stem, 1, r, header(), payloadWriter(text), std::nullopt,
                                     error);
        });
        return fileText(stemFile);
    }
    void beginOwnSession() {
        std::string error;
        ASSERT_TRUE(beginRecoverySession(folder_.path(), error)) << error;
        // Removes the stem file so that folder listings and scans see only recovery files.
        fs::remove(folder_ / "stem");
    }

    test::TempFolder folder_{"recovery"};
    test::TempGameFolder gameFolder_{"recovery-game"};
    std::string game_;
};

TEST(RecoveryRecords, RoundTripKeepsEveryByte) {
    RecoveryRecord r;
    r.session = "12-34";
    r.gameFolder = "/games/Myth II; 100%/";
    r.editorGroup = makeTagCode("mesh");
    // These are 0x00, 0xFF, 0x0A and 0x25 in some byte order, so a raw byte in the id would cut
    // the record's text, break its lines or start an escape.
    r.editorId = 0x00FF0A25; // a NUL, a line feed and '%' among the id's bytes
    r.editorName = "line\nbreak %41 \"quoted\"";
    r.editorKind = "Detail Map Editor";
    r.group = makeTagCode("dmap");
    r.id = 0xFFFFFFFE;
    r.name = "caf\xC3\xA9\t\x7F";
    // The fields in order are exists, location, size, hash, seconds and nanoseconds. The large
    // values check that no field is narrowed on the way through text.
    r.base = {true, "Bigger Armies", 123456789012ull, 0xFEDCBA9876543210ull, 1700000000, 999999999};
    r.baseChanged = true;
    r.written = 1800000000;
    r.dataFile = "12-34-5.17.tag";
    r.dataSize = 42;
    r.dataHash = 0x0123456789ABCDEFull;
    // A fresh record, so every compared field must come from parsing.
    RecoveryRecord back;
    std::string error;
    ASSERT_TRUE(parseRecoveryRecord(formatRecoveryRecord(r), back, error)) << error;
    EXPECT_EQ(back.session, r.session);
    EXPECT_EQ(back.gameFolder, r.gameFolder);
    EXPECT_EQ(back.editorGroup, r.editorGroup);
    EXPECT_EQ(back.editorId, r.editorId);
    EXPECT_EQ(back.editorName, r.editorName);
    EXPECT_EQ(back.editorKind, r.editorKind);
    EXPECT_EQ(back.group, r.group);
    EXPECT_EQ(back.id, r.id);
    EXPECT_EQ(back.name, r.name);
    EXPECT_TRUE(back.base.exists);
    EXPECT_EQ(back.base.location, r.base.location);
    EXPECT_EQ(back.base.size, r.base.size);
    EXPECT_EQ(back.base.hash, r.base.hash);
    EXPECT_EQ(back.base.seconds, r.base.seconds);
    EXPECT_EQ(back.base.nanoseconds, r.base.nanoseconds);
    EXPECT_TRUE(back.baseChanged);
    EXPECT_EQ(back.written, r.written);
    EXPECT_EQ(back.dataFile, r.dataFile);
    EXPECT_EQ(back.dataSize, r.dataSize);
    EXPECT_EQ(back.dataHash, r.dataHash);
}

TEST(RecoveryRecords, EveryCutOfARecordIsRefused) {
    RecoveryRecord r;
    r.dataFile = "1-2-3.1.tag";
    const std::string text = formatRecoveryRecord(r);
    // Each strict prefix is refused, from empty up to one byte short, so a record cut off while
    // being written never parses as whole.
    for (size_t length = 0; length < text.size(); ++length) {
        RecoveryRecord out;
        std::string error;
        EXPECT_FALSE(parseRecoveryRecord(text.substr(0, length), out, error)) << length;
        EXPECT_FALSE(error.empty());
    }
}

TEST(RecoveryRecords, DamagedValuesAreRefusedWithTheirReason) {
    RecoveryRecord r;
    r.dataFile = "1-2-3.1.tag";
    const std::string good = formatRecoveryRecord(r);
    // from must occur in the default record's text exactly as written. Otherwise find returns npos
    // and replace throws.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"kel-recover 2\nend\n", "not a recovery record"},
        {replaced("kel-recovery 2", "kel-recovery 3"), "version 3, which this Kel cannot read"},
        {replaced("data-size 0", "data-size twelve"), "'data-size'"},
        {replaced("base 0", "base 2"), "'base'"},
        {replaced("editor-group 00000000", "editor-group 1234567890"), "'editor-group'"},
        {replaced("session \n", ""), "'session'"},
        {replaced("data 1-2-3.1.tag", "data ../1-2-3.1.tag"), "no tag file of its own"},
        {replaced("data 1-2-3.1.tag", "data 1-2-3.rec"), "no tag file of its own"},
        {replaced("name \n", "name %4\n"), "broken escape"},
        {good + "extra\n", "after the record's end"},
    };
    for (const auto& c : cases) {
        RecoveryRecord out;
        std::string error;
        EXPECT_FALSE(parseRecoveryRecord(c.text, out, error)) << c.reason;
        // The reason only has to appear somewhere in the error, which may say more around it.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST_F(RecoveryFiles, ACopyIsTheTagFileASaveWrites) {
    // The session must be open before newRecoveryStem and writeRecoveryCopy are called.
    beginOwnSession();
    const std::string stem = newRecoveryStem();
    std::string error;
    ASSERT_TRUE(writeRecoveryCopy(stem, 1, record(), header(), payloadWriter("Hello, Myth."),
                                  std::nullopt, error))
        << error;
    // What writing the same tag file through the save's header rules gives.
    TagHeader expected = header();
    // The header goes through the same preparation a save gives it, so the two files can be
    // compared byte for byte.
    prepareTagFileHeader(expected, kText, makeTagCode("cred"));
    expected.version = 7;
    const std::string payload = "Hello, Myth.";
    ASSERT_TRUE(writeTagFileBytes(gameFolder_ / "expected", expected,
                                  std::vector<uint8_t>(payload.begin(), payload.end()), error));
    // The copy's tag file must be identical to a normally written tag file holding the same header
    // and payload.
    EXPECT_EQ(folder_.read(stem + ".1.tag"), gameFolder_.read("expected"));

    RecoveryRecord r;
    ASSERT_TRUE(parseRecoveryRecord(fileText(folder_ / (stem + ".rec")), r, error)) << error;
    EXPECT_EQ(r.session, recoverySessionName());
    EXPECT_EQ(r.dataFile, stem + ".1.tag");
    // A 64-byte header plus the payload: 64 + 12 = 76.
    EXPECT_EQ(r.dataSize, 64 + payload.size());
    EXPECT_GT(r.written, 0);

    // The next generation replaces the tag file only once its record is in place.
    ASSERT_TRUE(
        writeRecoveryCopy(stem, 2, record(), header(), payloadWriter("Second."), 1u, error));
    EXPECT_FALSE(fs::exists(folder_ / (stem + ".1.tag")));
    ASSERT_TRUE(parseRecoveryRecord(fileText(folder_ / (stem + ".rec")), r, error));
    EXPECT_EQ(r.dataFile, stem + ".2.tag");

    // A writer that fails leaves the last copy as it was.
    EXPECT_FALSE(writeRecoveryCopy(
        stem, 3, record(), header(), [](std::FILE*, TagHeader&) { return false; }, 2u, error));
    EXPECT_TRUE(fs::exists(folder_ / (stem + ".2.tag")));
    EXPECT_FALSE(fs::exists(folder_ / (stem + ".3.tag")));
    ASSERT_TRUE(parseRecoveryRecord(fileText(folder_ / (stem + ".rec")), r, error));
    EXPECT_EQ(r.dataFile, stem + ".2.tag");

    removeRecoveryCopy(stem);
    // Once the copy is removed, only the session's own lock file remains.
    EXPECT_EQ(namesIn(folder_.path()), std::vector<std::string>{recoverySessionName() + ".lock"});
}

// The two steps of a copy: nothing is in place before the commit, a stopped commit puts
// nothing in place, and a prepared copy dropped uncommitted leaves no file.
TEST_F(RecoveryFiles, APreparedCopyIsInPlaceOnlyOnceCommitted) {
    beginOwnSession();
    const std::string stem = newRecoveryStem();
    // A snapshot of the folder before any copy exists, to compare against after the dropped copy.
    const std::vector<std::string> none = namesIn(folder_.path());
    std::string error;
    {
        PreparedRecoveryCopy dropped;
        ASSERT_TRUE(prepareRecoveryCopy(stem, 1, record(), header(), payloadWriter("Dropped."),
                                        std::nullopt, dropped, error))
            << error;
        // Before commit, no record exists for this stem.
        EXPECT_FALSE(fs::exists(folder_ / (stem + ".rec")));
    }
    // Destroying the uncommitted prepared copy removed every file it had made.
    EXPECT_EQ(namesIn(folder_.path()), none);

    ASSERT_TRUE(writeRecoveryCopy(stem, 1, record(), header(), payloadWriter("First."),
                                  std::nullopt, error));
    const std::string firstRecord = fileText(folder_ / (stem + ".rec"));
    const std::vector<std::string> first = namesIn(folder_.path());
    PreparedRecoveryCopy stopped;
    ASSERT_TRUE(prepareRecoveryCopy(stem, 2, record(), header(), payloadWriter("Second."), 1u,
                                    stopped, error));
    // A gate already cancelled when the commit starts makes the commit fail with the error
    // "stopped".
    RecoveryCommitGate gate;
    gate.cancelled = true;
    EXPECT_FALSE(commitRecoveryCopy(stopped, error, &gate));
    EXPECT_EQ(error, "stopped");
    // After the stopped commit, the folder holds the same files as before it, and the record's
    // text is unchanged.
    EXPECT_EQ(namesIn(folder_.path()), first);
    EXPECT_EQ(fileText(folder_ / (stem + ".rec")), firstRecord);

    PreparedRecoveryCopy second;
    ASSERT_TRUE(prepareRecoveryCopy(stem, 2, record(), header(), payloadWriter("Second."), 1u,
                                    second, error));
    // With no gate, the commit goes through and replaces the first generation.
    ASSERT_TRUE(commitRecoveryCopy(second, error)) << error;
    RecoveryRecord r;
    ASSERT_TRUE(parseRecoveryRecord(fileText(folder_ / (stem + ".rec")), r, error)) << error;
    EXPECT_EQ(r.dataFile, stem + ".2.tag");
    EXPECT_FALSE(fs::exists(folder_ / (stem + ".1.tag")));
}

TEST_F(RecoveryFiles, AKilledRunsCopyIsFoundForItsGameFolderOnly) {
    // The killed run must come first: asKilledRun needs this process to have no session open.
    killedCopy("Unsaved.");
    beginOwnSession();
    RecoveryScan scan = scanRecoveryFolder(gameFolder_.path());
    ASSERT_EQ(scan.sound.size(), 1u);
    EXPECT_TRUE(scan.damaged.empty());
    EXPECT_EQ(scan.sound[0].record.name, "credits");
    TagHeader h;
    std::string error;
    std::FILE* file = openRecoveredTag(scan.sound[0], h, error);
    ASSERT_NE(file, nullptr) << error;
    char text[16] = {};
    // The opened file starts at the payload, so exactly the 8 bytes of "Unsaved." are read.
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 8u);
    std::fclose(file);
    EXPECT_STREQ(text, "Unsaved.");
    // The header's size is the payload's length, not counting the 64-byte header.
    EXPECT_EQ(h.size, 8);

    // Another game folder's start leaves it alone.
    test::TempGameFolder other{"recovery-other"};
    scan = scanRecoveryFolder(other.path());
    EXPECT_TRUE(scan.sound.empty());
    EXPECT_TRUE(scan.damaged.empty());
    // Copies made for another game folder are counted as elsewhere, not offered and not reported
    // as damaged.
    EXPECT_EQ(scan.elsewhere, 1u);
}

// Records of the first version hashed their tag files with FNV-1a: such a record still
// vouches for its file, and only with that hash.
TEST_F(RecoveryFiles, ARecordOfTheFirstVersionIsCheckedWithItsOwnHash) {
    const std::string stem = killedCopy("Unsaved.");
    const std::string recordPath = folder_ / (stem + ".rec"), data = folder_ / (stem + ".1.tag");
    RecoveryRecord r;
    std::string error;
    ASSERT_TRUE(parseRecoveryRecord(fileText(recordPath), r, error)) << error;
    // A new record is written at the current version and hashed with contentHash.
    EXPECT_EQ(r.version, kRecoveryRecordVersion);
    const std::string bytes = fileText(data);
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(r.dataHash, contentHash(raw, bytes.size()));
    // The record is rewritten as version 1 twice: once with an FNV-1a hash and once with the
    // current hash. Only the first should pass.
    for (const bool firstHash : {true, false}) {
        r.version = 1;
        r.dataHash = firstHash ? fnv1aHash(raw, bytes.size()) : contentHash(raw, bytes.size());
        std::ofstream(recordPath, std::ios::trunc) << formatRecoveryRecord(r);
        // The version on the first line comes from the record's own version field.
        ASSERT_TRUE(fileText(recordPath).starts_with("kel-recovery 1\n"));
        beginOwnSession();
        const RecoveryScan scan = scanRecoveryFolder(gameFolder_.path());
        // Each pass ends its session, so the next beginOwnSession starts fresh.
        endRecoverySession();
        if (firstHash) {
            ASSERT_EQ(scan.sound.size(), 1u);
            EXPECT_EQ(scan.sound[0].record.version, 1);
        } else {
            ASSERT_EQ(scan.damaged.size(), 1u);
            EXPECT_EQ(scan.damaged[0].problem, "its tag file does not hold what its record says");
        }
    }
}

TEST_F(RecoveryFiles, ARunStillAliveKeepsItsCopies) {
    // A second program on the same account: its copies are never offered.
    int ready[2], quit[2];
    // ready carries the child's result to the parent; quit lets the parent release the child.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quit), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string error;
        bool ok = beginRecoverySession(folder_.path(), error) &&
                  writeRecoveryCopy(newRecoveryStem(), 1, record(), header(),
                                    payloadWriter("alive"), std::nullopt, error);
        char c = ok ? 1 : 0;
        (void)!write(ready[1], &c, 1);
        (void)!read(quit[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    beginOwnSession();
    // While the child is alive, its copy is not offered, even though it is in the same folder.
    EXPECT_TRUE(scanRecoveryFolder(gameFolder_.path()).sound.empty());
    (void)!write(quit[1], &c, 1);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child has exited without ending its session, so its copy is now offered like a killed
    // run's.
    EXPECT_EQ(scanRecoveryFolder(gameFolder_.path()).sound.size(), 1u);
    for (int fd : {ready[0], ready[1], quit[0], quit[1]})
        close(fd);
}

TEST_F(RecoveryFiles, DamagedCopiesAreToldAndKeptAside) {
    const struct {
        const char* what;
        std::function<void(const std::string& stem)> damage;
        const char* reason;
    } cases[] = {
        {"truncated tag file",
         [&](const std::string& stem) { fs::resize_file(folder_ / (stem + ".1.tag"), 70); },
         "truncated: its tag file holds 70 of 74 bytes"},
        {"a byte changed",
         [&](const std::string& stem) {
             std::fstream f(folder_ / (stem + ".1.tag"), std::ios::in | std::ios::out);
             // Offset 66 is inside the payload, so the size stays right and only the hash check
             // can catch the change.
             f.seekp(66);
             f.put('X');
         },
         "does not hold what its record says"},
        {"tag file gone", [&](const std::string& stem) { fs::remove(folder_ / (stem + ".1.tag")); },
         "is missing"},
        {"truncated record",
         [&](const std::string& stem) { fs::resize_file(folder_ / (stem + ".rec"), 100); },
         "truncated record"},
        {"record gone", [&](const std::string& stem) { fs::remove(folder_ / (stem + ".rec")); },
         "no record names it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh killed copy; the previous one was moved aside and deleted
        // at the end of its pass.
        const std::string stem = killedCopy("Ten bytes.");
        c.damage(stem);
        beginOwnSession();
        const RecoveryScan scan = scanRecoveryFolder(gameFolder_.path());
        EXPECT_TRUE(scan.sound.empty());
        ASSERT_EQ(scan.damaged.size(), 1u);
        EXPECT_NE(scan.damaged[0].problem.find(c.reason), std::string::npos)
            << scan.damaged[0].problem;
        EXPECT_EQ(stemOf(scan.damaged[0].fileName), stem);
        std::string where, error;
        // The damaged files are moved into the damaged/ subfolder, which namesIn and later scans
        // skip.
        ASSERT_TRUE(keepRecoveryAside(scan.damaged[0], where, error)) << error;
        EXPECT_EQ(where, folder_ / "damaged/");
        EXPECT_TRUE(fs::exists(where + scan.damaged[0].fileName));
        // Nothing of it is left to be offered again.
        EXPECT_TRUE(scanRecoveryFolder(gameFolder_.path()).damaged.empty());
        // The session must end before the next pass's killedCopy, which forks a child with a
        // session of its own.
        endRecoverySession();
        fs::remove_all(where);
    }
}

TEST_F(RecoveryFiles, AnOlderGenerationLeftBehindIsRemoved) {
    std::string stem;
    // Both writes pass no previous generation, so the first generation's tag file stays beside the
    // second's record.
    asKilledRun([&] {
        stem = newRecoveryStem();
        std::ofstream(folder_ / "stem") << stem;
        std::string error;
        // Killed after the second tag file's record, before the first file went.
        return writeRecoveryCopy(stem, 1, record(), header(), payloadWriter("one"), std::nullopt,
                                 error) &&
               writeRecoveryCopy(stem, 2, record(), header(), payloadWriter("two"), std::nullopt,
                                 error);
    });
    // The lambda assigned stem only in the child's copy of memory, so the parent reads it back
    // from the file.
    stem = fileText(folder_ / "stem");
    beginOwnSession();
    const RecoveryScan scan = scanRecoveryFolder(gameFolder_.path());
    ASSERT_EQ(scan.sound.size(), 1u);
    EXPECT_EQ(scan.sound[0].record.dataFile, stem + ".2.tag");
    // Scanning removes the older generation's tag file, which no record names.
    EXPECT_FALSE(fs::exists(folder_ / (stem + ".1.tag")));
}

TEST_F(RecoveryFiles, AnAdoptedCopyGoesWithACleanEnd) {
    killedCopy("Adopt me.");
    beginOwnSession();
    RecoveryScan scan = scanRecoveryFolder(gameFolder_.path());
    ASSERT_EQ(scan.sound.size(), 1u);
    FoundRecovery found = scan.sound[0];
    const std::string stem = newRecoveryStem();
    unsigned generation = 0;
    // Adoption moves the found copy to this session's new stem at generation 1, and the record now
    // names this session.
    ASSERT_TRUE(adoptRecovery(found, stem, generation));
    EXPECT_EQ(generation, 1u);
    EXPECT_EQ(found.record.dataFile, stem + ".1.tag");
    EXPECT_EQ(found.record.session, recoverySessionName());
    // The ended run's lock goes once nothing of it is left.
    tidyRecoveryFolder();
    EXPECT_EQ(namesIn(folder_.path()), (std::vector<std::string>{stem + ".1.tag", stem + ".rec",
                                                                 recoverySessionName() + ".lock"}));
    endRecoverySession();
    // A clean end removes the adopted copy and this session's lock.
    EXPECT_TRUE(namesIn(folder_.path()).empty());
}

TEST_F(RecoveryFiles, TheIdentityOfTheTagTheEditsStartedFrom) {
    auto writeCredits = [&](const std::string& text) {
        TagHeader h = header();
        prepareTagFileHeader(h, kText, makeTagCode("cred"));
        std::string error;
        ASSERT_TRUE(writeTagFileBytes(gameFolder_ / "local/text/credits", h,
                                      std::vector<uint8_t>(text.begin(), text.end()), error));
    };
    // Tags under local/text are what the codex reports as coming from the "local folder".
    fs::create_directories(gameFolder_ / "local/text");
    writeCredits("First words.");
    codexReloadFolder(gameFolder_.path());
    TagEntry* entry = codexFindTag(kText, makeTagCode("cred"));
    ASSERT_NE(entry, nullptr);
    const TagSource source = tagSourceOf(entry);
    EXPECT_TRUE(source.exists);
    EXPECT_EQ(source.location, "local folder");
    const std::optional<TagIdentity> before = tagIdentityIfSource(entry, source);
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->exists);
    // "First words." is 12 bytes.
    EXPECT_EQ(before->size, 12u);
    EXPECT_TRUE(before->sameContent(tagIdentityOf(entry)));
    // Read from the file alone (as a writer thread does), the same identity.
    const std::optional<TagIdentity> fromFile = tagIdentityOfSource(source);
    ASSERT_TRUE(fromFile);
    EXPECT_TRUE(before->sameContent(*fromFile));
    EXPECT_EQ(fromFile->hash, before->hash);

    // Written again with the same words: another file, the same content.
    writeCredits("First words.");
    // Processing local changes makes the codex pick up the rewritten file.
    codexProcessLocalChanges(true);
    // The identity is tied to the source's file. A rewritten file is a different file, so no
    // identity comes back even though the content is the same.
    EXPECT_FALSE(tagIdentityIfSource(entry, source));
    EXPECT_FALSE(tagIdentityOfSource(source)) << "the file is no longer the one of source";
    EXPECT_TRUE(before->sameContent(tagIdentityOf(entry)));
    // Other words: another content.
    writeCredits("Other words.");
    codexProcessLocalChanges(true);
    // Different words change the content, so sameContent fails against the first identity.
    EXPECT_FALSE(before->sameContent(tagIdentityOf(entry)));
    // A tag with no copy at all is the same as none.
    EXPECT_TRUE(TagIdentity{}.sameContent(tagIdentityOf(nullptr)));
    EXPECT_FALSE(before->sameContent(TagIdentity{}));
    // Unloads the codex so tags loaded here do not carry into other tests.
    codexUnloadAll();
}

} // namespace
} // namespace kel
