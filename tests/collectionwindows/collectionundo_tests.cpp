// Undo and redo in the collection editor, driven as a user would: every kind of change the
// pages make, undone with Control+Z back to the collection's exact bytes and redone with
// Control+Y to the change's bytes, with the modified mark following; the clean point of a
// save; the byte cap; windows kept on what stays and closed on what goes; drags as one step.
#include <gtest/gtest.h>

#include "collections/huechangeedit.h"
#include "collections/windows/bitmappage.h"
#include "collections/windows/colortablepage.h"
#include "collections/windows/huechangepage.h"
#include "collections/windows/sequencepage.h"
#include "collections/windows/sequencewindow.h"
#include "platform/dialogstandin.h"
#include "tests/collectionwindows/editorfixture.h"
#include "tests/support/command.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/dispatch.h"
#include "ui/filedialogs.h"
#include "ui/tabview.h"
#include "ui/textfield.h"

namespace kel {
namespace {

const SubgroupId kId = makeTagCode("undo");

class CollectionUndoTest : public test::CollectionEditorFixture {
  protected:
    CollectionUndoTest() : CollectionEditorFixture("collectionundo") {}

    void SetUp() override {
        CollectionEditorFixture::SetUp();
        writeSample();
        ASSERT_NE(openTag(kId), nullptr);
        bitmaps_ = pageOf<BitmapPage>(CollectionPageId::Bitmaps);
        shadows_ = pageOf<BitmapPage>(CollectionPageId::Shadows);
        sequences_ = pageOf<SequencePage>(CollectionPageId::Sequences);
        hues_ = pageOf<HueChangePage>(CollectionPageId::HueChanges);
        colours_ = pageOf<ColorTablePage>(CollectionPageId::ColorTable);
        ASSERT_TRUE(bitmaps_ && shadows_ && sequences_ && hues_ && colours_);
    }

    // Bitmaps "edge" (a transparent right column: cropped by "Crop"), "plain", "twin" (a
    // copy of "edge": merged), "spare" (no sequence shows it), the shadow "shade";
    // sequences "walk" (edge, with the shadow) and "run" (plain); hue changes "team" and
    // "cloak"; a palette of distinct colours.
    void writeSample() {
        Collection c;
        test::setRampPalette(c);
        const std::vector<uint8_t> edge = {255, 6, 0, 0, 255, 7, 0, 0};
        CollectionBitmap* first = c.addBitmap("edge", 0, 2, 2, 2, edge);
        CollectionBitmap* plain =
            c.addBitmap("plain", kBitmapCompressed, 3, 2, 2, test::solidPixels(6, 255, 9));
        c.addBitmap("twin", 0, 2, 2, 2, edge);
        c.addBitmap("spare", 0, 1, 1, 2, test::solidPixels(1, 255, 3));
        CollectionBitmap* shade =
            c.addBitmap("shade", kBitmapGreyscale, 2, 2, 2, test::solidPixels(4, 255, 40));
        SequenceFrame& walk = c.newSequence("walk")->frames[0];
        walk.views[0].bitmap = first;
        walk.shadow.bitmap = shade;
        c.newSequence("run")->frames[0].views[0].bitmap = plain;
        c.newHueChange("team");
        c.newHueChange("cloak");
        writeTag(c, kId);
    }

    void key(int32_t code, int32_t mods) {
        editor_->setFocus(kFocusProgram);
        ui_->key(code, mods);
        ui_->settle();
    }
    void undoKey() { key('Z', kModControl); }
    void redoKey() { key('Y', kModControl); }

    // What the pages show agrees with the collection.
    void expectPagesFollow() {
        const Collection& c = editor_->collection();
        EXPECT_EQ(bitmaps_->rowCount() + shadows_->rowCount(), c.bitmapCount());
        for (int row = 0; row < bitmaps_->rowCount(); ++row)
            EXPECT_NE(bitmaps_->rowBitmap(row), nullptr) << "bitmap row " << row;
        EXPECT_EQ(sequences_->rowCount(), c.sequenceCount());
        for (int row = 0; row < sequences_->rowCount(); ++row)
            EXPECT_EQ(sequences_->rowName(row), c.sequences[size_t(row)]->name);
        EXPECT_EQ(hues_->rowCount(), c.hueChangeCount());
    }

    void clickOptimize(const std::string& title) {
        editor_->tabs()->select(int32_t(CollectionPageId::Optimize));
        ui_->settle();
        Button* button = childOf<Button>(CollectionPageId::Optimize, title);
        ASSERT_NE(button, nullptr) << title;
        ui_->click(button);
        ui_->settle();
        editor_->tabs()->select(int32_t(CollectionPageId::Bitmaps));
        ui_->settle();
    }
    // Answers the prompt of a rename with the text.
    void renameTo(const std::string& text) {
        ui_->script([this, text] {
            ui_->key('A', kModControl);
            ui_->type(text);
        });
        ui_->answer("OK");
    }
    void typeInto(TextField* field, const std::string& text) {
        ui_->click(field);
        field->selectAll();
        ui_->type(text);
        ui_->key(kKeyEnter);
        ui_->settle();
    }
    std::string writePng(const std::string& name, const std::string& drawing) {
        const std::string file = files_.path() + name;
        const auto r = test::runCommand("convert " + drawing + " PNG8:" + test::shellQuote(file));
        EXPECT_EQ(r.status, 0) << r.output;
        return file;
    }

    BitmapPage* bitmaps_ = nullptr;
    BitmapPage* shadows_ = nullptr;
    SequencePage* sequences_ = nullptr;
    HueChangePage* hues_ = nullptr;
    ColorTablePage* colours_ = nullptr;
    test::TempFolder files_{"collectionundo-files"};
    ScriptedDialogs dialogs_;
    ScopedDialogBackend backend_{&dialogs_};
};

// Each command changes the collection; Control+Z gives back the exact bytes it had and
// clears the mark, Control+Y gives the command's bytes and sets it, and a second undo
// leaves the editor ready for the next command.
TEST_F(CollectionUndoTest, EveryCommandUndoesToTheBytesBeforeAndRedoesToTheBytesAfter) {
    const std::string png = writePng("added.png", "-size 3x2 xc:red");
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"rename a bitmap",
         [&] {
             bitmaps_->switcher()->showGrid(true);
             bitmaps_->selectRows({1});
             renameTo("renamed");
             bitmaps_->rename();
         }},
        {"add a bitmap from a file ImageMagick wrote, taking its colour table",
         [&] {
             ui_->answer("Replace");
             bitmaps_->addFiles({png}, false);
         }},
        {"delete a bitmap a sequence shows",
         [&] {
             bitmaps_->selectRows({0});
             ui_->answer("Delete");
             bitmaps_->runCommand(BitmapCommand::Delete, RowScope::Selected);
         }},
        {"move a bitmap", [&] { bitmaps_->moveRow(0, 3); }},
        {"crop a bitmap",
         [&] {
             bitmaps_->selectRows({0});
             ui_->answer("Crop");
             ui_->answer("OK");
             bitmaps_->runCommand(BitmapCommand::CropTransparency, RowScope::Selected);
         }},
        {"convert to RAW",
         [&] {
             bitmaps_->selectRows({1});
             bitmaps_->runCommand(BitmapCommand::ConvertToRaw, RowScope::Selected);
         }},
        {"delete the only shadow",
         [&] {
             ui_->answer("Delete");
             shadows_->runCommand(BitmapCommand::Delete, RowScope::All);
         }},
        {"new sequence", [&] { sequences_->newSequence(); }},
        {"delete a sequence",
         [&] {
             sequences_->selectRows({0});
             ui_->answer("Delete");
             sequences_->removeSelected();
         }},
        {"move a sequence", [&] { sequences_->moveRow(1, 0); }},
        {"edit a sequence's field",
         [&] {
             SequenceWindow* window = sequences_->openWindow(0);
             ui_->settle();
             typeInto(window->field(SequenceWindowField::Frames), "4");
             window->close(0);
             processDeletions();
         }},
        {"new hue change", [&] { hues_->newHueChange(); }},
        {"delete a hue change",
         [&] {
             hues_->selectRows({1});
             ui_->answer("Delete");
             hues_->remove();
         }},
        {"move a hue change", [&] { hues_->moveRow(1, 0); }},
        {"rename a hue change",
         [&] {
             hues_->selectRows({0});
             renameTo("hood");
             hues_->rename();
         }},
        {"change a colour",
         [&] {
             dialogs_.answerColour(250, 10, 20);
             colours_->editColour(40);
         }},
        {"tick a flag",
         [&] {
             childOf<CheckBox>(CollectionPageId::Flags, "Scenery")->setState(kButtonOn, false);
         }},
        {"crop all bitmaps",
         [&] {
             ui_->answer("Crop");
             ui_->answer("OK");
             clickOptimize("Crop All Bitmaps");
         }},
        {"merge identical bitmaps",
         [&] {
             ui_->answer("Merge");
             ui_->answer("OK");
             clickOptimize("Merge Identical Bitmaps");
         }},
        {"delete unused bitmaps",
         [&] {
             ui_->answer("Delete");
             ui_->answer("OK");
             clickOptimize("Delete Unused Bitmaps");
         }},
    };
    const std::vector<uint8_t> original = savedBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        ui_->settle();
        ASSERT_TRUE(ui_->scriptDone());
        const std::vector<uint8_t> changed = savedBytes();
        ASSERT_NE(changed, original);
        EXPECT_TRUE(editor_->isModified());

        undoKey();
        EXPECT_EQ(savedBytes(), original);
        EXPECT_FALSE(editor_->isModified());
        expectPagesFollow();
        redoKey();
        EXPECT_EQ(savedBytes(), changed);
        EXPECT_TRUE(editor_->isModified());
        expectPagesFollow();
        undoKey();
        ASSERT_EQ(savedBytes(), original);
        EXPECT_FALSE(editor_->isModified());
    }
    // Undo at the start and redo past the end do nothing.
    EXPECT_TRUE(editor_->history().canRedo());
    EXPECT_FALSE(editor_->undo());
    ui_->key('S', kModControl);
    expectUnchanged();
}

// The mark follows the save: undoing back to what was saved clears it, undoing further
// or redoing past it sets it, and a new change after undoing past the save can never
// come back to it.
TEST_F(CollectionUndoTest, TheModifiedMarkFollowsTheSavedState) {
    const std::vector<uint8_t> original = savedBytes();
    hues_->newHueChange(); // step 1
    key('S', kModControl);
    EXPECT_FALSE(editor_->isModified());
    const std::vector<uint8_t> saved = test::readFileBytes(path_);
    sequences_->newSequence(); // step 2
    EXPECT_TRUE(editor_->isModified());
    undoKey();
    EXPECT_FALSE(editor_->isModified());
    EXPECT_EQ(savedBytes(), std::vector<uint8_t>(saved.begin() + kTagHeaderSize, saved.end()));
    undoKey();
    EXPECT_TRUE(editor_->isModified());
    EXPECT_EQ(savedBytes(), original);
    redoKey();
    EXPECT_FALSE(editor_->isModified());
    redoKey();
    EXPECT_TRUE(editor_->isModified());
    // Control+Shift+Z redoes as Control+Y does.
    undoKey();
    key('Z', kModControl | kModShift);
    EXPECT_EQ(sequences_->rowCount(), 3);

    undoKey();
    undoKey();
    EXPECT_TRUE(editor_->isModified());
    hues_->moveRow(1, 0); // cuts off the saved state
    undoKey();
    EXPECT_TRUE(editor_->isModified());
    EXPECT_FALSE(editor_->undo());
    EXPECT_EQ(savedBytes(), original);
}

// Past the cap the oldest steps go, the newest always stays, and the start can no
// longer be reached (so the mark stays).
TEST_F(CollectionUndoTest, TheByteCapDropsTheOldestSteps) {
    CollectionHistory& history = editor_->history();
    EXPECT_EQ(history.byteLimit(), kCollectionHistoryBytes);
    hues_->newHueChange();
    const size_t oneStep = history.bytes();
    ASSERT_GT(oneStep, 0u);
    hues_->newHueChange();
    hues_->newHueChange();
    EXPECT_EQ(history.stepCount(), 3u);
    history.setByteLimit(history.bytes() - 1);
    EXPECT_EQ(history.stepCount(), 2u);
    EXPECT_LE(history.bytes(), history.byteLimit());
    history.setByteLimit(0);
    EXPECT_EQ(history.stepCount(), 1u);
    undoKey();
    EXPECT_EQ(hues_->rowCount(), 4);
    EXPECT_TRUE(editor_->isModified());
    EXPECT_FALSE(editor_->undo());
    redoKey();
    EXPECT_EQ(hues_->rowCount(), 5);

    // A crop of every bitmap counts its copies of the pixels.
    history.setByteLimit(kCollectionHistoryBytes);
    const size_t beforeCrop = history.bytes();
    ui_->answer("Crop");
    ui_->answer("OK");
    clickOptimize("Crop All Bitmaps");
    // Two 2 x 2 bitmaps lose a column: both versions of each are held.
    EXPECT_GE(history.bytes() - beforeCrop, 2 * (2 * 2 * 2 + 1 * 2 * 2u));
}

// Windows on what an undo keeps stay open and follow it; windows on what it removes close.
TEST_F(CollectionUndoTest, WindowsFollowWhatStaysAndCloseOnWhatGoes) {
    // A bitmap moved and moved back: its window stays on it.
    BitmapWindow* plain = bitmaps_->openWindow(1);
    ASSERT_NE(plain, nullptr);
    CollectionBitmap* shown = plain->bitmap();
    bitmaps_->moveRow(1, 0);
    EXPECT_EQ(plain->bitmap(), shown);
    undoKey();
    EXPECT_EQ(plain->bitmap(), shown);
    EXPECT_EQ(plain->position().index(), 1);

    // A sequence field undone: the open window shows the old value.
    SequenceWindow* window = sequences_->openWindow(0);
    ui_->settle();
    typeInto(window->field(SequenceWindowField::TicksPerFrame), "9");
    EXPECT_EQ(editor_->collection().sequences[0]->header.ticksPerFrame, 9);
    undoKey();
    EXPECT_EQ(editor_->collection().sequences[0]->header.ticksPerFrame, 0);
    EXPECT_EQ(window->field(SequenceWindowField::TicksPerFrame)->text(), "0");
    EXPECT_EQ(sequences_->windows().size(), 1u);

    // A new hue change with its window open, undone: the window closes.
    hues_->newHueChange();
    ASSERT_NE(hues_->openWindow(2), nullptr);
    undoKey();
    processDeletions();
    EXPECT_TRUE(hues_->windows().empty());
    // A new bitmap with its window open, undone: the window closes at its next tick (the
    // key's own step), leaving only the first one.
    const std::string png = writePng("one.png", "-size 2x2 xc:blue");
    ui_->answer("Replace");
    bitmaps_->addFiles({png}, false);
    BitmapWindow* added = bitmaps_->openWindow(bitmaps_->rowCount() - 1);
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(bitmaps_->windows().size(), 2u);
    undoKey();
    processDeletions();
    ASSERT_EQ(bitmaps_->windows().size(), 1u);
    EXPECT_EQ(bitmaps_->windows()[0], plain);
    EXPECT_EQ(plain->bitmap(), shown);
}

// The moves of one marker drag make one step; a second drag makes another. Undo during a
// drag is ignored.
TEST_F(CollectionUndoTest, OneDragIsOneStep) {
    HueChangeWindow* window = hues_->openWindow(0);
    ASSERT_NE(window, nullptr);
    ui_->settle();
    HueBar* bar = nullptr;
    forEachWidget(window, [&](Widget* w) {
        if (auto* b = dynamic_cast<HueBar*>(w))
            bar = b;
    });
    ASSERT_NE(bar, nullptr);
    const HueChange& record = *editor_->collection().hueChanges[0];
    const uint16_t start = record.startHue;
    const Rect r = bar->client();
    const int32_t x = r.left + barXFromHue(start), y = (r.top + r.bottom) / 2;
    auto drag = [&](int32_t dx, bool undoMidway) {
        ui_->pressAt(x, y);
        ui_->moveTo(x + dx / 2, y);
        if (undoMidway) {
            EXPECT_FALSE(editor_->undo());
        }
        ui_->moveTo(x + dx, y);
        ui_->releaseAt(x + dx, y);
        ui_->settle();
    };
    drag(40, true);
    const uint16_t afterFirst = record.startHue;
    EXPECT_NE(afterFirst, start);
    EXPECT_EQ(editor_->history().stepCount(), 1u);
    drag(-20, false);
    EXPECT_EQ(editor_->history().stepCount(), 2u);
    undoKey();
    EXPECT_EQ(editor_->collection().hueChanges[0]->startHue, afterFirst);
    undoKey();
    EXPECT_EQ(editor_->collection().hueChanges[0]->startHue, start);
    EXPECT_FALSE(editor_->isModified());
}

} // namespace
} // namespace kel
