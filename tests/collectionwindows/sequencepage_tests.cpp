// The "Sequences" page and the sequence window driven by a scripted user without a
// display: the page's commands with their questions and refusals, dragging a row, the
// window's fields (numbers applied on Enter or on leaving the field, real bounds), the
// Views table's shape, keys, drops and context menu, and imports from images ImageMagick
// wrote. Refusals are checked against the tag file's bytes.
#include "collections/windows/sequencepage.h"

#include <gtest/gtest.h>

#include "collections/collectionfile.h"
#include "collections/windows/bitmappage.h"
#include "platform/dialogstandin.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "tests/collectionwindows/editorfixture.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/checkbox.h"
#include "ui/filedialogs.h"
#include "ui/menu.h"
#include "ui/rowview.h"
#include "ui/tabview.h"
#include "ui/textfield.h"

namespace kel {
namespace {

const SubgroupId kId = makeTagCode("seq0");

class SequencePageTest : public test::CollectionEditorFixture {
  protected:
    SequencePageTest() : CollectionEditorFixture("sequencepage") {}

    void SetUp() override {
        CollectionEditorFixture::SetUp();
        writeSample();
        ASSERT_NE(openTag(kId), nullptr);
        editor_->tabs()->select(int32_t(CollectionPageId::Sequences));
        page_ = dynamic_cast<SequencePage*>(editor_->page(CollectionPageId::Sequences));
        ASSERT_NE(page_, nullptr);
        ui_->settle();
    }

    // Bitmaps "a" (3 x 2) and "b" (2 x 2), the shadow "s"; sequences "walk" (frame 0
    // view 0 shows "a") and "run".
    void writeSample() {
        Collection c;
        c.palette[3 * 7] = 200;
        CollectionBitmap* a =
            c.addBitmap("a", kBitmapCompressed, 3, 2, 2, test::solidPixels(6, 255, 7));
        c.addBitmap("b", kBitmapCompressed, 2, 2, 2, test::solidPixels(4, 255, 9));
        c.addBitmap("s", kBitmapGreyscale, 2, 2, 2, test::solidPixels(4, 255, 40));
        c.newSequence("walk")->frames[0].views[0].bitmap = a;
        c.newSequence("run");
        writeTag(c, kId);
    }

    Collection& collection() { return editor_->collection(); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int row = 0; row < page_->rowCount(); ++row)
            out.push_back(page_->rowName(row));
        return out;
    }
    void saveAndRead(Collection& out) {
        editor_->setFocus(kFocusProgram);
        ui_->key('S', kModControl);
        EXPECT_FALSE(editor_->isModified());
        TagHeader header;
        std::string error;
        ASSERT_TRUE(readCollectionFile(path_, header, out, error)) << error;
    }
    // The user right-clicks a row and chooses the item.
    void contextCommand(int row, const std::string& item) {
        const Rect r = page_->table()->rowRect(row);
        ui_->choose(item);
        ui_->clickAt(r.left + 5, (r.top + r.bottom) / 2, 1);
        ui_->settle();
    }
    SequenceWindow* openWindow(int row) {
        SequenceWindow* window = page_->openWindow(row);
        EXPECT_NE(window, nullptr);
        ui_->settle();
        return window;
    }
    // The user types into a field: clicks it, selects its text, types.
    void typeInto(TextField* field, const std::string& text) {
        ui_->click(field);
        field->selectAll();
        ui_->type(text);
    }
    std::string writePng(const std::string& name, const std::string& drawing) {
        const std::string file = dir_.path() + name;
        const auto r = test::runCommand("convert " + drawing + " PNG8:" + test::shellQuote(file));
        EXPECT_EQ(r.status, 0) << r.output;
        return file;
    }

    test::TempFolder dir_{"sequencepage-files"};
    SequencePage* page_ = nullptr;
    ScriptedDialogs dialogs_;
    ScopedDialogBackend backend_{&dialogs_};
};

TEST_F(SequencePageTest, ContextMenuNewDuplicateAndDeleteWithTheirQuestions) {
    ASSERT_EQ(names(), (std::vector<std::string>{"walk", "run"}));
    // Nothing selected: only "New Sequence" can be chosen.
    contextCommand(5, "New Sequence");
    ASSERT_FALSE(ui_->menus.empty());
    const test::SeenMenu expected = {{"Rename", false},
                                     {"Duplicate", false},
                                     {"Delete", false},
                                     {"-", false},
                                     {"New Sequence", true}};
    ASSERT_EQ(ui_->menus.back().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ui_->menus.back()[i].label, expected[i].label);
        if (expected[i].label != "-") {
            EXPECT_EQ(ui_->menus.back()[i].enabled, expected[i].enabled) << expected[i].label;
        }
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"walk", "run", "New Sequence"}));
    EXPECT_EQ(page_->selectedRows(), std::vector<int>{2});
    EXPECT_TRUE(editor_->isModified());

    // "Duplicate" puts the copy right after its source, with its cells.
    page_->table()->selectRow(page_->table()->rowAt(0), false);
    contextCommand(0, "Duplicate");
    EXPECT_EQ(names(), (std::vector<std::string>{"walk", "walk copy", "run", "New Sequence"}));
    EXPECT_EQ(collection().sequences[1]->frames[0].views[0].bitmap, collection().bitmapAt(0));

    // Delete two with the key: asked in plural, then gone.
    page_->table()->selectRow(page_->table()->rowAt(1), false);
    page_->table()->selectRow(page_->table()->rowAt(3), true);
    ui_->answer("Delete");
    page_->table()->setFocus(kFocusProgram);
    ui_->key(kKeyDelete);
    ASSERT_FALSE(ui_->boxes.empty());
    EXPECT_EQ(ui_->boxes.back().title, "Confirm Delete");
    EXPECT_EQ(ui_->boxes.back().text, "Are you sure you want to remove the selected sequences?");
    EXPECT_EQ(names(), (std::vector<std::string>{"walk", "run"}));
}

TEST_F(SequencePageTest, DeleteIsRefusedWhileTheSequenceWindowIsOpenAndCancelKeepsAll) {
    SequenceWindow* window = openWindow(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::string(window->title()), "walk");
    EXPECT_EQ(page_->openWindow(0), window); // brought forward, not a second one
    EXPECT_TRUE(page_->hasOpenWindows());
    EXPECT_FALSE(editor_->optimizationAllowed());

    page_->selectRows({0, 1});
    ui_->answer("OK");
    page_->removeSelected();
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Error");
    EXPECT_EQ(ui_->boxes[0].text,
              "The sequence \"walk\" is currently open. Please close it before deleting.");
    window->close(0);
    processDeletions();
    EXPECT_FALSE(page_->hasOpenWindows());
    page_->selectRows({1});
    ui_->answer("Cancel");
    page_->removeSelected();
    EXPECT_EQ(ui_->boxes.back().text, "Are you sure you want to remove the selected sequence?");
    EXPECT_EQ(names(), (std::vector<std::string>{"walk", "run"}));
    expectUnchanged();
}

TEST_F(SequencePageTest, DraggingARowMovesTheSequenceAndItsOpenWindowFollows) {
    SequenceWindow* window = openWindow(0);
    RowView* table = page_->table();
    const Rect first = table->rowRect(0), second = table->rowRect(1);
    ui_->pressAt(first.left + 10, (first.top + first.bottom) / 2);
    ui_->moveTo(first.left + 10, first.top + 8);
    ui_->moveTo(second.left + 10, second.bottom - 1);
    ui_->releaseAt(second.left + 10, second.bottom - 1);
    ui_->settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"run", "walk"}));
    EXPECT_EQ(page_->selectedRows(), std::vector<int>{1});
    // The window shows the same sequence at its new place.
    EXPECT_EQ(window->sequenceIndex(), 1);
    EXPECT_EQ(window->sequence(), collection().sequences[1].get());
    EXPECT_TRUE(editor_->isModified());
}

TEST_F(SequencePageTest, RenameEditsTheNameInPlaceAndRetitlesTheWindow) {
    SequenceWindow* window = openWindow(1);
    page_->selectRows({1});
    ui_->script([&] {
        ui_->type("sprint");
        ui_->key(kKeyEnter);
    });
    page_->rename();
    ui_->settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"walk", "sprint"}));
    EXPECT_EQ(std::string(window->title()), "sprint");
    EXPECT_EQ(window->field(SequenceWindowField::Name)->text(), "sprint");
}

// Number fields apply on Enter or on leaving the field; each field has its real bounds.
TEST_F(SequencePageTest, FieldsApplyWholeValuesWithinTheirBounds) {
    SequenceWindow* window = openWindow(0);
    Sequence& s = *collection().sequences[0];
    struct Case {
        SequenceWindowField field;
        const char* typed;
        const char* shown; // the field afterwards
        bool refused;
    };
    const Case cases[] = {
        {SequenceWindowField::Frames, "12", "12", false},
        {SequenceWindowField::Frames, "0", "1", false}, // below 1 stores 1
        {SequenceWindowField::Frames, "3", "3", false},
        {SequenceWindowField::TicksPerFrame, "70000", "0", true}, // never wrapped to 4464
        {SequenceWindowField::TicksPerFrame, "65535", "65535", false},
        {SequenceWindowField::KeyFrame, "2", "2", false},
        {SequenceWindowField::LoopFrame, "99999999999999999999999", "0", true},
        {SequenceWindowField::Views, "70000", "1", true}, // too many to write
        {SequenceWindowField::TransferPeriod, "30", "30", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.refused)
            ui_->answer("OK");
        typeInto(window->field(c.field), c.typed);
        ui_->key(kKeyEnter);
        ui_->settle();
        EXPECT_EQ(window->field(c.field)->text(), c.shown);
        if (c.refused) {
            ASSERT_FALSE(ui_->boxes.empty());
            EXPECT_EQ(ui_->boxes.back().title, "Error");
        }
    }
    EXPECT_EQ(s.frames.size(), 3u);
    EXPECT_EQ(s.header.ticksPerFrame, 65535);
    EXPECT_EQ(s.header.keyFrame, 2);
    EXPECT_EQ(s.header.loopFrame, 0);
    EXPECT_EQ(s.header.transferPeriod, 30);

    // Retyping 12 frames as 8 never passes through 1: nothing applies while typing, and
    // leaving the field applies 8.
    typeInto(window->field(SequenceWindowField::Frames), "12");
    ui_->key(kKeyEnter);
    collection().sequences[0]->frames[11].views[0].record.regX = 77;
    typeInto(window->field(SequenceWindowField::Frames), "1");
    EXPECT_EQ(s.frames.size(), 12u);
    ui_->type("0");
    EXPECT_EQ(s.frames.size(), 12u);
    ui_->click(window->field(SequenceWindowField::KeyFrame)); // leaves the field
    ui_->settle();
    EXPECT_EQ(s.frames.size(), 10u);
    EXPECT_EQ(window->table()->rows(), 10);

    // Sound tags: two characters are padded with spaces, an empty field is none; texts
    // too are applied at Enter, not while typed.
    const uint32_t firstSound = s.header.firstSound;
    typeInto(window->field(SequenceWindowField::FirstSound), "ab");
    EXPECT_EQ(s.header.firstSound, firstSound);
    ui_->key(kKeyEnter);
    EXPECT_EQ(s.header.firstSound, makeTagCode("ab  "));
    typeInto(window->field(SequenceWindowField::FirstSound), "");
    window->field(SequenceWindowField::FirstSound)->insertText("");
    ui_->key(kKeyBackspace);
    ui_->key(kKeyEnter);
    EXPECT_EQ(s.header.firstSound, 0xFFFFFFFFu);
}

TEST_F(SequencePageTest, ViewsTableHasAShadowColumnAndOneColumnPerEditedView) {
    SequenceWindow* window = openWindow(0);
    CellTable* table = window->table();
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(table->viewColumns()[0].title, "Shadow");
    typeInto(window->field(SequenceWindowField::Views), "8");
    ui_->key(kKeyEnter);
    typeInto(window->field(SequenceWindowField::Frames), "3");
    ui_->key(kKeyEnter);
    ui_->click(window->mirroring());
    ui_->settle();
    const Sequence& s = *collection().sequences[0];
    EXPECT_TRUE(s.header.flags & kSequenceMirroring);
    ASSERT_EQ(table->columns(), 6); // 5 edited views of 8
    ASSERT_EQ(table->rows(), 3);
    const char* headings[] = {"Shadow", "0\xA1", "45\xA1", "90\xA1", "135\xA1", "180\xA1"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(table->viewColumns()[size_t(c)].title, headings[c]);
    EXPECT_EQ(table->cellText(table->rowAt(0), 1), "a");
    EXPECT_EQ(table->cellText(table->rowAt(0), 0), "<no bitmap>");
    // Mirrored views follow at once: view 7 mirrors view 1.
    EXPECT_EQ(s.frames[0].views[7].bitmap, s.frames[0].views[1].bitmap);
}

TEST_F(SequencePageTest, CellsTakeDropsAndTheDeleteKeyEmptiesThem) {
    SequenceWindow* window = openWindow(0);
    typeInto(window->field(SequenceWindowField::Views), "2");
    ui_->key(kKeyEnter);
    CellTable* table = window->table();
    Collection& c = collection();
    CollectionBitmap* b = c.bitmapAt(1);
    CollectionBitmap* shade = c.bitmapAt(2);
    struct Case {
        int payloadKind; // 2 bitmap, 1 shadow, 0 a cell (0, 1)
        TableCell target;
        bool accepted;
    };
    const Case cases[] = {
        {2, {0, 2}, true},  // a bitmap on a view cell
        {2, {0, 0}, false}, // a bitmap on the shadow cell
        {1, {0, 0}, true},  // a shadow on the shadow cell
        {1, {0, 1}, false}, // a shadow on a view cell
        {0, {0, 0}, false}, // a view cell on the shadow cell
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target.column);
        std::unique_ptr<GridDragPayload> payload;
        if (k.payloadKind == 0)
            payload = std::make_unique<SequenceCellPayload>(c, CellPosition{0, 0, 0});
        else
            payload = std::make_unique<BitmapDragPayload>(c, k.payloadKind == 2 ? 1 : 2,
                                                          k.payloadKind == 1);
        payload->moved = true;
        EXPECT_EQ(window->acceptDrop(payload.get(), k.target, true), k.accepted);
    }
    const Sequence& s = *c.sequences[0];
    EXPECT_EQ(s.frames[0].views[1].bitmap, b);
    EXPECT_EQ(s.frames[0].shadow.bitmap, shade);
    // A cell dropped on another copies its bitmap and its points.
    c.sequences[0]->frames[0].views[0].record.regX = 5;
    SequenceCellPayload cell(c, CellPosition{0, 0, 0});
    cell.moved = true;
    EXPECT_TRUE(window->acceptDrop(&cell, {0, 2}, true));
    EXPECT_EQ(s.frames[0].views[1].bitmap, c.bitmapAt(0));
    EXPECT_EQ(s.frames[0].views[1].record.regX, 5);

    // The shadow's context menu: enabled for one shadow cell with a bitmap.
    table->selectCell({0, 0}, false);
    window->runCommand(SequenceCellCommand::FlipShadowHorizontal);
    EXPECT_EQ(s.frames[0].shadow.record.flags, uint32_t(kShadowFlipHorizontal));
    Menu* menu = window->buildContextMenu();
    EXPECT_TRUE(menu->items()[0]->isEnabled());
    menu->close(0);

    // Delete empties the selected cells (the keys select them: Right, Shift+Right).
    table->setFocus(kFocusProgram);
    ui_->key(kKeyRight);
    ui_->key(kKeyRight, kModShift);
    EXPECT_EQ(table->selectedCells().size(), 2u);
    ui_->key(kKeyDelete);
    EXPECT_EQ(s.frames[0].views[0].bitmap, nullptr);
    EXPECT_EQ(s.frames[0].views[1].bitmap, nullptr);
    EXPECT_EQ(table->cellText(table->rowAt(0), 1), "<no bitmap>");
    EXPECT_TRUE(editor_->isModified());
}

// A bitmap deleted on the Bitmaps page leaves the window's cell empty, never dangling.
TEST_F(SequencePageTest, ABitmapDeletedElsewhereLeavesTheCellEmpty) {
    SequenceWindow* window = openWindow(0);
    auto* bitmaps = dynamic_cast<BitmapPage*>(editor_->page(CollectionPageId::Bitmaps));
    ASSERT_NE(bitmaps, nullptr);
    bitmaps->selectRows({0});
    ui_->answer("Delete");
    bitmaps->runCommand(BitmapCommand::Delete, RowScope::Selected);
    EXPECT_EQ(window->cellText({0, 1}), "<no bitmap>");
    EXPECT_EQ(window->table()->cellText(window->table()->rowAt(0), 1), "<no bitmap>");
}

TEST_F(SequencePageTest, ImportSequenceBitmapsInBothOrdersFromImageMagickFiles) {
    SequenceWindow* window = openWindow(1);
    typeInto(window->field(SequenceWindowField::Views), "2");
    ui_->key(kKeyEnter);
    typeInto(window->field(SequenceWindowField::Frames), "2");
    ui_->key(kKeyEnter);
    std::vector<std::string> files;
    const char* colours[] = {"red", "lime", "blue", "yellow"};
    for (int i = 0; i < 4; ++i)
        files.push_back(
            writePng("img" + std::to_string(i) + ".png",
                     std::string("-size ") + std::to_string(i + 1) + "x1 xc:" + colours[i]));
    // The wrong count is refused before anything changes.
    dialogs_.answerPaths({files[0], files[1], files[2]});
    ui_->answer("OK");
    window->runCommand(SequenceCellCommand::ImportViewsThenFrames);
    ASSERT_FALSE(ui_->boxes.empty());
    EXPECT_EQ(ui_->boxes.back().text, "3 bitmaps were selected, expected 4");
    EXPECT_EQ(collection().bitmapCount(), 3);
    EXPECT_EQ(dialogs_.requests.back().title, "Import Bitmaps");

    struct Case {
        SequenceCellCommand command;
        int widths[2][2]; // [frame][view]: which file (by its width) each cell shows
    };
    const Case cases[] = {
        {SequenceCellCommand::ImportViewsThenFrames, {{1, 2}, {3, 4}}},
        {SequenceCellCommand::ImportFramesThenViews, {{1, 3}, {2, 4}}},
    };
    for (const Case& k : cases) {
        dialogs_.answerPaths(files);
        window->runCommand(k.command);
        const Sequence& s = *collection().sequences[1];
        for (int f = 0; f < 2; ++f)
            for (int v = 0; v < 2; ++v) {
                ASSERT_NE(s.frames[size_t(f)].views[size_t(v)].bitmap, nullptr);
                EXPECT_EQ(s.frames[size_t(f)].views[size_t(v)].bitmap->width, k.widths[f][v]);
            }
    }
    EXPECT_EQ(collection().bitmapCount(), 3 + 8);
    EXPECT_EQ(window->cellText({1, 2}), "img3");
    Collection saved;
    saveAndRead(saved);
    EXPECT_EQ(saved.sequences[1]->frames[1].views[1].bitmap->width, 4);
}

TEST_F(SequencePageTest, ReplaceAlphasNeedsEveryBitmapAndExportsWriteTheFrames) {
    SequenceWindow* window = openWindow(1); // "run": one empty cell
    ui_->answer("OK");
    window->runCommand(SequenceCellCommand::AlphasViewsThenFrames);
    ASSERT_FALSE(ui_->boxes.empty());
    EXPECT_EQ(ui_->boxes.back().text, "In order to replace alphas, every bitmap must be assigned.");
    EXPECT_TRUE(dialogs_.requests.empty()); // refused before asking for files
    expectUnchanged();

    SequenceWindow* walk = openWindow(0);
    ScriptedDialogs::Answer folder;
    folder.paths = {dir_.path()};
    folder.chosenOptions = {1}; // "Target Format:" PNG
    dialogs_.answer(folder);
    walk->runCommand(SequenceCellCommand::ExportBitmaps);
    ASSERT_FALSE(dialogs_.requests.empty());
    EXPECT_EQ(dialogs_.requests.back().title, "Choose a destination folder");
    const auto r = test::runCommand("identify -format '%w %h' " +
                                    test::shellQuote(dir_.path() + "Frame #00, view #00.png"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "3 2");
}

// "Export Animation..." at the top of the Views table's menu: the save dialog for GIF files
// with the sequence's name, the view of the selected cell, the shadow drawn while "Show
// Shadow" is ticked, ImageMagick reading the file; a write that fails says so in one box
// naming the file; the collection stays unchanged either way.
TEST_F(SequencePageTest, ExportAnimationWritesTheChosenViewWithOrWithoutItsShadow) {
    if (!test::haveCommand("identify"))
        GTEST_SKIP() << "ImageMagick is missing";
    // "walk" gets a second view showing "b" and the shadow "s" under frame 0; its
    // registration points are the default (20, 60) and the shadow has no offset.
    Sequence& walk = *collection().sequences[0];
    std::string error;
    ASSERT_EQ(setViewCount(collection(), walk, 2, error), FieldChange::Changed) << error;
    walk.frames[0].views[1].bitmap = collection().bitmaps[1].get();
    walk.frames[0].shadow.bitmap = collection().bitmaps[2].get();
    SequenceWindow* window = openWindow(0);
    EXPECT_EQ(window->showShadow()->state(), kButtonOn);
    const bool modified = editor_->isModified();
    auto identify = [](const std::string& path) {
        return test::runCommand("identify -format '%n %W %H' " + test::shellQuote(path)).output;
    };

    const std::string with = dir_.path() + "with";
    dialogs_.answerPath(with);
    const TableCell cell{0, 1};
    const Rect r = window->table()->cellRect(cell);
    ui_->choose("Export Animation...");
    ui_->clickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
    ui_->settle();
    ASSERT_FALSE(ui_->menus.empty());
    bool listed = false;
    for (const test::SeenMenuItem& item : ui_->menus.back())
        listed = listed || (item.label == "Export Animation..." && item.enabled);
    EXPECT_TRUE(listed);
    ASSERT_FALSE(dialogs_.requests.empty());
    const FileDialogRequest& request = dialogs_.requests.back();
    EXPECT_EQ(request.action, FileDialogAction::Save);
    EXPECT_EQ(request.title, "Export Animation");
    EXPECT_EQ(request.fileName, "walk");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].pattern, "*.gif");
    // View 0: the 3 x 2 bitmap at (-20, -60) and the 2 x 2 shadow five times enlarged at
    // the registration point.
    EXPECT_EQ(identify(with + ".gif"), "1 30 70");

    // View 1 (its cell selected), without the shadow.
    ui_->click(window->showShadow());
    EXPECT_EQ(window->showShadow()->state(), kButtonUp);
    window->table()->selectCell({0, 2}, false);
    EXPECT_EQ(window->animationView(), 1);
    const std::string without = dir_.path() + "without.gif";
    dialogs_.answerPath(without);
    window->runCommand(SequenceCellCommand::ExportAnimation);
    EXPECT_EQ(identify(without), "1 2 2");

    // A folder that is not there: one box naming the file and the reason; nothing written.
    ui_->answer("OK");
    const size_t boxes = ui_->boxes.size();
    dialogs_.answerPath(dir_.path() + "gone/x.gif");
    window->runCommand(SequenceCellCommand::ExportAnimation);
    ASSERT_EQ(ui_->boxes.size(), boxes + 1);
    EXPECT_EQ(ui_->boxes.back().text.rfind("'x.gif': The file could not be written (", 0), 0u)
        << ui_->boxes.back().text;
    EXPECT_EQ(editor_->isModified(), modified);
}

} // namespace
} // namespace kel
