// Geometry textures from sprite collections: a material's texture is the bitmap shown by
// its sequence's first frame in its first view, in the collection named by the
// geometry's collection reference tag ("core").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editors/geometry.h"

namespace kel {

class Collection;

// The texture of sequence `sequence` of the collection; false when the sequence, its
// first frame and view, or a bitmap of (alpha, index) pixels is missing.
bool geometryTextureFromCollection(const Collection& collection, int sequence,
                                   GeometryTexture& out);

// Reads the collection reference and the collection through the Codex and fills one
// texture (or none) per material. Fails, with a message in error and out filled with
// none, when the reference or the collection cannot be loaded.
bool loadGeometryTextures(const Geometry& geometry,
                          std::vector<std::optional<GeometryTexture>>& out, std::string& error);

} // namespace kel
