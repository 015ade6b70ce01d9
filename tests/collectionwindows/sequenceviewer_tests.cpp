// The sequence viewer driven without a display: opening and bringing forward, the title,
// the check boxes and choices, Animate at 30 ticks a second through the harness's clock,
// the arrow keys, the drags with Control and Alt, panning with the right button, and
// positions checked again after the collection changed under the viewer.
#include "collections/windows/sequenceviewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "collections/collectionfile.h"
#include "collections/windows/collectioneditor.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "tests/collectionwindows/editorfixture.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/combobox.h"
#include "ui/listview.h"
#include "ui/root.h"

namespace kel {
namespace {

// The tag code under which the sample is written and then opened, so every test starts from the
// same file on disk.
const SubgroupId kId = makeTagCode("seqv");

// An editor opened on the sample with no viewer yet; each test opens its viewer through open() and
// finds it among the top-level widgets.
class SequenceViewerTest : public test::CollectionEditorFixture {
  protected:
    SequenceViewerTest() : CollectionEditorFixture("seqviewer") {}

    // The sample is written before openTag so that the editor reads it back from the file. The
    // drag test calls TearDown and SetUp again between its cases to start each one from this
    // unmodified state.
    void SetUp() override {
        CollectionEditorFixture::SetUp();
        writeSample();
        ASSERT_NE(openTag(kId), nullptr);
    }

    // "walk": 4 frames of 3 views, each cell its own 10 x 8 bitmap with registration
    // (5, 4); ticks per frame 3. "still": one frame, one view.
    void writeSample() {
        Collection c;
        Sequence* walk = c.newSequence("walk");
        // The header's counts are set together with the sizes of the frames and views vectors, so
        // that both agree at 4 frames of 3 views.
        walk->header.frameCount = 4;
        walk->header.viewCount = 3;
        walk->header.ticksPerFrame = 3;
        walk->frames.resize(4);
        for (int f = 0; f < 4; ++f) {
            walk->frames[size_t(f)].views.resize(3);
            for (int v = 0; v < 3; ++v) {
                // Twelve bitmaps, one per cell, named by frame and view, for example "f1v2" for
                // frame 1 view 2, so that no two cells share a bitmap.
                CollectionBitmap* b = c.addBitmap("f" + std::to_string(f) + "v" + std::to_string(v),
                                                  0, 10, 8, 2, std::vector<uint8_t>(160, 255));
                FrameView& view = walk->frames[size_t(f)].views[size_t(v)];
                view.bitmap = b;
                view.record.regX = 5;
                view.record.regY = 4;
                // Key points far off, so that presses on the bitmap drag the bitmap.
                view.record.keyX = view.record.keyY = -40;
            }
        }
        // "still" is sequence 1; it lets the tests check that an open viewer counts only for its
        // own sequence.
        c.newSequence("still");
        writeTag(c, kId);
    }

    // Opens through openSequenceViewer, then scans root 0's top-level children for a viewer of
    // this editor that shows exactly this cell. It returns null when there is none, and the last
    // match in sibling order when there are several.
    SequenceViewer* open(int sequence = 0, int frame = 0, int view = 0) {
        openSequenceViewer(*editor_, sequence, frame, view);
        SequenceViewer* found = nullptr;
        for (Widget* w = rootOf(0)->firstChild(); w; w = w->nextSibling())
            if (auto* v = dynamic_cast<SequenceViewer*>(w);
                v && v->editor() == editor_ && v->cell() == CellPosition{sequence, frame, view})
                found = v;
        return found;
    }
    // Counts sequence viewers of any editor among root 0's top-level children.
    static int viewerCount() {
        int viewers = 0;
        for (Widget* w = rootOf(0)->firstChild(); w; w = w->nextSibling())
            viewers += dynamic_cast<SequenceViewer*>(w) != nullptr;
        return viewers;
    }
    // Reads straight from sequence 0 of the live collection, so edits show at once without saving.
    const FrameViewRecord& record(int frame, int view) {
        return editor_->collection().sequences[0]->frames[size_t(frame)].views[size_t(view)].record;
    }
    // A point of the bitmap away from the markers and the selection box's edges.
    std::pair<int32_t, int32_t> bitmapPoint(SequenceViewer* viewer) {
        // A quarter of the way across and four fifths down the bitmap. At zoom 100 a 10 x 8 bitmap
        // at (x, y) gives (x + 2.5, y + 6.4), truncated by the int32_t conversion.
        const ViewerLayout l = viewer->canvas()->currentLayout();
        return {int32_t(l.bitmap.x + l.bitmap.width * 0.25),
                int32_t(l.bitmap.y + l.bitmap.height * 0.8)};
    }
};

TEST_F(SequenceViewerTest, OpensOncePerCellWithItsTitleAndStartingChoices) {
    SequenceViewer* viewer = open(0, 1, 2);
    ASSERT_NE(viewer, nullptr);
    // The title names the sequence, the frame and the heading of the view; the choices below show
    // the same frame and view.
    EXPECT_STREQ(viewer->title(), "walk (Frame 1 @ 240\xA1)");
    EXPECT_TRUE(hasOpenSequenceViewer(*editor_, 0));
    EXPECT_FALSE(hasOpenSequenceViewer(*editor_, 1));
    // An open viewer forbids optimizing the collection, as an open sequence window does.
    EXPECT_FALSE(editor_->optimizationAllowed());
    // The same cell again brings it forward; a cell that does not exist opens nothing.
    EXPECT_EQ(open(0, 1, 2), viewer);
    // Frame 4 lies past frames 0 to 3, and sequence 2 lies past the two sequences, so neither call
    // opens a viewer and the count stays at one.
    openSequenceViewer(*editor_, 0, 4, 0);
    openSequenceViewer(*editor_, 2, 0, 0);
    EXPECT_EQ(viewerCount(), 1);

    // The expected starting state of each ViewerOption, in the enum's order; the array's length
    // must match kViewerOptionCount.
    const bool defaults[] = {true, true, true, false, true, true, false, false, false};
    for (size_t i = 0; i < kViewerOptionCount; ++i)
        EXPECT_EQ(viewer->option(ViewerOption(i)), defaults[i]) << i;
    EXPECT_EQ(viewer->zoomPercent(), 100);
    EXPECT_EQ(viewer->zoomChoice()->text(), "100%");
    EXPECT_EQ(viewer->frameChoice()->text(), "Frame 1");
    EXPECT_EQ(viewer->viewChoice()->text(), "240\xA1");
    EXPECT_EQ(viewer->sequenceChoice()->text(), "walk");
    EXPECT_EQ(viewer->background(), (std::array<uint8_t, 3>{128, 128, 128}));
    // The background starts at mid grey. Button 2 makes it white and button 0 makes it black.
    ui_->click(viewer->backgroundButton(2));
    EXPECT_EQ(viewer->background(), (std::array<uint8_t, 3>{255, 255, 255}));
    ui_->click(viewer->backgroundButton(0));
    EXPECT_EQ(viewer->background(), (std::array<uint8_t, 3>{0, 0, 0}));

    // Closing the editor closes its viewers.
    editor_->close(1);
    // The editor is gone once deletions are processed, so the pointer is cleared first.
    editor_ = nullptr;
    processDeletions();
    EXPECT_EQ(viewerCount(), 0);
}

TEST_F(SequenceViewerTest, AnimatesAtThirtyTicksASecondByTheClock) {
    struct Case {
        uint16_t ticksPerFrame;
        int startFrame;
        double seconds;
        int frame;
    };
    // A worked example at 30 ticks a second: with 3 ticks per frame a frame lasts 0.1 s. From
    // frame 0, 0.35 s reaches frame 3 and 0.4 s wraps to 0. From frame 2, 0.2 s wraps through 3 to
    // 0. With 30 ticks per frame a frame lasts 1 s, so 2.5 s from frame 1 is frame 3.
    const Case cases[] = {
        {3, 0, 0.05, 0}, {3, 0, 0.1, 1}, {3, 0, 0.35, 3},     {3, 0, 0.4, 0}, // 4 frames wrap
        {3, 2, 0.1, 3},  {3, 2, 0.2, 0}, {0, 0, 1.0 / 30, 1},                 // 0 counts as 1
        {30, 1, 2.5, 3},
    };
    SequenceViewer* viewer = open();
    ASSERT_NE(viewer, nullptr);
    for (const Case& c : cases) {
        // The speed goes into the live collection, and the start frame is shown before Animate is
        // pressed, so each case begins at its own frame.
        editor_->collection().sequences[0]->header.ticksPerFrame = c.ticksPerFrame;
        viewer->showCell({0, c.startFrame, 0});
        // While animating, the frame choice, Previous and the mirroring box are disabled; stopping
        // enables the frame choice again.
        ui_->click(viewer->animateButton());
        ASSERT_TRUE(viewer->animating());
        EXPECT_STREQ(viewer->animateButton()->title(), "Stop");
        EXPECT_FALSE(viewer->frameChoice()->isEnabled());
        EXPECT_FALSE(viewer->previousButton()->isEnabled());
        EXPECT_FALSE(viewer->optionBox(ViewerOption::MirrorHorizontal)->isEnabled());
        // A hair past the moment, so that no rounding of the clock decides the tick.
        ui_->advance(c.seconds + 1e-6);
        // advance only moves the harness's clock; the viewer catches up in the loop pass that step
        // runs.
        ui_->step();
        EXPECT_EQ(viewer->cell().frame, c.frame)
            << c.ticksPerFrame << " ticks, from " << c.startFrame << ", " << c.seconds << " s";
        EXPECT_EQ(viewer->frameChoice()->text(), "Frame " + std::to_string(c.frame));
        ui_->click(viewer->animateButton());
        EXPECT_FALSE(viewer->animating());
        EXPECT_STREQ(viewer->animateButton()->title(), "Animate");
        EXPECT_TRUE(viewer->frameChoice()->isEnabled());
    }
    // Stopped, the clock moves nothing.
    const int frame = viewer->cell().frame;
    // After stopping, ten seconds on the clock move no frame.
    ui_->advance(10);
    ui_->step();
    EXPECT_EQ(viewer->cell().frame, frame);
}

TEST_F(SequenceViewerTest, AnimatingAsksForAStepWhenTheNextFrameIsDueAndNoneWhenStopped) {
    SequenceViewer* viewer = open();
    ASSERT_NE(viewer, nullptr);
    editor_->collection().sequences[0]->header.ticksPerFrame = 3; // 10 frames a second
    viewer->showCell({0, 0, 0});
    ui_->settle();
    ui_->click(viewer->animateButton());
    // Due times are measured from the moment Animate was clicked.
    const double start = ui_->now;
    ui_->step();
    // Frame 1 is due at 3 ticks of 30 a second.
    EXPECT_NEAR(nextStepTime(), start + 0.1, 1e-6);
    // A wait longer than half a frame means the loop can sleep instead of polling.
    EXPECT_GT(secondsUntilNextStep(), 0.05) << "the loop may rest until then";
    ui_->advance(0.05);
    ui_->step();
    // Half a frame in, the frame is unchanged and the due time is not pushed back.
    EXPECT_EQ(viewer->cell().frame, 0);
    EXPECT_NEAR(nextStepTime(), start + 0.1, 1e-6);
    ui_->advance(0.05 + 1e-6);
    ui_->step();
    EXPECT_EQ(viewer->cell().frame, 1);
    // Once frame 1 is shown, the next step is due one frame later.
    EXPECT_NEAR(nextStepTime(), start + 0.2, 1e-6);
    ui_->click(viewer->animateButton());
    ui_->advance(1);
    ui_->step();
    ui_->step();
    // Two steps after stopping, an infinite due time means the viewer requests no step at all.
    EXPECT_EQ(nextStepTime(), std::numeric_limits<double>::infinity()) << "stopped, it rests";
}

TEST_F(SequenceViewerTest, TheCellsAreaHoldsWhatIsDrawnOverTheBackground) {
    SequenceViewer* viewer = open();
    ASSERT_NE(viewer, nullptr);
    SequenceCanvas* canvas = viewer->canvas();
    const ViewerLayout layout = canvas->currentLayout();
    ASSERT_TRUE(layout.hasBitmap);
    // The content area must hold the 10 x 8 bitmap and a 5 x 5 square around the registration
    // point, yet cover less than a tenth of the client.
    const Rect area = canvas->contentArea();
    // The 10 x 8 bitmap and the markers around its registration point, a pixel to spare;
    // far less than the canvas.
    EXPECT_TRUE(area.containsRect(rectXYWH(int32_t(std::floor(layout.bitmap.x)),
                                           int32_t(std::floor(layout.bitmap.y)), 10, 8)));
    EXPECT_TRUE(area.containsRect(rectXYWH(int32_t(std::floor(layout.regX)) - 2,
                                           int32_t(std::floor(layout.regY)) - 2, 5, 5)));
    EXPECT_LT(area.width() * area.height() * 10,
              canvas->client().width() * canvas->client().height());
    // The canvas declares that it paints its whole client area.
    EXPECT_TRUE(canvas->opaqueClient());
}

TEST_F(SequenceViewerTest, ArrowKeysStepAndWrapAndShiftNudges) {
    SequenceViewer* viewer = open();
    ASSERT_NE(viewer, nullptr);
    struct Case {
        int32_t key, mods;
        CellPosition cell;
    };
    // From frame 0 view 0: Up wraps to frame 3, Down wraps to frame 0 and then goes to 1. Left
    // wraps view 0 to view 2, Right wraps back to 0 and then goes to 1.
    const Case steps[] = {
        {kKeyUp, 0, {0, 3, 0}},   {kKeyDown, 0, {0, 0, 0}},  {kKeyDown, 0, {0, 1, 0}},
        {kKeyLeft, 0, {0, 1, 2}}, {kKeyRight, 0, {0, 1, 0}}, {kKeyRight, 0, {0, 1, 1}},
    };
    for (const Case& c : steps) {
        ui_->key(c.key, c.mods);
        EXPECT_EQ(viewer->cell(), c.cell) << c.key;
    }
    // Arrows without Shift only change the shown cell: the title follows and the collection stays
    // unmodified.
    EXPECT_STREQ(viewer->title(), "walk (Frame 1 @ 120\xA1)");
    EXPECT_FALSE(editor_->isModified());
    ui_->click(viewer->nextButton());
    EXPECT_EQ(viewer->cell().frame, 2);
    ui_->click(viewer->previousButton());
    EXPECT_EQ(viewer->cell().frame, 1);
    // previousCell is the cell shown before the last change, here frame 2 view 1 before Previous
    // was clicked.
    EXPECT_EQ(viewer->previousCell(), (CellPosition{0, 2, 1}));

    // Shift+arrows move the bitmap one pixel: the registration point the other way.
    viewer->canvas()->setFocus(kFocusProgram);
    ui_->key(kKeyRight, kModShift);
    ui_->key(kKeyUp, kModShift);
    // Right moves the bitmap +1, so regX goes from 5 to 4; Up moves it up, so regY goes from 4 to
    // 5. Only cell (1, 1) changes; (0, 1) keeps 5.
    EXPECT_EQ(record(1, 1).regX, 4);
    EXPECT_EQ(record(1, 1).regY, 5);
    EXPECT_EQ(record(0, 1).regX, 5);
    EXPECT_EQ(viewer->cell(), (CellPosition{0, 1, 1}));
    EXPECT_TRUE(editor_->isModified());
}

TEST_F(SequenceViewerTest, DraggingTheBitmapMovesRegistrationByTheZoomAndScope) {
    struct Case {
        int zoom;
        int32_t mods;
        int dx, dy;
        int regX, regY;                         // of the cells the scope takes
        std::vector<std::pair<int, int>> moved; // (frame, view)
    };
    // A worked example: at zoom 200, 10 screen pixels are 5 bitmap pixels, so regX goes from 5 to
    // 0. At zoom 100, (-3, 2) gives (8, 2). At zoom 500, (10, -10) gives (3, 6). At zoom 50, (1,
    // 1) is 2 bitmap pixels and gives (3, 2). Control spreads the move over all frames of the
    // view, Alt over all views of the frame, and both over all twelve cells.
    const Case cases[] = {
        {200, 0, 10, 0, 0, 4, {{1, 1}}},
        {100, 0, -3, 2, 8, 2, {{1, 1}}},
        {500, 0, 10, -10, 3, 6, {{1, 1}}},
        {200, kModControl, 4, 0, 3, 4, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {200, kModAlt, 0, 4, 5, 2, {{1, 0}, {1, 1}, {1, 2}}},
        {50,
         kModControl | kModAlt,
         1,
         1,
         3,
         2,
         {{0, 0},
          {0, 1},
          {0, 2},
          {1, 0},
          {1, 1},
          {1, 2},
          {2, 0},
          {2, 1},
          {2, 2},
          {3, 0},
          {3, 1},
          {3, 2}}},
    };
    bool first = true;
    for (const Case& c : cases) {
        // Restarting the fixture discards the previous case's drag, so every case starts from
        // registration (5, 4).
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        SequenceViewer* viewer = open(0, 1, 1);
        ASSERT_NE(viewer, nullptr);
        viewer->setZoom(c.zoom);
        const auto [x, y] = bitmapPoint(viewer);
        // The modifiers are held from press to release and let go afterwards, so the next case
        // starts with none held.
        if (c.mods & kModControl)
            ui_->keyDown(kKeyControl);
        if (c.mods & kModAlt)
            ui_->keyDown(kKeyAlt);
        ui_->pressAt(x, y);
        ui_->moveTo(x + c.dx / 2, y + c.dy / 2);
        ui_->moveTo(x + c.dx, y + c.dy);
        ui_->releaseAt(x + c.dx, y + c.dy);
        if (c.mods & kModControl)
            ui_->keyUp(kKeyControl);
        if (c.mods & kModAlt)
            ui_->keyUp(kKeyAlt);
        // Every cell is checked: those in the scope carry the case's registration, and all others
        // keep the sample's (5, 4).
        for (int f = 0; f < 4; ++f)
            for (int v = 0; v < 3; ++v) {
                const bool moved = std::find(c.moved.begin(), c.moved.end(),
                                             std::make_pair(f, v)) != c.moved.end();
                EXPECT_EQ(record(f, v).regX, moved ? c.regX : 5)
                    << "zoom " << c.zoom << " mods " << c.mods << " cell " << f << "," << v;
                EXPECT_EQ(record(f, v).regY, moved ? c.regY : 4)
                    << "zoom " << c.zoom << " mods " << c.mods << " cell " << f << "," << v;
            }
        EXPECT_TRUE(editor_->isModified());
    }
}

// A drag of the bitmap is one undo step however many moves it makes; Control+Z in the
// viewer undoes it.
TEST_F(SequenceViewerTest, ADragIsOneUndoStep) {
    SequenceViewer* viewer = open();
    ASSERT_NE(viewer, nullptr);
    const auto [x, y] = bitmapPoint(viewer);
    ui_->pressAt(x, y);
    // Four moves of (3, 2) each end at (12, 8), the release point, so the release adds no further
    // move.
    for (int step = 1; step <= 4; ++step)
        ui_->moveTo(x + 3 * step, y + 2 * step);
    ui_->releaseAt(x + 12, y + 8);
    EXPECT_NE(record(0, 0).regX, 5);
    // The four moves and the release make a single history step.
    EXPECT_EQ(editor_->history().stepCount(), 1u);
    ui_->key('Z', kModControl);
    ui_->settle();
    EXPECT_EQ(record(0, 0).regX, 5);
    EXPECT_EQ(record(0, 0).regY, 4);
    // One undo returns the collection to its saved state.
    EXPECT_FALSE(editor_->isModified());
}

TEST_F(SequenceViewerTest, RightDragPansTheReferencePointOnly) {
    SequenceViewer* viewer = open();
    ASSERT_NE(viewer, nullptr);
    const double x0 = viewer->canvas()->referenceX(), y0 = viewer->canvas()->referenceY();
    const auto [x, y] = bitmapPoint(viewer);
    // Pressing button 1 on the bitmap pans instead of dragging it.
    ui_->pressAt(x, y, 1);
    ui_->moveTo(x + 30, y - 12);
    ui_->releaseAt(x + 30, y - 12, 1);
    // The reference point moves by exactly the screen distance, and the registration record is
    // untouched.
    EXPECT_EQ(viewer->canvas()->referenceX(), x0 + 30);
    EXPECT_EQ(viewer->canvas()->referenceY(), y0 - 12);
    EXPECT_EQ(record(0, 0).regX, 5);
    EXPECT_FALSE(editor_->isModified());
    // The bitmap follows the reference point.
    EXPECT_EQ(viewer->canvas()->currentLayout().regX, x0 + 30);
}

TEST_F(SequenceViewerTest, PositionsAreCheckedAgainAfterTheCollectionChanged) {
    // The last cell, frame 3 view 2, is opened so that the cuts below leave it out of range.
    SequenceViewer* viewer = open(0, 3, 2);
    ASSERT_NE(viewer, nullptr);
    Collection& c = editor_->collection();
    // The shown bitmap deleted on a bitmap page: nothing drawn, nothing kept.
    c.deleteBitmap(c.sequences[0]->frames[3].views[2].bitmap);
    // The viewer re-checks its cell only when the editor reports the change.
    editor_->collectionChanged(nullptr, CollectionChange::Bitmaps);
    EXPECT_FALSE(viewer->canvas()->currentLayout().hasBitmap);
    // Frames and views cut down: the cell is wrapped into range.
    std::string error;
    ASSERT_EQ(setFrameCount(c, *c.sequences[0], 2, error), FieldChange::Changed) << error;
    ASSERT_EQ(setViewCount(c, *c.sequences[0], 2, error), FieldChange::Changed) << error;
    editor_->collectionChanged(nullptr, CollectionChange::Sequences);
    // With 2 frames and 2 views, frame 3 wraps to 1 and view 2 wraps to 0.
    EXPECT_EQ(viewer->cell(), (CellPosition{0, 1, 0}));
    EXPECT_EQ(viewer->frameChoice()->list()->itemCount(), 2);
    EXPECT_STREQ(viewer->title(), "walk (Frame 1 @ 0\xA1)");
    // The sequence moved: the viewer follows it; deleted: the viewer closes.
    ASSERT_FALSE(moveSequenceTo(c, 0, 2).empty());
    editor_->collectionChanged(nullptr, CollectionChange::Sequences);
    EXPECT_EQ(viewer->cell().sequence, 1);
    EXPECT_EQ(viewer->sequenceChoice()->text(), "walk");
    // Deleting the viewer's sequence closes the viewer, and processDeletions frees it before the
    // test ends.
    deleteSequences(c, {1});
    editor_->collectionChanged(nullptr, CollectionChange::Sequences);
    EXPECT_FALSE(hasOpenSequenceViewer(*editor_));
    processDeletions();
}

} // namespace
} // namespace kel
