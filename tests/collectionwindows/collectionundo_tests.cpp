// Undo and redo in the collection editor, driven as a user would: every kind of change the
// pages make, undone with Control+Z back to the collection's exact bytes and redone with
// Control+Y to the change's bytes, with the modified mark following; the clean point of a
// save; the byte cap; windows kept on what stays and closed on what goes; drags as one step.
#include <gtest/gtest.h>

#include <fstream>

#include "collections/colortable.h"
#include "collections/huechangeedit.h"
#include "collections/windows/bitmappage.h"
#include "collections/windows/bitmapwindow.h"
#include "collections/windows/colortablepage.h"
#include "collections/windows/huechangepage.h"
#include "collections/windows/sequencepage.h"
#include "collections/windows/sequenceviewer.h"
#include "collections/windows/sequencewindow.h"
#include "platform/dialogstandin.h"
#include "tests/collectionwindows/editorfixture.h"
#include "tests/support/command.h"
#include "ui/button.h"
#include "ui/celltable.h"
#include "ui/checkbox.h"
#include "ui/colourswatch.h"
#include "ui/combobox.h"
#include "ui/dispatch.h"
#include "ui/filedialogs.h"
#include "ui/listview.h"
#include "ui/root.h"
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
    // The key pressed with the focus on the widget (a field, a table, a window).
    void keyIn(Widget* focus, int32_t code, int32_t mods) {
        focus->setFocus(kFocusProgram);
        ASSERT_NE(focusWidget(), nullptr);
        ASSERT_EQ(focusWidget()->window(), focus->window()) << focus->title();
        ui_->key(code, mods);
        ui_->settle();
    }
    // Clicks a check box of the "Flags" page as the user would.
    void clickFlag(const std::string& title) {
        editor_->tabs()->select(int32_t(CollectionPageId::Flags));
        ui_->settle();
        CheckBox* control = childOf<CheckBox>(CollectionPageId::Flags, title);
        ASSERT_NE(control, nullptr) << title;
        ui_->click(control);
        ui_->settle();
    }
    SequenceViewer* viewerOn(const CellPosition& cell) {
        openSequenceViewer(*editor_, cell.sequence, cell.frame, cell.view);
        ui_->settle();
        for (Widget* w = rootOf(0)->firstChild(); w; w = w->nextSibling())
            if (auto* v = dynamic_cast<SequenceViewer*>(w); v && v->cell() == cell)
                return v;
        return nullptr;
    }
    void dragBy(int32_t x, int32_t y, int32_t dx, int32_t dy) {
        ui_->pressAt(x, y);
        ui_->moveTo(x + dx / 2, y + dy / 2);
        ui_->moveTo(x + dx, y + dy);
        ui_->releaseAt(x + dx, y + dy);
        ui_->settle();
    }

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
    // Clicks the control with its window in front, as the user would bring it there.
    void clickOn(Widget* control) {
        if (Widget* window = control->window())
            window->raise();
        ui_->settle();
        ui_->click(control);
    }
    void typeInto(TextField* field, const std::string& text) {
        clickOn(field);
        field->selectAll();
        ui_->key(kKeyDelete);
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

    // A true-colour picture with alpha (RGBA at 8 bits per sample).
    std::string writeRgba(const std::string& name, const std::string& drawing) {
        const std::string file = files_.path() + name;
        const auto r =
            test::runCommand("convert " + drawing + " -depth 8 PNG32:" + test::shellQuote(file));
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
    const std::string rgba =
        writeRgba("picture.png", "-seed 1 -size 5x4 plasma: -alpha set -channel A -fx 'i/w' "
                                 "+channel");
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"add a true-colour picture, converted to the collection's colours",
         [&] {
             ui_->answer("Convert to the Collection's Colours");
             bitmaps_->addFiles({rgba}, false);
         }},
        {"replace a bitmap with a true-colour picture, converted with Dither",
         [&] {
             bitmaps_->selectRows({1});
             dialogs_.answerPaths({rgba});
             ui_->script([&] { ui_->click("Dither"); });
             ui_->answer("Convert to the Collection's Colours");
             bitmaps_->runCommand(BitmapCommand::Replace, RowScope::Selected);
         }},
        {"replace an alpha from a true-colour picture",
         [&] {
             bitmaps_->selectRows({3});
             dialogs_.answerPaths({writeRgba("mask.png", "-size 1x1 xc:'rgba(9,9,9,0.5)'")});
             ui_->answer("Convert to the Collection's Colours");
             bitmaps_->runCommand(BitmapCommand::ReplaceAlpha, RowScope::Selected);
         }},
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

// In a hue change window the field's own undo takes typing not yet applied; after Enter
// the value is a step of the editor's, which Control+Z in the field undoes, back to the
// saved bytes and without the mark.
TEST_F(CollectionUndoTest, AFieldUndoesItsTypingAndAfterEnterTheEditorsStep) {
    const std::vector<uint8_t> original = savedBytes();
    HueChangeWindow* window = hues_->openWindow(0);
    ASSERT_NE(window, nullptr);
    ui_->settle();
    const HueChange& record = *editor_->collection().hueChanges[0];
    TextField* field = window->saturationField();
    ui_->click(field);
    field->selectAll();
    ui_->type("100");
    ui_->key('Z', kModControl);
    EXPECT_EQ(field->text(), "0");
    ui_->key('Y', kModControl);
    EXPECT_EQ(field->text(), "100");
    EXPECT_EQ(record.minSaturation, 0);
    EXPECT_EQ(editor_->history().stepCount(), 0u);
    EXPECT_FALSE(editor_->isModified());

    ui_->key(kKeyEnter);
    ui_->settle();
    EXPECT_EQ(record.minSaturation, 65535);
    EXPECT_EQ(editor_->history().stepCount(), 1u);
    EXPECT_TRUE(editor_->isModified());
    const std::vector<uint8_t> changed = savedBytes();
    ui_->key('Z', kModControl);
    ui_->settle();
    EXPECT_EQ(field->text(), "0");
    EXPECT_EQ(savedBytes(), original);
    EXPECT_FALSE(editor_->isModified());
    ui_->key('Z', kModControl | kModShift);
    ui_->settle();
    EXPECT_EQ(field->text(), "100");
    EXPECT_EQ(savedBytes(), changed);
    EXPECT_TRUE(editor_->isModified());
    ui_->key('Z', kModControl);
    ui_->key('S', kModControl);
    ui_->settle();
    expectUnchanged();

    // The name too: typed, undone in the field, typed again and applied by leaving it.
    ui_->click(window->nameField());
    window->nameField()->selectAll();
    ui_->type("hood");
    ui_->key('Z', kModControl);
    EXPECT_EQ(window->nameField()->text(), "team");
    ui_->type("x");
    ui_->click(field);
    ui_->settle();
    EXPECT_EQ(record.nameString(), "teamx");
    EXPECT_STREQ(window->title(), "teamx");
    keyIn(window->nameField(), 'Z', kModControl);
    EXPECT_EQ(record.nameString(), "team");
    EXPECT_EQ(window->nameField()->text(), "team");
    EXPECT_FALSE(editor_->isModified());
}

// Control+Z and Control+Y in a sequence window, from a field or the table, reach the
// editor: Frames set to 0 drops 25 frames, and the window gets them back.
TEST_F(CollectionUndoTest, TheSequenceWindowPassesUndoAndRedoToTheEditor) {
    SequenceWindow* window = sequences_->openWindow(0);
    ASSERT_NE(window, nullptr);
    ui_->settle();
    const Sequence& walk = *editor_->collection().sequences[0];
    TextField* frames = window->field(SequenceWindowField::Frames);
    typeInto(frames, "26");
    ASSERT_EQ(walk.frames.size(), 26u);
    const std::vector<uint8_t> withFrames = savedBytes();
    typeInto(frames, "0");
    ASSERT_EQ(walk.frames.size(), 1u);
    EXPECT_EQ(frames->text(), "1");

    keyIn(frames, 'Z', kModControl);
    EXPECT_EQ(walk.frames.size(), 26u);
    EXPECT_EQ(frames->text(), "26");
    EXPECT_EQ(window->table()->rows(), 26);
    EXPECT_EQ(savedBytes(), withFrames);
    keyIn(window->table(), 'Z', kModControl);
    EXPECT_EQ(walk.frames.size(), 1u);
    EXPECT_FALSE(editor_->isModified());
    keyIn(window->table(), 'Y', kModControl);
    EXPECT_EQ(walk.frames.size(), 26u);
    keyIn(frames, 'Z', kModControl | kModShift);
    EXPECT_EQ(walk.frames.size(), 1u);
    EXPECT_TRUE(editor_->isModified());
    // And the save key applies and saves from there as well.
    keyIn(frames, 'S', kModControl);
    EXPECT_FALSE(editor_->isModified());

    // Typing not yet applied when the window closes is applied, not lost: one step.
    TextField* name = window->field(SequenceWindowField::Name);
    clickOn(name);
    name->selectAll();
    ui_->type("stroll");
    EXPECT_EQ(walk.name, "walk");
    window->close(1);
    processDeletions();
    EXPECT_EQ(walk.name, "stroll");
    EXPECT_TRUE(sequences_->windows().empty());
    undoKey();
    EXPECT_EQ(walk.name, "walk");
    EXPECT_FALSE(editor_->isModified());
}

// Deleting bitmaps that sequences show names those sequences in the one question; the
// delete then leaves them showing none, and one undo brings back the bitmaps and what
// the sequences showed.
TEST_F(CollectionUndoTest, DeletingABitmapSequencesShowNamesThemAndUndoRestoresBoth) {
    // Three sequences show "edge" and "shade": "walk" and two copies of it.
    for (int copy = 0; copy < 2; ++copy) {
        sequences_->selectRows({0});
        sequences_->duplicate();
    }
    ASSERT_EQ(editor_->collection().sequenceCount(), 4);
    struct Case {
        bool shadows;
        std::vector<int> rows; // empty: all of the page
        const char* question;
    };
    const Case cases[] = {
        {false, {3}, "Are you sure you want to remove the selected bitmap?"},
        {false,
         {1},
         "Are you sure you want to remove the selected bitmap?\n'run' shows this bitmap; it "
         "will show none."},
        {false,
         {0},
         "Are you sure you want to remove the selected bitmap?\n'walk' and 2 more sequences "
         "show this bitmap; they will show none."},
        {false,
         {0, 1},
         "Are you sure you want to remove the selected bitmaps?\n'walk' and 3 more sequences "
         "show these bitmaps; they will show none."},
        {true,
         {},
         "Are you sure you want to remove the only shadow?\n'walk' and 2 more sequences show "
         "this shadow; they will show none."},
    };
    const Collection& c = editor_->collection();
    auto shown = [&] {
        std::vector<std::string> names;
        for (const auto& sequence : c.sequences) {
            const SequenceFrame& frame = sequence->frames[0];
            names.push_back(frame.views[0].bitmap ? frame.views[0].bitmap->name : "-");
            names.push_back(frame.shadow.bitmap ? frame.shadow.bitmap->name : "-");
        }
        return names;
    };
    const std::vector<uint8_t> before = savedBytes();
    const std::vector<std::string> shownBefore = shown();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.question);
        BitmapPage* page = k.shadows ? shadows_ : bitmaps_;
        page->selectRows(k.rows);
        std::vector<std::string> going;
        for (const CollectionBitmap* b :
             page->bitmapsOf(k.rows.empty() ? RowScope::All : RowScope::Selected))
            going.push_back(b->name);
        const size_t boxes = ui_->boxes.size();
        ui_->answer("Delete");
        page->runCommand(BitmapCommand::Delete,
                         k.rows.empty() ? RowScope::All : RowScope::Selected);
        ui_->settle();
        ASSERT_EQ(ui_->boxes.size(), boxes + 1);
        EXPECT_EQ(ui_->boxes.back().text, k.question);
        EXPECT_EQ(c.bitmapCount(), 5 - int(k.rows.empty() ? 1 : k.rows.size()));
        for (const std::string& name : shown())
            EXPECT_EQ(std::count(going.begin(), going.end(), name), 0) << name;
        undoKey();
        EXPECT_EQ(savedBytes(), before);
        EXPECT_EQ(shown(), shownBefore);
        expectPagesFollow();
    }
}

// A palette question answered "Cancel" is the only box: no "not compatible" after it,
// from the bitmap pages' imports and replacements and the sequence window's import.
TEST_F(CollectionUndoTest, ACancelledPaletteQuestionIsTheOnlyBox) {
    const std::string png = writePng("red.png", "-size 1x1 xc:red");
    SequenceWindow* window = sequences_->openWindow(1);
    ASSERT_NE(window, nullptr);
    ui_->settle();
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"add a bitmap from a file", [&] { bitmaps_->addFiles({png}, false); }},
        {"replace a bitmap",
         [&] {
             bitmaps_->selectRows({3});
             dialogs_.answerPaths({png});
             bitmaps_->runCommand(BitmapCommand::Replace, RowScope::Selected);
         }},
        {"import a sequence's bitmaps",
         [&] {
             dialogs_.answerPaths({png});
             window->runCommand(SequenceCellCommand::ImportViewsThenFrames);
         }},
    };
    const std::vector<uint8_t> original = savedBytes();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const size_t boxes = ui_->boxes.size();
        ui_->answer("Cancel");
        k.run();
        ui_->settle();
        ASSERT_TRUE(ui_->scriptDone());
        ASSERT_EQ(ui_->boxes.size(), boxes + 1);
        EXPECT_NE(ui_->boxes.back().text.find("Would you like to replace the color table"),
                  std::string::npos);
        EXPECT_EQ(ui_->boxes.back().answer, "Cancel");
        EXPECT_EQ(savedBytes(), original);
        EXPECT_FALSE(editor_->isModified());
    }
}

// Every number field of the collection's windows refuses a value outside its range with
// one box naming the field and the range, shows the stored value again and changes
// nothing; at Enter and on leaving the field alike.
TEST_F(CollectionUndoTest, NumberFieldsRefuseValuesOutsideTheirRangeNamingIt) {
    HueChangeWindow* hue = hues_->openWindow(0);
    SequenceWindow* sequence = sequences_->openWindow(0);
    ASSERT_TRUE(hue && sequence);
    ui_->settle();
    auto seq = [&](SequenceWindowField which) { return sequence->field(which); };
    struct Case {
        TextField* field;
        const char* typed;
        bool byEnter;
        const char* shown;
        const char* message;
    };
    const Case cases[] = {
        {hue->saturationField(), "150", true, "0",
         "\"Min % Saturation:\" must be a number from 0 to 100."},
        {hue->saturationField(), "101", false, "0",
         "\"Min % Saturation:\" must be a number from 0 to 100."},
        {seq(SequenceWindowField::TicksPerFrame), "70000", true, "0",
         "\"Ticks per Frame:\" must be a number from 0 to 65535."},
        {seq(SequenceWindowField::KeyFrame), "65536", false, "0",
         "\"Key Frame:\" must be a number from 0 to 65535."},
        {seq(SequenceWindowField::TransferPeriod), "99999999999", true, "0",
         "\"Transfer Period:\" must be a number from 0 to 65535."},
        {seq(SequenceWindowField::LoopFrame), "70000", false, "0",
         "\"Loop Frame:\" must be a number from 0 to 65535."},
        {seq(SequenceWindowField::Frames), "70000", true, "1",
         "Sequence 'walk' cannot have 70000 frames: with 1 view it can have at most 65533, as "
         "a collection holds at most 65534 frames and 65534 frame views in all."},
    };
    const std::vector<uint8_t> original = savedBytes();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        const size_t boxes = ui_->boxes.size();
        ui_->answer("OK");
        clickOn(k.field);
        k.field->selectAll();
        ui_->type(k.typed);
        if (k.byEnter)
            ui_->key(kKeyEnter);
        else // leaving the field for another of its window
            ui_->click(k.field == hue->saturationField() ? hue->nameField()
                                                         : seq(SequenceWindowField::Name));
        ui_->settle();
        ASSERT_TRUE(ui_->scriptDone());
        ASSERT_EQ(ui_->boxes.size(), boxes + 1);
        EXPECT_EQ(ui_->boxes.back().title, "Error");
        EXPECT_EQ(ui_->boxes.back().text, k.message);
        EXPECT_EQ(k.field->text(), k.shown);
        EXPECT_EQ(savedBytes(), original);
        EXPECT_FALSE(editor_->isModified());
    }
}

// Every kind of change from every window of the editor, one after the other: the saved
// file is the edited one; undone all, from each window in turn, the saved file is the
// original byte for byte; redone all, it is the edited one again. The mark follows the
// saved state whichever window the keys come from.
TEST_F(CollectionUndoTest, EveryChangeFromEveryWindowUndoesToTheOriginalFileAndRedoes) {
    const std::string red = writePng("added.png", "-size 3x2 xc:red");
    const std::string grey = files_.path() + "shade2.png";
    ASSERT_EQ(
        test::runCommand("convert -size 2x3 xc:gray40 -type Grayscale " + test::shellQuote(grey))
            .status,
        0);
    // An Adobe colour table of 256 colours our own writer did not make.
    const std::string act = files_.path() + "table.act";
    {
        std::string bytes(768, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + 3);
        std::ofstream(act, std::ios::binary) << bytes;
    }
    BitmapWindow* bitmapWindow = nullptr;
    SequenceWindow* sequenceWindow = nullptr;
    SequenceViewer* viewer = nullptr;
    HueChangeWindow* hueWindow = nullptr;
    auto seqField = [&](SequenceWindowField which) { return sequenceWindow->field(which); };
    auto hueRecord = [&]() -> const HueChange& { return *editor_->collection().hueChanges[0]; };
    auto dropBitmap = [&](int index, bool shadow, TableCell cell) {
        BitmapDragPayload payload(editor_->collection(), index, shadow);
        payload.moved = true;
        EXPECT_TRUE(sequenceWindow->acceptDrop(&payload, cell, true));
    };
    struct Case {
        const char* what;
        std::function<void()> run;
        bool changes = true;
    };
    const Case cases[] = {
        // The Optimize page first: it works only while no bitmap or sequence window is open.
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
        // The Bitmaps and Shadows pages.
        {"add a bitmap taking the file's colour table",
         [&] {
             ui_->answer("Replace");
             bitmaps_->addFiles({red}, false);
         }},
        {"rename a bitmap",
         [&] {
             bitmaps_->switcher()->showGrid(true);
             bitmaps_->selectRows({2});
             renameTo("renamed");
             bitmaps_->rename();
         }},
        {"convert to RAW",
         [&] {
             bitmaps_->selectRows({1});
             bitmaps_->runCommand(BitmapCommand::ConvertToRaw, RowScope::Selected);
         }},
        {"move a bitmap", [&] { bitmaps_->moveRow(2, 0); }},
        {"add a shadow", [&] { shadows_->addFiles({grey}, false); }},
        // The Sequences page.
        {"new sequence", [&] { sequences_->newSequence(); }},
        {"duplicate a sequence",
         [&] {
             sequences_->selectRows({1});
             sequences_->duplicate();
         }},
        {"move a sequence", [&] { sequences_->moveRow(3, 0); }},
        // The Hue Changes page.
        {"new hue change", [&] { hues_->newHueChange(); }},
        {"duplicate a hue change",
         [&] {
             hues_->selectRows({1});
             hues_->duplicate();
         }},
        {"rename a hue change",
         [&] {
             hues_->selectRows({3});
             renameTo("hood");
             hues_->rename();
         }},
        {"move a hue change", [&] { hues_->moveRow(2, 4); }},
        // The Color Table and Flags pages.
        {"change a colour",
         [&] {
             dialogs_.answerColour(250, 10, 20);
             colours_->editColour(40);
         }},
        {"load a colour table",
         [&] {
             dialogs_.answerPath(act);
             colours_->loadColorTable();
         }},
        {"tick a flag", [&] { clickFlag("Scenery"); }},
        {"clear a flag", [&] { clickFlag("Monsters"); }},
        // The windows, kept open from here on.
        {"open a bitmap window, a sequence window, a viewer and a hue change window",
         [&] {
             // Each on what every state of the history holds: "plain", "walk", "team".
             bitmapWindow = bitmaps_->openWindow(2);
             sequenceWindow = sequences_->openWindow(1); // "walk"
             ui_->settle();
             viewer = viewerOn({1, 0, 0});
             hueWindow = hues_->openWindow(0); // "team"
             ui_->settle();
             ASSERT_TRUE(bitmapWindow && sequenceWindow && viewer && hueWindow);
             EXPECT_STREQ(bitmapWindow->title(), "plain");
             EXPECT_STREQ(sequenceWindow->title(), "walk");
             EXPECT_STREQ(hueWindow->title(), "team");
         },
         false},
        {"sequence name", [&] { typeInto(seqField(SequenceWindowField::Name), "walking"); }},
        {"frames", [&] { typeInto(seqField(SequenceWindowField::Frames), "3"); }},
        {"views", [&] { typeInto(seqField(SequenceWindowField::Views), "2"); }},
        {"ticks per frame", [&] { typeInto(seqField(SequenceWindowField::TicksPerFrame), "4"); }},
        {"key frame", [&] { typeInto(seqField(SequenceWindowField::KeyFrame), "1"); }},
        {"transfer period", [&] { typeInto(seqField(SequenceWindowField::TransferPeriod), "30"); }},
        {"loop frame", [&] { typeInto(seqField(SequenceWindowField::LoopFrame), "2"); }},
        {"first sound", [&] { typeInto(seqField(SequenceWindowField::FirstSound), "ab"); }},
        {"key sound", [&] { typeInto(seqField(SequenceWindowField::KeySound), "cd"); }},
        {"last sound", [&] { typeInto(seqField(SequenceWindowField::LastSound), "efgh"); }},
        {"transfer mode",
         [&] { sequenceWindow->mode()->choose(sequenceWindow->mode()->list()->rowItem(2)); }},
        {"use mirroring", [&] { clickOn(sequenceWindow->mirroring()); }},
        {"no rotation", [&] { clickOn(sequenceWindow->noRotation()); }},
        {"drop a bitmap on a view cell",
         [&] {
             dropBitmap(1, false, {1, 2});
         }},
        {"drop a shadow on a shadow cell",
         [&] {
             dropBitmap(4, true, {2, 0});
         }},
        {"drop a cell on another",
         [&] {
             SequenceCellPayload cell(editor_->collection(), CellPosition{1, 1, 1});
             cell.moved = true;
             EXPECT_TRUE(sequenceWindow->acceptDrop(&cell, {2, 1}, true));
         }},
        {"flip a shadow",
         [&] {
             sequenceWindow->table()->selectCell({2, 0}, false);
             sequenceWindow->runCommand(SequenceCellCommand::FlipShadowHorizontal);
         }},
        {"shadow is light",
         [&] { sequenceWindow->runCommand(SequenceCellCommand::ToggleShadowLight); }},
        {"empty a cell with the Delete key",
         [&] {
             sequenceWindow->table()->selectCell({1, 2}, false);
             keyIn(sequenceWindow->table(), kKeyDelete, 0);
         }},
        {"drag the bitmap in the viewer",
         [&] {
             viewer->raise();
             ui_->settle();
             const ViewerLayout l = viewer->canvas()->currentLayout();
             ASSERT_TRUE(l.hasBitmap);
             dragBy(int32_t(l.bitmap.x + l.bitmap.width * 0.5),
                    int32_t(l.bitmap.y + l.bitmap.height * 0.5), 6, -4);
         }},
        {"nudge in the viewer", [&] { keyIn(viewer->canvas(), kKeyRight, kModShift); }},
        {"hue change name", [&] { typeInto(hueWindow->nameField(), "blue"); }},
        {"minimum saturation", [&] { typeInto(hueWindow->saturationField(), "50"); }},
        {"drag a hue marker",
         [&] {
             hueWindow->raise();
             ui_->settle();
             const Rect r = hueWindow->hueBar()->client();
             dragBy(r.left + barXFromHue(hueRecord().startHue), (r.top + r.bottom) / 2, 30, 0);
         }},
        {"use as",
         [&] { hueWindow->useAsChoice()->choose(hueWindow->useAsChoice()->list()->rowItem(1)); }},
        {"reversed", [&] { clickOn(hueWindow->reversedBox()); }},
        {"replacement colour on", [&] { clickOn(hueWindow->replacementBox()); }},
        {"replacement colour",
         [&] {
             dialogs_.answerColour(0, 90, 255);
             clickOn(hueWindow->swatch());
         }},
        // Deletes last, of what no window shows.
        {"delete a bitmap sequences show",
         [&] {
             bitmaps_->selectRows({1});
             ui_->answer("Delete");
             bitmaps_->runCommand(BitmapCommand::Delete, RowScope::Selected);
         }},
        {"delete a sequence",
         [&] {
             sequences_->selectRows({3});
             ui_->answer("Delete");
             sequences_->removeSelected();
         }},
        {"delete a hue change",
         [&] {
             hues_->selectRows({1});
             ui_->answer("Delete");
             hues_->remove();
         }},
    };
    size_t steps = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> before = savedBytes();
        const size_t stepsBefore = editor_->history().stepCount();
        c.run();
        ui_->settle();
        ASSERT_TRUE(ui_->scriptDone());
        if (!c.changes)
            continue;
        EXPECT_NE(savedBytes(), before);
        EXPECT_EQ(editor_->history().stepCount(), stepsBefore + 1);
        EXPECT_TRUE(editor_->isModified());
        ++steps;
    }
    ASSERT_EQ(editor_->history().stepCount(), steps);
    ASSERT_EQ(sequences_->windows().size(), 1u);
    ASSERT_EQ(hues_->windows().size(), 1u);
    ASSERT_EQ(bitmaps_->windows().size(), 1u);
    ASSERT_TRUE(hasOpenSequenceViewer(*editor_));

    key('S', kModControl);
    EXPECT_FALSE(editor_->isModified());
    const std::vector<uint8_t> edited = test::readFileBytes(path_);
    ASSERT_NE(edited, before_);

    // The keys from each window in turn: the editor's page, the bitmap window, a field of
    // the sequence window (nothing typed: the key is the editor's) and its table, the
    // viewer, and a field of the hue change window.
    const std::vector<std::pair<const char*, Widget*>> sources = {
        {"editor", editor_->page(CollectionPageId::Bitmaps)},
        {"bitmap window", bitmapWindow},
        {"sequence field", seqField(SequenceWindowField::TicksPerFrame)},
        {"viewer", viewer->canvas()},
        {"sequence table", sequenceWindow->table()},
        {"hue change field", hueWindow->nameField()},
    };
    auto press = [&](size_t turn, int32_t code, int32_t mods) {
        const auto& [name, widget] = sources[turn % sources.size()];
        SCOPED_TRACE(name);
        // Every window stays open all along.
        ASSERT_EQ(bitmaps_->windows().size(), 1u);
        ASSERT_EQ(sequences_->windows().size(), 1u);
        ASSERT_EQ(hues_->windows().size(), 1u);
        ASSERT_TRUE(hasOpenSequenceViewer(*editor_));
        keyIn(widget, code, mods);
    };
    for (size_t turn = 0; turn < steps; ++turn) {
        press(turn, 'Z', kModControl);
        EXPECT_EQ(editor_->isModified(), true) << turn;
    }
    EXPECT_FALSE(editor_->history().canUndo());
    EXPECT_EQ(savedBytes(), std::vector<uint8_t>(before_.begin() + kTagHeaderSize, before_.end()));
    expectPagesFollow();
    key('S', kModControl);
    EXPECT_EQ(test::readFileBytes(path_), before_) << "undone all, the original file";

    // Saved at the start: one step forward and back again from each window sets and
    // clears the mark.
    for (size_t turn = 0; turn < sources.size(); ++turn) {
        press(turn, 'Y', kModControl);
        EXPECT_TRUE(editor_->isModified()) << sources[turn].first;
        press(turn, 'Z', kModControl);
        EXPECT_FALSE(editor_->isModified()) << sources[turn].first;
    }
    for (size_t turn = 0; turn < steps; ++turn)
        press(turn, turn % 2 ? 'Y' : 'Z', turn % 2 ? kModControl : kModControl | kModShift);
    EXPECT_FALSE(editor_->history().canRedo());
    EXPECT_TRUE(editor_->isModified());
    expectPagesFollow();
    key('S', kModControl);
    EXPECT_EQ(test::readFileBytes(path_), edited) << "redone all, the edited file";
}

} // namespace
} // namespace kel
