// The Codex on real temporary game folders: winning copies, working sets, the local
// folder watch, reading and writing, attachments and listeners.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/safefile.h"
#include "tagstore/localops.h"
#include "tagstore/workingsets.h"
#include "tests/tagstore/codex_test_support.h"

using namespace kel;
using namespace kel::test;

// Four archives: found (type 3), second (type 2) and addon (type 6, priority 100) share unit/same,
// while old (type 1) alone holds unit/only.
TEST_F(CodexTest, KindsAndActivityDecideTheWinner) {
    archive("tags/found", 3, 0, "found", {raw("t", "unit", "same", "foundation")});
    archive("tags/second", 2, 0, "second", {raw("t", "unit", "same", "type two")});
    archive("plugins/addon", 6, 100, "addon", {raw("t", "unit", "same", "addon")});
    archive("tags/old", 1, 0, "old", {raw("only", "unit", "only", "inactive")});
    reload();
    ASSERT_EQ(codexArchiveCount(), 4u);
    // Opening a path already loaded returns the loaded Archive and adds no second one.
    EXPECT_EQ(codexOpenArchive(game_ + "tags/found"), codexFindArchiveByName("found"));
    EXPECT_EQ(codexArchiveCount(), 4u);
    TagEntry* e = codexFindTag(code("unit"), code("same"));
    ASSERT_TRUE(e);
    // The active add-on's copy beats the type-2 and type-3 copies.
    EXPECT_EQ(codexLocationName(e), "addon");
    EXPECT_EQ(payloadOf(e), "addon");

    // The new working set is every active archive except addon.
    std::vector<Archive*> set;
    for (Archive* a : codexActiveArchivesSorted())
        if (a->name() != "addon")
            set.push_back(a);
    codexSetWorkingSet(set);
    // Setting the set sends one WorkingSetChanged with a null entry, which the fixture listener
    // records with an empty group and id.
    EXPECT_EQ(events_, (std::vector<Event>{{kWorkingSet, "", ""}}));
    // Without the add-on, the type-2 copy beats the foundation copy.
    EXPECT_EQ(codexLocationName(e), "second");
    EXPECT_EQ(payloadOf(e), "type two");

    // Only in an inactive archive: indexed, but not found and not listed.
    EXPECT_EQ(codexFindTag(code("unit"), code("only")), nullptr);
    EXPECT_NE(codexFindEntry(code("unit"), code("only")), nullptr);
    // Only unit/same is listed. unit/only lies solely in the inactive type-1 archive.
    EXPECT_EQ(codexListAllTags().size(), 1u);
    EXPECT_EQ(codexFindTag(code("unit"), kNoSubgroupId), nullptr);
    // An entry known only from an inactive archive reports a placeholder header, not the archived
    // tag's own.
    EXPECT_EQ(codexGetHeader(codexFindEntry(code("unit"), code("only"))).nameString(),
              "~codex_placeholder~");
}

TEST_F(CodexTest, AddOnPrioritiesAndNamesBreakTies) {
    archive("plugins/p100", 6, 100, "zeta", {raw("t", "unit", "prio", "100")});
    archive("plugins/p200", 6, 200, "yotta", {raw("t", "unit", "prio", "200")});
    archive("plugins/eqB", 6, 50, "Beta", {raw("t", "unit", "eqal", "B")});
    archive("plugins/eqA", 6, 50, "alpha", {raw("t", "unit", "eqal", "a")});
    reload();
    // The higher add-on priority wins: 200 over 100.
    EXPECT_EQ(location("unit", "prio"), "yotta");
    EXPECT_EQ(location("unit", "eqal"), "Beta"); // byte-wise: 'B' < 'a'
}

TEST_F(CodexTest, WorkingSetOrderAndPersistence) {
    archive("tags/one", 1, 0, "one", {raw("t", "unit", "ovrd", "one")});
    archive("tags/five", 5, 0, "five", {raw("t", "unit", "ovrd", "five")});
    archive("tags/base", 3, 0, "base", {raw("t", "unit", "ovrd", "base")});
    reload();
    // By default base wins. Later restores show the default set holds base but neither the type-1
    // nor the type-5 archive.
    EXPECT_EQ(location("unit", "ovrd"), "base");
    Archive* one = codexFindArchiveByName("one");
    Archive* five = codexFindArchiveByName("five");
    Archive* base = codexFindArchiveByName("base");
    ASSERT_TRUE(one && five && base);
    codexSetWorkingSet({base, five, one}); // later position wins among types 1 and 5
    EXPECT_EQ(location("unit", "ovrd"), "one");
    // Setting the set rewrites the priority of type-1 and type-5 archives by their order there:
    // five, placed first, gets 0 and one gets 1.
    EXPECT_EQ(one->header.priority, 1);
    EXPECT_EQ(five->header.priority, 0);
    // The archive list starts with base.
    EXPECT_EQ(codexListArchives(0), base);
    codexSetWorkingSet({base, one, five});
    EXPECT_EQ(location("unit", "ovrd"), "five");

    codexSaveWorkingSet();
    std::vector<std::string> saved;
    ASSERT_TRUE(findRememberedWorkingSet(game_, saved));
    // Names are saved in the order of the set.
    EXPECT_EQ(saved, (std::vector<std::string>{"base", "one", "five"}));

    // "gone" matches no archive and is skipped. five and base become active, and one does not.
    rememberWorkingSet(game_, {"gone", "five", "base"});
    codexRestoreWorkingSet();
    EXPECT_EQ(codexActiveArchivesSorted().size(), 2u);
    EXPECT_TRUE(five->active && base->active && !one->active);
    // An emptied set names none of the folder's archives: the default set.
    rememberWorkingSet(game_, {});
    codexRestoreWorkingSet();
    EXPECT_EQ(codexActiveArchivesSorted(), std::vector<Archive*>{base});
    // With nothing remembered at all, restoring falls back to the same default.
    clearPreferences();
    codexRestoreWorkingSet();
    EXPECT_EQ(codexActiveArchivesSorted(), std::vector<Archive*>{base});
}

TEST_F(CodexTest, RestoringTheWorkingSetTakesTheFirstArchiveOfEachExactNameOnce) {
    archive("tags/a", 2, 0, "same", {raw("t", "unit", "aaaa", "a")});
    archive("tags/b", 2, 0, "same", {raw("t", "unit", "aaaa", "b")});
    archive("tags/c", 2, 0, "Case", {raw("t", "unit", "cccc", "c")});
    archive("plugins/d", 6, 100, "add-on", {raw("t", "unit", "dddd", "d")});
    reload();
    // Returns the last path component, the archive's file name, which tells the two archives named
    // "same" apart.
    auto fileOf = [](const Archive* archive) {
        return archive->path.substr(archive->path.find_last_of('/') + 1);
    };
    struct Case {
        std::vector<std::string> saved;
        std::vector<std::string> active; // files, in list order
    } cases[] = {
        {{"same"}, {"a"}},         // two archives of that name: the first in the list
        {{"same", "same"}, {"a"}}, // a name saved twice activates its archive once
        {{"case", "SAME"}, {"c", "a", "b", "d"}}, // names compare exactly: none named, the default
        {{"add-on", "Case", "gone"}, {"c", "d"}},
        {{"same", "add-on", "same", "Case"}, {"c", "a", "d"}},
    };
    // Each case restores from the saved names. The active archives come back in the list's own
    // order, not the saved order: "same", "add-on", "same", "Case" gives c, a, d.
    for (const Case& c : cases) {
        rememberWorkingSet(game_, c.saved);
        codexRestoreWorkingSet();
        std::vector<std::string> active;
        for (const Archive* archive : codexActiveArchivesSorted())
            active.push_back(fileOf(archive));
        EXPECT_EQ(active, c.active) << ::testing::PrintToString(c.saved);
    }
}

TEST_F(CodexTest, ReloadReadsMythPathAndCallsHooks) {
    archive("TAGS/base", 3, 0, "base", {raw("t", "unit", "tttt", "x")});
    // A plain reload takes the game folder from the MythPath preference.
    setPrefString("MythPath", game_);
    int before = 0, after = 0;
    // The hooks are a before-hook, an after-hook and an empty progress slot. They are cleared
    // right after the reload because the lambdas capture locals of this test by reference.
    setCodexReloadHooks({[&] { ++before; }, [&] { ++after; }, {}});
    codexReload();
    setCodexReloadHooks({});
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(codexGameFolder(), game_);
    EXPECT_EQ(location("unit", "tttt"), "base"); // "TAGS" found without regard to case
}

// Five steps: three archive files, then the units and text group folders.
TEST_F(CodexTest, ReloadReportsEachArchiveAndLocalGroupFolderWhileTheLoopRuns) {
    archive("tags/base", 3, 0, "base", {raw("t", "unit", "tttt", "base")});
    archive("tags/second", 2, 0, "second", {raw("s", "unit", "ssss", "second")});
    archive("plugins/addon", 6, 100, "addon", {raw("t", "unit", "tttt", "addon")});
    local("units/mine", raw("mine", "unit", "mine", "mine"));
    local("text/note", raw("note", "text", "note", "note"));
    // What a progress display does between steps: the program's loop runs, and the loop
    // asks the Codex to follow the local folder.
    std::vector<std::pair<size_t, size_t>> counts;
    std::vector<std::string> items;
    struct Recorder : ProgressDisplay {
        std::vector<std::pair<size_t, size_t>>& counts;
        std::vector<std::string>& items;
        Recorder(std::vector<std::pair<size_t, size_t>>& c, std::vector<std::string>& i)
            : counts(c), items(i) {}
        // Processing the local folder here, from inside a step, must not read anything twice or
        // start another load.
        bool update(size_t done, size_t total, const std::string& item) override {
            counts.emplace_back(done, total);
            items.push_back(item);
            codexProcessLocalChanges(false);
            codexProcessLocalChanges(true);
            return false; // a reload does not stop halfway
        }
    };
    CodexReloadHooks hooks;
    // The hook makes a fresh Recorder for each reload, all writing into the same two vectors.
    hooks.progress = [&]() -> std::unique_ptr<ProgressDisplay> {
        return std::make_unique<Recorder>(counts, items);
    };
    setCodexReloadHooks(hooks);
    reload();
    setCodexReloadHooks({});
    // update is called before each of the five items and once more with 5 of 5.
    EXPECT_EQ(counts, (std::vector<std::pair<size_t, size_t>>{
                          {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    ASSERT_EQ(items.size(), 6u);
    // Archive files first (the tags folder, then plugins), then the group folders.
    EXPECT_EQ(items[2], game_ + "plugins/addon");
    // The order of the two group folders is not fixed, so they are compared as a set.
    EXPECT_EQ(std::set<std::string>(items.begin() + 3, items.begin() + 5),
              (std::set<std::string>{game_ + "local/text/", game_ + "local/units/"}));
    // Nothing was read twice or left out: the same index as a reload without progress.
    EXPECT_EQ(location("unit", "tttt"), "addon");
    EXPECT_EQ(location("unit", "ssss"), "second");
    EXPECT_EQ(location("unit", "mine"), "local folder");
    EXPECT_EQ(location("text", "note"), "local folder");
    // Four entries: tttt, ssss, mine and note.
    EXPECT_EQ(codexListAllEntries().size(), 4u);
    EXPECT_EQ(logChannelText("Codex").find("duplicate"), std::string::npos)
        << logChannelText("Codex");
}

TEST_F(CodexTest, AWatchHoldKeepsEntriesUntilItEnds) {
    archive("tags/base", 3, 0, "base", {raw("t", "unit", "tttt", "base")});
    local("units/mine", raw("mine", "unit", "mine", "mine"));
    reload();
    {
        CodexWatchHold hold;
        std::filesystem::remove(game_ + "local/units/mine");
        // Flags a change so the false-argument call has something to act on. The flag outlives the
        // held call: after the hold, the removal is applied without setting it again.
        codexSetChanged();
        codexProcessLocalChanges(false);
        EXPECT_EQ(location("unit", "mine"), "local folder") << "held";
    }
    codexProcessLocalChanges(false);
    EXPECT_EQ(location("unit", "mine"), "(none)");
}

TEST_F(CodexTest, LocalFilesOverrideAndTheWatcherFollowsThem) {
    archive("tags/base", 3, 0, "base", {raw("Dragon", "unit", "drag", "archived")});
    local("units/Dragon", raw("Dragon", "unit", "drag", "local copy"));
    local("Units/Knight", raw("Knight", "unit", "knig", "knight"));
    reload();
    // Two spellings of the folder: the exact display name wins, the other is not read.
    EXPECT_EQ(location("unit", "knig"), "local folder");
    // The lower-case units/Dragon is not read while "Units" exists, so the archive copy wins.
    EXPECT_EQ(location("unit", "drag"), "base");
    std::filesystem::remove_all(game_ + "local/Units");
    // The Dragon entry already existed from the archive, so its local copy shows up as Changed,
    // not Added.
    codexProcessLocalChanges(true);
    // The watch follows the spelling that is left: "Knight" gone, "Dragon" new there
    // (removals are applied before additions).
    EXPECT_EQ(events_,
              (std::vector<Event>{{kRemoving, "unit", "knig"}, {kChanged, "unit", "drag"}}));
    EXPECT_EQ(codexFindEntry(code("unit"), code("knig")), nullptr);
    TagEntry* dragon = codexFindTag(code("unit"), code("drag"));
    EXPECT_EQ(codexLocationName(dragon), "local folder");
    EXPECT_EQ(payloadOf(dragon), "local copy");

    events_.clear();
    std::filesystem::remove(game_ + "local/units/Dragon");
    codexProcessLocalChanges(true);
    EXPECT_EQ(events_, (std::vector<Event>{{kChanged, "unit", "drag"}}));
    // Without the local file, the entry falls back to the archive copy and its payload.
    EXPECT_EQ(codexLocationName(dragon), "base");
    EXPECT_EQ(payloadOf(dragon), "archived");
}

TEST_F(CodexTest, DuplicateIdsAndRenamesInTheLocalFolder) {
    local("units/first", raw("first", "unit", "dupe", "1"));
    local("units/second", raw("second", "unit", "dupe", "2"));
    reload();
    // The log names the folder by its display name 'Units', even though it is spelled "units" on
    // disk.
    EXPECT_NE(logChannelText("Codex").find("duplicate tagids detected: in the 'Units' folder, "
                                           "'second' and 'first' have the same tagids.\n"),
              std::string::npos);
    TagEntry* e = codexFindTag(code("unit"), code("dupe"));
    ASSERT_TRUE(e);
    // "first" holds the id because it comes first in name order ('f' before 's').
    EXPECT_EQ(e->localInstance->fileName, "first");

    // The ignored duplicate going away does not touch the instance of the first file.
    std::filesystem::remove(game_ + "local/units/second");
    codexProcessLocalChanges(true);
    EXPECT_TRUE(events_.empty());
    ASSERT_EQ(codexFindTag(code("unit"), code("dupe")), e);

    // Renaming on disk keeps the entry: the tag has changed where it lives.
    std::filesystem::rename(game_ + "local/units/first", game_ + "local/units/renamed");
    codexProcessLocalChanges(true);
    EXPECT_EQ(events_, (std::vector<Event>{{kChanged, "unit", "dupe"}}));
    e = codexFindTag(code("unit"), code("dupe"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->localInstance->fileName, "renamed");
}

TEST_F(CodexTest, AnIdEditedOutsideMovesTheTag) {
    local("units/walker", raw("walker", "unit", "walk", "payload"));
    reload();
    ASSERT_TRUE(codexFindTag(code("unit"), code("walk")));
    // The pause lets the rewrite carry a later modification time than the one the watch recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    local("units/walker", raw("walker", "unit", "newi", "payload"));
    codexProcessLocalChanges(true);
    // The old id's entry is removed before the new id's is added.
    EXPECT_EQ(events_, (std::vector<Event>{{kRemoving, "unit", "walk"}, {kAdded, "unit", "newi"}}));
    EXPECT_EQ(codexFindEntry(code("unit"), code("walk")), nullptr);
    EXPECT_TRUE(codexFindTag(code("unit"), code("newi")));

    // Content changes with the same id update the header and notify kind 2.
    events_.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RawTag changed = raw("walker", "unit", "newi", "a longer payload");
    // A higher version and a longer payload under the same id, so the header change is visible.
    changed.version = 9;
    local("units/walker", changed);
    codexProcessLocalChanges(true);
    EXPECT_EQ(events_, (std::vector<Event>{{kChanged, "unit", "newi"}}));
    EXPECT_EQ(codexGetHeader(codexFindTag(code("unit"), code("newi"))).version, 9);
}

TEST_F(CodexTest, FilesInTheWrongFolderOrNotTagsAreIgnored) {
    local("collections/ref", raw("ref", "core", "refs", "x"));
    local("collections/odd", raw("odd", "zzzz", "oddd", "x"));
    writeFile(game_ + "local/collections/notes.txt", text("just text"));
    // A tag file under the temporary prefix, with a group of ".256".
    writeFile(game_ + "local/collections/" + kTemporaryPrefix + "abc",
              tagFileBytes(raw("tmp", ".256", "tmpp", "x")));
    reload();
    // Only the core tag in the collections folder is reported. The unknown group, the text file
    // and the temporary file leave nothing in the log.
    EXPECT_EQ(logChannelText("Codex"),
              "'ref', a 'Collection References' file, was found in the 'Collections' folder.\n");
    EXPECT_TRUE(codexListAllTags().empty());
}

TEST_F(CodexTest, LoadingRemovesOldLeftoversOfKilledWriters) {
    // Nobody holds the lock of these: an old one goes, a young one may still be written.
    const std::string old = game_ + "local/collections/" + kTemporaryPrefix + "1-old";
    const std::string young = game_ + "local/collections/" + kTemporaryPrefix + "2-young";
    const std::string plugin = game_ + "plugins/" + kTemporaryPrefix + "3-old";
    writeFile(old, text("half a tag"));
    writeFile(young, text("half a tag"));
    writeFile(plugin, text("half an archive"));
    // Two hours back makes old and plugin old enough to be swept. young keeps the current time and
    // stays.
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    std::filesystem::last_write_time(old, longAgo);
    std::filesystem::last_write_time(plugin, longAgo);
    reload();
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_FALSE(std::filesystem::exists(plugin));
    EXPECT_TRUE(std::filesystem::exists(young));
    EXPECT_TRUE(codexListAllTags().empty());
}

TEST_F(CodexTest, WritingThroughTheCodex) {
    // The archived tag carries userData 77 and version 3, so the values written later are known to
    // come from the new headers.
    archive("tags/base", 2, 0, "base",
            {RawTag{.name = "Dragon",
                    .group = "unit",
                    .id = "drag",
                    .payload = text("archived"),
                    .userData = 77,
                    .version = 3}});
    reload();
    TagEntry* e = codexFindTag(code("unit"), code("drag"));
    ASSERT_TRUE(e);
    TagHeader h = codexGetHeader(e);
    h.flags = 5;
    std::FILE* f = codexBeginWrite(e, h);
    ASSERT_TRUE(f);
    std::fputs("saved payload", f);
    TagHeader finalHeader = h;
    finalHeader.userData = 99;
    // Finishing with a final header replaces what the first header said, here the userData.
    ASSERT_TRUE(codexFinishWrite(e, &finalHeader, true));
    EXPECT_EQ(codexLocationName(e), "local folder");
    // No local group folder existed, so the save made local/units and named the file after the
    // tag.
    const std::string path = game_ + "local/units/Dragon";
    TagHeader onDisk;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(path, onDisk, payload, error)) << error;
    EXPECT_EQ(payload, text("saved payload"));
    EXPECT_EQ(onDisk.identifier, -1);
    EXPECT_EQ(onDisk.type, 0);
    EXPECT_EQ(onDisk.flags, 5);
    EXPECT_EQ(onDisk.offset, 64);
    // 13 is the length of "saved payload", counted from what was written.
    EXPECT_EQ(onDisk.size, 13);
    EXPECT_EQ(onDisk.userData, 99u);
    EXPECT_EQ(onDisk.signature, kTagSignature);
    EXPECT_EQ(readFileBytes(path)[51], 13); // the size field on disk, not only after correction
    codexProcessLocalChanges(false);        // the write set the changed flag
    EXPECT_EQ(events_, (std::vector<Event>{{kChanged, "unit", "drag"}}));

    // A failed save keeps the old file and the local instance.
    const Bytes before = readFileBytes(path);
    f = codexBeginWrite(e, h);
    ASSERT_TRUE(f);
    std::fputs("broken", f);
    // Finishing with false abandons the write. The file on disk and the local instance stay as
    // they were.
    EXPECT_FALSE(codexFinishWrite(e, nullptr, false));
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_EQ(codexLocationName(e), "local folder");
    for (const auto& file : std::filesystem::directory_iterator(game_ + "local/units"))
        EXPECT_FALSE(isTemporaryName(file.path().filename().string()));
}

TEST_F(CodexTest, WritingNeverReplacesAnotherFile) {
    archive("tags/base", 2, 0, "base",
            {raw("Dragon", "unit", "drag", "archived"), raw("Other", "unit", "othr", "other")});
    writeFile(game_ + "local/Units/Dragon", text("not a tag, but the user's file"));
    // A different tag, named Dragon inside, lies in the file "Other".
    local("Units/Other", raw("Dragon", "unit", "othr", "different tag named Dragon"));
    reload();
    TagEntry* e = codexFindTag(code("unit"), code("drag"));
    TagHeader h = codexGetHeader(e);
    std::FILE* f = codexBeginWrite(e, h);
    ASSERT_TRUE(f);
    std::fputs("mine", f);
    ASSERT_TRUE(codexFinishWrite(e, nullptr, true));
    EXPECT_EQ(readFileBytes(game_ + "local/Units/Dragon"), text("not a tag, but the user's file"));
    // "Dragon" is taken by a file that is not a tag, so the save uses "Dragon copy" beside it.
    EXPECT_EQ(e->localInstance->fileName, "Dragon copy");
    EXPECT_EQ(payloadOf(e), "mine");
    EXPECT_FALSE(pathExists(game_ + "local/units")); // the existing spelling was used
}

TEST_F(CodexTest, NewTagsLiveInMemoryUntilSavedOrDiscarded) {
    archive("tags/base", 2, 0, "base", {raw("dragon", "unit", "drag", "x")});
    local("units/taken", raw("taken", "unit", "take", "x"));
    reload();
    TagHeader h;
    // "drag" is already used by the archive tag.
    EXPECT_EQ(codexCreateTag(code("unit"), "anything", &h, code("drag")), nullptr); // id taken
    // A tag file named "taken" already exists in the group folder.
    EXPECT_EQ(codexCreateTag(code("unit"), "taken", &h), nullptr); // a tag file of that name
    TagEntry* e = codexCreateTag(code("unit"), "dragon", &h);
    ASSERT_TRUE(e);
    // The archive holds "drag", so the name "dragon" yields the id "drah".
    EXPECT_EQ(tagCodeString(h.subgroupId), "drah");
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.identifier, -1);
    EXPECT_EQ(h.offset, 64);
    EXPECT_EQ(codexLocationName(e), "in memory");
    // An unsaved tag has no file, so there is nothing to open.
    EXPECT_EQ(codexOpenForReading(e, nullptr), nullptr);

    TagAttachment editor;
    codexAttach(e, AttachmentKind::Editor, &editor);
    codexAttach(e, AttachmentKind::Editor, &editor); // the same pair once
    EXPECT_EQ(codexCountAttachments(), 1u);
    // Unloading is refused while an attachment is held.
    EXPECT_FALSE(codexUnloadAll());
    // Detaching the last holder of an unsaved new tag drops its entry, and listeners are told
    // Removing.
    codexDetach(e, AttachmentKind::Editor, &editor);
    EXPECT_EQ(codexFindEntry(code("unit"), code("drah")), nullptr);
    EXPECT_EQ(events_, (std::vector<Event>{{kRemoving, "unit", "drah"}}));

    // Saved, it becomes a local file.
    e = codexCreateTag(code("unit"), "brand new", &h);
    ASSERT_TRUE(e);
    codexAttach(e, AttachmentKind::Editor, &editor);
    std::FILE* f = codexBeginWrite(e, h);
    ASSERT_TRUE(f);
    std::fputs("content", f);
    ASSERT_TRUE(codexFinishWrite(e, nullptr, true));
    // Saving turns the in-memory tag into a Local instance with a file.
    EXPECT_EQ(e->localInstance->kind, InstanceKind::Local);
    EXPECT_TRUE(pathExists(game_ + "local/units/brand new"));
    codexDetach(e, AttachmentKind::Editor, &editor);
    // Once saved, the entry outlives its last attachment.
    EXPECT_EQ(codexFindTag(code("unit"), code("brne")), e);
    events_.clear();
    codexProcessLocalChanges(false); // the watcher finds the file it already knows
    EXPECT_EQ(events_, (std::vector<Event>{{kAdded, "unit", "brne"}}));
}

TEST_F(CodexTest, ReadingChecksTheArchiveAgain) {
    archive("tags/base", 2, 0, "base", {raw("a", "unit", "aaaa", "payload bytes")});
    reload();
    TagEntry* e = codexFindTag(code("unit"), code("aaaa"));
    std::FILE* f = codexOpenForReading(e, nullptr);
    ASSERT_TRUE(f);
    // Only one read of an entry may be open at a time.
    EXPECT_EQ(codexOpenForReading(e, nullptr), nullptr); // one read at a time
    codexCloseReading(e);
    // At 200 bytes the payload lies past the end. Opening checks the archive again and logs the
    // failure.
    std::filesystem::resize_file(game_ + "tags/base", 200);
    clearLog();
    EXPECT_EQ(codexOpenForReading(e, nullptr), nullptr);
    EXPECT_NE(logChannelText("Codex").find("couldn't read the tag 'a'"), std::string::npos);
}

TEST_F(CodexTest, ArchivesInUseStayOpen) {
    archive("tags/base", 2, 0, "base", {raw("a", "unit", "aaaa", "x")});
    reload();
    TagEntry* e = codexFindTag(code("unit"), code("aaaa"));
    TagAttachment user;
    codexAttach(e, AttachmentKind::SharedResource, &user);
    // A closing archive that still has an attached entry is refused.
    EXPECT_FALSE(codexCloseArchive(codexListArchives(0)));
    EXPECT_EQ(codexArchiveCount(), 1u);
    EXPECT_EQ(codexFindAttachment(e, AttachmentKind::SharedResource), &user);
    codexDetach(e, AttachmentKind::SharedResource, &user);
    EXPECT_TRUE(codexCloseArchive(codexListArchives(0)));
    // Closing drops the entries that existed only in that archive.
    EXPECT_EQ(codexFindEntry(code("unit"), code("aaaa")), nullptr);
}

TEST_F(CodexTest, GroupFoldersMadeLaterAreWatched) {
    reload();
    // Another program makes the folder with its display name after the watch was set.
    local("Sound Lists/chime", raw("chime", "soli", "chim", "x"));
    // Folders created after the watch began, in display-name and mixed-case spellings.
    local("quicktime/MP3/song", raw("song", "quik", "song", "x"));
    codexProcessLocalChanges(true);
    EXPECT_EQ(location("soli", "chim"), "local folder");
    EXPECT_EQ(location("quik", "song"), "local folder");
    // The group's folder path follows the existing "Sound Lists" spelling.
    EXPECT_EQ(tagFolderPath(code("soli")), game_ + "local/Sound Lists/");
}

TEST_F(CodexTest, ListenersAreAddedOnceAndDropped) {
    struct Counter : CodexListener {
        std::vector<CodexChange> heard;
        void codexChanged(CodexChange change, TagEntry*) override { heard.push_back(change); }
    } counter;
    codexAddListener(&counter);
    // A second add of the same listener is ignored, so the notice arrives once.
    codexAddListener(&counter);
    codexNotify(CodexChange::WorkingSetChanged, nullptr);
    EXPECT_EQ(counter.heard, std::vector<CodexChange>{CodexChange::WorkingSetChanged});
    codexDropListener(&counter);
    codexNotify(CodexChange::WorkingSetChanged, nullptr);
    EXPECT_EQ(counter.heard.size(), 1u);
}

TEST_F(CodexTest, ClosingArchivesKeepsEveryOtherTagFindable) {
    // Four-digit zero-padded ids, for example 7 gives "0007". text[5] holds the four digits and
    // the terminator.
    auto id = [](int n) {
        char text[5];
        std::snprintf(text, sizeof text, "%04d", n);
        return std::string(text);
    };
    std::vector<RawTag> first, second;
    // first (type 2) holds 0-499 and second (type 3) holds 250-749. Local files hold 600-649 and
    // beat both.
    for (int n = 0; n < 500; ++n)
        first.push_back(raw("a" + id(n), "unit", id(n), "A"));
    for (int n = 250; n < 750; ++n)
        second.push_back(raw("b" + id(n), "unit", id(n), "B"));
    archive("tags/first", 2, 0, "first", first);
    archive("tags/second", 3, 0, "second", second);
    for (int n = 600; n < 650; ++n)
        local("units/l" + id(n), raw("l" + id(n), "unit", id(n), "L"));
    reload();
    // 0 through 749 gives 750 distinct ids.
    EXPECT_EQ(codexListAllTags().size(), 750u);
    // With first closed, ids 0-249 have no copy left. 250-749 must still be found in second or in
    // the local folder.
    ASSERT_TRUE(codexCloseArchive(codexFindArchiveByName("first")));
    for (int n = 0; n < 750; ++n) {
        TagEntry* e = codexFindTag(code("unit"), code(id(n)));
        if (n < 250) {
            EXPECT_EQ(e, nullptr) << n;
            continue;
        }
        ASSERT_TRUE(e) << n;
        EXPECT_EQ(codexLocationName(e), n >= 600 && n < 650 ? "local folder" : "second") << n;
    }
    // Removes the even local files 600-648, so only odd ids keep a local copy.
    for (int n = 600; n < 650; n += 2)
        std::filesystem::remove(game_ + "local/units/l" + id(n));
    codexProcessLocalChanges(true);
    for (int n = 250; n < 750; ++n) {
        TagEntry* e = codexFindTag(code("unit"), code(id(n)));
        ASSERT_TRUE(e) << n;
        const bool local = n >= 600 && n < 650 && n % 2;
        EXPECT_EQ(codexLocationName(e), local ? "local folder" : "second") << n;
    }
    // Ids 250-749 remain, which is 500 entries.
    EXPECT_EQ(codexListAllEntries().size(), 500u);
}

TEST_F(CodexTest, ANewTagNeverReadsAnotherTagsFile) {
    reload();
    TagHeader h;
    TagEntry* e = codexCreateTag(code("unit"), "dragon", &h);
    ASSERT_TRUE(e);
    TagAttachment editor;
    codexAttach(e, AttachmentKind::Editor, &editor);
    // Another tag's file of the same name appears before the new tag is first saved.
    local("units/dragon", raw("dragon", "unit", "othr", "someone else's payload"));
    // The unsaved tag has no file, so the same-named file of another tag is not opened for it.
    EXPECT_EQ(codexOpenForReading(e, nullptr), nullptr);
    EXPECT_EQ(payloadOf(e), "(unreadable)");
    std::string error;
    // A tag that cannot be read stops the build before any file is made.
    EXPECT_FALSE(buildArchiveFile({e}, 6, "x", "", 100, game_ + "x", &error));
    EXPECT_FALSE(pathExists(game_ + "x"));
    // Saving picks a free name, so the other tag's file stays as it was.
    std::FILE* f = codexBeginWrite(e, h);
    ASSERT_TRUE(f);
    std::fputs("mine", f);
    ASSERT_TRUE(codexFinishWrite(e, nullptr, true));
    EXPECT_EQ(e->localInstance->fileName, "dragon copy");
    EXPECT_EQ(payloadOf(e), "mine");
    EXPECT_EQ(readFileBytes(game_ + "local/units/dragon"),
              tagFileBytes(raw("dragon", "unit", "othr", "someone else's payload")));
    codexDetach(e, AttachmentKind::Editor, &editor);
}

TEST_F(CodexTest, DiscardingANewTagLetsAnArchiveCopyWinAgain) {
    archive("tags/old", 1, 0, "old", {raw("dragon", "unit", "drag", "archived")});
    reload();
    // The id is free while its only copy lies in an inactive archive.
    TagHeader h;
    // The id "drag" is free while its only copy lies in an inactive archive.
    TagEntry* e = codexCreateTag(code("unit"), "dragon", &h);
    ASSERT_TRUE(e);
    EXPECT_EQ(tagCodeString(h.subgroupId), "drag");
    codexSetWorkingSet({codexFindArchiveByName("old")});
    // Once old is active, the new in-memory tag beats its archived copy.
    EXPECT_EQ(location("unit", "drag"), "in memory");
    TagAttachment editor;
    codexAttach(e, AttachmentKind::Editor, &editor);
    events_.clear();
    // Discarding the new tag keeps the entry with its archive copy. Listeners hear Changed, not
    // Removing.
    codexDetach(e, AttachmentKind::Editor, &editor);
    EXPECT_EQ(events_, (std::vector<Event>{{kChanged, "unit", "drag"}}));
    EXPECT_EQ(codexFindTag(code("unit"), code("drag")), e);
    EXPECT_EQ(location("unit", "drag"), "old");
    EXPECT_EQ(payloadOf(e), "archived");

    // Without an active copy the entry goes, and listeners hear of it first.
    codexSetWorkingSet({});
    e = codexCreateTag(code("unit"), "dragon", &h);
    ASSERT_TRUE(e);
    codexAttach(e, AttachmentKind::Editor, &editor);
    events_.clear();
    codexDetach(e, AttachmentKind::Editor, &editor);
    EXPECT_EQ(events_, (std::vector<Event>{{kRemoving, "unit", "drag"}}));
    EXPECT_EQ(codexFindTag(code("unit"), code("drag")), nullptr);
    EXPECT_NE(codexFindEntry(code("unit"), code("drag")), nullptr); // the inactive copy stays
}

TEST_F(CodexTest, ACopyOutsideItsArchiveIsLeftOutSoASoundCopyWins) {
    archive("tags/base", 3, 0, "base", {raw("t", "unit", "same", "sound copy")});
    RawTag broken = raw("t", "unit", "same", "broken");
    // The offset puts this copy's payload far past the end of the archive file.
    broken.offsetOverride = 0x7FFFFF00;
    archive("plugins/broken", 6, 100, "broken", {broken, raw("u", "unit", "good", "fine")});
    reload();
    // The archive still loads, and only the bad copy is left out.
    EXPECT_EQ(codexArchiveCount(), 2u);
    EXPECT_EQ(location("unit", "same"), "base");
    EXPECT_EQ(payloadOf(codexFindTag(code("unit"), code("same"))), "sound copy");
    // The other tag of the same archive is still used.
    EXPECT_EQ(location("unit", "good"), "broken");
    EXPECT_NE(logChannelText("Codex").find(game_ + "plugins/broken': the tag 't' ('unit' 'same') "
                                                   "lies outside the archive"),
              std::string::npos)
        << logChannelText("Codex");
}

TEST_F(CodexTest, ALocalOnlyTagInUseOutlivesItsFile) {
    local("units/mine", raw("mine", "unit", "mine", "x"));
    reload();
    TagEntry* e = codexFindTag(code("unit"), code("mine"));
    ASSERT_TRUE(e);
    TagAttachment editor;
    codexAttach(e, AttachmentKind::Editor, &editor);
    std::filesystem::remove(game_ + "local/units/mine");
    codexProcessLocalChanges(true);
    // Listeners hear Removing when the file goes, but the held entry stays until it is detached.
    EXPECT_EQ(events_, (std::vector<Event>{{kRemoving, "unit", "mine"}}));
    EXPECT_EQ(codexFindEntry(code("unit"), code("mine")), e); // the editor still holds it
    EXPECT_EQ(codexFindTag(code("unit"), code("mine")), nullptr);
    codexDetach(e, AttachmentKind::Editor, &editor);
    EXPECT_EQ(codexFindEntry(code("unit"), code("mine")), nullptr);
}

TEST_F(CodexTest, NamedPipesInTheGameFolderNeverStopTheProgram) {
    archive("tags/base", 2, 0, "base", {raw("pipe", "unit", "pipe", "archived")});
    local("units/mine", raw("mine", "unit", "mine", "local"));
    std::filesystem::create_directories(game_ + "plugins");
    // A pipe in each folder the Codex reads.
    for (const char* pipe : {"local/units/pipe", "tags/pipe", "plugins/pipe"})
        ASSERT_EQ(::mkfifo((game_ + pipe).c_str(), 0666), 0) << pipe;
    // A read that waits for a writer would hang here; the alarm ends the test instead.
    struct Alarm {
        // If a read blocks, the alarm's signal ends the process after 60 seconds instead of
        // letting the run hang.
        Alarm() { ::alarm(60); }
        ~Alarm() { ::alarm(0); }
    } alarm;
    reload();
    // The pipe in tags/ is not counted as an archive.
    EXPECT_EQ(codexArchiveCount(), 1u);
    EXPECT_EQ(location("unit", "pipe"), "base");
    EXPECT_EQ(location("unit", "mine"), "local folder");
    std::string error;
    EXPECT_FALSE(readArchive(game_ + "tags/pipe", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    TagHeader h;
    std::vector<uint8_t> payload;
    EXPECT_FALSE(readTagFileBytes(game_ + "tags/pipe", h, payload, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    // A pipe of the new tag's name is no tag file; saving picks a free name beside it.
    TagEntry* e = codexCreateTag(code("unit"), "pipe", &h);
    ASSERT_TRUE(e);
    std::FILE* f = codexBeginWrite(e, h);
    ASSERT_TRUE(f);
    std::fputs("new", f);
    ASSERT_TRUE(codexFinishWrite(e, nullptr, true));
    // The pipe holds the name "pipe", so the save goes to "pipe copy".
    EXPECT_EQ(e->localInstance->fileName, "pipe copy");

    // A local file replaced by a pipe behind the Codex's back is not read, nor rewritten.
    TagEntry* mine = codexFindTag(code("unit"), code("mine"));
    std::filesystem::remove(game_ + "local/units/mine");
    ASSERT_EQ(::mkfifo((game_ + "local/units/mine").c_str(), 0666), 0);
    EXPECT_EQ(codexOpenForReading(mine, nullptr), nullptr);
    EXPECT_EQ(codexChangeTagInfo(mine, code("mnew"), nullptr), nullptr);
    // Processing the folder with a pipe in place of a tag file must also return.
    codexProcessLocalChanges(true);
}

TEST_F(CodexTest, TheIdThatMeansNoneIsNeverIndexed) {
    // The id this test names none.
    const std::string none = "\xff\xff\xff\xff";
    archive("tags/base", 2, 0, "base",
            {raw("nobody", "unit", none, "archived"), raw("a", "unit", "aaaa", "kept")});
    local("units/nobody", raw("nobody", "unit", none, "local"));
    reload();
    // Nothing could ever look such a tag up, and the watch could not follow its file.
    EXPECT_EQ(codexListAllEntries().size(), 1u);
    EXPECT_EQ(location("unit", "aaaa"), "base");
    ASSERT_EQ(codexArchiveCount(), 1u);
    // The archive counts the tag it left out.
    EXPECT_EQ(codexListArchives(0)->skippedTags, 1u);
    EXPECT_NE(logChannelText("Codex").find("'nobody'"), std::string::npos);
    std::filesystem::remove(game_ + "local/units/nobody");
    codexProcessLocalChanges(true);
    EXPECT_EQ(codexListAllEntries().size(), 1u);
    // Removing a file that was never indexed sends no events.
    EXPECT_TRUE(events_.empty());
}

TEST_F(CodexTest, AFileRenamedOnDiskStaysIndexedWhicheverWayItsNameSorts) {
    // The watch reports names in order, so a new name that sorts first is seen added
    // before the old one is seen gone.
    struct Case {
        const char* from;
        const char* to;
    } cases[] = {{"zulu", "alpha"}, {"alpha", "zulu"}};
    for (const Case& c : cases) {
        // Starts each case from an empty local folder.
        std::filesystem::remove_all(game_ + "local");
        local(std::string("units/") + c.from, raw("walker", "unit", "walk", "payload"));
        reload();
        clearLog();
        std::filesystem::rename(game_ + "local/units/" + c.from, game_ + "local/units/" + c.to);
        codexProcessLocalChanges(true);
        TagEntry* e = codexFindTag(code("unit"), code("walk"));
        ASSERT_TRUE(e) << c.to;
        EXPECT_EQ(e->localInstance->fileName, c.to);
        EXPECT_EQ(payloadOf(e), "payload") << c.to;
        // A rename in either direction must leave nothing in the log.
        EXPECT_EQ(logChannelText("Codex"), "") << c.to;
        // The file under its new name is followed from now on.
        std::filesystem::remove(game_ + "local/units/" + c.to);
        codexProcessLocalChanges(true);
        EXPECT_EQ(codexFindEntry(code("unit"), code("walk")), nullptr) << c.to;
    }
}

namespace {

// What the index holds of the local folder: one line per local instance.
std::vector<std::string> localIndex() {
    // One line per local instance in the form group, id, quoted file name, tag name, payload size.
    // For example, "text cred 'credits' credits 11", where "the credits" is 11 bytes.
    std::vector<std::string> lines;
    for (TagEntry* e : codexListLocalTags()) {
        const TagInstance* local = e->localInstance;
        lines.push_back(tagCodeString(e->group) + " " + tagCodeString(e->subgroupId) + " '" +
                        local->fileName + "' " + local->header.nameString() + " " +
                        std::to_string(local->header.size));
    }
    return lines;
}

// Gives every file of a folder the same modification time, so that only the file behind a
// name tells a swap apart.
void sameTimes(const std::string& folder) {
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        // Sets both the access and modification times to one fixed value. The result of the call
        // is not checked.
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, item.path().c_str(), times, 0);
    }
}

} // namespace

TEST_F(CodexTest, RenamesOutsideEndWithTheIndexOfAFreshLoad) {
    // Each case starts from the same four files, renames some of them in one go (as a
    // script would between two polls) and compares the watched index with a fresh load.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> moves; // in order: from, to
    } cases[] = {
        {"swap of two names",
         {{"credits", "swap.tmp"}, {"Read Me", "credits"}, {"swap.tmp", "Read Me"}}},
        {"rotation of three names",
         {{"alpha", "t"}, {"credits", "alpha"}, {"Read Me", "credits"}, {"t", "Read Me"}}},
        {"rotation the other way",
         {{"Read Me", "t"}, {"credits", "Read Me"}, {"alpha", "credits"}, {"t", "alpha"}}},
        {"rename onto a name that sorts earlier", {{"zulu", "alpha"}}},
        {"rename onto a name that sorts later", {{"alpha", "zulu"}}},
        {"rename to a new name that sorts first", {{"zulu", "aardvark"}}},
        {"swap, then one of them away",
         {{"credits", "swap.tmp"},
          {"Read Me", "credits"},
          {"swap.tmp", "Read Me"},
          {"credits", "zz"}}},
    };
    const std::string folder = game_ + "local/text/";
    for (const Case& c : cases) {
        std::filesystem::remove_all(game_ + "local");
        local("text/credits", raw("credits", "text", "cred", "the credits"));
        local("text/Read Me", raw("Read Me", "text", "read", "read me!"));
        local("text/alpha", raw("alpha", "text", "alph", "first"));
        local("text/zulu", raw("zulu", "text", "zulu", "last"));
        // Equal times mean the watch can tell renamed files apart only by the file behind each
        // name.
        sameTimes(folder);
        reload();
        clearLog();
        // All moves happen before a single poll, so the watch sees only the end state.
        for (const auto& [from, to] : c.moves)
            std::filesystem::rename(folder + from, folder + to);
        codexProcessLocalChanges(true);
        const std::vector<std::string> watched = localIndex();
        EXPECT_EQ(logChannelText("Codex"), "") << c.what;
        // A fresh load is the reference the watched index must match.
        reload();
        EXPECT_EQ(watched, localIndex()) << c.what;
    }
}

TEST_F(CodexTest, ARandomRunOfRenamesAndCopiesEndsWithTheIndexOfAFreshLoad) {
    const std::string folder = game_ + "local/text/";
    const char* names[] = {"a", "B", "c", "d d", "E", "f", "g.tmp"};
    local("text/a", raw("a", "text", "aaaa", "1"));
    local("text/B", raw("B", "text", "bbbb", "22"));
    local("text/c", raw("c", "text", "cccc", "333"));
    local("text/d d", raw("d d", "text", "dddd", "4444"));
    local("text/E", raw("E", "text", "eeee", "55555"));
    reload();
    // A fixed seed makes every run take the same steps.
    uint32_t seed = 12345;
    // Advances a linear congruential state and returns a value in 0..n-1 taken from its upper
    // bits.
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 60; ++round) {
        // A few polls, each after a few renames; now and then a copy makes a duplicate id
        // or a re-created file brings a lost tag back.
        for (int poll = 0; poll < 3; ++poll) {
            // One to three moves before each poll, and three polls per round.
            for (uint32_t step = 0, steps = 1 + next(3); step < steps; ++step) {
                const std::string from = folder + names[next(7)], to = folder + names[next(7)];
                // Skips a move whose source is gone or whose target is the source itself.
                if (!std::filesystem::exists(from) || from == to)
                    continue;
                // About one move in five copies instead of renaming, which can leave two files
                // with one id.
                if (next(5) == 0)
                    std::filesystem::copy_file(from, to,
                                               std::filesystem::copy_options::overwrite_existing);
                else
                    std::filesystem::rename(from, to);
            }
            // Equal times again, so each poll must work from the files alone.
            sameTimes(folder);
            codexProcessLocalChanges(true);
        }
        // About one round in four brings back id aaaa through a new file "f", possibly next to an
        // existing copy.
        if (next(4) == 0)
            local("text/f", raw("f", "text", "aaaa", "back!!")); // sizes tell every file apart
        codexProcessLocalChanges(true);
        const std::vector<std::string> watched = localIndex();
        reload();
        // ASSERT stops at the first round where the watched and fresh indexes differ.
        ASSERT_EQ(watched, localIndex()) << "round " << round;
    }
}

TEST_F(CodexTest, ALocalFolderReadOnceIsIndexedAsTheWatchIndexesIt) {
    // A one-shot command reads the local folder without the watch; everything the index,
    // the listeners and the user are told must be the same.
    archive("tags/base", 2, 0, "base", {raw("Dragon", "unit", "drag", "archived")});
    localFolderOfEveryKind();
    // The last row of the group table is the group of the song file in the folder of every kind.
    const TagGroupRow& mp3 = tagGroupRowAt(kTagGroupCount - 1);
    const std::string stale = game_ + "local/text/" + kTemporaryPrefix + "1-stale";

    struct Load {
        std::vector<std::string> index, unreadable;
        std::string log;
        std::vector<Event> events;
        bool staleSwept;
    };
    auto load = [&](bool watch) {
        // The stale file is written again before each load because the first load sweeps it away.
        writeFile(stale, text("half a tag"));
        std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() -
                                                    std::chrono::hours(2));
        clearLog();
        events_.clear();
        // The watch setting applies to this reload only, and is turned back on for the next one
        // and the later poll.
        codexSetLocalFolderWatch(watch);
        codexReloadFolder(game_);
        codexSetLocalFolderWatch(true);
        return Load{localIndex(), codexUnreadableLocalFiles(), logChannelText("Codex"), events_,
                    !std::filesystem::exists(stale)};
    };
    // The same folder is loaded twice, once watched and once read only once. Everything reported
    // must match.
    const Load watched = load(true);
    const Load once = load(false);
    EXPECT_EQ(once.index, watched.index);
    EXPECT_EQ(once.unreadable, watched.unreadable);
    EXPECT_EQ(once.log, watched.log);
    EXPECT_EQ(once.events, watched.events);
    EXPECT_TRUE(once.staleSwept && watched.staleSwept);

    // What both agree on is the folder's real content.
    EXPECT_EQ(once.index, (std::vector<std::string>{
                              tagCodeString(mp3.code) + " song 'song' song 5",
                              "text cred 'credits' credits 11", "unit drag 'Dragon' Dragon 10",
                              "unit dupe 'Alpha' Alpha 1", "unit tovm 'tov' tov 19"}));
    // The text file, the pipe, the tag of another group and the short file; a broken link
    // is not listed, a folder is not read.
    EXPECT_EQ(once.unreadable.size(), 4u);
    // The log reports the duplicates, including the link to Alpha, the tag without a usable id and
    // the reference tag in the wrong folder.
    for (const char* said :
         {"'first' and 'Alpha' have the same tagids", "'zz link' and 'Alpha' have the same tagids",
          "no usable id", "a 'Collection References' file"})
        EXPECT_NE(once.log.find(said), std::string::npos) << said;
    // The local Dragon beats the archive copy.
    EXPECT_EQ(location("unit", "drag"), "local folder");
    // Five tags added (the working set is chosen after the local folder is read), then the
    // working set.
    ASSERT_EQ(once.events.size(), 6u);
    EXPECT_EQ(once.events[0].kind, kAdded);
    EXPECT_EQ(once.events[5].kind, kWorkingSet);

    // Nothing is kept for a poll to compare with: a change after a one-shot load is not seen.
    std::filesystem::remove(game_ + "local/Units/Alpha");
    events_.clear();
    codexProcessLocalChanges(true);
    EXPECT_TRUE(events_.empty());
}
