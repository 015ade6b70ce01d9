/*
 * Tests optimizeCollection's plan-then-apply pattern. A call with false returns an OptimizeResult
 * describing the changes and leaves the encoded bytes unchanged. A call with true applies the
 * changes and reports counts plus an index map from old bitmap positions to new ones, with -1 for
 * deleted entries. Byte snapshots from encodeCollection prove that planning changes nothing.
 * One-pixel-wide bitmaps built from (alpha, index) pairs keep each case small. runtimeSize
 * estimates, per-command warnings and the optimizeAllowed gate are checked alongside.
 */
#include <gtest/gtest.h>

#include "collections/collectionfile.h"
#include "collections/optimize.h"

namespace kel {
namespace {

// An encode failure is recorded as a test failure with its error text, but whatever bytes were
// produced are still returned so the comparison runs.
std::vector<uint8_t> encoded(Collection& c) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(encodeCollection(c, bytes, error)) << error;
    return bytes;
}

// A 1-pixel-wide bitmap of the given alpha and index values.
CollectionBitmap* column(Collection& c, const std::string& name, std::vector<uint8_t> pairs,
                         uint16_t flags = 0) {
    // Each pixel is two bytes (alpha, index), so the height is half the byte count: {0, 0, 255, 4,
    // 0, 0, 0, 0} gives a 1 x 4 bitmap. An odd count drops its last byte from the height.
    const uint16_t h = uint16_t(pairs.size() / 2);
    // Passes 2 bytes per pixel, the paletted layout; true-colour bitmaps elsewhere pass 4.
    return c.addBitmap(name, flags, 1, h, 2, std::move(pairs));
}

TEST(Optimize, RuntimeSizeOfOneBitmap) {
    Collection c;
    // 100 x 60 is 6000 pixels. The power-of-two figure rounds each side up, 128 x 64, giving 8192.
    c.addBitmap("b", 0, 100, 60, 2, std::vector<uint8_t>(100 * 60 * 2, 255));
    const RuntimeSize size = runtimeSize(c);
    EXPECT_EQ(size.pixels, 6000u);
    EXPECT_EQ(size.powerOfTwoPixels, 8192u);
    // Each figure is pixels times 2 or 4 bytes, in MB to two places: 8192 x 2 = 16384 bytes is
    // about 0.016 MB, shown as 0.02, and 6000 x 4 = 24000 bytes shows as 0.02.
    EXPECT_EQ(size.text(), "Approximate texture cache consumption, by format:\n16 bit po2 => "
                           "0.02 MB\n16 bit npo2 => 0.01 MB\n32 bit po2 => 0.03 MB\n32 bit "
                           "npo2 => 0.02 MB\n");
    // Zero maps to zero rather than 1, and exact powers map to themselves.
    EXPECT_EQ(powerOfTwoAtLeast(0), 0u);
    EXPECT_EQ(powerOfTwoAtLeast(1), 1u);
    EXPECT_EQ(powerOfTwoAtLeast(64), 64u);
    EXPECT_EQ(powerOfTwoAtLeast(65), 128u);
}

TEST(Optimize, DeleteUnusedPlansThenApplies) {
    Collection c;
    CollectionBitmap* used = column(c, "used", {255, 2});
    column(c, "unused", {255, 3});
    CollectionBitmap* shadow = column(c, "shadow", {255, 4}, kBitmapGreyscale);
    column(c, "unused shadow", {255, 5}, kBitmapGreyscale);
    Sequence* s = c.newSequence("s");
    // Both a view reference and a frame-shadow reference count as use, so only the two bitmaps
    // with "unused" in their names are candidates.
    s->frames[0].views[0].bitmap = used;
    s->frames[0].shadow.bitmap = shadow;

    // Snapshot taken so the planning call can be shown to leave every encoded byte as it was.
    const std::vector<uint8_t> before = encoded(c);
    const OptimizeResult plan = optimizeCollection(c, OptimizeCommand::DeleteUnused, false);
    EXPECT_EQ(encoded(c), before);
    ASSERT_EQ(plan.changes.size(), 2u);
    // Changes carry each bitmap's original index and name in collection order: 1 is "unused" and 3
    // is "unused shadow".
    EXPECT_EQ(plan.changes[0].index, 1);
    EXPECT_EQ(plan.changes[1].name, "unused shadow");
    EXPECT_EQ(plan.question(), "Delete 2 bitmaps that no sequence uses?");

    const OptimizeResult done = optimizeCollection(c, OptimizeCommand::DeleteUnused, true);
    EXPECT_EQ(done.deleted, 2);
    EXPECT_EQ(done.report(), "2 unused bitmaps were removed.");
    // Old 0 stays at 0, old 2 moves to 1, and 1 and 3 are gone. Frames that point at kept bitmaps
    // still hold the same pointers.
    EXPECT_EQ(done.indexMap, (IndexMap{0, -1, 1, -1}));
    ASSERT_EQ(c.bitmapCount(), 2);
    EXPECT_EQ(s->frames[0].shadow.bitmap, shadow);

    const OptimizeResult again = optimizeCollection(c, OptimizeCommand::DeleteUnused, false);
    // An empty plan yields an empty question, so a caller can skip asking, while the report still
    // reads with a count of 0.
    EXPECT_TRUE(again.question().empty());
    EXPECT_EQ(again.report(), "0 unused bitmaps were removed.");
}

TEST(Optimize, WithoutSequencesEverythingIsUnusedAndTheWarningSaysSo) {
    Collection c;
    column(c, "a", {255, 2});
    column(c, "b", {255, 2}, kBitmapGreyscale);
    // With no sequences, every bitmap is unused, so DeleteUnused warns; Merge has nothing to warn
    // about here.
    const std::vector<std::string> warnings = optimizeWarnings(c, OptimizeCommand::DeleteUnused);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("no sequences"), std::string::npos);
    EXPECT_TRUE(optimizeWarnings(c, OptimizeCommand::Merge).empty());
    const OptimizeResult done = optimizeCollection(c, OptimizeCommand::DeleteUnused, true);
    EXPECT_EQ(done.report(), "2 unused bitmaps were removed.");
    EXPECT_EQ(c.bitmapCount(), 0);

    // With the textures usage flag set, every one of the three commands ends its warnings with one
    // naming "Textures".
    c.usageFlags = kUsageTextures;
    for (OptimizeCommand command :
         {OptimizeCommand::DeleteUnused, OptimizeCommand::Merge, OptimizeCommand::CropAll}) {
        const std::vector<std::string> w = optimizeWarnings(c, command);
        ASSERT_FALSE(w.empty());
        EXPECT_NE(w.back().find("\"Textures\""), std::string::npos);
    }
}

TEST(Optimize, MergeKeepsTheFirstAndRedirectsFrames) {
    Collection c;
    std::vector<CollectionBitmap*> b;
    for (int i = 0; i < 8; ++i)
        b.push_back(column(c, "b" + std::to_string(i), {255, uint8_t(10 + i)}));
    b[7]->pixels = b[3]->pixels;
    Sequence* s = c.newSequence("s");
    s->frames[0].views[0].bitmap = b[7];
    // Both references point at the duplicate, so the merge must redirect a view and a shadow
    // alike.
    s->frames[0].shadow.bitmap = b[7];
    // True colour: every byte counts, not only the first width x height x 2.
    CollectionBitmap* t1 = c.addBitmap("t1", 0, 1, 1, 4, {1, 2, 3, 4});
    // t1 and t2 match in their first 2 bytes and differ after them, so a comparison limited to
    // width x height x 2 would merge them. The plan below must hold exactly one change.
    c.addBitmap("t2", 0, 1, 1, 4, {1, 2, 9, 9});
    (void)t1;

    const OptimizeResult plan = optimizeCollection(c, OptimizeCommand::Merge, false);
    ASSERT_EQ(plan.changes.size(), 1u);
    EXPECT_EQ(plan.changes[0].index, 7);
    // The earlier duplicate is kept: index 7 merges into 3.
    EXPECT_EQ(plan.changes[0].target, 3);
    const OptimizeResult done = optimizeCollection(c, OptimizeCommand::Merge, true);
    EXPECT_EQ(done.report(), "1 bitmap was deleted after merging.");
    EXPECT_EQ(s->frames[0].views[0].bitmap, b[3]);
    EXPECT_EQ(s->frames[0].shadow.bitmap, b[3]);
    EXPECT_EQ(c.bitmapCount(), 9);
    EXPECT_EQ(done.indexMap[7], -1);
    // Ten bitmaps less the merged one leave 9, and t1 shifts from 8 down to 7.
    EXPECT_EQ(done.indexMap[8], 7);
}

TEST(Optimize, CropAllCropsDeletesTransparentAndLeavesShadows) {
    Collection c;
    column(c, "opaque", {255, 2, 255, 3});
    // Only the second of four rows is opaque, so cropping removes 3 pixels and the bitmap becomes
    // 1 x 1.
    CollectionBitmap* padded = column(c, "padded", {0, 0, 255, 4, 0, 0, 0, 0});
    // Fully transparent and not greyscale, so it is deleted; its 3 pixels make up the rest of the
    // 6 removed.
    column(c, "clear", {0, 0, 0, 0, 0, 0});
    // Greyscale bitmaps are left as they are: this one keeps its 3 rows, and the fully transparent
    // "clear shade" is not deleted.
    CollectionBitmap* shade = column(c, "shade", {0, 0, 255, 4, 0, 0}, kBitmapGreyscale);
    column(c, "clear shade", {0, 0}, kBitmapGreyscale);
    Sequence* s = c.newSequence("s");
    s->frames[0].views[0].bitmap = padded;
    s->frames[0].views[0].record.regY = 3;
    s->frames[0].shadow.bitmap = shade;

    const std::vector<uint8_t> before = encoded(c);
    const OptimizeResult plan = optimizeCollection(c, OptimizeCommand::CropAll, false);
    EXPECT_EQ(encoded(c), before);
    EXPECT_EQ(plan.cropped, 2);
    EXPECT_EQ(plan.removedTransparent, 1);
    EXPECT_EQ(plan.pixelsRemoved, 3u + 3u);
    EXPECT_EQ(plan.question(),
              "Crop 1 bitmap to their opaque area and delete 1 completely transparent bitmap (6 "
              "pixels removed)?");

    const OptimizeResult done = optimizeCollection(c, OptimizeCommand::CropAll, true);
    EXPECT_EQ(done.report(), "2 bitmaps were cropped (6 pixels removed).\nAdditionally, 1 "
                             "bitmap was removed due to being completely transparent.");
    ASSERT_EQ(c.bitmapCount(), 4);
    EXPECT_EQ(padded->height, 1);
    // The registration point moves up by the one transparent row cut from above the opaque pixel,
    // from 3 to 2.
    EXPECT_EQ(s->frames[0].views[0].record.regY, 2);
    EXPECT_EQ(shade->height, 3);
    // Five bitmaps less "clear" leave 4, and "clear shade" moves from index 4 to 3.
    EXPECT_EQ(c.bitmaps[3]->name, "clear shade");

    // Fully opaque bitmaps: nothing to crop, nothing changes.
    Collection opaque;
    column(opaque, "a", {255, 2});
    const std::vector<uint8_t> still = encoded(opaque);
    // Applying the command still produces a report, with zero counts, and the bytes stay the same.
    const OptimizeResult none = optimizeCollection(opaque, OptimizeCommand::CropAll, true);
    EXPECT_EQ(none.report(), "0 bitmaps were cropped (0 pixels removed).");
    EXPECT_EQ(encoded(opaque), still);
}

TEST(Optimize, AllowedOnlyWithoutOpenWindows) {
    // Any nonzero count among the three arguments blocks optimizing; only all zeros allow it.
    EXPECT_TRUE(optimizeAllowed(0, 0, 0));
    EXPECT_FALSE(optimizeAllowed(1, 0, 0));
    EXPECT_FALSE(optimizeAllowed(0, 1, 0));
    EXPECT_FALSE(optimizeAllowed(0, 0, 2));
}

} // namespace
} // namespace kel
