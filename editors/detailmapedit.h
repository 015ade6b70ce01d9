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
// The steps' bytes an editor's history keeps at most: room for many imports of a large
// mesh, small beside what the editor itself holds.
constexpr size_t kDetailHistoryBytes = size_t(256) << 20;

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

// What a change touched: the cells whose values changed and the chunks to rebuild, and
// whether the palette (texture ids, scales, descriptions, highlight colours) or the map's
// existence changed with it.
struct DetailChange {
    MapRect cells;
    std::vector<uint32_t> chunks; // ascending
    bool palette = false;
    bool existence = false;
    bool changed() const { return !cells.empty() || palette || existence; }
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

// The detail map being edited, with its highlight colours, its undo history and the stroke
// in progress.
//
// One history holds every change of what the detail map tag saves: strokes, fills, the
// palette's texture ids, scales and descriptions, the highlight colours, new maps (blank
// and from terrain) and imports, each one step. The palette's protected and highlighted
// flags are how the map is painted and shown, not what it is: they make no step, and undo
// leaves them alone. The history knows the step that matches the file (markClean), so that
// undoing and redoing back to it can clear the window's modified mark.
class DetailMapEditing {
  public:
    DetailMapEditing() = default;
    ~DetailMapEditing();
    DetailMapEditing(const DetailMapEditing&) = delete;
    DetailMapEditing& operator=(const DetailMapEditing&) = delete;

    DetailMap& map() { return map_; }
    const DetailMap& map() const { return map_; }
    // Rows 0..127 are saved with the palette entries; all 256 are the palette of exported
    // images.
    const HighlightTable& highlight() const { return highlight_; }
    // Whether there is a detail map: false for a mesh without one, where map() is a blank
    // map of its size that nothing saves.
    bool hasMap() const { return exists_; }
    // Takes a loaded map (its shadow copies equal it) and its highlight colours (the
    // defaults when none are given); the history is cleared and this is the clean state.
    void setMap(DetailMap map, const HighlightTable& highlight = defaultHighlightTable(),
                bool exists = true);

    // Strokes. beginStroke applies the brush at the press point; strokeTo applies it along
    // the segment from the last point, so a fast pointer leaves no gaps; endStroke records
    // one undo action holding old and new values of both maps over the stroke's rectangle
    // and brings the shadow copies up to date. Shift held at the start lets the stroke
    // overwrite values of protected entries. Calls out of order are ignored.
    DetailChange beginStroke(double x, double y, const Brush& brush, bool shift);
    DetailChange strokeTo(double x, double y, const Brush& brush);
    void endStroke();
    bool strokeActive() const { return stroke_.active; }
    // A stroke is under way and has changed cells that no step holds yet.
    bool unrecorded() const { return stroke_.active && !stroke_.rect.empty(); }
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

    // Palette edits, each one step (none when nothing changes; all ignored during a stroke
    // and for an index outside 0..127). An entry takes a texture id, a description (cut to
    // 31 characters), its highlight colour and its scale (refused outside
    // kDetailScaleMin..kDetailScaleMax: nothing changes).
    DetailChange setEntry(int index, uint32_t textureId, const std::string& description, Rgb colour,
                          int scale);
    // Texture id none; the rest of the entry stays.
    DetailChange clearEntry(int index);
    // A scale outside kDetailScaleMin..kDetailScaleMax is refused: nothing changes.
    DetailChange setScale(int index, int scale);
    // All 256 highlight colours (a colour table imported).
    DetailChange setHighlightTable(const HighlightTable& table);

    // Undo and redo restore what the step changed (both maps and their shadow copies, the
    // palette's saved fields, the highlight colours, the map's existence); ignored during a
    // stroke.
    DetailChange undo();
    DetailChange redo();
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    UndoHistory& history() { return history_; }
    // The state now is what the tag file holds (after a save).
    void markClean() { clean_ = long(history_.position()); }
    // No state is the file's any more (recovered work taken in place of the loaded one).
    void forgetClean() { clean_ = -1; }
    // Whether the state is the clean one: false once that state was cut off by a new step
    // after undoing past it, or dropped as the oldest.
    bool isClean() const { return clean_ == long(history_.position()); }
    // The steps' bytes beyond which the oldest steps are dropped (the newest always stays).
    void setByteLimit(size_t bytes);
    size_t bytes() const { return bytes_; }

    // A blank map of the given size, starting from the highlight colours given: all values
    // 0, the palette's flags off (texture ids, scales and descriptions kept), the shadows
    // refreshed. One step, also when it makes the first map; a map of another size than
    // the one held starts a new history instead.
    DetailChange newBlank(uint32_t width, uint32_t height, const HighlightTable& highlight);
    // "From terrain": a blank map, entries 1..16 from the rows (texture id, highlight
    // colour, description), every vertex = its terrain type + 1. One step.
    struct TerrainRow {
        uint32_t textureId;
        Rgb colour;
        std::string description;
    };
    DetailChange newFromTerrain(const Mesh& mesh, const std::array<TerrainRow, 16>& rows,
                                const HighlightTable& highlight);

    // Imports an image made by exportDetailImage (or alike) as one step. On success the
    // shadows are refreshed, partial tells whether any block was not uniform (or held a
    // value above 127), and a paletted image's palette became the highlight colours; a
    // greyscale image keeps them. Fails (nothing changed) with the user's message.
    bool importImage(const Image& image, DetailGrid grid, DetailChange& change, bool& partial,
                     std::string& error);

  private:
    friend class DetailStepAction;
    friend class DetailFillAction;
    struct State;
    // Write into the maps and their shadow copies (undo and redo).
    void writeSpans(DetailGrid grid, const std::vector<FillSpan>& spans, uint8_t value);
    DetailChange finish(const MapRect& cells);
    void abortStroke() { stroke_ = {}; }
    // Every value 0 at the given size and the palette's flags off (a new blank map).
    void clearTo(uint32_t width, uint32_t height);
    // After a change of the whole map: records it as one step; the chunks of the whole
    // map are rebuilt and the palette refreshed.
    DetailChange finishWhole();
    // Records what changed since the last step, within cells for the maps (their shadow
    // copies hold the old values), as one step; the change it makes, nothing when nothing
    // changed.
    DetailChange recordStep(const MapRect& cells);
    // The cells where the maps differ from their shadow copies.
    MapRect unrecordedCells() const;
    void addAction(std::unique_ptr<UndoAction> action, size_t bytes);

    DetailMap map_;
    HighlightTable highlight_{};
    bool exists_ = false;
    // What the last step left (the state undo goes back to), beside the shadow copies.
    std::array<DetailPaletteEntry, kDetailPaletteSize> recordedPalette_{};
    HighlightTable recordedHighlight_{};
    bool recordedExists_ = false;
    UndoHistory history_;
    std::vector<size_t> stepBytes_; // one per action of history_, oldest first
    size_t bytes_ = 0;
    size_t limit_ = kDetailHistoryBytes;
    long clean_ = 0; // the history position that matches the file; -1: none
    struct Stroke {
        bool active = false;
        bool shift = false;
        double x = 0, y = 0;
        MapRect rect;
    } stroke_;
    bool lastShift_ = false;
    DetailChange pending_; // what the last undo or redo touched
};

// The terrain type names and the default rows of "From terrain" (each named after its
// terrain type).
extern const char* const kTerrainTypeNames[16];
std::array<DetailMapEditing::TerrainRow, 16> defaultTerrainRows();
// The rows with every texture id that names no "dtex" tag of the Codex taken out (none),
// so that a map made from them refers only to detail textures that exist.
std::array<DetailMapEditing::TerrainRow, 16>
withFoundTextures(std::array<DetailMapEditing::TerrainRow, 16> rows);

// Empty when an image of 8W x 8H can be written and read back; else the user's message.
// Checked before anything is allocated.
std::string detailImageSizeProblem(uint32_t width, uint32_t height);
// Why an image of imageWidth x imageHeight pixels cannot be imported into a map of width x
// height cells: the size it must have and the grid's geometry behind it.
std::string detailImageSizeMismatch(DetailGrid grid, uint32_t width, uint32_t height,
                                    uint32_t imageWidth, uint32_t imageHeight);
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
