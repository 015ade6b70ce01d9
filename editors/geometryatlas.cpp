#include "editors/geometryatlas.h"

#include <algorithm>
#include <numeric>

namespace kel {

namespace {

uint32_t powerOfTwoAtLeast(uint64_t n) {
    uint32_t p = 1;
    while (p < n && p < (1u << 31))
        p <<= 1;
    return p;
}

// A place's texels: the texture with its wrapped border, or one white texel with a white
// border.
struct Block {
    uint32_t width = 1, height = 1; // the texture's own texels
    std::vector<uint8_t> rgba;      // (width + 2) x (height + 2)
    uint32_t x = 0, y = 0;          // top left of the border in the atlas
};

Block blockOf(const std::optional<GeometryTexture>& texture) {
    Block block;
    const bool textured = texture && texture->width > 0 && texture->height > 0;
    if (textured) {
        block.width = texture->width;
        block.height = texture->height;
    }
    const uint32_t w = block.width, h = block.height;
    const std::vector<uint8_t> own =
        textured ? geometryTextureRgba(*texture) : std::vector<uint8_t>{255, 255, 255, 255};
    block.rgba.resize(size_t(w + 2) * (h + 2) * 4);
    for (uint32_t y = 0; y < h + 2; ++y)
        for (uint32_t x = 0; x < w + 2; ++x) {
            // Border texel -1 is texel w - 1, border texel w is texel 0.
            const uint32_t sx = (x + w - 1) % w, sy = (y + h - 1) % h;
            std::copy_n(&own[(size_t(sy) * w + sx) * 4], 4,
                        &block.rgba[(size_t(y) * (w + 2) + x) * 4]);
        }
    return block;
}

// Shelf packing, tallest first, into rows `side` texels wide; the height used, or 0 when
// a block is wider than the side.
uint64_t pack(std::vector<Block>& blocks, const std::vector<size_t>& order, uint32_t side) {
    uint64_t x = 0, y = 0, rowHeight = 0;
    for (size_t i : order) {
        Block& block = blocks[i];
        const uint32_t w = block.width + 2, h = block.height + 2;
        if (w > side)
            return 0;
        if (x + w > side) {
            y += rowHeight;
            x = rowHeight = 0;
        }
        block.x = uint32_t(x);
        block.y = uint32_t(y);
        x += w;
        rowHeight = std::max<uint64_t>(rowHeight, h);
    }
    return y + rowHeight;
}

} // namespace

bool buildGeometryAtlas(const std::vector<std::optional<GeometryTexture>>& textures,
                        size_t materialCount, uint32_t maxSide, GeometryAtlas& out) {
    out = GeometryAtlas{};
    std::vector<Block> blocks;
    uint64_t area = 0;
    for (size_t m = 0; m < materialCount; ++m) {
        blocks.push_back(blockOf(m < textures.size() ? textures[m] : std::nullopt));
        area += uint64_t(blocks.back().width + 2) * (blocks.back().height + 2);
    }
    std::vector<size_t> order(blocks.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return blocks[a].height > blocks[b].height; });
    // The narrowest power-of-two width whose packing is no taller than it is wide.
    uint32_t side = 1;
    while (uint64_t(side) * side < area && side <= maxSide)
        side <<= 1;
    for (; side <= maxSide; side <<= 1) {
        const uint64_t used = pack(blocks, order, side);
        if (used == 0 || used > side)
            continue;
        out.width = side;
        out.height = std::max<uint32_t>(1, powerOfTwoAtLeast(used));
        break;
    }
    if (out.width == 0)
        return false;
    out.rgba.assign(size_t(out.width) * out.height * 4, 0);
    for (const Block& block : blocks) {
        const uint32_t w = block.width + 2, h = block.height + 2;
        for (uint32_t y = 0; y < h; ++y)
            std::copy_n(&block.rgba[size_t(y) * w * 4], size_t(w) * 4,
                        &out.rgba[(size_t(block.y + y) * out.width + block.x) * 4]);
        // The texture's own texels start one in; (u, v) = (1, 1) is its far edge.
        out.places.push_back(
            {float(block.x + 1) / float(out.width), float(block.y + 1) / float(out.height),
             float(block.width) / float(out.width), float(block.height) / float(out.height)});
    }
    return true;
}

} // namespace kel
