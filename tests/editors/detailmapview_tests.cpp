// What the detail map editor shows apart from drawing: chunk textures from the landscape
// collection (and black ones, never a read out of bounds, when its bitmaps do not fit),
// the bordered chunk textures, the palette rows and the information text.
#include "editors/detailmapview.h"

#include <gtest/gtest.h>

#include "collections/collection.h"
#include "tagstore/taggroups.h"

namespace kel {
namespace {

// A collection whose palette entry i is (i, 255 - i, 7) and whose bitmaps are made by kind:
// "ok" a 256 x 256 paletted bitmap whose index pixel is (x + y) & 255, "small" 128 x 128,
// "rgba" 256 x 256 true colour.
void addBitmap(Collection& c, const std::string& kind, uint8_t fill) {
    const uint16_t side = kind == "small" ? 128 : 256;
    const uint16_t size = kind == "rgba" ? 4 : 2;
    std::vector<uint8_t> pixels(size_t(side) * side * size, 255);
    if (size == 2)
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                pixels[(size_t(y) * side + x) * 2 + 1] = fill ? fill : uint8_t(x + y);
    ASSERT_NE(c.addBitmap(kind, 0, side, side, size, std::move(pixels)), nullptr);
}

TEST(DetailMapView, ChunkTexelsFromTwoBitmapsOrBlackWithAReason) {
    struct Case {
        const char* name;
        std::vector<std::string> bitmaps; // bitmap 2n, 2n + 1 of chunk 1 after two good ones
        bool ok;
        const char* problem;
    } cases[] = {
        {"both good", {"ok", "ok"}, true, ""},
        {"shade missing", {"ok"}, false, "bitmap 3 is missing"},
        {"both missing", {}, false, "bitmap 2 is missing"},
        {"too small", {"small", "ok"}, false, "bitmap 2 is 128 by 128, not 256 by 256"},
        {"true colour", {"ok", "rgba"}, false, "bitmap 3 is not paletted"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Collection c;
        uint8_t palette[768];
        for (int i = 0; i < 256; ++i) {
            palette[3 * i] = uint8_t(i);
            palette[3 * i + 1] = uint8_t(255 - i);
            palette[3 * i + 2] = 7;
        }
        c.setPalette(palette, 256);
        addBitmap(c, "ok", 0);
        addBitmap(c, "ok", 128); // chunk 0's shade: one half
        for (const std::string& kind : k.bitmaps)
            addBitmap(c, kind, kind == "ok" && &kind != &k.bitmaps.front() ? 255 : 0);
        std::vector<uint8_t> rgb;
        std::string problem;
        EXPECT_EQ(chunkTexels(c, 1, rgb, problem), k.ok);
        ASSERT_EQ(rgb.size(), 256u * 256 * 3);
        if (!k.ok) {
            EXPECT_EQ(problem, k.problem);
            EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), long(rgb.size()));
            continue;
        }
        // Texel (x, y) of chunk 1: index (x + y) & 255, shade 255: colour x 255 / 256.
        for (auto [x, y] : {std::pair{0, 0}, {10, 20}, {255, 255}, {200, 3}}) {
            const int index = (x + y) & 255;
            const uint8_t* t = &rgb[(size_t(y) * 256 + x) * 3];
            EXPECT_EQ(t[0], index * 255 / 256);
            EXPECT_EQ(t[1], (255 - index) * 255 / 256);
            EXPECT_EQ(t[2], 7 * 255 / 256);
        }
        // Chunk 0: shade 128 halves every channel, rounded down.
        ASSERT_TRUE(chunkTexels(c, 0, rgb, problem));
        EXPECT_EQ(rgb[(5 * 256 + 3) * 3 + 0], 8 * 128 / 256);
        EXPECT_EQ(rgb[(5 * 256 + 3) * 3 + 1], (255 - 8) * 128 / 256);
        // A chunk far past the bitmaps is black too.
        EXPECT_FALSE(chunkTexels(c, 4000000000u, rgb, problem));
    }
}

TEST(DetailMapView, BorderedChunkTexturesTakeTheirNeighboursEdges) {
    auto solid = [](uint8_t v) { return std::vector<uint8_t>(256 * 256 * 3, v); };
    std::vector<uint8_t> own = solid(10), above = solid(20), left = solid(30), corner = solid(40);
    // Mark the neighbours' edges so that the right rows and columns are seen to be taken.
    for (int x = 0; x < 256; ++x)
        above[(255 * 256 + x) * 3] = 21;
    for (int y = 0; y < 256; ++y)
        left[(y * 256 + 255) * 3] = 31;
    corner[(255 * 256 + 255) * 3] = 41;
    const std::vector<uint8_t> t = borderedChunkTexture(own, &above, &left, &corner);
    ASSERT_EQ(t.size(), 257u * 257 * 3);
    auto at = [&](int x, int y) { return t[(size_t(y) * 257 + x) * 3]; };
    EXPECT_EQ(at(0, 0), 41);
    EXPECT_EQ(at(1, 0), 21);
    EXPECT_EQ(at(256, 0), 21);
    EXPECT_EQ(at(0, 1), 31);
    EXPECT_EQ(at(0, 256), 31);
    EXPECT_EQ(at(1, 1), 10);
    EXPECT_EQ(at(256, 256), 10);
    // No neighbours: a black border.
    const std::vector<uint8_t> alone = borderedChunkTexture(own, nullptr, nullptr, nullptr);
    EXPECT_EQ(alone[0], 0);
    EXPECT_EQ(alone[(1 * 257 + 0) * 3], 0);
    EXPECT_EQ(alone[(0 * 257 + 5) * 3], 0);
    EXPECT_EQ(alone[(1 * 257 + 1) * 3], 10);
}

// Far away a chunk's layers shade its texels by their textures' means, interpolated over
// their triangles and multiplied where layers overlap.
TEST(DetailMapView, FarShadingFollowsTheLayersOpacity) {
    constexpr uint32_t side = kTerrainChunkTexels, perCell = 8;
    const std::vector<uint8_t> texels(size_t(side) * side * 3, 200);
    auto shadeOf = [&](const std::vector<uint8_t>& out, uint32_t tx, uint32_t ty, int c) {
        return out[(size_t(ty) * side + tx) * 3 + size_t(c)];
    };
    std::array<std::optional<DetailMean>, kDetailPaletteSize> means{};
    means[1] = DetailMean{0.5f, 0.25f, 1.0f};
    means[2] = DetailMean{0.5f, 0.5f, 0.5f};
    struct Case {
        const char* name;
        uint8_t (*value)(uint32_t x, uint32_t y);
    };
    const Case cases[] = {
        {"everywhere 1", [](uint32_t, uint32_t) -> uint8_t { return 1; }},
        {"entry 3 is not drawn", [](uint32_t, uint32_t) -> uint8_t { return 3; }},
        {"one vertex", [](uint32_t x, uint32_t y) -> uint8_t { return x == 5 && y == 5; }},
        {"columns of 1 and 2", [](uint32_t x, uint32_t) -> uint8_t { return uint8_t(1 + x % 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetailMap map;
        map.reset(40, 40);
        for (uint32_t y = 0; y < 40; ++y)
            for (uint32_t x = 0; x < 40; ++x)
                map.vertexAt(x, y) = c.value(x, y);
        updateDetailLayers(map, 0, 0, 39, 39);
        // The second chunk of the row: quads 32..38, the rest of its texture untouched.
        const std::vector<uint8_t> near = shadeChunkTexels(texels, map, 0, 0, 32, 32, means);
        const std::vector<uint8_t> edge = shadeChunkTexels(texels, map, 32, 0, 39, 32, means);
        ASSERT_EQ(near.size(), texels.size());
        const std::string name = c.name;
        if (name == "everywhere 1") {
            for (uint32_t i = 0; i < side * side; i += 97) {
                EXPECT_EQ(near[i * 3], 100);
                EXPECT_EQ(near[i * 3 + 1], 50);
                EXPECT_EQ(near[i * 3 + 2], 200);
            }
            EXPECT_EQ(shadeOf(edge, 7 * perCell - 1, 10, 1), 50);  // last quad of the map
            EXPECT_EQ(shadeOf(edge, 7 * perCell, 10, 1), 200);     // beyond it: no quad
            EXPECT_EQ(shadeOf(edge, 10, 31 * perCell + 3, 1), 50); // last row of the chunk
        } else if (name == "entry 3 is not drawn") {
            EXPECT_EQ(near, texels);
        } else if (name == "one vertex") {
            // Opaque at the vertex, fading to nothing one cell away, untouched further out.
            const uint32_t at = 5 * perCell;
            EXPECT_LE(shadeOf(near, at, at, 0), 200 * (1 - 0.85 * 0.5));
            EXPECT_LE(shadeOf(near, at - 1, at - 1, 0), 200 * (1 - 0.85 * 0.5));
            int previous = 0;
            for (uint32_t tx = at; tx < at + perCell; ++tx) {
                EXPECT_GE(shadeOf(near, tx, at, 0), previous);
                previous = shadeOf(near, tx, at, 0);
            }
            EXPECT_GE(previous, 200 * (1 - 0.15 * 0.5));
            for (uint32_t t : {at - perCell - 1, at + perCell, 0u, 20 * perCell}) {
                EXPECT_EQ(shadeOf(near, t, at, 0), 200) << t;
                EXPECT_EQ(shadeOf(near, at, t, 0), 200) << t;
            }
        } else {
            // Two layers whose opacities add up to one: (1 - a/2)(1/2 + a/2) in 0.5..0.5625.
            for (uint32_t i = 0; i < side * side; ++i) {
                ASSERT_GE(near[i * 3], 100) << i; // both means 0.5 in red
                ASSERT_LE(near[i * 3], 113) << i;
            }
        }
    }
}

TEST(DetailMapView, DetailTextureMeanIsThePerChannelAverage) {
    RgbImage image{2, 1, {0, 100, 255, 255, 50, 255}};
    const DetailMean mean = detailTextureMean(image);
    EXPECT_FLOAT_EQ(mean[0], 127.5f / 255);
    EXPECT_FLOAT_EQ(mean[1], 75.0f / 255);
    EXPECT_FLOAT_EQ(mean[2], 1.0f);
    EXPECT_EQ(detailTextureMean(RgbImage{}), (DetailMean{1, 1, 1})); // no texels: no shade
}

TEST(DetailMapView, PaletteRowsNameTheirTexture) {
    struct Case {
        uint32_t id;
        const char* description;
        const char* tagName;
        const char* row;
    } cases[] = {
        {makeTagCode("gras"), "grass", "grass detail", " 007 ~ |igrass|p (grass detail)"},
        {makeTagCode("gras"), "", "grass detail", " 007 ~ grass detail"},
        {makeTagCode("lost"), "gone", "", " 007 ~ 'lost' <not found>"},
        {kNoDetailTexture, "anything", "", " 007 ~ <no tag>"},
    };
    for (const Case& k : cases) {
        DetailPaletteEntry entry;
        entry.textureId = k.id;
        entry.description = k.description;
        EXPECT_EQ(detailPaletteRowText(7, entry, k.tagName), k.row);
    }
}

TEST(DetailMapView, InformationText) {
    DetailViewInfo info;
    info.widthBlocks = 2;
    info.heightBlocks = 2;
    info.invisibleChunks = 1;
    info.partialChunks = 2;
    info.fullChunks = 1;
    info.renderedQuads = 63 * 63 / 2;
    info.wireframe = true;
    // Without the tool the left button moves the camera; with it, the right one.
    EXPECT_EQ(detailInfoText(info), "Mesh Dimensions: 2 x 2\nMesh Chunks: 1 invisible, 2 "
                                    "partial, 1 full\nMesh Cells: 1984 rendered (50.0%)\n"
                                    "Wireframe: ON\nMedia Animation: OFF\n"
                                    "Camera: drag orbits, middle-drag or Shift+drag pans,\n"
                                    "wheel zooms, double-click centres, Home resets\n");
    info.toolActive = true;
    info.detailTextures = true;
    info.vertexMode = false;
    info.brushRadius = 2.4;
    info.brushMaterial = "<none>";
    info.brushScale = 100;
    info.brushX = 1.5;
    info.brushY = 2.25;
    EXPECT_EQ(detailInfoText(info),
              "Mesh Dimensions: 2 x 2\nMesh Chunks: 1 invisible, 2 partial, 1 full\nMesh Cells: "
              "1984 rendered (50.0%)\nWireframe: ON\nMedia Animation: OFF\nDetail Textures: "
              "ON\nHighlighting: OFF\nBrush Shape: Round\nBrush Mode: Triangle\nBrush Radius: "
              "2.4\nBrush Material: <none>\nBrush Scale: 100 px/cell (12.5:1)\nBrush Position: "
              "{1.50, 2.25}\nCamera: right-drag or Alt+drag orbits, middle-drag pans,\n"
              "wheel zooms, double-click centres, Home resets\n");
}

} // namespace
} // namespace kel
