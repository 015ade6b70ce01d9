// What the detail map editor shows, apart from drawing it: the terrain textures of the
// mesh's 32 by 32 vertex chunks (from the landscape collection), the palette list's row
// labels, the information text and the media waves. No OpenGL here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editors/detailmap.h"
#include "editors/dtexcodec.h"
#include "editors/mesh.h"

namespace kel {

class Collection;

constexpr uint32_t kTerrainChunkSide = 32;    // vertices per chunk side
constexpr uint32_t kTerrainChunkTexels = 256; // texels per chunk texture side

// The 256 x 256 RGB texels of chunk n: bitmap 2n of the collection gives a colour index per
// texel and bitmap 2n + 1 a shade, colour = colour table[index] x shade / 256 per channel.
// When either bitmap is missing, not 256 by 256 or not paletted, the texels are black and
// false comes back with the reason in problem.
bool chunkTexels(const Collection& collection, uint32_t chunk, std::vector<uint8_t>& rgb,
                 std::string& problem);

// A 257 x 257 RGB chunk texture: texel (0, 0) from the bottom-right texel of the chunk up
// and to the left, the rest of row 0 from the bottom row of the chunk above, the rest of
// column 0 from the right column of the chunk to the left, the other texels the chunk's
// own. A neighbour that is null (none) gives black texels. Every array is 256 x 256 RGB.
std::vector<uint8_t> borderedChunkTexture(const std::vector<uint8_t>& own,
                                          const std::vector<uint8_t>* above,
                                          const std::vector<uint8_t>* left,
                                          const std::vector<uint8_t>* aboveLeft);

// The mean colour of a detail texture's texels, each channel 0..1: what its layers shade
// the terrain with once the texture has blurred into it far away.
using DetailMean = std::array<float, 3>;
DetailMean detailTextureMean(const RgbImage& image);

// A chunk's 256 x 256 RGB terrain texels (8 per cell; the chunk's quads are x0..x1-1,
// y0..y1-1 of the map) shaded by its detail layers as they look far away, each layer's
// texture blurred into its mean: every layer multiplies a texel by 1 - a + a x mean, a being
// the layer's opacity interpolated over its triangle at the texel's centre, as the layer
// pass blends it. means[value] is the mean of the palette entry's texture, or none when
// that entry's layers are not drawn. Texels outside the chunk's quads stay as they are.
std::vector<uint8_t>
shadeChunkTexels(const std::vector<uint8_t>& texels, const DetailMap& map, uint32_t x0, uint32_t y0,
                 uint32_t x1, uint32_t y1,
                 const std::array<std::optional<DetailMean>, kDetailPaletteSize>& means);

// A palette list row: " %.3d ~ %s" with the entry's label: "|i<description>|p (<tag>)"
// when it has a description, the texture tag's name alone when not, "'<id>' <not found>"
// when its texture tag does not exist (textureName empty), "<no tag>" without a texture.
std::string detailPaletteRowText(int index, const DetailPaletteEntry& entry,
                                 const std::string& textureName);

// The information text at the top left of the view, ending in how the mouse moves the
// camera (with the tool the left button paints, so the right one orbits).
struct DetailViewInfo {
    uint32_t widthBlocks = 0, heightBlocks = 0; // A and B
    int invisibleChunks = 0, partialChunks = 0, fullChunks = 0;
    uint64_t renderedQuads = 0;
    bool wireframe = false, mediaAnimation = false;
    bool toolActive = false; // the detail map tool: the lines below follow
    bool detailTextures = false, highlighting = false;
    bool roundBrush = true, vertexMode = true;
    double brushRadius = 1;
    std::string brushMaterial; // "<none>" for an entry without texture
    int brushScale = 128;
    double brushX = 0, brushY = 0;
};
std::string detailInfoText(const DetailViewInfo& info);

// Whether a cell's vertex is a media (water) vertex: one of its media flags is set.
inline bool isMediaCell(const MeshCell& cell) {
    return (cell.flags & 0x1800) != 0;
}
// The displacement of a media vertex at tick count ticks (60 a second): across, in height
// units (1/512 of a spacing) and along the rows.
struct MediaDisplacement {
    float across = 0, height = 0, along = 0;
};
MediaDisplacement mediaDisplacement(const MediaWaves& waves, uint64_t ticks, float x, float height,
                                    float z);

} // namespace kel
