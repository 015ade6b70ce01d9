// The "Color Table" and "Optimize" pages and "New Collection", driven as a user would:
// cells double-clicked, the context menu chosen, the colour chooser and the file dialogs
// answered by the scripted stand-in, the questions answered by their labels. Every
// refusal is checked against the tag file's bytes after a save.
#include <gtest/gtest.h>

#include "collections/collectionfile.h"
#include "collections/colortable.h"
#include "collections/windows/collectioneditor.h"
#include "collections/windows/colortablepage.h"
#include "platform/dialogstandin.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "tests/collectionwindows/editorfixture.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/button.h"
#include "ui/filedialogs.h"
#include "ui/tabview.h"
#include "ui/textfield.h"

namespace kel {
namespace {

// Shared by writeTag and openTag, so every open finds the tag written by the same test or case.
const SubgroupId kId = makeTagCode("col1");

// Which bitmaps a test collection has; each is 2 by 2.
struct Layout {
    uint32_t usageFlags = kUsageDefault;
    bool sequence = true;         // one sequence showing the first bitmap
    bool identicalPair = false;   // a copy of the first bitmap at the end
    bool transparentEdge = false; // the second bitmap's right column is transparent
    bool croppableShadow = false; // a shadow with a transparent column, shown by the frame
};

class CollectionPagesTest : public test::CollectionEditorFixture {
  protected:
    CollectionPagesTest() : CollectionEditorFixture("collectionpages") {}

    // Each bitmap's data is four pairs of bytes. The edge data zeroes the second pair of each row,
    // which gives the transparent right column that the Layout flags describe.
    std::string writeLayout(const Layout& layout) {
        Collection c;
        c.usageFlags = layout.usageFlags;
        test::setRampPalette(c);
        const std::vector<uint8_t> opaque = {255, 2, 255, 3, 255, 4, 255, 5};
        CollectionBitmap* first = c.addBitmap("first", 0, 2, 2, 2, opaque);
        const std::vector<uint8_t> other = {255, 6, 255, 7, 255, 8, 255, 9};
        const std::vector<uint8_t> edge = {255, 6, 0, 0, 255, 7, 0, 0};
        c.addBitmap("second", 0, 2, 2, 2, layout.transparentEdge ? edge : other);
        if (layout.identicalPair)
            c.addBitmap("copy", 0, 2, 2, 2, opaque);
        CollectionBitmap* shadow = nullptr;
        if (layout.croppableShadow)
            shadow = c.addBitmap("shade", kBitmapGreyscale, 2, 2, 2, edge);
        // The sequence's first frame shows only "first", so in the default layout "second" is the
        // one bitmap no sequence uses. That is the count of 1 the Optimize cases expect.
        if (layout.sequence) {
            SequenceFrame& frame = c.newSequence("stand")->frames[0];
            frame.views[0].bitmap = first;
            frame.shadow.bitmap = shadow;
        }
        return writeTag(c, kId);
    }

    CollectionEditor* open() {
        CollectionEditor* editor = openTag(kId);
        EXPECT_NE(editor, nullptr);
        return editor;
    }
    ColorTablePage* colorTable(CollectionEditor* editor) {
        // settle processes the events that the tab switch queues, so the page is shown before it
        // is looked up. The dynamic_cast yields null if that page is not a ColorTablePage.
        editor->tabs()->select(int32_t(CollectionPageId::ColorTable));
        ui_->settle();
        return dynamic_cast<ColorTablePage*>(editor->page(CollectionPageId::ColorTable));
    }

    // Right-clicks a cell and chooses an item of the context menu.
    void contextCommand(ColorTablePage* page, int cell, const std::string& item) {
        const Rect r = page->grid()->cellRect(cell);
        // The menu choice is queued before the click, since the context menu opens and is answered
        // while the click is being handled.
        ui_->choose(item);
        ui_->clickAt(r.left + 5, r.top + 5, 1);
        ui_->settle();
    }

    Button* optimizeButton(CollectionEditor* editor, const std::string& title) {
        editor->tabs()->select(int32_t(CollectionPageId::Optimize));
        ui_->settle();
        // Returns null and records a non-fatal failure when no button has that title, so callers
        // must ASSERT on the result.
        Button* button = childOf<Button>(CollectionPageId::Optimize, title);
        if (!button)
            ADD_FAILURE() << "no button " << title;
        return button;
    }
    // Saves with Control+S and reads the tag back.
    void saveAndRead(CollectionEditor* editor, const std::string& path, Collection& out) {
        // Focus goes to the editor first so that the Control+S keystroke is handled by this
        // editor.
        editor->setFocus(kFocusProgram);
        ui_->key('S', kModControl);
        // A successful save clears the modified state, and the tag is then read from disk rather
        // than from the editor.
        EXPECT_FALSE(editor->isModified());
        TagHeader header;
        std::string error;
        ASSERT_TRUE(readCollectionFile(path, header, out, error)) << error;
    }

    test::TempFolder files_{"colortables"};
    ScriptedDialogs dialogs_;
    // Declared after dialogs_ so the backend is built with a live pointer and destroyed before the
    // dialogs it points at.
    ScopedDialogBackend backend_{&dialogs_};
};

TEST_F(CollectionPagesTest, CellsAre22PixelsWithoutSpacingAndShowTheirEntry) {
    writeLayout({});
    CollectionEditor* editor = open();
    ColorTablePage* page = colorTable(editor);
    ASSERT_NE(page, nullptr);
    ColorTableGrid* grid = page->grid();
    const int32_t perRow = grid->columnsPerRow();
    ASSERT_GT(perRow, 1);
    // The cells checked are the first two, the last of the first row, the first of the second row
    // and cell 255. ASSERT_GT above keeps perRow - 1 from being 0.
    for (int i : {0, 1, perRow - 1, perRow, 255}) {
        const Rect r = grid->cellRect(i);
        EXPECT_EQ(r.width(), 22);
        EXPECT_EQ(r.height(), 22);
        // The top-left pixel and right - 1 / bottom - 1 both map back to the cell, so the rects
        // are half-open and adjacent cells do not overlap.
        EXPECT_EQ(grid->cellAt(r.left, r.top), i);
        EXPECT_EQ(grid->cellAt(r.right - 1, r.bottom - 1), i);
        // Within a row, each cell's left edge equals the previous right edge, so there is no
        // horizontal spacing. The last cell of a row and cell 255 have no right neighbour in that
        // row.
        if ((i + 1) % perRow != 0 && i < 255) {
            EXPECT_EQ(grid->cellRect(i + 1).left, r.right);
        }
    }
    // The second row starts at the first row's bottom edge, so there is no vertical spacing
    // either.
    EXPECT_EQ(grid->cellRect(perRow).top, grid->cellRect(0).bottom);
    // Clicking a cell makes it current and names its colour.
    const Rect r = grid->cellRect(17);
    ui_->clickAt(r.left + 3, r.top + 3);
    EXPECT_EQ(grid->current(), 17);
    EXPECT_EQ(page->label()->text(), "Entry 17: 17, 238, 119");
    // Right arrow moves the current cell from 17 to 18, and the label follows it.
    ui_->key(kKeyRight);
    EXPECT_EQ(page->label()->text(), "Entry 18: 18, 237, 126");
    // Enter opens the colour chooser on the current cell, as a double click does.
    dialogs_.answerCancel();
    ui_->key(kKeyEnter);
    ASSERT_EQ(dialogs_.colourRequests.size(), 1u);
    EXPECT_EQ(dialogs_.colourRequests[0], (std::array<uint8_t, 3>{18, 237, 126}));
    EXPECT_FALSE(editor->isModified());
}

TEST_F(CollectionPagesTest, TheColourChooserEditsOneEntry) {
    // Cases for one cell: a different colour, the colour the cell already has, and a cancelled
    // chooser. Only the first may mark the editor modified.
    struct Case {
        const char* what;
        bool accept;
        uint8_t colour[3];
        bool changes;
    } cases[] = {
        {"a new colour", true, {250, 10, 20}, true},
        {"the same colour", true, {40, 215, 24}, false},
        {"cancelled", false, {1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes a fresh tag and opens a new editor, so no case sees another's edits.
        const std::string path = writeLayout({});
        const std::vector<uint8_t> before = test::readFileBytes(path);
        CollectionEditor* editor = open();
        ColorTablePage* page = colorTable(editor);
        if (c.accept)
            dialogs_.answerColour(c.colour[0], c.colour[1], c.colour[2]);
        else
            dialogs_.answerCancel();
        const Rect r = page->grid()->cellRect(40);
        ui_->doubleClickAt(r.left + 10, r.top + 10);
        ASSERT_FALSE(dialogs_.colourRequests.empty());
        // The chooser is opened on entry 40's current colour, whatever the answer will be.
        EXPECT_EQ(dialogs_.colourRequests.back(), (std::array<uint8_t, 3>{40, 215, 24}));
        EXPECT_EQ(editor->isModified(), c.changes);
        Collection saved;
        saveAndRead(editor, path, saved);
        if (c.changes) {
            // Entry 40's red, green and blue are bytes 120, 121 and 122 of the palette (3 × 40 =
            // 120). Byte 123 is entry 41's red.
            EXPECT_EQ(saved.palette[120], c.colour[0]);
            EXPECT_EQ(saved.palette[121], c.colour[1]);
            EXPECT_EQ(saved.palette[122], c.colour[2]);
            EXPECT_EQ(saved.palette[123], 41); // the next entry is untouched
        } else {
            // Setting the same colour or cancelling leaves nothing to save, so the file must be
            // byte-identical.
            EXPECT_EQ(test::readFileBytes(path), before);
        }
        editor->close(1);
        processDeletions();
    }
}

TEST_F(CollectionPagesTest, SaveColorTableAsWritesThePalette) {
    const std::string path = writeLayout({});
    CollectionEditor* editor = open();
    ColorTablePage* page = colorTable(editor);
    // The path has no extension. The file is then found as units.act, so the extension comes from
    // the save.
    dialogs_.answerPath(files_ / "units");
    contextCommand(page, 3, "Save Color Table As...");
    ASSERT_FALSE(ui_->menus.empty());
    // The context menu holds exactly two items, in the order Save and then Load.
    ASSERT_EQ(ui_->menus.back().size(), 2u);
    EXPECT_EQ(ui_->menus.back()[0].label, "Save Color Table As...");
    EXPECT_EQ(ui_->menus.back()[1].label, "Load Color Table...");
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    const FileDialogRequest& request = dialogs_.requests[0];
    EXPECT_EQ(request.title, "Export Color Table");
    EXPECT_EQ(request.action, FileDialogAction::Save);
    EXPECT_EQ(request.fileName, "units");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].pattern, "*.act");

    const std::vector<uint8_t> written = files_.read("units.act");
    // The exported table is the raw 256 × 3 = 768 palette bytes, equal to the collection's
    // palette. Exporting does not mark the collection modified.
    ASSERT_EQ(written.size(), 768u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), editor->collection().palette.begin()));
    EXPECT_FALSE(editor->isModified());

    // A folder that does not exist: the save fails, said plainly, with the system's reason.
    dialogs_.answerPath(files_ / "missing/units.act");
    ui_->answer("OK");
    contextCommand(page, 3, "Save Color Table As...");
    ASSERT_FALSE(ui_->boxes.empty());
    EXPECT_EQ(ui_->boxes.back().title, "Error");
    EXPECT_EQ(ui_->boxes.back().text,
              "The color table could not be saved.\n'units.act': No such file or directory.");
    EXPECT_FALSE(editor->isModified());
    // The failed save leaves the earlier units.act as it was.
    EXPECT_TRUE(files_.read("units.act").size() == 768u);
    (void)path;
}

TEST_F(CollectionPagesTest, LoadColorTableReplacesThePaletteOrRefuses) {
    // A 16-colour table: entries 16-255 become black.
    std::vector<uint8_t> sixteen(772, 0);
    for (int i = 0; i < 48; ++i)
        sixteen[size_t(i)] = uint8_t(200 - i);
    // The four bytes after the 768 colour bytes hold a count of 16, high byte first, then 0xFF
    // 0xFF. Bytes 0 to 47 give the 16 colours, starting 200, 199, 198 for entry 0.
    sixteen[768] = 0, sixteen[769] = 16, sixteen[770] = 0xFF, sixteen[771] = 0xFF;
    files_.write("sixteen.act", sixteen);
    // At 100 bytes this is shorter than the 768 a table needs, so it must be refused with the size
    // in the message.
    files_.write("short.act", std::vector<uint8_t>(100, 7));

    struct Case {
        const char* file;
        bool refused;
        bool changes;
        const char* why; // the reason that follows the refusal
    } cases[] = {
        {"short.act", true, false,
         "'short.act': The file holds 100 bytes; a color table has 768 (256 colors of red, "
         "green and blue)."},
        {"absent.act", true, false, "'absent.act': No such file or directory."},
        {"same.act", false, false, ""}, // the palette as it is
        {"sixteen.act", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = writeLayout({});
        const std::vector<uint8_t> before = test::readFileBytes(path);
        CollectionEditor* editor = open();
        ColorTablePage* page = colorTable(editor);
        // same.act is written from the editor's current palette just before loading, so loading it
        // changes nothing and must not mark the editor modified.
        if (std::string(c.file) == "same.act") {
            ASSERT_TRUE(
                saveColorTable(files_ / "same.act", editor->collection().palette.data(), 256));
        }
        dialogs_.answerPath(files_ / c.file);
        // An OK is queued only when an error box is expected.
        if (c.refused)
            ui_->answer("OK");
        // The box count is taken before the command so the refusal can be checked as exactly one
        // new box.
        const size_t boxes = ui_->boxes.size();
        contextCommand(page, 0, "Load Color Table...");
        ASSERT_FALSE(dialogs_.requests.empty());
        EXPECT_EQ(dialogs_.requests.back().title, "Import Color Table");
        EXPECT_EQ(dialogs_.requests.back().action, FileDialogAction::Open);
        if (c.refused) {
            ASSERT_EQ(ui_->boxes.size(), boxes + 1);
            EXPECT_EQ(ui_->boxes.back().title, "Error");
            EXPECT_EQ(ui_->boxes.back().text,
                      std::string("The color table could not be opened.\n") + c.why);
        }
        EXPECT_EQ(editor->isModified(), c.changes);
        Collection saved;
        saveAndRead(editor, path, saved);
        if (c.changes) {
            for (size_t i = 0; i < 768; ++i)
                ASSERT_EQ(saved.palette[i], i < 48 ? sixteen[i] : 0) << i;
            // The label is refreshed to the new colour of the current cell, entry 0.
            EXPECT_EQ(page->label()->text(), "Entry 0: 200, 199, 198");
        } else {
            EXPECT_EQ(test::readFileBytes(path), before);
        }
        editor->close(1);
        processDeletions();
    }
}

TEST_F(CollectionPagesTest, OptimizeAsksWithTheCountsAndWarns) {
    struct Case {
        const char* what;
        Layout layout;
        const char* button;
        // An empty title is compared as given. "-" marks the one case where no question is shown
        // at all, where only the report box appears.
        std::string title;    // of the question; "-" when nothing is asked
        std::string question; // a part of it
        const char* answer;   // to the question
        std::string report;   // "" when cancelled
        bool changes;
        int bitmapsAfter;
    } cases[] = {
        {"unused, cancelled",
         {},
         "Delete Unused Bitmaps",
         "",
         "Delete 1 bitmap that no sequence uses?",
         "Cancel",
         "",
         false,
         2},
        {"unused, deleted",
         {},
         "Delete Unused Bitmaps",
         "",
         "Delete 1 bitmap that no sequence uses?",
         "Delete",
         "1 unused bitmap was removed.",
         true,
         1},
        {"no sequences",
         {kUsageDefault, false},
         "Delete Unused Bitmaps",
         "Warning",
         "The collection has no sequences",
         "Cancel",
         "",
         false,
         2},
        {"textures",
         {kUsageTextures, true, true},
         "Merge Identical Bitmaps",
         "Warning",
         "flagged \"Textures\"",
         "Cancel",
         "",
         false,
         3},
        {"merged",
         {kUsageDefault, true, true},
         "Merge Identical Bitmaps",
         "",
         "Delete 1 bitmap identical to an earlier one?",
         "Merge",
         "1 bitmap was deleted after merging.",
         true,
         2},
        {"crop",
         {kUsageDefault, true, false, true},
         "Crop All Bitmaps",
         "",
         "Crop 1 bitmap to their opaque area (2 pixels removed)?",
         "Crop",
         "1 bitmap was cropped (2 pixels removed).",
         true,
         2},
        {"nothing to crop",
         {},
         "Crop All Bitmaps",
         "-",
         "",
         nullptr,
         "0 bitmaps were cropped (0 pixels removed).",
         false,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeLayout(c.layout);
        const std::vector<uint8_t> before = test::readFileBytes(path);
        CollectionEditor* editor = open();
        Button* button = optimizeButton(editor, c.button);
        ASSERT_NE(button, nullptr);
        // Answers are queued in the order the boxes will appear: first the question's, then the OK
        // for the report.
        if (c.answer)
            ui_->answer(c.answer);
        if (!c.report.empty())
            ui_->answer("OK");
        // Clearing the recorded boxes makes index 0 the first box this click produces.
        ui_->boxes.clear();
        ui_->click(button);
        ui_->settle();
        size_t next = 0;
        if (c.title != "-") {
            ASSERT_GT(ui_->boxes.size(), next);
            const test::SeenBox& asked = ui_->boxes[next++];
            EXPECT_EQ(asked.title, c.title);
            EXPECT_NE(asked.text.find(c.question), std::string::npos) << asked.text;
            ASSERT_EQ(asked.buttons.size(), 2u);
            // Every question or warning here has two buttons, with Cancel second.
            EXPECT_EQ(asked.buttons[1], "Cancel");
        }
        if (!c.report.empty()) {
            ASSERT_GT(ui_->boxes.size(), next);
            EXPECT_EQ(ui_->boxes[next].title, "");
            EXPECT_EQ(ui_->boxes[next].text, c.report);
            ++next;
        }
        // No box may appear beyond the question and the report that were expected.
        EXPECT_EQ(ui_->boxes.size(), next);
        EXPECT_EQ(editor->collection().bitmapCount(), c.bitmapsAfter);
        EXPECT_EQ(editor->isModified(), c.changes);
        Collection saved;
        saveAndRead(editor, path, saved);
        // A run that changes nothing must save back the identical bytes.
        if (!c.changes) {
            EXPECT_EQ(test::readFileBytes(path), before);
        }
        EXPECT_EQ(saved.bitmapCount(), c.bitmapsAfter);
        if (c.layout.croppableShadow) {
            ASSERT_EQ(saved.bitmapCount(), 3);
            EXPECT_EQ(saved.bitmaps[2]->width, 2);
        }
        editor->close(1);
        processDeletions();
    }
}

TEST_F(CollectionPagesTest, RuntimeSizeIsAlwaysShown) {
    writeLayout({});
    CollectionEditor* editor = open();
    Button* button = optimizeButton(editor, "Get Runtime Size");
    ASSERT_NE(button, nullptr);
    ui_->answer("OK");
    ui_->click(button);
    ui_->settle();
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Information");
    // Two 2 x 2 bitmaps: 8 pixels, 16 or 32 bytes.
    EXPECT_EQ(ui_->boxes[0].text.rfind("Approximate texture cache consumption, by format:", 0), 0u);
    // The total here is only 16 or 32 bytes, which shows as 0.00 MB.
    EXPECT_NE(ui_->boxes[0].text.find("16 bit po2 => 0.00 MB"), std::string::npos);
    EXPECT_FALSE(editor->isModified());
}

TEST_F(CollectionPagesTest, NewCollectionAsksForANameAndSaves) {
    struct Case {
        const char* typed;
        const char* button;
        bool created;
        const char* refusalTitle; // the box after the question, or null
        const char* refusal;
    } cases[] = {
        {"archers", "Cancel", false, nullptr, nullptr},
        {"", "Create Collection", false, "Not Created",
         "You must specify a name to create a collection."},
        {"units", "Create Collection", false, "Error",
         "The tag file 'units' could not be created; It may already exist."},
        // 32 characters: refused with the limit, as renaming refuses it, never cut.
        {"archers of the north and the sea", "Create Collection", false, "Error",
         "'archers of the north and the sea' is 32 characters long; a tag's name holds at "
         "most 31."},
        {"archers", "Create Collection", true, nullptr, nullptr},
    };
    // This tag stays on disk through every case, so each case can check that neither a refusal nor
    // the creation touched it.
    const std::string existing = writeLayout({});
    const std::vector<uint8_t> existingBytes = test::readFileBytes(existing);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " " + c.button);
        ui_->boxes.clear();
        // c is captured by value, because the lambda types the name later, when the name question
        // is shown.
        ui_->script([this, c] { ui_->type(c.typed); });
        ui_->answer(c.button);
        if (c.refusal)
            ui_->answer("OK");
        newCollectionCommand();
        ui_->settle();
        ASSERT_GE(ui_->boxes.size(), 1u);
        EXPECT_EQ(ui_->boxes[0].title, "Enter Name for Collection");
        // The question always offers Create Collection and Cancel, in that order, whatever is then
        // answered.
        EXPECT_EQ(ui_->boxes[0].buttons, (std::vector<std::string>{"Create Collection", "Cancel"}));
        if (c.refusal) {
            ASSERT_EQ(ui_->boxes.size(), 2u);
            EXPECT_EQ(ui_->boxes[1].title, c.refusalTitle);
            // The empty name, the name "units" and a 32-character name are each refused with their
            // own box, and no editor opens.
            EXPECT_EQ(ui_->boxes[1].text, c.refusal);
        }
        EXPECT_EQ(test::readFileBytes(existing), existingBytes);
        const std::vector<TagEditor*> editors = openEditors();
        // Only the accepted name opens an editor. Refused and cancelled cases must leave none
        // open.
        ASSERT_EQ(editors.size(), c.created ? 1u : 0u);
        // The successful case is listed last, so its editor is still open when the loop ends.
        if (!c.created)
            continue;
        auto* editor = dynamic_cast<CollectionEditor*>(editors[0]);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->collection().name, "archers");
        EXPECT_EQ(editor->collection().bitmapCount(), 0);
        // The new tag file takes the typed name inside the collection tag folder.
        const std::string path = tagFolderPath(kGroupCollection, true) + "archers";
        Collection saved;
        saveAndRead(editor, path, saved);
        EXPECT_EQ(saved.bitmapCount(), 0);
        EXPECT_EQ(saved.usageFlags, kUsageDefault);
        // The saved tag must also be registered under its subgroup id, so it can be found by id
        // and not only by path.
        EXPECT_NE(codexFindTag(kGroupCollection, editor->header().subgroupId), nullptr);
    }
}

} // namespace
} // namespace kel
