// The editors' part of the sample game folder: detail textures, a mesh with its detail
// map, sounds with several permutations and a textured geometry, all written by Kel's
// own writers into GAMEFOLDER/local/<group folder>/.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/bytereader.h"
#include "base/fileutil.h"
#include "editors/detailmap.h"
#include "editors/detailtexture.h"
#include "editors/geometry.h"
#include "editors/mesh.h"
#include "editors/sound.h"
#include "tagstore/tagfile.h"
#include "tools/samplegame/samplegame.h"

#include "collections/collectionfile.h"

namespace kel::sample {

namespace {

// kGrassId and kRockId name both the detail texture tags written below and the entries of the
// detail map palettes, so each map refers to its textures by these ids.
constexpr uint32_t kGrassId = makeTagCode("gras");
constexpr uint32_t kRockId = makeTagCode("rock");
constexpr uint32_t kHillsId = makeTagCode("hill"); // the mesh's landscape collection = its dmap
constexpr uint32_t kPyramidTexturesId = makeTagCode("pyrt");
// The group of the small reference tag written beside the pyramid. Its 64-byte payload holds only
// the texture collection's id.
constexpr TagGroupCode kGroupCollectionReference = makeTagCode("core");
// The large mesh of the benchmarks and its landscape collection (= its dmap).
constexpr uint32_t kBigHillsId = makeTagCode("bigh");

// Prints one line on standard error and returns false, so a bool function can end with `return
// complain(...)`.
bool complain(const std::string& message) {
    std::fprintf(stderr, "samplegame: %s\n", message.c_str());
    return false;
}

// Each tag goes to gameFolder + "local/" + the group's display name in lower case + "/".
// gameFolder must already end in '/'. The file is named after the sanitized header name. userData
// is 0 except for collections, which pass on the value prepareCollectionHeader computes.
bool writeTag(const std::string& gameFolder, TagGroupCode group, uint32_t id, const char* name,
              int16_t version, const std::vector<uint8_t>& payload, uint32_t userData = 0) {
    std::string folder = tagGroupDisplayName(group);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(folder.begin(), folder.end(), folder.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    folder = gameFolder + "local/" + folder + "/";
    if (!makeFolders(folder))
        return complain("cannot create '" + folder + "'");
    TagHeader header;
    sanitizeTagName(name, header);
    prepareTagFileHeader(header, group, id);
    // Version and user data are set after prepareTagFileHeader, so they replace whatever it put in
    // those fields.
    header.version = version;
    header.userData = userData;
    std::string error;
    if (!writeTagFileBytes(folder + header.nameString(), header, payload, error))
        return complain(error);
    return true;
}

// Makes a deterministic square RGB image: the same kind gives the same pixels on every run. The
// linear congruential step advances once per pixel. Its top five bits, 0..31, minus 16 give a
// noise of -16..15.
RgbImage pattern(uint32_t side, int kind) {
    RgbImage image{side, side, std::vector<uint8_t>(size_t(side) * side * 3)};
    uint32_t seed = 12345 + kind;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 27) - 16;
            uint8_t* p = &image.pixels[(size_t(y) * side + x) * 3];
            if (kind == 0) { // grass: green blades
                // The blade term ranges over ±24. Green gets all of it and red half, so the
                // stripes read as green.
                const int blade = int(24 * std::sin(x * 0.7 + std::sin(y * 0.15) * 3));
                p[0] = uint8_t(std::clamp(110 + noise + blade / 2, 0, 255));
                p[1] = uint8_t(std::clamp(140 + noise + blade, 0, 255));
                p[2] = uint8_t(std::clamp(100 + noise / 2, 0, 255));
            } else { // rock: grey cells
                // 16 x 16-pixel cells get an offset of ((x/16)*7 + (y/16)*13) % 5 * 9, one of 0,
                // 9, 18, 27 or 36. For example, x = 16, y = 0 gives 7 % 5 = 2, so 18.
                const int cell = ((x / 16) * 7 + (y / 16) * 13) % 5 * 9;
                const uint8_t v = uint8_t(std::clamp(100 + cell + noise, 0, 255));
                p[0] = v;
                // v is at least 100 - 16 = 84, so v - 4 and v - 9 cannot wrap below zero.
                p[1] = uint8_t(v - 4);
                p[2] = uint8_t(v - 9);
            }
        }
    return image;
}

bool writeDetailTextures(const std::string& game) {
    const struct {
        uint32_t id;
        const char* name;
        uint32_t side;
        int kind;
    } textures[] = {{kGrassId, "grass detail", 256, 0}, {kRockId, "rock detail", 128, 1}};
    for (const auto& t : textures) {
        DetailTextureData data{pattern(t.side, t.kind), 0};
        std::vector<uint8_t> payload;
        std::string error;
        if (!writeDetailTexturePayload(data, payload, error))
            return complain(error);
        if (!writeTag(game, kGroupDetailTexture, t.id, t.name, 1, payload))
            return false;
    }
    return true;
}

// Rolling hills of side x side vertices with a pond of media.
Mesh hills(uint32_t landscape, uint32_t side) {
    // Heights are 512 * (3 sin(0.2x) + 2 cos(0.15y)), within ±2560, i.e. ±5 units of 512. Every
    // cell's media level is -1024.
    Mesh mesh;
    mesh.landscapeCollection = landscape;
    mesh.mediaType = kNoSubgroupId;
    mesh.width = mesh.height = side;
    mesh.cells.resize(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            MeshCell& c = mesh.cells[size_t(y) * side + x];
            c.ground = int16_t(512 * (3 * std::sin(x * 0.2) + 2 * std::cos(y * 0.15)));
            // A pond repeats in every 64 x 64 tile, centred on (40, 20) with squared radius under
            // 40. (46, 20) gives 36 and is in the pond; (47, 20) gives 49 and is not. Pond cells
            // get bit 0x0800, and bits 4 and 5 hold (x + y) % 3.
            const int dx = int(x % 64) - 40, dy = int(y % 64) - 20;
            const bool pond = dx * dx + dy * dy < 40;
            c.flags = uint16_t((pond ? 0x0800 : 0) | ((x + y) % 3) << 4);
            c.media = int16_t(-512 * 2);
        }
    return mesh;
}

// The landscape collection of a mesh: per chunk of 32 x 32 vertices two 256 x 256
// paletted bitmaps, colour indexes (2n) and shades (2n + 1), drawn from the mesh's heights:
// grass low, earth and rock higher up, lit from one side.
bool writeLandscape(const std::string& game, const Mesh& mesh, uint32_t id, const char* name) {
    Collection collection;
    collection.name = name;
    uint8_t palette[768];
    // Indexes blend grass to earth while t < 0.5 (u = 2t), then earth to rock (v = 2t - 1). Index
    // 128 has t ≈ 0.502 and v ≈ 0.004, so it is almost pure earth.
    for (int i = 0; i < 256; ++i) {
        // Grass green through earth brown to rock grey.
        const float t = i / 255.f, u = std::min(1.f, 2 * t), v = std::max(0.f, 2 * t - 1);
        const float grass[3] = {70, 125, 45}, earth[3] = {135, 105, 70}, rock[3] = {175, 172, 165};
        for (int c = 0; c < 3; ++c)
            palette[3 * i + c] = uint8_t(t < 0.5f ? grass[c] + (earth[c] - grass[c]) * u
                                                  : earth[c] + (rock[c] - earth[c]) * v);
    }
    collection.setPalette(palette, 256);
    // Coordinates are clamped to the last vertex, so the x + 1 lookup at the right edge reads the
    // edge itself and gives slope 0. Results are heights in units of 512, about -5..5.
    auto height = [&](float x, float y) {
        const uint32_t ix = std::min(uint32_t(x), mesh.width - 1);
        const uint32_t iy = std::min(uint32_t(y), mesh.height - 1);
        return mesh.cell(ix, iy).ground / 512.f;
    };
    // Only whole 32-vertex chunks are drawn. A 64-vertex mesh gives 4 chunks (8 bitmaps); a
    // 256-vertex mesh gives 64 chunks (128 bitmaps).
    const uint32_t chunks = (mesh.width / 32) * (mesh.height / 32);
    for (uint32_t n = 0; n < chunks; ++n) {
        // Chunks are numbered row by row. With 2 columns, n = 3 is cx = 1, cy = 1.
        const uint32_t cx = n % (mesh.width / 32), cy = n / (mesh.width / 32);
        std::vector<uint8_t> colours(256 * 256 * 2), shades(256 * 256 * 2);
        for (uint32_t ty = 0; ty < 256; ++ty)
            for (uint32_t tx = 0; tx < 256; ++tx) {
                // 256 texels span 32 vertices, i.e. 8 texels per vertex step.
                const float x = cx * 32 + tx / 8.f, y = cy * 32 + ty / 8.f;
                const float h = height(x, y);
                // A hashed grain of 0..22 is added to both colour and shade, so flat ground is not
                // perfectly even.
                const uint32_t grain = (tx * 73856093u ^ ty * 19349663u ^ n * 83492791u) % 23;
                const size_t i = (size_t(ty) * 256 + tx) * 2;
                // Each texel is two bytes. The first is always 255 and the second carries the
                // palette index or shade.
                colours[i] = shades[i] = 255;
                // The index is 30 * (h + 4) + grain. h = -5 gives -30, clamped to 0 (grass); h = 0
                // gives 120 + grain (earth); h = 5 gives 270, clamped to 255 (rock).
                colours[i + 1] = uint8_t(std::clamp(int(30 * (h + 4)) + int(grain), 0, 255));
                const float slope = height(x + 1, y) - height(x, y);
                // A rise toward +x darkens the shade. A slope of 0.5 gives 170 + grain; a fall of
                // 0.5 gives 230 + grain.
                shades[i + 1] = uint8_t(std::clamp(int(200 - 60 * slope) + int(grain), 0, 255));
            }
        const std::string index = std::to_string(n);
        // The || short-circuits, so a failed colours bitmap stops the shades bitmap from being
        // added.
        if (!collection.addBitmap("colours " + index, 0, 256, 256, 2, std::move(colours)) ||
            !collection.addBitmap("shades " + index, 0, 256, 256, 2, std::move(shades)))
            return complain("the landscape collection could not be built");
    }
    std::vector<uint8_t> payload;
    std::string error;
    if (!encodeCollection(collection, payload, error))
        return complain(error);
    TagHeader header;
    // This header is built only to read its userData; writeTag makes the header that is actually
    // written.
    prepareCollectionHeader(collection, header);
    return writeTag(game, kGroupCollection, id, name, kCollectionVersion, payload, header.userData);
}

bool writeMeshAndDetailMap(const std::string& game) {
    // kHillsId is the id of the mesh, of its landscape collection and of the detail map alike,
    // which ties the three tags together.
    const Mesh mesh = hills(kHillsId, 64);
    if (!writeTag(game, kGroupMesh, kHillsId, "sample hills", kMeshVersion, writeMesh(mesh)) ||
        !writeLandscape(game, mesh, kHillsId, "hills landscape"))
        return false;
    DetailMap map;
    map.reset(64, 64);
    // Only palette entries 1 and 2 are filled here.
    map.palette[1] = {kGrassId, 128, "grass", false, false};
    map.palette[2] = {kRockId, 64, "rock", false, false};
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // Vertices above one height unit (ground > 512) get rock; all others get grass.
            map.vertexAt(x, y) = mesh.cell(x, y).ground > 512 ? 2 : 1;
            // A band of rock triangles across the middle.
            if (y >= 30 && y < 34)
                map.triangleAt(x, y, int(x & 1)) = 2;
        }
    return writeTag(game, kGroupDetailMap, kHillsId, "sample hills", kDetailMapVersion,
                    writeDetailMap(map, defaultHighlightTable()));
}

// rateFixed is 22050 Hz in 16.16 fixed point. frames truncates: 0.05 s gives 1102 frames. Samples
// are interleaved, and channel c sounds at (1 + 0.5c) times hertz. The exp(-3t) envelope falls to
// about 0.05 after one second from a 14000 peak.
SoundPermutation chime(const char* name, int channels, double hertz, double seconds) {
    SoundPermutation p;
    p.name = name;
    p.channels = channels;
    p.rateFixed = 22050u << 16;
    const size_t frames = size_t(seconds * 22050);
    std::vector<int16_t> samples(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const double t = double(f) / 22050;
            const double envelope = std::exp(-3 * t);
            samples[f * channels + c] =
                int16_t(14000 * envelope * std::sin(2 * M_PI * hertz * (1 + 0.5 * c) * t));
        }
    p.blocks = encodeAdpcm(samples.data(), frames, channels);
    // blockCount counts whole ADPCM blocks in the encoded bytes.
    p.blockCount = uint32_t(p.blocks.size() / kAdpcmBlockSize);
    return p;
}

bool writeSounds(const std::string& game) {
    Sound chimes;
    chimes.permutations = {chime("low chime", 1, 440, 0.8), chime("high chime", 1, 880, 0.5),
                           chime("wide chime", 2, 330, 1.0)};
    Sound hum;
    // Several permutations of different lengths, mono and stereo, so that the sound window's
    // table and playback have more than one of everything.
    hum.permutations = {chime("hum", 1, 110, 2.0), chime("short hum", 1, 165, 0.25),
                        chime("long hum", 2, 82.5, 3.5), chime("blip", 1, 1320, 0.05)};
    // "hum " is padded with a space to four characters. If the chimes fail, the hum is not
    // written.
    return writeTag(game, kGroupSound, makeTagCode("chim"), "sample chimes", 1,
                    writeSound(chimes)) &&
           writeTag(game, kGroupSound, makeTagCode("hum "), "sample hum", 1, writeSound(hum));
}

bool writeGeometry(const std::string& game) {
    Geometry g;
    g.collectionReference = kPyramidTexturesId;
    g.materials = {{"pyramid base", 0}, {"pyramid sides", 1}};
    // The base is a 2048-wide square at height 0, with the apex vertex 4 raised to 1536.
    g.vertices = {{{1024, 0, -1024}},
                  {{-1024, 0, -1024}},
                  {{-1024, 0, 1024}},
                  {{1024, 0, 1024}},
                  {{0, 1536, 0}}};
    // Every corner gets its vertex index as the third field. The first two fields run (0, 0),
    // (65535, 0), (65535, 65535) in every triangle, and opacity is at its maximum.
    auto triangle = [](uint16_t material, uint16_t a, uint16_t b, uint16_t c) {
        GeometryTriangleRecord t = {};
        t.material = material;
        t.opacity = 65535;
        t.corners[0] = {0, 0, a, 0};
        t.corners[1] = {65535, 0, b, 0};
        t.corners[2] = {65535, 65535, c, 0};
        return t;
    };
    // Two base triangles fan from vertex 0 with material 0; four sides join each base edge to apex
    // 4 with material 1.
    g.triangles = {triangle(0, 0, 1, 2), triangle(0, 0, 2, 3), triangle(1, 0, 1, 4),
                   triangle(1, 1, 2, 4), triangle(1, 2, 3, 4), triangle(1, 3, 0, 4)};
    if (!writeTag(game, kGroupGeometry, makeTagCode("pyra"), "sample pyramid", 1,
                  kel::writeGeometry(g)))
        return false;
    // 64 zero bytes, with the collection id stored big-endian in the first four.
    std::vector<uint8_t> reference(64, 0);
    storeBe32(reference.data(), kPyramidTexturesId);
    if (!writeTag(game, kGroupCollectionReference, kPyramidTexturesId, "pyramid textures", 1,
                  reference))
        return false;
    // The texture collection: one sequence per material, each showing a 32 by 32 bitmap.
    Collection collection;
    collection.name = "pyramid textures";
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i) {
        // A warm ramp: red i, green 3i/4, blue i/3.
        palette[3 * i] = uint8_t(i);
        palette[3 * i + 1] = uint8_t(i * 3 / 4);
        palette[3 * i + 2] = uint8_t(i / 3);
    }
    collection.setPalette(palette, 256);
    for (int m = 0; m < 2; ++m) {
        std::vector<uint8_t> pixels(32 * 32 * 2);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                pixels[(y * 32 + x) * 2] = 255;
                // Material 0 is an 8-pixel checker of indexes 60 and 180. Material 1 is 128 + 3y +
                // 8(x & 3), at most 245.
                pixels[(y * 32 + x) * 2 + 1] =
                    uint8_t(m == 0 ? ((x / 8 + y / 8) & 1) * 120 + 60 : 128 + y * 3 + (x & 3) * 8);
            }
        CollectionBitmap* bitmap =
            collection.addBitmap(m == 0 ? "base" : "sides", 0, 32, 32, 2, std::move(pixels));
        Sequence* sequence = collection.newSequence(m == 0 ? "base" : "sides");
        // Both pointers are checked after both calls; the bitmap is added before the sequence
        // exists.
        if (!bitmap || !sequence)
            return complain("the pyramid's texture collection could not be built");
        sequence->frames[0].views[0].bitmap = bitmap;
    }
    std::vector<uint8_t> payload;
    std::string error;
    if (!encodeCollection(collection, payload, error))
        return complain(error);
    // The collection's usage flags live in the header's user data.
    TagHeader collectionHeader;
    prepareCollectionHeader(collection, collectionHeader);
    // The collection reuses kPyramidTexturesId, the id the geometry and the reference tag carry.
    if (!writeTag(game, kGroupCollection, kPyramidTexturesId, "pyramid textures",
                  kCollectionVersion, payload, collectionHeader.userData))
        return false;
    return true;
}

} // namespace

bool writeLargeMesh(const std::string& game) {
    // 256 x 256 vertices, 64 chunks, with its landscape and a detail map of patches of grass
    // and rock (whose detail textures the sample has).
    const Mesh big = hills(kBigHillsId, 256);
    // The mesh, landscape and detail map share kBigHillsId.
    if (!writeTag(game, kGroupMesh, kBigHillsId, "large hills", kMeshVersion, writeMesh(big)) ||
        !writeLandscape(game, big, kBigHillsId, "large hills landscape"))
        return false;
    DetailMap bigMap;
    bigMap.reset(256, 256);
    bigMap.palette[1] = {kGrassId, 128, "grass", false, false};
    bigMap.palette[2] = {kRockId, 64, "rock", false, false};
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            bigMap.vertexAt(x, y) = uint8_t(((x / 7) + (y / 5)) % 3);
    // Called over the whole 0..255 range once all vertices are set; the small map is written
    // without this call.
    updateDetailLayers(bigMap, 0, 0, 255, 255);
    return writeTag(game, kGroupDetailMap, kBigHillsId, "large hills", kDetailMapVersion,
                    writeDetailMap(bigMap, defaultHighlightTable()));
}

bool writeEditorsSample(const std::string& gameFolder) {
    // Stops at the first failure; files already written stay in place.
    return writeDetailTextures(gameFolder) && writeMeshAndDetailMap(gameFolder) &&
           writeSounds(gameFolder) && writeGeometry(gameFolder);
}

} // namespace kel::sample
