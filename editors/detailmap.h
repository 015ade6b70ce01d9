// Detail maps: one of 128 palette entries for every vertex and every triangle of a mesh,
// the palette, the highlight colour table ("res/dtex.act"), the detail map tag ("dmap")
// with its run-length coding, and the packed layer words the terrain is drawn from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tagstore/fieldlayout.h"

namespace kel {

constexpr int kDetailPaletteSize = 128;  // entry 0 stands for no detail texture
constexpr uint8_t kDetailMaxValue = 127; // map values index the palette
constexpr int16_t kDetailMapVersion = 2; // written; versions 1 and 2 are read
constexpr uint32_t kNoDetailTexture = 0xFFFFFFFF;
constexpr int kDetailScaleMin = 1; // an entry's scale: texture pixels per mesh cell x 8
constexpr int kDetailScaleMax = 256;
constexpr size_t kDetailDescriptionLength = 31;
constexpr size_t kDetailMapHeaderSize = 256;
constexpr size_t kDetailPaletteEntrySize = 64;
// What a detail map may be. One table, used by the reader (readDetailMap refuses more),
// by the save (saveDetailMapTag refuses more, before writing) and by the editing commands
// through the meshes they start maps from (a mesh of more cells is not opened), so that
// every map saved reads back.
struct DetailMapLimits {
    uint32_t side;  // a mesh's largest side: 32 x a positive 16-bit block count
    uint64_t cells; // values per map (8192 x 8192): run-length coding lets a small tag claim
                    // a huge map, and a hostile tag must not ask for gigabytes
};
inline constexpr DetailMapLimits kDetailMapLimits = {32 * 32767, uint64_t(1) << 26};
constexpr uint32_t kDetailMapMaxSide = kDetailMapLimits.side;
constexpr uint64_t kDetailMapMaxCells = kDetailMapLimits.cells;
// "" when a map of width x height fits kDetailMapLimits, else why not.
std::string detailMapSizeProblem(uint64_t width, uint64_t height);

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
using HighlightTable = std::array<Rgb, 256>;

struct DetailPaletteEntry {
    uint32_t textureId = kNoDetailTexture; // subgroup id of a "dtex" tag
    int scale = 128;                       // 1..256: texture pixels per mesh cell x 8
    std::string description;               // at most 31 characters
    bool isProtected = false;              // painting leaves its values alone unless asked
    bool highlighted = false;              // its area is tinted with its highlight colour
    bool operator==(const DetailPaletteEntry&) const = default;
};

struct DetailMap {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> vertex;   // W x H values 0..127
    std::vector<uint8_t> triangle; // W x H pairs: triangle 0 and 1 of the quad at that vertex
    // The maps as of the end of the last paint stroke (undo).
    std::vector<uint8_t> shadowVertex, shadowTriangle;
    std::array<DetailPaletteEntry, kDetailPaletteSize> palette;
    // One packed layer word per triangle, indexed like the triangle map; quads on the last
    // row and column do not exist and keep 0.
    std::vector<uint32_t> layers;

    // All maps zero at the given size, palette to defaults, layer words computed.
    void reset(uint32_t w, uint32_t h);
    // The shadow copies take the current maps.
    void commitStroke();
    uint8_t& vertexAt(uint32_t x, uint32_t y) { return vertex[size_t(y) * width + x]; }
    uint8_t& triangleAt(uint32_t x, uint32_t y, int t) {
        return triangle[(size_t(y) * width + x) * 2 + t];
    }
};

// On-disk records (native order after decodeRecords).
struct DetailMapHeaderRecord {
    uint32_t width, height;
    uint32_t vertexOffset, zero12;
    uint32_t triangleOffset, zero20;
    uint32_t paletteOffset; // 256
    uint8_t zero28[228];
};
inline constexpr uint16_t kDetailMapHeaderLayout[] = {256, 7, kFieldLong, 228,
                                                      kFieldByte | kFieldZero};
static_assert(fieldLayoutValid(kDetailMapHeaderLayout));
static_assert(sizeof(DetailMapHeaderRecord) == kDetailMapHeaderSize);

struct DetailPaletteRecord {
    uint32_t textureId;
    uint8_t scaleMinusOne;
    uint8_t highlight[3]; // R, G, B
    uint8_t zero8[24];
    char description[32]; // NUL-terminated
};
inline constexpr uint16_t kDetailPaletteLayout[] = {
    64, 1, kFieldLong, 4, kFieldByte, 24, kFieldByte | kFieldZero, 32, kFieldByte};
static_assert(fieldLayoutValid(kDetailPaletteLayout));
static_assert(sizeof(DetailPaletteRecord) == kDetailPaletteEntrySize);

// Reads a dmap payload of version 1 or 2. Rows 0..127 of the highlight table take the
// tag's colours (black for version 1); rows 128..255 are left as they are. Values above
// 127 and runs passing the end of a map reject the tag. Fails with a message in error.
bool readDetailMap(const uint8_t* data, size_t size, int16_t version, DetailMap& out,
                   HighlightTable& highlight, std::string& error);
// A version-2 payload: header, palette at 256, the coded vertex block, then the coded
// triangle block. Rows 0..127 of highlight are stored with the palette entries.
std::vector<uint8_t> writeDetailMap(const DetailMap& map, const HighlightTable& highlight);

// The read-back check of a save (tagstore/readback.h): decodes a payload of the given
// version with readDetailMap and compares it with what writeDetailMap stores of meant and
// highlight: the size, each palette entry's texture, scale (1..256) and description (31
// characters), highlight rows 0..127 and every vertex and triangle value. "" when they
// agree, else the first difference in words.
std::string detailMapDifference(const DetailMap& meant, const HighlightTable& highlight,
                                const uint8_t* payload, size_t size, int16_t version);

// Run-length coding: pairs (value, count - 1), a new pair at every change of value and
// when a run reaches 256.
std::vector<uint8_t> encodeDetailRuns(const uint8_t* values, size_t count);
// Decodes exactly count values from the pairs at data; fails when the pairs end early,
// when a run would pass count, or when a value is above 127. used gets the bytes read.
bool decodeDetailRuns(const uint8_t* data, size_t size, size_t count, std::vector<uint8_t>& out,
                      size_t& used, std::string& error);

struct Mesh;
// A mesh's detail map is the "dmap" tag whose subgroup id is the mesh's landscape
// collection id; it is used only when its size equals the mesh's.
bool detailMapFitsMesh(const DetailMap& map, const Mesh& mesh);

// The packed layer word of a triangle with value t and corner values v0, v1, v2 (in the
// triangulation's corner order).
uint32_t detailLayerWord(uint8_t t, uint8_t v0, uint8_t v1, uint8_t v2);
// Recomputes the layer words of every quad touching the vertices x0..x1, y0..y1 (inclusive,
// clipped to the map).
void updateDetailLayers(DetailMap& map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

// The highlight colour table: eight colours repeated 32 times.
HighlightTable defaultHighlightTable();
// Adobe colour table files (".act") through collections/colortable: reading takes 768 to
// 771 bytes as 256 colours, caps a larger count at 256 and zeroes the entries past the
// count.
bool readColorTableFile(const std::string& path, HighlightTable& out, int& count,
                        std::string& error);
// Writes count (1..256) colours through a temporary file beside the target.
bool writeColorTableFile(const std::string& path, const Rgb* colours, int count,
                         std::string& error);
// Where the program keeps its highlight colour table (relative to the program folder).
constexpr const char* kHighlightTableFile = "res/dtex.act";
// The highlight colours kept there: the palette's 128 entries.
constexpr int kHighlightTableFileColours = 128;
// Reads "res/dtex.act" (the given path); when it cannot be read, the table takes the
// default colours and they are written there. Returns false when the file could not be read.
bool loadHighlightTable(const std::string& path, HighlightTable& out);
// Where the highlight table is written: kHighlightTableFile when the program folder takes
// new files, otherwise dtex.act in the user's configuration folder (an installed, read-only
// program keeps the user's colours there).
std::string highlightTableSavePath();
// Where it is read: the user's copy once one was written, else kHighlightTableFile.
std::string highlightTableLoadPath();
// Writes the palette's colours to highlightTableSavePath(), making its folder.
bool saveHighlightTable(const HighlightTable& table, std::string& error);

} // namespace kel
