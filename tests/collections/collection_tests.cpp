/*
 * Checks the collection file format end to end. A fixture builder lays out a payload with every
 * bitmap encoding, hue changes, views, shadows and four sequences exactly as the writer would, and
 * decoding then re-encoding it must give the same bytes. Further tests probe how the reader
 * normalises pixels and flags, and how the writer refuses counts and sizes beyond its limits. They
 * also check that malformed payloads either fail the whole read or leave a 256 x 256 placeholder
 * that writes its damaged body back unchanged, and that moves, replacements, deletions and merges
 * keep view and shadow references right. Later groups cover hue conversions, tag-file reading and
 * writing, naming the first difference between a save and its read-back, and a planted corruption
 * that the save's own read-back must catch.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "base/bytereader.h"
#include "base/log.h"
#include "collections/collection.h"
#include "collections/collectioncompare.h"
#include "collections/collectionfile.h"
#include "collections/collectionlimits.h"
#include "collections/huechange.h"
#include "tests/collections/payloadbuilder.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

using test::bitmapHeader;
using test::Bytes;
using test::Fixture;

// The user data passed to the decoder as the tag header's usage flags. The fixture's usage field
// is set to the same value, so a decode with the default matches it.
constexpr uint32_t kUserData = 0x21;

// One of every encoding, every kind of view and shadow, hue changes and four sequences
// (one with mirroring), laid out exactly as the writer lays it out.
Fixture everyEncoding() {
    Fixture f;
    f.usage = kUserData;
    // Entry i is (i, 255 - i, i x 7 cut to a byte), so entry 6 is (6, 249, 42), which the
    // brightness bitmap below relies on.
    for (int i = 0; i < 256; ++i) {
        f.palette[i * 3] = uint8_t(i);
        f.palette[i * 3 + 1] = uint8_t(255 - i);
        f.palette[i * 3 + 2] = uint8_t(i * 7);
    }
    f.palette[5 * 3] = f.palette[5 * 3 + 1] = f.palette[5 * 3 + 2] = 0; // black
    Collection forMask;
    std::copy(std::begin(f.palette), std::end(f.palette), forMask.palette.begin());
    // Two hue changes are built, one with the largest minimum saturation and one with 20000. Each
    // mask is computed from the fixture palette, so it matches what the writer would store.
    for (uint16_t minSaturation : {uint16_t(65535), uint16_t(20000)}) {
        test::FixtureHue hue;
        hue.name = "team " + std::to_string(minSaturation);
        hue.minSaturation = minSaturation;
        HueChange model;
        model.startHue = hue.start;
        model.endHue = hue.end;
        model.minSaturation = hue.minSaturation;
        // computeAffectedMask fills model.mask from forMask's palette and the model's range, and
        // the result is then copied into the fixture's hue.
        computeAffectedMask(forMask, model);
        std::copy(std::begin(model.mask), std::end(model.mask), hue.mask);
        f.hues.push_back(hue);
    }

    // 0: raw 8-bit, 3 x 2.
    Bytes raw8 = bitmapHeader(3, 2, 0x0000, 8, 0, 0);
    // The 3 x 2 rows are [0, 2, 3] and [4, 0, 5]. The two zeros read back as (alpha 0, index 0)
    // and the others with alpha 255.
    for (uint8_t p : {0, 2, 3, 4, 0, 5})
        raw8.u8(p);
    f.bitmaps.push_back({"raw8", raw8});
    // 1: raw 16-bit, 2 x 2: (transparency nibble, index).
    Bytes raw16 = bitmapHeader(2, 2, 0x0010, 16, 1, 0);
    // Each pixel is a transparency nibble then an index, and the alpha reads back as (15 - nibble)
    // x 16, so nibbles 0, 15 and 3 give 240, 0 and 192.
    for (uint8_t p : {0, 7, 15, 8, 3, 9, 0, 1})
        raw16.u8(p);
    f.bitmaps.push_back({"raw16", raw16});
    // 2: run-length 8-bit, 5 x 3, rows padded to even lengths.
    Bytes rle8 = bitmapHeader(5, 3, 0x0044, 8, 0, 0);
    // Each row holds a run count, a pixel count, each run's start and end, the pixel bytes, and
    // then padding to an even length. Row 0 has one run [1, 4) of 3 pixels, so columns 0 and 4 are
    // transparent.
    rle8.be16(1).be16(3).be16(1).be16(4).u8(2).u8(3).u8(4).u8(0); // odd: one pad byte
    rle8.be16(0).be16(0);                                         // all transparent
    // Row 2 has two runs, [0, 1) and [2, 5), with four pixels in all, leaving column 1 as the gap.
    rle8.be16(2).be16(4).be16(0).be16(1).be16(2).be16(5).u8(4).u8(5).u8(6).u8(7);
    f.bitmaps.push_back({"rle8", rle8});
    // 3: run-length 16-bit, 4 x 2.
    Bytes rle16 = bitmapHeader(4, 2, 0x0054, 16, 1, 0);
    // Run [0, 2) has the bytes (nibble 0, index 10) and (5, 11), which give alphas 240 and 160 by
    // the 16-bit rule.
    rle16.be16(1).be16(2).be16(0).be16(2).u8(0).u8(10).u8(5).u8(11);
    // Row 1 is one pixel at [3, 4) with nibble 2, giving alpha 208 at column 3.
    rle16.be16(1).be16(1).be16(3).be16(4).u8(2).u8(12);
    f.bitmaps.push_back({"rle16", rle16});
    // 4: true colour, 2 x 2, blue green red alpha.
    Bytes tc = bitmapHeader(2, 2, 0x0020, 32, 0, 1);
    // The bytes are 1, 14, 27, 40 and so on, so pixel 0 in the file is blue 1, green 14, red 27,
    // alpha 40.
    for (int i = 0; i < 16; ++i)
        tc.u8(uint8_t(i * 13 + 1));
    f.bitmaps.push_back({"truecolour", tc});
    // 5: true colour with mipmaps: 4 x 2, 2 x 1, 1 x 1.
    Bytes mips = bitmapHeader(4, 2, 0x4020, 32, 0, 1);
    // 11 pixels over three levels at 4 bytes each, with values counting down from 200.
    for (int i = 0; i < (8 + 2 + 1) * 4; ++i)
        mips.u8(uint8_t(200 - i));
    f.bitmaps.push_back({"mips", mips});
    // 6: greyscale run-length shadow.
    Bytes shadow = bitmapHeader(3, 1, 0x00C4, 8, 0, 0);
    // One run covers all three pixels, with indexes 10, 20 and 30, each read back opaque.
    shadow.be16(1).be16(3).be16(0).be16(3).u8(10).u8(20).u8(30).u8(0);
    f.bitmaps.push_back({"shadow", shadow});
    // 7: alpha from colour brightness, raw 8-bit; index 5 is black.
    Bytes bright = bitmapHeader(3, 1, 0x0800, 8, 0, 0);
    // The alpha is the brightest component of the entry: index 5 is black and gives 0, 6 is (6,
    // 249, 42) and gives 249, and 0 is (0, 255, 0) and gives 255.
    bright.u8(5).u8(6).u8(0);
    f.bitmaps.push_back({"alpha from colour", bright});

    // Builds a view whose key is reg + (1, -1) and whose carried32 and tail0 are tagged with the
    // bitmap index, so every view's fields are distinct and can be traced.
    auto view = [](uint32_t flags, uint16_t bitmap, int16_t x, int16_t y) {
        test::FixtureView v;
        v.flags = flags;
        v.bitmap = bitmap;
        v.regX = x;
        v.regY = y;
        v.keyX = int16_t(x + 1);
        v.keyY = int16_t(y - 1);
        v.carried32 = 0xCAFE0000u + bitmap;
        v.tail0 = uint8_t(bitmap);
        return v;
    };
    // 65535 in the third view means no bitmap: that view decodes with a null bitmap but keeps its
    // reg x of 5.
    f.views = {view(0x11, 0, 1, 2), view(0x34, 1, -3, 4), view(0x10, 65535, 5, 6),
               view(0x00, 2, 7, 8), view(0x04, 3, 9, 10), view(0x10, 4, 11, 12),
               view(0x10, 5, 13, 14), view(0x10, 7, 15, 16),
               // the mirrored sequence: view 3 mirrors view 1 (bitmap 0 is 3 wide)
               view(0x10, 0, 0, 1), view(0x10, 0, 1, 1), view(0x00, 2, 2, 1), view(0x11, 0, 2, 1)};
    // View 11 mirrors view 9, and the reader rebuilds its reg x as 3 - 1 = 2 from the 3-wide
    // bitmap. The fixture must already hold every other field as view 9 has it for the round trip
    // to be exact.
    f.views[11].keyX = f.views[9].keyX; // a mirror copies everything but x and flag bit 0
    // The third field of each shadow is its y offset and the fourth its bitmap index, with 65535
    // for none. The first shadow uses bitmap 6, the greyscale run-length one.
    f.shadows = {{1, 13107, -26214, 6}, {0, 0, 0, 65535}, {6, -5, 5, 6}, {0, 1, 2, 65535}};
    test::FixtureSequence walk;
    walk.name = "walk";
    walk.flags = 0x02;
    walk.views = 3;
    // Walk has two frames of three views each, with shadows 0 and 1.
    walk.frameViews = {{0, 1, 2}, {3, 4, 5}};
    walk.frameShadows = {0, 1};
    test::FixtureSequence idle;
    idle.name = "idle";
    idle.flags = 0x06;
    idle.views = 2;
    idle.frameViews = {{6, 7}};
    idle.frameShadows = {2};
    // This sequence has no views or frames and decodes with an empty frame list.
    test::FixtureSequence empty;
    empty.name = "empty";
    empty.flags = 0x04;
    test::FixtureSequence mirror;
    mirror.name = "mirrored";
    mirror.flags = 0x03;
    mirror.views = 4;
    mirror.frameViews = {{8, 9, 10, 11}};
    mirror.frameShadows = {3};
    f.sequences = {walk, idle, empty, mirror};
    return f;
}

// Defaults to kUserData and to loading bitmaps, as most tests need.
bool decode(const std::vector<uint8_t>& payload, Collection& out, std::string& error,
            uint32_t userData = kUserData, bool loadBitmaps = true) {
    return decodeCollection(payload.data(), payload.size(), "fixture", userData, loadBitmaps, out,
                            error);
}

// Turns int literals into bytes, so expected pixel lists can be written without casts.
std::vector<uint8_t> pixelsOf(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

TEST(CollectionFile, EveryEncodingRoundTripsByteForByte) {
    // The fixture follows the writer's layout, so any reordered or recomputed field shows up at
    // its first differing byte.
    const std::vector<uint8_t> payload = everyEncoding().build();
    Collection collection;
    std::string error;
    ASSERT_TRUE(decode(payload, collection, error)) << error;
    std::vector<uint8_t> written;
    ASSERT_TRUE(encodeCollection(collection, written, error)) << error;
    ASSERT_EQ(written.size(), payload.size());
    for (size_t i = 0; i < payload.size(); ++i)
        ASSERT_EQ(written[i], payload[i]) << "first difference at payload byte " << i;
}

TEST(CollectionFile, DecodesEveryEncoding) {
    Collection c;
    std::string error;
    ASSERT_TRUE(decode(everyEncoding().build(), c, error)) << error;
    EXPECT_EQ(c.flags, 0x12345678u);
    EXPECT_EQ(c.usageFlags, kUserData);
    EXPECT_EQ(c.name, "fixture");
    // Entry 3 is (3, 252, 21) by the fixture's formula.
    EXPECT_EQ(c.palette[3 * 3], 3);
    EXPECT_EQ(c.palette[3 * 3 + 1], 252);
    ASSERT_EQ(c.bitmapCount(), 8);
    ASSERT_EQ(c.hueChangeCount(), 2);
    EXPECT_EQ(c.hueChanges[1]->nameString(), "team 20000");
    // A hue change keeps its trailing bytes as they were read.
    EXPECT_EQ(c.hueChanges[1]->tail[7], 9);

    struct Expected {
        const char* name;
        uint16_t width, height, flags, pixelSize;
        std::vector<uint8_t> pixels;
    } expected[] = {
        {"raw8", 3, 2, 0x0000, 2, pixelsOf({0, 0, 255, 2, 255, 3, 255, 4, 0, 0, 255, 5})},
        {"raw16", 2, 2, 0x0010, 2, pixelsOf({240, 7, 0, 8, 192, 9, 240, 1})},
        {"rle8", 5, 3, 0x0044, 2,
         pixelsOf({0,        0, 255, 2, 255, 3, 255, 4, 0,   0, /**/ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   /**/ 255, 4, 0,   0, 255, 5, 255, 6, 255, 7})},
        {"rle16", 4, 2, 0x0054, 2,
         pixelsOf({240, 10, 160, 11, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 208, 12})},
        {"truecolour", 2, 2, 0x0000, 4, {}},
        {"mips", 4, 2, 0x4000, 4, {}},
        {"shadow", 3, 1, 0x00C4, 2, pixelsOf({255, 10, 255, 20, 255, 30})},
        // alpha is the brightest component of the entry: entry 5 is black.
        {"alpha from colour", 3, 1, 0x0800, 2, pixelsOf({0, 5, 249, 6, 255, 0})},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const CollectionBitmap& b = *c.bitmaps[i];
        EXPECT_EQ(b.name, expected[i].name);
        EXPECT_EQ(b.width, expected[i].width);
        EXPECT_EQ(b.height, expected[i].height);
        EXPECT_EQ(b.flags, expected[i].flags);
        EXPECT_EQ(b.pixelSize, expected[i].pixelSize);
        if (!expected[i].pixels.empty()) {
            EXPECT_EQ(b.pixels, expected[i].pixels);
        }
    }
    // True colour is held red first; the file holds blue first.
    EXPECT_EQ(c.bitmaps[4]->pixels[0], 27);
    EXPECT_EQ(c.bitmaps[4]->pixels[2], 1);
    // 44 bytes: all three levels are held in memory.
    EXPECT_EQ(c.bitmaps[5]->pixels.size(), size_t((8 + 2 + 1) * 4)) << "mipmap levels are kept";

    ASSERT_EQ(c.sequenceCount(), 4);
    const Sequence& walk = *c.sequences[0];
    EXPECT_EQ(walk.name, "walk");
    ASSERT_EQ(walk.frames.size(), 2u);
    ASSERT_EQ(walk.frames[0].views.size(), 3u);
    EXPECT_EQ(walk.frames[0].views[0].bitmap, c.bitmaps[0].get());
    // carried32 of view 0 is 0xCAFE0000 plus bitmap 0, passed through untouched.
    EXPECT_EQ(walk.frames[0].views[0].record.carried32, 0xCAFE0000u);
    EXPECT_EQ(walk.frames[0].views[1].bitmap, c.bitmaps[1].get());
    EXPECT_EQ(walk.frames[0].views[1].record.regX, -3) << "alternate fields in use";
    EXPECT_EQ(walk.frames[0].views[2].bitmap, nullptr);
    EXPECT_EQ(walk.frames[0].views[2].record.regX, 5);
    // Shadow 0 names bitmap 6.
    EXPECT_EQ(walk.frames[0].shadow.bitmap, c.bitmaps[6].get());
    EXPECT_EQ(walk.frames[0].shadow.record.offsetY, -26214);
    EXPECT_EQ(walk.frames[1].shadow.bitmap, nullptr);
    EXPECT_EQ(walk.header.keySound, 0x736e6431u);
    EXPECT_EQ(walk.header.carried2[2], 13);
    EXPECT_EQ(walk.frames[1].block.carried[2], 23);
    // Extents over views with bitmaps: reg y 2, 4, 8, 10, 12; reg x 1, -3, 7, 9, 11.
    EXPECT_EQ(walk.extents.maxRegY, 12);
    EXPECT_EQ(walk.extents.maxRegX, 11);
    // maxRight is the largest width minus reg x: raw16 is 2 wide with reg x -3, giving 5.
    EXPECT_EQ(walk.extents.maxRight, 2 - (-3));
    // maxBottom is the largest height minus reg y. It peaks at 0 for raw8 (height 2, reg y 2); the
    // other views give negative values.
    EXPECT_EQ(walk.extents.maxBottom, 2 - 2);
    EXPECT_EQ(c.sequences[1]->header.flags, 0x06u);
    EXPECT_TRUE(c.sequences[2]->frames.empty());
    // Mirroring rebuilt view 3 from view 1 and cleared nothing else.
    const FrameView& mirrored = c.sequences[3]->frames[0].views[3];
    // View 3 takes view 1's flags with bit 0 set: 0x10 | 0x01.
    EXPECT_EQ(mirrored.record.flags, 0x11u);
    EXPECT_EQ(mirrored.record.regX, 2);
    // Three of the four views can be edited, since the mirrored one is derived.
    EXPECT_EQ(c.sequences[3]->editableViews(), 3);
}

TEST(CollectionFile, UsageFlagsComeFromTheTagHeader) {
    Fixture f = everyEncoding();
    f.usage = 0x3F;
    Collection c;
    std::string error;
    // The fixture's own usage 0x3F is ignored and the user data argument 0x05 is used instead.
    ASSERT_TRUE(decode(f.build(), c, error, 0x05)) << error;
    EXPECT_EQ(c.usageFlags, 0x05u);
}

TEST(CollectionFile, WithoutBitmapsNoViewRefersToOne) {
    Collection c;
    std::string error;
    // Without bitmaps loaded, no view or shadow may keep pointing at a bitmap.
    ASSERT_TRUE(decode(everyEncoding().build(), c, error, kUserData, false)) << error;
    EXPECT_EQ(c.bitmapCount(), 0);
    for (auto& s : c.sequences)
        for (auto& frame : s->frames) {
            EXPECT_EQ(frame.shadow.bitmap, nullptr);
            for (auto& v : frame.views)
                EXPECT_EQ(v.bitmap, nullptr);
        }
}

TEST(CollectionFile, ColourMapsAlternateGreyscaleFlags) {
    Collection c;
    std::string error;
    ASSERT_TRUE(decode(everyEncoding().build(), c, error, kUsageColorMap)) << error;
    // Under the colour-map usage, the reader marks every odd-indexed bitmap greyscale and leaves
    // the even ones alone.
    for (int i = 0; i < c.bitmapCount(); ++i)
        EXPECT_EQ(bool(c.bitmaps[i]->flags & kBitmapGreyscale), bool(i & 1)) << i;
}

TEST(CollectionFile, EmptyCollectionWritesOneColourTable) {
    Collection c;
    c.name = "empty";
    c.palette[3] = 200;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(encodeCollection(c, payload, error)) << error;
    // 320 bytes of header plus one 2080-byte colour table, and nothing else.
    ASSERT_EQ(payload.size(), 320u + 2080u);
    ByteReader header(payload.data(), payload.size());
    // Section fields are 16 bytes a section from offset 64, starting count, offset, size. Offsets
    // are relative to the end of the 320-byte header.
    EXPECT_EQ(loadBe32(&payload[64]), 1u); // one colour table
    EXPECT_EQ(loadBe32(&payload[68]), 0u); // right after the header
    EXPECT_EQ(loadBe32(&payload[72]), 2080u);
    // The bitmap section (section 2) is empty but still records 2080, the place where it would
    // start.
    EXPECT_EQ(loadBe32(&payload[96 + 4]), 2080u) << "an empty section records where it stands";
    // Bytes 248 and 252 hold the section base, 320, and the length of everything after it.
    EXPECT_EQ(loadBe32(&payload[248]), 320u);
    EXPECT_EQ(loadBe32(&payload[252]), payload.size() - 320);
    Collection back;
    // Decoding gives back the same palette, including the changed byte 3.
    ASSERT_TRUE(decodeCollection(payload.data(), payload.size(), "empty", 6, true, back, error));
    EXPECT_EQ(back.palette, c.palette);
}

TEST(CollectionFile, WriterKeepsEditsAndIndexesRight) {
    Collection c;
    std::string error;
    ASSERT_TRUE(decode(everyEncoding().build(), c, error)) << error;
    // Edit a view that uses the alternate fields, move and delete bitmaps, rename long.
    FrameView& alt = c.sequences[0]->frames[0].views[1];
    alt.record.regX = 42;
    CollectionBitmap* raw16 = c.bitmaps[1].get();
    CollectionBitmap* truecolour = c.bitmaps[4].get();
    // Moving raw16 from 1 to 8 (the count, so after the last) returns its new index 7.
    EXPECT_EQ(c.moveBitmap(raw16, 8), 7);
    // truecolour was at 4 and is now at 3 after the move. Deleting it moves raw16 to 6 and clears
    // the bitmap of view 5.
    c.deleteBitmap(truecolour);
    // 80 characters, written as 63.
    c.bitmaps[0]->name = std::string(80, 'n');
    std::vector<uint8_t> payload;
    ASSERT_TRUE(encodeCollection(c, payload, error)) << error;
    Collection back;
    ASSERT_TRUE(decode(payload, back, error)) << error;
    const FrameView& altBack = back.sequences[0]->frames[0].views[1];
    EXPECT_EQ(altBack.record.regX, 42);
    ASSERT_NE(altBack.bitmap, nullptr);
    EXPECT_EQ(altBack.bitmap->name, "raw16");
    // Index 6: 7 after the move, minus one for the deleted bitmap before it.
    EXPECT_EQ(back.indexOf(altBack.bitmap), 6);
    // That view showed truecolour, which is now deleted, so it reads back with no bitmap.
    EXPECT_EQ(back.sequences[0]->frames[1].views[2].bitmap, nullptr) << "deleted bitmap";
    EXPECT_EQ(back.bitmaps[0]->name, std::string(63, 'n'));
    EXPECT_EQ(back.sequences[0]->frames[0].shadow.bitmap->name, "shadow");
}

TEST(CollectionFile, SixteenBitAlphaKeepsItsUpperNibble) {
    Collection c;
    std::vector<uint8_t> pixels;
    // Pixels (a, 7) for every alpha from 0 to 255 fill a 16 x 16 bitmap.
    for (int a = 0; a < 256; ++a)
        pixels.insert(pixels.end(), {uint8_t(a), uint8_t(7)});
    // The same ramp is tried raw and run-length compressed.
    for (uint16_t flags : {uint16_t(kBitmap16Bit), uint16_t(kBitmap16Bit | kBitmapCompressed)}) {
        c.bitmaps.clear();
        ASSERT_TRUE(c.addBitmap("ramp", flags, 16, 16, 2, pixels));
        std::vector<uint8_t> payload;
        std::string error;
        ASSERT_TRUE(encodeCollection(c, payload, error)) << error;
        Collection back;
        ASSERT_TRUE(decode(payload, back, error)) << error;
        const auto& got = back.bitmaps[0]->pixels;
        for (int a = 0; a < 256; ++a) {
            // Only alpha 0 is a gap in a compressed row; faint pixels keep their index.
            const bool gap = (flags & kBitmapCompressed) && a == 0;
            // Alpha keeps only its upper nibble: 100 reads back as 96 and 255 as 240.
            EXPECT_EQ(got[a * 2], (a / 16) * 16) << a;
            EXPECT_EQ(got[a * 2 + 1], gap ? 0 : 7) << a;
        }
    }
}

TEST(CollectionFile, EightBitTransparencyFollowsIndexZero) {
    Collection c;
    // Opaque index 0 reads back transparent; a transparent index 9 reads back as 0,
    // unless the alpha comes from the colour, where the index is the data.
    const std::vector<uint8_t> pixels = {255, 0, 0, 9, 255, 3, 0, 0};
    ASSERT_TRUE(c.addBitmap("raw", 0, 4, 1, 2, pixels));
    ASSERT_TRUE(c.addBitmap("rle", kBitmapCompressed, 4, 1, 2, pixels));
    ASSERT_TRUE(c.addBitmap("bright", kBitmapAlphaFromColour, 4, 1, 2, pixels));
    ASSERT_TRUE(
        c.addBitmap("bright rle", kBitmapAlphaFromColour | kBitmapCompressed, 4, 1, 2, pixels));
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(encodeCollection(c, payload, error)) << error;
    Collection back;
    ASSERT_TRUE(decode(payload, back, error)) << error;
    // Raw and run-length agree: the opaque index 0 becomes transparent, the transparent index 9
    // loses its index, and (255, 3) survives.
    EXPECT_EQ(back.bitmaps[0]->pixels, pixelsOf({0, 0, 0, 0, 255, 3, 0, 0}));
    EXPECT_EQ(back.bitmaps[1]->pixels, pixelsOf({0, 0, 0, 0, 255, 3, 0, 0}));
    // The palette is black: every alpha is 0, and the indexes survive.
    EXPECT_EQ(back.bitmaps[2]->pixels, pixelsOf({0, 0, 0, 9, 0, 3, 0, 0}));
    EXPECT_EQ(back.bitmaps[3]->pixels, pixelsOf({0, 0, 0, 9, 0, 3, 0, 0}));
}

TEST(CollectionFile, AllTransparentCompressedBitmapWritesEmptyRows) {
    Collection c;
    // 7 x 3 pixels at 2 bytes each is 42 bytes, all transparent.
    ASSERT_TRUE(c.addBitmap("clear", kBitmapCompressed, 7, 3, 2, std::vector<uint8_t>(42, 0)));
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(encodeCollection(c, payload, error)) << error;
    // The directory entry's body offset at 64 and size at 68 are relative to the end of the
    // header, hence the 320.
    const uint32_t directory = 320 + loadBe32(&payload[96 + 4]);
    const uint32_t body = 320 + loadBe32(&payload[directory + 64]);
    // The body is the 52-byte header, 8 more bytes, and one 4-byte row entry per row, with no
    // pixel data.
    EXPECT_EQ(loadBe32(&payload[directory + 68]), 52u + 2 * 4 + 3 * 4);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(loadBe32(&payload[body + 52 + 8 + row * 4]), 0u);
}

TEST(CollectionFile, RefusesCountsThatWouldWrapOntoNone) {
    Collection c;
    // 65535 bitmaps is one more than an index can name, since 65535 means no bitmap.
    for (int i = 0; i < 65535; ++i)
        c.bitmaps.push_back(std::make_unique<CollectionBitmap>(
            CollectionBitmap{"b", std::vector<uint8_t>{255, 2}, 1, 1, 0, 2, 0, nullptr}));
    std::vector<uint8_t> payload;
    std::string error;
    EXPECT_FALSE(encodeCollection(c, payload, error));
    // The message names the largest count allowed, 65534.
    EXPECT_NE(error.find("65534"), std::string::npos);
    c.bitmaps.pop_back();
    EXPECT_TRUE(encodeCollection(c, payload, error)) << error;

    Collection views;
    Sequence* s = views.newSequence("many");
    s->header.viewCount = 65535;
    // 65535 views in one frame are refused the same way.
    s->frames[0].views.resize(65535);
    EXPECT_FALSE(encodeCollection(views, payload, error));
}

TEST(CollectionFile, MipmapFlagNeverPromisesMissingLevels) {
    Fixture f = everyEncoding();
    // Cut the last level off the mipmapped bitmap: the flag goes with it.
    f.bitmaps[5].body.data.resize(f.bitmaps[5].body.size() - 4);
    Collection c;
    std::string error;
    ASSERT_TRUE(decode(f.build(), c, error)) << error;
    // The reader clears the mipmap flag and keeps only level 0: 4 x 2 x 4 = 32 bytes.
    EXPECT_EQ(c.bitmaps[5]->flags & kBitmapMipmaps, 0);
    EXPECT_EQ(c.bitmaps[5]->pixels.size(), 32u);
    // A caller that drops the levels but keeps the flag gets a file without the flag.
    Collection d;
    ASSERT_TRUE(decode(everyEncoding().build(), d, error)) << error;
    // Only level 0's bytes remain while the flag is still set.
    d.bitmaps[5]->pixels.resize(32);
    std::vector<uint8_t> payload;
    ASSERT_TRUE(encodeCollection(d, payload, error)) << error;
    Collection back;
    ASSERT_TRUE(decode(payload, back, error)) << error;
    EXPECT_EQ(back.bitmaps[5]->flags & kBitmapMipmaps, 0);
    EXPECT_EQ(back.bitmaps[5]->pixels, d.bitmaps[5]->pixels);
}

// Offsets into the built payload, for the corruption table.
size_t sectionField(int section, int field) {
    // The section table starts at 64, with 16 bytes per section and 4 per field: sectionField(2,
    // 1) = 64 + 32 + 4 = 100, the bitmap directory's offset.
    return 64 + section * 16 + field * 4;
}

// Each case changes the fixture before it is built, the payload after, or both. placeholder is the
// index of the bitmap expected to read as a placeholder, or -1 when the whole decode must fail.
struct Corruption {
    const char* name;
    std::function<void(Fixture&)> fixture;            // change before building
    std::function<void(std::vector<uint8_t>&)> bytes; // change after building
    int placeholder;                                  // -1: the read fails
};

// The body of the bitmap of that name in a payload, as stored; empty when there is none.
std::vector<uint8_t> bodyOf(const std::vector<uint8_t>& p, const std::string& name) {
    // Section 2 is the bitmap directory, and these are its count and its offset.
    const uint32_t count = loadBe32(&p[sectionField(2, 0)]);
    const uint32_t dir = 320 + loadBe32(&p[sectionField(2, 1)]);
    for (uint32_t i = 0; i < count; ++i) {
        // Each directory entry is 128 bytes: a NUL-terminated name, then the body offset at 64 and
        // its size at 68.
        const uint8_t* entry = &p[dir + i * 128];
        if (std::string(reinterpret_cast<const char*>(entry)) == name) {
            const uint32_t at = 320 + loadBe32(entry + 64);
            return std::vector<uint8_t>(p.begin() + at, p.begin() + at + loadBe32(entry + 68));
        }
    }
    // An empty vector also stands for a bitmap with no body, so callers compare contents rather
    // than test for emptiness.
    return {};
}

TEST(CollectionFile, MalformedPayloadsFailOrBecomePlaceholders) {
    auto setBe32 = [](std::vector<uint8_t>& p, size_t at, uint32_t v) { storeBe32(&p[at], v); };
    auto bitmapBody = [](Fixture& f, int i) -> std::vector<uint8_t>& {
        return f.bitmaps[size_t(i)].body.data;
    };
    // Damage to the header, sections, views or sequences fails the whole read. Damage inside one
    // bitmap's body only turns that bitmap into a placeholder.
    const Corruption cases[] = {
        {"truncated-header", nullptr, [](auto& p) { p.resize(100); }, -1},
        {"no-colour-table", nullptr, [&](auto& p) { setBe32(p, sectionField(0, 0), 0); }, -1},
        {"colour-tables-past-end", nullptr,
         [&](auto& p) { setBe32(p, sectionField(0, 0), 0x7FFFFFFF); }, -1},
        {"hue-offset-past-end", nullptr,
         [&](auto& p) { setBe32(p, sectionField(1, 1), 0xFFFFFFF0); }, -1},
        {"section-base-wraps", nullptr, [&](auto& p) { setBe32(p, 248, 0xFFFFFFFF); }, -1},
        {"views-past-end", nullptr, [&](auto& p) { setBe32(p, sectionField(3, 0), 100000); }, -1},
        {"sequence-body-past-end", nullptr,
         [&](auto& p) {
             const uint32_t dir = 320 + loadBe32(&p[sectionField(4, 1)]);
             // Sequence entry 0's body size, at 68, is made far larger than the payload.
             setBe32(p, dir + 68, 0x00FFFFFF);
         },
         -1},
        {"sequence-frame-count-too-large", nullptr,
         [&](auto& p) {
             const uint32_t dir = 320 + loadBe32(&p[sectionField(4, 1)]);
             const uint32_t body = 320 + loadBe32(&p[dir + 64]);
             // The frame count inside sequence 0's body is set to 500.
             storeBe16(&p[body + 10], 500);
         },
         -1},
        {"frames-shared-many-times",
         [](Fixture& f) {
             // Sixty sequence entries that all name one body of 200 frames x 100 views:
             // 1.2 million views from a payload of 40 kB.
             test::FixtureSequence big;
             big.name = "big";
             big.flags = 0x02;
             big.views = 100;
             // Every view and shadow index is 65535 (none), so each frame costs little to store.
             big.frameViews.assign(200, std::vector<uint16_t>(100, 65535));
             big.frameShadows.assign(200, 65535);
             test::FixtureSequence none;
             none.name = "none";
             f.sequences.assign(59, none);
             f.sequences.push_back(big);
         },
         [&](auto& p) {
             const uint32_t dir = 320 + loadBe32(&p[sectionField(4, 1)]);
             const uint32_t count = loadBe32(&p[sectionField(4, 0)]);
             // The last entry belongs to big. Its offset and size, 8 bytes at 64, are copied over
             // every other entry so that all 60 name one body, and the read must refuse rather
             // than expand them all.
             const uint32_t last = dir + (count - 1) * 128;
             for (uint32_t i = 0; i + 1 < count; ++i)
                 std::memcpy(&p[dir + i * 128 + 64], &p[last + 64], 8);
         },
         -1},
        {"view-index-out-of-range", [](Fixture& f) { f.sequences[0].frameViews[0][1] = 12; },
         nullptr, -1},
        {"shadow-index-out-of-range", [](Fixture& f) { f.sequences[1].frameShadows[0] = 4; },
         nullptr, -1},
        {"bitmap-body-past-end", nullptr,
         [&](auto& p) {
             const uint32_t dir = 320 + loadBe32(&p[sectionField(2, 1)]);
             // Bitmap 3's body size is set past the payload. Unlike damage inside a body, this
             // fails the whole read.
             setBe32(p, dir + 128 * 3 + 68, 0x10000000);
         },
         -1},
        {"bitmap-shorter-than-header", [&](Fixture& f) { bitmapBody(f, 0).resize(40); }, nullptr,
         0},
        {"bitmap-zero-width", [&](Fixture& f) { storeBe16(&bitmapBody(f, 1)[0], 0); }, nullptr, 1},
        {"bitmap-negative-height", [&](Fixture& f) { storeBe16(&bitmapBody(f, 2)[2], 0xFFFE); },
         nullptr, 2},
        {"bitmap-bad-pixel-code", [&](Fixture& f) { storeBe16(&bitmapBody(f, 0)[14], 3); }, nullptr,
         0},
        {"bitmap-depth-mismatch", [&](Fixture& f) { storeBe16(&bitmapBody(f, 1)[8], 8); }, nullptr,
         1},
        {"bitmap-row-table-too-long", [&](Fixture& f) { storeBe16(&bitmapBody(f, 2)[2], 400); },
         nullptr, 2},
        {"raw-pixels-truncated", [&](Fixture& f) { bitmapBody(f, 0).pop_back(); }, nullptr, 0},
        {"run-past-row-end", [&](Fixture& f) { storeBe16(&bitmapBody(f, 2)[52 + 8 + 6], 6); },
         nullptr, 2},
        {"run-backwards", [&](Fixture& f) { storeBe16(&bitmapBody(f, 2)[52 + 8 + 4], 4); }, nullptr,
         2},
        {"run-pixel-count-mismatch",
         [&](Fixture& f) { storeBe16(&bitmapBody(f, 2)[52 + 8 + 2], 2); }, nullptr, 2},
        {"run-count-negative", [&](Fixture& f) { storeBe16(&bitmapBody(f, 3)[52 + 4], 0x8000); },
         nullptr, 3},
        {"rle-rows-truncated", [&](Fixture& f) { bitmapBody(f, 3).resize(52 + 4 + 12); }, nullptr,
         3},
        {"truecolour-truncated", [&](Fixture& f) { bitmapBody(f, 4).resize(52 + 8); }, nullptr, 4},
        {"truecolour-bad-depth", [&](Fixture& f) { storeBe16(&bitmapBody(f, 4)[8], 24); }, nullptr,
         4},
        {"truecolour-bad-marker", [&](Fixture& f) { storeBe16(&bitmapBody(f, 4)[16], 2); }, nullptr,
         4},
        {"bitmap-too-large",
         [&](Fixture& f) {
             // 32767 x 32767 is beyond the allowed side, so the body is not decoded.
             storeBe16(&bitmapBody(f, 2)[0], 32767);
             storeBe16(&bitmapBody(f, 2)[2], 32767);
         },
         nullptr, 2},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = everyEncoding();
        if (c.fixture)
            c.fixture(f);
        // Fixture changes happen before the build, so the layout stays consistent; byte changes
        // are applied after it.
        std::vector<uint8_t> payload = f.build();
        if (c.bytes)
            c.bytes(payload);
        Collection collection;
        std::string error;
        const bool ok = decode(payload, collection, error);
        if (c.placeholder < 0) {
            EXPECT_FALSE(ok);
            // A failure of the whole read names the collection, passed in as "fixture".
            EXPECT_NE(error.find("'fixture'"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        const CollectionBitmap& b = *collection.bitmaps[size_t(c.placeholder)];
        // The placeholder is 256 x 256 and paletted, whatever the damaged header said.
        EXPECT_EQ(b.width, 256);
        EXPECT_EQ(b.height, 256);
        EXPECT_EQ(b.pixelSize, 2);
        EXPECT_EQ(b.name, f.bitmaps[size_t(c.placeholder)].name);
        ASSERT_EQ(b.pixels.size(), 256u * 256 * 2);
        // Squares of 16: (0,0) dark, (16,0) light; light is nearest white among 1-255.
        EXPECT_EQ(b.pixels[0], 255);
        EXPECT_NE(b.pixels[1], b.pixels[16 * 2 + 1]);
        // It writes back the damaged body as it was read (mirrored views of it are
        // recomputed from the placeholder's size, as for any bitmap).
        EXPECT_EQ(collection.unreadBitmapCount(), 1);
        std::vector<uint8_t> again;
        ASSERT_TRUE(encodeCollection(collection, again, error)) << error;
        // The placeholder writes back the body bytes exactly as the fixture built them.
        EXPECT_TRUE(bodyOf(again, b.name) == f.bitmaps[size_t(c.placeholder)].body.data);
    }
}

TEST(CollectionFile, AnUnreadBodyIsKeptUntilItsBitmapIsReplacedEditedOrDeleted) {
    Fixture f = everyEncoding();
    // Bitmap 2 (rle8) gets a 32767 x 32767 header, so it reads as a placeholder holding its unread
    // body.
    storeBe16(&f.bitmaps[2].body.data[0], 32767);
    storeBe16(&f.bitmaps[2].body.data[2], 32767);
    const std::vector<uint8_t> damaged = f.bitmaps[2].body.data;
    const std::vector<uint8_t> payload = f.build();
    const std::string name = f.bitmaps[2].name;
    struct Case {
        const char* what;
        std::function<void(Collection&)> edit;
        bool kept;       // the damaged body is written back
        int unreadAfter; // placeholders that keep a body after the edit
        const char* nameAfter;
    } cases[] = {
        {"untouched", [](Collection&) {}, true, 1, nullptr},
        {"renamed and moved",
         [](Collection& c) {
             c.bitmaps[2]->name = "renamed";
             // Renaming and moving keep the body, which is written back under the new name.
             c.moveBitmap(c.bitmaps[2].get(), 0);
         },
         true, 1, "renamed"},
        {"merged with an identical placeholder of another body",
         [&](Collection& c) {
             auto twin = std::make_unique<CollectionBitmap>();
             twin->name = "twin";
             twin->width = c.bitmaps[2]->width;
             twin->height = c.bitmaps[2]->height;
             twin->flags = c.bitmaps[2]->flags;
             twin->pixels = c.bitmaps[2]->pixels;
             // The copy has one extra byte, so the twin's pixels, size and flags match but its
             // body differs.
             auto body = std::make_shared<CollectionBitmap::UnreadBody>(*c.bitmaps[2]->unread);
             body->bytes.push_back(7);
             twin->unread = std::move(body);
             c.bitmaps.push_back(std::move(twin));
             // Bitmaps that look alike but hold different unread bodies are not merged, so both
             // bodies survive.
             EXPECT_EQ(c.mergeIdenticalBitmaps(), 0);
         },
         true, 2, nullptr},
        {"pixels edited", [](Collection& c) { c.bitmaps[2]->pixels[0] = 0; }, false, 0, nullptr},
        {"replaced",
         [](Collection& c) {
             auto other = std::make_unique<CollectionBitmap>();
             other->name = "replacement";
             other->width = other->height = 1;
             other->pixels = {255, 4};
             c.replaceBitmap(c.bitmaps[2].get(), std::move(other));
         },
         false, 0, "replacement"},
        {"deleted", [](Collection& c) { c.deleteBitmap(c.bitmaps[2].get()); }, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Collection collection;
        std::string error;
        ASSERT_TRUE(decode(payload, collection, error)) << error;
        ASSERT_EQ(collection.unreadBitmapCount(), 1);
        c.edit(collection);
        EXPECT_EQ(collection.unreadBitmapCount(), c.unreadAfter);
        std::vector<uint8_t> written;
        ASSERT_TRUE(encodeCollection(collection, written, error)) << error;
        // A case that renames the bitmap looks its body up under the new name.
        const std::vector<uint8_t> body = bodyOf(written, c.nameAfter ? c.nameAfter : name);
        // kept is true when the damaged bytes are written back; after a pixel edit, a replace or a
        // delete they are not.
        EXPECT_EQ(body == damaged, c.kept);
        Collection back;
        // Whatever was written must still decode.
        ASSERT_TRUE(decode(written, back, error)) << error;
    }
}

TEST(Collection, PlaceholderPicksNearestColours) {
    std::array<uint8_t, 768> palette{};
    // Entries stay zero unless set, so every entry from 1 to 255 other than 3, 7 and 9 is black.
    palette[7 * 3] = palette[7 * 3 + 1] = palette[7 * 3 + 2] = 250; // near white
    palette[9 * 3] = palette[9 * 3 + 1] = palette[9 * 3 + 2] = 255; // white: exact
    palette[3 * 3] = 1;                                             // entry 1 is black
    // false asks for a paletted placeholder: alpha then index per pixel, laid out in 16-pixel
    // squares.
    const auto pixels = placeholderPixels(palette, 32, 32, false);
    EXPECT_EQ(pixels[1], 1);          // (0, 0): dark, the lowest black entry among 1-255
    EXPECT_EQ(pixels[16 * 2 + 1], 9); // (16, 0): light
    // (16, 16) is dark again, because the squares alternate like a chessboard.
    EXPECT_EQ(pixels[(16 * 32 + 16) * 2 + 1], 1);
    const auto grey = placeholderPixels(palette, 32, 32, true);
    // The greyscale form stores the grey level itself as the index, 0 for dark and 255 for light.
    EXPECT_EQ(grey[1], 0);
    EXPECT_EQ(grey[16 * 2 + 1], 255);
}

TEST(Collection, MoveReplaceAndDeleteKeepReferences) {
    Collection c;
    for (const char* name : {"a", "b", "c", "d"})
        c.addBitmap(name, 0, 1, 1, 2, {255, 2});
    Sequence* s = c.newSequence("seq");
    // A new sequence's first view starts at reg (20, 60).
    EXPECT_EQ(s->frames[0].views[0].record.regX, 20);
    EXPECT_EQ(s->frames[0].views[0].record.regY, 60);
    EXPECT_EQ(s->frames[0].views[0].record.carried[1], 65535);
    CollectionBitmap* b = c.bitmaps[1].get();
    s->frames[0].views[0].bitmap = b;
    s->frames[0].shadow.bitmap = b;
    // Moving: the target counts positions before the removal.
    EXPECT_EQ(c.moveBitmap(b, 1), -1);
    // Target 3 counts positions before removal, so b lands between c and d, at index 2.
    EXPECT_EQ(c.moveBitmap(b, 3), 2);
    EXPECT_EQ(c.indexOf(b), 2);
    EXPECT_EQ(c.moveBitmap(b, 0), 0);
    EXPECT_EQ(s->frames[0].views[0].bitmap, b);
    auto replacement = std::make_unique<CollectionBitmap>();
    replacement->name = "b2";
    replacement->width = replacement->height = 1;
    replacement->pixels = {255, 3};
    CollectionBitmap* r = replacement.get();
    // The replacement takes b's index and every reference to b.
    c.replaceBitmap(b, std::move(replacement));
    EXPECT_EQ(c.indexOf(r), 0);
    EXPECT_EQ(s->frames[0].views[0].bitmap, r);
    EXPECT_EQ(s->frames[0].shadow.bitmap, r);
    c.deleteBitmap(r);
    EXPECT_EQ(s->frames[0].views[0].bitmap, nullptr);
    EXPECT_EQ(s->frames[0].shadow.bitmap, nullptr);
    EXPECT_EQ(c.bitmapCount(), 3);
    // An index out of range in either direction gives nullptr.
    EXPECT_EQ(c.bitmapAt(3), nullptr);
    EXPECT_EQ(c.bitmapAt(-1), nullptr);
    // Bitmaps with mipmaps count their levels; a wrong byte count is refused.
    EXPECT_TRUE(c.addBitmap("m", kBitmapMipmaps, 4, 2, 4, std::vector<uint8_t>(44)));
    EXPECT_FALSE(c.addBitmap("m", kBitmapMipmaps, 4, 2, 4, std::vector<uint8_t>(32)));
    HueChange* h = c.newHueChange("team");
    // Start and end are 65536/3 and 2 x 65536/3 rounded (21846 and 43691). The median, 32769, is
    // their mean rounded up.
    EXPECT_EQ(h->startHue, 21846);
    EXPECT_EQ(h->endHue, 43691);
    EXPECT_EQ(h->medianHue, 32769);
    EXPECT_EQ(c.indexOf(h), 0);
    // Nothing refers to bitmap 0 any more, so its used count is 0.
    c.markUsedBitmaps();
    EXPECT_EQ(c.bitmaps[0]->used, 0u);
}

TEST(HueChange, ConversionsAndMask) {
    const Hsv red = rgbToHsv({65535, 0, 0, 0});
    EXPECT_EQ(red.h, 0);
    EXPECT_EQ(red.s, 65535);
    EXPECT_EQ(red.v, 65535);
    const Hsv blue = rgbToHsv({0, 0, 65535, 0});
    // 65536 x 4 / 6 = 43690.67, stored truncated.
    EXPECT_EQ(blue.h, 43690); // 4/6 of a turn, truncated
    const Rgb16 back = hsvToRgb(blue);
    EXPECT_LE(back.red, 1);
    EXPECT_GE(back.blue, 65534);
    // start greater than end makes the range wrap through 0, so 10 lies inside 60000..100.
    EXPECT_TRUE(hueInRange(10, 60000, 100)) << "wrapping range";
    // The end value itself is outside the range.
    EXPECT_FALSE(hueInRange(100, 60000, 100));
    Collection c;
    c.palette[3 * 3] = 255;     // entry 3 red
    c.palette[4 * 3 + 2] = 255; // entry 4 blue
    c.palette[5 * 3 + 0] = 128; // entry 5 grey: no saturation
    c.palette[5 * 3 + 1] = 128;
    c.palette[5 * 3 + 2] = 128;
    HueChange h;
    h.startHue = 40000;
    h.endHue = 50000;
    // Red (hue 0) is outside 40000-50000 and grey has no saturation, so only the blue entry 4 (hue
    // 43690) is marked.
    computeAffectedMask(c, h);
    // Bit i of mask[0] stands for palette entry i.
    EXPECT_EQ(h.mask[0], 1 << 4);
}

} // namespace
} // namespace kel

namespace kel {
namespace {

// KEL_WRITE_FUZZ_SEEDS=fuzz/collections/corpus writes the fuzzers' seeds from these
// fixtures; without it the test does nothing.
TEST(FuzzSeeds, CollectionPayloads) {
    const char* root = std::getenv("KEL_WRITE_FUZZ_SEEDS");
    if (!root)
        GTEST_SKIP() << "KEL_WRITE_FUZZ_SEEDS is not set";
    const std::string folder = std::string(root) + "/collection/";
    std::filesystem::create_directories(folder);
    // Each seed is the raw payload in a binary file under the collection subfolder.
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("every-encoding", everyEncoding().build());
    Collection empty;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(encodeCollection(empty, payload, error));
    write("empty", payload);
}

} // namespace
} // namespace kel

namespace kel {
namespace {

TEST(Collection, MergeIdenticalBitmapsKeepsTheLowestAndRedirects) {
    Collection c;
    auto add = [&](const char* name, uint8_t index, uint16_t flags = 0) {
        // Each bitmap is 2 x 1, with the given index in its first pixel and index 3 in its second.
        return c.addBitmap(name, flags, 2, 1, 2, {255, index, 255, 3});
    };
    add("a", 5);
    add("b", 6);
    add("c", 7);
    CollectionBitmap* d = add("d", 6); // same as b
    add("e", 6, kBitmapCompressed);    // same pixels, other flags: kept
    CollectionBitmap* f = add("f", 5); // same as a
    Sequence* s = c.newSequence("s");
    s->frames[0].views[0].bitmap = d;
    s->frames[0].shadow.bitmap = f;
    // d is merged into b and f into a, keeping the lower index each time. e differs in its flags,
    // so it stays.
    EXPECT_EQ(c.mergeIdenticalBitmaps(), 2);
    ASSERT_EQ(c.bitmapCount(), 4);
    // References to the merged copies now point at the kept ones.
    EXPECT_EQ(s->frames[0].views[0].bitmap->name, "b");
    EXPECT_EQ(s->frames[0].shadow.bitmap->name, "a");
    EXPECT_EQ(c.bitmaps[3]->name, "e");
    // A second pass finds nothing more to merge.
    EXPECT_EQ(c.mergeIdenticalBitmaps(), 0);
}

} // namespace
} // namespace kel

namespace kel {
namespace {

TEST(CollectionFile, TagFilesAndOpenFiles) {
    const test::TempFolder temp("collections-tag");
    const std::string& folder = temp.path();
    Collection c;
    std::string error;
    ASSERT_TRUE(decode(everyEncoding().build(), c, error)) << error;
    c.usageFlags = 0x21;
    TagHeader header;
    sanitizeTagName("fixture", header);
    // The tag header is given the collection group and a four-character tag code before writing.
    prepareTagFileHeader(header, kGroupCollection, makeTagCode("fixt"));
    ASSERT_TRUE(writeCollectionFile(folder + "fixture", header, c, error)) << error;
    TagHeader back;
    Collection read;
    ASSERT_TRUE(readCollectionFile(folder + "fixture", back, read, error)) << error;
    EXPECT_EQ(back.group, kGroupCollection);
    // The tag header read back reports version 4.
    EXPECT_EQ(back.version, 4);
    EXPECT_EQ(back.userData, 0x21u);
    EXPECT_EQ(read.name, "fixture");
    EXPECT_EQ(read.bitmapCount(), 8);

    // The open-file form: the payload at the header's offset, its size checked first.
    std::FILE* file = std::fopen((folder + "fixture").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Collection again;
    // Reads the payload from an already open file at the header's offset and size.
    EXPECT_TRUE(readCollection(file, back, again, true, error)) << error;
    TagHeader lying = back;
    // A size far past the end of the file is refused with "truncated" in the error.
    lying.size = 0x7FFFFFF0;
    EXPECT_FALSE(readCollection(file, lying, again, true, error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    std::fclose(file);
    std::FILE* out = std::fopen((folder + "raw").c_str(), "wb+");
    ASSERT_NE(out, nullptr);
    TagHeader rawHeader;
    // Writing at offset 64 of a fresh file, the writer fills in the header's group and user data.
    rawHeader.offset = 64;
    EXPECT_TRUE(writeCollection(out, rawHeader, c, error)) << error;
    std::fclose(out);
    EXPECT_EQ(rawHeader.group, kGroupCollection);
    EXPECT_EQ(rawHeader.userData, 0x21u);
    const std::vector<uint8_t> tagFile = temp.read("fixture"), raw = temp.read("raw");
    ASSERT_EQ(raw.size(), tagFile.size());
    // From byte 64 on, the raw write and the tag file hold the same bytes.
    EXPECT_TRUE(std::equal(raw.begin() + 64, raw.end(), tagFile.begin() + 64));
}

} // namespace
} // namespace kel

namespace kel {
namespace {

TEST(HueChange, DegreesAndSaturationFields) {
    struct Case {
        int degrees;
        uint16_t stored;
    } cases[] = {{-5, 0}, {0, 0}, {1, 182}, {180, 32768}, {359, 65353}, {360, 65535}, {400, 65535}};
    for (const Case& c : cases)
        EXPECT_EQ(hueFromDegrees(c.degrees), c.stored) << c.degrees;
    // 65535 maps back to 359, not 360.
    EXPECT_EQ(degreesFromHue(65535), 359);
    EXPECT_EQ(degreesFromHue(hueFromDegrees(90)), 90);
    // 0 percent becomes 1, not 0, and 50 percent becomes 32768.
    EXPECT_EQ(minSaturationFromPercent(0), 1);
    EXPECT_EQ(minSaturationFromPercent(50), 32768);
    EXPECT_EQ(minSaturationFromPercent(100), 65535);
    EXPECT_EQ(percentFromMinSaturation(65535), 100);
    EXPECT_EQ(percentFromMinSaturation(minSaturationFromPercent(37)), 37);
}

TEST(HueChange, PreviewAppliesSwitchedOnChangesOnly) {
    Collection c;
    c.palette[3 * 3] = 200;     // entry 3: red
    c.palette[4 * 3 + 2] = 200; // entry 4: blue, outside the range
    HueChange* h = c.newHueChange("team");
    // Start above end makes the range wrap through 0 and cover the reds.
    h->startHue = 60000; // reds, wrapping through 0
    h->endHue = 5000;
    h->medianHue = 0;
    h->minSaturation = 1000;
    h->replacement[1] = 255 * 256; // pure green
    // tail[0] is the on switch; while it is 0 the preview equals the palette.
    EXPECT_EQ(previewPalette(c), c.palette) << "switch off: nothing changes";
    h->tail[0] = 1;
    const auto preview = previewPalette(c);
    // The red entry 3 turns green at about the same strength, while the blue entry 4 lies outside
    // the range and keeps its values.
    EXPECT_LE(preview[3 * 3], 1);
    EXPECT_GE(preview[3 * 3 + 1], 198);
    EXPECT_EQ(preview[4 * 3 + 2], 200);
    EXPECT_EQ(preview[4 * 3 + 1], 0);
}

// ---- Read-back of a save ----

// Encodes c (as a save does, which rebuilds derived fields in c) and decodes the result
// as opening does.
void saveAndReadBack(Collection& c, Collection& back) {
    std::vector<uint8_t> payload;
    std::string error;
    // An ASSERT inside a void helper only returns from the helper, so the caller goes on comparing
    // whatever back holds.
    ASSERT_TRUE(encodeCollection(c, payload, error)) << error;
    // The usage flags travel in the tag header's user data.
    ASSERT_TRUE(decodeCollection(payload.data(), payload.size(), "fixture", c.usageFlags, true,
                                 back, error))
        << error;
}

TEST(CollectionReadBack, WhatTheWriterNormalisesReadsBackAsSaved) {
    Collection c;
    std::string error;
    ASSERT_TRUE(decode(everyEncoding().build(), c, error)) << error;
    // Edits whose stored form differs from what the editor holds: the comparison takes
    // the writer's and reader's rules into account and finds no difference.
    c.bitmaps[0]->name = std::string(70, 'n'); // cut to 63 characters
    c.bitmaps[0]->pixels[2] = 77;              // raw 8-bit: any alpha reads back as 255
    c.bitmaps[0]->pixels[5] = 0;               // ... and index 0 as transparent
    c.bitmaps[0]->pixels[4] = 255;
    c.bitmaps[1]->pixels[0] = 100; // 16-bit: alpha in steps of 16
    c.bitmaps[2]->pixels[2] = 0;   // run-length: transparent drops its index
    c.bitmaps[2]->pixels[3] = 9;
    c.bitmaps[3]->flags |= 0x0001;    // a bit the reader masks off
    c.hueChanges[0]->reserved[2] = 5; // reserved: written as zero
    c.sequences[0]->frames[0].views[1].record.reserved1[3] = 1;
    c.sequences[0]->header.frameCount = 9;              // the writer counts the frames
    c.sequences[1]->header.flags |= kSequenceMirroring; // and the reader drops "No Rotation"
    Collection back;
    saveAndReadBack(c, back);
    // collectionDifference returns an empty string when the two collections agree under the
    // writer's and reader's rules.
    EXPECT_EQ(collectionDifference(c, back), "");
}

TEST(CollectionReadBack, TheFirstDifferenceIsNamedInWords) {
    struct Case {
        const char* what;
        std::function<void(Collection&)> change; // applied to what was read back
        const char* words;
    } cases[] = {
        {"palette", [](Collection& b) { b.palette[7 * 3 + 1] ^= 1; },
         "colour table entry 7: green 248 read back as 249"},
        {"usage", [](Collection& b) { b.usageFlags = 0x6; }, "usage flags 0x21 read back as 0x6"},
        {"width", [](Collection& b) { b.bitmaps[1]->width = 3; },
         "bitmap 1 'raw16': width 2 read back as 3"},
        {"flags", [](Collection& b) { b.bitmaps[2]->flags &= ~kBitmapCompressed; },
         "bitmap 2 'rle8': flags 0x44 read back as 0x40"},
        {"pixel", [](Collection& b) { b.bitmaps[3]->pixels[1] = 99; },
         "bitmap 3 'rle16': pixel (0, 0) alpha 240 index 10 read back as alpha 240 index 99"},
        {"true colour", [](Collection& b) { b.bitmaps[4]->pixels[6] ^= 1; },
         "bitmap 4 'truecolour': pixel byte 6 (pixel 1) 53 read back as 52"},
        {"count", [](Collection& b) { b.hueChanges.pop_back(); }, "2 hue changes read back as 1"},
        {"hue change", [](Collection& b) { b.hueChanges[1]->endHue += 1; },
         "hue change 1 'team 20000': end hue 10000 read back as 10001"},
        {"registration", [](Collection& b) { b.sequences[0]->frames[1].views[2].record.regX += 1; },
         "sequence 0 'walk': frame 1: view 2: registration x 11 read back as 12"},
        {"view's bitmap",
         [](Collection& b) { b.sequences[0]->frames[0].views[0].bitmap = nullptr; },
         "sequence 0 'walk': frame 0: view 0: bitmap 0 read back as no bitmap"},
        {"shadow", [](Collection& b) { b.sequences[1]->frames[0].shadow.record.offsetY = 4; },
         "sequence 1 'idle': frame 0: shadow y 5 read back as 4"},
        {"sequence header", [](Collection& b) { b.sequences[3]->header.ticksPerFrame = 3; },
         "sequence 3 'mirrored': ticks per frame 4 read back as 3"},
    };
    for (const Case& c : cases) {
        Collection saved, back;
        std::string error;
        ASSERT_TRUE(decode(everyEncoding().build(), saved, error)) << error;
        // Each case starts from a clean save and read-back, then changes one field of what was
        // read back, so the reported difference is exactly that change.
        saveAndReadBack(saved, back);
        c.change(back);
        // The words name the item with its index and name, the field, and both values; for palette
        // entry 7, green is 255 - 7 = 248.
        EXPECT_EQ(collectionDifference(saved, back), c.words) << c.what;
    }
}

TEST(CollectionReadBack, ABitmapThatReadsBackAsAPlaceholderIsNamed) {
    // What reopening did to a bitmap the reader refuses: a placeholder of 256 x 256.
    Collection saved;
    // 5000 wide is larger than a bitmap may be, which stands for a bitmap that reopens as a
    // placeholder.
    saved.addBitmap("walk 3", 0, 5000, 1, 2, std::vector<uint8_t>(5000 * 2, 255));
    Collection back;
    auto placeholder = std::make_unique<CollectionBitmap>();
    placeholder->name = "walk 3";
    placeholder->width = placeholder->height = 256;
    placeholder->pixels.assign(256 * 256 * 2, 255);
    // The unread body marks this as a placeholder, and the first difference reported is its width.
    placeholder->unread = std::make_shared<CollectionBitmap::UnreadBody>();
    back.bitmaps.push_back(std::move(placeholder));
    EXPECT_EQ(collectionDifference(saved, back), "bitmap 0 'walk 3': width 5000 read back as 256");
}

TEST(CollectionLimits, TheWriterTheReaderAndTheImportersShareOneTable) {
    // The largest bitmap the table allows, as sparse as a run-length body can be, reads
    // back as saved: the reader's decoding budget never refuses what the table allows.
    Collection c;
    const uint32_t side = kCollectionLimits.bitmapSide;
    // A side of 4096 with every pixel transparent makes the run-length rows hold no pixels, so the
    // body is as small as possible while the decoded size is the largest allowed.
    ASSERT_NE(c.addBitmap("widest", kBitmapCompressed, uint16_t(side), 3, 2,
                          std::vector<uint8_t>(size_t(side) * 3 * 2, 0)),
              nullptr);
    ASSERT_NE(c.addBitmap("tallest", kBitmapCompressed, 1, uint16_t(side), 2,
                          std::vector<uint8_t>(size_t(side) * 2, 0)),
              nullptr);
    Collection back;
    saveAndReadBack(c, back);
    EXPECT_EQ(collectionDifference(c, back), "");
    // Both bitmaps read back decoded, not as placeholders.
    EXPECT_EQ(back.unreadBitmapCount(), 0);

    // One pixel more a side is refused by the writer, naming the limit.
    c.addBitmap("too wide", 0, uint16_t(side + 1), 1, 2, std::vector<uint8_t>((side + 1) * 2, 255));
    std::vector<uint8_t> payload;
    std::string error;
    EXPECT_FALSE(encodeCollection(c, payload, error));
    EXPECT_NE(error.find("Bitmap 2 'too wide' cannot be saved: It is 4097 x 1 pixels; a bitmap "
                         "may be at most 4096 x 4096 pixels."),
              std::string::npos)
        << error;

    EXPECT_EQ(bitmapSizeProblem(4096, 4096), "");
    EXPECT_EQ(bitmapSizeProblem(5000, 5000),
              "The image is 5000 x 5000 pixels; a bitmap may be at most 4096 x 4096 pixels.");
    // A zero side is a problem too.
    EXPECT_NE(bitmapSizeProblem(0, 1), "");
    // The bitmaps of a collection together: 16 bitmaps of 4096 x 4096 fill 512 MiB.
    EXPECT_EQ(bitmapBytesProblem(Collection(), kCollectionLimits.bitmapBytes), "");
    EXPECT_EQ(bitmapBytesProblem(Collection(), kCollectionLimits.bitmapBytes + 1),
              "The collection's bitmaps would take 513 MiB; a collection may hold at most 512 MiB "
              "of bitmaps.");
}

TEST(CollectionReadBack, APlantedWriterFaultIsCaughtAndTheOldFileStays) {
    test::TempFolder dir("collection-readback");
    const std::string path = dir.path() + "units";
    Collection c;
    std::string error;
    ASSERT_TRUE(decode(everyEncoding().build(), c, error)) << error;
    TagHeader header;
    sanitizeTagName("units", header);
    prepareTagFileHeader(header, kGroupCollection, makeTagCode("unit"));
    ASSERT_TRUE(writeCollectionFile(path, header, c, error)) << error;
    const std::vector<uint8_t> before = dir.read("units");
    // This flips a bit in entry 3's red, so a successful save would change the file.
    c.palette[9] ^= 0x40;
    // Byte 352 of the payload is the high byte of colour table entry 0's red.
    ::setenv("KEL_TEST_TRACE", (dir.path() + "trace").c_str(), 1);
    ::setenv("KEL_TEST_CORRUPT_SAVE", "352", 1);
    // With the variable set, the writer alters payload byte 352. The save reads its result back,
    // compares it with the collection, and refuses when they differ.
    const bool written = writeCollectionFile(path, header, c, error);
    ::unsetenv("KEL_TEST_CORRUPT_SAVE");
    ::unsetenv("KEL_TEST_TRACE");
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("'units': it would not read back as it was written (colour table entry 0: "
                         "red 0 read back as 255); its file was left as it was"),
              std::string::npos)
        << error;
    // The file keeps its old bytes.
    EXPECT_EQ(dir.read("units"), before);
    size_t files = 0;
    for ([[maybe_unused]] const auto& file : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left";
    // Without the fault the same save goes through.
    ASSERT_TRUE(writeCollectionFile(path, header, c, error)) << error;
    EXPECT_NE(dir.read("units"), before);
}

} // namespace
} // namespace kel
