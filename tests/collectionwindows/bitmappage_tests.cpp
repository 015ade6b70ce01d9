// The Bitmaps and Shadows pages driven without a display: their rows, the context menu,
// the commands with their questions and refusals, the open-bitmap guard, dragging rows
// in the table and thumbnails out of the grid, and imports from images ImageMagick wrote.
#include "collections/windows/bitmappage.h"

#include <gtest/gtest.h>

#include "collections/collectionfile.h"
#include "collections/plate.h"
#include "collections/windows/bitmapdraw.h"
#include "platform/dialogstandin.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "tests/collectionwindows/editorfixture.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/dispatch.h"
#include "ui/filedialogs.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/rowview.h"
#include "ui/tabview.h"
#include "ui/textfield.h"

namespace kel {
namespace {

// Both writeSample and openTag use this tag code, so the editor each test gets is the one on the
// collection SetUp just wrote.
const SubgroupId kId = makeTagCode("col0");

// Each test starts with an editor open on the sample tag. Pointers to its Bitmaps and Shadows
// pages are kept, a temporary folder holds the image files, and a scripted dialog backend answers
// every file dialog from queued answers.
class BitmapPageTest : public test::CollectionEditorFixture {
  protected:
    BitmapPageTest() : CollectionEditorFixture("bitmappage") {}

    // The order matters: the base fixture first, then the tag is written, and only then opened,
    // since openTag reads what writeSample left.
    void SetUp() override {
        CollectionEditorFixture::SetUp();
        writeSample();
        ASSERT_NE(openTag(kId), nullptr);
        // A page of another type gives null from the dynamic_cast, and the asserts below stop the
        // test before any use.
        bitmaps_ = dynamic_cast<BitmapPage*>(editor_->page(CollectionPageId::Bitmaps));
        shadows_ = dynamic_cast<BitmapPage*>(editor_->page(CollectionPageId::Shadows));
        ASSERT_NE(bitmaps_, nullptr);
        ASSERT_NE(shadows_, nullptr);
    }

    // "one" (RLE, shown by a sequence), "shade" (a shadow), "two" (16-bit, RAW), "big"
    // (true colour), "three" (RLE, fully opaque): four bitmaps and one shadow.
    void writeSample() {
        // The arguments to addBitmap are name, flags, width, height, bytes per pixel and pixel
        // data. For example, "two" has 4, 1, 2, and its row reads "   4 x 1" and "16 bit".
        Collection c;
        c.palette[3 * 7] = 200;
        CollectionBitmap* one =
            c.addBitmap("one", kBitmapCompressed, 3, 2, 2, test::solidPixels(6, 255, 7));
        // This overwrites the first byte of the first pixel; the row test and the crop test both
        // rely on this corner.
        one->pixels[0] = 0; // one transparent corner
        c.addBitmap("shade", kBitmapGreyscale, 2, 2, 2, test::solidPixels(4, 255, 40));
        c.addBitmap("two", kBitmap16Bit, 4, 1, 2, test::solidPixels(4, 128, 9));
        // With 4 bytes per pixel and 16 bytes, this is a 2 x 2 true-colour bitmap; its row shows
        // "32 bit".
        c.addBitmap("big", 0, 2, 2, 4, std::vector<uint8_t>(16, 255));
        c.addBitmap("three", kBitmapCompressed, 1, 1, 2, test::solidPixels(1, 255, 3));
        // The sequence shows "one", which makes "one" the only row the Bitmaps page draws as used.
        Sequence* s = c.newSequence("walk");
        s->frames[0].views[0].bitmap = one;
        writeTag(c, kId);
    }

    // These are the names as the page shows them, column 0 of each row. The Bitmaps page leaves
    // out the shadow, so its row indexes differ from collection indexes.
    std::vector<std::string> names(BitmapPage* page) {
        std::vector<std::string> out;
        for (int row = 0; row < page->rowCount(); ++row)
            out.push_back(page->rowText(row, 0));
        return out;
    }
    // These are the names in the collection's own order, shadow included, so a test can see where
    // moved or deleted bitmaps land among all entries.
    std::vector<std::string> collectionNames() {
        std::vector<std::string> out;
        for (const auto& b : editor_->collection().bitmaps)
            out.push_back(b->name);
        return out;
    }
    // ImageMagick's convert draws the image and writes it as PNG8, which is paletted. A failing
    // command is reported, but the path is still returned.
    std::string writePng(const std::string& name, const std::string& drawing) {
        const std::string file = dir_.path() + name;
        const auto r = test::runCommand("convert " + drawing + " PNG8:" + test::shellQuote(file));
        EXPECT_EQ(r.status, 0) << r.output;
        return file;
    }

    test::TempFolder dir_{"bitmappage-files"};
    BitmapPage* bitmaps_ = nullptr;
    BitmapPage* shadows_ = nullptr;
    ScriptedDialogs dialogs_;
    // Members are destroyed in reverse order, so backend_ is torn down before the ScriptedDialogs
    // it points at; declaring dialogs_ first keeps that pointer valid for the backend's whole
    // life.
    ScopedDialogBackend backend_{&dialogs_};
};

// The sample gives four bitmap rows and one shadow row. Bits, format and dimension columns each
// come from the bitmap's flags and size.
TEST_F(BitmapPageTest, RowsFollowCollectionOrderWithTheirTextsAndUsedColour) {
    struct Expected {
        const char* name;
        const char* bits;
        const char* format;
        const char* dimensions;
        bool used;
    };
    const Expected expected[] = {
        {"one", "8 bit", "RLE", "   3 x 2", true},
        {"two", "16 bit", "RAW", "   4 x 1", false},
        {"big", "32 bit", "RAW", "   2 x 2", false},
        {"three", "8 bit", "RLE", "   1 x 1", false},
    };
    // Only four rows appear, because "shade" is a shadow and belongs to the other page.
    ASSERT_EQ(bitmaps_->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        const Expected& e = expected[row];
        EXPECT_EQ(bitmaps_->rowText(row, 0), e.name);
        EXPECT_EQ(bitmaps_->rowText(row, 1), e.bits) << e.name;
        EXPECT_EQ(bitmaps_->rowText(row, 2), e.format) << e.name;
        EXPECT_EQ(bitmaps_->rowText(row, 3), e.dimensions) << e.name;
        EXPECT_EQ(bitmaps_->rowUsed(row), e.used) << e.name;
        // The model's row id is the row index plus one, so row 0 is looked up as id 1 and row 3 as
        // id 4.
        const RowLook look =
            bitmaps_->table()->model()->look(reinterpret_cast<RowId>(intptr_t(row) + 1));
        // The used bitmap "one" has 255 in its first colour channel; the three unused rows have
        // 192.
        EXPECT_EQ(look.colour[0], e.used ? 255 : 192) << e.name;
    }
    EXPECT_EQ(names(shadows_), std::vector<std::string>{"shade"});
    EXPECT_EQ(bitmaps_->countLabel()->text(), "  4 Bitmaps:");
    EXPECT_EQ(shadows_->countLabel()->text(), "  1 Shadow:");
    // The table: four columns, in collection order, not sortable; the grid one cell a row.
    // A column narrower than its header ("Bits {1}", "Format {2}": 7 pixels a character
    // and 18 for the margins and the sort mark) starts wide enough for it.
    std::vector<std::string> titles;
    for (const ViewColumn& column : bitmaps_->table()->viewColumns())
        titles.push_back(column.title + "/" + std::to_string(column.pixelWidth));
    // Each width follows from the header rule above: "Bits {1}" is 8 characters, 8 x 7 + 18 = 74;
    // "Format {2}" is 10 characters, 10 x 7 + 18 = 88.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Name/256", "Bits/74", "Format/88", "Dimensions/128"}));
    // Sorting is off, because a row's position is the bitmap's position in the collection.
    EXPECT_FALSE(bitmaps_->table()->sortable());
    // The grid holds one cell for each bitmap row, so the count is 4 here.
    EXPECT_EQ(bitmaps_->grid()->cells().size(), 4u);
    EXPECT_STREQ(bitmaps_->grid()->title(), "Bitmaps Grid");
    EXPECT_STREQ(bitmaps_->table()->title(), "Bitmaps Table");
}

// The editor opens with the keyboard in the list of the page in front: the pages built
// behind it (Shadows) must not take it, or Enter would open a shadow from a hidden list.
TEST_F(BitmapPageTest, TheKeyboardIsInTheListOfThePageInFront) {
    // Right after opening, the Bitmaps table must have the keyboard, even though the Shadows page
    // was built after it.
    EXPECT_EQ(focusWidget(), bitmaps_->table());
    // Tab 1 is the Shadows page; bringing it forward moves the keyboard into its table.
    editor_->tabs()->select(1);
    EXPECT_EQ(focusWidget(), shadows_->table());
    // Every page takes the keyboard when it comes to the front.
    for (int tab : {2, 3, 4, 5, 6, 0}) {
        editor_->tabs()->select(tab);
        Widget* focus = focusWidget();
        ASSERT_NE(focus, nullptr) << tab;
        EXPECT_TRUE(focus->isShown()) << tab << ": " << focus->title();
        EXPECT_TRUE(editor_->tabs()->currentPage()->isAncestorOf(focus))
            << tab << ": " << focus->title();
    }
    // Returning to the Bitmaps tab hands the keyboard back to its table, not to whatever had it
    // last.
    EXPECT_EQ(focusWidget(), bitmaps_->table());
}

TEST_F(BitmapPageTest, ContextMenuOffersTheSubmenusOfEachPage) {
    struct Case {
        bool shadows;
        std::vector<int> selected;
        std::vector<std::string> items; // label, "!" in front when disabled
        std::vector<std::string> submenu;
    };
    const std::vector<std::string> bitmapSubmenu = {"Export",
                                                    "Export Alpha",
                                                    "Export Plate",
                                                    "Export Alpha Plate",
                                                    "Replace",
                                                    "Replace Alpha",
                                                    "Replace from Plate",
                                                    "Replace Alpha from Plate",
                                                    "Format",
                                                    "Crop Transparency",
                                                    "Delete"};
    // A single selected row adds "Rename" and a singular "Selected Bitmap". An empty selection
    // disables "Selected Bitmaps". The Shadows page offers no plate import and only Export,
    // Replace and Delete.
    const Case cases[] = {
        {false,
         {1},
         {"Rename", "Selected Bitmap", "All Bitmaps", "Add Bitmap(s) from File(s)",
          "Add Bitmap(s) from Plate"},
         bitmapSubmenu},
        {false,
         {0, 2},
         {"Selected Bitmaps", "All Bitmaps", "Add Bitmap(s) from File(s)",
          "Add Bitmap(s) from Plate"},
         bitmapSubmenu},
        {false,
         {},
         {"!Selected Bitmaps", "All Bitmaps", "Add Bitmap(s) from File(s)",
          "Add Bitmap(s) from Plate"},
         bitmapSubmenu},
        {true,
         {0},
         {"Rename", "Selected Shadow", "All Shadows", "Add Shadow(s) from File(s)"},
         {"Export", "Replace", "Delete"}},
    };
    for (const Case& c : cases) {
        BitmapPage* page = c.shadows ? shadows_ : bitmaps_;
        // Selecting an empty list clears the selection, which is what the third case relies on.
        page->selectRows(c.selected);
        Menu* menu = page->buildContextMenu();
        std::vector<std::string> items;
        const MenuItem* all = nullptr;
        for (const MenuItem* item : menu->items()) {
            items.push_back(std::string(item->isEnabled() ? "" : "!") + item->title());
            // The rfind at position 0 is a prefix test: it finds the "All Bitmaps" or "All
            // Shadows" item, whose submenu is checked below.
            if (std::string(item->title()).rfind("All ", 0) == 0)
                all = item;
        }
        EXPECT_EQ(items, c.items);
        ASSERT_TRUE(all && all->submenu);
        std::vector<std::string> submenu;
        for (const MenuItem* item : all->submenu->items()) {
            submenu.push_back(item->title());
            // "Format" has its own two-item submenu, so it is checked on its own wherever it shows
            // up.
            if (std::string(item->title()) == "Format") {
                ASSERT_TRUE(item->submenu);
                ASSERT_EQ(item->submenu->items().size(), 2u);
                EXPECT_STREQ(item->submenu->items()[0]->title(), "Convert to RLE");
                EXPECT_STREQ(item->submenu->items()[1]->title(), "Convert to RAW");
            }
        }
        EXPECT_EQ(submenu, c.submenu);
        // The menu is closed and its deletion processed, so every case starts without a leftover
        // menu.
        menu->close(0);
        processDeletions();
    }
}

// Replace wants exactly one file per selected row. Three files for rows 0 and 1 must be refused
// before anything changes.
TEST_F(BitmapPageTest, ThreeFilesForTwoBitmapsAreRefusedWithTheCount) {
    const std::string a = writePng("a.png", "-size 3x2 xc:red");
    const std::string b = writePng("b.png", "-size 3x2 xc:blue");
    const std::string c = writePng("c.png", "-size 3x2 xc:lime");
    bitmaps_->selectRows({0, 1});
    // The file dialog will answer with the three paths, and the error box that follows will be
    // answered "OK".
    dialogs_.answerPaths({a, b, c});
    ui_->answer("OK");
    bitmaps_->runCommand(BitmapCommand::Replace, RowScope::Selected);
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    // The dialog offers exactly one option, "Crop:".
    EXPECT_EQ(dialogs_.requests[0].title, "Import replacement bitmaps");
    ASSERT_EQ(dialogs_.requests[0].options.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].options[0].label, "Crop:");
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Error");
    EXPECT_EQ(ui_->boxes[0].text, "3 bitmaps were selected, expected 2");
    EXPECT_EQ(names(bitmaps_), (std::vector<std::string>{"one", "two", "big", "three"}));
    // Saving before the check means that anything the refusal left changed in the editor would
    // reach the file.
    ui_->key('S', kModControl);
    expectUnchanged();
}

TEST_F(BitmapPageTest, OpenBitmapWindowRefusesReplaceCropAndDelete) {
    // Opening a window on row 0 ("one") blocks every command below that would replace, crop or
    // delete that bitmap.
    BitmapWindow* window = bitmaps_->openWindow(0);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->title(), "one");
    // A second open on the same row gives back the window that already exists.
    EXPECT_EQ(bitmaps_->openWindow(0), window) << "one window per bitmap";
    EXPECT_TRUE(bitmaps_->hasOpenWindows());
    // The editor forbids optimization while any bitmap window is open.
    EXPECT_FALSE(editor_->optimizationAllowed());
    struct Case {
        BitmapCommand command;
        const char* doing;
    };
    const Case cases[] = {{BitmapCommand::Replace, "replacing"},
                          {BitmapCommand::ReplaceFromPlate, "replacing"},
                          {BitmapCommand::CropTransparency, "cropping"},
                          {BitmapCommand::Delete, "deleting"}};
    // Row 1 is selected too, but row 0 is open, so every command is refused, and the message names
    // "one".
    bitmaps_->selectRows({0, 1});
    for (const Case& c : cases) {
        ui_->boxes.clear();
        ui_->answer("OK");
        bitmaps_->runCommand(c.command, RowScope::Selected);
        ASSERT_EQ(ui_->boxes.size(), 1u) << c.doing;
        EXPECT_EQ(ui_->boxes[0].title, "Error");
        EXPECT_EQ(ui_->boxes[0].text, std::string("The bitmap \"one\" is currently open. Please "
                                                  "close it before ") +
                                          c.doing + ".");
    }
    // Each refusal comes before any file dialog, so no request was recorded across all four cases.
    EXPECT_TRUE(dialogs_.requests.empty()) << "no dialog after a refusal";
    expectUnchanged();

    // Moving another bitmap in front keeps the window on its bitmap.
    bitmaps_->moveRow(3, 0);
    EXPECT_EQ(collectionNames(), (std::vector<std::string>{"three", "one", "shade", "two", "big"}));
    EXPECT_EQ(window->position().index(), 1);
    EXPECT_EQ(window->bitmap(), editor_->collection().bitmapAt(1));
    // Renaming the bitmap renames its window.
    bitmaps_->selectRows({1});
    bitmaps_->switcher()->showGrid(true);
    // Control+A selects the current name, so the typed text replaces it instead of adding to it.
    ui_->script([this] {
        ui_->key('A', kModControl);
        ui_->type("first");
    });
    ui_->answer("OK");
    bitmaps_->rename();
    EXPECT_STREQ(window->title(), "first");
    // Closing the only window lifts both the open-bitmap guard and the ban on optimization.
    window->close(0);
    EXPECT_FALSE(bitmaps_->hasOpenWindows());
    EXPECT_TRUE(editor_->optimizationAllowed());
}

TEST_F(BitmapPageTest, DeleteKeyAsksAndRemovesTheSelection) {
    // The click that gives the table the keyboard can also move the selection, so rows 1 and 3
    // ("two" and "three") are selected again after it.
    bitmaps_->selectRows({1, 3});
    ui_->click(bitmaps_->table()); // the table has the keyboard
    bitmaps_->selectRows({1, 3});
    // The first Delete is cancelled, which checks that the question comes before any removal.
    ui_->answer("Cancel");
    ui_->key(kKeyDelete);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, "Are you sure you want to remove the selected bitmaps?");
    EXPECT_EQ(ui_->boxes[0].buttons, (std::vector<std::string>{"Delete", "Cancel"}));
    expectUnchanged();
    ui_->answer("Delete");
    ui_->key(kKeyDelete);
    // Deleting "two" and "three" leaves "one" and "big", and the count label follows.
    EXPECT_EQ(names(bitmaps_), (std::vector<std::string>{"one", "big"}));
    EXPECT_EQ(bitmaps_->countLabel()->text(), "  2 Bitmaps:");
    EXPECT_TRUE(editor_->isModified());
    // The only shadow: the question says so.
    shadows_->selectRows({0});
    ui_->answer("Delete");
    // RowScope::All on a page with one row gives the wording "the only shadow".
    shadows_->runCommand(BitmapCommand::Delete, RowScope::All);
    EXPECT_EQ(ui_->boxes.back().text, "Are you sure you want to remove the only shadow?");
    EXPECT_EQ(shadows_->rowCount(), 0);
    ui_->key('S', kModControl);
    // The saved tag is read back: after both deletions, two bitmaps remain. The sequence's view
    // must still point at "one", now saved.bitmaps[0].
    Collection saved;
    TagHeader header;
    std::string error;
    ASSERT_TRUE(readCollectionFile(path_, header, saved, error)) << error;
    ASSERT_EQ(saved.bitmapCount(), 2);
    EXPECT_EQ(saved.bitmaps[0]->name, "one");
    EXPECT_EQ(saved.sequences[0]->frames[0].views[0].bitmap, saved.bitmaps[0].get());
}

TEST_F(BitmapPageTest, ConvertReportsAChangeOnlyWhenAFlagChanged) {
    // Rows 0 and 3 are "one" and "three". Both are RLE already, so ConvertToRle sets no flag and
    // reports no change.
    bitmaps_->selectRows({0, 3}); // both RLE already
    bitmaps_->runCommand(BitmapCommand::ConvertToRle, RowScope::Selected);
    expectUnchanged();
    // ConvertToRaw does change both flags: the tag is modified, both rows read "RAW", and the
    // selection stays.
    bitmaps_->runCommand(BitmapCommand::ConvertToRaw, RowScope::Selected);
    EXPECT_TRUE(editor_->isModified());
    EXPECT_EQ(bitmaps_->rowText(0, 2), "RAW");
    EXPECT_EQ(bitmaps_->rowText(3, 2), "RAW");
    EXPECT_EQ(bitmaps_->selectedRows(), (std::vector<int>{0, 3}));
}

TEST_F(BitmapPageTest, CropTransparencyAsksCropsAndReports) {
    // The answers are used in order: "Crop" answers the question, "OK" answers the report that
    // follows.
    bitmaps_->selectRows({0});
    ui_->answer("Crop");
    ui_->answer("OK");
    bitmaps_->runCommand(BitmapCommand::CropTransparency, RowScope::Selected);
    ASSERT_EQ(ui_->boxes.size(), 2u);
    EXPECT_EQ(ui_->boxes[0].text, "Are you sure you want to crop the selected bitmap?");
    EXPECT_EQ(ui_->boxes[0].buttons, (std::vector<std::string>{"Crop", "Cancel"}));
    // "one" is 3 x 2 with one transparent corner: nothing to crop.
    EXPECT_EQ(ui_->boxes[1].text, "0 bitmaps were cropped (0 pixels removed).");
    expectUnchanged();
}

TEST_F(BitmapPageTest, RenameByPromptInTheGridAndInPlaceInTheTable) {
    // In grid mode, rename goes through an "Enter Bitmap Name" prompt box. In the table, it edits
    // the name in place.
    bitmaps_->switcher()->showGrid(true);
    bitmaps_->selectRows({1});
    ui_->script([this] {
        ui_->key('A', kModControl);
        ui_->type("renamed");
    });
    ui_->answer("OK");
    bitmaps_->rename();
    EXPECT_EQ(ui_->boxes.back().title, "Enter Bitmap Name");
    EXPECT_EQ(bitmaps_->rowText(1, 0), "renamed");
    EXPECT_EQ(bitmaps_->selectedRows(), std::vector<int>{1});
    EXPECT_TRUE(editor_->isModified());

    // No box answer is queued for the table case: the script types into the in-place field, and
    // Enter commits it.
    bitmaps_->switcher()->showGrid(false);
    ui_->script([this] {
        ui_->key('A', kModControl);
        // Seventy characters are typed, and the stored name keeps only the first 63.
        ui_->type(std::string(70, 'x'));
        ui_->key(kKeyEnter);
    });
    bitmaps_->rename();
    EXPECT_EQ(bitmaps_->rowText(1, 0), std::string(63, 'x')) << "at most 63 characters";
}

TEST_F(BitmapPageTest, DraggingARowMovesItsBitmapInTheCollection) {
    RowView* table = bitmaps_->table();
    // The table gets the keyboard directly, so the drag below starts in a focused list.
    table->setFocus(kFocusProgram);
    const Rect from = table->rowRect(3); // "three"
    const Rect to = table->rowRect(1);   // onto "two"
    ASSERT_FALSE(from.empty());
    // The press starts on the middle of "three". A first small move of 4 pixels upward starts the
    // drag before the pointer goes to the top edge of row 1.
    ui_->pressAt(from.left + 10, (from.top + from.bottom) / 2);
    ui_->moveTo(from.left + 10, (from.top + from.bottom) / 2 - 4);
    ui_->moveTo(to.left + 10, to.top + 1);
    ui_->releaseAt(to.left + 10, to.top + 1);
    // In the collection, "three" now sits just before "two", and "shade" keeps its place after
    // "one". The moved row stays selected at its new row 1.
    EXPECT_EQ(collectionNames(), (std::vector<std::string>{"one", "shade", "three", "two", "big"}));
    EXPECT_EQ(names(bitmaps_), (std::vector<std::string>{"one", "three", "two", "big"}));
    EXPECT_EQ(bitmaps_->selectedRows(), std::vector<int>{1});
    EXPECT_TRUE(editor_->isModified());
}

// A widget that takes drops and keeps what came.
class DropTarget : public Widget {
  public:
    explicit DropTarget(Widget* parent) : Widget(kVisible | kEnabled, parent) {}
    // Only phase-0 calls that carry a bitmap payload are recorded. Every call returns 1, whatever
    // its phase.
    int acceptDrop(int32_t, int32_t, int phase, DragPayload* payload) override {
        if (phase == 0)
            if (auto* bitmap = dynamic_cast<BitmapDragPayload*>(payload)) {
                kinds.push_back(payload->kind());
                indexes.push_back(bitmap->position.index());
                // The preview rectangle is asked for a 100 x 100 area, so the test can check the
                // thumbnail size the payload offers.
                previews.push_back(bitmap->imageRect(100, 100));
            }
        return 1;
    }
    std::vector<int> kinds, indexes;
    std::vector<Rect> previews;
};

TEST_F(BitmapPageTest, GridSelectsSeveralCellsAndDragsThumbnailsOut) {
    // A separate 200 x 200 window holds the drop target. Both pages' drags end at the same point
    // inside it.
    Widget* window = test::makeWindow(200, 200);
    window->setFrame(rectXYWH(700, 400, 200, 200));
    auto* target = new DropTarget(window);
    target->setFrame(rectXYWH(0, 0, 200, 200));
    const Rect into = target->client();
    for (BitmapPage* page : {bitmaps_, shadows_}) {
        // Tab 0 is Bitmaps and tab 1 is Shadows. Each page shows its grid before the clicks.
        editor_->tabs()->select(page == bitmaps_ ? 0 : 1);
        editor_->raise();
        page->switcher()->showGrid(true);
        GridView* grid = page->grid();
        const Rect cell = grid->cellRect(0);
        // A plain click on cell 0 selects it alone; that cell is also where the drag starts.
        ui_->clickAt(cell.left + 30, cell.top + 30);
        if (page == bitmaps_) {
            const Rect third = grid->cellRect(2);
            // Holding Control while clicking cell 2 adds it to the selection. The grid's cells and
            // the page's rows must agree on {0, 2}.
            ui_->keyDown(kKeyControl);
            ui_->clickAt(third.left + 30, third.top + 30, 0);
            ui_->keyUp(kKeyControl);
            EXPECT_EQ(grid->selectedCells(), (std::vector<int32_t>{0, 2}));
            EXPECT_EQ(page->selectedRows(), (std::vector<int>{0, 2}));
        }
        // The drag starts by pressing on cell 0, moving 10 pixels, then moving into the target and
        // releasing.
        ui_->pressAt(cell.left + 30, cell.top + 30);
        ui_->moveTo(cell.left + 40, cell.top + 40);
        ui_->moveTo(into.left + 50, into.top + 50);
        ui_->releaseAt(into.left + 50, into.top + 50);
    }
    // The bitmap drag reports kind 2 and the shadow drag kind 1, in the order the pages were
    // dragged from.
    EXPECT_EQ(target->kinds, (std::vector<int>{2, 1}));
    // Indexes are collection positions, not row numbers, so the shadow "shade" is 1.
    EXPECT_EQ(target->indexes, (std::vector<int>{0, 1})); // "one" and "shade" in the collection
    ASSERT_EQ(target->previews.size(), 2u);
    // The thumbnail for the 100 x 100 request is 96 pixels on each side.
    EXPECT_EQ(target->previews[0].width(), 96);
    EXPECT_EQ(target->previews[0].height(), 96);
    window->close(0);
    // The right button opens the context menu over the grid (dismissed here).
    bitmaps_->switcher()->showGrid(true);
    editor_->tabs()->select(0);
    const Rect cell = bitmaps_->grid()->cellRect(1);
    ui_->choose("");
    ui_->clickAt(cell.left + 30, cell.top + 30, 1);
    ASSERT_FALSE(ui_->menus.empty());
    EXPECT_EQ(ui_->menus.back().front().label, "Rename");
    expectUnchanged();
}

TEST_F(BitmapPageTest, AddingFilesWithCropKeepsTheOpaqueBoxOfTheImage) {
    if (!test::haveCommand("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    // Black comes first in the image's palette, so it is the transparent background.
    const std::string file =
        writePng("sprite.png", "-size 20x16 xc:black -fill red -draw 'rectangle 5,3 12,9' "
                               "-fill blue -draw 'point 7,5'");
    // ImageMagick's %@ prints the trim box as WxH+X+Y. The red rectangle from (5, 3) to (12, 9)
    // gives "8x7+5+3", and the blue point lies inside it.
    const auto trim = test::runCommand("convert " + test::shellQuote(file) + " -format %@ info:");
    ScriptedDialogs::Answer answer;
    answer.paths = {file};
    // Choice 1 of the single "Crop:" option is "Yes"; the dialog itself defaults to choice 0,
    // "No".
    answer.chosenOptions = {1}; // "Crop:" "Yes"
    dialogs_.answer(answer);
    bitmaps_->addFromFiles();
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].title, "Import Bitmaps");
    ASSERT_EQ(dialogs_.requests[0].options.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].options[0].choices.size(), 2u);
    EXPECT_EQ(dialogs_.requests[0].options[0].chosen, 0) << "\"No\" is the default";
    ASSERT_EQ(bitmaps_->rowCount(), 5);
    EXPECT_EQ(bitmaps_->rowText(4, 0), "sprite");
    // The new bitmap is added after the four existing rows, as row 4, and becomes the selection.
    EXPECT_EQ(bitmaps_->selectedRows(), std::vector<int>{4});
    const CollectionBitmap* added = bitmaps_->rowBitmap(4);
    ASSERT_NE(added, nullptr);
    // The cropped bitmap must match ImageMagick's trim box: the string built from its size plus
    // the expected offset +5+3 is compared with trim's output.
    EXPECT_EQ(std::to_string(added->width) + "x" + std::to_string(added->height) + "+5+3",
              trim.output);
    EXPECT_TRUE(editor_->isModified());
}

TEST_F(BitmapPageTest, ImageFilesDroppedOnThePageAreAdded) {
    if (!test::haveCommand("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string file =
        writePng("dropped.png", "-size 6x4 xc:black -fill red -draw 'point 2,1'");
    // Over the page's rows, as the desktop drops it: one new bitmap, not cropped.
    const Rect r = bitmaps_->client();
    // The pointer is moved over the middle of the page before the drop, so the dropped files reach
    // this page. ui_->step then runs the queued input.
    ui_->moveTo(r.left + r.width() / 2, r.top + r.height() / 2);
    inputFilesDropped({file});
    ui_->step();
    ASSERT_EQ(bitmaps_->rowCount(), 5);
    EXPECT_EQ(bitmaps_->rowText(4, 0), "dropped");
    // A dropped file is not cropped, so the 6-pixel width of the image is kept.
    EXPECT_EQ(bitmaps_->rowBitmap(4)->width, 6);
    EXPECT_TRUE(editor_->isModified());
}

TEST_F(BitmapPageTest, EveryRefusalLeavesTheTagByteIdentical) {
    if (!test::haveCommand("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    // A plate of the three paletted bitmaps "one", "two", "three" (written by our plate
    // writer), images ImageMagick drew, and a file that is no image.
    const std::string plate = dir_.path() + "units plate.bmp";
    {
        const Collection& c = editor_->collection();
        std::string error;
        ASSERT_TRUE(exportPlate(c, {c.bitmaps[0].get(), c.bitmaps[2].get(), c.bitmaps[4].get()},
                                plate, false, 0, error))
            << error;
    }
    const std::string rgb = dir_.path() + "colour.png", grey = dir_.path() + "grey.png";
    // PNG24 forces a true-colour file, which triggers the conversion question instead of an error.
    ASSERT_EQ(test::runCommand("convert -size 3x2 xc:red PNG24:" + rgb).status, 0);
    ASSERT_EQ(test::runCommand("convert -size 5x5 xc:gray50 -type Grayscale " + grey).status, 0);
    dir_.write("notes.png", std::string("not an image"));
    // An image larger than the reader takes a bitmap (before the limit, the editor took
    // it and the reopened tag showed a placeholder).
    const std::string huge = writePng("huge.png", "-size 5000x5000 xc:black");
    struct Case {
        const char* what;
        BitmapCommand command; // Delete stands for "Add Bitmap(s) from File(s)" here
        std::vector<int> rows;
        std::vector<std::string> files;
        std::string message;
    };
    const Case cases[] = {
        {"plate of three for two",
         BitmapCommand::ReplaceFromPlate,
         {0, 1},
         {plate},
         "Number of images in plate (3) does not match the expected value of 2."},
        {"alpha of another size",
         BitmapCommand::ReplaceAlpha,
         {0},
         {grey},
         "'grey.png': The alpha mask must have the same dimensions as the image. Found: 5 x 5. "
         "Expected: 3 x 2."},
        {"greyscale image as a bitmap",
         BitmapCommand::Replace,
         {1},
         {grey},
         "'grey.png': The image is not 8-bit paletted.\nIt is 8-bit greyscale."},
        {"no image",
         BitmapCommand::Delete,
         {},
         {dir_.path() + "notes.png"},
         "'notes.png': The file is not of the right format.\nThe file is not a BMP, PNG or TIFF "
         "image."},
        {"an image beyond the bitmap limit",
         BitmapCommand::Delete,
         {},
         {huge},
         "'huge.png': The image is 5000 x 5000 pixels; a bitmap may be at most 4096 x 4096 "
         "pixels."},
        {"an image beyond the bitmap limit as a replacement",
         BitmapCommand::Replace,
         {1},
         {huge},
         "'huge.png': The image is 5000 x 5000 pixels; a bitmap may be at most 4096 x 4096 "
         "pixels."},
    };
    // Each case clears old boxes, selects its rows, queues its files and "OK", and runs. It then
    // expects exactly one error box, still four rows, and, after saving, an unchanged tag.
    for (const Case& c : cases) {
        ui_->boxes.clear();
        bitmaps_->selectRows(c.rows);
        dialogs_.answerPaths(c.files);
        ui_->answer("OK");
        // Here Delete stands for adding from files, so those cases call addFromFiles instead of
        // runCommand.
        if (c.command == BitmapCommand::Delete)
            bitmaps_->addFromFiles();
        else
            bitmaps_->runCommand(c.command, RowScope::Selected);
        ASSERT_EQ(ui_->boxes.size(), 1u) << c.what;
        EXPECT_EQ(ui_->boxes[0].title, "Error") << c.what;
        EXPECT_EQ(ui_->boxes[0].text, c.message) << c.what;
        EXPECT_EQ(bitmaps_->rowCount(), 4) << c.what;
        ui_->key('S', kModControl);
        expectUnchanged();
    }
    // A colour image is offered the conversion instead; "Cancel" is the only box and
    // leaves the tag as it was, from every command that takes one.
    const struct {
        const char* what;
        BitmapCommand command;
        std::vector<int> rows;
    } declined[] = {
        {"replace", BitmapCommand::Replace, {1}},
        {"replace alpha", BitmapCommand::ReplaceAlpha, {1}},
        {"add", BitmapCommand::Delete, {}},
    };
    // A true-colour file gets a question offering conversion instead of an error. Answering
    // "Cancel" must leave a single box and an unchanged tag for replace, replace alpha and add
    // alike.
    for (const auto& c : declined) {
        ui_->boxes.clear();
        bitmaps_->selectRows(c.rows);
        dialogs_.answerPaths({rgb});
        ui_->answer("Cancel");
        if (c.command == BitmapCommand::Delete)
            bitmaps_->addFromFiles();
        else
            bitmaps_->runCommand(c.command, RowScope::Selected);
        ASSERT_EQ(ui_->boxes.size(), 1u) << c.what;
        EXPECT_EQ(ui_->boxes[0].buttons,
                  (std::vector<std::string>{"Convert to the Collection's Colours", "Cancel"}))
            << c.what;
        // Only the first 38 characters are compared, ending at the "n" of the word after "image,".
        EXPECT_EQ(ui_->boxes[0].text.substr(0, 38), "'colour.png' is a true-colour image, n")
            << c.what;
        ui_->key('S', kModControl);
        expectUnchanged();
    }
}

TEST_F(BitmapPageTest, ExportsOneFileAFolderAndAPlateThatImageMagickReads) {
    if (!test::haveCommand("identify"))
        GTEST_SKIP() << "ImageMagick is not installed";
    // identify's %wx%h prints a file's size, for example "4x1", so each export can be checked
    // against its bitmap's dimensions.
    auto size = [](const std::string& file) {
        return test::runCommand("identify -format %wx%h " + test::shellQuote(file)).output;
    };
    // One row: a save dialog offering the bitmap's name.
    bitmaps_->selectRows({1});
    // Row 1 is "two". The save dialog offers "two" as the file name, and the written PNG must be 4
    // x 1.
    dialogs_.answerPath(dir_.path() + "two.png", 1);
    bitmaps_->runCommand(BitmapCommand::Export, RowScope::Selected);
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].title, "Export Bitmap");
    EXPECT_EQ(dialogs_.requests[0].fileName, "two");
    EXPECT_EQ(size(dir_.path() + "two.png"), "4x1");

    // Every row to a folder: the names are not in increasing order, so "By Numbering" is
    // offered first; the user takes "By Bitmap Name" and PNG.
    ScriptedDialogs::Answer folder;
    folder.paths = {dir_.path() + "out"};
    // Option 1, the mode, takes choice 1, "By Bitmap Name". The first option also takes its second
    // choice.
    folder.chosenOptions = {1, 1};
    dialogs_.answer(folder);
    bitmaps_->runCommand(BitmapCommand::Export, RowScope::All);
    ASSERT_EQ(dialogs_.requests.size(), 2u);
    const FileDialogRequest& r = dialogs_.requests[1];
    EXPECT_EQ(r.title, "Choose a destination folder");
    ASSERT_EQ(r.options.size(), 2u);
    EXPECT_EQ(r.options[1].label, "Mode:");
    EXPECT_EQ(r.options[1].choices[0].first, "By Numbering");
    EXPECT_EQ(r.options[1].choices[1].first, "By Bitmap Name");
    // The names in row order are one, two, big, three, which are not increasing, so "By Numbering"
    // is the default choice 0.
    EXPECT_EQ(r.options[1].chosen, 0);
    const std::pair<const char*, const char*> files[] = {
        {"one.png", "3x2"}, {"two.png", "4x1"}, {"big.png", "2x2"}, {"three.png", "1x1"}};
    // With naming by bitmap name, each file is named after its bitmap and must have that bitmap's
    // size.
    for (const auto& [name, dimensions] : files)
        EXPECT_EQ(size(dir_.path() + "out/" + name), dimensions) << name;

    // The plate: named after the collection.
    bitmaps_->selectRows({0, 1});
    dialogs_.answerPath(dir_.path() + "plate.png", 1);
    bitmaps_->runCommand(BitmapCommand::ExportPlate, RowScope::Selected);
    ASSERT_EQ(dialogs_.requests.size(), 3u);
    EXPECT_EQ(dialogs_.requests[2].title, "Export Plate");
    // The plate dialog offers "units plate" as the file name, not the name of a bitmap.
    EXPECT_EQ(dialogs_.requests[2].fileName, "units plate");
    EXPECT_FALSE(size(dir_.path() + "plate.png").empty());
    expectUnchanged();
}

// Tiles are converted to RGBA: paletted pixels through the palette, greyscale inverted, true
// colour passed through. Fitting scales a bitmap into a cell while keeping its aspect ratio.
TEST(BitmapDrawing, TilesConvertThroughThePaletteGreyAndTrueColour) {
    Collection c;
    c.palette[3 * 9] = 10;
    c.palette[3 * 9 + 1] = 20;
    c.palette[3 * 9 + 2] = 30;
    // Two pixels stored as alpha then index: (255, 9) and (0, 9). Both become colour 10, 20, 30,
    // with alpha 255 and then 0.
    CollectionBitmap* paletted = c.addBitmap("p", 0, 2, 1, 2, {255, 9, 0, 9});
    // The greyscale pixel (77, 200) becomes 255 - 200 = 55 in each channel, with alpha 77.
    CollectionBitmap* grey = c.addBitmap("g", kBitmapGreyscale, 1, 1, 2, {77, 200});
    CollectionBitmap* rgba = c.addBitmap("t", 0, 1, 1, 4, {1, 2, 3, 4});
    struct Case {
        const CollectionBitmap* bitmap;
        int x, width;
        std::vector<uint8_t> rgba;
    };
    const Case cases[] = {
        {paletted, 0, 2, {10, 20, 30, 255, 10, 20, 30, 0}},
        {paletted, 1, 1, {10, 20, 30, 0}},
        {grey, 0, 1, {55, 55, 55, 77}},
        {rgba, 0, 1, {1, 2, 3, 4}},
        {paletted, 1, 2, {}}, // past the right edge
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> out;
        // A tile that reaches past the bitmap, such as x 1 with width 2 on a 2-pixel row, returns
        // false and leaves out empty. Every other case returns true.
        EXPECT_EQ(bitmapTileRgba(*k.bitmap, c.palette, k.x, 0, k.width, 1, out), !k.rgba.empty());
        EXPECT_EQ(out, k.rgba) << k.bitmap->name << " at " << k.x;
    }
    // Fitting keeps the aspect ratio in a square cell and enlarges small bitmaps.
    EXPECT_EQ(fitBitmapRect(32, 16, rectXYWH(0, 0, 64, 64)).height(), 32);
    EXPECT_EQ(fitBitmapRect(32, 16, rectXYWH(0, 0, 64, 64)).top, 16);
    // 4 x 8 fills the height of 64, so its width is 32.
    EXPECT_EQ(fitBitmapRect(4, 8, rectXYWH(2, 2, 64, 64)).width(), 32);
    // 300 x 100 in a 250 x 40 cell is limited by the height: 40 x 3 = 120 wide.
    EXPECT_EQ(fitBitmapRect(300, 100, rectXYWH(0, 0, 250, 40)).width(), 120);
}

} // namespace
} // namespace kel
