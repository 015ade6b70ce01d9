/*
 * Checks that the atlas builder packs every material into one power-of-two RGBA image and reports
 * each material's place in it. Untextured materials get a 1×1 white texel. Each place has a
 * one-texel border, so bilinear filtering at its edges matches filtering the texture as if it
 * repeated. A reference bilinear filter runs twice for each sample: once over the material's own
 * texels, with coordinates wrapped by its size, and once over the atlas texels, with no wrapping.
 * The two results must agree. A second test checks where packing stops fitting under a maximum
 * side, and that a failed build leaves the atlas empty.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "editors/geometryatlas.h"

namespace kel {
namespace {

// A paletted texture whose texels all differ, with alpha varying too.
GeometryTexture texture(uint32_t width, uint32_t height, uint8_t seed) {
    GeometryTexture t;
    t.width = width;
    t.height = height;
    for (uint32_t i = 0; i < width * height; ++i) {
        // 7 is odd, so seed + 7i gives a different index for each of up to 256 texels.
        t.indexes.push_back(uint8_t(seed + 7 * i));
        // 11 is odd too, so alpha is also distinct for up to 256 texels.
        t.alpha.push_back(uint8_t(255 - 11 * i));
    }
    // Index i maps to (i, 255 - i, 5i mod 256), so distinct indexes give distinct red values and
    // every texel differs.
    for (int i = 0; i < 256; ++i) {
        t.palette[size_t(3 * i)] = uint8_t(i);
        t.palette[size_t(3 * i + 1)] = uint8_t(255 - i);
        t.palette[size_t(3 * i + 2)] = uint8_t(i * 5);
    }
    return t;
}

using Texel = std::array<double, 4>;

// Bilinear filtering as OpenGL does it at texel coordinates (s, t) (texel centres at
// i + 0.5), the neighbours found by texelAt.
template <class TexelAt> Texel bilinear(double s, double t, TexelAt texelAt) {
    // The shift puts texel centres on integers. For example s = 1.0 gives x = 0.5, x0 = 0 and fx =
    // 0.5, so texels 0 and 1 are averaged equally.
    const double x = s - 0.5, y = t - 0.5;
    // floor rather than truncation, so s = 0.2 gives x = -0.3, x0 = -1 and fx = 0.7. That reaches
    // texel -1, which the wrapping lambda or the atlas border must supply.
    const long x0 = long(std::floor(x)), y0 = long(std::floor(y));
    const double fx = x - double(x0), fy = y - double(y0);
    Texel out{};
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = (1 - fx) * (1 - fy) * texelAt(x0, y0)[size_t(c)] +
                         fx * (1 - fy) * texelAt(x0 + 1, y0)[size_t(c)] +
                         (1 - fx) * fy * texelAt(x0, y0 + 1)[size_t(c)] +
                         fx * fy * texelAt(x0 + 1, y0 + 1)[size_t(c)];
    return out;
}

Texel texelOf(const std::vector<uint8_t>& rgba, size_t width, long x, long y) {
    // Four bytes per texel, row-major. x and y must already lie inside the image, because nothing
    // wraps or clamps here.
    const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
    return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
}

// Every material filtered through the atlas looks as its own repeating texture looks
// (untextured materials white), at the edges too, and the places never overlap.
TEST(GeometryAtlas, FiltersAsEachRepeatingTexture) {
    const std::vector<std::optional<GeometryTexture>> textures = {
        texture(3, 2, 1),   std::nullopt,      texture(5, 7, 90),
        texture(1, 1, 200), GeometryTexture{}, texture(16, 4, 33)};
    const size_t materials = textures.size() + 1; // one beyond the list: untextured
    GeometryAtlas atlas;
    // 4096 is the largest side the atlas may take; this input must fit well within it.
    ASSERT_TRUE(buildGeometryAtlas(textures, materials, 4096, atlas));
    ASSERT_EQ(atlas.places.size(), materials);
    // w & (w - 1) clears the lowest set bit, so it is zero only when the side is a power of two.
    EXPECT_EQ(atlas.width & (atlas.width - 1), 0u);
    EXPECT_EQ(atlas.height & (atlas.height - 1), 0u);
    ASSERT_EQ(atlas.rgba.size(), size_t(atlas.width) * atlas.height * 4);

    // Records which material claimed each atlas texel; -1 marks a free texel.
    std::vector<int> owner(size_t(atlas.width) * atlas.height, -1);
    // Samples 0 and 1 are the exact edges, where filtering draws half its weight from the border
    // or the wrapped neighbour.
    const double samples[] = {0, 0.01, 0.2, 0.5, 0.77, 0.99, 1};
    for (size_t m = 0; m < materials; ++m) {
        const GeometryAtlas::Place& place = atlas.places[m];
        // A material is untextured if it is beyond the list, nullopt, or has zero width.
        const bool textured = m < textures.size() && textures[m] && textures[m]->width > 0;
        const uint32_t w = textured ? textures[m]->width : 1,
                       h = textured ? textures[m]->height : 1;
        const std::vector<uint8_t> own =
            textured ? geometryTextureRgba(*textures[m]) : std::vector<uint8_t>(4, 255);
        // The place with its border is the texture's own and no other's.
        const long left = std::lround(place.u0 * atlas.width) - 1;
        const long top = std::lround(place.v0 * atlas.height) - 1;
        // du must span exactly the texture's own w texels, not the border.
        EXPECT_NEAR(place.du * atlas.width, w, 1e-4) << m;
        EXPECT_NEAR(place.dv * atlas.height, h, 1e-4) << m;
        ASSERT_GE(left, 0);
        ASSERT_GE(top, 0);
        ASSERT_LE(left + w + 2, atlas.width);
        ASSERT_LE(top + h + 2, atlas.height);
        for (long y = top; y < top + long(h) + 2; ++y)
            for (long x = left; x < left + long(w) + 2; ++x) {
                int& cell = owner[size_t(y) * atlas.width + size_t(x)];
                EXPECT_EQ(cell, -1) << "material " << m << " overlaps " << cell;
                cell = int(m);
            }
        for (double u : samples)
            for (double v : samples) {
                const Texel expected = bilinear(u * w, v * h, [&](long x, long y) {
                    // C++ % keeps the dividend's sign, so adding w before the second % maps -1 to
                    // w - 1; for example x = -1, w = 3 gives 2.
                    return texelOf(own, w, (x % long(w) + long(w)) % long(w),
                                   (y % long(h) + long(h)) % long(h));
                });
                // u = 0 lands on the place's left edge, so the filter's left neighbour is the
                // border column.
                const Texel got =
                    bilinear((place.u0 + u * place.du) * atlas.width,
                             (place.v0 + v * place.dv) * atlas.height, [&](long x, long y) {
                                 return texelOf(atlas.rgba, atlas.width, x, y);
                             });
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(got[size_t(c)], expected[size_t(c)], 0.01)
                        << "material " << m << " at (" << u << ", " << v << ") channel " << c;
            }
    }
}

TEST(GeometryAtlas, FailsWhenTheTexturesDoNotFit) {
    struct Case {
        uint32_t width, height, count, maxSide;
        bool fits;
    };
    const Case cases[] = {
        {62, 62, 1, 64, true},    // exactly one side with its border
        {63, 62, 1, 64, false},   // one texel too wide with the border
        {30, 30, 4, 64, true},    // four in a square
        {30, 30, 5, 64, false},   // a fifth needs another row
        {1, 1000, 1, 1024, true}, // tall and thin
    };
    for (const Case& c : cases) {
        // count copies of one texture, so only size and count decide whether it fits.
        std::vector<std::optional<GeometryTexture>> textures(c.count,
                                                             texture(c.width, c.height, 3));
        GeometryAtlas atlas;
        EXPECT_EQ(buildGeometryAtlas(textures, c.count, c.maxSide, atlas), c.fits)
            << c.width << "x" << c.height << " x" << c.count << " in " << c.maxSide;
        // A build that fails must clear what it was given, not leave a partial atlas.
        if (!c.fits) {
            EXPECT_TRUE(atlas.rgba.empty());
            EXPECT_TRUE(atlas.places.empty());
        }
    }
}

} // namespace
} // namespace kel
