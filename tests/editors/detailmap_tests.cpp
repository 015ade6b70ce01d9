/*
 * Tests the detail-map data code and the files around it: how each quad of the grid is split into
 * two triangles, the run coding of values, the 32-bit layer words built from a triangle's values,
 * and the reading and writing of the detail map tag in its two versions. Further tests cover the
 * mesh tag a detail map must match in size, the wave settings read from a media tag, and the
 * colour table files that hold the highlight colours, including where they are saved when the
 * program's folder cannot be written. Payload offsets are built by hand so each test pins the
 * layout it checks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/bytereader.h"
#include "base/fileutil.h"
#include "editors/detailmap.h"
#include "editors/mesh.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"

#include <unistd.h>

namespace kel {
namespace {

// Corners are coded as dx + 2 * dy, so 0, 1, 2 and 3 are V00, V10, V01 and V11. Quad (0, 0) splits
// along V00-V11 and its neighbour (1, 0) along V10-V01, so the diagonal flips from one quad to the
// next.
TEST(Triangulation, DiagonalAlternatesLikeACheckerboard) {
    const QuadTriangles q00 = quadTriangles(0, 0); // V00-V11
    EXPECT_EQ(q00.corner[0][0].dx + 2 * q00.corner[0][0].dy, 0);
    EXPECT_EQ(q00.corner[0][1].dx + 2 * q00.corner[0][1].dy, 2); // V01
    EXPECT_EQ(q00.corner[0][2].dx + 2 * q00.corner[0][2].dy, 3); // V11
    EXPECT_EQ(q00.corner[1][1].dx + 2 * q00.corner[1][1].dy, 3); // V11
    EXPECT_EQ(q00.corner[1][2].dx + 2 * q00.corner[1][2].dy, 1); // V10
    const QuadTriangles q10 = quadTriangles(1, 0);               // V10-V01
    EXPECT_EQ(q10.corner[0][2].dx + 2 * q10.corner[0][2].dy, 1);
    EXPECT_EQ(q10.corner[1][0].dx + 2 * q10.corner[1][0].dy, 1);
    EXPECT_EQ(q10.corner[1][1].dx + 2 * q10.corner[1][1].dy, 2);
    EXPECT_EQ(q10.corner[1][2].dx + 2 * q10.corner[1][2].dy, 3);
    // A triangle's centre is the mean of its corners. Triangle 0 of quad (0, 0) is (0, 0), (0, 1),
    // (1, 1), giving (1/3, 2/3); triangle 0 of quad (1, 0) is (1, 0), (1, 1), (2, 0), giving (4/3,
    // 1/3).
    float cx, cy;
    triangleCentre(0, 0, 0, cx, cy);
    EXPECT_FLOAT_EQ(cx, 1.0f / 3);
    EXPECT_FLOAT_EQ(cy, 2.0f / 3);
    triangleCentre(1, 0, 0, cx, cy);
    EXPECT_FLOAT_EQ(cx, 1 + 1.0f / 3);
    EXPECT_FLOAT_EQ(cy, 1.0f / 3);
}

// Runs are coded as value then length minus one, so one pair holds at most 256 values: 300 nines
// become 9, 255 (256 values) and 9, 43 (44 values). The mixed row gives four pairs, and decoding
// gives the row back having used every coded byte.
TEST(DetailRuns, CodesRunsOfAtMost256) {
    const std::vector<uint8_t> same(300, 9);
    EXPECT_EQ(encodeDetailRuns(same.data(), same.size()), (std::vector<uint8_t>{9, 255, 9, 43}));
    const std::vector<uint8_t> mixed = {1, 1, 2, 3, 3, 3, 0};
    EXPECT_EQ(encodeDetailRuns(mixed.data(), mixed.size()),
              (std::vector<uint8_t>{1, 1, 2, 0, 3, 2, 0, 0}));
    std::vector<uint8_t> out;
    size_t used = 0;
    std::string error;
    const std::vector<uint8_t> coded = encodeDetailRuns(mixed.data(), mixed.size());
    ASSERT_TRUE(decodeDetailRuns(coded.data(), coded.size(), mixed.size(), out, used, error));
    EXPECT_EQ(out, mixed);
    EXPECT_EQ(used, coded.size());
}

// Each malformed input fails with a message naming the problem: runs of 4 and 10 exceed a count of
// 8; 128 is over the largest value; one run of 4 leaves the count short; a value byte with no
// length is truncated.
TEST(DetailRuns, MalformedRunsAreRejected) {
    struct Case {
        const char* name;
        std::vector<uint8_t> coded;
        size_t count;
        const char* message;
    } cases[] = {
        {"run passes the end", {5, 3, 5, 9}, 8, "passes the end"},
        {"value above 127", {128, 0}, 1, "at most 127"},
        {"ends early", {5, 3}, 8, "truncated"},
        {"odd byte left", {5, 3, 5}, 8, "truncated"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        size_t used = 0;
        std::string error;
        EXPECT_FALSE(decodeDetailRuns(c.coded.data(), c.coded.size(), c.count, out, used, error))
            << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// A word keeps up to three layers: 3-bit corner masks at bits 0, 3 and 6 and 7-bit values at bits
// 9, 16 and 23, layers in ascending value order. In (127, 1, 64) value 1 is on corner 1 (mask 2),
// 64 on corner 2 (mask 4) and 127 on corner 0 (mask 1). A non-zero triangle value takes the first
// layer over all three corners, as in (5, 1, 2, 3).
TEST(DetailLayers, WordsPackTheTriangleOrTheDistinctCornerValues) {
    struct Case {
        uint8_t t, v0, v1, v2;
        uint32_t word;
    } cases[] = {
        {0, 3, 3, 3, 0x607},
        {0, 0, 0, 0, 0x40000000},
        {5, 1, 2, 3, 5u << 9 | 7 | 1u << 30},
        // (0, 3, 3): layer 0 is value 0 on the first corner, layer 1 value 3 on the others.
        {0, 0, 3, 3, 0x40000000 | 1 | 6u << 3 | 3u << 16},
        // (9, 2, 9): ascending values 2 then 9.
        {0, 9, 2, 9, 0x40000000 | 2 | 5u << 3 | 2u << 9 | 9u << 16},
        // Three values, largest 127.
        {0, 127, 1, 64, 0x40000000 | 2 | 4u << 3 | 1u << 6 | 1u << 9 | 64u << 16 | 127u << 23},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detailLayerWord(c.t, c.v0, c.v1, c.v2), c.word)
            << int(c.t) << " " << int(c.v0) << " " << int(c.v1) << " " << int(c.v2);
}

// After reset every quad's word is the all-zero word. Setting V11 to 4 changes both triangles of
// quad (0, 0): triangle 0 (V00, V01, V11) gets 4 on its third corner, triangle 1 on its second.
// Layers are indexed (y * width + x) * 2 + triangle, so (1 * 4 + 2) * 2 + 1 is triangle 1 of quad
// (2, 1), carrying the triangle value 6. The last column has no quads, so its words stay 0 rather
// than the word reset gives real quads.
TEST(DetailLayers, UpdateUsesTheQuadsTriangulation) {
    DetailMap map;
    map.reset(4, 3);
    EXPECT_EQ(map.layers[0], 0x40000000u);
    map.vertexAt(1, 1) = 4; // corner V11 of quad (0, 0): in both its triangles
    map.triangleAt(2, 1, 1) = 6;
    updateDetailLayers(map, 1, 1, 2, 1);
    EXPECT_EQ(map.layers[0], detailLayerWord(0, 0, 0, 4));
    EXPECT_EQ(map.layers[1], detailLayerWord(0, 0, 4, 0));
    // Quad (1, 0) has its diagonal from V10 = (1, 0) to V01 = (1, 1): triangle 0 is
    // (V00, V01, V10) = ((1,0), (1,1), (2,0)).
    EXPECT_EQ(map.layers[2], detailLayerWord(0, 0, 4, 0));
    EXPECT_EQ(map.layers[(1 * 4 + 2) * 2 + 1], detailLayerWord(6, 0, 0, 0));
    // Quads on the last column do not exist.
    EXPECT_EQ(map.layers[(0 * 4 + 3) * 2], 0u);
}

// Fills a map with a varied pattern: vertex values in bands of 5 columns and 3 rows cycling
// through 0 to 3, triangle 0 set to 7 on the right half, and triangle 1 set to 127 on every
// seventh row. Three palette entries sit at the scale and description limits, and the layers are
// rebuilt over the whole map so they match the values.
DetailMap sampleMap(uint32_t w, uint32_t h) {
    DetailMap map;
    map.reset(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            map.vertexAt(x, y) = uint8_t((x / 5 + y / 3) % 4);
            map.triangleAt(x, y, 0) = uint8_t(x > w / 2 ? 7 : 0);
            map.triangleAt(x, y, 1) = uint8_t(y % 7 == 0 ? 127 : 0);
        }
    map.palette[1] = {0x73746f6e, 64, "stone", false, false};
    map.palette[7] = {0x67726173, 256, std::string(31, 'g'), false, false};
    map.palette[127] = {0x64697274, 1, "dirt", false, false};
    updateDetailLayers(map, 0, 0, w - 1, h - 1);
    return map;
}

// A version 2 payload starts with the width, then the vertex block's offset at byte 8 and the
// palette's at byte 24. The 128 palette entries of 64 bytes each start at 256, so the vertex block
// is at 256 + 128 * 64 = 8448. A scale of 256 does not fit a byte and is stored as 255, yet reads
// back as 256.
TEST(DetailMapTag, Version2RoundTripsEveryField) {
    const DetailMap map = sampleMap(64, 32);
    HighlightTable colours = defaultHighlightTable();
    colours[7] = {1, 2, 3};
    const std::vector<uint8_t> payload = writeDetailMap(map, colours);
    // Header: W, H, the vertex block right after the palette, the palette at 256.
    EXPECT_EQ(loadBe32(&payload[0]), 64u);
    EXPECT_EQ(loadBe32(&payload[8]), 256u + 128 * 64);
    EXPECT_EQ(loadBe32(&payload[24]), 256u);
    EXPECT_EQ(payload[256 + 7 * 64 + 4], 255); // scale 256 stored as 255

    // The colours are prefilled with 9s to show which rows the read fills: the 128 palette rows
    // come from the tag, and later rows are kept. The shadow vertices read equal to the vertices,
    // and writing what was read gives the same bytes.
    DetailMap read;
    HighlightTable readColours;
    readColours.fill({9, 9, 9});
    std::string error;
    ASSERT_TRUE(readDetailMap(payload.data(), payload.size(), 2, read, readColours, error))
        << error;
    EXPECT_EQ(read.width, 64u);
    EXPECT_EQ(read.vertex, map.vertex);
    EXPECT_EQ(read.triangle, map.triangle);
    EXPECT_EQ(read.shadowVertex, map.vertex);
    EXPECT_EQ(read.layers, map.layers);
    EXPECT_EQ(read.palette, map.palette);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(readColours[i], colours[i]) << i;
    EXPECT_EQ(readColours[128], (Rgb{9, 9, 9})); // rows past the palette are left alone
    EXPECT_EQ(writeDetailMap(read, readColours), payload);
}

// A tag compared with the map it came from shows no difference even where the map holds what the
// tag cannot: a 40-character description, a scale of 300 and the editor's own flags. Each case
// then flips the low bit of one byte and expects the report to start with the words for that
// field; flipping a width byte makes the payload unreadable instead.
TEST(DetailMapTag, ReadBackComparesWhatTheTagStores) {
    DetailMap map = sampleMap(64, 32);
    // What the tag does not keep as it is held: the flags the editor keeps for itself, a
    // description past 31 characters and a scale outside 1..256.
    map.palette[3].description = std::string(40, 'd');
    map.palette[4].scale = 300;
    map.palette[5].isProtected = map.palette[5].highlighted = true;
    HighlightTable colours = defaultHighlightTable();
    const std::vector<uint8_t> payload = writeDetailMap(map, colours);
    EXPECT_EQ(detailMapDifference(map, colours, payload.data(), payload.size(), 2), "");

    struct Case {
        const char* what;
        size_t at;
        const char* words;
    } cases[] = {
        {"a palette scale", 256 + 6 * 64 + 4, "palette entry 6: scale"},
        {"a description", 256 + 2 * 64 + 32, "palette entry 2: description"},
        {"a highlight colour", 256 + 9 * 64 + 6, "palette entry 9: its highlight colour"},
        {"the first vertex run's value", 256 + 128 * 64, "vertex value at (0, 0)"},
        {"the width", 3, "it could not be read:"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = payload;
        bytes[c.at] ^= 0x01;
        const std::string words = detailMapDifference(map, colours, bytes.data(), bytes.size(), 2);
        EXPECT_EQ(words.rfind(c.words, 0), 0u) << c.what << ": " << words;
    }
}

// Builds a version 1 payload: width and height, eight zero bytes, 128 four-byte texture ids from
// byte 16, and 128 scale bytes from byte 528 with entry i holding i. Then come width * height raw
// vertex values, all equal to fill.
std::vector<uint8_t> version1Payload(uint32_t w, uint32_t h, uint8_t fill) {
    std::vector<uint8_t> p(16 + 512 + 128 + size_t(w) * h, fill);
    storeBe32(&p[0], w);
    storeBe32(&p[4], h);
    std::fill(p.begin() + 8, p.begin() + 16, 0);
    for (int i = 0; i < 128; ++i) {
        storeBe32(&p[16 + 4 * i], 0x74657800u + i);
        p[16 + 512 + i] = uint8_t(i);
    }
    return p;
}

// Version 1 has no runs and no triangles: the vertices are the raw bytes, and every triangle, two
// per vertex, reads as 0. It holds no highlight colours, so the palette's 128 rows are cleared and
// the rest kept.
TEST(DetailMapTag, Version1ReadsIdsScalesAndRawVertices) {
    const std::vector<uint8_t> payload = version1Payload(3, 2, 5);
    DetailMap map;
    HighlightTable colours = defaultHighlightTable();
    std::string error;
    ASSERT_TRUE(readDetailMap(payload.data(), payload.size(), 1, map, colours, error)) << error;
    EXPECT_EQ(map.palette[0].scale, 1); // a scale byte 0 reads as 1
    EXPECT_EQ(map.palette[9].scale, 9);
    EXPECT_EQ(map.palette[9].textureId, 0x74657809u);
    EXPECT_EQ(map.vertex, std::vector<uint8_t>(6, 5));
    EXPECT_EQ(map.triangle, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(colours[3], Rgb{});
    EXPECT_EQ(colours[200], defaultHighlightTable()[200]);
}

// Each broken payload, made by patching a good 40 by 8 map, must fail with a message containing
// its keyword. 9000 by 9000 is 81,000,000 values, above the limit, and the payload is made large
// enough that its runs could code that many, so the limit is what rejects it. A length byte of 255
// on the first run passes the map's end, and offsets near the top of 32 bits are reported as past
// the end.
TEST(DetailMapTag, MalformedPayloadsFailCleanly) {
    const std::vector<uint8_t> good = writeDetailMap(sampleMap(40, 8), defaultHighlightTable());
    auto with = [&](auto change) {
        std::vector<uint8_t> p = good;
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        int16_t version;
        const char* message;
    } cases[] = {
        {"version 3", good, 3, "version"},
        {"empty", {}, 2, "truncated"},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100), 2, "truncated"},
        {"zero width", with([](auto& p) { storeBe32(&p[0], 0); }), 2, "size"},
        {"huge size", with([](auto& p) {
             storeBe32(&p[0], 0x7FFF00);
             storeBe32(&p[4], 0x7FFF00);
         }),
         2, "size"},
        {"more values than Kel holds, in a payload whose runs could code them", with([](auto& p) {
             storeBe32(&p[0], 9000);
             storeBe32(&p[4], 9000);
             p.resize(1400000);
         }),
         2, "more than"},
        {"map larger than its runs", with([](auto& p) { storeBe32(&p[4], 4000); }), 2, "truncated"},
        {"palette past the end", with([](auto& p) { storeBe32(&p[24], 0xFFFFFFF0); }), 2,
         "past the end"},
        {"vertex block past the end", with([](auto& p) { storeBe32(&p[8], 0x80000000); }), 2,
         "past the end"},
        {"last run cut", std::vector<uint8_t>(good.begin(), good.end() - 1), 2, "truncated"},
        {"run passes the map", with([](auto& p) { p[256 + 128 * 64 + 1] = 255; }), 2,
         "passes the end"},
        {"value above 127", with([](auto& p) { p[256 + 128 * 64] = 200; }), 2, "at most 127"},
        {"version 1 cut",
         [] {
             std::vector<uint8_t> p = version1Payload(4, 4, 1);
             p.resize(p.size() - 1);
             return p;
         }(),
         1, "truncated"},
        {"version 1 value above 127", version1Payload(2, 2, 128), 1, "at most 127"},
    };
    for (const Case& c : cases) {
        DetailMap map;
        HighlightTable colours{};
        std::string error;
        EXPECT_FALSE(
            readDetailMap(c.payload.data(), c.payload.size(), c.version, map, colours, error))
            << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// Cells get heights i * 3 - 900 and a flag word of 0x0830 on every fifth cell, 0x0050 on the rest,
// with -7 in the field drawnHeight uses when flag bit 11 is set. Cell 0 has that bit, so it draws
// at -7; cell 1 draws at its own height of 3 - 900. Terrain type comes out 3 for 0x0830 and 5 for
// 0x0050.
TEST(MeshTag, ReadsGridAndHeights) {
    Mesh mesh;
    mesh.landscapeCollection = 0x6c616e64;
    mesh.mediaType = 0x77617465;
    mesh.width = 32;
    mesh.height = 64;
    mesh.cells.resize(32 * 64);
    for (size_t i = 0; i < mesh.cells.size(); ++i)
        mesh.cells[i] = MeshCell{int16_t(i * 3 - 900), 0, uint16_t(i % 5 == 0 ? 0x0830 : 0x0050), 0,
                                 int16_t(-7),          0};
    const std::vector<uint8_t> payload = writeMesh(mesh);
    Mesh read;
    std::string error;
    ASSERT_TRUE(readMesh(payload.data(), payload.size(), 11, read, error)) << error;
    EXPECT_EQ(read.width, 32u);
    EXPECT_EQ(read.height, 64u);
    EXPECT_EQ(read.landscapeCollection, mesh.landscapeCollection);
    EXPECT_EQ(read.drawnHeight(0, 0), -7); // media flag bit 11 set
    EXPECT_EQ(read.drawnHeight(1, 0), 3 - 900);
    EXPECT_EQ(read.terrainType(0, 0), 3);
    EXPECT_EQ(read.terrainType(1, 0), 5);

    // Only version 11 is read. Grid sizes are 16-bit values at bytes 8 and 10 and must be
    // positive. A 256 by 256 grid passes the size check but lacks its cells, while 0x7FFF by
    // 0x7FFF exceeds 67108864 cells and is refused for that.
    auto with = [&](auto change) {
        std::vector<uint8_t> p = payload;
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        int16_t version;
        const char* message;
    } cases[] = {
        {"version 10", payload, 10, "version"},
        {"short header", std::vector<uint8_t>(1000, 0), 11, "truncated"},
        {"zero blocks", with([](auto& p) { storeBe16(&p[8], 0); }), 11, "blocks"},
        {"negative blocks", with([](auto& p) { storeBe16(&p[10], 0xFFFF); }), 11, "blocks"},
        {"cells cut", std::vector<uint8_t>(payload.begin(), payload.end() - 12), 11, "truncated"},
        {"offset parts wrap 32 bits", with([](auto& p) { storeBe32(&p[24], 0xFFFFFF00); }), 11,
         "truncated"},
        {"largest grid a detail map holds, cells missing", with([](auto& p) {
             storeBe16(&p[8], 256);
             storeBe16(&p[10], 256);
         }),
         11, "truncated"},
        {"huge grid", with([](auto& p) {
             storeBe16(&p[8], 0x7FFF);
             storeBe16(&p[10], 0x7FFF);
         }),
         11, "more than the 67108864 a detail map may have"},
    };
    for (const Case& c : cases) {
        Mesh m;
        std::string e;
        EXPECT_FALSE(readMesh(c.payload.data(), c.payload.size(), c.version, m, e)) << c.name;
        EXPECT_NE(e.find(c.message), std::string::npos) << c.name << ": " << e;
    }
}

// A detail map fits only a mesh of exactly its width and height; swapped or off-by-one sizes are
// refused.
TEST(MeshTag, ADetailMapOfAnotherSizeIsIgnored) {
    Mesh mesh;
    mesh.width = 64;
    mesh.height = 32;
    EXPECT_TRUE(detailMapFitsMesh(sampleMap(64, 32), mesh));
    EXPECT_FALSE(detailMapFitsMesh(sampleMap(32, 64), mesh));
    EXPECT_FALSE(detailMapFitsMesh(sampleMap(64, 31), mesh));
}

// Six signed 16-bit values start at byte 104. The x and z amplitudes are divided by 512 (1024
// gives 2), the height amplitude is taken as it is, and the frequencies map 16384 to pi / 2. A
// 115-byte buffer ends before the last value, so the read fails and leaves the defaults.
TEST(MediaWaves, ReadsScaledValuesOrKeepsDefaults) {
    std::vector<uint8_t> medi(116, 0);
    const int16_t values[6] = {1024, -512, 40, 16384, 0, -16384};
    for (int i = 0; i < 6; ++i)
        storeBe16(&medi[104 + 2 * i], uint16_t(values[i]));
    MediaWaves waves;
    ASSERT_TRUE(readMediaWaves(medi.data(), medi.size(), waves));
    EXPECT_FLOAT_EQ(waves.xAmplitude, 2);
    EXPECT_FLOAT_EQ(waves.zAmplitude, -1);
    EXPECT_FLOAT_EQ(waves.heightAmplitude, 40);
    EXPECT_NEAR(waves.xFrequency, 3.14159265f / 2, 1e-6);
    EXPECT_NEAR(waves.heightFrequency, -3.14159265f / 2, 1e-6);
    MediaWaves defaults;
    EXPECT_FALSE(readMediaWaves(medi.data(), 115, defaults));
    EXPECT_FLOAT_EQ(defaults.heightAmplitude, 51.2f);
    EXPECT_FLOAT_EQ(defaults.zFrequency, 1.0f);
}

// Each test writes its colour table files into its own temporary folder.
class ColorTableFiles : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return temp / name; }
    void writeBytes(const std::string& p, const std::vector<uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    test::TempFolder temp{"act"};
};

// A table of 768 or 769 bytes holds 256 colours; 772 bytes carry a big-endian count at 768, here
// 8, with 1000 clamped to 256. The bytes run 0, 1, 2 and on, so colour 1 is (3, 4, 5) and the last
// colour's red is byte 765 % 256 for 256 colours or byte 21 for 8. Colours past the count read as
// black, and a 767-byte file fails with its name in the error.
TEST_F(ColorTableFiles, SizesAndCountsFollowTheFormat) {
    std::vector<uint8_t> full(768);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = uint8_t(i);
    struct Case {
        const char* name;
        size_t size;
        int countField; // -1: none
        int count;
    } cases[] = {{"768", 768, -1, 256},
                 {"769", 769, -1, 256},
                 {"with count 8", 772, 8, 8},
                 {"count above 256", 772, 1000, 256}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = full;
        bytes.resize(c.size, 0);
        if (c.countField >= 0) {
            storeBe16(&bytes[768], uint16_t(c.countField));
            storeBe16(&bytes[770], 0xFFFF);
        }
        writeBytes(path("t.act"), bytes);
        HighlightTable table;
        int count = 0;
        std::string error;
        ASSERT_TRUE(readColorTableFile(path("t.act"), table, count, error)) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(table[1], (Rgb{3, 4, 5})) << c.name;
        EXPECT_EQ(table[c.count - 1].r, c.count == 256 ? uint8_t(765 % 256) : 21) << c.name;
        if (c.count < 256) {
            EXPECT_EQ(table[c.count], Rgb{}) << c.name;
        }
    }
    writeBytes(path("short.act"), std::vector<uint8_t>(767));
    HighlightTable table;
    int count = 0;
    std::string error;
    EXPECT_FALSE(readColorTableFile(path("short.act"), table, count, error));
    EXPECT_NE(error.find("short.act"), std::string::npos);
}

// A missing file gives false and the default colours, and a 768-byte file of them is written so
// the next load finds it. Writing 128 colours adds the count, making 772 bytes.
TEST_F(ColorTableFiles, HighlightTableFallsBackToTheDefaultsAndWritesThem) {
    HighlightTable table;
    EXPECT_FALSE(loadHighlightTable(path("dtex.act"), table));
    EXPECT_EQ(table[0], (Rgb{255, 8, 51}));
    EXPECT_EQ(table[15], (Rgb{255, 120, 0}));
    EXPECT_EQ(std::filesystem::file_size(path("dtex.act")), 768u);
    HighlightTable again;
    EXPECT_TRUE(loadHighlightTable(path("dtex.act"), again));
    EXPECT_EQ(again, defaultHighlightTable());
    // 128 colours as the editor writes them after an import.
    std::string error;
    ASSERT_TRUE(writeColorTableFile(path("dtex.act"), again.data(), 128, error));
    EXPECT_EQ(std::filesystem::file_size(path("dtex.act")), 772u);
    int count = 0;
    ASSERT_TRUE(readColorTableFile(path("dtex.act"), again, count, error));
    EXPECT_EQ(count, 128);
}

// The highlight colours an import keeps: beside the program while its res/ folder takes
// files, in the user's configuration folder when it does not (an installed program), and
// read back from where they were written.
TEST_F(ColorTableFiles, HighlightTableGoesWhereTheUserCanWrite) {
    namespace fs = std::filesystem;
    // With program/res writable, saving from inside program writes kHighlightTableFile there,
    // which then is also the path loads use.
    ASSERT_TRUE(makeFolders(path("program/res")));
    ASSERT_TRUE(makeFolders(path("user")));
    fs::permissions(temp.path(), fs::perms::all);
    fs::permissions(path("user"), fs::perms::all);
    HighlightTable table = defaultHighlightTable();
    table[3] = {1, 2, 3};
    ASSERT_TRUE(pushCurrentFolder(path("program")));
    std::string error;
    EXPECT_TRUE(saveHighlightTable(table, error)) << error;
    EXPECT_EQ(highlightTableLoadPath(), kHighlightTableFile);
    EXPECT_EQ(fs::file_size(kHighlightTableFile), 772u);
    fs::remove(kHighlightTableFile);

    // Root may write anywhere, so the read-only case runs in a child that is an ordinary user.
    fs::permissions(path("program/res"), fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
    // res is now read-only, so the child's save must go to XDG_CONFIG_HOME/kel/dtex.act. temp and
    // user were opened to everyone earlier so the ordinary user can write there. A zero status is
    // taken as all four steps in the lambda holding.
    const int status = test::runAsOrdinaryUser([&] {
        setenv("XDG_CONFIG_HOME", path("user").c_str(), 1);
        HighlightTable back;
        std::string childError;
        return saveHighlightTable(table, childError) &&
               highlightTableLoadPath() == path("user/kel/dtex.act") &&
               loadHighlightTable(highlightTableLoadPath(), back) && back[3] == table[3];
    });
    // Permissions and the current folder are restored before the checks, so the folder can be
    // removed even when they fail; nothing may have been written into res.
    fs::permissions(path("program/res"), fs::perms::all);
    popCurrentFolder();
    EXPECT_EQ(status, 0) << "the colours were not kept in the user's folder";
    EXPECT_FALSE(fs::exists(path("program/res/dtex.act")));
    EXPECT_EQ(fs::file_size(path("user/kel/dtex.act")), 772u);
}

} // namespace
} // namespace kel
