/*
 * Exercises importing images into a Collection. It covers merging an image palette into the
 * collection palette through free duplicate entries, and importing bitmaps: adopting the palette
 * of a blank collection, asking before replacing an incompatible palette, round trips through BMP,
 * PNG and TIFF, and replacing an existing bitmap in place. It also covers size limits, greyscale
 * shadows and alpha masks, plate layout, export, import and rejection of malformed plates, and ACT
 * colour table files. The helpers build palettes and in-memory image files, and PlateFixture
 * supplies the bitmaps for the plate tests. The last test writes fuzz seed files only when an
 * environment variable names a folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/bytereader.h"
#include "collections/bitmapedit.h"
#include "collections/collectionfile.h"
#include "collections/colortable.h"
#include "collections/imageimport.h"
#include "collections/plate.h"
#include "tests/collections/imagetest_support.h"

namespace kel {
namespace {

using test::readFileBytes;
using test::TempFolder;
using test::writeBytes;

// Writes entry i of a 768-byte RGB palette; i is not range-checked, so callers keep it within
// 0..255.
void setColour(std::array<uint8_t, 768>& palette, int i, uint8_t r, uint8_t g, uint8_t b) {
    palette[i * 3] = r;
    palette[i * 3 + 1] = g;
    palette[i * 3 + 2] = b;
}

// A collection with one bitmap and a palette of distinct colours except for duplicates
// at the given entries (copies of entry 2).
void fillPalette(Collection& c, std::initializer_list<int> duplicates = {}) {
    // Entry i becomes (i, i/2, 100); the red channel differs for every entry, so all colours start
    // out distinct.
    for (int i = 0; i < 256; ++i)
        setColour(c.palette, i, uint8_t(i), uint8_t(i / 2), 100);
    for (int d : duplicates)
        std::memcpy(&c.palette[d * 3], &c.palette[2 * 3], 3);
    // The single 1x1 bitmap uses two bytes per pixel (255, then index 2), so the collection
    // already holds a bitmap when an import starts.
    c.addBitmap("existing", 0, 1, 1, 2, {255, 2});
}

// A paletted image file in memory.
MediaFile imageFile(const std::string& name, uint32_t w, uint32_t h, std::vector<uint8_t> pixels,
                    std::array<uint8_t, 768> palette, int count) {
    // Builds the image in memory only; no file is read or written, and the palette count says how
    // many entries the image itself defines.
    MediaFile file(name);
    file.kind = MediaKind::Image;
    file.image = Image::make(w, h, PixelFormat::Paletted);
    file.image.pixels = std::move(pixels);
    file.image.palette = palette;
    file.image.paletteCount = count;
    return file;
}

// Entries 7 and 9 copy entry 2, so they are the two free slots, while entry 1 copies entry 0 but
// is excluded. The first image brings three colours the collection lacks, one too many for two
// slots. Once the third colour matches entry 10, the two new colours fill slots 7 and 9 in order.
TEST(PaletteMerge, FreeSlotsAreDuplicatesAboveOne) {
    Collection c;
    fillPalette(c, {7, 9});
    std::memcpy(&c.palette[3], &c.palette[0], 3); // entry 1 repeats entry 0 but is never free
    std::array<uint8_t, 768> image{};
    setColour(image, 0, 1, 2, 3);
    setColour(image, 1, 4, 5, 6);
    setColour(image, 2, 7, 8, 9);
    for (int i = 3; i < 256; ++i)
        std::memcpy(&image[i * 3], &c.palette[10 * 3], 3); // already present
    std::array<uint8_t, 768> merged;
    EXPECT_FALSE(mergePalette(c, image, false, merged)) << "two free slots for three colours";
    setColour(image, 2, 10, 5, 100); // entry 10's colour: present
    ASSERT_TRUE(mergePalette(c, image, false, merged));
    EXPECT_EQ(merged[7 * 3], 1); // lowest free slot first
    EXPECT_EQ(merged[9 * 3], 4);
    EXPECT_EQ(merged[0], c.palette[0]) << "entry 0 untouched";
    EXPECT_EQ(merged[3], c.palette[3]) << "entry 1 untouched";
    // The remap sends each image index to the merged entry with the same colour: the two new
    // colours go to 7 and 9, and the colour already present goes to 10.
    const auto remap = paletteRemap(image, merged);
    EXPECT_EQ(remap[0], 7);
    EXPECT_EQ(remap[1], 9);
    EXPECT_EQ(remap[2], 10);
    // With the replace argument set, the merge always succeeds and the merged palette is the image
    // palette unchanged.
    EXPECT_TRUE(mergePalette(c, image, true, merged));
    EXPECT_EQ(merged, image);
}

TEST(ImportBitmap, BlankPaletteTakesTheImagePaletteWithoutAQuestion) {
    Collection c; // no bitmaps, all black
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 16; ++i)
        setColour(palette, i, uint8_t(i * 16), 50, 60);
    MediaFile file = imageFile("dir/sixteen.png", 4, 1, {0, 1, 2, 15}, palette, 16);
    bool asked = false;
    std::string error;
    CollectionBitmap* b = importBitmap(
        c, file, nullptr, [&](const std::string&) { return asked = true; }, error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_FALSE(asked);
    EXPECT_EQ(b->name, "sixteen");
    // Entries 16-255 were padded with entry 0, which the remap finds at index 0.
    EXPECT_EQ(c.palette[200 * 3], 0);
    EXPECT_EQ(c.palette[200 * 3 + 1], 50);
    // Each pixel becomes two bytes. Indexes 0 and 1 turn into the transparent pair (0, 0), and any
    // other index becomes (255, index), so {0, 1, 2, 15} yields the eight bytes shown.
    EXPECT_EQ(b->pixels, (std::vector<uint8_t>{0, 0, 0, 0, 255, 2, 255, 15}));
    EXPECT_EQ(b->flags, kBitmapCompressed) << "an index 0 makes it compressed";
}

TEST(ImportBitmap, IncompatibleImagesAskAndCanReplace) {
    Collection c;
    // The image palette below has blue 9 where every collection entry has 100, so none of its 256
    // colours match, and fillPalette leaves no free slots.
    fillPalette(c);
    const std::array<uint8_t, 768> before = c.palette;
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i)
        setColour(palette, i, 9, uint8_t(i), 9);
    MediaFile file = imageFile("new.bmp", 2, 1, {5, 6}, palette, 256);
    std::string question, error;
    EXPECT_EQ(
        importBitmap(
            c, file, nullptr, [&](const std::string& q) { return question = q, false; }, error),
        nullptr);
    EXPECT_EQ(question, "'new.bmp': The image is not compatible with the existing color "
                        "table.\nWould you like to replace the color table in the tag with the "
                        "one in the file?");
    EXPECT_EQ(c.palette, before) << "cancel leaves the collection alone";
    EXPECT_EQ(c.bitmapCount(), 1);
    EXPECT_EQ(error, "") << "the answer needs no message after it";
    // Without a callback there is no one to ask, so the import fails with the incompatibility
    // stated in the error.
    EXPECT_EQ(importBitmap(c, file, nullptr, nullptr, error), nullptr);
    EXPECT_EQ(error, "'new.bmp': The image is not compatible with the existing color table.");
    CollectionBitmap* b = importBitmap(
        c, file, nullptr, [](const std::string&) { return true; }, error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_EQ(c.palette, palette);
    // The pixels use only indexes 5 and 6, so no transparent pair appears and the flags stay 0.
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(b->pixels, (std::vector<uint8_t>{255, 5, 255, 6}));
}

TEST(ImportBitmap, ExportThenImportGivesTheSameBitmap) {
    Collection c;
    fillPalette(c);
    for (uint16_t flags : {uint16_t(0), uint16_t(kBitmapCompressed)}) {
        SCOPED_TRACE(flags);
        // The pixels mix transparent (0, 0) pairs with opaque (255, index) pairs, and the same
        // data is tried with both flag values.
        const std::vector<uint8_t> pixels = {255, 2, 0, 0, 255, 77, 0, 0, 255, 200, 255, 3};
        CollectionBitmap* original = c.addBitmap("sprite", flags, 3, 2, 2, pixels);
        ASSERT_NE(original, nullptr);
        TempFolder folder;
        for (const char* ext : {"bmp", "png", "tiff"}) {
            SCOPED_TRACE(ext);
            MediaFile out(folder / (std::string("sprite.") + ext));
            out.image = bitmapToImage(c, *original);
            // The export marks entries 0 and 1 as transparent in the written palette.
            EXPECT_EQ(out.image.transparentEntries, 2); // 0 and 1 show transparent elsewhere too
            ASSERT_TRUE(out.write()) << out.error();
            MediaFile in(out.path);
            std::string error;
            // The written palette is the collection palette, so the import below needs no merge
            // and must leave the palette as it was.
            ASSERT_TRUE(loadPalettedImage(in, false, error)) << error;
            const std::array<uint8_t, 768> before = c.palette;
            CollectionBitmap* back = importBitmap(c, in, nullptr, nullptr, error);
            ASSERT_NE(back, nullptr) << error;
            EXPECT_EQ(c.palette, before);
            EXPECT_EQ(back->pixels, pixels);
            EXPECT_EQ(back->flags, flags);
            EXPECT_EQ(back->name, "sprite");
        }
    }
}

TEST(ImportBitmap, ReplacingKeepsFlagsAndReferences) {
    Collection c;
    fillPalette(c);
    CollectionBitmap* old = c.bitmaps[0].get();
    // A 16-bit flag and a sequence view pointing at the old bitmap are set up so the test can
    // check that both carry over to the replacement.
    old->flags = kBitmap16Bit;
    Sequence* s = c.newSequence("s");
    s->frames[0].views[0].bitmap = old;
    // Index 9 in the collection's own palette means the replacement needs no palette merge.
    MediaFile file = imageFile("fresh.png", 1, 1, {9}, c.palette, 256);
    std::string error;
    CollectionBitmap* b = importBitmap(c, file, old, nullptr, error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_EQ(c.bitmapCount(), 1);
    EXPECT_EQ(c.bitmaps[0].get(), b);
    EXPECT_EQ(b->name, "fresh");
    // The replacement takes its name from the new file but keeps the old bitmap's flags.
    EXPECT_EQ(b->flags, kBitmap16Bit);
    EXPECT_EQ(s->frames[0].views[0].bitmap, b);
}

// A bitmap to replace that is not (or no longer) in the collection is refused before
// anything changes; nothing is returned that the collection does not own.
TEST(ImportBitmap, ReplacingABitmapOutsideTheCollectionChangesNothing) {
    Collection c, other;
    // Entry 200 is made a duplicate, so it is free and would take the new colour if the import got
    // that far; seeing the palette unchanged shows the refusal came first.
    fillPalette(c, {200});
    fillPalette(other);
    const std::array<uint8_t, 768> before = c.palette;
    std::array<uint8_t, 768> fresh = c.palette;
    setColour(fresh, 200, 1, 2, 3); // merged into the free entry 200 if the import went on
    MediaFile file = imageFile("fresh.png", 1, 1, {200}, fresh, 256);
    std::string error;
    EXPECT_EQ(importBitmap(c, file, other.bitmaps[0].get(), nullptr, error), nullptr);
    EXPECT_NE(error.find("fresh.png"), std::string::npos) << error;
    EXPECT_EQ(c.bitmapCount(), 1);
    EXPECT_EQ(c.palette, before);
}

TEST(ImportBitmap, AnImageBeyondTheBitmapLimitIsRefusedUpFrontNamingTheLimit) {
    // The reader takes at most 4096 x 4096 pixels a bitmap: an image beyond that is refused
    // when it is loaded, before its pixels are read, and changes nothing.
    TempFolder folder;
    std::string error;
    // Three blank paletted images: 5000x5000 exceeds the limit in both directions, 4097x2 exceeds
    // only the width, and 4096x2 sits exactly at the limit.
    ASSERT_TRUE(
        writeImageFile(folder / "huge.png", Image::make(5000, 5000, PixelFormat::Paletted), error))
        << error;
    ASSERT_TRUE(
        writeImageFile(folder / "wide.png", Image::make(4097, 2, PixelFormat::Paletted), error))
        << error;
    ASSERT_TRUE(
        writeImageFile(folder / "edge.png", Image::make(4096, 2, PixelFormat::Paletted), error))
        << error;
    MediaFile huge(folder / "huge.png");
    EXPECT_FALSE(loadPalettedImage(huge, false, error));
    EXPECT_EQ(error, "'huge.png': The image is 5000 x 5000 pixels; a bitmap may be at most 4096 x "
                     "4096 pixels.");
    // The header alone is enough to refuse the image, so no pixel data is loaded.
    EXPECT_TRUE(huge.image.pixels.empty()) << "refused before its pixels were read";
    MediaFile shadow(folder / "wide.png");
    EXPECT_FALSE(loadGreyscaleImage(shadow, false, error));
    EXPECT_EQ(error, "'wide.png': The image is 4097 x 2 pixels; a bitmap may be at most 4096 x "
                     "4096 pixels.");
    // A plate of many bitmaps may be larger than one bitmap.
    MediaFile plate(folder / "huge.png");
    EXPECT_TRUE(loadPalettedImage(plate, false, error, ImageUse::Plate)) << error;

    Collection c; // blank: it takes the images' palette
    std::vector<CollectionBitmap*> added;
    std::vector<std::string> skipped;
    const std::string refusal =
        "'huge.png': The image is 5000 x 5000 pixels; a bitmap may be at most 4096 x 4096 pixels.";
    // A refused file that is the only one in the list fails the whole call and leaves its refusal
    // in error.
    EXPECT_FALSE(importBitmapFiles(c, {folder / "huge.png"}, false, false, nullptr, added, skipped,
                                   error));
    EXPECT_EQ(error, refusal);
    EXPECT_EQ(c.bitmapCount(), 0);
    // Among others it is left out with its reason; the others are added.
    ASSERT_TRUE(importBitmapFiles(c, {folder / "edge.png", folder / "huge.png"}, false, false,
                                  nullptr, added, skipped, error))
        << error;
    EXPECT_EQ(c.bitmapCount(), 1);
    EXPECT_EQ(skipped, std::vector<std::string>{refusal});
}

TEST(ImportShadowAndAlpha, GreyscaleRules) {
    TempFolder folder;
    Collection c;
    // A BMP whose palette is the grey ramp reads as greyscale: a shadow, not a bitmap.
    Image grey = Image::make(3, 1, PixelFormat::Greyscale);
    grey.pixels = {0, 100, 255};
    std::string error;
    ASSERT_TRUE(writeImageFile(folder / "shade.bmp", grey, error)) << error;
    MediaFile asBitmap(folder / "shade.bmp");
    EXPECT_FALSE(loadPalettedImage(asBitmap, false, error));
    EXPECT_EQ(error, "'shade.bmp': The image is not 8-bit paletted.\nIt is 8-bit greyscale.");
    MediaFile shade(folder / "shade.bmp");
    ASSERT_TRUE(loadGreyscaleImage(shade, false, error)) << error;
    CollectionBitmap* s = importShadow(c, shade, nullptr, error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(s->flags, kBitmapGreyscale);
    // Each grey becomes an (alpha, value) pair: grey 0 becomes the transparent pair (0, 0), and
    // other greys are opaque with their own value, so alphaToImage returns 0, 255, 255.
    EXPECT_EQ(s->pixels, (std::vector<uint8_t>{0, 0, 255, 100, 255, 255}));
    EXPECT_EQ(alphaToImage(*s).pixels, (std::vector<uint8_t>{0, 255, 255}));

    // Alpha masks: size must match; partial values turn on 16-bit pixels.
    MediaFile mask("mask.png");
    mask.image = Image::make(3, 1, PixelFormat::Greyscale);
    mask.image.pixels = {0, 128, 255};
    // 128 is neither 0 nor 255, so the mask turns on 16-bit pixels and writes 128 into the second
    // pixel's alpha byte.
    ASSERT_TRUE(applyAlphaMask(*s, mask, error)) << error;
    EXPECT_EQ(s->flags, kBitmapGreyscale | kBitmap16Bit);
    EXPECT_EQ(s->pixels[2], 128);
    // With only 0 and 255 left in the mask, the 16-bit flag is cleared again.
    mask.image.pixels = {0, 255, 255};
    ASSERT_TRUE(applyAlphaMask(*s, mask, error));
    EXPECT_EQ(s->flags, kBitmapGreyscale);
    mask.image = Image::make(2, 5, PixelFormat::Greyscale);
    EXPECT_FALSE(applyAlphaMask(*s, mask, error));
    EXPECT_EQ(error, "'mask.png': The alpha mask must have the same dimensions as the image. "
                     "Found: 2 x 5. Expected: 3 x 1.");

    // True colour exports as RGBA of its first level and takes masks into its alpha.
    std::vector<uint8_t> levels(mipmapChainBytes(2, 2, 4), 7);
    CollectionBitmap* tc = c.addBitmap("tc", kBitmapMipmaps, 2, 2, 4, levels);
    ASSERT_NE(tc, nullptr);
    const Image rgba = bitmapToImage(c, *tc);
    EXPECT_EQ(rgba.format, PixelFormat::Rgba);
    EXPECT_EQ(rgba.pixels.size(), 16u);
    mask.image = Image::make(2, 2, PixelFormat::Greyscale);
    mask.image.pixels = {1, 2, 3, 4};
    // Mask values go into byte 3 of each 4-byte pixel, and the flags stay as they were with no
    // 16-bit flag added.
    ASSERT_TRUE(applyAlphaMask(*tc, mask, error));
    EXPECT_EQ(tc->pixels[3], 1);
    EXPECT_EQ(tc->pixels[15], 4);
    EXPECT_EQ(tc->flags, kBitmapMipmaps);
    EXPECT_EQ(alphaToImage(*tc).pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// The bitmaps of a plate test: different sizes, transparent pixels, one missing.
struct PlateFixture {
    Collection c;
    std::vector<const CollectionBitmap*> list;
    PlateFixture() {
        fillPalette(c);
        // The bitmap that fillPalette added is removed so only the plate bitmaps remain, while its
        // palette is kept for the plate colours.
        c.bitmaps.clear();
        auto add = [&](const char* name, uint16_t w, uint16_t h, uint16_t flags) {
            std::vector<uint8_t> pixels(size_t(w) * h * 2);
            for (size_t i = 0; i < size_t(w) * h; ++i) {
                // A transparent pixel inside, an opaque frame so that cropping keeps the size.
                const bool clear = i == size_t(w) + 1;
                pixels[i * 2] = clear ? 0 : 255;
                // Indexes stay within 2..251, so no opaque pixel uses the transparent entries 0 or
                // 1.
                pixels[i * 2 + 1] = clear ? 0 : uint8_t(2 + (i * 7 + w) % 250);
            }
            list.push_back(c.addBitmap(name, flags, w, h, 2, pixels));
        };
        add("a", 5, 4, kBitmapCompressed);
        add("b", 3, 7, kBitmapCompressed);
        add("c", 10, 3, kBitmapCompressed);
        // The null entry stands for a missing bitmap; it still takes a cell in the layout but
        // yields nothing when the plate is imported.
        list.push_back(nullptr);
        add("d", 4, 4, kBitmapCompressed);
    }
};

TEST(Plate, FixedLayoutGeometry) {
    PlateFixture f;
    Image plate;
    std::string error;
    // The fourth argument asks for two cells per band.
    ASSERT_TRUE(buildPlate(f.c, f.list, false, 2, plate, error)) << error;
    // Bands: (a, b), (c, missing), (d). Widths 2+8+6=16, 2+13+3=18, 2+7=9.
    EXPECT_EQ(plate.width, 18u);
    // Heights: 7+3, 3+3, 4+3; total 2 + 23.
    EXPECT_EQ(plate.height, 25u);
    std::vector<PlateCell> cells;
    ASSERT_TRUE(readPlateCells(plate, cells));
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0].start, 2);
    // A cell runs from start to end inclusive, so a's cell, 8 wide, spans x = 2 to 9.
    EXPECT_EQ(cells[0].end, 9);
    EXPECT_EQ(cells[1].end, 17) << "the band's last cell ends at the border";
    // The second band's top is the 2-pixel top border plus the first band's height, 7 + 3 = 10,
    // giving 12.
    EXPECT_EQ(cells[2].top, 12);
    // Bitmap a sits at (3, 2 + 10 - 4 - 2): its first pixel.
    EXPECT_EQ(plate.pixels[6 * 18 + 3], f.list[0]->pixels[1]);
    // The transparent pixel of a compressed bitmap is exported as 0.
    EXPECT_EQ(plate.pixels[7 * 18 + 4], 0);
}

TEST(Plate, AutomaticLayoutIsNeverNarrowerThanItsWidestCell) {
    Collection c;
    std::vector<const CollectionBitmap*> list;
    // One bitmap 62 wide: the first candidate after 64 would be 64 < 62 + 5.
    list.push_back(c.addBitmap("wide", 0, 62, 2, 2, std::vector<uint8_t>(62 * 2 * 2, 255)));
    Image plate;
    std::string error;
    ASSERT_TRUE(buildPlate(c, list, false, 0, plate, error)) << error;
    // The width must hold the 62-pixel bitmap plus 5 more pixels, so at least 67.
    EXPECT_GE(plate.width, 67u);
    std::vector<PlateCell> cells;
    ASSERT_TRUE(readPlateCells(plate, cells));
    // Many small bitmaps: width is a candidate from the sequence 64, 96, 128, ...
    Collection many;
    std::vector<const CollectionBitmap*> small;
    for (int i = 0; i < 200; ++i)
        small.push_back(many.addBitmap("s", 0, 34, 10, 2, std::vector<uint8_t>(34 * 10 * 2, 255)));
    ASSERT_TRUE(buildPlate(many, small, false, 0, plate, error));
    // Cells are 37 wide and bands 13 high. 256: 6 a band, 444 high (ratio 1.73); 384: 10 a
    // band, 262 high (0.68); 512: 13 a band, 210 high (0.41). 384 is nearest to square.
    EXPECT_EQ(plate.width, 384u);
    EXPECT_EQ(plate.height, 262u);
    ASSERT_TRUE(readPlateCells(plate, cells));
    // Every one of the 200 bitmaps gets its own cell.
    EXPECT_EQ(cells.size(), 200u);
}

TEST(Plate, ColourPlateRoundTripsThroughEveryFormat) {
    TempFolder folder;
    for (const char* ext : {"png", "bmp", "tiff"}) {
        SCOPED_TRACE(ext);
        PlateFixture f;
        const std::string path = folder / (std::string("sheet.") + ext);
        std::string error;
        ASSERT_TRUE(exportPlate(f.c, f.list, path, false, 0, error)) << error;
        MediaFile plate(path);
        ASSERT_TRUE(plate.readHeader() && plate.readData()) << plate.error();
        std::vector<CollectionBitmap*> added;
        const std::array<uint8_t, 768> before = f.c.palette;
        // The plate's palette is the collection's, so the import must leave the collection palette
        // as it was.
        ASSERT_TRUE(importPlate(f.c, plate, &added, error)) << error;
        EXPECT_EQ(f.c.palette, before);
        // The missing bitmap's cell is empty: no bitmap, and the numbering skips nothing.
        ASSERT_EQ(added.size(), 4u);
        const char* names[] = {"sheet #0000", "sheet #0001", "sheet #0002", "sheet #0003"};
        // Source 3 is the null entry, so the four new bitmaps come from list positions 0, 1, 2 and
        // 4, numbered consecutively.
        const int sources[] = {0, 1, 2, 4};
        for (size_t i = 0; i < added.size(); ++i) {
            EXPECT_EQ(added[i]->name, names[i]);
            const CollectionBitmap& src = *f.list[size_t(sources[i])];
            EXPECT_EQ(added[i]->width, src.width);
            EXPECT_EQ(added[i]->height, src.height);
            EXPECT_EQ(added[i]->pixels, src.pixels);
            EXPECT_EQ(added[i]->flags, kBitmapCompressed);
        }

        // The alpha plate goes back onto the same bitmaps.
        std::vector<CollectionBitmap*> targets;
        // The alpha plate is built only from real bitmaps, so the targets line up one to one with
        // its cells.
        for (const CollectionBitmap* b : f.list)
            if (b)
                targets.push_back(const_cast<CollectionBitmap*>(b));
        std::vector<const CollectionBitmap*> alphaList(targets.begin(), targets.end());
        const std::string alphaPath = folder / (std::string("alpha.") + ext);
        // A distinctive alpha value goes into the first bitmap before the export and is reset
        // afterwards, so seeing 77 again shows the alpha plate wrote it back.
        targets[0]->pixels[0] = 77;
        ASSERT_TRUE(exportPlate(f.c, alphaList, alphaPath, true, 2, error)) << error;
        targets[0]->pixels[0] = 255;
        MediaFile alphaPlate(alphaPath);
        ASSERT_TRUE(alphaPlate.readHeader() && alphaPlate.readData()) << alphaPlate.error();
        ASSERT_TRUE(applyAlphaPlate(f.c, alphaPlate, targets, error)) << error;
        EXPECT_EQ(targets[0]->pixels[0], 77);
        // With one target fewer than the plate has cells, the alpha plate no longer fits and is
        // refused.
        targets.pop_back();
        EXPECT_FALSE(applyAlphaPlate(f.c, alphaPlate, targets, error));
        EXPECT_EQ(error, "'alpha." + std::string(ext) +
                             "': The alpha plate is not of the correct format or the image "
                             "dimensions do not match.");
    }
}

TEST(Plate, MalformedPlatesAreRefused) {
    PlateFixture f;
    Image good;
    std::string error;
    ASSERT_TRUE(buildPlate(f.c, f.list, false, 2, good, error));
    struct Case {
        const char* name;
        std::function<void(Image&)> change;
    } cases[] = {
        {"tiny", [](Image& p) { p = Image::make(2, 2, PixelFormat::Paletted); }},
        {"rgb", [](Image& p) { p = Image::make(20, 20, PixelFormat::Rgb); }},
        {"corner-set", [](Image& p) { p.pixels[0] = 1; }},
        {"row-0-marked", [](Image& p) { p.pixels[5] = 3; }},
        {"row-1-broken", [](Image& p) { p.pixels[p.width + 4] = 0; }},
        {"column-1-broken", [](Image& p) { p.pixels[5 * p.width + 1] = 0; }},
        {"right-border-broken", [](Image& p) { p.pixels[5 * p.width + p.width - 1] = 0; }},
        {"band-row-broken", [](Image& p) { p.pixels[11 * p.width + 6] = 0; }},
        {"column-0-wrong", [](Image& p) { p.pixels[4 * p.width] = 2; }},
        {"bottom-row-broken", [](Image& p) { p.pixels[p.pixels.size() - 3] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaFile file(std::string(c.name) + ".png");
        file.image = good;
        c.change(file.image);
        const int before = f.c.bitmapCount();
        EXPECT_FALSE(importPlate(f.c, file, nullptr, error));
        EXPECT_EQ(error, "'" + std::string(c.name) +
                             ".png': The color plate is not of the correct format or is not "
                             "compatible with the existing color table.");
        EXPECT_EQ(f.c.bitmapCount(), before);
    }
}

TEST(ColorTable, SaveAndLoad) {
    TempFolder folder;
    std::array<uint8_t, 768> colours{};
    for (int i = 0; i < 768; ++i)
        colours[size_t(i)] = uint8_t(i * 3 + 1);
    ASSERT_TRUE(saveColorTable(folder / "full.act", colours.data(), 256));
    EXPECT_EQ(readFileBytes(folder / "full.act").size(), 768u);
    ASSERT_TRUE(saveColorTable(folder / "part.act", colours.data(), 16));
    const std::vector<uint8_t> part = readFileBytes(folder / "part.act");
    // A partial table still writes all 768 bytes and adds a 4-byte trailer: the count as
    // big-endian 16 (bytes 0 and 16), then 0xFF.
    ASSERT_EQ(part.size(), 772u);
    EXPECT_EQ(part[768], 0);
    EXPECT_EQ(part[769], 16);
    EXPECT_EQ(part[770], 0xFF);
    std::array<uint8_t, 768> loaded;
    int count = 0;
    ASSERT_TRUE(loadColorTable(folder / "part.act", loaded, count));
    EXPECT_EQ(count, 16);
    EXPECT_EQ(loaded[47], colours[47]);
    // Entries past the stored count, from byte 48 = 16 * 3 on, load as zero.
    EXPECT_TRUE(std::all_of(loaded.begin() + 48, loaded.end(), [](uint8_t v) { return !v; }));
    // A file shorter than 768 bytes is refused. Only a full 772-byte file supplies its own count:
    // 770 and 771 bytes give 256 even though the field reads 16, and a count of 300 also gives
    // 256.
    struct Case {
        size_t size;
        uint16_t countField;
        bool ok;
        int count;
    } cases[] = {{767, 0, false, 0},   {768, 0, true, 256},   {769, 0, true, 256},
                 {770, 16, true, 256}, // cut inside the trailer: the 256 colours it holds
                 {771, 16, true, 256}, {772, 300, true, 256}, {772, 2, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The filler byte 9 also fills the bytes after the count field in the 772-byte cases.
        std::vector<uint8_t> bytes(c.size, 9);
        if (c.size >= 770)
            storeBe16(&bytes[768], uint16_t(c.countField));
        writeBytes(folder / "case.act", bytes);
        EXPECT_EQ(loadColorTable(folder / "case.act", loaded, count), c.ok);
        if (c.ok) {
            EXPECT_EQ(count, c.count);
        }
    }
    EXPECT_FALSE(loadColorTable(folder / "missing.act", loaded, count));
}

} // namespace
} // namespace kel

namespace kel {
namespace {

TEST(FuzzSeeds, PlatesAndColourTables) {
    // The test runs only when this environment variable names a folder; otherwise it is skipped
    // and nothing is written.
    const char* root = std::getenv("KEL_WRITE_FUZZ_SEEDS");
    if (!root)
        GTEST_SKIP() << "KEL_WRITE_FUZZ_SEEDS is not set";
    const std::string folder = std::string(root) + "/media/";
    std::filesystem::create_directories(folder);
    PlateFixture f;
    std::string error;
    // Writes a colour plate, an alpha plate and a 16-colour table under the media subfolder,
    // created on demand, as sample inputs.
    ASSERT_TRUE(exportPlate(f.c, f.list, folder + "plate.png", false, 0, error)) << error;
    ASSERT_TRUE(exportPlate(f.c, f.list, folder + "alpha-plate.bmp", true, 2, error)) << error;
    ASSERT_TRUE(saveColorTable(folder + "sixteen.act", f.c.palette.data(), 16));
}

} // namespace
} // namespace kel
