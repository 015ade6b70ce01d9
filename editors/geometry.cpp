/*
 * Reads and writes geom payloads, turns them into the viewer's float model and camera, expands
 * textures to RGBA, and exports a LightWave LWO2 object with BMP textures. readGeometry decodes
 * the 128-byte header, slices the material, vertex and triangle arrays at baseOffset plus each
 * array's offset, decodes them and checks every index. writeGeometry lays the same arrays out
 * after the header. buildGeometryModel supplies the bounds that resetGeometryCamera reads.
 * exportGeometry picks a unique file stem per material, writes the textures, and passes the
 * resulting clip names to writeLightWaveObject, which assembles its IFF chunks through IffBuilder.
 */
#include "editors/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "base/bytereader.h"
#include "base/fileutil.h"

#include "base/image.h"
#include "base/wording.h"

namespace kel {

namespace {

// Stores the message and returns false, so each failure path is a single return.
bool failWith(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// Builds an IFF file in memory: big-endian numbers, chunks and sub-chunks padded to an
// even length, their sizes (without the header) patched when they end.
class IffBuilder {
  public:
    // The file built so far; begin calls return offsets into it, which stay valid as it grows,
    // unlike pointers.
    std::vector<uint8_t> bytes;

    // Copies exactly four characters with no terminator, so the argument must hold at least four.
    void id(const char* four) { bytes.insert(bytes.end(), four, four + 4); }
    void u16(uint16_t v) { appendBe16(bytes, v); }
    void u32(uint32_t v) { appendBe32(bytes, v); }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // Variable-length index: two bytes below 0xFF00, else 0xFF000000 | index in four.
    void vx(uint32_t index) {
        // Below 0xFF00 the first byte is never 0xFF, which is what marks the four-byte form: 300
        // becomes 01 2C, while 0xFF00 becomes FF 00 FF 00.
        if (index < 0xFF00)
            u16(uint16_t(index));
        else
            u32(0xFF000000u | index);
    }
    // Zero-terminated, padded to an even length (so an even-length name gets a pad byte).
    void s0(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        // Pads by the buffer's total length, which matches the text's length only when the text
        // began at an even offset: "abc" takes 4 bytes with no pad, and "ab" takes 3 plus a pad.
        if (bytes.size() & 1)
            bytes.push_back(0);
    }
    // Writes the ID and a zero size, and returns the body's offset; endChunk measures from it and
    // finds the size field in the four bytes before it.
    size_t beginChunk(const char* four) {
        id(four);
        u32(0);
        return bytes.size();
    }
    // The length excludes the header and the pad byte added after it. For names "a" and "bc", TAGS
    // holds 2 + 4 = 6 bytes. Nested chunks must end before the FORM that holds them.
    void endChunk(size_t start) {
        const size_t length = bytes.size() - start;
        storeBe32(&bytes[start - 4], uint32_t(length));
        if (length & 1)
            bytes.push_back(0);
    }
    // Sub-chunks, as used inside CLIP and SURF, have a 16-bit size instead of 32.
    size_t beginSub(const char* four) {
        id(four);
        u16(0);
        return bytes.size();
    }
    void endSub(size_t start) {
        const size_t length = bytes.size() - start;
        storeBe16(&bytes[start - 2], uint16_t(length));
        if (length & 1)
            bytes.push_back(0);
    }
};

// The C library's classic generator, reseeded with 0 for every export so that the
// surface colours are the same each time.
struct ExportRandom {
    uint32_t seed = 0;
    // From seed 0 the first value is 2531011 >> 16 = 38; every value lies in 0..32767.
    int next() {
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 32767);
    }
};

// Succeeds only when fwrite wrote every byte.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return replaceFileAtomically(path, [&](std::FILE* f) {
        return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    });
}

} // namespace

bool readGeometry(const uint8_t* data, size_t size, Geometry& out, std::string& error) {
    // The header is decoded straight from data, so all 128 bytes must be present.
    if (size < kGeometryHeaderSize)
        return failWith(error, "truncated geometry: the 128-byte header is missing");
    const ByteReader payload(data, size);
    GeometryHeaderRecord header;
    decodeRecords(kGeometryHeaderLayout, data, &header);
    const uint64_t base = header.baseOffset;
    // Offsets widen to 64 bits and counts are multiplied in 64 bits, so no range wraps; sub gives
    // an empty result when the range passes the end of size.
    const auto materials = payload.sub(base + header.materialOffset,
                                       uint64_t(header.materialCount) * kGeometryMaterialSize);
    const auto vertices =
        payload.sub(base + header.vertexOffset, uint64_t(header.vertexCount) * kGeometryVertexSize);
    const auto triangles = payload.sub(base + header.triangleOffset,
                                       uint64_t(header.triangleCount) * kGeometryTriangleSize);
    if (!materials || !vertices || !triangles)
        return failWith(error, "truncated geometry: its " +
                                   countText(header.materialCount, "material", "materials") + ", " +
                                   countText(header.vertexCount, "vertex", "vertices") + " or " +
                                   countText(header.triangleCount, "triangle", "triangles") +
                                   " pass the end of the " + std::to_string(size) +
                                   "-byte payload");
    Geometry geometry;
    geometry.collectionReference = header.collectionReference;
    geometry.materials.resize(header.materialCount);
    for (size_t i = 0; i < geometry.materials.size(); ++i) {
        GeometryMaterialRecord record;
        decodeRecords(kGeometryMaterialLayout, materials->data() + i * kGeometryMaterialSize,
                      &record);
        // At most 31 characters are kept, even when the 32 bytes hold no NUL.
        geometry.materials[i].name.assign(record.name, strnlen(record.name, 31));
        geometry.materials[i].sequence = record.values[0];
    }
    geometry.vertices.resize(header.vertexCount);
    // Decoding is skipped for an empty array.
    if (!geometry.vertices.empty())
        decodeRecords(kGeometryVertexLayout, vertices->data(), geometry.vertices.data(),
                      geometry.vertices.size());
    geometry.triangles.resize(header.triangleCount);
    if (!geometry.triangles.empty())
        decodeRecords(kGeometryTriangleLayout, triangles->data(), geometry.triangles.data(),
                      geometry.triangles.size());
    // The indexes are checked after decoding; out is assigned only at the end, so a failure leaves
    // it unchanged.
    for (size_t i = 0; i < geometry.triangles.size(); ++i) {
        const GeometryTriangleRecord& t = geometry.triangles[i];
        if (t.material >= header.materialCount)
            return failWith(error, "corrupt geometry: triangle " + std::to_string(i) +
                                       " uses material " + std::to_string(t.material) + " of " +
                                       std::to_string(header.materialCount));
        for (const GeometryCorner& c : t.corners)
            if (c.vertex >= header.vertexCount)
                return failWith(error, "corrupt geometry: triangle " + std::to_string(i) +
                                           " uses vertex " + std::to_string(c.vertex) + " of " +
                                           std::to_string(header.vertexCount));
    }
    out = std::move(geometry);
    return true;
}

std::vector<uint8_t> writeGeometry(const Geometry& geometry) {
    const size_t m = geometry.materials.size(), v = geometry.vertices.size(),
                 t = geometry.triangles.size();
    // The limits are checked before the counts are narrowed to uint16_t, so a count never wraps.
    if (m > kGeometryLimits.materials || v > kGeometryLimits.vertices ||
        t > kGeometryLimits.triangles)
        return {};
    GeometryHeaderRecord header = {};
    header.collectionReference = geometry.collectionReference;
    header.materialCount = uint16_t(m);
    header.vertexCount = uint16_t(v);
    header.triangleCount = uint16_t(t);
    // Every offset counts from the end of the header, matching how readGeometry adds baseOffset.
    header.baseOffset = kGeometryHeaderSize;
    header.materialOffset = 0;
    header.vertexOffset = uint32_t(m * kGeometryMaterialSize);
    // Vertex records are 6 bytes; keep the triangles on an even offset.
    header.triangleOffset = uint32_t((header.vertexOffset + v * kGeometryVertexSize + 3) & ~3u);
    // Zero-filled, so the unused fields and the padding are written as zeros.
    std::vector<uint8_t> out(
        kGeometryHeaderSize + header.triangleOffset + t * kGeometryTriangleSize, 0);
    encodeRecords(kGeometryHeaderLayout, &header, out.data());
    for (size_t i = 0; i < m; ++i) {
        GeometryMaterialRecord record = {};
        const std::string& name = geometry.materials[i].name;
        // At most 31 bytes are copied into a zeroed record, so the name stays NUL-terminated.
        std::memcpy(record.name, name.data(), std::min<size_t>(name.size(), 31));
        record.values[0] = geometry.materials[i].sequence;
        encodeRecords(kGeometryMaterialLayout, &record,
                      out.data() + kGeometryHeaderSize + i * kGeometryMaterialSize);
    }
    if (v)
        encodeRecords(kGeometryVertexLayout, geometry.vertices.data(),
                      out.data() + kGeometryHeaderSize + header.vertexOffset, v);
    if (t)
        encodeRecords(kGeometryTriangleLayout, geometry.triangles.data(),
                      out.data() + kGeometryHeaderSize + header.triangleOffset, t);
    return out;
}

GeometryModel buildGeometryModel(const Geometry& geometry) {
    GeometryModel model;
    model.materialCount = geometry.materials.size();
    model.points.reserve(geometry.vertices.size());
    for (const auto& s : geometry.vertices)
        model.points.push_back({-s[0] / 512.0f, s[2] / 512.0f, s[1] / 512.0f});
    // With no points both bounds stay at zero.
    if (!model.points.empty()) {
        model.boundsMin = model.boundsMax = model.points[0];
        for (const auto& p : model.points)
            for (int i = 0; i < 3; ++i) {
                model.boundsMin[i] = std::min(model.boundsMin[i], p[i]);
                model.boundsMax[i] = std::max(model.boundsMax[i], p[i]);
            }
    }
    for (const GeometryTriangleRecord& record : geometry.triangles) {
        GeometryModel::Triangle t;
        for (int c = 0; c < 3; ++c)
            t.corners[c] = {record.corners[c].vertex, record.corners[c].s / 65535.0f,
                            record.corners[c].t / 65535.0f};
        t.material = record.material;
        // The product fits in 32 bits; opacity 32768 gives 32768 * 255 / 65535 = 127.
        t.alpha = (record.flags & 1) ? uint8_t(uint32_t(record.opacity) * 255 / 65535) : 255;
        model.triangles.push_back(t);
    }
    return model;
}

std::string formatGeometryCounts(const GeometryModel& model) {
    return "Triangles: " + std::to_string(model.triangles.size()) +
           "\nVertices: " + std::to_string(model.points.size()) +
           "\nMaterials: " + std::to_string(model.materialCount) + "\n";
}

void resetGeometryCamera(const GeometryModel& model, GeometryCamera& camera) {
    float squared = 0;
    for (int i = 0; i < 3; ++i) {
        // Sums the squared sides, so the distance is 1.5 times the diagonal: bounds of 2, 2 and 1
        // give a diagonal of 3, a distance of 4.5 and a far plane of 9.
        camera.target[i] = (model.boundsMin[i] + model.boundsMax[i]) / 2;
        const float side = model.boundsMax[i] - model.boundsMin[i];
        squared += side * side;
    }
    camera.yaw = camera.pitch = 0;
    camera.distance = 1.5f * std::sqrt(squared);
    // The far plane is capped at 65535.
    camera.farPlane = std::min(2 * camera.distance, 65535.0f);
}

std::vector<uint8_t> geometryTextureRgba(const GeometryTexture& texture) {
    const size_t n = size_t(texture.width) * texture.height;
    std::vector<uint8_t> rgba(n * 4);
    // Stops at whichever of n and the index count is shorter; later texels stay zero, that is
    // black and transparent.
    for (size_t i = 0; i < n && i < texture.indexes.size(); ++i) {
        const uint8_t index = texture.indexes[i];
        uint8_t* p = &rgba[i * 4];
        if (texture.greyscale) {
            p[0] = p[1] = p[2] = index;
            p[3] = 255;
        } else {
            // The largest index, 255, reads entries 765..767, the last of the 768.
            p[0] = texture.palette[index * 3];
            p[1] = texture.palette[index * 3 + 1];
            p[2] = texture.palette[index * 3 + 2];
            p[3] = i < texture.alpha.size() ? texture.alpha[i] : 255;
        }
    }
    return rgba;
}

std::vector<uint8_t> writeLightWaveObject(const Geometry& geometry,
                                          const std::vector<std::string>& clipNames) {
    // Divides the raw units by 307.2: 512 becomes about 1.667.
    const float k = float(1.0 / 307.2);
    IffBuilder iff;
    const size_t form = iff.beginChunk("FORM");
    // The FORM's type follows its size field and counts as part of its body.
    iff.id("LWO2");

    // Names are listed in material order, so a material's index is its tag index, which PTAG uses.
    size_t chunk = iff.beginChunk("TAGS");
    for (const GeometryMaterial& m : geometry.materials)
        iff.s0(m.name);
    iff.endChunk(chunk);

    chunk = iff.beginChunk("LAYR");
    iff.u16(0); // layer number
    iff.u16(0); // flags
    for (int i = 0; i < 3; ++i)
        iff.f32(0); // pivot
    iff.s0("");
    iff.endChunk(chunk);

    chunk = iff.beginChunk("PNTS");
    for (const auto& s : geometry.vertices) {
        // The same axis order as buildGeometryModel, but without negating s0.
        iff.f32(s[0] * k);
        iff.f32(s[2] * k);
        iff.f32(s[1] * k);
    }
    iff.endChunk(chunk);

    chunk = iff.beginChunk("POLS");
    iff.id("FACE");
    // Each polygon is a vertex count of 3 followed by its vertex indexes.
    for (const GeometryTriangleRecord& t : geometry.triangles) {
        iff.u16(3);
        for (const GeometryCorner& c : t.corners)
            iff.vx(c.vertex);
    }
    iff.endChunk(chunk);

    chunk = iff.beginChunk("PTAG");
    iff.id("SURF");
    // Maps polygon i to the tag of its material.
    for (size_t i = 0; i < geometry.triangles.size(); ++i) {
        iff.vx(uint32_t(i));
        iff.u16(geometry.triangles[i].material);
    }
    iff.endChunk(chunk);

    // One VMAD per material, named after the material, holding per-polygon UVs only for that
    // material's triangles; v is flipped to 1 - t.
    for (size_t m = 0; m < geometry.materials.size(); ++m) {
        chunk = iff.beginChunk("VMAD");
        iff.id("TXUV");
        iff.u16(2);
        iff.s0(geometry.materials[m].name);
        for (size_t i = 0; i < geometry.triangles.size(); ++i) {
            const GeometryTriangleRecord& t = geometry.triangles[i];
            if (t.material != m)
                continue;
            for (const GeometryCorner& c : t.corners) {
                iff.vx(c.vertex);
                iff.vx(uint32_t(i));
                iff.f32(c.s / 65535.0f);
                iff.f32(1 - c.t / 65535.0f);
            }
        }
        iff.endChunk(chunk);
    }

    for (size_t m = 0; m < geometry.materials.size(); ++m) {
        chunk = iff.beginChunk("CLIP");
        // Clip indexes start at 1 and match the IMAG index written in the same material's SURF.
        iff.u32(uint32_t(m + 1));
        const size_t still = iff.beginSub("STIL");
        // Without a supplied name, the material name plus ".bmp" is used.
        iff.s0(m < clipNames.size() ? clipNames[m] : geometry.materials[m].name + ".bmp");
        iff.endSub(still);
        iff.endChunk(chunk);
    }

    // Made here, so each export starts from seed 0 and colours follow material order.
    ExportRandom random;
    for (size_t m = 0; m < geometry.materials.size(); ++m) {
        const std::string& name = geometry.materials[m].name;
        chunk = iff.beginChunk("SURF");
        iff.s0(name);
        iff.s0(""); // source surface
        size_t sub = iff.beginSub("COLR");
        for (int c = 0; c < 3; ++c)
            iff.f32(float(random.next()) / 32768.0f);
        iff.vx(0); // envelope
        iff.endSub(sub);
        sub = iff.beginSub("SIDE");
        iff.u16(3);
        iff.endSub(sub);
        // BLOK holds IMAP (with CHAN, ENAB and NEGA), then PROJ, IMAG and VMAP; each sub-chunk
        // ends before the one that holds it.
        const size_t block = iff.beginSub("BLOK");
        const size_t imap = iff.beginSub("IMAP");
        iff.s0(""); // ordinal
        sub = iff.beginSub("CHAN");
        iff.id("COLR");
        iff.endSub(sub);
        sub = iff.beginSub("ENAB");
        iff.u16(1);
        iff.endSub(sub);
        sub = iff.beginSub("NEGA");
        iff.u16(0);
        iff.endSub(sub);
        iff.endSub(imap);
        sub = iff.beginSub("PROJ");
        iff.u16(5); // UV
        iff.endSub(sub);
        sub = iff.beginSub("IMAG");
        iff.vx(uint32_t(m + 1));
        iff.endSub(sub);
        sub = iff.beginSub("VMAP");
        iff.s0(name);
        iff.endSub(sub);
        iff.endSub(block);
        iff.endChunk(chunk);
    }
    // Closed last, so its size covers every chunk after its header.
    iff.endChunk(form);
    return std::move(iff.bytes);
}

std::vector<std::string> exportGeometry(const Geometry& geometry, const std::string& tagName,
                                        const std::string& folder,
                                        const std::vector<std::optional<GeometryTexture>>* textures,
                                        std::vector<std::string>* failed) {
    const std::string base = normaliseFolderPath(folder);
    std::vector<std::string> written;
    // Files that succeed go to written, and files that fail go to failed only when the caller
    // passed it.
    auto record = [&](const std::string& path, bool ok) {
        if (ok)
            written.push_back(path);
        else if (failed)
            failed->push_back(path);
    };
    std::vector<std::string> clipNames;
    // Two materials of one name must not write one file: the later would replace the
    // earlier's texture, and both surfaces would show it.
    std::set<std::string> taken;
    for (size_t m = 0; m < geometry.materials.size(); ++m) {
        // The stem is reserved for both suffixes, so neither of a material's two files can clash
        // with another material's.
        const std::string stem =
            uniqueExportStem(geometry.materials[m].name, taken, {".bmp", "_alpha.bmp"});
        // Pushed for every material, even one without a texture, so clip m + 1 always belongs to
        // material m.
        clipNames.push_back(stem + ".bmp");
        if (!textures || m >= textures->size() || !(*textures)[m])
            continue;
        const GeometryTexture& texture = *(*textures)[m];
        if (texture.width == 0 || texture.height == 0)
            continue;
        std::string error;
        Image colours = Image::make(texture.width, texture.height, PixelFormat::Paletted);
        // The palette is always treated as 256 entries.
        colours.paletteCount = 256;
        colours.palette = texture.palette;
        std::copy_n(texture.indexes.begin(),
                    std::min(texture.indexes.size(), colours.pixels.size()),
                    colours.pixels.begin());
        // error is overwritten by each call and not reported; only the path is recorded.
        record(base + stem + ".bmp", writeImageFile(base + stem + ".bmp", colours, error));
        Image alpha = Image::make(texture.width, texture.height, PixelFormat::Greyscale);
        std::copy_n(texture.alpha.begin(), std::min(texture.alpha.size(), alpha.pixels.size()),
                    alpha.pixels.begin());
        record(base + stem + "_alpha.bmp",
               writeImageFile(base + stem + "_alpha.bmp", alpha, error));
    }
    // The model file is written even when texture files failed.
    const std::string path = base + safeExportName(tagName) + ".lwo";
    record(path, writeBytes(path, writeLightWaveObject(geometry, clipNames)));
    return written;
}

} // namespace kel
