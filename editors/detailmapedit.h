// Editing a detail map as data, so that the detail map window only calls it: the brushes,
// strokes with per-stroke undo and redo through the shadow copies, the flood fill on the
// vertex and triangle grids, new maps (blank and from terrain), and the import and export
// of vertex and triangle detail as images. No OpenGL, no window.
//
// Every change reports the vertex rectangle it touched and the chunks (32 x 32 vertices,
// numbered row by row) whose layer words changed, so that only those are rebuilt.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/image.h"
#include "base/undo.h"
#include "editors/detailmap.h"
#include "editors/mesh.h"
#include "tagstore/tagfile.h"

namespace kel {

enum class BrushShape { Round, Square };
enum class DetailGrid { Vertex, Triangle };

constexpr double kBrushRadiusMin = 0.2;
constexpr double kBrushRadiusMax = 10.0;
constexpr uint32_t kDetailChunkSide = 32;

struct Brush {
    BrushShape shape = BrushShape::Round;
    DetailGrid mode = DetailGrid::Vertex;
    double radius = 1; // in vertex spacings, kBrushRadiusMin..kBrushRadiusMax
    uint8_t value = 0; // the palette entry painted; written as at most 127
};

// An inclusive rectangle of cells (vertices, or quads for the triangle map).
struct MapRect {
    uint32_t x0 = 1, y0 = 1, x1 = 0, y1 = 0; // empty
    bool empty() const { return x0 > x1 || y0 > y1; }
    void include(uint32_t x, uint32_t y);
    void include(const MapRect& other);
};

// What a change touched: the cells whose values changed and the chunks to rebuild.
struct DetailChange {
    MapRect cells;
    std::vector<uint32_t> chunks; // ascending
    bool changed() const { return !cells.empty(); }
};

// The chunks whose quads' layer words depend on the cells of rect (a vertex touches the
// quads on all four sides of it).
std::vector<uint32_t> detailChunksOf(const DetailMap& map, const MapRect& rect);

// A horizontal run of filled cells: row y, columns c0..c1 (triangle grid: column 2x + t).
struct FillSpan {
    uint32_t y, c0, c1;
    bool operator<(const FillSpan& o) const { return y != o.y ? y < o.y : c0 < o.c0; }
    bool operator==(const FillSpan&) const = default;
};

// The detail map being edited, with its undo history and the stroke in progress.
class DetailMapEditing {
  public:
    DetailMapEditing() = default;
    DetailMapEditing(const DetailMapEditing&) = delete;
    DetailMapEditing& operator=(const DetailMapEditing&) = delete;

    DetailMap& map() { return map_; }
    const DetailMap& map() const { return map_; }
    // Takes a loaded map (its shadow copies equal it); the history is cleared.
    void setMap(DetailMap map);

    // Strokes. beginStroke applies the brush at the press point; strokeTo applies it along
    // the segment from the last point, so a fast pointer leaves no gaps; endStroke records
    // one undo action holding old and new values of both maps over the stroke's rectangle
    // and brings the shadow copies up to date. Shift held at the start lets the stroke
    // overwrite values of protected entries. Calls out of order are ignored.
    DetailChange beginStroke(double x, double y, const Brush& brush, bool shift);
    DetailChange strokeTo(double x, double y, const Brush& brush);
    void endStroke();
    bool strokeActive() const { return stroke_.active; }
    // Shift at the start of the last stroke, false before any (imports use it).
    bool lastStrokeShift() const { return lastShift_; }

    // One application of the brush over the segment (x0, y0)-(x1, y1), outside any stroke
    // bookkeeping: every cell the brush covers at some point of the segment is painted.
    DetailChange applyBrush(double x0, double y0, double x1, double y1, const Brush& brush,
                            bool overrideProtection);

    // Flood fill from the vertex nearest (x, y) or the triangle under it, with value. A
    // region of a protected entry is filled only with overrideProtection. Ignored during a
    // stroke. Records a fill action and refreshes the shadow copies of the filled cells.
    DetailChange fill(double x, double y, DetailGrid grid, uint8_t value, bool overrideProtection);

    // Undo and redo restore both maps and their shadow copies; ignored during a stroke.
    DetailChange undo();
    DetailChange redo();
    UndoHistory& history() { return history_; }

    // A blank map of the mesh's size: all values 0, the palette's flags off (texture ids,
    // scales and descriptions kept), the history cleared, the shadows refreshed.
    DetailChange newBlank(uint32_t width, uint32_t height);
    // "From terrain": a blank map, entries 1..16 from the rows (texture id, highlight
    // colour, the terrain type's name), every vertex = its terrain type + 1.
    struct TerrainRow {
        uint32_t textureId;
        Rgb colour;
    };
    DetailChange newFromTerrain(const Mesh& mesh, const std::array<TerrainRow, 16>& rows,
                                HighlightTable& highlight);

    // Imports an image made by exportDetailImage (or alike). On success the history is
    // cleared, the shadows refreshed, partial tells whether any block was not uniform (or
    // held a value above 127), and a paletted image's palette became highlight. A
    // greyscale image keeps highlight. Fails (nothing changed) with the user's message.
    bool importImage(const Image& image, DetailGrid grid, HighlightTable& highlight,
                     DetailChange& change, bool& partial, std::string& error);

  private:
    friend class DetailStrokeAction;
    friend class DetailFillAction;
    // Write into the maps and their shadow copies (undo and redo).
    void writeRect(const MapRect& rect, const std::vector<uint8_t>& vertex,
                   const std::vector<uint8_t>& triangle);
    void writeSpans(DetailGrid grid, const std::vector<FillSpan>& spans, uint8_t value);
    DetailChange finish(const MapRect& cells);
    void abortStroke() { stroke_ = {}; }

    DetailMap map_;
    UndoHistory history_;
    struct Stroke {
        bool active = false;
        bool shift = false;
        double x = 0, y = 0;
        MapRect rect;
    } stroke_;
    bool lastShift_ = false;
    DetailChange pending_; // what the last undo or redo touched
};

// The terrain type names and the default rows of "From terrain".
extern const char* const kTerrainTypeNames[16];
std::array<DetailMapEditing::TerrainRow, 16> defaultTerrainRows();

// Empty when an image of 8W x 8H can be written and read back; else the user's message.
// Checked before anything is allocated.
std::string detailImageSizeProblem(uint32_t width, uint32_t height);
// The 8-bit paletted image of one grid: 8 x 8 pixels per vertex or quad, rows mirrored,
// the highlight table as its palette. Fails with detailImageSizeProblem's message.
bool exportDetailImage(const DetailMap& map, DetailGrid grid, const HighlightTable& highlight,
                       Image& out, std::string& error);

} // namespace kel

namespace kel {

struct TagEntry;

// Reads a whole tag's payload through the Codex (its winning copy); false with a message.
bool readTagEntryPayload(TagEntry* entry, TagHeader& header, std::vector<uint8_t>& payload,
                    std::string& error);

// Saves the detail map tag of a mesh: the "dmap" tag whose id is the landscape collection's,
// written as version 2 through the Codex's write protocol (a failed write keeps the old
// file). When there is none, one is made in the local folder named after the collection; a
// tag file of that name that belongs to another tag does not stop it: a free name ("<name>
// copy", ...) is taken. The window asks first when the tag there has another size.
bool saveDetailMapTag(const DetailMap& map, const HighlightTable& highlight, uint32_t collectionId,
                      const std::string& collectionName, std::string& error);

} // namespace kel
