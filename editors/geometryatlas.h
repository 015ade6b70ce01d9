// A model's textures in one image, so that the geometry viewer draws the whole model in
// one pass: its painter's order interleaves materials triangle by triangle, and a texture
// change between two triangles would cost a draw call each.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editors/geometry.h"

namespace kel {

struct GeometryAtlas {
    uint32_t width = 0, height = 0; // texels, powers of two
    std::vector<uint8_t> rgba;      // width x height, rows top to bottom
    // Where a material's (u, v) lands: (u0 + u x du, v0 + v x dv), in 0..1 of the atlas.
    struct Place {
        float u0 = 0, v0 = 0, du = 0, dv = 0;
    };
    std::vector<Place> places; // one per material
};

// Packs one place per material (materialCount of them; textures beyond it are ignored):
// the material's texels (geometryTextureRgba) with a one-texel border copied from the
// opposite edges, so that linear filtering near an edge mixes the same texels as a
// repeating texture of its own would; a material without a texture (none, or no texels)
// gets one white texel, which draws as untextured. Fails, leaving out empty, when the
// places do not fit in maxSide x maxSide.
bool buildGeometryAtlas(const std::vector<std::optional<GeometryTexture>>& textures,
                        size_t materialCount, uint32_t maxSide, GeometryAtlas& out);

} // namespace kel
