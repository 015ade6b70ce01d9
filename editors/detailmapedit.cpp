#include "editors/detailmapedit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tagstore/archive.h"
#include "tagstore/codex.h"
#include "tagstore/taggroups.h"

namespace kel {

namespace {

// The largest side our BMP and PNG readers take back: an exported image must be importable.
constexpr uint64_t kImageMaxSide = 32767;

uint8_t clampValue(uint8_t value) {
    return std::min(value, kDetailMaxValue);
}

// The triangle grid: 2 x (W - 1) columns (column 2x + t) by H - 1 rows; the last row and
// column of the stored map have no quads.
struct GridView {
    DetailMap& map;
    DetailGrid grid;
    uint32_t columns() const {
        return grid == DetailGrid::Vertex ? map.width : (map.width >= 2 ? 2 * (map.width - 1) : 0);
    }
    uint32_t rows() const {
        return grid == DetailGrid::Vertex ? map.height : (map.height >= 2 ? map.height - 1 : 0);
    }
    size_t index(uint32_t c, uint32_t y) const {
        return grid == DetailGrid::Vertex ? size_t(y) * map.width + c
                                          : (size_t(y) * map.width + c / 2) * 2 + c % 2;
    }
    std::vector<uint8_t>& values() const {
        return grid == DetailGrid::Vertex ? map.vertex : map.triangle;
    }
    std::vector<uint8_t>& shadow() const {
        return grid == DetailGrid::Vertex ? map.shadowVertex : map.shadowTriangle;
    }
    uint32_t cellX(uint32_t c) const { return grid == DetailGrid::Vertex ? c : c / 2; }
};

// Whether the brush covers the point (px, py) at some point of the segment.
bool covers(const Brush& brush, double x0, double y0, double x1, double y1, double px, double py) {
    const double r = brush.radius, dx = x1 - x0, dy = y1 - y0;
    if (brush.shape == BrushShape::Round) {
        const double length2 = dx * dx + dy * dy;
        double t = length2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
        return ex * ex + ey * ey <= r * r;
    }
    // Square: the times at which each axis is within r must overlap within [0, 1].
    double low = 0, high = 1;
    auto axis = [&](double start, double delta, double p) {
        if (delta == 0) {
            const double e = start - p;
            if (e * e > r * r)
                low = 2;
            return;
        }
        double a = (p - r - start) / delta, b = (p + r - start) / delta;
        if (a > b)
            std::swap(a, b);
        low = std::max(low, a);
        high = std::min(high, b);
    };
    axis(x0, dx, px);
    axis(y0, dy, py);
    return low <= high;
}

} // namespace

void MapRect::include(uint32_t x, uint32_t y) {
    if (empty()) {
        x0 = x1 = x;
        y0 = y1 = y;
        return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
}

void MapRect::include(const MapRect& other) {
    if (other.empty())
        return;
    include(other.x0, other.y0);
    include(other.x1, other.y1);
}

std::vector<uint32_t> detailChunksOf(const DetailMap& map, const MapRect& rect) {
    std::vector<uint32_t> chunks;
    if (rect.empty() || map.width < 2 || map.height < 2)
        return chunks;
    const uint32_t qx0 = rect.x0 ? rect.x0 - 1 : 0, qy0 = rect.y0 ? rect.y0 - 1 : 0;
    const uint32_t qx1 = std::min(rect.x1, map.width - 2), qy1 = std::min(rect.y1, map.height - 2);
    if (qx0 > qx1 || qy0 > qy1)
        return chunks;
    const uint32_t across = (map.width + kDetailChunkSide - 1) / kDetailChunkSide;
    for (uint32_t cy = qy0 / kDetailChunkSide; cy <= qy1 / kDetailChunkSide; ++cy)
        for (uint32_t cx = qx0 / kDetailChunkSide; cx <= qx1 / kDetailChunkSide; ++cx)
            chunks.push_back(cy * across + cx);
    return chunks;
}

// ---- Undo actions ----

class DetailStrokeAction : public UndoAction {
  public:
    DetailStrokeAction(DetailMapEditing& owner, const MapRect& rect) : owner_(owner), rect_(rect) {
        const DetailMap& map = owner.map();
        for (uint32_t y = rect.y0; y <= rect.y1; ++y) {
            const size_t at = size_t(y) * map.width + rect.x0, n = rect.x1 - rect.x0 + 1;
            oldVertex_.insert(oldVertex_.end(), &map.shadowVertex[at], &map.shadowVertex[at] + n);
            newVertex_.insert(newVertex_.end(), &map.vertex[at], &map.vertex[at] + n);
            oldTriangle_.insert(oldTriangle_.end(), &map.shadowTriangle[2 * at],
                                &map.shadowTriangle[2 * at] + 2 * n);
            newTriangle_.insert(newTriangle_.end(), &map.triangle[2 * at],
                                &map.triangle[2 * at] + 2 * n);
        }
    }
    void undo() override { owner_.writeRect(rect_, oldVertex_, oldTriangle_); }
    void redo() override { owner_.writeRect(rect_, newVertex_, newTriangle_); }

  private:
    DetailMapEditing& owner_;
    MapRect rect_;
    std::vector<uint8_t> oldVertex_, newVertex_, oldTriangle_, newTriangle_;
};

class DetailFillAction : public UndoAction {
  public:
    DetailFillAction(DetailMapEditing& owner, DetailGrid grid, std::vector<FillSpan> spans,
                     uint8_t oldValue, uint8_t newValue)
        : owner_(owner), grid_(grid), spans_(std::move(spans)), old_(oldValue), new_(newValue) {}
    void undo() override { owner_.writeSpans(grid_, spans_, old_); }
    void redo() override { owner_.writeSpans(grid_, spans_, new_); }

  private:
    DetailMapEditing& owner_;
    DetailGrid grid_;
    std::vector<FillSpan> spans_;
    uint8_t old_, new_;
};

// ---- Editing ----

void DetailMapEditing::setMap(DetailMap map) {
    abortStroke();
    history_.clear();
    map_ = std::move(map);
    map_.commitStroke();
}

DetailChange DetailMapEditing::finish(const MapRect& cells) {
    DetailChange change;
    change.cells = cells;
    if (!cells.empty()) {
        updateDetailLayers(map_, cells.x0, cells.y0, cells.x1, cells.y1);
        change.chunks = detailChunksOf(map_, cells);
    }
    return change;
}

DetailChange DetailMapEditing::applyBrush(double x0, double y0, double x1, double y1,
                                          const Brush& brush, bool overrideProtection) {
    MapRect cells;
    const bool vertex = brush.mode == DetailGrid::Vertex;
    if (map_.width == 0 || map_.height == 0 || (!vertex && (map_.width < 2 || map_.height < 2)))
        return {};
    const double r = brush.radius;
    const uint32_t lastX = vertex ? map_.width - 1 : map_.width - 2;
    const uint32_t lastY = vertex ? map_.height - 1 : map_.height - 2;
    auto low = [](double v) { return v <= 0 ? 0u : uint32_t(std::floor(v)); };
    auto high = [](double v, uint32_t last) {
        return v < 0 ? -1 : v >= double(last) ? int64_t(last) : int64_t(std::ceil(v));
    };
    const uint32_t xa = low(std::min(x0, x1) - r), ya = low(std::min(y0, y1) - r);
    const int64_t xb = high(std::max(x0, x1) + r, lastX), yb = high(std::max(y0, y1) + r, lastY);
    const uint8_t value = clampValue(brush.value);
    auto paint = [&](uint8_t& cell, uint32_t x, uint32_t y) {
        if (cell == value || (map_.palette[cell].isProtected && !overrideProtection))
            return;
        cell = value;
        cells.include(x, y);
    };
    for (int64_t y = ya; y <= yb; ++y)
        for (int64_t x = xa; x <= xb; ++x) {
            if (vertex) {
                if (covers(brush, x0, y0, x1, y1, double(x), double(y)))
                    paint(map_.vertexAt(uint32_t(x), uint32_t(y)), uint32_t(x), uint32_t(y));
                continue;
            }
            for (int t = 0; t < 2; ++t) {
                float cx, cy;
                triangleCentre(uint32_t(x), uint32_t(y), t, cx, cy);
                if (covers(brush, x0, y0, x1, y1, cx, cy))
                    paint(map_.triangleAt(uint32_t(x), uint32_t(y), t), uint32_t(x), uint32_t(y));
            }
        }
    return finish(cells);
}

DetailChange DetailMapEditing::beginStroke(double x, double y, const Brush& brush, bool shift) {
    if (stroke_.active)
        return {};
    stroke_ = {true, shift, x, y, {}};
    lastShift_ = shift;
    DetailChange change = applyBrush(x, y, x, y, brush, shift);
    stroke_.rect.include(change.cells);
    return change;
}

DetailChange DetailMapEditing::strokeTo(double x, double y, const Brush& brush) {
    if (!stroke_.active)
        return {};
    DetailChange change = applyBrush(stroke_.x, stroke_.y, x, y, brush, stroke_.shift);
    stroke_.x = x;
    stroke_.y = y;
    stroke_.rect.include(change.cells);
    return change;
}

void DetailMapEditing::endStroke() {
    if (!stroke_.active)
        return;
    const MapRect rect = stroke_.rect;
    abortStroke();
    if (rect.empty())
        return;
    history_.add(std::make_unique<DetailStrokeAction>(*this, rect));
    for (uint32_t y = rect.y0; y <= rect.y1; ++y) {
        const size_t at = size_t(y) * map_.width + rect.x0, n = rect.x1 - rect.x0 + 1;
        std::copy_n(&map_.vertex[at], n, &map_.shadowVertex[at]);
        std::copy_n(&map_.triangle[2 * at], 2 * n, &map_.shadowTriangle[2 * at]);
    }
}

void DetailMapEditing::writeRect(const MapRect& rect, const std::vector<uint8_t>& vertex,
                                 const std::vector<uint8_t>& triangle) {
    const size_t n = rect.x1 - rect.x0 + 1;
    for (uint32_t y = rect.y0, row = 0; y <= rect.y1; ++y, ++row) {
        const size_t at = size_t(y) * map_.width + rect.x0;
        std::copy_n(&vertex[row * n], n, &map_.vertex[at]);
        std::copy_n(&vertex[row * n], n, &map_.shadowVertex[at]);
        std::copy_n(&triangle[2 * row * n], 2 * n, &map_.triangle[2 * at]);
        std::copy_n(&triangle[2 * row * n], 2 * n, &map_.shadowTriangle[2 * at]);
    }
    pending_ = finish(rect);
}

void DetailMapEditing::writeSpans(DetailGrid grid, const std::vector<FillSpan>& spans,
                                  uint8_t value) {
    const GridView view{map_, grid};
    MapRect cells;
    for (const FillSpan& span : spans) {
        for (uint32_t c = span.c0; c <= span.c1; ++c) {
            view.values()[view.index(c, span.y)] = value;
            view.shadow()[view.index(c, span.y)] = value;
        }
        cells.include(view.cellX(span.c0), span.y);
        cells.include(view.cellX(span.c1), span.y);
    }
    pending_ = finish(cells);
}

DetailChange DetailMapEditing::undo() {
    pending_ = {};
    if (!stroke_.active)
        history_.undo();
    return std::move(pending_);
}

DetailChange DetailMapEditing::redo() {
    pending_ = {};
    if (!stroke_.active)
        history_.redo();
    return std::move(pending_);
}

DetailChange DetailMapEditing::fill(double x, double y, DetailGrid grid, uint8_t value,
                                    bool overrideProtection) {
    if (stroke_.active)
        return {};
    const GridView view{map_, grid};
    const uint32_t columns = view.columns(), rows = view.rows();
    if (!columns || !rows)
        return {};
    int64_t startC, startY;
    if (grid == DetailGrid::Vertex) {
        startC = int64_t(std::floor(x + 0.5));
        startY = int64_t(std::floor(y + 0.5));
    } else {
        const double qx = std::floor(x), qy = std::floor(y);
        if (qx < 0 || qy < 0 || qx >= columns / 2 || qy >= rows)
            return {};
        const double fx = x - qx, fy = y - qy;
        const bool odd = ((int64_t(qx) ^ int64_t(qy)) & 1) != 0;
        const int t = odd ? (fx + fy <= 1 ? 0 : 1) : (fy >= fx ? 0 : 1);
        startC = int64_t(qx) * 2 + t;
        startY = int64_t(qy);
    }
    if (startC < 0 || startY < 0 || startC >= columns || startY >= rows)
        return {};
    std::vector<uint8_t>& values = view.values();
    const uint8_t old = values[view.index(uint32_t(startC), uint32_t(startY))];
    const uint8_t fresh = clampValue(value);
    if (old == fresh || (map_.palette[old].isProtected && !overrideProtection))
        return {};
    // From a triangle of the triangle grid the fill crosses only its quad's top or bottom
    // edge: up when (x ^ y ^ t) is odd, down when even.
    auto canGo = [&](uint32_t c, uint32_t row, bool up) {
        if (grid == DetailGrid::Vertex)
            return true;
        const bool odd = (((c / 2) ^ row ^ (c % 2)) & 1) != 0;
        return odd == up;
    };
    auto at = [&](uint32_t c, uint32_t row) -> uint8_t& { return values[view.index(c, row)]; };
    std::vector<FillSpan> spans;
    std::vector<std::pair<uint32_t, uint32_t>> seeds{{uint32_t(startC), uint32_t(startY)}};
    while (!seeds.empty()) {
        const auto [c, row] = seeds.back();
        seeds.pop_back();
        if (at(c, row) != old)
            continue;
        uint32_t left = c, right = c;
        while (left > 0 && at(left - 1, row) == old)
            --left;
        while (right + 1 < columns && at(right + 1, row) == old)
            ++right;
        for (uint32_t i = left; i <= right; ++i)
            at(i, row) = fresh;
        spans.push_back({row, left, right});
        for (const bool up : {true, false}) {
            if ((up && row == 0) || (!up && row + 1 >= rows))
                continue;
            const uint32_t next = up ? row - 1 : row + 1;
            for (uint32_t i = left; i <= right; ++i) {
                if (!canGo(i, row, up) || at(i, next) != old)
                    continue;
                seeds.push_back({i, next});
                // The rest of this run of the next row is reached from it.
                while (i + 1 <= right && at(i + 1, next) == old)
                    ++i;
            }
        }
    }
    std::sort(spans.begin(), spans.end());
    // The fill is not a stroke: its cells' shadow copies take the new value at once, so
    // that undoing a later stroke never reverts part of the fill.
    writeSpans(grid, spans, fresh);
    history_.add(std::make_unique<DetailFillAction>(*this, grid, spans, old, fresh));
    return std::move(pending_);
}

DetailChange DetailMapEditing::newBlank(uint32_t width, uint32_t height) {
    abortStroke();
    history_.clear();
    if (map_.width != width || map_.height != height || map_.vertex.empty()) {
        const auto palette = map_.palette;
        const bool had = !map_.vertex.empty();
        map_.reset(width, height);
        if (had)
            map_.palette = palette;
    } else {
        std::fill(map_.vertex.begin(), map_.vertex.end(), 0);
        std::fill(map_.triangle.begin(), map_.triangle.end(), 0);
    }
    for (DetailPaletteEntry& entry : map_.palette)
        entry.isProtected = entry.highlighted = false;
    map_.commitStroke();
    MapRect all;
    if (width && height) {
        all.include(0, 0);
        all.include(width - 1, height - 1);
    }
    return finish(all);
}

const char* const kTerrainTypeNames[16] = {"dwarf depth media",
                                           "human depth media",
                                           "giant depth media",
                                           "deeper than giant depth media",
                                           "sloped",
                                           "steep",
                                           "grass",
                                           "desert",
                                           "rocky",
                                           "marsh",
                                           "snow",
                                           "forest",
                                           "loathing special",
                                           "unused",
                                           "walking impassible",
                                           "flying impassible"};

std::array<DetailMapEditing::TerrainRow, 16> defaultTerrainRows() {
    auto id = [](const char* code) {
        return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
               uint32_t(uint8_t(code[2])) << 8 | uint8_t(code[3]);
    };
    const uint32_t none = kNoDetailTexture;
    return {{{id("wate"), {32, 32, 255}},
             {id("wate"), {32, 32, 186}},
             {id("wate"), {32, 32, 144}},
             {id("wate"), {32, 32, 102}},
             {id("ston"), {192, 128, 128}},
             {id("ston"), {255, 48, 48}},
             {id("gras"), {255, 255, 255}},
             {id("sand"), {255, 255, 128}},
             {id("dirt"), {144, 144, 144}},
             {id("gras"), {192, 160, 128}},
             {id("snow"), {207, 207, 207}},
             {id("gras"), {144, 184, 144}},
             {none, {255, 255, 255}},
             {none, {255, 255, 255}},
             {none, {32, 144, 32}},
             {none, {32, 255, 32}}}};
}

DetailChange DetailMapEditing::newFromTerrain(const Mesh& mesh,
                                              const std::array<TerrainRow, 16>& rows,
                                              HighlightTable& highlight) {
    newBlank(mesh.width, mesh.height);
    for (int t = 0; t < 16; ++t) {
        DetailPaletteEntry& entry = map_.palette[t + 1];
        entry.textureId = rows[t].textureId;
        entry.description = kTerrainTypeNames[t];
        highlight[t + 1] = rows[t].colour;
    }
    for (uint32_t y = 0; y < mesh.height; ++y)
        for (uint32_t x = 0; x < mesh.width; ++x)
            map_.vertexAt(x, y) = uint8_t(mesh.terrainType(x, y) + 1);
    map_.commitStroke();
    MapRect all;
    if (mesh.width && mesh.height) {
        all.include(0, 0);
        all.include(mesh.width - 1, mesh.height - 1);
    }
    return finish(all);
}

// ---- Images ----

std::string detailImageSizeProblem(uint32_t width, uint32_t height) {
    const uint64_t w = uint64_t(width) * 8, h = uint64_t(height) * 8;
    if (w && h && w <= kImageMaxSide && h <= kImageMaxSide && w * h <= kMaxImagePixels)
        return {};
    char text[200];
    std::snprintf(text, sizeof text,
                  "An image of %llu x %llu pixels is too large (at most %llu pixels a side and "
                  "%llu pixels).",
                  (unsigned long long)w, (unsigned long long)h, (unsigned long long)kImageMaxSide,
                  (unsigned long long)kMaxImagePixels);
    return text;
}

namespace {

// Which triangle of quad (x, y) pixel i of row r of its block belongs to.
int blockTriangle(uint32_t x, uint32_t y, int r, int i) {
    const bool odd = ((x ^ y) & 1) != 0;
    return odd ? (i < 8 - r ? 0 : 1) : (i < r ? 0 : 1);
}

} // namespace

bool exportDetailImage(const DetailMap& map, DetailGrid grid, const HighlightTable& highlight,
                       Image& out, std::string& error) {
    error = detailImageSizeProblem(map.width, map.height);
    if (!error.empty())
        return false;
    const uint32_t w = map.width * 8, h = map.height * 8;
    Image image = Image::make(w, h, PixelFormat::Paletted);
    image.paletteCount = 256;
    for (int i = 0; i < 256; ++i) {
        image.palette[3 * i] = highlight[i].r;
        image.palette[3 * i + 1] = highlight[i].g;
        image.palette[3 * i + 2] = highlight[i].b;
    }
    for (uint32_t py = 0; py < h; ++py) {
        uint8_t* row = &image.pixels[size_t(py) * w];
        const uint32_t y = py / 8;
        const int r = int(py % 8);
        for (uint32_t px = 0; px < w; ++px) {
            // Rows are mirrored left to right: pixel px shows column w - 1 - px.
            const uint32_t column = w - 1 - px, x = column / 8;
            row[px] = grid == DetailGrid::Vertex
                          ? map.vertex[size_t(y) * map.width + x]
                          : map.triangle[(size_t(y) * map.width + x) * 2 +
                                         blockTriangle(x, y, r, int(column % 8))];
        }
    }
    out = std::move(image);
    return true;
}

bool DetailMapEditing::importImage(const Image& image, DetailGrid grid, HighlightTable& highlight,
                                   DetailChange& change, bool& partial, std::string& error) {
    const uint64_t w = uint64_t(map_.width) * 8, h = uint64_t(map_.height) * 8;
    if (image.width != w || image.height != h) {
        char text[160];
        std::snprintf(text, sizeof text,
                      grid == DetailGrid::Vertex
                          ? "Image dimensions (%u,%u) do not match mesh dimensions (%llu,%llu)"
                          : "Image dimensions (%u,%u) do not match expected dimensions (%llu,%llu)",
                      image.width, image.height, (unsigned long long)w, (unsigned long long)h);
        error = text;
        return false;
    }
    if (image.format != PixelFormat::Paletted && image.format != PixelFormat::Greyscale) {
        error = "Image must be 8-bit paletted or greyscale.";
        return false;
    }
    if (image.pixels.size() != w * h) {
        error = "Unable to read the file";
        return false;
    }
    abortStroke();
    history_.clear();
    partial = false;
    const bool override = lastShift_;
    const int parts = grid == DetailGrid::Vertex ? 1 : 2;
    for (uint32_t y = 0; y < map_.height; ++y)
        for (uint32_t x = 0; x < map_.width; ++x) {
            uint32_t counts[2][256] = {};
            for (int r = 0; r < 8; ++r) {
                const uint8_t* row = &image.pixels[(size_t(y) * 8 + r) * w];
                for (int i = 0; i < 8; ++i) {
                    const uint8_t pixel = row[w - 1 - (uint64_t(x) * 8 + i)];
                    ++counts[parts == 1 ? 0 : blockTriangle(x, y, r, i)][pixel];
                }
            }
            for (int t = 0; t < parts; ++t) {
                int best = 0, kinds = 0;
                for (int v = 0; v < 256; ++v) {
                    kinds += counts[t][v] != 0;
                    if (counts[t][v] > counts[t][best])
                        best = v;
                }
                // A value above 127 cannot be kept either: the import is not perfect.
                if (kinds > 1 || best > kDetailMaxValue)
                    partial = true;
                const uint8_t value = clampValue(uint8_t(best));
                uint8_t& cell = parts == 1 ? map_.vertexAt(x, y) : map_.triangleAt(x, y, t);
                if (cell != value && (!map_.palette[cell].isProtected || override))
                    cell = value;
            }
        }
    if (image.format == PixelFormat::Paletted)
        for (int i = 0; i < 256; ++i)
            highlight[i] =
                Rgb{image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
    map_.commitStroke();
    MapRect all;
    all.include(0, 0);
    all.include(map_.width - 1, map_.height - 1);
    change = finish(all);
    return true;
}

} // namespace kel

namespace kel {

bool readTagEntryPayload(TagEntry* entry, TagHeader& header, std::vector<uint8_t>& payload,
                         std::string& error) {
    std::FILE* file = codexOpenForReading(entry, &header);
    if (!file) {
        error = "'" + header.nameString() + "': the tag could not be opened";
        return false;
    }
    payload.assign(size_t(std::max<int32_t>(header.size, 0)), 0);
    const bool ok = std::fread(payload.data(), 1, payload.size(), file) == payload.size();
    codexCloseReading(entry);
    if (!ok)
        error = "'" + header.nameString() + "': truncated tag: its payload is shorter than " +
                std::to_string(header.size) + " bytes";
    return ok;
}

bool saveDetailMapTag(const DetailMap& map, const HighlightTable& highlight, uint32_t collectionId,
                      const std::string& collectionName, std::string& error) {
    TagHeader header;
    TagEntry* dmap = codexFindTag(kGroupDetailMap, collectionId);
    if (dmap) {
        header = codexGetHeader(dmap);
    } else {
        dmap = codexCreateTag(kGroupDetailMap, collectionName, &header, collectionId);
        if (!dmap) {
            // A tag file of the collection's name that is another tag's: take a free name.
            const std::string name = freeTagName(tagFolderPath(kGroupDetailMap), collectionName);
            if (!name.empty())
                dmap = codexCreateTag(kGroupDetailMap, name, &header, collectionId);
        }
        if (!dmap) {
            error = "'" + collectionName + "': no detail map tag could be made";
            return false;
        }
    }
    std::FILE* file = codexBeginWrite(dmap, header);
    if (!file) {
        error = "'" + header.nameString() + "': " + codexWriteError();
        return false;
    }
    const std::vector<uint8_t> payload = writeDetailMap(map, highlight);
    const bool written = std::fwrite(payload.data(), 1, payload.size(), file) == payload.size();
    header.version = kDetailMapVersion;
    if (!codexFinishWrite(dmap, &header, written) || !written) {
        error = "'" + header.nameString() + "': " + codexWriteError();
        return false;
    }
    return true;
}

} // namespace kel
