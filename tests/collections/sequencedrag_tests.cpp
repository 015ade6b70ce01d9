/*
 * Checks how mouse drags in the sequence viewer edit a collection: the scaling from screen to
 * collection pixels, the four drag scopes, registration, key-point, shadow-offset and
 * selection-box drags, the viewer's layout and hit testing, and the animation clock. Each test
 * builds a fresh collection with makeCollection, starts a drag with beginDrag and then gives
 * updateDrag the total mouse movement since the press, not each step. beginDrag must come first. A
 * drag begun on one sequence shape is refused by updateDrag once that shape changes. Expected
 * values are traced by hand from the fixture's known registration points, key points and shadow
 * offsets.
 */
#include <gtest/gtest.h>

#include <set>

#include "collections/sequencedrag.h"

namespace kel {
namespace {

// frames x views, each view showing a 10 x 6 bitmap with registration (4 + v, 2 + f) and
// key point (1, 2); each frame's shadow at offsets (13107, -13107).
Collection* makeCollection(int frames, int views, bool mirroring) {
    // The caller owns the result; every test wraps it in a std::unique_ptr.
    auto* c = new Collection;
    std::string error;
    addNewSequence(*c, error);
    Sequence& s = *c->sequences[0];
    // Mirroring decides how many views editableViews() reports below; the mirrored views are not
    // written here and take their values from rebuildSequences at the end.
    setSequenceFlag(s, kSequenceMirroring, mirroring);
    setViewCount(*c, s, views, error);
    setFrameCount(*c, s, frames, error);
    // One shared 10 x 6 bitmap at two bytes per pixel (120 = 10 · 6 · 2), all 255; every edited
    // cell points at it, so a mirrored view's regX is derived from width 10.
    CollectionBitmap* b = c->addBitmap("b", 0, 10, 6, 2, std::vector<uint8_t>(120, 255));
    for (int f = 0; f < frames; ++f) {
        for (int v = 0; v < s.editableViews(); ++v) {
            FrameView& view = s.frames[size_t(f)].views[size_t(v)];
            view.bitmap = b;
            // Registration varies with view and frame so each cell's expected value can be told
            // apart: view v of frame f starts at (4 + v, 2 + f).
            view.record.regX = int16_t(4 + v);
            view.record.regY = int16_t(2 + f);
            view.record.keyX = 1;
            view.record.keyY = 2;
        }
        // Shadow offsets move in steps of 13107 per collection pixel, as the shadow drag and
        // viewer tests show; the fixture starts one step off on each axis.
        s.frames[size_t(f)].shadow.record.offsetX = 13107;
        s.frames[size_t(f)].shadow.record.offsetY = -13107;
    }
    // Brings mirrored views and the sequence extents in line with the fields written directly
    // above, which the drag tests then read.
    rebuildSequences(*c);
    return c;
}

TEST(SequenceDrag, ZoomTurnsScreenPixelsIntoCollectionPixels) {
    struct Case {
        int screen, zoom, pixels;
    } cases[] = {{10, 200, 5}, {-10, 200, -5}, {1, 200, 0},    {3, 300, 1},
                 {1, 50, 2},   {7, 100, 7},    {-12, 500, -2}, {5, 0, 5}};
    // screenToCollection is screen × 100 / zoom, truncated toward zero: 10 at 200% is 5, 1 at 200%
    // is 0, 1 at 50% is 2, -12 at 500% is -2 rather than -3, and a zoom of 0 counts as 100%.
    for (const Case& k : cases)
        EXPECT_EQ(screenToCollection(k.screen, k.zoom), k.pixels) << k.screen << " @ " << k.zoom;
    // The first flag spreads a drag across frames and the second across views; both together reach
    // every cell.
    EXPECT_EQ(dragScope(false, false), DragScope::Cell);
    EXPECT_EQ(dragScope(true, false), DragScope::ViewInEveryFrame);
    EXPECT_EQ(dragScope(false, true), DragScope::EveryViewOfFrame);
    EXPECT_EQ(dragScope(true, true), DragScope::EveryCell);
}

TEST(SequenceDrag, RegistrationMovesOppositeTheMouseOverItsScope) {
    struct Case {
        DragScope scope;
        std::set<std::pair<int, int>> moved; // (frame, view)
    } cases[] = {
        {DragScope::Cell, {{1, 1}}},
        {DragScope::ViewInEveryFrame, {{0, 1}, {1, 1}, {2, 1}}},
        {DragScope::EveryViewOfFrame, {{1, 0}, {1, 1}, {1, 2}}},
        {DragScope::EveryCell,
         {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.scope));
        // Each scope gets a fresh 3 x 3 collection, so one case's edits cannot leak into the next.
        std::unique_ptr<Collection> c(makeCollection(3, 3, false));
        // The drag starts on frame 1, view 1 of sequence 0 at 200%; every scope's set above
        // contains that cell.
        SequenceDrag drag = beginDrag(*c, {0, 1, 1}, DragTarget::Registration, k.scope, 200);
        ASSERT_TRUE(drag.valid);
        // Motion events of 3 screen pixels at a time: the total counts, not each step.
        EXPECT_FALSE(updateDrag(*c, drag, 1, 0));
        // A total of (2, -4) is (1, -2) collection pixels; cells changed, so true.
        EXPECT_TRUE(updateDrag(*c, drag, 2, -4));
        // dy is still -4 in total, so regY stays +2 rather than gaining another 2.
        EXPECT_TRUE(updateDrag(*c, drag, 10, -4)); // 10 pixels at 200%: 5
        for (int f = 0; f < 3; ++f)
            for (int v = 0; v < 3; ++v) {
                const FrameViewRecord& r =
                    c->sequences[0]->frames[size_t(f)].views[size_t(v)].record;
                const bool moved = k.moved.count({f, v}) != 0;
                // Registration moves opposite the mouse on both axes: a total of +5 collection
                // pixels in x lowers regX by 5, and -2 in y raises regY by 2.
                EXPECT_EQ(r.regX, 4 + v - (moved ? 5 : 0)) << f << "," << v;
                EXPECT_EQ(r.regY, 2 + f + (moved ? 2 : 0)) << f << "," << v;
                // A registration drag leaves the key point alone.
                EXPECT_EQ(r.keyX, 1);
            }
        // Back where it began: every value as it was.
        EXPECT_TRUE(updateDrag(*c, drag, 0, 0));
        EXPECT_EQ(c->sequences[0]->frames[1].views[1].record.regX, 5);
        // Extents follow the restored values: the largest regX is view 2's 4 + 2 = 6.
        EXPECT_EQ(c->sequences[0]->extents.maxRegX, 6);
    }
}

TEST(SequenceDrag, MirroredViewsMoveThroughTheirSources) {
    std::unique_ptr<Collection> c(makeCollection(2, 8, true));
    Sequence& s = *c->sequences[0];
    ASSERT_EQ(mirrorSource(s, 5), 3);
    // View 5 shows view 3 mirrored: dragging it right moves view 3's bitmap left.
    SequenceDrag drag = beginDrag(*c, {0, 0, 5}, DragTarget::Registration, DragScope::Cell, 100);
    // At 100% a drag of 3 right on the mirror adds 3 to the source's regX (7 → 10), and the mirror
    // is rebuilt as width − source regX = 10 − 10 = 0; regY is not mirrored, so both drop by 1.
    EXPECT_TRUE(updateDrag(*c, drag, 3, 1));
    EXPECT_EQ(s.frames[0].views[5].record.regX, (10 - 7) - 3) << "the shown view follows";
    EXPECT_EQ(s.frames[0].views[3].record.regX, 7 + 3);
    EXPECT_EQ(s.frames[0].views[5].record.regY, 2 - 1);
    EXPECT_EQ(s.frames[0].views[3].record.regY, 2 - 1);
    // Cell scope: frame 1's view 3 keeps its 7.
    EXPECT_EQ(s.frames[1].views[3].record.regX, 7);
    // The key point of a mirrored view is a copy of its source's.
    SequenceDrag key = beginDrag(*c, {0, 1, 6}, DragTarget::KeyPoint, DragScope::EveryCell, 50);
    // At 50% the total (2, -1) is (4, -2) collection pixels. Unlike registration, the key point
    // moves with the mouse, and the change lands on view 2, the source of view 6.
    EXPECT_TRUE(updateDrag(*c, key, 2, -1));
    EXPECT_EQ(s.frames[1].views[2].record.keyX, 1 + 4);
    EXPECT_EQ(s.frames[1].views[6].record.keyX, 1 + 4);
    EXPECT_EQ(s.frames[1].views[6].record.keyY, 2 - 2);
    EXPECT_EQ(s.frames[1].views[1].record.keyX, 1) << "key point drags move one cell";
    // Shift+arrow nudges move the bitmap by one pixel, with the same scopes.
    EXPECT_TRUE(nudgeRegistration(*c, {0, 1, 0}, 1, 0, DragScope::EveryViewOfFrame));
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(s.frames[1].views[size_t(v)].record.regX, 4 + v - 1) << v;
    // Frame 0 is outside the EveryViewOfFrame scope of frame 1.
    EXPECT_EQ(s.frames[0].views[0].record.regX, 4);
}

TEST(SequenceDrag, PointsAndOffsetsStayInTheirFields) {
    std::unique_ptr<Collection> c(makeCollection(1, 1, false));
    FrameViewRecord& r = c->sequences[0]->frames[0].views[0].record;
    // Values near the int16_t limits, so the drags below must clamp instead of wrapping.
    r.regX = 32760;
    r.keyY = -32760;
    SequenceDrag reg = beginDrag(*c, {0, 0, 0}, DragTarget::Registration, DragScope::Cell, 100);
    // regX 32760 + 100 saturates at 32767, and regY 2 − 100000 saturates at −32768.
    EXPECT_TRUE(updateDrag(*c, reg, -100, 100000));
    EXPECT_EQ(r.regX, 32767);
    EXPECT_EQ(r.regY, -32768);
    SequenceDrag key = beginDrag(*c, {0, 0, 0}, DragTarget::KeyPoint, DragScope::Cell, 100);
    // The key point moves with the mouse: −32760 − 100 clamps at −32768.
    EXPECT_TRUE(updateDrag(*c, key, 0, -100));
    EXPECT_EQ(r.keyY, -32768);
    FrameShadowRecord& shadow = c->sequences[0]->frames[0].shadow.record;
    struct Case {
        int dx, dy, zoom;
        int32_t x, y;
    } cases[] = {
        {1, 0, 100, 0, -13107},      // one screen pixel at 100% is 13107
        {5, -5, 500, 0, 0},          // one collection pixel at 500%
        {-2, 2, 200, 26214, -26214}, // one at 200%
        {3, 0, 300, 0, -13107},      // no fraction of a pixel lost at 300%
        {1, 0, 300, 8738, -13107},   // a third of a pixel
        {-200000, 0, 50, INT32_MAX, -13107},
    };
    // Each case resets the offsets and drags once. A collection pixel is 13107 offset units, and
    // the offset moves opposite the mouse, fractions kept: 1 screen pixel at 300% is 13107 / 3 =
    // 4369, so 13107 − 4369 = 8738. −200000 at 50% is 400000 pixels, far past the int32 range, so
    // it saturates at INT32_MAX.
    for (const Case& k : cases) {
        shadow.offsetX = 13107;
        shadow.offsetY = -13107;
        SequenceDrag drag =
            beginDrag(*c, {0, 0, kShadowCell}, DragTarget::Shadow, DragScope::Cell, k.zoom);
        ASSERT_TRUE(drag.valid);
        updateDrag(*c, drag, k.dx, k.dy);
        EXPECT_EQ(shadow.offsetX, k.x) << k.dx << " @ " << k.zoom;
        EXPECT_EQ(shadow.offsetY, k.y) << k.dy << " @ " << k.zoom;
    }
    // Positions that are not cells of the kind, and a sequence that changed shape.
    EXPECT_FALSE(beginDrag(*c, {0, 1, 0}, DragTarget::Registration, DragScope::Cell, 100).valid);
    // A shadow cell has no key point to drag.
    EXPECT_FALSE(
        beginDrag(*c, {0, 0, kShadowCell}, DragTarget::KeyPoint, DragScope::Cell, 100).valid);
    // The collection has no sequence 1.
    EXPECT_FALSE(beginDrag(*c, {1, 0, 0}, DragTarget::Shadow, DragScope::Cell, 100).valid);
    // The drag records the sequence's shape. Once the view count changes, updateDrag refuses it
    // and regX keeps its clamped 32767.
    SequenceDrag stale = beginDrag(*c, {0, 0, 0}, DragTarget::Registration, DragScope::Cell, 100);
    std::string error;
    setViewCount(*c, *c->sequences[0], 2, error);
    EXPECT_FALSE(updateDrag(*c, stale, 5, 5));
    EXPECT_EQ(c->sequences[0]->frames[0].views[0].record.regX, 32767);
}

TEST(SequenceDrag, SelectionBoxEdgesCrossOver) {
    struct Case {
        DragTarget target;
        int dx, dy, zoom;
        int32_t halfWidth, lower, upper; // whole pixels
        DragTarget edge;
    } cases[] = {
        // half-width 20, lower -10, upper 60 to start with
        {DragTarget::SelectionRight, 5, 0, 100, 25, -10, 60, DragTarget::SelectionRight},
        {DragTarget::SelectionLeft, 5, 0, 100, 15, -10, 60, DragTarget::SelectionLeft},
        {DragTarget::SelectionLeft, 30, 0, 100, 10, -10, 60, DragTarget::SelectionRight},
        {DragTarget::SelectionRight, -50, 0, 50, 80, -10, 60, DragTarget::SelectionLeft},
        {DragTarget::SelectionLeft, 40, 9, 200, 0, -10, 60, DragTarget::SelectionLeft},
        {DragTarget::SelectionUpper, 0, 20, 100, 20, -10, 40, DragTarget::SelectionUpper},
        {DragTarget::SelectionUpper, 0, 100, 100, 20, -40, -10, DragTarget::SelectionLower},
        {DragTarget::SelectionLower, 0, -140, 200, 20, 60, 60, DragTarget::SelectionLower},
        {DragTarget::SelectionLower, 0, -142, 200, 20, 60, 61, DragTarget::SelectionUpper},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.target) << " " << k.dx << "," << k.dy);
        std::unique_ptr<Collection> c(makeCollection(1, 1, false));
        const SequenceHeader& h = c->sequences[0]->header;
        // Horizontal edges change the symmetric halfWidth: the right edge +5 widens it to 25, and
        // the left edge +5 narrows it to 15. Past zero the width flips sign, and drag.edge swaps
        // sides: the left edge moved 30 gives |20 − 30| = 10 held by the right edge. Exactly 0
        // keeps the edge, and dy is ignored.
        SequenceDrag drag = beginDrag(*c, {0, 0, 0}, k.target, DragScope::Cell, k.zoom);
        // Vertical edges move opposite screen y: dy 20 lowers upper from 60 to 40. dy 100 would
        // put upper at −40, below lower, so the two swap and the drag now holds the lower edge. At
        // 200%, −140 raises lower to 60, equal to upper, with no swap; −142 raises it to 61 and
        // swaps.
        updateDrag(*c, drag, k.dx, k.dy);
        // halfWidth and both edges are 16.16 fixed point, so the whole-pixel expectations are
        // shifted up 16 bits.
        EXPECT_EQ(h.halfWidth, k.halfWidth << 16);
        EXPECT_EQ(h.lowerEdge, k.lower * 65536);
        EXPECT_EQ(h.upperEdge, k.upper * 65536);
        EXPECT_EQ(drag.edge, k.edge);
        EXPECT_LE(h.lowerEdge, h.upperEdge);
    }
    // In 16.16 nothing is lost to a zoom of 300%.
    std::unique_ptr<Collection> c(makeCollection(1, 1, false));
    // One screen pixel at 300% adds a third of a pixel, 65536 / 3 = 21845 units, where
    // screenToCollection would truncate to 0.
    SequenceDrag drag = beginDrag(*c, {0, 0, 0}, DragTarget::SelectionRight, DragScope::Cell, 300);
    updateDrag(*c, drag, 1, 0);
    EXPECT_EQ(c->sequences[0]->header.halfWidth, (20 << 16) + 65536 / 3);
}

TEST(SequenceViewer, LayersAndWhatAPressHits) {
    std::unique_ptr<Collection> c(makeCollection(1, 1, false)); // 10 x 6, reg (4, 2), key (1, 2)
    SequenceFrame& frame = c->sequences[0]->frames[0];
    // A 6 x 4 greyscale shadow bitmap at two bytes per pixel (48 = 6 · 4 · 2).
    frame.shadow.bitmap = c->addBitmap("s", kBitmapGreyscale, 6, 4, 2, std::vector<uint8_t>(48));
    struct Case {
        uint32_t flags;
        int32_t offsetX, offsetY;
        double x, y; // the shadow's corner at 200%, reference point (100, 200)
    } cases[] = {
        {0, 13107, -13107, 98, 202},
        {kShadowFlipHorizontal, 13107, -13107, 42, 202},
        {kShadowFlipVertical, 13107, -13107, 98, 158},
        {0, 13106, -1, 100, 202}, // offsets count in whole steps of 13107, rounded down
    };
    for (const Case& k : cases) {
        frame.shadow.record.flags = k.flags;
        frame.shadow.record.offsetX = k.offsetX;
        frame.shadow.record.offsetY = k.offsetY;
        // The reference point is (100, 200) at 200%. One offset step puts the unflipped shadow at
        // (98, 202), drawn 60 x 40. A horizontal flip reflects the rectangle about x = 100: 200 −
        // (98 + 60) = 42. A vertical flip reflects it about y = 200: 400 − (202 + 40) = 158.
        const ViewerLayout l = layoutViewerCell(*c, {0, 0, 0}, 100, 200, 200);
        ASSERT_TRUE(l.hasShadow);
        EXPECT_EQ(l.shadow.x, k.x) << k.flags;
        EXPECT_EQ(l.shadow.y, k.y) << k.flags;
        EXPECT_EQ(l.shadow.width, 60);
        EXPECT_EQ(l.shadow.height, 40);
        EXPECT_EQ(l.shadow.mirrorX, bool(k.flags & kShadowFlipHorizontal));
    }
    frame.shadow.record.flags = 0;
    frame.shadow.record.offsetX = 13107;
    frame.shadow.record.offsetY = -13107;
    frame.views[0].record.flags = kViewMirrorVertical;
    // The bitmap is placed so that its registration point lands on the reference point: x = 100 −
    // 4 · 2 = 92, y = 200 − 2 · 2 = 196, size 20 x 12. The key point (1, 2) lands at (92 + 2, 196
    // + 4).
    const ViewerLayout l = layoutViewerCell(*c, {0, 0, 0}, 100, 200, 200);
    ASSERT_TRUE(l.hasBitmap);
    EXPECT_EQ(l.bitmap.x, 92);
    EXPECT_EQ(l.bitmap.y, 196);
    EXPECT_EQ(l.bitmap.width, 20);
    EXPECT_EQ(l.bitmap.height, 12);
    EXPECT_TRUE(l.bitmap.mirrorY);
    EXPECT_FALSE(l.bitmap.mirrorX);
    EXPECT_EQ(l.keyX, 94);
    EXPECT_EQ(l.keyY, 200);
    EXPECT_EQ(l.originX, 92);
    // The box comes from half-width 20, upper 60 and lower −10 at 200%: 100 ± 40, 200 − 120 = 80
    // and 200 + 20 = 220.
    EXPECT_EQ(l.boxLeft, 60);
    EXPECT_EQ(l.boxRight, 140);
    EXPECT_EQ(l.boxTop, 80);
    EXPECT_EQ(l.boxBottom, 220);
    struct Hit {
        double x, y;
        bool keyShown;
        bool hit;
        DragTarget target;
    } hits[] = {
        {94, 200, true, true, DragTarget::KeyPoint},
        {96, 202, true, true, DragTarget::KeyPoint},
        {94, 200, false, true, DragTarget::Registration},
        {60, 150, true, true, DragTarget::SelectionLeft},
        {141, 100, true, true, DragTarget::SelectionRight},
        {100, 80, true, true, DragTarget::SelectionUpper},
        {100, 221, true, true, DragTarget::SelectionLower},
        {110, 205, true, true, DragTarget::Registration},
        {150, 230, true, true, DragTarget::Shadow},
        {10, 10, true, false, DragTarget::Registration},
    };
    // When shown, the key point is hit from at least 2 pixels away on each axis, (96, 202). When
    // hidden, the same point falls to the bitmap (92–112 by 196–208) as Registration. Box edges
    // are hit one pixel off, (141, 100). The shadow spans 98–158 by 202–242. A miss returns false
    // and leaves target as the caller set it.
    for (const Hit& h : hits) {
        ViewerShown shown;
        shown.keyPoint = h.keyShown;
        DragTarget target = DragTarget::Registration;
        EXPECT_EQ(hitTestViewer(l, shown, h.x, h.y, target), h.hit) << h.x << "," << h.y;
        EXPECT_EQ(target, h.target) << h.x << "," << h.y;
    }
    // A cell without a bitmap draws nothing and hits nothing.
    clearCells(*c, {{0, 0, 0}});
    DragTarget target;
    EXPECT_FALSE(layoutViewerCell(*c, {0, 0, 0}, 100, 200, 200).hasBitmap);
    EXPECT_FALSE(hitTestViewer(layoutViewerCell(*c, {0, 0, 0}, 0, 0, 100), {}, 0, 0, target));
}

TEST(SequenceAnimation, FrameAtAGivenTime) {
    struct Case {
        int start;
        double seconds;
        uint16_t ticksPerFrame;
        int frames;
        int shown;
    } cases[] = {
        {0, 0.0, 3, 4, 0},  {0, 0.099, 3, 4, 0}, {0, 0.1, 3, 4, 1},
        {0, 0.4, 3, 4, 0},  {2, 0.2, 3, 4, 0},   {0, 1.0, 0, 4, 2}, // 0 animates like 1
        {0, 1.0, 1, 4, 2},  {1, 10.0, 30, 3, 2}, {0, 5.0, 2, 1, 0},
        {0, -1.0, 2, 3, 0}, {-1, 0.0, 2, 3, 2},  {0, 1.0, 3, 0, 0},
    };
    // ticksElapsed truncates to whole ticks: 0.099 s is 2 ticks, still frame 0, while 0.1 s is 3
    // ticks, one frame at 3 ticks per frame. The frame is start plus elapsed frames, wrapped into
    // range: start 1 plus 300 / 30 = 10 frames gives 11, which is frame 2 of 3. Start −1 wraps to
    // 2, and zero frames gives 0.
    for (const Case& k : cases)
        EXPECT_EQ(animationFrame(k.start, ticksElapsed(k.seconds), k.ticksPerFrame, k.frames),
                  k.shown)
            << k.start << " + " << k.seconds << " s at " << k.ticksPerFrame << " ticks of "
            << k.frames;
    // A whole cycle takes frames x ticks per frame / 30 seconds.
    for (uint16_t per : {1, 2, 7})
        for (int frames : {1, 3, 8}) {
            // Just past a whole cycle the start frame is back, and just before it the last frame
            // shows; the 1e-9 keeps rounding in the seconds-to-ticks conversion from dropping the
            // final tick.
            const double cycle = double(frames) * per / kTicksPerSecond;
            EXPECT_EQ(animationFrame(1 % frames, ticksElapsed(cycle + 1e-9), per, frames),
                      1 % frames);
            EXPECT_EQ(animationFrame(0, ticksElapsed(cycle - 1e-6), per, frames), frames - 1);
        }
    // secondsToNextFrame gives the time left in the current frame: 3 ticks is 0.1 s, 0.05 s in
    // leaves 0.05 s, and 0 ticks per frame counts as one tick, 1/30 s.
    EXPECT_NEAR(secondsToNextFrame(0.0, 3), 0.1, 1e-9);
    EXPECT_NEAR(secondsToNextFrame(0.05, 3), 0.05, 1e-9);
    EXPECT_NEAR(secondsToNextFrame(0.1, 0), 1.0 / 30, 1e-9);
}

} // namespace
} // namespace kel
