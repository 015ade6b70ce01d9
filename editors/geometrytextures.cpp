/*
 * Turns sprite collection bitmaps into geometry textures. loadGeometryTextures follows the
 * geometry's reference tag to a collection id, reads that collection through the Codex, and asks
 * geometryTextureFromCollection for each material's sequence. Each texture carries the
 * collection's palette and splits two-byte pixels into separate alpha and palette-index planes.
 */
#include "editors/geometrytextures.h"

#include "base/bytereader.h"
#include "collections/collection.h"
#include "collections/collectionfile.h"
#include "tagstore/codex.h"

namespace kel {

namespace {

constexpr TagGroupCode kGroupCollectionReference = makeTagCode("core");

} // namespace

bool geometryTextureFromCollection(const Collection& collection, int sequence,
                                   GeometryTexture& out) {
    // Negative and out-of-range sequence numbers fail before sequences is indexed.
    if (sequence < 0 || sequence >= collection.sequenceCount())
        return false;
    const Sequence& s = *collection.sequences[size_t(sequence)];
    if (s.frames.empty() || s.frames[0].views.empty())
        return false;
    const CollectionBitmap* bitmap = s.frames[0].views[0].bitmap;
    if (!bitmap || bitmap->pixelSize != 2 || bitmap->pixels.size() < bitmap->levelBytes() ||
        bitmap->levelBytes() == 0)
        return false;
    GeometryTexture texture;
    texture.width = bitmap->width;
    texture.height = bitmap->height;
    texture.palette = collection.palette;
    texture.greyscale = bitmap->flags & kBitmapGreyscale;
    const size_t n = size_t(bitmap->width) * bitmap->height;
    texture.alpha.resize(n);
    texture.indexes.resize(n);
    // Each pixel is two bytes, alpha first and then palette index. For a 2 x 2 bitmap, bytes 6 and
    // 7 are pixel 3's alpha and index.
    for (size_t i = 0; i < n; ++i) {
        texture.alpha[i] = bitmap->pixels[2 * i];
        texture.indexes[i] = bitmap->pixels[2 * i + 1];
    }
    out = std::move(texture);
    return true;
}

bool loadGeometryTextures(const Geometry& geometry,
                          std::vector<std::optional<GeometryTexture>>& out, std::string& error) {
    // Filled with none first, so every failure below still leaves one empty slot per material.
    out.assign(geometry.materials.size(), std::nullopt);
    TagEntry* reference = codexFindTag(kGroupCollectionReference, geometry.collectionReference);
    if (!reference) {
        error = "the collection reference '" + tagCodeString(geometry.collectionReference) +
                "' was not found";
        return false;
    }
    TagHeader header;
    std::FILE* file = codexOpenForReading(reference, &header);
    uint8_t raw[4];
    // The reference's payload starts with the collection's 32-bit big-endian id, and a payload
    // shorter than 4 bytes counts as unreadable. The reading is closed before the check, so every
    // path releases it.
    const bool gotId = file && header.size >= 4 && std::fread(raw, 1, 4, file) == 4;
    if (file)
        codexCloseReading(reference);
    if (!gotId) {
        error = "the collection reference '" + tagCodeString(geometry.collectionReference) +
                "' could not be read";
        return false;
    }
    const SubgroupId collectionId = loadBe32(raw);
    TagEntry* entry = codexFindTag(kGroupCollection, collectionId);
    if (!entry) {
        error = "the collection '" + tagCodeString(collectionId) + "' was not found";
        return false;
    }
    file = codexOpenForReading(entry, &header);
    if (!file) {
        error = "the collection '" + tagCodeString(collectionId) + "' could not be opened";
        return false;
    }
    Collection collection;
    const bool read = readCollection(file, header, collection, true, error);
    codexCloseReading(entry);
    if (!read)
        return false;
    // A material whose sequence yields no texture keeps none, while the call as a whole still
    // succeeds.
    for (size_t m = 0; m < geometry.materials.size(); ++m) {
        GeometryTexture texture;
        if (geometryTextureFromCollection(collection, geometry.materials[m].sequence, texture))
            out[m] = std::move(texture);
    }
    return true;
}

} // namespace kel
