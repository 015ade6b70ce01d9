// Recovery copies of the editors' unsaved work, driven like the main loop drives them, over
// a copy of the sample game folder: when copies are taken, that each is what the editor's
// save writes, what removes them, and the start-up box that offers the copies of a run
// that was killed (abandonRecovery stands for the kill). Also the session's windows.
#include "editors/windows/recoverykeeper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

#include "base/fileutil.h"
#include "base/log.h"
#include "base/prefs.h"
#include "collections/windows/collectioneditor.h"
#include "editors/detailtexture.h"
#include "editors/recovery.h"
#include "editors/windows/detailmapeditor.h"
#include "editors/windows/detailtextureeditor.h"
#include "editors/windows/session.h"
#include "editors/windows/texteditor.h"
#include "tests/editorwindows/windows_fixture.h"
#include "ui/textfield.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

constexpr TagGroupCode kText = makeTagCode("text");
constexpr SubgroupId kCredits = makeTagCode("cred");

std::vector<uint8_t> fileBytes(const std::string& path) {
    return test::readFileBytes(path);
}

class RecoveryWindows : public test::WindowsFixture {
  protected:
    void SetUp() override {
        WindowsFixture::SetUp();
        // SetUp stops the test when recovery cannot start in the fixture's own temporary folder,
        // since every check below reads that folder. Each test begins with no copies and no lock
        // left by an earlier test.
        ASSERT_TRUE(startRecovery(folder_.path()));
        // With an interval of 10 a copy follows changes at most once per 10 units of the clock
        // ui_->advance moves. In ACopyFollowsChangesAtMostOncePerInterval, advance(5) still finds
        // the first copy, and advance(6) more, 11 in all, takes a new one.
        setRecoveryInterval(10);
    }
    void TearDown() override {
        // Recovery is ended before the base fixture tears down, the reverse of the order SetUp
        // started them in.
        endRecovery();
        WindowsFixture::TearDown();
    }
    // One pass of the main loop after a step that drew nothing, the copies written.
    void idleStep() {
        // The true argument stands for a pass that drew nothing; with false no copy is taken, as
        // the first test shows. finishRecoveryWrites then lets any copy being written land before
        // a test reads the folder.
        keepRecoveryCopies(true);
        finishRecoveryWrites();
    }
    // The bytes of the editor's copy ("" without one).
    std::vector<uint8_t> copyOf(const TagEditor* editor) {
        // The stem is empty while the editor has no copy. Otherwise stem + ".rec" is the record,
        // and the record names the data file holding the tag bytes.
        const std::string stem = recoveryStemOf(editor);
        // A missing copy, an unreadable record and one that does not parse all give an empty
        // vector, so tests cannot tell these apart from here.
        if (stem.empty())
            return {};
        std::string text, error;
        RecoveryRecord record;
        if (!readWholeFile(folder_ / (stem + ".rec"), text) ||
            !parseRecoveryRecord(text, record, error))
            return {};
        return fileBytes(folder_ / record.dataFile);
    }
    std::vector<std::string> recoveryFiles() {
        std::vector<std::string> names;
        // Only regular files other than the lock are listed. The "damaged/" subfolder is therefore
        // not counted, and ADamagedCopyIsNamedAndKeptAside can expect an empty list while the
        // damaged files still exist.
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            if (entry.is_regular_file() && entry.path().extension() != ".lock")
                names.push_back(entry.path().filename().string());
        return names;
    }
    TextEditor* openCredits() { return dynamic_cast<TextEditor*>(open(kText, kCredits)); }
    std::string creditsPath() { return tagFilePath(kText, "credits"); }
    // What a save of the editor writes, from its own tag file afterwards.
    std::vector<uint8_t> savedBytes(TagEditor* editor) {
        // saveCommand returns 1 for a save that went through. A save refused by its read-back
        // returns 0, as EachEditorsCopyIsWhatItsSaveWrites checks.
        EXPECT_EQ(editor->saveCommand(), 1);
        TagHeader header;
        EXPECT_TRUE(editor->recoveryHeader(header));
        // The saved file is found again through the codex from the editor's header rather than by
        // name. This covers tags, such as the detail map's, whose file lies in another group than
        // the one opened.
        TagEntry* entry = codexFindTag(header.group, header.subgroupId);
        // Without a local instance there is no local file to read, so the helper returns empty and
        // the comparing test fails.
        if (!entry || !entry->localInstance)
            return {};
        return fileBytes(tagFilePath(header.group, entry->localInstance->fileName));
    }
    // Ends as a killed run, closes the windows without their questions, and starts again.
    void killAndRestart() {
        // abandonRecovery leaves the copies and records in place, as a killed run would. The
        // copies are therefore found when recovery starts again over the same folder.
        abandonRecovery();
        for (TagEditor* editor : openEditors())
            editor->setModified(false);
        closeAllEditors();
        // processDeletions makes the closed windows actually go, so the next start sees no open
        // editors.
        processDeletions();
        ASSERT_TRUE(startRecovery(folder_.path()));
        setRecoveryInterval(10);
    }

    test::TempFolder folder_{"recovery-windows"};
};

TEST_F(RecoveryWindows, ACopyFollowsChangesAtMostOncePerInterval) {
    TextEditor* editor = openCredits();
    ASSERT_NE(editor, nullptr);
    idleStep();
    EXPECT_TRUE(recoveryFiles().empty()) << "nothing to keep while unmodified";

    ui_->type("One. ");
    // Not while the program is busy drawing, until one interval has passed.
    keepRecoveryCopies(false);
    finishRecoveryWrites();
    EXPECT_TRUE(copyOf(editor).empty());
    idleStep();
    const std::vector<uint8_t> first = copyOf(editor);
    // The tag payload begins at byte 64. The typed words are the first payload bytes, so "One. "
    // fills bytes 64 to 68.
    ASSERT_GT(first.size(), 64u);
    EXPECT_EQ(std::string(first.begin() + 64, first.begin() + 69), "One. ");

    ui_->type("Two. ");
    // 5 units is under the interval of 10, so the idle step after it must keep the first copy
    // unchanged.
    ui_->advance(5);
    idleStep();
    EXPECT_EQ(copyOf(editor), first) << "a second copy within the interval";
    ui_->advance(6);
    idleStep();
    const std::vector<uint8_t> second = copyOf(editor);
    EXPECT_EQ(std::string(second.begin() + 64, second.begin() + 74), "One. Two. ");
    // Each copy is two files, the tag bytes and its .rec record.
    EXPECT_EQ(recoveryFiles().size(), 2u) << "one tag file and its record";

    // A save removes the copy.
    EXPECT_EQ(savedBytes(editor), second);
    // The save happens inside savedBytes; the next idle step is what removes the now-saved copy.
    idleStep();
    EXPECT_TRUE(recoveryFiles().empty());
}

TEST_F(RecoveryWindows, EachEditorsCopyIsWhatItsSaveWrites) {
    // With interval 0 every idle step with unsaved changes writes a copy, so the test does not
    // need to advance the clock.
    setRecoveryInterval(0);
    const struct {
        const char* what;
        TagGroupCode group;
        SubgroupId id;
        // checkedByte uses the same offsets as the planted-fault cases in the read-back tests: 352
        // for the collection, the payload header size for the texture, 256 + 128 * 64 for the
        // detail map.
        size_t checkedByte; // a payload byte the save's read-back compares
        std::function<void(TagEditor*)> edit;
    } cases[] = {
        {"text", kText, kCredits, 0, [&](TagEditor*) { ui_->type("Typed. "); }},
        {"collection: a bitmap deleted", kGroupCollection, makeTagCode("sswm"),
         352, // colour table entry 0, red
         [](TagEditor* e) {
             auto* editor = dynamic_cast<CollectionEditor*>(e);
             ASSERT_NE(editor, nullptr);
             // Deleting bitmap 1 needs at least two bitmaps.
             ASSERT_GT(editor->collection().bitmapCount(), 1);
             editor->collection().deleteBitmap(editor->collection().bitmapAt(1));
             // The change notice is what marks the window modified; the direct deletion alone is
             // not checked to do so.
             editor->collectionChanged(nullptr, CollectionChange::Bitmaps);
         }},
        {"detail texture: mean-centred", kGroupDetailTexture, makeTagCode("gras"),
         kDetailTexturePayloadHeaderSize,
         [](TagEditor* e) { dynamic_cast<DetailTextureEditor*>(e)->meanCenterRgbCommand(); }},
        {"detail map: a stroke", kGroupMesh, makeTagCode("hill"),
         256 + 128 * 64, // the first value of the vertex map
         [](TagEditor* e) {
             auto* editor = dynamic_cast<DetailMapEditor*>(e);
             ASSERT_NE(editor, nullptr);
             Brush brush;
             brush.value = 3;
             brush.radius = 3;
             editor->mapChanged(editor->editing().beginStroke(10, 10, brush, true));
             editor->mapChanged(editor->editing().strokeTo(20, 14, brush));
             // No copy in the middle of a stroke.
             EXPECT_TRUE(editor->gestureActive());
             keepRecoveryCopies(true);
             finishRecoveryWrites();
             EXPECT_TRUE(recoveryStemOf(editor).empty());
             // endStroke closes the gesture, and mapChanged with an empty change tells the editor
             // so. Only then may the idle step in the loop take the copy.
             editor->editing().endStroke();
             editor->mapChanged({});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TagEditor* editor = open(c.group, c.id);
        ASSERT_NE(editor, nullptr);
        c.edit(editor);
        ASSERT_TRUE(editor->isModified());
        idleStep();
        const std::vector<uint8_t> copy = copyOf(editor);
        ASSERT_FALSE(copy.empty());
        {
            // A save its read-back refuses (a writer fault planted after the writing) leaves
            // the window modified and its copy as it was.
            ::setenv("KEL_TEST_TRACE", (folder_ / "trace").c_str(), 1);
            ::setenv("KEL_TEST_CORRUPT_SAVE", std::to_string(c.checkedByte).c_str(), 1);
            // The queued "OK" answers the error box the refused save shows.
            ui_->answer("OK");
            // The fault inverts one payload byte after writing, so the read-back refuses the save
            // and saveCommand returns 0.
            EXPECT_EQ(editor->saveCommand(), 0);
            ::unsetenv("KEL_TEST_CORRUPT_SAVE");
            ::unsetenv("KEL_TEST_TRACE");
            ASSERT_FALSE(seen().empty());
            EXPECT_NE(seen().back().text.find("would not read back"), std::string::npos)
                << seen().back().text;
            ui_->boxes.clear();
            EXPECT_TRUE(editor->isModified());
            idleStep();
            // Even with interval 0 the idle step must leave the copy byte for byte as it was,
            // since the refused save changed nothing in the editor's work.
            EXPECT_EQ(copyOf(editor), copy);
            // The fault's trace file lies in the recovery folder. Left there, recoveryFiles would
            // list it, and the emptiness check after the save would fail.
            fs::remove(folder_ / "trace");
        }
        // A save without the fault must write exactly the copy's bytes, so a restored copy matches
        // what a save would have written.
        EXPECT_EQ(copy, savedBytes(editor)) << "the copy is what the read-back passes";
        idleStep();
        EXPECT_TRUE(recoveryFiles().empty());
        editor->close(1);
        processDeletions();
    }
}

// A large detail texture is written beside the editing from a copy of its image taken
// when the copy begins: what the editor does meanwhile is not in it, and a save made
// before the writer is done leaves nothing of it behind.
TEST_F(RecoveryWindows, ALargeTexturesCopyHoldsTheImageOfItsStart) {
    setRecoveryInterval(0);
    // A 1024 by 1024 RGB image holds 3 MiB of pixel bytes.
    Image noise = Image::make(1024, 1024, PixelFormat::Rgb);
    uint32_t seed = 1;
    for (uint8_t& value : noise.pixels)
        value = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    clipboard_.setImage(noise);
    auto* editor =
        dynamic_cast<DetailTextureEditor*>(open(kGroupDetailTexture, makeTagCode("gras")));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->pasteImage(), ImageChange::Done);
    // savedBytes also saves, so the editor is unmodified again until the mean-centring below
    // changes it.
    const std::vector<uint8_t> pasted = savedBytes(editor);
    ASSERT_GT(pasted.size(), 512u * 1024) << "large enough to be written beside the editing";

    editor->meanCenterRgbCommand();
    const RgbImage centred = editor->texture()->data.image;
    // The copy begins here from the centred image. The paste of a uniform image of value 77 below
    // happens while it is being written.
    keepRecoveryCopies(true); // begins the copy
    noise.pixels.assign(noise.pixels.size(), 77);
    clipboard_.setImage(noise);
    ASSERT_EQ(editor->pasteImage(), ImageChange::Done); // meanwhile
    finishRecoveryWrites();
    const std::vector<uint8_t> copy = copyOf(editor);
    ASSERT_GT(copy.size(), 64u);
    DetailTextureData data;
    std::string error;
    // The copy's payload starts after its 64 leading bytes, so it is decoded from there.
    ASSERT_TRUE(readDetailTexturePayload(copy.data() + 64, copy.size() - 64, data, error)) << error;
    EXPECT_TRUE(data.image == centred) << "the copy holds the image the copy began with";

    // The next copy takes the later image; a save while it is written leaves no file.
    keepRecoveryCopies(true);
    // This save happens while the second copy is still being written. The idle step after it must
    // still leave no file behind.
    savedBytes(editor);
    idleStep();
    EXPECT_TRUE(recoveryFiles().empty());
}

TEST_F(RecoveryWindows, ClosingWithoutSavingRemovesTheCopy) {
    TextEditor* editor = openCredits();
    ui_->type("Never kept. ");
    idleStep();
    ASSERT_FALSE(copyOf(editor).empty());
    // "Discard" answers the "Save?" box the close raises, and the close removes the copy.
    answer({"Discard"});
    editor->close(1);
    processDeletions();
    idleStep();
    EXPECT_TRUE(recoveryFiles().empty());
    EXPECT_EQ(seen().back().title, "Save?");
}

TEST_F(RecoveryWindows, AQuitSignalWritesEveryModifiedEditorsLastChange) {
    TextEditor* credits = openCredits();
    ui_->type("Signal. ");
    idleStep();
    // The typing comes within the interval of the last copy, so no idle step writes it. Only
    // writeRecoveryCopiesNow below does.
    ui_->type("Later. "); // within the interval: no copy yet
    idleStep();
    TagEditor* readMe = open(kText, makeTagCode("read"));
    ASSERT_NE(readMe, nullptr);
    ui_->type("Second window. ");
    // writeRecoveryCopiesNow ignores the interval and writes every modified editor's copy. This
    // includes readMe, which never had an idle step.
    writeRecoveryCopiesNow();
    const std::vector<uint8_t> a = copyOf(credits), b = copyOf(readMe);
    ASSERT_GT(a.size(), 79u);
    // "Signal. Later. " and "Second window. " are 15 characters each, bytes 64 to 78 of each copy.
    EXPECT_EQ(std::string(a.begin() + 64, a.begin() + 79), "Signal. Later. ");
    ASSERT_GT(b.size(), 79u);
    EXPECT_EQ(std::string(b.begin() + 64, b.begin() + 79), "Second window. ");
}

TEST_F(RecoveryWindows, RestoreOpensTheEditorWithTheRecoveredWork) {
    TextEditor* editor = openCredits();
    ui_->type("Recovered. ");
    idleStep();
    const std::vector<uint8_t> copy = copyOf(editor);
    const std::string text = editor->field()->text();
    const std::vector<uint8_t> disk = fileBytes(creditsPath());
    killAndRestart();

    // The answer is queued before offerRecoveredWork shows the box.
    answer({"Restore"});
    offerRecoveredWork();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].title, "Recover Unsaved Work");
    EXPECT_EQ(seen()[0].text.rfind("Kel ended before this work was saved:\n'credits', Text "
                                   "Editor, today at ",
                                   0),
              0u)
        << seen()[0].text;
    EXPECT_EQ(seen()[0].buttons, (std::vector<std::string>{"Restore", "Discard", "Later"}));
    ASSERT_EQ(openEditors().size(), 1u);
    auto* restored = dynamic_cast<TextEditor*>(openEditors()[0]);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->isModified());
    EXPECT_EQ(restored->field()->text(), text);
    EXPECT_EQ(fileBytes(creditsPath()), disk) << "the disk waits for a save";
    // The copy is the restored editor's own now: still there until a save.
    EXPECT_EQ(copyOf(restored), copy);
    // Saving the restored editor writes the recovered bytes, and the idle step after it removes
    // the copy.
    EXPECT_EQ(savedBytes(restored), copy);
    idleStep();
    EXPECT_TRUE(recoveryFiles().empty());
    // Nothing is offered again.
    offerRecoveredWork();
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(RecoveryWindows, ARowSaysWhenTheTagChangedOnDiskMeanwhile) {
    TextEditor* editor = openCredits();
    ui_->type("Mine. ");
    idleStep();
    const std::vector<uint8_t> copy = copyOf(editor);
    killAndRestart();
    // Another program writes the tag between the kill and the start.
    TagHeader header = codexGetHeader(codexFindTag(kText, kCredits));
    std::string error;
    const std::string theirs = "Theirs.";
    // Writing other bytes under the same header stands for another program changing the tag
    // between the kill and the start.
    ASSERT_TRUE(writeTagFileBytes(creditsPath(), header,
                                  std::vector<uint8_t>(theirs.begin(), theirs.end()), error));
    // The codex takes in the change on disk before the offer, so the offer can tell the tag
    // changed since the copy.
    codexProcessLocalChanges(true);
    const std::vector<uint8_t> disk = fileBytes(creditsPath());

    answer({"Restore"});
    offerRecoveredWork();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_NE(seen()[0].text.find("'credits', Text Editor, today at "), std::string::npos);
    EXPECT_NE(seen()[0].text.find(": its tag file has changed on disk since; the disk's version "
                                  "stays until you save"),
              std::string::npos)
        << seen()[0].text;
    ASSERT_EQ(openEditors().size(), 1u);
    TagEditor* restored = openEditors()[0];
    EXPECT_TRUE(restored->isModified());
    // Restoring does not write the disk; only the save below replaces "Theirs." with the copy.
    EXPECT_EQ(fileBytes(creditsPath()), disk);
    EXPECT_EQ(savedBytes(restored), copy);
}

TEST_F(RecoveryWindows, LaterKeepsTheCopiesAndDiscardRemovesThem) {
    openCredits();
    ui_->type("Kept. ");
    idleStep();
    killAndRestart();
    answer({"Later"});
    offerRecoveredWork();
    EXPECT_TRUE(openEditors().empty());
    // "Later" leaves both the tag copy and its record for the next start.
    EXPECT_EQ(recoveryFiles().size(), 2u);
    killAndRestart();
    answer({"Discard"});
    offerRecoveredWork();
    // After "Later" the same work is offered again at the next start, hence a second box.
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1].title, "Recover Unsaved Work");
    EXPECT_TRUE(openEditors().empty());
    EXPECT_TRUE(recoveryFiles().empty());
    EXPECT_NE(logChannelText("Recovery").find("recovery copy of 'credits' discarded"),
              std::string::npos);
}

TEST_F(RecoveryWindows, ADamagedCopyIsNamedAndKeptAside) {
    TextEditor* editor = openCredits();
    ui_->type("Damaged. ");
    idleStep();
    const std::string stem = recoveryStemOf(editor);
    const size_t size = copyOf(editor).size();
    killAndRestart();
    // Cut short, as a full disk would leave it.
    std::string data;
    for (const std::string& name : recoveryFiles())
        if (name.size() > 4 && name.substr(name.size() - 4) == ".tag")
            data = name;
    ASSERT_FALSE(data.empty());
    // Cutting the file to 70 bytes leaves the 64 leading bytes and 6 payload bytes. The message
    // below states 70 of the original size.
    fs::resize_file(folder_ / data, 70);

    answer({"OK"});
    offerRecoveredWork();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].title, "Recover Unsaved Work");
    EXPECT_EQ(seen()[0].text, "Damaged recovery files were kept aside in '" + folder_.path() +
                                  "damaged/':\n'" + stem +
                                  ".rec': truncated: its tag file holds 70 of " +
                                  std::to_string(size) + " bytes.");
    EXPECT_EQ(seen()[0].buttons, std::vector<std::string>{"OK"});
    // The damaged files move into "damaged/", which recoveryFiles does not list.
    EXPECT_TRUE(recoveryFiles().empty());
    EXPECT_TRUE(fs::exists(folder_ / ("damaged/" + data)));
    EXPECT_TRUE(openEditors().empty());
}

TEST_F(RecoveryWindows, AGoneTagComesBackAsAFileOfTheLocalFolder) {
    // "Read Me" lies in the local folder only.
    const SubgroupId readMe = makeTagCode("read");
    TagEditor* editor = open(kText, readMe);
    ASSERT_NE(editor, nullptr);
    ui_->type("Orphan. ");
    idleStep();
    const std::vector<uint8_t> copy = copyOf(editor);
    killAndRestart();
    const std::string path = tagFilePath(kText, "Read Me");
    // Removing the file and processing local changes takes "Read Me" out of the codex, as the
    // assertion after checks.
    fs::remove(path);
    codexProcessLocalChanges(true);
    ASSERT_EQ(codexFindTag(kText, readMe), nullptr);

    answer({"Restore"});
    offerRecoveredWork();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_NE(seen()[0].text.find("the tag is no longer in the game folder; Restore puts it in "
                                  "the local folder"),
              std::string::npos);
    // Restore writes the copy as the tag's file in the local folder and opens no editor.
    EXPECT_EQ(fileBytes(path), copy);
    EXPECT_NE(codexFindTag(kText, readMe), nullptr);
    EXPECT_TRUE(openEditors().empty());
    EXPECT_TRUE(recoveryFiles().empty());
}

TEST_F(RecoveryWindows, ARestoredCollectionHasNoSavedStateToUndoBackTo) {
    setRecoveryInterval(0);
    auto* editor = dynamic_cast<CollectionEditor*>(open(kGroupCollection, makeTagCode("swar")));
    ASSERT_NE(editor, nullptr);
    const int bitmaps = editor->collection().bitmapCount();
    // Interval 0 lets the idle step below copy this deletion at once.
    editor->collection().deleteBitmap(editor->collection().bitmapAt(0));
    editor->collectionChanged(nullptr, CollectionChange::Bitmaps);
    idleStep();
    killAndRestart();
    answer({"Restore"});
    offerRecoveredWork();
    ASSERT_EQ(openEditors().size(), 1u);
    auto* restored = dynamic_cast<CollectionEditor*>(openEditors()[0]);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->collection().bitmapCount(), bitmaps - 1);
    EXPECT_TRUE(restored->isModified());
    // The restored editor's history starts at the recovered work, so there is nothing to undo.
    EXPECT_FALSE(restored->undo()) << "the history starts at the recovered work";
    restored->collection().deleteBitmap(restored->collection().bitmapAt(0));
    restored->collectionChanged(nullptr, CollectionChange::Bitmaps);
    // One undo goes back to the recovered work. The window stays modified because that work still
    // differs from the file.
    EXPECT_TRUE(restored->undo());
    EXPECT_TRUE(restored->isModified()) << "back at the recovered work, not the file";
    EXPECT_EQ(restored->collection().bitmapCount(), bitmaps - 1);
}

TEST_F(RecoveryWindows, TheSessionsWindowsOpenAgainAtTheirPlaces) {
    TagEditor* credits = openCredits();
    TagEditor* swarm = open(kGroupCollection, makeTagCode("sswm"));
    ASSERT_TRUE(credits && swarm);
    credits->setFrame(rectXYWH(300, 200, 500, 300));
    swarm->setFrame(rectXYWH(40, 60, 600, 420));
    recordSession();
    // The frames are read after recordSession, so the comparison uses what the editors report, not
    // the rectangles set above.
    const Rect creditsFrame = credits->frame(), swarmFrame = swarm->frame();
    closeAllEditors();
    processDeletions();
    // The Read Me of the session went meanwhile.
    std::vector<std::string> windows;
    getPrefStringList("SessionEditors", windows);
    windows.push_back(
        formatSessionWindow({kText, makeTagCode("gone"), {0, 1, 2, 300, 400}, "gone"}));
    setPrefStringList("SessionEditors", windows);

    restoreSession();
    const std::vector<TagEditor*> editors = openEditors();
    // Only the two recorded windows open, in their recorded order.
    ASSERT_EQ(editors.size(), 2u);
    EXPECT_EQ(editors[0]->entry(), codexFindTag(kText, kCredits));
    EXPECT_EQ(editors[0]->frame(), creditsFrame);
    EXPECT_EQ(editors[1]->frame(), swarmFrame);
    EXPECT_NE(logChannelText("Session").find("'gone' (text gone) of the last session is no "
                                             "longer there"),
              std::string::npos);
    // Off, or for another game folder, nothing opens.
    closeAllEditors();
    processDeletions();
    // "RestoreSession" set to 0 turns the restore off. A "SessionFolder" other than this game
    // folder likewise opens nothing.
    setPrefInt("RestoreSession", 0);
    restoreSession();
    EXPECT_TRUE(openEditors().empty());
    setPrefInt("RestoreSession", 1);
    setPrefString("SessionFolder", "/elsewhere/");
    restoreSession();
    EXPECT_TRUE(openEditors().empty());
    // The session prefs are removed so no later test restores this session.
    for (const char* key : {"RestoreSession", "SessionFolder", "SessionEditors"})
        removePref(key);
}

TEST(SessionWindows, TheirTextKeepsEveryName) {
    // The name holds a semicolon, quotes, a percent sign and a newline.
    const SessionWindow w{
        makeTagCode("text"), 0x0A3B2200, {2, -5, 10, 700, 500}, "a;b \"c\" 100%\n"};
    const std::string text = formatSessionWindow(w);
    // None of ';', '"' or a newline may appear raw in the text, yet the name must parse back whole
    // below.
    EXPECT_EQ(text.find_first_of(";\"\n"), std::string::npos) << text;
    SessionWindow back;
    ASSERT_TRUE(parseSessionWindow(text, back));
    EXPECT_EQ(back.group, w.group);
    EXPECT_EQ(back.id, w.id);
    EXPECT_EQ(back.placement.state, 2);
    EXPECT_EQ(back.placement.left, -5);
    EXPECT_EQ(back.placement.bottom, 500);
    EXPECT_EQ(back.name, w.name);
    // A text with only five fields is refused.
    EXPECT_FALSE(parseSessionWindow("74657874 63726564 0 1 2", back));
}

} // namespace
} // namespace kel
