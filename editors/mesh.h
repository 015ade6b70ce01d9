// The parts of a mesh tag ("mesh") that the detail map editor reads: the terrain grid of
// W x H vertices with their heights, its triangulation, and the media (water) wave
// parameters of the media type tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tagstore/fieldlayout.h"

namespace kel {

constexpr int16_t kMeshVersion = 11; // the tag header's version field
constexpr size_t kMeshHeaderSize = 1024;
constexpr size_t kMeshCellSize = 12;
constexpr uint32_t kMeshMaxSide = 32 * 32767; // 32 x a positive signed 16-bit count
// The cells of a mesh Kel opens: every detail map of it must fit a detail map tag
// (kDetailMapLimits of editors/detailmap.h), so that painting it can always be saved.
constexpr uint64_t kMeshMaxCells = uint64_t(1) << 26;

// The first 28 bytes of the 1024-byte mesh header, native order.
struct MeshHeaderRecord {
    uint32_t landscapeCollection; // subgroup id, group ".256"
    uint32_t mediaType;           // subgroup id, group "medi"
    int16_t widthBlocks;          // A: the mesh is 32 x A vertices wide
    int16_t heightBlocks;         // B: the mesh is 32 x B vertices high
    uint32_t cellOffsetFirst;     // first part of the cell array's offset
    uint32_t unused16;            // not read
    uint32_t unused20;            // not read
    uint32_t cellOffsetSecond;    // second part of the cell array's offset
};
inline constexpr uint16_t kMeshHeaderLayout[] = {28, 2, kFieldLong, 2, kFieldShort, 4, kFieldLong};
static_assert(fieldLayoutValid(kMeshHeaderLayout));
static_assert(sizeof(MeshHeaderRecord) == 28);

// One cell (vertex) of the grid, 12 bytes on disk.
struct MeshCell {
    int16_t ground; // ground height, 1/512 of the vertex spacing
    uint16_t word2; // not read
    uint16_t flags; // bits 4-7 terrain type; bits 11 and 12 media flags
    uint16_t zero6;
    int16_t media; // media (water) surface height, 1/512 of the vertex spacing
    uint16_t zero10;
};
inline constexpr uint16_t kMeshCellLayout[] = {12, 6, kFieldShort};
static_assert(fieldLayoutValid(kMeshCellLayout));
static_assert(sizeof(MeshCell) == kMeshCellSize);

struct Mesh {
    uint32_t landscapeCollection = 0;
    uint32_t mediaType = 0;
    uint32_t width = 0;          // W vertices
    uint32_t height = 0;         // H vertices
    std::vector<MeshCell> cells; // W x H, row by row

    const MeshCell& cell(uint32_t x, uint32_t y) const { return cells[size_t(y) * width + x]; }
    // The height a vertex is drawn at: the media height when a media flag is set.
    int16_t drawnHeight(uint32_t x, uint32_t y) const;
    int terrainType(uint32_t x, uint32_t y) const { return (cell(x, y).flags >> 4) & 15; }
};

// Reads a mesh payload (version is the tag header's). Sizes and offsets are checked in
// 64 bits against the payload; fails with a message in error.
bool readMesh(const uint8_t* data, size_t size, int16_t version, Mesh& out, std::string& error);
// The writer for samples and tests: a 1024-byte header (cell array right after it) and
// the cells. Version 11 goes into the tag header.
std::vector<uint8_t> writeMesh(const Mesh& mesh);

// Triangulation of the quad whose top-left vertex is (x, y): corners as (dx, dy) offsets,
// triangle 0 then triangle 1, three corners each.
struct QuadCorner {
    uint8_t dx, dy;
};
struct QuadTriangles {
    QuadCorner corner[2][3];
};
QuadTriangles quadTriangles(uint32_t x, uint32_t y);
// The centre of triangle t (0 or 1) of quad (x, y), in vertex spacings.
void triangleCentre(uint32_t x, uint32_t y, int t, float& cx, float& cy);

// Wave parameters of the media type tag ("medi"), scaled as the renderer uses them.
struct MediaWaves {
    float xAmplitude = 0.1f, zAmplitude = 0.3f, heightAmplitude = 51.2f;
    float xFrequency = 0.5f, zFrequency = 1.0f, heightFrequency = 0.5f;
};
// Reads the six values at offsets 104..115 of a medi payload; false (waves unchanged)
// when the payload is too short.
bool readMediaWaves(const uint8_t* data, size_t size, MediaWaves& out);

} // namespace kel
