/*
 * Builds the colour textures of terrain chunks for the detail map view and formats its text.
 * chunkTexels turns a chunk's pair of paletted collection bitmaps into RGB; borderedChunkTexture
 * adds a one-texel edge taken from the chunks above and to the left. shadeChunkTexels then tints
 * those texels with the detail map's layer words, using per-entry mean colours from
 * detailTextureMean. Separate helpers format a palette row label and the info panel text, and
 * compute the wave offset of animated media from a tick count.
 */
#include "editors/detailmapview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "collections/collection.h"
#include "tagstore/taggroups.h"

namespace kel {

namespace {

// Texels in one square chunk texture; the RGB buffers below are three times this.
constexpr size_t kChunkTexelCount = size_t(kTerrainChunkTexels) * kTerrainChunkTexels;

// The bitmap at index, when it can serve as one half of a chunk texture.
const CollectionBitmap* chunkBitmap(const Collection& collection, uint64_t index,
                                    std::string& problem) {
    // A negative or too large index yields no bitmap; the range check on the 64-bit index also
    // guards the int conversion.
    const CollectionBitmap* bitmap =
        index < uint64_t(collection.bitmapCount()) ? collection.bitmapAt(int(index)) : nullptr;
    char text[160];
    if (!bitmap) {
        std::snprintf(text, sizeof text, "bitmap %llu is missing", (unsigned long long)index);
    } else if (bitmap->width != kTerrainChunkTexels || bitmap->height != kTerrainChunkTexels) {
        std::snprintf(text, sizeof text, "bitmap %llu is %u by %u, not 256 by 256",
                      (unsigned long long)index, unsigned(bitmap->width), unsigned(bitmap->height));
    } else if (bitmap->pixelSize != 2 || bitmap->pixels.size() < kChunkTexelCount * 2) {
        std::snprintf(text, sizeof text, "bitmap %llu is not paletted", (unsigned long long)index);
    } else {
        return bitmap;
    }
    // Only reached on a failure, since every success returns early.
    problem = text;
    return nullptr;
}

} // namespace

bool chunkTexels(const Collection& collection, uint32_t chunk, std::vector<uint8_t>& rgb,
                 std::string& problem) {
    // Cleared first, so on failure the caller still gets a full-sized all-black buffer.
    rgb.assign(kChunkTexelCount * 3, 0);
    // Chunk n uses bitmaps 2n (colours) and 2n+1 (shades); the shade bitmap is checked only when
    // the colour bitmap passed, so problem describes the first failure.
    const CollectionBitmap* colours = chunkBitmap(collection, uint64_t(chunk) * 2, problem);
    const CollectionBitmap* shades =
        colours ? chunkBitmap(collection, uint64_t(chunk) * 2 + 1, problem) : nullptr;
    if (!colours || !shades)
        return false;
    for (size_t i = 0; i < kChunkTexelCount; ++i) {
        // Each pixel is (alpha, index); the index byte is used in both bitmaps.
        const uint8_t* colour = &collection.palette[size_t(colours->pixels[i * 2 + 1]) * 3];
        // The shade index scales the palette colour as shade/256: colour 200 with shade 128 gives
        // 100, and shade 255 never quite reaches full brightness.
        const unsigned shade = shades->pixels[i * 2 + 1];
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = uint8_t(colour[c] * shade / 256);
    }
    return true;
}

std::vector<uint8_t> borderedChunkTexture(const std::vector<uint8_t>& own,
                                          const std::vector<uint8_t>* above,
                                          const std::vector<uint8_t>* left,
                                          const std::vector<uint8_t>* aboveLeft) {
    // The output is one texel wider and taller: row 0 and column 0 carry the neighbours' edges,
    // the own texels start at (1, 1).
    constexpr size_t side = kTerrainChunkTexels, out = side + 1;
    std::vector<uint8_t> rgb(out * out * 3, 0);
    auto copy = [&](size_t toX, size_t toY, const std::vector<uint8_t>& from, size_t x, size_t y) {
        for (int c = 0; c < 3; ++c)
            rgb[(toY * out + toX) * 3 + c] = from[(y * side + x) * 3 + c];
    };
    // A missing or short neighbour leaves its border texels black; the corner texel comes from the
    // last texel of the chunk above-left.
    if (aboveLeft && aboveLeft->size() >= side * side * 3)
        copy(0, 0, *aboveLeft, side - 1, side - 1);
    if (above && above->size() >= side * side * 3)
        for (size_t x = 0; x < side; ++x)
            copy(x + 1, 0, *above, x, side - 1);
    if (left && left->size() >= side * side * 3)
        for (size_t y = 0; y < side; ++y)
            copy(0, y + 1, *left, side - 1, y);
    if (own.size() >= side * side * 3)
        for (size_t y = 0; y < side; ++y)
            for (size_t x = 0; x < side; ++x)
                copy(x + 1, y + 1, own, x, y);
    return rgb;
}

DetailMean detailTextureMean(const RgbImage& image) {
    std::array<uint64_t, 3> sums{};
    // The count is capped by the pixel buffer, so a buffer shorter than width x height is only
    // partly averaged.
    const size_t n = std::min(size_t(image.width) * image.height, image.pixels.size() / 3);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c)
            sums[c] += image.pixels[i * 3 + c];
    // With no pixels the mean stays 1 in every channel, which leaves texels unchanged when used as
    // a tint factor.
    DetailMean mean{1, 1, 1};
    if (n > 0)
        for (size_t c = 0; c < 3; ++c)
            mean[c] = float(double(sums[c]) / double(n) / 255.0);
    return mean;
}

std::vector<uint8_t>
shadeChunkTexels(const std::vector<uint8_t>& texels, const DetailMap& map, uint32_t x0, uint32_t y0,
                 uint32_t x1, uint32_t y1,
                 const std::array<std::optional<DetailMean>, kDetailPaletteSize>& means) {
    // perCell is how many texels one quad spans along each axis.
    constexpr uint32_t side = kTerrainChunkTexels, perCell = side / kTerrainChunkSide;
    std::vector<uint8_t> out = texels;
    // A short texel buffer or layer array returns the texels untouched instead of reading out of
    // range.
    if (out.size() < size_t(side) * side * 3 ||
        map.layers.size() < size_t(map.width) * map.height * 2)
        return out;
    // The quad range is capped at one chunk and at width - 1, since a map of width vertices has
    // width - 1 quads per row.
    x1 = std::min({x1, x0 + kTerrainChunkSide, map.width > 0 ? map.width - 1 : 0});
    y1 = std::min({y1, y0 + kTerrainChunkSide, map.height > 0 ? map.height - 1 : 0});
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const QuadTriangles quad = quadTriangles(x, y);
            // Two layer words per cell, one for each of the quad's triangles, in the order
            // quadTriangles gives them.
            const uint32_t words[2] = {map.layers[(size_t(y) * map.width + x) * 2],
                                       map.layers[(size_t(y) * map.width + x) * 2 + 1]};
            // A quad with no layers keeps its base texels.
            if (!words[0] && !words[1])
                continue;
            for (uint32_t ty = 0; ty < perCell; ++ty)
                for (uint32_t tx = 0; tx < perCell; ++tx) {
                    // The texel's centre in the quad, and the triangle that holds it.
                    const float px = (float(tx) + 0.5f) / perCell,
                                py = (float(ty) + 0.5f) / perCell;
                    int t = 0;
                    float weights[3] = {};
                    for (t = 0; t < 2; ++t) {
                        const QuadCorner* c = quad.corner[t];
                        const float ax = c[0].dx, ay = c[0].dy, bx = c[1].dx, by = c[1].dy,
                                    cx = c[2].dx, cy = c[2].dy;
                        // Barycentric weights of the texel centre against the triangle's three
                        // corners; the small negative tolerance lets centres on the shared
                        // diagonal land in the first triangle tried.
                        const float area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
                        weights[1] = ((px - ax) * (cy - ay) - (cx - ax) * (py - ay)) / area;
                        weights[2] = ((bx - ax) * (py - ay) - (px - ax) * (by - ay)) / area;
                        weights[0] = 1 - weights[1] - weights[2];
                        if (weights[0] >= -1e-4f && weights[1] >= -1e-4f && weights[2] >= -1e-4f)
                            break;
                    }
                    // A centre in neither triangle is left unshaded.
                    if (t == 2)
                        continue;
                    float shade[3] = {1, 1, 1};
                    for (int k = 0; k < 3; ++k) {
                        // Each of the three layers packs a 3-bit corner mask in bits 3k..3k+2 and
                        // a 7-bit palette value in bits 9+7k..15+7k; value 0, an empty mask or an
                        // entry with no mean leaves the layer out.
                        const uint32_t mask = (words[t] >> (3 * k)) & 7;
                        const uint32_t value = (words[t] >> (9 + 7 * k)) & 127;
                        if (!mask || !value || !means[value])
                            continue;
                        // a is the weight of the layer's masked corners, so the tint fades from
                        // full at those corners to none at the others.
                        float a = 0;
                        for (int corner = 0; corner < 3; ++corner)
                            if ((mask >> corner) & 1)
                                a += weights[corner];
                        // Blends factor 1 toward the mean by a; with a = 0.5 and mean 0.6 the
                        // factor is 0.8, and layers multiply together.
                        for (int c = 0; c < 3; ++c)
                            shade[c] *= 1 - a + a * (*means[value])[size_t(c)];
                    }
                    uint8_t* texel = &out[((size_t(y - y0) * perCell + ty) * side +
                                           size_t(x - x0) * perCell + tx) *
                                          3];
                    for (int c = 0; c < 3; ++c)
                        texel[c] = uint8_t(std::clamp(texel[c] * shade[c] + 0.5f, 0.f, 255.f));
                }
        }
    return out;
}

std::string detailPaletteRowText(int index, const DetailPaletteEntry& entry,
                                 const std::string& textureName) {
    std::string label;
    // No texture gives a fixed label; an id with no known name shows its four-character code.
    if (entry.textureId == kNoDetailTexture)
        label = "<no tag>";
    else if (textureName.empty())
        label = "'" + tagCodeString(entry.textureId) + "' <not found>";
    else if (!entry.description.empty())
        label = "|i" + entry.description + "|p (" + textureName + ")";
    else
        label = textureName;
    char number[16];
    // The index is zero-padded to three digits: 7 becomes " 007 ~ ".
    std::snprintf(number, sizeof number, " %.3d ~ ", index);
    return number + label;
}

std::string detailInfoText(const DetailViewInfo& info) {
    auto onOff = [](bool on) { return on ? "ON" : "OFF"; };
    // A mesh of 32 x widthBlocks by 32 x heightBlocks vertices has one quad fewer than that along
    // each axis: 2 x 2 blocks give 63 x 63 = 3969 quads.
    const double quads =
        double(uint64_t(32) * info.widthBlocks - 1) * double(uint64_t(32) * info.heightBlocks - 1);
    const double percent = quads > 0 ? double(info.renderedQuads) * 100 / quads : 0;
    char text[1024];
    int n =
        std::snprintf(text, sizeof text,
                      "Mesh Dimensions: %u x %u\nMesh Chunks: %d invisible, %d partial, %d "
                      "full\nMesh Cells: %llu rendered (%.1f%%)\nWireframe: %s\nMedia "
                      "Animation: %s\n",
                      info.widthBlocks, info.heightBlocks, info.invisibleChunks, info.partialChunks,
                      info.fullChunks, (unsigned long long)info.renderedQuads, percent,
                      onOff(info.wireframe), onOff(info.mediaAnimation));
    // The tool lines are appended only when the first part fitted, so n stays within the buffer.
    if (info.toolActive && n > 0 && size_t(n) < sizeof text)
        n += std::snprintf(text + n, sizeof text - n,
                           "Detail Textures: %s\nHighlighting: %s\nBrush Shape: %s\nBrush Mode: "
                           "%s\nBrush Radius: %.1f\nBrush Material: %s\nBrush Scale: %d px/cell "
                           "(%.1f:1)\nBrush Position: {%.2f, %.2f}\n",
                           onOff(info.detailTextures), onOff(info.highlighting),
                           info.roundBrush ? "Round" : "Square",
                           info.vertexMode ? "Vertex" : "Triangle", info.brushRadius,
                           info.brushMaterial.c_str(), info.brushScale, info.brushScale / 8.0,
                           info.brushX, info.brushY);
    std::string result = text;
    // The camera hints differ because the tool takes plain left-drag for painting.
    result += info.toolActive ? "Camera: right-drag or Alt+drag orbits, middle-drag pans,\n"
                              : "Camera: drag orbits, middle-drag or Shift+drag pans,\n";
    result += "wheel zooms, double-click centres, Home resets\n";
    return result;
}

MediaDisplacement mediaDisplacement(const MediaWaves& waves, uint64_t ticks, float x, float height,
                                    float z) {
    // The tick count is halved and wrapped to 0..65535 before use, which keeps the phase bounded.
    const double k = double((ticks / 2) & 65535);
    // Position enters the phase, so neighbouring points move out of step; height plays no part.
    const double phase = k + 211.0 * z + 377.0 * x;
    (void)height;
    // Each axis is the sine of the shared phase scaled by that axis's own frequency, times its
    // amplitude.
    return {float(std::sin(phase * waves.xFrequency) * waves.xAmplitude),
            float(std::sin(phase * waves.heightFrequency) * waves.heightAmplitude),
            float(std::sin(phase * waves.zFrequency) * waves.zAmplitude)};
}

} // namespace kel
