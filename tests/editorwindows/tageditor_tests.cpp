// The editor windows driven by synthetic events without a display: opening, the load
// and save protocol through the Codex, the "Save?" question at close and at quit,
// failed saves and new tags.
#include "editors/windows/tageditor.h"
#include "editors/windows/texteditor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include "base/safefile.h"
#include "tagstore/archive.h"
#include "tagstore/localops.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/button.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/hooks.h"
#include "ui/messagebox.h"
#include "ui/root.h"
#include "ui/textfield.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// Tests that drive the tag editor windows through a UiHarness with no display: each test gets a
// temporary game folder loaded into the codex and the text editor registered for its groups,
// writes tags with writeTag, and scripts every box answer beforehand. Any box without a scripted
// answer fails the test, and TearDown fails if answers are left over, so each test states exactly
// which questions appear. Windows go away only in the deletion pass, so closeEditor and the tests
// run processDeletions after each close. kGroupTemplate is a group code used in the round-trip
// cases.
constexpr TagGroupCode kGroupTemplate = makeTagCode("temp");

// Copies each char as one byte; embedded NULs are kept when the string was built with an explicit
// length.
std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// What the program registers for the text editor (app/editorregistry).
void registerTextEditor() {
    // Registers makeTextEditor for each group textEditorGroups returns; the viewer test calls it
    // again to put the text editor back.
    for (TagGroupCode group : textEditorGroups())
        registerTagGroupHandler(group, makeTextEditor);
}

class EditorWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        // The codex must hold the game folder before any tag is written or opened, and the handler
        // must be registered before openEditor looks one up.
        codexReloadFolder(game_);
        registerTextEditor();
        ui_ = std::make_unique<test::UiHarness>();
        // Every box the editors show must be expected by the test.
        ui_->unexpectedBoxFails = true;
    }

    void TearDown() override {
        // Answers left over mean a box the test expected never appeared.
        EXPECT_TRUE(ui_->scriptDone()) << "answers left over";
        ui_.reset();
        codexUnloadAll();
    }

    // The answers the user gives, by button label, one per box in order.
    void answer(std::initializer_list<const char*> labels) {
        for (const char* label : labels)
            ui_->answer(label);
    }
    // The boxes the user saw.
    const std::vector<test::SeenBox>& seen() const { return ui_->boxes; }
    void typeText(const std::string& text) { ui_->type(text); }
    void pressControlS() { ui_->key('S', kModControl); }

    // Writes a tag file as Kel writes them and indexes it.
    std::string writeTag(TagGroupCode group, const std::string& name, SubgroupId id,
                         const std::vector<uint8_t>& payload) {
        TagHeader header;
        // The name is sanitized into the header, version set to 1, and the header prepared for the
        // group and id; the file goes in the group's folder and the codex is updated at once so
        // codexFindTag finds it right after.
        sanitizeTagName(name, header);
        header.version = 1;
        prepareTagFileHeader(header, group, id);
        const std::string path = tagFolderPath(group, true) + name;
        std::string error;
        EXPECT_TRUE(writeTagFileBytes(path, header, payload, error)) << error;
        codexProcessLocalChanges(true);
        return path;
    }

    TextEditor* openText(TagGroupCode group, SubgroupId id) {
        TagEntry* entry = codexFindTag(group, id);
        EXPECT_NE(entry, nullptr);
        // Returns null both when no editor opens and when the window is not a TextEditor.
        return dynamic_cast<TextEditor*>(openEditor(entry));
    }

    // Closes as the title bar's close button does and runs the deletion pass.
    static int closeEditor(TagEditor* editor) {
        // close returns 1 when the window closed and 0 when it stayed open, as the "Cancel" case
        // shows.
        const int result = editor->close(1);
        processDeletions();
        return result;
    }

    test::TempGameFolder game_folder_{"editorwindows"};
    std::string game_ = game_folder_.path();
    std::unique_ptr<test::UiHarness> ui_;
};

// Subgroup id used by most tests; the quit tests add i to it for distinct tags.
const SubgroupId kId = makeTagCode("tst0");

// ---- Opening, round trips, saving -----------------------------------------------------

TEST_F(EditorWindows, UnmodifiedTagsOfEveryTextGroupSaveByteForByte) {
    // Payloads with CR, CR LF, an empty string between NULs and mixed line ends must survive open
    // and save unchanged. The explicit lengths 14 and 5 include the embedded NUL.
    struct Case {
        TagGroupCode group;
        std::string payload;
    } cases[] = {
        {kGroupText, "Lorem ipsum\rdolor sit amet.\r"},
        {kGroupDialogStringList, "line with CR LF\r\nnext\r\n"},
        {kGroupStringList, std::string("first\r\rthird\r\0", 14)}, // an empty string
        {kGroupTemplate, std::string("a\r\n\0b", 5)},              // mixed line ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tagCodeString(c.group));
        const std::string path = writeTag(c.group, "round trip", kId, bytes(c.payload));
        const std::vector<uint8_t> before = test::readFileBytes(path);
        TextEditor* editor = openText(c.group, kId);
        ASSERT_NE(editor, nullptr);
        EXPECT_STREQ(editor->title(), "round trip");
        EXPECT_FALSE(editor->isModified());
        // On open either the window or its text field holds focus.
        EXPECT_TRUE(editor->isFocused() || editor->field()->isFocused());
        pressControlS();
        EXPECT_TRUE(seen().empty());
        EXPECT_EQ(test::readFileBytes(path), before);
        EXPECT_EQ(closeEditor(editor), 1);
    }
}

TEST_F(EditorWindows, ModifySaveAndReopen) {
    const std::string path = writeTag(kGroupStringList, "names", kId, bytes("Alric\r\rRhiannon\r"));
    TextEditor* editor = openText(kGroupStringList, kId);
    ASSERT_NE(editor, nullptr);
    // Each CR in the payload shows as a newline in the field, and typing goes in at the start of
    // the text; the save turns the newlines back into CRs.
    EXPECT_EQ(editor->field()->text(), "Alric\n\nRhiannon\n");
    typeText("Lord ");
    EXPECT_TRUE(editor->isModified());
    EXPECT_STREQ(editor->title(), "names*");
    pressControlS();
    EXPECT_TRUE(seen().empty());
    EXPECT_FALSE(editor->isModified());
    EXPECT_STREQ(editor->title(), "names");
    std::vector<uint8_t> payload;
    TagHeader header;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(path, header, payload, error)) << error;
    EXPECT_EQ(payload, bytes("Lord Alric\r\rRhiannon\r"));
    EXPECT_EQ(header.subgroupId, kId);
    // The header size is the payload length, here 21 bytes for "Lord Alric\r\rRhiannon\r".
    EXPECT_EQ(header.size, int32_t(payload.size()));
    EXPECT_EQ(closeEditor(editor), 1);

    editor = openText(kGroupStringList, kId);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->field()->text(), "Lord Alric\n\nRhiannon\n");
    EXPECT_EQ(closeEditor(editor), 1);
}

// Control+Z undoes, Control+Shift+Z and Control+Y redo; the window is marked modified
// exactly while its text differs from the one saved (or loaded).
TEST_F(EditorWindows, UndoAndRedoMarkTheWindowByTheSavedText) {
    writeTag(kGroupText, "undo", kId, bytes("text\r"));
    struct Step {
        const char* what;
        int32_t key; // 0: type the text instead
        int32_t mods;
        const char* typed;
        const char* text; // afterwards
        bool modified;
    };
    // Modified follows equality with the last saved or loaded text, not the edit history: after
    // Control+S, undoing marks the window again and redoing back to the saved text clears it.
    const Step steps[] = {
        {"typing", 0, 0, "new ", "new text\n", true},
        {"Control+Z", 'Z', kModControl, nullptr, "text\n", false},
        {"Control+Shift+Z", 'Z', kModControl | kModShift, nullptr, "new text\n", true},
        {"Control+Z again", 'Z', kModControl, nullptr, "text\n", false},
        {"Control+Y", 'Y', kModControl, nullptr, "new text\n", true},
        {"Control+S", 'S', kModControl, nullptr, "new text\n", false},
        {"Control+Z past the save", 'Z', kModControl, nullptr, "text\n", true},
        {"Control+Shift+Z back to the save", 'Z', kModControl | kModShift, nullptr, "new text\n",
         false},
    };
    TextEditor* editor = openText(kGroupText, kId);
    ASSERT_NE(editor, nullptr);
    ui_->unexpectedBoxFails = true;
    for (const Step& s : steps) {
        // A key of 0 means the step types its text instead of pressing a key.
        if (s.key)
            ui_->key(s.key, s.mods);
        else
            typeText(s.typed);
        EXPECT_EQ(editor->field()->text(), s.text) << s.what;
        EXPECT_EQ(editor->isModified(), s.modified) << s.what;
        EXPECT_STREQ(editor->title(), s.modified ? "undo*" : "undo") << s.what;
    }
    EXPECT_EQ(closeEditor(editor), 1);
    EXPECT_TRUE(seen().empty()) << "an unmodified window closes without a question";
}

TEST_F(EditorWindows, AnArchivedTagIsSavedToTheLocalFolderAndTheArchiveStaysAsItWas) {
    writeTag(kGroupText, "story", kId, bytes("Once upon a time\r"));
    std::string error;
    const std::string archivePath = game_ + "tags/text archive";
    // The tag is packed into an archive and its local group folder removed, so after the reload
    // the archive is its only location.
    ASSERT_TRUE(buildArchiveFile({codexFindTag(kGroupText, kId)}, 2, "text archive", "", 0,
                                 archivePath, &error))
        << error;
    fs::remove_all(tagFolderPath(kGroupText));
    codexReloadFolder(game_);
    ASSERT_EQ(codexLocationName(codexFindTag(kGroupText, kId)), "text archive");
    const std::vector<uint8_t> archiveBefore = test::readFileBytes(archivePath);

    TextEditor* editor = openText(kGroupText, kId);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->field()->text(), "Once upon a time\n");
    // Saving an archived tag writes a local file, moves the entry to the local folder and leaves
    // the archive's bytes untouched.
    pressControlS();
    TagEntry* entry = codexFindTag(kGroupText, kId);
    EXPECT_EQ(codexLocationName(entry), "local folder");
    TagHeader header;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(readTagFileBytes(tagFilePath(kGroupText, "story"), header, payload, error));
    EXPECT_EQ(payload, bytes("Once upon a time\r"));
    EXPECT_EQ(test::readFileBytes(archivePath), archiveBefore);
    EXPECT_EQ(closeEditor(editor), 1);
}

TEST_F(EditorWindows, OneEditorPerTagMarkedAsInUse) {
    writeTag(kGroupText, "single", kId, bytes("x\r"));
    TagEntry* entry = codexFindTag(kGroupText, kId);
    TagEditor* first = openEditor(entry);
    ASSERT_NE(first, nullptr);
    // Opening the same entry again returns the same window, and while it is open the entry can be
    // neither deleted nor unloaded.
    EXPECT_EQ(openEditor(entry), first);
    EXPECT_EQ(openEditors().size(), 1u);
    EXPECT_EQ(editorOf(entry), first);
    EXPECT_FALSE(codexDeleteLocalTag(entry)); // in use
    EXPECT_FALSE(codexUnloadAll());
    EXPECT_EQ(closeEditor(first), 1);
    // The entry is looked up again after the close, which then leaves it with no Editor
    // attachment.
    entry = codexFindTag(kGroupText, kId);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(codexFindAttachment(entry, AttachmentKind::Editor), nullptr);
    EXPECT_TRUE(openEditors().empty());
}

TEST_F(EditorWindows, GroupsWithoutAnEditorOpenNothing) {
    writeTag(makeTagCode("unit"), "soldier", kId, bytes("unit payload"));
    // A group with no registered handler opens nothing, creates no new tag, shows no box and puts
    // no window on root 0.
    EXPECT_EQ(openEditor(codexFindTag(makeTagCode("unit"), kId)), nullptr);
    EXPECT_EQ(openEditor(nullptr), nullptr);
    EXPECT_EQ(newTag(makeTagCode("unit"), "new soldier"), nullptr);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(rootOf(0)->firstChild(), nullptr);
}

TEST_F(EditorWindows, ATextLongerThanTheFieldLimitIsLoadedWhole) {
    // Longer than the 9,999 characters a text field takes elsewhere.
    std::string text;
    // Lines of 23 bytes are added until 30000 is reached, giving 1305 lines and 30015 bytes; the
    // field holds them all, as CRs and newlines map one to one.
    while (text.size() < 30000)
        text += "A line of a long text.\r";
    const std::string path = writeTag(kGroupText, "long", kId, bytes(text));
    const std::vector<uint8_t> before = test::readFileBytes(path);
    TextEditor* editor = openText(kGroupText, kId);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->field()->text().size(), text.size());
    // Marked modified so the save really writes; the file must come out byte for byte as before.
    editor->setModified(true); // saved as the user would after an edit and its undo
    pressControlS();
    EXPECT_EQ(test::readFileBytes(path), before);
    EXPECT_EQ(closeEditor(editor), 1);
}

TEST_F(EditorWindows, TypedCharactersAreSavedInTheGamesCharacterSet) {
    const std::string path = writeTag(kGroupText, "accents", kId, bytes("."));
    TextEditor* editor = openText(kGroupText, kId);
    ASSERT_NE(editor, nullptr);
    // Each typed character is stored as one byte of the game's character set; a character with no
    // place in that set is refused with a beep and not inserted. The original "." stays after the
    // typed text.
    typeText("\xC3\x89lan \xC3\xBC"
             "ber Stra\xC3\x9F"
             "e 5\xE2\x82\xAC "); // Élan über Straße 5€
    EXPECT_EQ(ui_->beeps, 0);
    typeText("\xE4\xB8\x80"); // no place in the game's set: refused with a beep
    EXPECT_EQ(ui_->beeps, 1);
    pressControlS();
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(path, header, payload, error)) << error;
    EXPECT_EQ(payload, bytes("\x83lan \x9f"
                             "ber Stra\xa7"
                             "e 5\xdb ."));
    EXPECT_EQ(closeEditor(editor), 1);
}

TEST_F(EditorWindows, ALongPasteIsTakenWhole) {
    // The field's limit is the tag format's, so a paste of any reasonable size fits.
    const std::string path = writeTag(kGroupText, "pasted", kId, bytes("end\r"));
    TextEditor* editor = openText(kGroupText, kId);
    ASSERT_NE(editor, nullptr);
    std::string pasted;
    // Eleven-byte lines cut to exactly 30003 bytes; the field then holds them plus "end\n", and
    // the file is the 64-byte header plus that text.
    while (pasted.size() < 30003)
        pasted += "0123456789\n";
    pasted.resize(30003);
    ui_->clipboard = pasted;
    ui_->key('V', kModControl);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(editor->field()->text().size(), 30003u + 4u);
    pressControlS();
    EXPECT_EQ(test::readFileBytes(path).size(), 64u + 30003u + 4u);
    EXPECT_EQ(closeEditor(editor), 1);
}

TEST_F(EditorWindows, AnEmptyPayloadFailsToLoad) {
    // An empty payload fails the load with one Error box, openText gives null, and once the
    // deletion pass runs neither a window nor an Editor attachment is left.
    writeTag(kGroupText, "empty", kId, {});
    answer({"OK"});
    EXPECT_EQ(openText(kGroupText, kId), nullptr);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].title, "Error");
    // One box: what failed, then the tag's name and why.
    EXPECT_EQ(seen()[0].text,
              "The tag could not be loaded.\n'empty': the text is empty (a payload of 0 bytes)");
    processDeletions();
    EXPECT_TRUE(openEditors().empty());
    EXPECT_EQ(codexFindAttachment(codexFindTag(kGroupText, kId), AttachmentKind::Editor), nullptr);
}

// readTagPayload on a 10-byte file positioned at byte 4, so 6 bytes remain: sizes 7, -1 and
// INT32_MAX are refused with an empty payload and a "truncated tag" error, while 6 reads exactly
// "456789".
TEST(TagPayload, AHeaderClaimingMoreThanTheFileHoldsReadsNothing) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite("0123456789", 1, 10, file);
    std::fseek(file, 4, SEEK_SET);
    TagHeader header;
    std::vector<uint8_t> payload;
    for (int32_t size : {7, -1, INT32_MAX}) {
        header.size = size;
        std::fseek(file, 4, SEEK_SET);
        std::string error;
        EXPECT_FALSE(readTagPayload(file, header, payload, &error)) << size;
        EXPECT_TRUE(payload.empty());
        EXPECT_EQ(error.rfind("truncated tag: it claims ", 0), 0u) << error;
    }
    header.size = 6;
    std::fseek(file, 4, SEEK_SET);
    EXPECT_TRUE(readTagPayload(file, header, payload));
    EXPECT_EQ(payload, bytes("456789"));
    std::fclose(file);
}

// ---- The "Save?" question ------------------------------------------------------------

TEST_F(EditorWindows, TheThreeAnswersAtClose) {
    // "Save" writes and closes, "Discard" closes and leaves the file, "Cancel" returns 0 and keeps
    // the window modified; each case rewrites the tag first.
    struct Case {
        const char* answer;
        int closes;
        const char* payloadAfter;
    } cases[] = {
        {"Save", 1, "Changed Original\r"},
        {"Discard", 1, "Original\r"},
        {"Cancel", 0, "Original\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string path = writeTag(kGroupText, "question", kId, bytes("Original\r"));
        TextEditor* editor = openText(kGroupText, kId);
        ASSERT_NE(editor, nullptr);
        // The field has focus on open, so typed text goes into it.
        EXPECT_EQ(focusWidget(), editor->field());
        typeText("Changed ");
        EXPECT_TRUE(editor->isModified());
        ui_->boxes.clear();
        answer({c.answer});
        EXPECT_EQ(closeEditor(editor), c.closes);
        ASSERT_EQ(seen().size(), 1u);
        EXPECT_EQ(seen()[0].title, "Save?");
        EXPECT_EQ(seen()[0].text, "Do you wish to save your changes to 'question'?");
        TagHeader header;
        std::vector<uint8_t> payload;
        std::string error;
        ASSERT_TRUE(readTagFileBytes(path, header, payload, error));
        EXPECT_EQ(payload, bytes(c.payloadAfter));
        if (!c.closes) {
            EXPECT_TRUE(editor->isModified());
            EXPECT_STREQ(editor->title(), "question*");
            // Cleared so the window closes without asking again.
            editor->setModified(false);
            EXPECT_EQ(closeEditor(editor), 1);
        }
        EXPECT_TRUE(openEditors().empty());
        ui_->boxes.clear();
    }
}

TEST_F(EditorWindows, TheThreeAnswersAtQuit) {
    // Three modified editors; the newest is asked first.
    std::vector<std::string> paths;
    std::vector<TextEditor*> editors;
    for (int i = 0; i < 3; ++i) {
        const SubgroupId id = kId + i;
        paths.push_back(writeTag(kGroupText, "quit " + std::to_string(i), id, bytes("Old\r")));
        editors.push_back(openText(kGroupText, id));
        ASSERT_NE(editors.back(), nullptr);
        typeText("New ");
    }
    // Newest: Save; middle: Discard; oldest: Cancel stops the quit.
    answer({"Save", "Discard", "Cancel"});
    EXPECT_EQ(closeAllEditors(), 0);
    processDeletions();
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[0].text, "Do you wish to save your changes to 'quit 2'?");
    EXPECT_EQ(seen()[2].text, "Do you wish to save your changes to 'quit 0'?");
    EXPECT_EQ(openEditors(), std::vector<TagEditor*>{editors[0]});
    EXPECT_TRUE(editors[0]->isModified());
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    const char* expected[] = {"Old\r", "Old\r", "New Old\r"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(readTagFileBytes(paths[i], header, payload, error));
        EXPECT_EQ(payload, bytes(expected[i])) << i;
    }
    // Asked again, the last one agrees and the quit may go on.
    answer({"Discard"});
    // Asked again, the one editor left is discarded and closeAllEditors returns 1.
    EXPECT_EQ(closeAllEditors(), 1);
    processDeletions();
    EXPECT_TRUE(openEditors().empty());
}

TEST_F(EditorWindows, TheProgramsQuitQuestionAsksEveryModifiedEditor) {
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        const SubgroupId id = kId + i;
        paths.push_back(writeTag(kGroupText, "app " + std::to_string(i), id, bytes("Old\r")));
        ASSERT_NE(openText(kGroupText, id), nullptr);
        typeText("New ");
    }
    // "Cancel" in any editor keeps the program running.
    answer({"Quit", "Cancel"});
    EXPECT_EQ(quitQuery(), 0);
    processDeletions();
    EXPECT_EQ(openEditors().size(), 2u);
    // Then one is saved, the other discarded, and the quit goes on.
    answer({"Quit", "Save", "Discard"});
    ui_->boxes.clear();
    EXPECT_EQ(quitQuery(), 1);
    processDeletions();
    EXPECT_TRUE(openEditors().empty());
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[1].title, "Save?");
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    size_t saved = 0;
    for (const std::string& path : paths) {
        ASSERT_TRUE(readTagFileBytes(path, header, payload, error));
        saved += payload == bytes("New Old\r");
    }
    EXPECT_EQ(saved, 1u);
}

TEST_F(EditorWindows, AnUnmodifiedEditorClosesWithoutAQuestion) {
    writeTag(kGroupText, "calm", kId, bytes("x\r"));
    TextEditor* editor = openText(kGroupText, kId);
    ASSERT_NE(editor, nullptr);
    // Unmodified editors close under closeAllEditors with no box.
    EXPECT_EQ(closeAllEditors(), 1);
    processDeletions();
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(openEditors().empty());
}

// ---- Failed saves ---------------------------------------------------------------------

// Checks after a save that had to fail: the error was shown, the editor kept its
// changes and the tag file is what it was.
void expectFailedSave(const std::vector<test::SeenBox>& seen, TextEditor* editor,
                      const std::string& path, const std::vector<uint8_t>& before,
                      const char* title) {
    // One Error box must start with the save message and the tag name and contain the system's
    // "File too large" reason; the editor keeps its changes and title, the file keeps its old
    // bytes, and no temporary file is left in the folder.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Error");
    // The tag's name and the system's reason are part of the message.
    EXPECT_EQ(seen[0].text.rfind("The save operation could not be completed.\n'", 0), 0u)
        << seen[0].text;
    EXPECT_NE(seen[0].text.find("': File too large"), std::string::npos) << seen[0].text;
    EXPECT_TRUE(editor->isModified());
    EXPECT_STREQ(editor->title(), title);
    EXPECT_EQ(test::readFileBytes(path), before);
    // No temporary file is left behind.
    for (const auto& item : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_FALSE(isTemporaryName(item.path().filename().string())) << item.path();
}

TEST_F(EditorWindows, AFullDiskKeepsTheOldFileAndShowsTheError) {
    const std::string path = writeTag(kGroupText, "full", kId, bytes("Small\r"));
    const std::vector<uint8_t> before = test::readFileBytes(path);
    TextEditor* editor = openText(kGroupText, kId);
    ASSERT_NE(editor, nullptr);
    // 20000 bytes are far past the 4096-byte file size limit set below.
    editor->field()->setText(std::string(20000, 'x'));
    editor->setModified(true);

    // Files may not grow past 4 KiB: the write fails as on a full disk.
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    // SIGXFSZ is ignored so that passing the limit makes the write fail with an error instead of
    // ending the process; the limit and handler are restored right after the save.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    answer({"OK"});
    pressControlS();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    expectFailedSave(seen(), editor, path, before, "full*");

    // "Save" at close fails the same way: the window stays open with its changes.
    rlimit again = small;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &again), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    ui_->boxes.clear();
    // "Save" at close hits the same limit: close returns 0 and two boxes appear, the question and
    // the error. The question is erased so expectFailedSave sees only the error.
    answer({"Save", "OK"});
    EXPECT_EQ(closeEditor(editor), 0);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_EQ(seen().size(), 2u);
    ui_->boxes.erase(ui_->boxes.begin());
    expectFailedSave(seen(), editor, path, before, "full*");
    editor->setModified(false);
    EXPECT_EQ(closeEditor(editor), 1);
}

TEST_F(EditorWindows, AReadOnlyGroupFolderKeepsTheOldFileAndShowsTheError) {
    const std::string path = writeTag(kGroupText, "locked", kId, bytes("Locked\r"));
    const std::vector<uint8_t> before = test::readFileBytes(path);
    const std::string folder = fs::path(path).parent_path().string();
    // The game folder stays traversable for everyone while the group folder loses write access.
    // The save runs under EXPECT_EXIT in a child: as superuser it first drops to another user and
    // group, and its exit code tells which step failed (10 drop, 11 open, 12 checks). Owner access
    // is given back afterwards and the file is checked again in the parent.
    fs::permissions(game_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // Permissions do not bind the superuser: the save then runs in a child process
    // that has given up its rights.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                std::_Exit(10);
            TextEditor* editor = openText(kGroupText, kId);
            if (!editor)
                std::_Exit(11);
            typeText("Unlocked? ");
            answer({"OK"});
            pressControlS();
            const bool ok = seen().size() == 1 &&
                            seen()[0].text == "The save operation could not be completed.\n"
                                              "'locked': Permission denied" &&
                            editor->isModified() && std::string(editor->title()) == "locked*" &&
                            test::readFileBytes(path) == before;
            std::_Exit(ok ? 0 : 12);
        },
        ::testing::ExitedWithCode(0), "");
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(test::readFileBytes(path), before);
}

TEST_F(EditorWindows, AViewerRefusesToSaveBeforeTouchingTheDisk) {
    // A viewer reads its tag but cannot write it.
    class Viewer : public TagEditor {
      public:
        using TagEditor::TagEditor;
        // Reads the payload into a local vector and drops it; the base class's save then refuses
        // with the "does not save it" message.
        int readData(std::FILE* file, TagHeader& header) override {
            std::vector<uint8_t> payload;
            return readTagPayload(file, header, payload);
        }
    };
    writeTag(kGroupText, "viewed", kId, bytes("x\r"));
    std::string error;
    const std::string archivePath = game_ + "tags/viewed archive";
    ASSERT_TRUE(buildArchiveFile({codexFindTag(kGroupText, kId)}, 2, "viewed archive", "", 0,
                                 archivePath, &error));
    fs::remove_all(tagFolderPath(kGroupText));
    codexReloadFolder(game_);
    // Replaces the text handler with the viewer; registerTextEditor at the end puts the text
    // editor back.
    registerTagGroupHandler(kGroupText, [](TagEntry* entry) { return new Viewer(entry); });
    TagEditor* viewer = openEditor(codexFindTag(kGroupText, kId));
    ASSERT_NE(viewer, nullptr);
    viewer->setModified(true);
    answer({"OK"});
    pressControlS();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "The save operation could not be completed.\n'viewed': this window "
                              "shows the tag but does not save it");
    EXPECT_TRUE(viewer->isModified());
    // Not even the group folder was made.
    EXPECT_TRUE(fs::is_empty(game_ + "local"));
    viewer->setModified(false);
    EXPECT_EQ(closeEditor(viewer), 1);
    registerTextEditor();
}

// ---- New tags -------------------------------------------------------------------------

TEST_F(EditorWindows, ANewTagNeverSavedDisappearsWithItsEditor) {
    // newTag makes an in-memory entry with its editor; closing without saving removes the entry
    // and writes no file.
    TagEditor* editor = newTag(kGroupText, "fresh tale");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isModified());
    EXPECT_STREQ(editor->title(), "fresh tale");
    TagEntry* entry = editor->entry();
    ASSERT_NE(entry, nullptr);
    const SubgroupId id = entry->subgroupId;
    EXPECT_EQ(codexLocationName(entry), "in memory");
    EXPECT_EQ(editorOf(entry), editor);
    EXPECT_EQ(closeEditor(editor), 1);
    EXPECT_EQ(codexFindEntry(kGroupText, id), nullptr);
    EXPECT_FALSE(fs::exists(tagFilePath(kGroupText, "fresh tale")));
}

TEST_F(EditorWindows, ANewTagSavedBecomesALocalFile) {
    auto* editor = dynamic_cast<TextEditor*>(newTag(kGroupStringList, "new list"));
    ASSERT_NE(editor, nullptr);
    // The id is taken before the save, when the entry is still only in memory.
    const SubgroupId id = editor->entry()->subgroupId;
    typeText("one");
    ui_->key(kKeyEnter);
    typeText("two");
    pressControlS();
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(closeEditor(editor), 1);
    TagEntry* entry = codexFindTag(kGroupStringList, id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(codexLocationName(entry), "local folder");
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(
        readTagFileBytes(tagFilePath(kGroupStringList, "new list"), header, payload, error));
    // Enter is stored as a CR; none follows "two" since none was typed.
    EXPECT_EQ(payload, bytes("one\rtwo"));
    EXPECT_EQ(header.nameString(), "new list");
}

TEST_F(EditorWindows, ANewTagUnderAnExistingNameIsRefused) {
    const std::string path = writeTag(kGroupText, "taken", kId, bytes("Mine\r"));
    const std::vector<uint8_t> before = test::readFileBytes(path);
    answer({"OK"});
    // An existing name is refused with one Error box and no window, and the existing file keeps
    // its bytes.
    EXPECT_EQ(newTag(kGroupText, "taken"), nullptr);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].title, "Error");
    EXPECT_EQ(seen()[0].text, "The tag file 'taken' could not be created; It may already exist.");
    processDeletions();
    EXPECT_TRUE(openEditors().empty());
    EXPECT_EQ(test::readFileBytes(path), before);
}

// ---- A tag file another program changes while its editor is open ---------------------

TEST_F(EditorWindows, AFileChangedByAnotherProgramAsksToReloadOrKeepTheWindowsVersion) {
    const std::string path = writeTag(kGroupText, "shared", kId, bytes("Original\r"));
    // Another program rewrites the file (a new file renamed over it, as editors do).
    auto rewrite = [&](const char* text) {
        writeTag(kGroupText, "shared", kId, bytes(text));
        codexProcessLocalChanges(true);
        askAboutChangedTagFiles();
    };

    // Our own save asks nothing.
    TextEditor* editor = openText(kGroupText, kId);
    ASSERT_NE(editor, nullptr);
    typeText("Edited ");
    pressControlS();
    codexProcessLocalChanges(true);
    askAboutChangedTagFiles();
    EXPECT_TRUE(seen().empty());

    // "Reload": a fresh window in the same place shows the other program's text.
    const Rect placement = editor->frame();
    // The answer is scripted before the rewrite that asks. After the deletion pass a new window
    // stands in the old one's place with the outside text, unmodified.
    answer({"Reload"});
    rewrite("From outside\r");
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].title, "File Changed");
    EXPECT_EQ(seen()[0].text, "The tag file of 'shared' was changed by another program.\n"
                              "Reload it, or keep this window's version?");
    processDeletions();
    ASSERT_EQ(openEditors().size(), 1u);
    editor = dynamic_cast<TextEditor*>(openEditors()[0]);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->field()->text(), "From outside\n");
    EXPECT_EQ(editor->frame(), placement);
    EXPECT_FALSE(editor->isModified());

    // "Keep Mine": the window is marked modified; saving asks before replacing the newer
    // file, and "Cancel" leaves it as the other program wrote it.
    answer({"Keep Mine", "Cancel", "Replace"});
    rewrite("Second outside\r");
    EXPECT_TRUE(editor->isModified());
    const std::vector<uint8_t> theirs = test::readFileBytes(path);
    pressControlS();
    EXPECT_EQ(test::readFileBytes(path), theirs);
    EXPECT_TRUE(editor->isModified());
    pressControlS();
    ASSERT_EQ(seen().size(), 4u);
    EXPECT_EQ(seen()[2].text,
              "The tag file of 'shared' on disk is newer than this window's version.\nReplace it?");
    EXPECT_FALSE(editor->isModified());
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(path, header, payload, error)) << error;
    EXPECT_EQ(payload, bytes("From outside\r"));
    EXPECT_EQ(closeEditor(editor), 1);
}

} // namespace
} // namespace kel
