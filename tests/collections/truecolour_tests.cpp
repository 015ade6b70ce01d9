// True-colour images in a collection's colours: the nearest entry in CIELAB against a
// search of every entry, the reserved entries, error diffusion, colour tables made from
// images, the quality of the mapping against ImageMagick's -remap, and every import that
// takes true-colour images (bitmaps, replacements, plates, alpha masks, sequences).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "collections/bitmapedit.h"
#include "collections/imageimport.h"
#include "collections/plate.h"
#include "collections/sequenceedit.h"
#include "collections/truecolour.h"
#include "tests/collections/imagetest_support.h"

namespace kel {
namespace {

using test::TempFolder;

// Writes entry i's red, green and blue into the flat table, three bytes per entry, so entry i
// starts at byte 3i; i must lie in 0-255 for the writes to stay inside the table.
void setColour(ColourTable& table, int i, uint8_t r, uint8_t g, uint8_t b) {
    table[size_t(i) * 3] = r;
    table[size_t(i) * 3 + 1] = g;
    table[size_t(i) * 3 + 2] = b;
}

// What every test's nearest entry is checked against: every allowed entry compared,
// the lowest index winning a tie.
uint8_t nearestBySearchingAll(const ColourTable& table, const std::array<bool, 256>& allowed,
                              uint8_t r, uint8_t g, uint8_t b) {
    // The query colour goes into CIELAB once, outside the loop; only the table entries are
    // converted on each pass.
    const LabColour q = labFromRgb(r, g, b);
    // Any real squared distance is below 1e30, so the first allowed entry always replaces this
    // starting value.
    float best = 1e30f;
    int found = -1;
    for (int i = 0; i < 256; ++i) {
        if (!allowed[size_t(i)])
            continue;
        const float d = labDistanceSquared(
            labFromRgb(table[size_t(i) * 3], table[size_t(i) * 3 + 1], table[size_t(i) * 3 + 2]),
            q);
        // Strict less-than keeps the earlier entry when a later one is exactly as near, which
        // gives the lowest-index rule for ties.
        if (d < best) {
            best = d;
            found = i;
        }
    }
    // With no allowed entry, found stays -1 and the cast turns it into 255.
    return uint8_t(found);
}

// A table with entries 0 and 1 magenta and cyan, random colours elsewhere, some of them
// repeated (ties) and some repeating entry 0 or 1 (not to be given).
ColourTable randomTable(std::mt19937& rng) {
    // Zero-initialised, although the loop below overwrites every entry anyway.
    ColourTable table{};
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 256; ++i)
        setColour(table, i, uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)));
    // Set after the random fill so that no random colour lands on the reserved entries; the test
    // below expects opaqueEntries to refuse entries 0 and 1.
    setColour(table, 0, 255, 0, 255);
    setColour(table, 1, 0, 255, 255);
    // Entry 40 copies entry 30, making an exact tie; the nearest entry for that colour must be 30,
    // the lower index.
    std::memcpy(&table[40 * 3], &table[30 * 3], 3);
    // Entry 41 copies entry 0's colour and entry 42 copies entry 1's (byte offset 3). The test
    // expects opaqueEntries to refuse both because they repeat a reserved colour.
    std::memcpy(&table[41 * 3], &table[0], 3);
    std::memcpy(&table[42 * 3], &table[3], 3);
    return table;
}

// Pixels are listed row by row, four bytes each (red, green, blue, alpha), and are copied in that
// order; callers pass w*h of them.
Image rgbaImage(uint32_t w, uint32_t h, const std::vector<std::array<uint8_t, 4>>& pixels) {
    Image image = Image::make(w, h, PixelFormat::Rgba);
    for (size_t i = 0; i < pixels.size(); ++i)
        std::memcpy(&image.pixels[i * 4], pixels[i].data(), 4);
    return image;
}

// Checks labFromRgb against fixed CIELAB values and checks that rgbFromLab brings colours back to
// the same bytes.
TEST(TrueColour, LabOfKnownColours) {
    // Reference values of the sRGB primaries and white under D65 (to 0.05).
    const struct {
        uint8_t r, g, b;
        float l, a, bb;
    } known[] = {
        {255, 255, 255, 100.0f, 0.0f, 0.0f},   {0, 0, 0, 0.0f, 0.0f, 0.0f},
        {255, 0, 0, 53.24f, 80.09f, 67.20f},   {0, 255, 0, 87.73f, -86.18f, 83.18f},
        {0, 0, 255, 32.30f, 79.19f, -107.86f},
    };
    for (const auto& k : known) {
        const LabColour lab = labFromRgb(k.r, k.g, k.b);
        EXPECT_NEAR(lab.l, k.l, 0.05f);
        EXPECT_NEAR(lab.a, k.a, 0.05f);
        EXPECT_NEAR(lab.b, k.bb, 0.05f);
    }
    // And back, for every grey and a sample of colours.
    for (int v = 0; v < 256; v += 5)
        for (int w = 0; w < 256; w += 51) {
            const auto back = rgbFromLab(labFromRgb(uint8_t(v), uint8_t(w), uint8_t(255 - v)));
            EXPECT_EQ(back, (std::array<uint8_t, 3>{uint8_t(v), uint8_t(w), uint8_t(255 - v)}));
        }
}

// Compares NearestEntry::find with the brute-force search on random tables and random queries.
TEST(TrueColour, NearestEntryIsTheNearestOfAllAllowedEntries) {
    // A fixed seed makes the three tables and all 60000 queries the same on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        const ColourTable table = randomTable(rng);
        // Entries 0 and 1 and their copies at 41 and 42 are refused. The tie copy at 40 repeats an
        // ordinary colour and stays allowed.
        const std::array<bool, 256> allowed = opaqueEntries(table);
        EXPECT_FALSE(allowed[0] || allowed[1] || allowed[41] || allowed[42]);
        EXPECT_TRUE(allowed[2] && allowed[30] && allowed[40] && allowed[255]);
        // Built once per table and queried many times; each answer must equal the search of every
        // allowed entry, including on ties.
        NearestEntry nearest(table, allowed);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < 20000; ++i) {
            const uint8_t r = uint8_t(byte(rng)), g = uint8_t(byte(rng)), b = uint8_t(byte(rng));
            const uint8_t expected = nearestBySearchingAll(table, allowed, r, g, b);
            ASSERT_EQ(nearest.find(r, g, b), expected) << int(r) << " " << int(g) << " " << int(b);
            // Asking the same colour twice covers any answer kept from the first call: the second
            // answer must not differ.
            ASSERT_EQ(nearest.find(r, g, b), expected) << "remembered the same";
        }
        // Every allowed colour finds itself; the repeated one its lower entry.
        for (int i = 2; i < 256; ++i) {
            if (!allowed[size_t(i)])
                continue;
            const uint8_t found = nearest.find(table[size_t(i) * 3], table[size_t(i) * 3 + 1],
                                               table[size_t(i) * 3 + 2]);
            // Compares colours rather than indices, because a repeated colour may resolve to
            // another entry that holds the same bytes.
            EXPECT_EQ(std::memcmp(&table[size_t(found) * 3], &table[size_t(i) * 3], 3), 0);
        }
        // Entry 40 holds entry 30's colour, so the tie must resolve to the lower index, 30.
        EXPECT_EQ(nearest.find(table[40 * 3], table[40 * 3 + 1], table[40 * 3 + 2]), 30);
    }
}

// Checks that alpha 128 and above counts as opaque, anything below as transparent, and that no
// opaque pixel is ever given a reserved entry or one of its copies.
TEST(TrueColour, HalfOpaqueIsOpaqueAndReservedColoursAreNeverGiven) {
    ColourTable table{};
    setColour(table, 0, 255, 0, 255);
    setColour(table, 1, 0, 255, 255);
    for (int i = 2; i < 256; ++i)
        setColour(table, i, uint8_t(i), uint8_t(i), uint8_t(i));
    // Because entry 9 repeats entry 0's magenta, opaqueEntries refuses it just as it refuses entry
    // 0.
    setColour(table, 9, 255, 0, 255); // entry 0's colour: never given
    NearestEntry nearest(table, opaqueEntries(table));
    // The four pixels are exact magenta, fully opaque; cyan at alpha 128; dark grey at alpha 127;
    // and light grey at alpha 0.
    const Image image = rgbaImage(
        4, 1,
        {{{255, 0, 255, 255}}, {{0, 255, 255, 128}}, {{10, 10, 10, 127}}, {{200, 200, 200, 0}}});
    // Both modes must follow the same rules; error carried forward by dithering must not push a
    // pixel into a reserved entry or change its transparency.
    for (bool dither : {false, true}) {
        const std::vector<uint8_t> out = mapToColourTable(image, nearest, dither);
        // Although magenta sits at entries 0 and 9, an opaque magenta pixel has to take one of the
        // allowed greys, 2 or above.
        EXPECT_GE(out[0], 2);
        EXPECT_NE(out[0], 9);
        EXPECT_GE(out[1], 2) << "alpha 128 is opaque";
        // Entry 0 is what every transparent pixel maps to, whatever its colour.
        EXPECT_EQ(out[2], 0) << "alpha 127 is transparent";
        EXPECT_EQ(out[3], 0);
    }
}

TEST(TrueColour, DitherSpreadsTheErrorAndKeepsTheMeanColour) {
    // Black and white only; a flat grey between them.
    ColourTable table{};
    setColour(table, 0, 255, 0, 255);
    setColour(table, 1, 0, 255, 255);
    // Filling 2-255 with entry 0's magenta makes opaqueEntries refuse them all; only 2 (black) and
    // 3 (white), set just below, stay allowed.
    for (int i = 2; i < 256; ++i)
        setColour(table, i, 255, 0, 255);
    setColour(table, 2, 0, 0, 0);
    setColour(table, 3, 255, 255, 255);
    NearestEntry nearest(table, opaqueEntries(table));
    // A 64 x 64 flat grey of byte value 100, so 4096 pixels that differ from black and white by
    // the same amount.
    Image grey = Image::make(64, 64, PixelFormat::Rgb);
    std::fill(grey.pixels.begin(), grey.pixels.end(), uint8_t(100));
    const std::vector<uint8_t> flat = mapToColourTable(grey, nearest, false);
    EXPECT_EQ(std::count(flat.begin(), flat.end(), 2), 64 * 64) << "grey 100 is nearer black";
    // With error diffusion the leftover error from each pixel shifts its neighbours, so some
    // pixels must come out white.
    const std::vector<uint8_t> dithered = mapToColourTable(grey, nearest, true);
    const double white = double(std::count(dithered.begin(), dithered.end(), 3)) / (64 * 64);
    // 100/255 is about 0.392, so about 1606 of the 4096 pixels should be white; the 0.01 tolerance
    // allows about 41 pixels either way. The share is measured on byte values.
    EXPECT_NEAR(white, 100.0 / 255, 0.01) << "the mean colour is kept";
    // Every dithered pixel must still be one of the two allowed entries.
    EXPECT_EQ(std::count(dithered.begin(), dithered.end(), 2) +
                  std::count(dithered.begin(), dithered.end(), 3),
              64 * 64);
}

// Checks that a table made from an image with few colours holds each one exactly and that mapping
// gives every pixel its own colour back.
TEST(TrueColour, ColourTableOfFewColoursHoldsThemExactly) {
    // Magenta and cyan among the image's colours: the transparent entries take others.
    const Image image = rgbaImage(3, 2,
                                  {{{255, 0, 255, 255}},
                                   {{0, 255, 255, 255}},
                                   {{12, 34, 56, 255}},
                                   {{12, 34, 56, 255}},
                                   {{200, 100, 0, 255}},
                                   {{1, 2, 3, 0}}}); // transparent: not a colour of the table
    // Only the opaque pixels' colours enter the table; there are four distinct ones here.
    const ColourTable table = buildColourTable({&image});
    std::vector<std::array<uint8_t, 3>> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back(
            {table[size_t(i) * 3], table[size_t(i) * 3 + 1], table[size_t(i) * 3 + 2]});
    // Because magenta and cyan both occur in the image, entry 0 becomes green (0, 255, 0) and
    // entry 1 becomes yellow (255, 255, 0).
    EXPECT_EQ(colours[0], (std::array<uint8_t, 3>{0, 255, 0}));
    EXPECT_EQ(colours[1], (std::array<uint8_t, 3>{255, 255, 0}));
    // The four distinct opaque colours fill entries 2 to 5, so every entry from 6 on repeats entry
    // 0 and is refused by opaqueEntries.
    for (int i = 6; i < 256; ++i)
        EXPECT_EQ(colours[size_t(i)], colours[0]) << "unused entries repeat entry 0";
    NearestEntry nearest(table, opaqueEntries(table));
    const std::vector<uint8_t> out = mapToColourTable(image, nearest, false);
    // Each of the five opaque pixels must land on an entry holding exactly its colour, a distance
    // of 0.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(0, std::memcmp(&table[out[i] * 3], &image.pixels[i * 4], 3)) << i;
    // The alpha-0 pixel maps to entry 0.
    EXPECT_EQ(out[5], 0);
}

// Pictures of more than 16 million pixels in all are counted per colour rather than
// listed: the same colours come out.
TEST(TrueColour, ColourTablesOfHugePicturesHoldTheSameColours) {
    // One picture has 2048 x 2048 = 4,194,304 pixels; five copies give 20,971,520. That is above
    // 16,777,216, so only the second call takes the counting path.
    Image big = Image::make(2048, 2048, PixelFormat::Rgb);
    for (size_t i = 0; i < size_t(2048) * 2048; ++i) {
        // k moves up every 97 pixels and wraps at 200. This gives 200 colours (k, 255 - k, k / 2),
        // which are distinct because their red bytes differ.
        const uint8_t k = uint8_t((i / 97) % 200);
        big.pixels[i * 3] = k;
        big.pixels[i * 3 + 1] = uint8_t(255 - k);
        big.pixels[i * 3 + 2] = uint8_t(k / 2);
    }
    const ColourTable one = buildColourTable({&big});
    // Five copies hold the same colours in larger counts, so the table must equal the table made
    // from one copy.
    EXPECT_EQ(buildColourTable({&big, &big, &big, &big, &big}), one);
    const std::array<bool, 256> allowed = opaqueEntries(one);
    // All 200 colours fit among the 254 free entries, and none of them repeats the reserved
    // colours.
    EXPECT_EQ(std::count(allowed.begin(), allowed.end(), true), 200);
}

// The mean CIE 1976 colour difference of a picture shown by other colours.
double meanDeltaE(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Both buffers hold four bytes per pixel, and alpha is ignored. Each pixel adds the square
    // root of its CIELAB squared distance, and the sum is divided by the count of pixels in a.
    double sum = 0;
    const size_t n = a.size() / 4;
    for (size_t i = 0; i < n; ++i)
        sum += std::sqrt(labDistanceSquared(labFromRgb(a[i * 4], a[i * 4 + 1], a[i * 4 + 2]),
                                            labFromRgb(b[i * 4], b[i * 4 + 1], b[i * 4 + 2])));
    return sum / double(n);
}

// Works like meanDeltaE but uses straight-line distance in red, green and blue byte values, so the
// two measures can be printed side by side.
double meanRgbError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    const size_t n = a.size() / 4;
    for (size_t i = 0; i < n; ++i) {
        double d = 0;
        for (int c = 0; c < 3; ++c)
            d += double(a[i * 4 + c] - b[i * 4 + c]) * (a[i * 4 + c] - b[i * 4 + c]);
        sum += std::sqrt(d);
    }
    return sum / double(n);
}

// A failed read is reported through EXPECT_TRUE, and the test carries on with whatever image
// holds.
Image readImage(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(readImageFile(path, image, error)) << error;
    return image;
}

// The table holding a palette image's colours in entries 2 onwards; the transparent
// entries take colours of none of them, the unused ones repeat entry 0.
ColourTable tableOf(const Image& palette) {
    // shownColours yields four bytes per pixel, as the indexing below uses.
    const std::vector<uint8_t> shown = test::shownColours(palette);
    std::vector<std::array<uint8_t, 3>> colours;
    // At most 254 colours are kept, since entries 0 and 1 are reserved and entries 2-255 leave
    // room for no more.
    for (size_t i = 0; i < shown.size() / 4 && colours.size() < 254; ++i)
        colours.push_back({shown[i * 4], shown[i * 4 + 1], shown[i * 4 + 2]});
    // Each colour appears once in a one-row RGB image, so buildColourTable holds them exactly, as
    // the few-colours test shows.
    Image image = Image::make(uint32_t(colours.size()), 1, PixelFormat::Rgb);
    for (size_t i = 0; i < colours.size(); ++i)
        std::memcpy(&image.pixels[i * 3], colours[i].data(), 3);
    return buildColourTable({&image});
}

// On a gradient and on a photo-like picture, with a palette made for the picture and a
// fixed one: Kel's nearest colours are no farther from the picture, on average, than
// ImageMagick's -remap without dither.
TEST(TrueColour, NearestColoursAreNoWorseThanImageMagickRemap) {
    // Skipped rather than failed when ImageMagick is not available.
    if (!test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    const struct {
        const char* name;
        const char* picture;
    } pictures[] = {
        {"gradient", "-size 256x256 gradient:'#ff8000-#0030c0'"},
        {"plasma", "-seed 1 -size 256x256 plasma:"},
    };
    const struct {
        const char* name;
        // PIC is replaced by the picture's path before the command is run.
        const char* make; // from the picture (PIC)
    } palettes[] = {
        {"own 64", "convert PIC +dither -colors 64 -unique-colors"},
        {"web 216", "convert netscape: -unique-colors"},
    };
    for (const auto& p : pictures) {
        const std::string picture = folder / (std::string(p.name) + ".png");
        // -depth 8 with png24 makes an 8-bit RGB file; the next check depends on that.
        ASSERT_EQ(test::run(std::string("convert ") + p.picture + " -depth 8 png24:" + picture), 0);
        const Image original = readImage(picture);
        ASSERT_EQ(original.format, PixelFormat::Rgb);
        const std::vector<uint8_t> shown = test::shownColours(original);
        for (const auto& q : palettes) {
            SCOPED_TRACE(std::string(p.name) + ", " + q.name);
            std::string make = q.make;
            if (const size_t at = make.find("PIC"); at != std::string::npos)
                make.replace(at, 3, picture);
            const std::string palette = folder / "palette.png";
            ASSERT_EQ(test::run(make + " -depth 8 png24:" + palette), 0);
            const std::string theirs = folder / "theirs.png";
            // +dither -remap makes ImageMagick map each pixel to the palette without dithering,
            // which is the baseline compared against.
            ASSERT_EQ(test::run("convert " + picture + " +dither -remap " + palette +
                                " -depth 8 png24:" + theirs),
                      0);
            const ColourTable table = tableOf(readImage(palette));
            // false turns dithering off, so both mappings are judged without error diffusion.
            const Image ours = convertToColours(original, table, false);
            // Both errors are measured against the same shown colours of the original picture.
            const double ourError = meanDeltaE(test::shownColours(ours), shown);
            const double theirError = meanDeltaE(test::shownColours(readImage(theirs)), shown);
            // Both measures are printed for information, but only the delta E one is checked.
            std::printf("[ quality  ] %s, %s: mean delta E %.3f (ImageMagick %.3f), mean RGB "
                        "distance %.3f (ImageMagick %.3f)\n",
                        p.name, q.name, ourError, theirError,
                        meanRgbError(test::shownColours(ours), shown),
                        meanRgbError(test::shownColours(readImage(theirs)), shown));
            // The 1e-9 slack lets equal errors pass despite floating-point rounding.
            EXPECT_LE(ourError, theirError + 1e-9);
        }
    }
}

// A picture of many colours in a table made for it: close to the picture, and closer
// than the colour table ImageMagick makes itself for as many colours.
TEST(TrueColour, ColourTableOfManyColoursFollowsThePicture) {
    if (!test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    const std::string picture = folder / "plasma.png";
    ASSERT_EQ(test::run("convert -seed 3 -size 256x256 plasma: -depth 8 png24:" + picture), 0);
    const Image original = readImage(picture);
    // The table is made from the plasma picture alone, with no palette file involved.
    const ColourTable table = buildColourTable({&original});
    const std::array<bool, 256> allowed = opaqueEntries(table);
    // Plasma has more than 254 colours, so every entry outside the two reserved ones must be in
    // use.
    EXPECT_EQ(std::count(allowed.begin(), allowed.end(), true), 254);
    const double ourError = meanDeltaE(test::shownColours(convertToColours(original, table, false)),
                                       test::shownColours(original));
    const std::string theirs = folder / "theirs.png";
    // ImageMagick builds its own 254-colour table for the same picture, without dithering.
    ASSERT_EQ(test::run("convert " + picture + " +dither -colors 254 -depth 8 png24:" + theirs), 0);
    const double theirError =
        meanDeltaE(test::shownColours(readImage(theirs)), test::shownColours(original));
    std::printf("[ quality  ] made table: mean delta E %.3f (ImageMagick -colors 254: %.3f)\n",
                ourError, theirError);
    // Strictly less: the table built from the picture must beat ImageMagick's, not merely match
    // it.
    EXPECT_LT(ourError, theirError);
}

// ---- Imports ----

// A collection with a bitmap and a palette of distinct colours in 2-255.
void colour(Collection& c) {
    // Entry 0 is black and entry 1 is magenta. Entries 2-255 are (i, 7i mod 256, 255 - i), all
    // distinct because their red bytes differ.
    setColour(c.palette, 0, 0, 0, 0);
    setColour(c.palette, 1, 255, 0, 255);
    for (int i = 2; i < 256; ++i)
        setColour(c.palette, i, uint8_t(i), uint8_t((i * 7) % 256), uint8_t(255 - i));
    // A single 1 x 1 bitmap whose one pixel is {alpha 255, entry 2}; later tests rely on it
    // sitting at c.bitmaps[0].
    c.addBitmap("existing", 0, 1, 1, 2, {255, 2});
}

// An RGBA picture with a transparent corner and a half-transparent edge.
Image spriteImage(uint32_t w, uint32_t h) {
    Image image = Image::make(w, h, PixelFormat::Rgba);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Pixel bytes are red from x, green from y, and blue (x * y) mod 256.
            uint8_t* p = &image.pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x * y) % 256);
            // Six corner pixels with x + y < 3 get alpha 0. The last column gets 127 and the last
            // row 128. The corner (w-1, h-1) falls in the last column first, so it gets 127.
            p[3] = x + y < 3 ? 0 : x == w - 1 ? 127 : y == h - 1 ? 128 : 255;
        }
    return image;
}

// The pixels an import of the picture must give: transparent below alpha 128, else the
// nearest allowed entry.
std::vector<uint8_t> expectedPixels(const Image& image, const ColourTable& table) {
    // Each pixel becomes two bytes, alpha then entry: {0, 0} when transparent, {255, nearest
    // allowed entry} otherwise. Imports without dithering must match it exactly.
    const std::array<bool, 256> allowed = opaqueEntries(table);
    std::vector<uint8_t> pixels;
    for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        if (p[3] < 128)
            pixels.insert(pixels.end(), {0, 0});
        else
            pixels.insert(pixels.end(),
                          {255, nearestBySearchingAll(table, allowed, p[0], p[1], p[2])});
    }
    return pixels;
}

// Returns a question callback that records each question text when questions is not null and
// always gives the same answer; the TrueColourUse argument is ignored.
TrueColourQuestion answering(TrueColourAnswer answer, std::vector<std::string>* questions) {
    return [answer, questions](const std::string& question, TrueColourUse) {
        if (questions)
            questions->push_back(question);
        return answer;
    };
}

TEST(TrueColourImport, AddingAsksOnceThenConvertsToTheCollectionsColours) {
    TempFolder folder;
    std::string error;
    const Image sprite = spriteImage(12, 9);
    // The same sprite is written as PNG and as TIFF, so both readers reach the conversion.
    ASSERT_TRUE(writeImageFile(folder / "a sprite.png", sprite, error)) << error;
    ASSERT_TRUE(writeImageFile(folder / "b sprite.tiff", sprite, error)) << error;
    const std::vector<std::string> paths = {folder / "a sprite.png", folder / "b sprite.tiff"};

    Collection c;
    colour(c);
    const ColourTable before = c.palette;
    std::vector<CollectionBitmap*> added;
    std::vector<std::string> skipped;
    // Without the question: refused, as before.
    EXPECT_FALSE(importBitmapFiles(c, paths, false, false, nullptr, added, skipped, error));
    EXPECT_EQ(error, "None of the 2 files was added.\nNot added:\n'a sprite.png': The image is not "
                     "8-bit paletted. It is 32-bit RGBA.\n'b sprite.tiff': The image is not 8-bit "
                     "paletted. It is 32-bit RGBA.");
    EXPECT_EQ(skipped.size(), 2u);
    // Cancel: nothing, and nothing to say.
    std::vector<std::string> questions;
    // With Cancel the call returns false with an empty error, and only the "existing" bitmap
    // remains.
    EXPECT_FALSE(importBitmapFiles(c, paths, false, false, nullptr, added, skipped, error,
                                   answering(TrueColourAnswer::Cancel, &questions)));
    EXPECT_EQ(error, "");
    EXPECT_EQ(c.bitmapCount(), 1);
    // A single question covers both files: it names the first and counts the rest.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
              "'a sprite.png' and 1 more are true-colour images, not 8-bit paletted.\nConvert "
              "them to the collection's colours? Each pixel takes the nearest colour of the "
              "color table; pixels less than half opaque become transparent.");
    // Convert: both, in the collection's colours, which stay as they were.
    ASSERT_TRUE(importBitmapFiles(c, paths, false, false, nullptr, added, skipped, error,
                                  answering(TrueColourAnswer::Convert, nullptr)))
        << error;
    ASSERT_EQ(added.size(), 2u);
    // Converting never changes a collection that already has colours.
    EXPECT_EQ(c.palette, before);
    for (const CollectionBitmap* b : added) {
        EXPECT_EQ(b->width, 12);
        EXPECT_EQ(b->height, 9);
        EXPECT_EQ(b->pixels, expectedPixels(sprite, before));
        // The flag is set because the sprite has pixels below alpha 128.
        EXPECT_EQ(b->flags, kBitmapCompressed) << "it has transparent pixels";
    }
    // The name is the file name without its extension.
    EXPECT_EQ(added[0]->name, "a sprite");
    // Among files that cannot be taken: those are left out, named; the picture converts.
    folder.write("notes.png", std::string("not an image"));
    // The call succeeds because one file converts. added and skipped hold only this call's
    // results: two and two before, one and one now.
    ASSERT_TRUE(importBitmapFiles(c, {paths[0], folder / "notes.png"}, false, false, nullptr, added,
                                  skipped, error, answering(TrueColourAnswer::Convert, nullptr)));
    EXPECT_EQ(added.size(), 1u);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].substr(0, 13), "'notes.png': ");
    // Cropped: to the pixels that stay opaque.
    ASSERT_TRUE(importBitmapFiles(c, {paths[0]}, true, false, nullptr, added, skipped, error,
                                  answering(TrueColourAnswer::Convert, nullptr)));
    EXPECT_EQ(added[0]->width, 11) << "the last column is less than half opaque";
    EXPECT_EQ(added[0]->height, 9);
}

TEST(TrueColourImport, DitheringGivesOtherPixelsOfTheSameColours) {
    TempFolder folder;
    std::string error;
    Image smooth = Image::make(64, 16, PixelFormat::Rgb);
    for (size_t i = 0; i < smooth.pixels.size(); ++i)
        smooth.pixels[i] = uint8_t((i / 3) % 64 * 2 + 30);
    ASSERT_TRUE(writeImageFile(folder / "smooth.png", smooth, error)) << error;
    Collection plain, dithered;
    colour(plain);
    colour(dithered);
    std::vector<CollectionBitmap*> a, b;
    std::vector<std::string> skipped;
    ASSERT_TRUE(importBitmapFiles(plain, {folder / "smooth.png"}, false, false, nullptr, a, skipped,
                                  error, answering(TrueColourAnswer::Convert, nullptr)));
    ASSERT_TRUE(importBitmapFiles(dithered, {folder / "smooth.png"}, false, false, nullptr, b,
                                  skipped, error,
                                  answering(TrueColourAnswer::ConvertDithered, nullptr)));
    // Dithering must change some pixels while using the same table, which the next line checks
    // stays unchanged.
    EXPECT_NE(a[0]->pixels, b[0]->pixels);
    EXPECT_EQ(dithered.palette, plain.palette);
    // An RGB image has no transparent pixel, so kBitmapCompressed is not set.
    EXPECT_EQ(b[0]->flags, 0) << "no transparent pixel";
}

TEST(TrueColourImport, AnEmptyCollectionTakesColoursMadeFromTheImages) {
    TempFolder folder;
    std::string error;
    // Few colours: the table holds them exactly, and the bitmaps show them exactly.
    Image one = rgbaImage(3, 1, {{{10, 20, 30, 255}}, {{255, 0, 255, 255}}, {{0, 0, 0, 0}}});
    Image two = rgbaImage(2, 1, {{{10, 20, 30, 255}}, {{90, 80, 70, 200}}});
    ASSERT_TRUE(writeImageFile(folder / "one.png", one, error));
    ASSERT_TRUE(writeImageFile(folder / "two.png", two, error));
    Collection c;
    ASSERT_TRUE(hasNoColoursYet(c));
    std::vector<CollectionBitmap*> added;
    std::vector<std::string> skipped, questions;
    ASSERT_TRUE(importBitmapFiles(c, {folder / "one.png", folder / "two.png"}, false, false,
                                  nullptr, added, skipped, error,
                                  answering(TrueColourAnswer::Convert, &questions)))
        << error;
    // Both files share one question, which says the table is made from the images.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("The collection has no colours yet: its color table is made from "
                                "the images."),
              std::string::npos);
    ASSERT_EQ(added.size(), 2u);
    // True when pixel i is opaque, uses an entry of 2 or above, and that entry holds exactly the
    // given colour.
    auto shows = [&](const CollectionBitmap* b, size_t i, std::array<uint8_t, 3> colour) {
        const uint8_t entry = b->pixels[i * 2 + 1];
        return b->pixels[i * 2] == 255 && entry >= 2 &&
               std::memcmp(&c.palette[size_t(entry) * 3], colour.data(), 3) == 0;
    };
    EXPECT_TRUE(shows(added[0], 0, {10, 20, 30}));
    EXPECT_TRUE(shows(added[0], 1, {255, 0, 255}));
    // Byte 4 is the alpha of the third pixel, the transparent one.
    EXPECT_EQ(added[0]->pixels[4], 0);
    EXPECT_TRUE(shows(added[1], 0, {10, 20, 30}));
    EXPECT_TRUE(shows(added[1], 1, {90, 80, 70}));
    // Entry 0 has to differ from magenta because magenta is one of the images' colours.
    EXPECT_NE(std::memcmp(&c.palette[0], "\xff\x00\xff", 3), 0)
        << "entry 0 is not a colour of the images";
    // With a paletted image among them, its palette is what the collection takes and
    // what the true-colour one is converted to.
    Collection d;
    // This paletted image has four entries, and its pixels use 2 and 3, both outside the reserved
    // range.
    Image paletted = Image::make(2, 1, PixelFormat::Paletted);
    paletted.pixels = {2, 3};
    paletted.paletteCount = 4;
    setColour(paletted.palette, 0, 0, 0, 0);
    setColour(paletted.palette, 1, 255, 0, 255);
    setColour(paletted.palette, 2, 10, 20, 30);
    setColour(paletted.palette, 3, 250, 250, 250);
    ASSERT_TRUE(writeImageFile(folder / "paletted.bmp", paletted, error));
    // The true-colour file is listed first, yet the table still comes from the paletted file.
    ASSERT_TRUE(importBitmapFiles(d, {folder / "two.png", folder / "paletted.bmp"}, false, false,
                                  nullptr, added, skipped, error,
                                  answering(TrueColourAnswer::Convert, &questions)))
        << error;
    // Six bytes cover entries 2 and 3, which must come straight from the paletted image's palette.
    EXPECT_EQ(std::memcmp(&d.palette[2 * 3], &paletted.palette[2 * 3], 6), 0);
    // added[0] is two.png's bitmap from this call. Both of its pixels map to entry 2: (10, 20, 30)
    // exactly, and (90, 80, 70) as the nearest.
    EXPECT_EQ(added[0]->pixels, (std::vector<uint8_t>{255, 2, 255, 2}))
        << "(90, 80, 70) is nearer (10, 20, 30) than (250, 250, 250)";
}

TEST(TrueColourImport, ReplacingAndReplacingAlphaConvert) {
    TempFolder folder;
    std::string error;
    const Image sprite = spriteImage(6, 5);
    ASSERT_TRUE(writeImageFile(folder / "fresh.png", sprite, error));
    Collection c;
    colour(c);
    // The "existing" 1 x 1 bitmap that colour() added.
    CollectionBitmap* old = c.bitmaps[0].get();
    std::vector<CollectionBitmap*> replaced;
    ASSERT_TRUE(replaceBitmapsFromFiles(c, {old}, {folder / "fresh.png"}, false, false, nullptr,
                                        replaced, error,
                                        answering(TrueColourAnswer::Convert, nullptr)))
        << error;
    ASSERT_EQ(replaced.size(), 1u);
    // The replacement takes the old bitmap's place in c.bitmaps.
    EXPECT_EQ(c.bitmaps[0].get(), replaced[0]);
    EXPECT_EQ(replaced[0]->pixels, expectedPixels(sprite, c.palette));

    // Replace Alpha: an RGBA mask gives its alpha; an opaque one (or RGB) its brightness.
    CollectionBitmap* target =
        c.addBitmap("target", 0, 6, 5, 2, std::vector<uint8_t>(6 * 5 * 2, 255));
    std::vector<std::string> questions;
    // fresh.png has transparent pixels, so its alpha channel is what gets used.
    ASSERT_TRUE(replaceAlphaFromFiles({target}, {folder / "fresh.png"}, error,
                                      answering(TrueColourAnswer::Convert, &questions)))
        << error;
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "'fresh.png' is a true-colour image, not 8-bit greyscale.\nConvert "
                            "it? Its alpha becomes the bitmap's alpha (its brightness, where it "
                            "has no transparent pixel).");
    // Even bytes are the alpha bytes of the two-byte pixels.
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(target->pixels[i * 2], sprite.pixels[i * 4 + 3]);
    // The sprite has alpha values between 0 and 255 (127 and 128), so the 16-bit flag is set.
    EXPECT_TRUE(target->flags & kBitmap16Bit) << "partial alpha";
    Image mask = Image::make(6, 5, PixelFormat::Rgb);
    for (size_t i = 0; i < 30; ++i)
        mask.pixels[i * 3] = mask.pixels[i * 3 + 1] = mask.pixels[i * 3 + 2] = uint8_t(i * 8);
    ASSERT_TRUE(writeImageFile(folder / "mask.png", mask, error));
    ASSERT_TRUE(replaceAlphaFromFiles({target}, {folder / "mask.png"}, error,
                                      answering(TrueColourAnswer::Convert, nullptr)));
    // For an RGB mask each grey's brightness is its own value, so the alpha must be i * 8.
    for (size_t i = 0; i < 30; ++i)
        EXPECT_EQ(target->pixels[i * 2], uint8_t(i * 8));
    // Cancel changes nothing.
    const std::vector<uint8_t> kept = target->pixels;
    // Cancel returns false with an empty error and leaves the pixels exactly as they were.
    EXPECT_FALSE(replaceAlphaFromFiles({target}, {folder / "fresh.png"}, error,
                                       answering(TrueColourAnswer::Cancel, nullptr)));
    EXPECT_EQ(error, "");
    EXPECT_EQ(target->pixels, kept);
}

// The collection's limits (collections/collectionlimits.h) hold for converted images too,
// and are checked before the question: nothing is asked about what would be refused.
TEST(TrueColourImport, BeyondTheLimitsIsRefusedBeforeTheQuestion) {
    TempFolder folder;
    std::string error;
    // 4097 x 2, opaque only in its first 8 columns: beyond a bitmap's side unless cropped.
    Image wide = Image::make(4097, 2, PixelFormat::Rgba);
    for (size_t x = 0; x < 8; ++x) {
        wide.pixels[x * 4] = 200;
        wide.pixels[x * 4 + 3] = 255;
    }
    ASSERT_TRUE(writeImageFile(folder / "wide.png", wide, error)) << error;
    // An RGB image is opaque everywhere, so cropping cannot bring it within the limit.
    Image opaque = Image::make(4097, 2, PixelFormat::Rgb);
    ASSERT_TRUE(writeImageFile(folder / "opaque.tiff", opaque, error)) << error;
    const std::string tooWide = "The image is 4097 x 2 pixels; a bitmap may be at most 4096 x "
                                "4096 pixels.";
    struct Case {
        const char* file;
        bool crop;
        std::string refusal; // "" when it is taken
    } cases[] = {
        {"wide.png", false, "'wide.png': " + tooWide},
        {"wide.png", true, ""},
        {"opaque.tiff", true, "'opaque.tiff': " + tooWide},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.file) + (k.crop ? " cropped" : ""));
        // Each case uses a fresh collection, so bitmapCount starts at 1.
        Collection c;
        colour(c);
        std::vector<CollectionBitmap*> added;
        std::vector<std::string> skipped, questions;
        const bool ok =
            importBitmapFiles(c, {folder / k.file}, k.crop, false, nullptr, added, skipped, error,
                              answering(TrueColourAnswer::Convert, &questions));
        EXPECT_EQ(ok, k.refusal.empty());
        if (!k.refusal.empty()) {
            EXPECT_EQ(error, k.refusal);
            // Since the size is checked first, a refused file is never asked about.
            EXPECT_TRUE(questions.empty());
            EXPECT_EQ(c.bitmapCount(), 1);
            // A sequence's import and a replacement refuse it as well.
            Sequence* s = c.newSequence("walk");
            ASSERT_NE(s, nullptr);
            EXPECT_FALSE(importSequenceBitmaps(
                c, 0, {folder / k.file}, AssignOrder::ViewsThenFrames, k.crop, nullptr, added,
                error, answering(TrueColourAnswer::Convert, &questions)));
            EXPECT_EQ(error, k.refusal);
            CollectionBitmap* old = c.bitmaps[0].get();
            std::vector<CollectionBitmap*> replaced;
            EXPECT_FALSE(replaceBitmapsFromFiles(c, {old}, {folder / k.file}, k.crop, false,
                                                 nullptr, replaced, error,
                                                 answering(TrueColourAnswer::Convert, &questions)));
            EXPECT_EQ(error, k.refusal);
            // The refused replacement leaves the old bitmap in its slot.
            EXPECT_EQ(c.bitmaps[0].get(), old);
            EXPECT_TRUE(questions.empty());
            EXPECT_EQ(c.bitmapCount(), 1);
        } else {
            ASSERT_EQ(added.size(), 1u) << error;
            // Cropping keeps only row 0's eight opaque pixels, and the question comes after the
            // limit check passes.
            EXPECT_EQ(added[0]->width, 8);
            EXPECT_EQ(added[0]->height, 1);
            EXPECT_EQ(questions.size(), 1u);
        }
    }

    // A collection that holds as many bitmaps as it may takes no more.
    Collection full;
    colour(full);
    // Bitmaps are added until the limit is reached; the message below gives that limit as 65534.
    while (full.bitmapCount() < int(kCollectionLimits.bitmaps))
        full.addBitmap("more", 0, 1, 1, 2, {255, 2});
    ASSERT_TRUE(writeImageFile(folder / "small.png", spriteImage(4, 4), error)) << error;
    std::vector<CollectionBitmap*> added;
    std::vector<std::string> skipped, questions;
    EXPECT_FALSE(importBitmapFiles(full, {folder / "small.png"}, false, false, nullptr, added,
                                   skipped, error,
                                   answering(TrueColourAnswer::Convert, &questions)));
    EXPECT_EQ(error, "The collection cannot hold 1 more bitmap (at most 65534).");
    EXPECT_TRUE(questions.empty());
    // The refusal is about the collection, not a file, so nothing is listed as skipped.
    EXPECT_TRUE(skipped.empty());

    // A plate holds many bitmaps: it may be wider than one bitmap.
    Image plate = Image::make(4100, 4, PixelFormat::Rgb);
    // Only the green bytes are set: pixel 0 keeps green 0, and every other pixel gets green 255.
    for (size_t i = 0; i < 4100u * 4; ++i)
        plate.pixels[i * 3 + 1] = 255;
    plate.pixels[0 * 3 + 1] = 0;
    ASSERT_TRUE(writeImageFile(folder / "plate.png", plate, error)) << error;
    MediaFile file(folder / "plate.png");
    Collection c;
    colour(c);
    EXPECT_TRUE(loadPlateImage(c, file, answering(TrueColourAnswer::Convert, &questions), error))
        << error;
    EXPECT_EQ(questions.size(), 1u);
    // After the load the plate is paletted and keeps its width of 4100, which is above a single
    // bitmap's limit.
    EXPECT_EQ(file.image.format, PixelFormat::Paletted);
    EXPECT_EQ(file.image.width, 4100u);
}

// A plate drawn in true colour (the paletted plate shown through its palette) cuts into
// the same bitmaps as the paletted plate itself; its alpha plate gives the same alphas.
TEST(TrueColourImport, TrueColourPlatesCutAsTheirPalettedOriginals) {
    TempFolder folder;
    std::string error;
    Collection c;
    colour(c);
    std::vector<const CollectionBitmap*> list;
    // Three bitmaps, 5 wide and 3, 4 and 5 high. Every fourth pixel is transparent {0, 0}; the
    // others use entry 2 + 9i + n, at most 2 + 216 + 2 = 220.
    for (int n = 0; n < 3; ++n) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 5 * (3 + n); ++i)
            pixels.insert(pixels.end(),
                          {uint8_t(i % 4 ? 255 : 0), uint8_t(i % 4 ? 2 + 9 * i + n : 0)});
        list.push_back(
            c.addBitmap("b" + std::to_string(n), kBitmapCompressed, 5, uint16_t(3 + n), 2, pixels));
    }
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha plate" : "colour plate");
        Image plate;
        // The same call builds the colour plate and the alpha plate, depending on alpha.
        ASSERT_TRUE(buildPlate(c, list, alpha, 0, plate, error)) << error;
        ASSERT_TRUE(writeImageFile(folder / "plate.png", plate, error));
        // The drawn image keeps the colours the plate shows and drops any alpha, so it is plain
        // RGB.
        Image drawn = Image::make(plate.width, plate.height, PixelFormat::Rgb);
        const std::vector<uint8_t> shown = test::shownColours(plate);
        for (size_t i = 0; i < size_t(plate.width) * plate.height; ++i)
            std::memcpy(&drawn.pixels[i * 3], &shown[i * 4], 3);
        ASSERT_TRUE(writeImageFile(folder / "drawn.png", drawn, error));
        MediaFile original(folder / "plate.png"), converted(folder / "drawn.png");
        if (!alpha) {
            ASSERT_TRUE(loadPlateImage(c, original, nullptr, error)) << error;
            // Without a question callback the RGB plate is refused with the message below.
            EXPECT_FALSE(loadPlateImage(c, converted, nullptr, error));
            EXPECT_EQ(error, "'drawn.png': The image is not 8-bit paletted.\nIt is 24-bit RGB.");
            // The retry loads from a new MediaFile, with a callback that answers Convert.
            MediaFile again(folder / "drawn.png");
            ASSERT_TRUE(
                loadPlateImage(c, again, answering(TrueColourAnswer::Convert, nullptr), error))
                << error;
            std::vector<std::unique_ptr<CollectionBitmap>> fromOriginal, fromConverted;
            std::array<uint8_t, 768> merged;
            ASSERT_TRUE(cutPlate(c, original, fromOriginal, merged, error)) << error;
            // merged is overwritten by the second cut and must equal the collection's palette, so
            // the converted plate brings no new colours.
            ASSERT_TRUE(cutPlate(c, again, fromConverted, merged, error)) << error;
            EXPECT_EQ(merged, c.palette);
            ASSERT_EQ(fromConverted.size(), 3u);
            for (size_t i = 0; i < 3; ++i) {
                ASSERT_TRUE(fromOriginal[i] && fromConverted[i]);
                // Entries 2-255 of colour() are distinct, so each shown colour maps back to its
                // own entry and the cut matches the original bitmaps.
                EXPECT_EQ(fromConverted[i]->pixels, list[i]->pixels);
                EXPECT_EQ(fromConverted[i]->pixels, fromOriginal[i]->pixels);
            }
        } else {
            std::vector<CollectionBitmap*> targets;
            for (const CollectionBitmap* b : list)
                targets.push_back(const_cast<CollectionBitmap*>(b));
            std::vector<std::vector<uint8_t>> before;
            for (const CollectionBitmap* b : list)
                before.push_back(b->pixels);
            for (CollectionBitmap* b : targets)
                for (size_t i = 0; i < b->pixels.size(); i += 2)
                    b->pixels[i] = 77;
            ASSERT_TRUE(loadAlphaPlateImage(converted,
                                            answering(TrueColourAnswer::Convert, nullptr), error))
                << error;
            ASSERT_TRUE(applyAlphaPlate(c, converted, targets, error)) << error;
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(list[i]->pixels, before[i]);
        }
    }
}

TEST(TrueColourImport, SequencesTakeTrueColourBitmapsAndAlphas) {
    TempFolder folder;
    std::string error;
    Collection c;
    colour(c);
    Sequence* s = c.newSequence("walk");
    ASSERT_NE(s, nullptr);
    const Image sprite = spriteImage(4, 4);
    ASSERT_TRUE(writeImageFile(folder / "cell.png", sprite, error));
    std::vector<CollectionBitmap*> added;
    // With no question callback the true-colour cell is refused.
    EXPECT_FALSE(importSequenceBitmaps(c, 0, {folder / "cell.png"}, AssignOrder::ViewsThenFrames,
                                       false, nullptr, added, error));
    ASSERT_TRUE(importSequenceBitmaps(c, 0, {folder / "cell.png"}, AssignOrder::ViewsThenFrames,
                                      false, nullptr, added, error,
                                      answering(TrueColourAnswer::Convert, nullptr)))
        << error;
    ASSERT_EQ(added.size(), 1u);
    // ViewsThenFrames puts the first file in frame 0, view 0.
    EXPECT_EQ(s->frames[0].views[0].bitmap, added[0]);
    EXPECT_EQ(added[0]->pixels, expectedPixels(sprite, c.palette));
    Image mask = Image::make(4, 4, PixelFormat::Rgba);
    for (size_t i = 0; i < 16; ++i)
        mask.pixels[i * 4 + 3] = uint8_t(i * 16);
    ASSERT_TRUE(writeImageFile(folder / "mask.tiff", mask, error));
    ASSERT_TRUE(replaceSequenceAlphas(c, 0, {folder / "mask.tiff"}, AssignOrder::ViewsThenFrames,
                                      error, answering(TrueColourAnswer::Convert, nullptr)))
        << error;
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(added[0]->pixels[i * 2], uint8_t(i * 16));
}

} // namespace
} // namespace kel
