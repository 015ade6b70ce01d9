/*
 * Exercises the bitmap editing operations of a collection: cropping to the opaque area, toggling
 * compression, renaming, moving and deleting with index maps, choosing export file names and
 * writing the files, and replacing or importing bitmaps from image files and plates. The helpers
 * build paletted pixels as pairs of alpha then index, a palette whose 256 entries all differ, and
 * the encoded bytes of a collection, so that "nothing changed" can be checked as equal saved
 * bytes. Two fixtures set up the inputs: one is a four-view sequence over a single bitmap for
 * cropping, and the other is a temporary folder of image files written by the same codec for the
 * replace and import paths. Every refusal case compares the encodings before and after, which
 * shows that an operation fails without side effects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "base/fileutil.h"
#include "collections/bitmapedit.h"
#include "collections/collectionfile.h"
#include "collections/plate.h"
#include "tests/collections/imagetest_support.h"

namespace kel {
namespace {

using test::TempFolder;

// Paletted pixels of a w x h bitmap, opaque (index 9) exactly inside the box.
std::vector<uint8_t> boxPixels(int w, int h, CropBox box, uint8_t index = 9) {
    // Each pixel is two bytes, alpha then palette index, and zero-filling makes every pixel start
    // fully transparent with index 0.
    std::vector<uint8_t> pixels(size_t(w) * h * 2, 0);
    // Rows run from box.top to top + height - 1 and columns from box.left to left + width - 1, so
    // a {2, 1, 5, 5} box fills columns 2-6 of rows 1-5.
    for (int y = box.top; y < box.top + box.height; ++y)
        for (int x = box.left; x < box.left + box.width; ++x) {
            pixels[(size_t(y) * w + x) * 2] = 255;
            // The index grows with x + y, so neighbouring pixels differ. After a crop that removes
            // L columns and T rows, the kept block equals boxPixels of the new size with a base of
            // index + L + T.
            pixels[(size_t(y) * w + x) * 2 + 1] = uint8_t(index + x + y);
        }
    return pixels;
}

void distinctPalette(Collection& c) {
    // Red alone equals i, so no two of the 256 entries are equal and any match by colour value
    // finds exactly one index.
    for (int i = 0; i < 256; ++i) {
        c.palette[size_t(i) * 3] = uint8_t(i);
        c.palette[size_t(i) * 3 + 1] = uint8_t(255 - i);
        c.palette[size_t(i) * 3 + 2] = uint8_t(i / 2);
    }
}

// The bytes a save would write: equal bytes, equal file.
std::vector<uint8_t> encoded(Collection& c) {
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT lets this helper return a value; a failed encoding is reported and
    // the caller goes on with whatever bytes came out.
    EXPECT_TRUE(encodeCollection(c, bytes, error)) << error;
    return bytes;
}

// One sequence of four views of one bitmap (plain, mirrored each way, mirrored both), the
// same registration point (3, 4) and key point (5, 2) on each.
struct CropFixture {
    Collection c;
    CollectionBitmap* sprite = nullptr;
    Sequence* sequence = nullptr;
    CropFixture(int w, int h, CropBox box) {
        distinctPalette(c);
        // Width and height are narrowed to uint16_t. The bitmap is compressed, has two bytes per
        // pixel and is opaque only inside box.
        sprite = c.addBitmap("sprite", kBitmapCompressed, uint16_t(w), uint16_t(h), 2,
                             boxPixels(w, h, box));
        sequence = c.newSequence("walk");
        // viewCount and both per-frame arrays are sized to four together, one view for each
        // mirroring.
        sequence->header.viewCount = 4;
        SequenceFrame& frame = sequence->frames[0];
        frame.views.assign(4, FrameView());
        frame.viewIndexes.assign(4, kNoIndex);
        // The mirror bits in view order are none, horizontal, vertical and both. Each view's
        // expected points in the crop tests depend on this order.
        const uint32_t mirrors[] = {0, kViewMirrorHorizontal, kViewMirrorVertical,
                                    kViewMirrorHorizontal | kViewMirrorVertical};
        for (int v = 0; v < 4; ++v) {
            FrameView& view = frame.views[size_t(v)];
            view.bitmap = sprite;
            view.record.flags = mirrors[v];
            view.record.regX = 3;
            view.record.regY = 4;
            view.record.keyX = 5;
            view.record.keyY = 2;
        }
    }
};

TEST(CropBitmap, PointsStayOnTheirPixelsForEveryMirroring) {
    // 10 x 8, opaque box at columns 2-6 and rows 1-5: 2 columns removed on the left, 3 on
    // the right, 1 row at the top, 2 at the bottom.
    CropFixture f(10, 8, {2, 1, 5, 5});
    // The optional third argument of cropBitmap receives the number of pixels removed.
    uint64_t removed = 0;
    ASSERT_EQ(cropBitmap(f.c, *f.sprite, &removed), CropOutcome::Cropped);
    EXPECT_EQ(f.sprite->width, 5);
    EXPECT_EQ(f.sprite->height, 5);
    // The bitmap is 10 x 8 = 80 pixels before and 5 x 5 = 25 after, so 55 pixels go; this is the
    // difference in area, not a sum of the trimmed strips.
    EXPECT_EQ(removed, 80u - 25u); // old area - new area, corners counted once
    // The new top-left pixel is the old (2, 1), whose index was 9 + 2 + 1 = 12, so the kept block
    // is a 5 x 5 box with base 12.
    EXPECT_EQ(f.sprite->pixels, boxPixels(5, 5, {0, 0, 5, 5}, 9 + 2 + 1));
    struct Expected {
        int regX, regY, keyX, keyY;
    } expected[] = {{1, 3, 3, 1}, {0, 3, 2, 1}, {1, 2, 3, 0}, {0, 2, 2, 0}};
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const FrameViewRecord& r = f.sequence->frames[0].views[size_t(v)].record;
        EXPECT_EQ(r.regX, expected[v].regX);
        EXPECT_EQ(r.regY, expected[v].regY);
        EXPECT_EQ(r.keyX, expected[v].keyX);
        EXPECT_EQ(r.keyY, expected[v].keyY);
    }
    // The extents follow the new size and points.
    EXPECT_EQ(f.sequence->extents.maxRegX, 1);
    EXPECT_EQ(f.sequence->extents.maxRight, 5);
    // Saved and read back, the points are where they were put.
    std::vector<uint8_t> bytes = encoded(f.c);
    Collection back;
    std::string error;
    // After the buffer come a name, user data 6 used as the usage flags, and true so that bitmap
    // pixels are loaded.
    ASSERT_TRUE(decodeCollection(bytes.data(), bytes.size(), "t", 6, true, back, error)) << error;
    // View 1 is the horizontally mirrored one. Its reg x of 0 survives the save, so the writer and
    // the reader agree with the crop on mirrored coordinates.
    EXPECT_EQ(back.sequences[0]->frames[0].views[1].record.regX, 0);
    EXPECT_EQ(back.bitmaps[0]->width, 5);
}

TEST(CropBitmap, OnlyPixelInACornerKeepsOnePixel) {
    // The bitmap is 4 x 4 with its only opaque pixel at (3, 3), so 3 columns and 3 rows are
    // removed.
    CropFixture f(4, 4, {3, 3, 1, 1});
    ASSERT_EQ(cropBitmap(f.c, *f.sprite), CropOutcome::Cropped);
    EXPECT_EQ(f.sprite->width, 1);
    EXPECT_EQ(f.sprite->height, 1);
    // Reg (3, 4) minus (3, 3) gives (0, 1). A point may therefore lie outside the cropped bitmap,
    // as reg y 1 does in a bitmap 1 pixel high.
    EXPECT_EQ(f.sequence->frames[0].views[0].record.regX, 0);
    EXPECT_EQ(f.sequence->frames[0].views[0].record.regY, 1);
}

// Each case starts from a fresh 4 x 4 fixture with a 2 x 2 opaque box and applies one change. It
// then requires both the expected outcome and identical encoded bytes afterwards.
TEST(CropBitmap, WhatIsLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(CropFixture&)> setUp;
        CropOutcome outcome;
    } cases[] = {
        {"whole",
         [](CropFixture& f) {
             // With every pixel opaque there is nothing to trim, so cropBitmap reports
             // WholeBitmap.
             f.sprite->pixels = boxPixels(4, 4, {0, 0, 4, 4});
         },
         CropOutcome::WholeBitmap},
        {"transparent", [](CropFixture& f) { f.sprite->pixels.assign(32, 0); },
         CropOutcome::NoOpaquePixel},
        {"greyscale", [](CropFixture& f) { f.sprite->flags |= kBitmapGreyscale; },
         CropOutcome::LeftAsShadow},
        {"shown as a shadow",
         [](CropFixture& f) { f.sequence->frames[0].shadow.bitmap = f.sprite; },
         CropOutcome::LeftAsShadow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CropFixture f(4, 4, {1, 1, 2, 2});
        // setUp runs before the "before" encoding is taken, so only the crop itself is measured.
        c.setUp(f);
        const std::vector<uint8_t> before = encoded(f.c);
        EXPECT_EQ(cropBitmap(f.c, *f.sprite), c.outcome);
        EXPECT_EQ(encoded(f.c), before);
    }
}

TEST(CropBitmap, TrueColourDropsItsFurtherLevels) {
    Collection c;
    // 4 x 2 with its levels 2 x 1 and 1 x 1; opaque only in the left half of level 0.
    std::vector<uint8_t> pixels(mipmapChainBytes(4, 2, 4), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // Level 0 rows are 4 pixels of 4 bytes each. Only x 0 and x 1 are written, with alpha
            // 255 in byte 3.
            uint8_t* p = &pixels[(size_t(y) * 4 + x) * 4];
            p[0] = uint8_t(10 * x);
            p[1] = uint8_t(10 * y);
            p[2] = 7;
            p[3] = 255;
        }
    CollectionBitmap* b = c.addBitmap("sky", kBitmapMipmaps, 4, 2, 4, pixels);
    ASSERT_NE(b, nullptr);
    // The crop keeps columns 0-1 and both rows, 2 x 2 x 4 = 16 bytes. The mipmap flag is cleared
    // rather than the smaller levels being rebuilt.
    ASSERT_EQ(cropBitmap(c, *b), CropOutcome::Cropped);
    EXPECT_EQ(b->width, 2);
    EXPECT_EQ(b->flags & kBitmapMipmaps, 0);
    EXPECT_EQ(b->pixels.size(), 16u);
    // Byte 4 is the first byte of pixel (1, 0), set to 10 x 1 above, so the kept block starts at
    // the old column 0.
    EXPECT_EQ(b->pixels[4], 10);
    // What is written is what a reader expects: no levels announced, none stored.
    std::vector<uint8_t> bytes = encoded(c);
    Collection back;
    std::string error;
    ASSERT_TRUE(decodeCollection(bytes.data(), bytes.size(), "t", 6, true, back, error)) << error;
    // The decoded pixels equal the 16 bytes in memory, so no level data was written for a reader
    // to expect.
    EXPECT_EQ(back.bitmaps[0]->pixels, b->pixels);
}

TEST(BitmapEdits, ConvertRenameDeleteMove) {
    Collection c;
    distinctPalette(c);
    // a is compressed, b and d are plain paletted, and t has 4 bytes a pixel, which makes it true
    // colour.
    CollectionBitmap* a = c.addBitmap("a", kBitmapCompressed, 1, 1, 2, {255, 5});
    CollectionBitmap* b = c.addBitmap("b", 0, 1, 1, 2, {255, 6});
    CollectionBitmap* t = c.addBitmap("t", 0, 1, 1, 4, {1, 2, 3, 255});
    CollectionBitmap* d = c.addBitmap("d", 0, 1, 1, 2, {255, 7});
    // The count is of bitmaps whose flag actually changed, which here is b only.
    EXPECT_EQ(setBitmapsCompressed({a, b, t}, true), 1); // a already is, t never is
    EXPECT_EQ(setBitmapsCompressed({a, b}, true), 0);
    // t keeps flags 0 after being asked to compress.
    EXPECT_EQ(t->flags, 0);
    // Turning compression off on a counts a as changed.
    EXPECT_EQ(setBitmapsCompressed({a}, false), 1);

    // Renaming a bitmap to its current name reports false because nothing changes.
    EXPECT_FALSE(renameBitmap(*a, "a"));
    EXPECT_TRUE(renameBitmap(*a, std::string(70, 'x')));
    // Names longer than 63 characters are cut to 63.
    EXPECT_EQ(a->name.size(), 63u);
    // The string has size 8 with a NUL at position 3, and the stored name stops at the NUL.
    EXPECT_TRUE(renameBitmap(*a, std::string("cut\0here", 8)));
    EXPECT_EQ(a->name, "cut");

    Sequence* s = c.newSequence("s");
    // b is shown as a view and d as a shadow, so deleting them later must clear both kinds of
    // reference.
    s->frames[0].views[0].bitmap = b;
    s->frames[0].shadow.bitmap = d;
    // The order a, b, t, d becomes d, a, b, t. The map gives each old index its new one: a 0→1, b
    // 1→2, t 2→3, d 3→0.
    IndexMap map = moveBitmapTo(c, 3, 0); // d first
    EXPECT_EQ(map, (IndexMap{1, 2, 3, 0}));
    EXPECT_EQ(c.bitmaps[0].get(), d);
    // Moving a bitmap to its own place, or from an index past the end, returns an empty map to
    // show that nothing moved.
    EXPECT_TRUE(moveBitmapTo(c, 0, 0).empty());
    EXPECT_TRUE(moveBitmapTo(c, 9, 0).empty());
    // The target counts positions before removal, so 4 (the count) means after the last. d, a, b,
    // t becomes a, b, t, d, giving the map {3, 0, 1, 2}.
    map = moveBitmapTo(c, 0, 4); // after the last
    EXPECT_EQ(map, (IndexMap{3, 0, 1, 2}));

    // The order is a, b, t, d. Deleted entries map to -1 and the rest close up: a stays at 0 and t
    // moves from 2 to 1.
    map = deleteBitmaps(c, {b, d});
    EXPECT_EQ(map, (IndexMap{0, -1, 1, -1}));
    EXPECT_EQ(s->frames[0].views[0].bitmap, nullptr);
    EXPECT_EQ(s->frames[0].shadow.bitmap, nullptr);
    EXPECT_EQ(c.bitmapCount(), 2);
}

TEST(BitmapEdits, QuestionsAndReports) {
    // The wording follows both the scope and the count: one selected bitmap, the only bitmap of
    // the collection, or all bitmaps.
    EXPECT_EQ(cropQuestion(RowScope::Selected, 1),
              "Are you sure you want to crop the selected bitmap?");
    EXPECT_EQ(cropQuestion(RowScope::All, 1), "Are you sure you want to crop the only bitmap?");
    EXPECT_EQ(cropQuestion(RowScope::All, 3), "Are you sure you want to crop all bitmaps?");
    // With the third argument true, the noun becomes shadows.
    EXPECT_EQ(deleteQuestion(RowScope::Selected, 2, true),
              "Are you sure you want to remove the selected shadows?");
    EXPECT_EQ(cropReport(1, 12), "1 bitmap was cropped (12 pixels removed).");
    // A count of 0 takes the plural form.
    EXPECT_EQ(cropReport(0, 0), "0 bitmaps were cropped (0 pixels removed).");
    // The arguments are the number selected, then the number expected.
    EXPECT_EQ(selectionCountMessage(3, 2), "3 bitmaps were selected, expected 2");
}

TEST(ExportNames, ByNameStaysInTheFolderAndNeverMeets) {
    Collection c;
    // The names cover a duplicate differing only in case, an exact duplicate, a path that climbs
    // out of the folder, an empty name, "..", characters not allowed in file names, a tab and a
    // leading dot.
    const char* names[] = {"walk",  "WALK", "../../etc/passwd", "",       "..",
                           "a:b*c", "walk", "tab\there",        ".hidden"};
    std::vector<const CollectionBitmap*> list;
    for (const char* name : names)
        list.push_back(c.addBitmap(name, 0, 1, 1, 2, {255, 2}));
    const std::vector<std::string> files =
        bitmapExportFileNames(list, ExportNaming::ByBitmapName, "bitmap", false, ".png");
    // Characters that are not allowed become underscores, as does a leading dot, and an empty name
    // becomes "_". A name that would collide with an earlier file when case is ignored gets " 2",
    // " 3" and so on: "WALK" is the second of the walk family and the later "walk" is the third.
    const std::vector<std::string> expected = {"walk.png",   "WALK 2.png",   "___.._etc_passwd.png",
                                               "_.png",      "__.png",       "a_b_c.png",
                                               "walk 3.png", "tab_here.png", "_hidden.png"};
    EXPECT_EQ(files, expected);
    std::set<std::string> lower;
    // No name may contain a separator, and no two may be equal once lowercased, so no file can
    // overwrite another on a case-insensitive file system.
    for (std::string name : files) {
        EXPECT_EQ(name.find('/'), std::string::npos);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        EXPECT_TRUE(lower.insert(name).second) << name;
    }
    // With the fourth argument true, the kind word follows the name, as in "walk alpha.bmp".
    EXPECT_EQ(bitmapExportFileNames(list, ExportNaming::ByBitmapName, "alpha", true, ".bmp")[0],
              "walk alpha.bmp");
    // Numbering ignores the names and uses the kind word and a four-digit position, so entry 7
    // becomes "shadow #0007.tiff".
    EXPECT_EQ(bitmapExportFileNames(list, ExportNaming::ByNumbering, "shadow", false, ".tiff")[7],
              "shadow #0007.tiff");
    // Long names keep their 63 characters and their distinction.
    Collection longNames;
    // 60 + 3 = 63 characters, the longest name a bitmap can hold; the two names differ only in
    // their last characters.
    const std::string stem(60, 'n');
    std::vector<const CollectionBitmap*> two = {
        longNames.addBitmap(stem + "_01", 0, 1, 1, 2, {255, 2}),
        longNames.addBitmap(stem + "_02", 0, 1, 1, 2, {255, 2})};
    // The second name is kept whole, so no trimming turns the two into a collision that would need
    // a suffix.
    EXPECT_EQ(bitmapExportFileNames(two, ExportNaming::ByBitmapName, "bitmap", false, ".png")[1],
              stem + "_02.png");

    // Written into a folder: every file there, nothing outside it.
    TempFolder folder;
    std::vector<std::string> written;
    std::string error;
    distinctPalette(c);
    // The "out" subfolder does not exist yet, and the export creates it.
    ASSERT_TRUE(exportBitmapsToFolder(c, list, folder / "out", ExportNaming::ByBitmapName, "bitmap",
                                      false, ".png", written, error))
        << error;
    EXPECT_EQ(written.size(), list.size());
    size_t inFolder = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out"))
        inFolder += entry.is_regular_file();
    EXPECT_EQ(inFolder, list.size());
    // The temporary folder itself holds only "out". Nothing landed beside it, not even from the
    // "../../etc/passwd" name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);

    // Stopped by its progress after two files: those two stay, and it still succeeds.
    std::vector<size_t> told;
    ASSERT_TRUE(exportBitmapsToFolder(c, list, folder / "stopped", ExportNaming::ByNumbering,
                                      "bitmap", false, ".png", written, error,
                                      [&](size_t done, size_t total, const std::string&) {
                                          told.push_back(done);
                                          EXPECT_EQ(total, list.size());
                                          return done < 2;
                                      }))
        << error;
    // written holds only this call's two files, not the nine from the call before, so each call
    // refills it.
    EXPECT_EQ(written.size(), 2u);
    // Progress is reported at 0, 1 and 2 files done, and the report at 2 is the one answered with
    // false.
    EXPECT_EQ(told, (std::vector<size_t>{0, 1, 2}));
}

TEST(ExportNames, ByNameIsPreselectedForEveryRowInIncreasingOrder) {
    Collection c;
    const CollectionBitmap* a = c.addBitmap("a", 0, 1, 1, 2, {255, 2});
    const CollectionBitmap* b = c.addBitmap("b", 0, 1, 1, 2, {255, 2});
    const CollectionBitmap* capital = c.addBitmap("B", 0, 1, 1, 2, {255, 2});
    // Both lists hold a and b, whose names strictly increase, so the naming is preselected.
    EXPECT_TRUE(byBitmapNamePreselected({a, b}, {a, b}));
    // The second list covers only a, not every row of the first, so the result is false.
    EXPECT_FALSE(byBitmapNamePreselected({a, b}, {a}));
    // The comparison is by byte value, where 'B' comes before 'b', so b followed by B is not
    // increasing.
    EXPECT_FALSE(byBitmapNamePreselected({b, capital}, {b, capital})); // 'B' < 'b'
    // A repeated row does not count as strictly increasing.
    EXPECT_FALSE(byBitmapNamePreselected({a, a}, {a, a}));
}

// Files for the import and replace tests, written by our own codec.
struct FileFixture {
    TempFolder folder;
    Collection c;
    FileFixture() {
        distinctPalette(c);
        // Both collection bitmaps are 2 x 2 paletted: "one" has four different indexes and "two"
        // has index 9 throughout.
        c.addBitmap("one", 0, 2, 2, 2, {255, 5, 255, 6, 255, 7, 255, 8});
        c.addBitmap("two", 0, 2, 2, 2, {255, 9, 255, 9, 255, 9, 255, 9});
    }
    // Writes a w x h paletted file that uses the collection's own palette, so every index maps
    // back to itself on import.
    std::string paletted(const std::string& name, uint32_t w, uint32_t h, uint8_t index) {
        Image image = Image::make(w, h, PixelFormat::Paletted);
        image.palette = c.palette;
        image.paletteCount = 256;
        std::fill(image.pixels.begin(), image.pixels.end(), index);
        std::string error;
        EXPECT_TRUE(writeImageFile(folder / name, image, error)) << error;
        // Returns the file's full path, ready to pass to the import and replace calls.
        return folder / name;
    }
    // Greyscale files are the wrong kind for replacing bitmaps but the right kind for alpha masks.
    std::string grey(const std::string& name, uint32_t w, uint32_t h, uint8_t value) {
        Image image = Image::make(w, h, PixelFormat::Greyscale);
        std::fill(image.pixels.begin(), image.pixels.end(), value);
        std::string error;
        EXPECT_TRUE(writeImageFile(folder / name, image, error)) << error;
        return folder / name;
    }
};

// Every refusal leaves the collection, and so the saved file, exactly as it was.
TEST(ReplaceFromFiles, RefusalsChangeNothing) {
    FileFixture f;
    // a is 3 x 1, b and c are 1 x 1, g is a 2 x 2 grey file matching the 2 x 2 bitmaps, and small
    // is a 1 x 1 grey file that does not.
    const std::string a = f.paletted("a.png", 3, 1, 20), b = f.paletted("b.png", 1, 1, 21),
                      c = f.paletted("c.png", 1, 1, 22), g = f.grey("g.png", 2, 2, 128),
                      small = f.grey("small.png", 1, 1, 128);
    CollectionBitmap* one = f.c.bitmaps[0].get();
    CollectionBitmap* two = f.c.bitmaps[1].get();
    struct Case {
        const char* name;
        std::function<bool(std::string&)> run;
        std::string message;
    } cases[] = {
        {"three files for two rows",
         [&](std::string& e) {
             std::vector<CollectionBitmap*> out;
             return replaceBitmapsFromFiles(f.c, {one, two}, {a, b, c}, false, false, nullptr, out,
                                            e);
         },
         "3 bitmaps were selected, expected 2"},
        {"a greyscale file among bitmaps",
         [&](std::string& e) {
             std::vector<CollectionBitmap*> out;
             return replaceBitmapsFromFiles(f.c, {one, two}, {a, g}, false, false, nullptr, out, e);
         },
         "'g.png': The image is not 8-bit paletted.\nIt is 8-bit greyscale."},
        {"the same row twice",
         [&](std::string& e) {
             std::vector<CollectionBitmap*> out;
             // The same row named twice is refused even though the file count matches.
             return replaceBitmapsFromFiles(f.c, {one, one}, {a, b}, false, false, nullptr, out, e);
         },
         "The bitmaps to replace are not distinct bitmaps of the collection."},
        {"alpha of the wrong size",
         [&](std::string& e) {
             // Files pair with rows in name order, so g.png (2 x 2) goes with one and small.png (1
             // x 1) with two, whose size is 2 x 2.
             return replaceAlphaFromFiles({one, two}, {g, small}, e);
         },
         "'small.png': The alpha mask must have the same dimensions as the image. Found: 1 x "
         "1. Expected: 2 x 2."},
        {"alpha count",
         [&](std::string& e) {
             // Two masks are given for one row.
             return replaceAlphaFromFiles({one}, {g, small}, e);
         },
         "2 bitmaps were selected, expected 1"},
        {"add where no file is good",
         [&](std::string& e) {
             std::vector<CollectionBitmap*> added;
             std::vector<std::string> skipped;
             // Neither file can be added, because g is greyscale and missing.png does not exist.
             // The call fails with a summary that lists both.
             return importBitmapFiles(f.c, {g, f.folder / "missing.png"}, false, false, nullptr,
                                      added, skipped, e);
         },
         "None of the 2 files was added.\nNot added:\n'g.png': The image is not 8-bit "
         "paletted. It is 8-bit greyscale.\n'missing.png': The file is not of the right format. "
         "The file could not be opened (No such file or directory)."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The encoding taken before each run is compared with the one after, so any partial change
        // counts as a failure.
        const std::vector<uint8_t> before = encoded(f.c);
        std::string error;
        EXPECT_FALSE(test.run(error));
        if (!test.message.empty())
            EXPECT_EQ(error, test.message);
        else
            EXPECT_FALSE(error.empty());
        EXPECT_EQ(encoded(f.c), before);
    }
}

TEST(ReplaceFromFiles, FilesPairWithRowsInNameOrder) {
    FileFixture f;
    // The paths are passed b then a, yet a.png pairs with the first row, because pairing sorts the
    // files by name.
    const std::string second = f.paletted("b.png", 1, 1, 30), first = f.paletted("a.png", 3, 1, 31);
    CollectionBitmap* one = f.c.bitmaps[0].get();
    // Row one gets the 16-bit flag to show that a replacement keeps the row's flags rather than
    // taking them from the file.
    one->flags = kBitmap16Bit;
    Sequence* s = f.c.newSequence("s");
    s->frames[0].views[0].bitmap = one;
    std::vector<CollectionBitmap*> replaced;
    std::string error;
    ASSERT_TRUE(replaceBitmapsFromFiles(f.c, {one, f.c.bitmaps[1].get()}, {second, first}, false,
                                        false, nullptr, replaced, error))
        << error;
    ASSERT_EQ(replaced.size(), 2u);
    // The replaced row takes the file's name and size: "a", 3 wide.
    EXPECT_EQ(f.c.bitmaps[0]->name, "a");
    EXPECT_EQ(f.c.bitmaps[0]->width, 3);
    EXPECT_EQ(f.c.bitmaps[0]->flags, kBitmap16Bit);
    EXPECT_EQ(f.c.bitmaps[1]->name, "b");
    // The view still points at whatever now sits at index 0, so the replacement carried the
    // reference over to the new object.
    EXPECT_EQ(s->frames[0].views[0].bitmap, f.c.bitmaps[0].get());

    const std::string g1 = f.grey("g1.png", 3, 1, 100), g2 = f.grey("g2.png", 1, 1, 255);
    // In name order g1 (3 x 1) pairs with row 0, which is 3 x 1 after the replace, and g2 (1 x 1)
    // pairs with row 1 (1 x 1), so both sizes match.
    ASSERT_TRUE(
        replaceAlphaFromFiles({f.c.bitmaps[0].get(), f.c.bitmaps[1].get()}, {g2, g1}, error))
        << error;
    // Byte 0 of a pixel is its alpha, and row 0 now has g1's value 100 there.
    EXPECT_EQ(f.c.bitmaps[0]->pixels[0], 100);
    // Row 1 had no 16-bit flag, and replacing its alpha does not add one.
    EXPECT_EQ(f.c.bitmaps[1]->flags & kBitmap16Bit, 0);

    std::vector<CollectionBitmap*> added;
    std::vector<std::string> skipped;
    const std::string shade = f.grey("shade.png", 2, 1, 50);
    // The fourth argument true imports as greyscale, so a greyscale file is accepted and the new
    // bitmap carries kBitmapGreyscale.
    ASSERT_TRUE(importBitmapFiles(f.c, {shade}, false, true, nullptr, added, skipped, error));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0]->flags & kBitmapGreyscale);
}

TEST(ImportFromFiles, TheGoodFilesAreAddedAndTheOthersNamedWithTheirReasons) {
    FileFixture f;
    const std::string a = f.paletted("a.png", 3, 1, 20), g = f.grey("g.png", 2, 2, 128),
                      c = f.paletted("c.png", 1, 1, 22);
    std::vector<CollectionBitmap*> added;
    std::vector<std::string> skipped;
    std::string error;
    // a and c are good, g is the wrong kind and missing.png does not exist. The call succeeds even
    // though two files are skipped.
    ASSERT_TRUE(importBitmapFiles(f.c, {a, g, f.folder / "missing.png", c}, false, false, nullptr,
                                  added, skipped, error))
        << error;
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]->name, "a");
    EXPECT_EQ(added[1]->name, "c");
    // The two bitmaps from the fixture plus the two added.
    EXPECT_EQ(f.c.bitmapCount(), 4);
    ASSERT_EQ(skipped.size(), 2u);
    // The first argument is the number of files offered. The summary names the added bitmaps, then
    // each skipped file with its reason on a line of its own.
    EXPECT_EQ(importSummary(4, added, skipped),
              "Added 2 of 4 files (as 'a', 'c').\nNot added:\n'g.png': The image is not 8-bit "
              "paletted. It is 8-bit greyscale.\n'missing.png': The file is not of the right "
              "format. The file could not be opened (No such file or directory).");
    // Every file added: nothing to say.
    EXPECT_EQ(importSummary(2, added, {}), "");
}

TEST(ImportFromFiles, CropAndAQuestionDeclinedForOneFile) {
    FileFixture f;
    // A file with colours that do not fit: every entry of the palette is used and distinct.
    Image odd = Image::make(1, 1, PixelFormat::Paletted);
    // Every entry gets equal red, green and blue, and no two entries are equal, so the file's
    // palette cannot be folded into the collection's.
    for (int i = 0; i < 256; ++i)
        odd.palette[size_t(i) * 3] = odd.palette[size_t(i) * 3 + 1] =
            odd.palette[size_t(i) * 3 + 2] = uint8_t(i ^ 0x55);
    odd.paletteCount = 256;
    odd.pixels = {200};
    std::string error;
    ASSERT_TRUE(writeImageFile(f.folder / "odd.png", odd, error)) << error;
    // Every pixel but one keeps index 0. The crop treats index 0 as transparent, since the result
    // below is 1 x 1.
    Image framed = Image::make(4, 3, PixelFormat::Paletted);
    framed.palette = f.c.palette;
    framed.paletteCount = 256;
    framed.pixels[5] = 40; // one opaque pixel at (1, 1)
    ASSERT_TRUE(writeImageFile(f.folder / "framed.png", framed, error)) << error;
    std::vector<CollectionBitmap*> added;
    std::vector<std::string> skipped;
    int asked = 0;
    // The third argument true crops each imported bitmap. The callback is the question asked when
    // a file's colours do not fit, and answering false skips that file.
    ASSERT_TRUE(importBitmapFiles(
        f.c, {f.folder / "framed.png", f.folder / "odd.png"}, true, false,
        [&](const std::string&) {
            ++asked;
            return false;
        },
        added, skipped, error))
        << error;
    // Only odd.png raised the question; framed.png fits the palette.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->width, 1);
    EXPECT_EQ(added[0]->height, 1);
    // The answer was the user's: no message to show after it.
    EXPECT_TRUE(skipped.empty());

    // Declined as the only file: nothing imported, and nothing to tell.
    error = "stale";
    EXPECT_FALSE(importBitmapFiles(
        f.c, {f.folder / "odd.png"}, false, false, [](const std::string&) { return false; }, added,
        skipped, error));
    // added held one bitmap from the previous call, and the call emptied it.
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(error.empty());
}

// A plate of the collection's first n bitmaps, as a file would give it.
MediaFile plateOf(Collection& c, std::vector<const CollectionBitmap*> list, const char* name) {
    // The plate is marked as an image, and its image is filled by buildPlate.
    MediaFile plate(name);
    plate.kind = MediaKind::Image;
    std::string error;
    // A null entry in list yields an empty cell, which the empty-cell refusal below relies on.
    EXPECT_TRUE(buildPlate(c, list, false, 0, plate.image, error)) << error;
    return plate;
}

TEST(ReplaceFromPlate, CountedFirstAndRolledBackOnRefusal) {
    Collection c;
    distinctPalette(c);
    CropBox box{0, 0, 3, 2};
    // a and b are fully opaque 3 x 2 bitmaps with indexes from 10 and from 20. d is 2 x 2 and
    // never in the replaced set.
    CollectionBitmap* a = c.addBitmap("a", 0, 3, 2, 2, boxPixels(3, 2, box, 10));
    CollectionBitmap* b = c.addBitmap("b", 0, 3, 2, 2, boxPixels(3, 2, box, 20));
    CollectionBitmap* d = c.addBitmap("d", 0, 2, 2, 2, boxPixels(2, 2, {0, 0, 2, 2}, 30));
    Sequence* s = c.newSequence("s");
    s->frames[0].views[0].bitmap = a;

    // The plate's colours need a new entry: a refused replace must not leave it merged.
    // Entry 252 repeats 251, so it is the free slot where the plate's new colour goes.
    std::copy_n(&c.palette[251 * 3], 3, &c.palette[252 * 3]);
    Collection source;
    source.palette = c.palette;
    source.palette[250 * 3] = 1; // a colour the collection lacks
    const CollectionBitmap* p1 =
        source.addBitmap("p1", 0, 2, 3, 2, boxPixels(2, 3, {0, 0, 2, 3}, 240));
    const CollectionBitmap* p2 =
        source.addBitmap("p2", 0, 4, 1, 2, boxPixels(4, 1, {0, 0, 4, 1}, 60));
    const CollectionBitmap* p3 =
        source.addBitmap("p3", 0, 1, 1, 2, boxPixels(1, 1, {0, 0, 1, 1}, 70));
    MediaFile three = plateOf(source, {p1, p2, p3}, "three.png");
    // nullptr leaves the second cell empty.
    MediaFile withEmpty = plateOf(source, {p1, nullptr}, "empty.png");
    MediaFile two = plateOf(source, {p1, p2}, "two.png");

    struct Case {
        const char* name;
        MediaFile* plate;
        std::string message;
    } cases[] = {
        {"three cells for two rows", &three,
         "Number of images in plate (3) does not match the expected value of 2."},
        {"an empty cell", &withEmpty,
         "The replace could not be performed because a bitmap in the plate contains no "
         "pixels."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<uint8_t> before = encoded(c);
        std::string error;
        // Both the wrong cell count and the empty cell are refused, each with its own message.
        EXPECT_FALSE(replaceFromPlate(c, *test.plate, {a, b}, error));
        EXPECT_EQ(error, test.message);
        // In each case the duplicate-row refusal is also checked against the two-cell plate.
        // Afterwards the bitmap count and the encoding must match the state before.
        EXPECT_FALSE(replaceFromPlate(c, two, {a, a}, error));
        EXPECT_EQ(error, "The bitmaps to replace are not distinct bitmaps of the collection.");
        EXPECT_EQ(c.bitmapCount(), 3);
        EXPECT_EQ(encoded(c), before);
    }

    std::string error;
    // The two-cell plate against two distinct rows succeeds.
    ASSERT_TRUE(replaceFromPlate(c, two, {a, b}, error)) << error;
    EXPECT_EQ(c.bitmapCount(), 3);
    // a stays the same object at index 0 and keeps its name; only its pixels and size come from
    // p1.
    EXPECT_EQ(c.bitmaps[0].get(), a);
    EXPECT_EQ(a->name, "a");
    EXPECT_EQ(a->width, 2);
    EXPECT_EQ(a->height, 3);
    EXPECT_EQ(b->width, 4);
    EXPECT_EQ(s->frames[0].views[0].bitmap, a);
    EXPECT_EQ(c.palette[252 * 3], 1); // the plate's new colour took the free slot
    // d was not in the set, so it keeps its 2 x 2 size.
    EXPECT_EQ(d->width, 2);
}

TEST(ImportFromPlate, NothingChangesOnRefusal) {
    Collection c;
    distinctPalette(c);
    c.addBitmap("a", 0, 1, 1, 2, {255, 2});
    Collection source;
    for (int i = 0; i < 256; ++i)
        source.palette[size_t(i) * 3] = uint8_t(i ^ 0xAA); // colours that do not fit
    const CollectionBitmap* p =
        source.addBitmap("p", 0, 2, 2, 2, boxPixels(2, 2, {0, 0, 2, 2}, 40));
    MediaFile plate = plateOf(source, {p}, "odd.png");
    const std::vector<uint8_t> before = encoded(c);
    std::vector<CollectionBitmap*> added;
    std::string error;
    // The third argument receives the added bitmaps. On refusal it stays empty and the encoding is
    // unchanged.
    EXPECT_FALSE(importPlate(c, plate, &added, error));
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(encoded(c), before);
}

} // namespace
} // namespace kel
