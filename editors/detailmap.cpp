/*
 * Reads, writes and checks the detail map: a width by height grid of vertex values and two
 * triangle values per cell, a palette of texture id, scale and description, and the highlight
 * colours kept beside it. readDetailMap accepts the raw version 1 layout or the run-coded version
 * 2 one, while writeDetailMap always writes version 2; detailMapDifference reads such a payload
 * back and names the first thing that did not survive. After any change to values,
 * updateDetailLayers rebuilds the packed per-triangle layer words over the touched rectangle, and
 * commitStroke copies the values into the shadow maps. The highlight table is loaded from and
 * saved to a colour table file, with a fixed default when none can be read.
 */
#include "editors/detailmap.h"

#include <algorithm>
#include <cstring>

#include "base/bytereader.h"
#include "base/fileutil.h"
#include "base/prefs.h"
#include "collections/colortable.h"
#include "editors/mesh.h"

namespace kel {

namespace {

// Version 1's fixed part: 16 bytes beginning with the big-endian width and height, 128 four-byte
// big-endian texture ids, then 128 scale bytes; the raw vertex bytes follow it.
constexpr size_t kVersion1HeaderSize = 16 + 128 * 4 + 128;

// Reports only the first value above kDetailMaxValue; what names the map in the error text.
bool checkValues(const std::vector<uint8_t>& values, const char* what, std::string& error) {
    const auto high =
        std::find_if(values.begin(), values.end(), [](uint8_t v) { return v > kDetailMaxValue; });
    if (high == values.end())
        return true;
    error = std::string("corrupt detail map: the ") + what + " map holds the value " +
            std::to_string(*high) + " (at most 127)";
    return false;
}

} // namespace

// All values start at zero, the shadows equal them, and the layers are then built, so every
// triangle of an existing quad gets 0x40000000 (all three corners zero). The w && h guard keeps w
// - 1 and h - 1 from wrapping.
void DetailMap::reset(uint32_t w, uint32_t h) {
    width = w;
    height = h;
    vertex.assign(size_t(w) * h, 0);
    triangle.assign(size_t(w) * h * 2, 0);
    shadowVertex = vertex;
    shadowTriangle = triangle;
    palette = {};
    layers.assign(size_t(w) * h * 2, 0);
    if (w && h)
        updateDetailLayers(*this, 0, 0, w - 1, h - 1);
}

// reset and readDetailMap also call this, so the shadows start out equal to the values.
void DetailMap::commitStroke() {
    shadowVertex = vertex;
    shadowTriangle = triangle;
}

// Codes each run as the pair (value, length - 1), a run being at most 256 long: 5,5,5,0 gives
// 5,2,0,0, and 600 equal values give three pairs with the lengths 256, 256 and 88. A count of 0
// gives no bytes.
std::vector<uint8_t> encodeDetailRuns(const uint8_t* values, size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count;) {
        const uint8_t value = values[i];
        size_t run = 1;
        while (i + run < count && run < 256 && values[i + run] == value)
            ++run;
        out.push_back(value);
        out.push_back(uint8_t(run - 1));
        i += run;
    }
    return out;
}

// Decodes pairs until exactly count values are out; bytes after the last needed pair are ignored,
// and used tells how many were taken (0 for a count of 0).
bool decodeDetailRuns(const uint8_t* data, size_t size, size_t count, std::vector<uint8_t>& out,
                      size_t& used, std::string& error) {
    out.clear();
    out.reserve(count);
    size_t at = 0;
    while (out.size() < count) {
        if (size - at < 2) {
            error = "truncated detail map: the runs end after " + std::to_string(out.size()) +
                    " of " + std::to_string(count) + " values";
            return false;
        }
        const uint8_t value = data[at];
        const size_t run = size_t(data[at + 1]) + 1;
        at += 2;
        // A run may not end past count, so a map never receives more values than its size.
        if (run > count - out.size()) {
            error = "corrupt detail map: a run of " + std::to_string(run) +
                    " passes the end of the map";
            return false;
        }
        if (value > kDetailMaxValue) {
            error = "corrupt detail map: a run of the value " + std::to_string(value) +
                    " (at most 127)";
            return false;
        }
        out.insert(out.end(), run, value);
    }
    used = at;
    return true;
}

// Empty when the size is valid. The product is formed only after both sides are within the side
// limit.
std::string detailMapSizeProblem(uint64_t width, uint64_t height) {
    const DetailMapLimits& limits = kDetailMapLimits;
    const std::string size = std::to_string(width) + " by " + std::to_string(height);
    if (width == 0 || height == 0 || width > limits.side || height > limits.side)
        return "its size is " + size + " (each side 1 to " + std::to_string(limits.side) + ")";
    if (width * height > limits.cells)
        return "its size is " + size + ", more than " + std::to_string(limits.cells) + " values";
    return {};
}

static_assert(kMeshMaxCells <= kDetailMapLimits.cells && kMeshMaxSide <= kDetailMapLimits.side,
              "every mesh the editor opens must have a detail map that can be saved");

// Decodes into a local map and a copy of the highlight table, so out and highlight change only on
// success.
bool readDetailMap(const uint8_t* data, size_t size, int16_t version, DetailMap& out,
                   HighlightTable& highlight, std::string& error) {
    if (version != 1 && version != 2) {
        error = "the detail map has version " + std::to_string(version) + ", not 1 or 2";
        return false;
    }
    ByteReader reader(data, size);
    uint32_t width = 0, height = 0;
    if (!reader.be32(width) || !reader.be32(height)) {
        error = "truncated detail map: the header is missing";
        return false;
    }
    if (const std::string problem = detailMapSizeProblem(width, height); !problem.empty()) {
        error = "corrupt detail map: " + problem;
        return false;
    }
    const uint64_t cells = uint64_t(width) * height;
    DetailMap map;
    HighlightTable colours = highlight;

    // Version 1 has no triangle values (all zero) and no highlight colours; payload bytes after
    // the vertex values are ignored.
    if (version == 1) {
        if (size < kVersion1HeaderSize || cells > size - kVersion1HeaderSize) {
            error = "truncated detail map: " + std::to_string(cells) +
                    " vertex values do not fit in the " + std::to_string(size) + "-byte payload";
            return false;
        }
        map.width = width;
        map.height = height;
        map.triangle.assign(size_t(cells) * 2, 0);
        for (int i = 0; i < kDetailPaletteSize; ++i) {
            map.palette[i].textureId = loadBe32(data + 16 + 4 * i);
            const uint8_t b = data[16 + 512 + i];
            // A stored scale of 0 is read as 1.
            map.palette[i].scale = b ? b : 1;
            // Version 1 has no colours, so each palette index's highlight becomes black.
            colours[i] = Rgb{};
        }
        map.vertex.assign(data + kVersion1HeaderSize, data + kVersion1HeaderSize + cells);
        if (!checkValues(map.vertex, "vertex", error))
            return false;
    } else {
        if (size < kDetailMapHeaderSize) {
            error = "truncated detail map: the 256-byte header is missing";
            return false;
        }
        // A pair codes at most 256 values, and the two maps hold three values per cell, so
        // larger maps cannot be in this payload.
        if (cells * 3 > uint64_t(size) * 128) {
            error = "truncated detail map: " + std::to_string(width) + " by " +
                    std::to_string(height) + " values cannot fit in the " + std::to_string(size) +
                    "-byte payload";
            return false;
        }
        DetailMapHeaderRecord header;
        decodeRecords(kDetailMapHeaderLayout, data, &header);
        const auto palette = reader.sub(header.paletteOffset,
                                        uint64_t(kDetailPaletteSize) * kDetailPaletteEntrySize);
        // Both blocks run to the payload's end; the min keeps the length from wrapping when an
        // offset lies past the end, leaving the reader's range check to reject it.
        const auto vertexBlock =
            reader.sub(header.vertexOffset, size - std::min<uint64_t>(header.vertexOffset, size));
        const auto triangleBlock = reader.sub(
            header.triangleOffset, size - std::min<uint64_t>(header.triangleOffset, size));
        if (!palette || !vertexBlock || !triangleBlock) {
            error = "truncated detail map: the palette or a map block lies past the end of the "
                    "payload";
            return false;
        }
        map.width = width;
        map.height = height;
        for (int i = 0; i < kDetailPaletteSize; ++i) {
            DetailPaletteRecord record;
            decodeRecords(kDetailPaletteLayout, palette->data() + i * kDetailPaletteEntrySize,
                          &record);
            DetailPaletteEntry& entry = map.palette[i];
            entry.textureId = record.textureId;
            // The stored byte is the scale minus one, giving scales 1 to 256.
            entry.scale = record.scaleMinusOne + 1;
            // Stops at the first NUL and never takes the record's last byte.
            entry.description.assign(record.description,
                                     strnlen(record.description, sizeof record.description - 1));
            colours[i] = Rgb{record.highlight[0], record.highlight[1], record.highlight[2]};
        }
        size_t used = 0;
        if (!decodeDetailRuns(vertexBlock->data(), vertexBlock->size(), size_t(cells), map.vertex,
                              used, error) ||
            !decodeDetailRuns(triangleBlock->data(), triangleBlock->size(), size_t(cells) * 2,
                              map.triangle, used, error))
            return false;
    }
    // The layers are computed once, from the values read (not first from zeros, as reset
    // would).
    map.layers.assign(size_t(cells) * 2, 0);
    map.commitStroke();
    // The size check guarantees both sides are at least 1, so width - 1 and height - 1 cannot
    // wrap.
    updateDetailLayers(map, 0, 0, width - 1, height - 1);
    out = std::move(map);
    highlight = colours;
    return true;
}

// Lays out the 256-byte header, the palette at kDetailMapHeaderSize, the vertex runs right after
// the palette and the triangle runs right after those; the header's offsets are computed from that
// order before it is encoded.
std::vector<uint8_t> writeDetailMap(const DetailMap& map, const HighlightTable& highlight) {
    const std::vector<uint8_t> vertexRuns = encodeDetailRuns(map.vertex.data(), map.vertex.size());
    const std::vector<uint8_t> triangleRuns =
        encodeDetailRuns(map.triangle.data(), map.triangle.size());
    const size_t paletteSize = kDetailPaletteSize * kDetailPaletteEntrySize;
    std::vector<uint8_t> out(kDetailMapHeaderSize + paletteSize, 0);

    DetailMapHeaderRecord header = {};
    header.width = map.width;
    header.height = map.height;
    header.paletteOffset = kDetailMapHeaderSize;
    header.vertexOffset = uint32_t(kDetailMapHeaderSize + paletteSize);
    header.triangleOffset = uint32_t(header.vertexOffset + vertexRuns.size());
    encodeRecords(kDetailMapHeaderLayout, &header, out.data());
    for (int i = 0; i < kDetailPaletteSize; ++i) {
        const DetailPaletteEntry& entry = map.palette[i];
        DetailPaletteRecord record = {};
        record.textureId = entry.textureId;
        // Clamped so scales outside 1 to 256 still fit the stored byte; readDetailMap gives back
        // the clamped value.
        record.scaleMinusOne = uint8_t(std::clamp(entry.scale, 1, 256) - 1);
        record.highlight[0] = highlight[i].r;
        record.highlight[1] = highlight[i].g;
        record.highlight[2] = highlight[i].b;
        // At most sizeof - 1 bytes are copied into the zeroed record, so its last byte stays NUL.
        std::memcpy(record.description, entry.description.data(),
                    std::min<size_t>(entry.description.size(), sizeof record.description - 1));
        encodeRecords(kDetailPaletteLayout, &record,
                      out.data() + kDetailMapHeaderSize + i * kDetailPaletteEntrySize);
    }
    out.insert(out.end(), vertexRuns.begin(), vertexRuns.end());
    out.insert(out.end(), triangleRuns.begin(), triangleRuns.end());
    return out;
}

// Reads payload back and returns an empty string when it matches meant, otherwise the first
// difference: size, then palette entries in order, then vertex, then triangle values.
std::string detailMapDifference(const DetailMap& meant, const HighlightTable& highlight,
                                const uint8_t* payload, size_t size, int16_t version) {
    DetailMap back;
    HighlightTable backHighlight = highlight;
    std::string error;
    if (!readDetailMap(payload, size, version, back, backHighlight, error))
        return "it could not be read: " + error;
    auto differs = [](const std::string& what, const std::string& x, const std::string& y) {
        return what + " " + x + " read back as " + y;
    };
    using std::to_string;
    if (back.width != meant.width || back.height != meant.height)
        return differs("the size", to_string(meant.width) + " by " + to_string(meant.height),
                       to_string(back.width) + " by " + to_string(back.height));
    for (int i = 0; i < kDetailPaletteSize; ++i) {
        const DetailPaletteEntry& a = meant.palette[i];
        const DetailPaletteEntry& b = back.palette[i];
        const std::string where = "palette entry " + to_string(i) + ": ";
        // The expected description and scale are trimmed and clamped the way writing and reading
        // do, so a long description or out-of-range scale is not reported as a difference.
        const std::string cut = a.description.substr(0, kDetailDescriptionLength);
        const std::string description = cut.substr(0, cut.find('\0'));
        const int scale = std::clamp(a.scale, kDetailScaleMin, kDetailScaleMax);
        if (a.textureId != b.textureId)
            return where + differs("texture", to_string(a.textureId), to_string(b.textureId));
        if (scale != b.scale)
            return where + differs("scale", to_string(scale), to_string(b.scale));
        if (description != b.description)
            return where +
                   differs("description", "'" + description + "'", "'" + b.description + "'");
        if (!(highlight[i] == backHighlight[i]))
            return where + "its highlight colour read back as another";
    }
    const auto firstDifference = [&](const char* what, const std::vector<uint8_t>& a,
                                     const std::vector<uint8_t>& b, int perCell) -> std::string {
        if (a.size() != b.size())
            return differs(std::string(what) + " values:", to_string(a.size()),
                           to_string(b.size()));
        const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
        if (mismatch.first == a.end())
            return {};
        // An index becomes a cell by dividing by the values per cell: triangle index 13 in a map 4
        // wide is cell 6, reported as (2, 1).
        const size_t at = size_t(mismatch.first - a.begin()), cell = at / size_t(perCell);
        return std::string(what) + " value at (" + to_string(cell % meant.width) + ", " +
               to_string(cell / meant.width) + ") " + to_string(*mismatch.first) +
               " read back as " + to_string(*mismatch.second);
    };
    if (std::string d = firstDifference("vertex", meant.vertex, back.vertex, 1); !d.empty())
        return d;
    return firstDifference("triangle", meant.triangle, back.triangle, 2);
}

bool detailMapFitsMesh(const DetailMap& map, const Mesh& mesh) {
    return map.width == mesh.width && map.height == mesh.height;
}

// Packs a triangle's layers. A nonzero triangle value t covers all three corners: mask 7 in bits 0
// to 2, t from bit 9, bit 30 set. Three equal corners give one layer without bit 30, or 0x40000000
// when they are 0. Otherwise each distinct corner value k (ascending) gets a three-bit corner mask
// at bit 3k and its seven bits at 9 + 7k, with bit 30 set. Example: corners (5, 0, 5) give 0x2 |
// 0x28 | 5 << 16 | 0x40000000 = 0x4005002A.
uint32_t detailLayerWord(uint8_t t, uint8_t v0, uint8_t v1, uint8_t v2) {
    if (t != 0)
        return uint32_t(t) << 9 | 0x40000007u;
    if (v0 == v1 && v1 == v2)
        return v0 ? uint32_t(v0) << 9 | 7u : 0x40000000u;
    const uint8_t corners[3] = {v0, v1, v2};
    uint8_t distinct[3] = {v0, v1, v2};
    std::sort(distinct, distinct + 3);
    const int count = int(std::unique(distinct, distinct + 3) - distinct);
    uint32_t word = 0x40000000u;
    for (int k = 0; k < count; ++k) {
        uint32_t mask = 0;
        for (int corner = 0; corner < 3; ++corner)
            if (corners[corner] == distinct[k])
                mask |= 1u << corner;
        word |= mask << (3 * k) | uint32_t(distinct[k] & 0x7F) << (9 + 7 * k);
    }
    return word;
}

// x0..x1 and y0..y1 are the changed vertices. Maps narrower or shorter than 2 have no quads, so
// nothing is built.
void updateDetailLayers(DetailMap& map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (map.width < 2 || map.height < 2)
        return;
    // A vertex is also a corner of the quads to its left and above, so the range starts one quad
    // earlier.
    const uint32_t qx0 = x0 ? x0 - 1 : 0, qy0 = y0 ? y0 - 1 : 0;
    // The last quad column and row are width - 2 and height - 2: a vertex range ending at 3 in a
    // map 4 wide stops at quad 2. Layer entries of the last column and row are never written and
    // keep their value.
    const uint32_t qx1 = std::min(x1, map.width - 2), qy1 = std::min(y1, map.height - 2);
    for (uint32_t y = qy0; y <= qy1; ++y)
        for (uint32_t x = qx0; x <= qx1; ++x) {
            const QuadTriangles quad = quadTriangles(x, y);
            for (int t = 0; t < 2; ++t) {
                uint8_t v[3];
                for (int c = 0; c < 3; ++c)
                    v[c] = map.vertexAt(x + quad.corner[t][c].dx, y + quad.corner[t][c].dy);
                map.layers[(size_t(y) * map.width + x) * 2 + t] =
                    detailLayerWord(map.triangleAt(x, y, t), v[0], v[1], v[2]);
            }
        }
}

// Repeats eight colours across the table: entry i gets colour i % 8, so entry 9 gets the second.
HighlightTable defaultHighlightTable() {
    static const Rgb kColours[8] = {{255, 8, 51},  {221, 0, 230}, {42, 12, 255}, {0, 123, 255},
                                    {0, 246, 204}, {32, 255, 26}, {212, 242, 0}, {255, 120, 0}};
    HighlightTable table;
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = kColours[i % 8];
    return table;
}

// Fills entries 0 to 255 from RGB triplets only when parseColorTable succeeds; count comes from
// the parser.
bool readColorTableFile(const std::string& path, HighlightTable& out, int& count,
                        std::string& error) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        error = "'" + path + "': the colour table could not be read";
        return false;
    }
    std::array<uint8_t, 768> colours;
    if (!parseColorTable(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), colours,
                         count)) {
        error = "'" + path + "': a colour table has 768 bytes, this file " +
                std::to_string(bytes.size());
        return false;
    }
    for (int i = 0; i < 256; ++i)
        out[i] = Rgb{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
    return true;
}

// count is clamped to 1 to 256 before that many triplets are packed.
bool writeColorTableFile(const std::string& path, const Rgb* colours, int count,
                         std::string& error) {
    count = std::clamp(count, 1, 256);
    std::vector<uint8_t> bytes(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        bytes[3 * i] = colours[i].r;
        bytes[3 * i + 1] = colours[i].g;
        bytes[3 * i + 2] = colours[i].b;
    }
    const bool ok = saveColorTable(path, bytes.data(), count);
    if (!ok)
        error = "'" + path + "': the colour table could not be written";
    return ok;
}

// True only when the file was read. Otherwise out holds the defaults, which are written to path;
// the write's outcome is not reported, and the result stays false either way.
bool loadHighlightTable(const std::string& path, HighlightTable& out) {
    int count = 0;
    std::string error;
    if (readColorTableFile(path, out, count, error))
        return true;
    out = defaultHighlightTable();
    writeColorTableFile(path, out.data(), 256, error);
    return false;
}

std::string highlightTableSavePath() {
    return chooseWritableFilePath(kHighlightTableFile);
}

// Uses the save path only when it differs from the plain file name and names an existing file that
// is no folder; otherwise the plain name.
std::string highlightTableLoadPath() {
    const std::string saved = highlightTableSavePath();
    FileStatus status;
    const bool written = saved != kHighlightTableFile && fileStatus(saved, status) &&
                         !(status.flags & FileStatus::kFolder);
    return written ? saved : kHighlightTableFile;
}

bool saveHighlightTable(const HighlightTable& table, std::string& error) {
    const std::string path = highlightTableSavePath();
    std::string folder, name;
    splitPath(path, folder, name);
    // The save path's folder is created first, since writing into a missing folder would fail.
    if (!folder.empty() && !makeFolders(folder)) {
        error = "'" + path + "': its folder could not be made";
        return false;
    }
    return writeColorTableFile(path, table.data(), kHighlightTableFileColours, error);
}

} // namespace kel
