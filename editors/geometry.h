// Geometry tags ("geom"): textured triangle models whose textures are bitmaps of a
// sprite collection. Reading, the renderable model, the viewer's camera reset, and the
// LightWave object (LWO2) export.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tagstore/fieldlayout.h"

namespace kel {

constexpr size_t kGeometryHeaderSize = 128;
constexpr size_t kGeometryMaterialSize = 64;
constexpr size_t kGeometryVertexSize = 6;
constexpr size_t kGeometryTriangleSize = 64;

// Native order after decodeRecords.
struct GeometryHeaderRecord {
    uint32_t unused0;
    uint32_t collectionReference; // subgroup id of a "core" tag
    uint16_t materialCount;       // M
    uint16_t vertexCount;         // V
    uint16_t triangleCount;       // T
    uint16_t unused14[4];
    uint8_t zero22[6];
    uint32_t materialOffset; // from the base offset
    uint32_t unused32, zero36;
    uint32_t vertexOffset; // from the base offset
    uint32_t unused44, zero48;
    uint32_t triangleOffset; // from the base offset
    uint32_t unused56, zero60;
    uint32_t unused64[2], zero72;
    uint32_t baseOffset; // 128, from the data offset
    uint32_t unused80, zero84;
    int16_t bounds[6];
    uint16_t unused100[13];
    uint16_t zero126;
};
inline constexpr uint16_t kGeometryHeaderLayout[] = {128,        2,  kFieldLong, 7,  kFieldShort, 6,
                                                     kFieldByte, 15, kFieldLong, 20, kFieldShort};
static_assert(fieldLayoutValid(kGeometryHeaderLayout));
static_assert(sizeof(GeometryHeaderRecord) == kGeometryHeaderSize);

struct GeometryMaterialRecord {
    char name[32];     // NUL-terminated, at most 31 characters
    int16_t values[4]; // values[0]: index of a sequence in the texture collection
    uint8_t zero40[24];
};
inline constexpr uint16_t kGeometryMaterialLayout[] = {64,          32, kFieldByte, 4,
                                                       kFieldShort, 24, kFieldByte};
static_assert(fieldLayoutValid(kGeometryMaterialLayout));
static_assert(sizeof(GeometryMaterialRecord) == kGeometryMaterialSize);

inline constexpr uint16_t kGeometryVertexLayout[] = {6, 3, kFieldShort};
static_assert(fieldLayoutValid(kGeometryVertexLayout));

struct GeometryCorner {
    uint16_t t;      // texture coordinate x 65535
    uint16_t s;      // texture coordinate x 65535
    uint16_t vertex; // vertex index
    uint16_t unused;
};
struct GeometryTriangleRecord {
    uint16_t flags; // bit 0: translucent
    uint16_t unused2[11];
    uint16_t opacity;  // 65535 opaque; used when translucent
    uint16_t material; // material index
    GeometryCorner corners[3];
    uint16_t unused52[6];
};
inline constexpr uint16_t kGeometryTriangleLayout[] = {64, 32, kFieldShort};
static_assert(fieldLayoutValid(kGeometryTriangleLayout));
static_assert(sizeof(GeometryTriangleRecord) == kGeometryTriangleSize);

struct GeometryMaterial {
    std::string name;
    int16_t sequence = 0; // sequence index in the texture collection
};

struct Geometry {
    uint32_t collectionReference = 0xFFFFFFFF;
    std::vector<GeometryMaterial> materials;
    std::vector<std::array<int16_t, 3>> vertices; // s0, s1, s2 in 1/512
    std::vector<GeometryTriangleRecord> triangles;
};

// What a geometry may hold: the payload counts materials, vertices and triangles in 16
// bits, so the reader never sees more, and the writer refuses more rather than wrapping a
// count (the viewer does not save; the writer makes samples and test tags).
struct GeometryLimits {
    uint32_t materials, vertices, triangles;
};
inline constexpr GeometryLimits kGeometryLimits = {65535, 65535, 65535};

// Reads a geom payload. Every offset is checked in 64 bits against the payload, every
// corner's vertex index against V and every material index against M. Fails with a
// message in error.
bool readGeometry(const uint8_t* data, size_t size, Geometry& out, std::string& error);
// The writer for samples and tests: header, materials, vertices, triangles. Empty for a
// geometry beyond kGeometryLimits.
std::vector<uint8_t> writeGeometry(const Geometry& geometry);

// What the viewer draws.
struct GeometryModel {
    struct Corner {
        uint16_t vertex;
        float u, v; // s / 65535, t / 65535
    };
    struct Triangle {
        Corner corners[3];
        uint16_t material;
        uint8_t alpha; // 255, or floor(opacity x 255 / 65535) when translucent
    };
    std::vector<std::array<float, 3>> points; // (-s0, s2, s1) / 512
    std::array<float, 3> boundsMin{}, boundsMax{};
    std::vector<Triangle> triangles;
    size_t materialCount = 0;
};
GeometryModel buildGeometryModel(const Geometry& geometry);
// "Triangles: %d\nVertices: %d\nMaterials: %d\n"
std::string formatGeometryCounts(const GeometryModel& model);

struct GeometryCamera {
    std::array<float, 3> target{};
    float yaw = 0, pitch = 0;
    float distance = 1;
    float farPlane = 256;
};
// Target at the centre of the bounds, yaw and pitch 0, distance 1.5 x the bounds' diagonal.
void resetGeometryCamera(const GeometryModel& model, GeometryCamera& camera);

// A material's texture: the bitmap shown by its sequence's first frame in its first view.
struct GeometryTexture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> indexes; // colour index per pixel
    std::vector<uint8_t> alpha;   // alpha per pixel
    std::array<uint8_t, 768> palette{};
    bool greyscale = false;
};
// RGBA texels: the palette colour and the pixel's alpha, or grey (the index) with alpha
// 255 for a greyscale bitmap.
std::vector<uint8_t> geometryTextureRgba(const GeometryTexture& texture);

// The LWO2 file (big-endian IFF). clipNames gives each material's image file name for its
// "STIL" clip. Indexes of points and polygons use the variable-length form (two bytes
// below 0xFF00, else four with the top byte 0xFF).
std::vector<uint8_t> writeLightWaveObject(const Geometry& geometry,
                                          const std::vector<std::string>& clipNames);

// Exports the model (and, when textures is given, each material's texture as
// "<name>.bmp" indexed and "<name>_alpha.bmp" greyscale) into folder; the model file is
// "<tag name>.lwo". Every file name is made safe (see safeExportName) and stays inside
// the folder. Files that cannot be written are skipped and listed in failed. Returns the
// paths written. Texture files need the image writer of the collections library; without
// it textures are not written.
std::vector<std::string> exportGeometry(const Geometry& geometry, const std::string& tagName,
                                        const std::string& folder,
                                        const std::vector<std::optional<GeometryTexture>>* textures,
                                        std::vector<std::string>* failed = nullptr);

} // namespace kel
