/*
 * Decodes and encodes mesh tag payloads. readMesh checks the version, the header and the cell
 * array's bounds before decoding the cells through the field layouts. writeMesh emits the same
 * layout with the cells right after the header. The triangulation alternates its diagonal by
 * vertex parity, and quadTriangles and triangleCentre agree on which triangle is 0 and which is 1.
 * readMediaWaves reads a media type payload on its own.
 */
#include "editors/mesh.h"

#include <numbers>

#include "base/bytereader.h"

namespace kel {

int16_t Mesh::drawnHeight(uint32_t x, uint32_t y) const {
    const MeshCell& c = cell(x, y);
    // 0x1800 is bits 11 and 12, the two media flags; either one switches the vertex to its media
    // height.
    return (c.flags & 0x1800) ? c.media : c.ground;
}

bool readMesh(const uint8_t* data, size_t size, int16_t version, Mesh& out, std::string& error) {
    if (version != kMeshVersion) {
        error = "the mesh has version " + std::to_string(version) + ", not " +
                std::to_string(kMeshVersion);
        return false;
    }
    if (size < kMeshHeaderSize) {
        error = "truncated mesh: the 1024-byte header is missing";
        return false;
    }
    MeshHeaderRecord header;
    decodeRecords(kMeshHeaderLayout, data, &header);
    if (header.widthBlocks <= 0 || header.heightBlocks <= 0) {
        error = "corrupt mesh: its size is " + std::to_string(header.widthBlocks) + " by " +
                std::to_string(header.heightBlocks) + " blocks";
        return false;
    }
    const uint64_t width = 32ull * uint64_t(header.widthBlocks);
    const uint64_t height = 32ull * uint64_t(header.heightBlocks);
    // The cell array's offset is the sum of two header fields, for example 1024 + 0 for what
    // writeMesh produces.
    const uint64_t offset = uint64_t(header.cellOffsetFirst) + header.cellOffsetSecond;
    // The cell count is bounded before the byte length is computed. Each side is at most 32 x
    // 32767 = 1048544, so width x height and the lengths derived from it fit in 64 bits.
    if (width * height > kMeshMaxCells) {
        error = "the mesh is " + std::to_string(width) + " by " + std::to_string(height) +
                " cells, more than the " + std::to_string(kMeshMaxCells) + " a detail map may have";
        return false;
    }
    const uint64_t length = width * height * kMeshCellSize;
    const std::optional<ByteReader> cells = ByteReader(data, size).sub(offset, length);
    if (!cells) {
        error = "truncated mesh: " + std::to_string(width) + " by " + std::to_string(height) +
                " cells at offset " + std::to_string(offset) + " pass the end of the " +
                std::to_string(size) + "-byte payload";
        return false;
    }
    Mesh mesh;
    mesh.landscapeCollection = header.landscapeCollection;
    mesh.mediaType = header.mediaType;
    mesh.width = uint32_t(width);
    mesh.height = uint32_t(height);
    mesh.cells.resize(size_t(width * height));
    decodeRecords(kMeshCellLayout, cells->data(), mesh.cells.data(), mesh.cells.size());
    out = std::move(mesh);
    return true;
}

std::vector<uint8_t> writeMesh(const Mesh& mesh) {
    std::vector<uint8_t> out(kMeshHeaderSize + mesh.cells.size() * kMeshCellSize, 0);
    MeshHeaderRecord header = {};
    header.landscapeCollection = mesh.landscapeCollection;
    header.mediaType = mesh.mediaType;
    // Dividing by 32 gives the block counts that readMesh multiplies back. cellOffsetSecond stays
    // 0, so the offset read back is exactly the header size.
    header.widthBlocks = int16_t(mesh.width / 32);
    header.heightBlocks = int16_t(mesh.height / 32);
    header.cellOffsetFirst = kMeshHeaderSize;
    encodeRecords(kMeshHeaderLayout, &header, out.data());
    encodeRecords(kMeshCellLayout, mesh.cells.data(), out.data() + kMeshHeaderSize,
                  mesh.cells.size());
    return out;
}

QuadTriangles quadTriangles(uint32_t x, uint32_t y) {
    // Even parity of x ^ y, as at (0, 0) or (1, 1), splits along V00-V11. Odd parity, as at (1,
    // 0), splits along V10-V01, so neighbouring quads alternate.
    if (((x ^ y) & 1) == 0) // diagonal V00-V11
        return {{{{0, 0}, {0, 1}, {1, 1}}, {{0, 0}, {1, 1}, {1, 0}}}};
    return {{{{0, 0}, {0, 1}, {1, 0}}, {{1, 0}, {0, 1}, {1, 1}}}}; // diagonal V10-V01
}

void triangleCentre(uint32_t x, uint32_t y, int t, float& cx, float& cy) {
    const int o = int((x ^ y) & 1);
    cx = float(x) + (t == 0 ? 1.0f / 3 : 2.0f / 3);
    // This is the centroid of the triangle's corners. On an even quad, triangle 0 is
    // (0,0),(0,1),(1,1) with centre (1/3, 2/3). On an odd quad it is (0,0),(0,1),(1,0) with centre
    // (1/3, 1/3).
    cy = float(y) + (o == t ? 2.0f / 3 : 1.0f / 3);
}

bool readMediaWaves(const uint8_t* data, size_t size, MediaWaves& out) {
    ByteReader reader(data, size);
    uint16_t v[6];
    if (!reader.seek(104))
        return false;
    for (uint16_t& value : v)
        if (!reader.be16(value))
            return false;
    // One full turn is 65536 units. Values are read as signed 16-bit and stored only after all six
    // reads succeed, so a short payload leaves out unchanged.
    const float frequency = float(2 * std::numbers::pi / 65536);
    out.xAmplitude = float(int16_t(v[0])) / 512;
    out.zAmplitude = float(int16_t(v[1])) / 512;
    out.heightAmplitude = float(int16_t(v[2]));
    out.xFrequency = float(int16_t(v[3])) * frequency;
    out.zFrequency = float(int16_t(v[4])) * frequency;
    out.heightFrequency = float(int16_t(v[5])) * frequency;
    return true;
}

} // namespace kel
