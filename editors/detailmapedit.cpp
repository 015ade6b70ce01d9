/*
 * Edits a detail map with undo: brush strokes paint vertex or triangle values along the segments
 * between pointer positions, fills flood a region of one value, palette and highlight edits change
 * entries, and whole-map operations clear a map, build one from a mesh's terrain types or import
 * an image. The shadow copies in map_, together with recordedPalette_, recordedHighlight_ and
 * recordedExists_, hold the state as of the last recorded step. recordStep turns the difference
 * between that state and the current one into a DetailStepAction and moves the recorded state
 * forward. Strokes go beginStroke, strokeTo as often as needed, then endStroke; undo, redo and the
 * palette commands do nothing while a stroke is active. Actions write back through the owner and
 * leave their DetailChange in pending_, which undo and redo return; a byte budget drops the oldest
 * steps.
 */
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

// Values above 127 become 127, so 200 is stored as 127 and never indexes past the palette.
uint8_t clampValue(uint8_t value) {
    return std::min(value, kDetailMaxValue);
}

// The triangle grid: 2 x (W - 1) columns (column 2x + t) by H - 1 rows; the last row and
// column of the stored map have no quads.
struct GridView {
    DetailMap& map;
    DetailGrid grid;
    uint32_t columns() const {
        // The triangle grid has two columns per quad: a width of 5 gives 4 quads and 8 columns,
        // and a width under 2 gives none.
        return grid == DetailGrid::Vertex ? map.width : (map.width >= 2 ? 2 * (map.width - 1) : 0);
    }
    uint32_t rows() const {
        return grid == DetailGrid::Vertex ? map.height : (map.height >= 2 ? map.height - 1 : 0);
    }
    // On the triangle grid, column c is triangle c % 2 of quad c / 2. With width 5, column 5 on
    // row 1 gives (1 * 5 + 2) * 2 + 1 = 15.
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
    // Maps a grid column back to the map x that change rectangles and layer updates are kept in.
    uint32_t cellX(uint32_t c) const { return grid == DetailGrid::Vertex ? c : c / 2; }
};

// Whether the brush covers the point (px, py) at some point of the segment.
bool covers(const Brush& brush, double x0, double y0, double x1, double y1, double px, double py) {
    // The brush is swept along the segment from (x0, y0) to (x1, y1), so a point is covered when
    // it lies near any point of the segment, not only near the ends.
    const double r = brush.radius, dx = x1 - x0, dy = y1 - y0;
    if (brush.shape == BrushShape::Round) {
        const double length2 = dx * dx + dy * dy;
        // t is where the point projects onto the segment, clamped to its ends; a zero-length
        // segment uses its start. For (0,0) to (4,0), point (2,1) and r = 1: t = 0.5, the nearest
        // point is (2,0), and the distance squared of 1 is within r squared, so the point is
        // covered.
        double t = length2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
        return ex * ex + ey * ey <= r * r;
    }
    // Square: the times at which each axis is within r must overlap within [0, 1].
    double low = 0, high = 1;
    // For a moving axis, [a, b] is the time span in which that coordinate lies within r of p. For
    // start 0, delta 4, p 2 and r 1 it is [0.25, 0.75]. A still axis either always holds or never
    // does; when it never does, low = 2 makes the overlap empty.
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

// An empty rectangle becomes the single cell; any other one grows to the bounding box of itself
// and the cell.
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
    // Including the other rectangle's two corners is enough, because both rectangles are bounding
    // boxes.
    include(other.x0, other.y0);
    include(other.x1, other.y1);
}

// A changed vertex x touches the quads x - 1 and x, so the vertex rectangle is widened by one quad
// up and left and clipped to the last quad (width - 2). On width 5, vertex 4 gives quad 3 only.
// The chunks over those quads are listed row by row.
std::vector<uint32_t> detailChunksOf(const DetailMap& map, const MapRect& rect) {
    std::vector<uint32_t> chunks;
    if (rect.empty() || map.width < 2 || map.height < 2)
        return chunks;
    const uint32_t qx0 = rect.x0 ? rect.x0 - 1 : 0, qy0 = rect.y0 ? rect.y0 - 1 : 0;
    const uint32_t qx1 = std::min(rect.x1, map.width - 2), qy1 = std::min(rect.y1, map.height - 2);
    // A rectangle that lies wholly past the last quad touches no chunk.
    if (qx0 > qx1 || qy0 > qy1)
        return chunks;
    // Chunk rows are numbered by how many chunks fit across the map's width, rounded up, so chunk
    // (cx, cy) has index cy * across + cx.
    const uint32_t across = (map.width + kDetailChunkSide - 1) / kDetailChunkSide;
    for (uint32_t cy = qy0 / kDetailChunkSide; cy <= qy1 / kDetailChunkSide; ++cy)
        for (uint32_t cx = qx0 / kDetailChunkSide; cx <= qx1 / kDetailChunkSide; ++cx)
            chunks.push_back(cy * across + cx);
    return chunks;
}

// ---- Undo actions ----

namespace {

// The palette's fields that the tag saves; the flags are the painter's.
void copySavedFields(DetailPaletteEntry& to, const DetailPaletteEntry& from) {
    to.textureId = from.textureId;
    to.scale = from.scale;
    to.description = from.description;
}

bool sameSavedFields(const DetailPaletteEntry& a, const DetailPaletteEntry& b) {
    return a.textureId == b.textureId && a.scale == b.scale && a.description == b.description;
}

using Palette = std::array<DetailPaletteEntry, kDetailPaletteSize>;

// Compares only the saved fields of every entry; the painter's flags may differ.
bool sameSavedFieldsAll(const Palette& a, const Palette& b) {
    for (size_t i = 0; i < kDetailPaletteSize; ++i)
        if (!sameSavedFields(a[i], b[i]))
            return false;
    return true;
}

} // namespace

// One step: the values of both maps over a rectangle before and after it, and the
// palette's saved fields, the highlight colours and the map's existence when it changed
// them. Made from the shadow copies and the recorded state (before) and the editing's
// current state (after).
class DetailStepAction : public UndoAction {
  public:
    // Rows of the rectangle are appended in turn: n vertex values and 2n triangle values per row,
    // from the shadow copies into the before side and from the current maps into the after side.
    DetailStepAction(DetailMapEditing& owner, const MapRect& rect) : owner_(owner), rect_(rect) {
        const DetailMap& map = owner.map_;
        if (!rect.empty())
            for (uint32_t y = rect.y0; y <= rect.y1; ++y) {
                const size_t at = size_t(y) * map.width + rect.x0, n = rect.x1 - rect.x0 + 1;
                before_.vertex.insert(before_.vertex.end(), &map.shadowVertex[at],
                                      &map.shadowVertex[at] + n);
                after_.vertex.insert(after_.vertex.end(), &map.vertex[at], &map.vertex[at] + n);
                before_.triangle.insert(before_.triangle.end(), &map.shadowTriangle[2 * at],
                                        &map.shadowTriangle[2 * at] + 2 * n);
                after_.triangle.insert(after_.triangle.end(), &map.triangle[2 * at],
                                       &map.triangle[2 * at] + 2 * n);
            }
        // When no value in the rectangle changed, the rectangle and its copies are dropped, and
        // the step keeps only its palette, highlight or existence changes.
        if (before_.vertex == after_.vertex && before_.triangle == after_.triangle) {
            rect_ = {};
            before_.vertex.clear();
            before_.triangle.clear();
            after_.vertex.clear();
            after_.triangle.clear();
        }
        // The search stops at the first entry whose saved fields differ; after that, both whole
        // palettes are kept.
        for (int i = 0; i < kDetailPaletteSize && !palette_; ++i)
            palette_ = !sameSavedFields(owner.recordedPalette_[size_t(i)], map.palette[size_t(i)]);
        if (palette_) {
            before_.palette = std::make_unique<Palette>(owner.recordedPalette_);
            after_.palette = std::make_unique<Palette>(map.palette);
        }
        highlight_ = owner.recordedHighlight_ != owner.highlight_;
        if (highlight_) {
            before_.highlight = std::make_unique<HighlightTable>(owner.recordedHighlight_);
            after_.highlight = std::make_unique<HighlightTable>(owner.highlight_);
        }
        // Existence is kept on both sides in every step; empty() counts it as a change only when
        // the two sides differ.
        before_.exists = owner.recordedExists_;
        after_.exists = owner.exists_;
    }
    bool empty() const {
        // An empty step has nothing to undo, and recordStep discards it.
        return rect_.empty() && !palette_ && !highlight_ && before_.exists == after_.exists;
    }
    size_t bytes() const {
        // The before and after copies are the same size, hence the factor 2 for the values and for
        // each kept table.
        return sizeof(*this) + 2 * (after_.vertex.size() + after_.triangle.size()) +
               (palette_ ? 2 * sizeof(Palette) : 0) + (highlight_ ? 2 * sizeof(HighlightTable) : 0);
    }
    void undo() override { restore(before_); }
    void redo() override { restore(after_); }

  private:
    // Only what the step changed is held.
    struct Side {
        std::vector<uint8_t> vertex, triangle; // over rect_, row by row
        std::unique_ptr<Palette> palette;
        std::unique_ptr<HighlightTable> highlight;
        bool exists = false;
    };
    // Values go into both the current maps and the shadow copies, so the restored state counts as
    // recorded, and the next stroke's step starts from it.
    void restore(const Side& side) {
        DetailMapEditing& o = owner_;
        DetailMap& map = o.map_;
        DetailChange change;
        if (!rect_.empty()) {
            const size_t n = rect_.x1 - rect_.x0 + 1;
            for (uint32_t y = rect_.y0, row = 0; y <= rect_.y1; ++y, ++row) {
                const size_t at = size_t(y) * map.width + rect_.x0;
                std::copy_n(&side.vertex[row * n], n, &map.vertex[at]);
                std::copy_n(&side.vertex[row * n], n, &map.shadowVertex[at]);
                std::copy_n(&side.triangle[2 * row * n], 2 * n, &map.triangle[2 * at]);
                std::copy_n(&side.triangle[2 * row * n], 2 * n, &map.shadowTriangle[2 * at]);
            }
            // Layer words and chunks are recomputed only over the restored rectangle.
            change = o.finish(rect_);
        }
        if (palette_)
            for (size_t i = 0; i < kDetailPaletteSize; ++i) {
                // Only the saved fields are restored: the protection and highlight flags stay as
                // the painter left them.
                copySavedFields(map.palette[i], (*side.palette)[i]);
                copySavedFields(o.recordedPalette_[i], (*side.palette)[i]);
            }
        if (highlight_)
            o.highlight_ = o.recordedHighlight_ = *side.highlight;
        change.palette = palette_ || highlight_;
        // Compared before exists_ is overwritten, so a step that made or removed the map reports
        // it.
        change.existence = o.exists_ != side.exists;
        o.exists_ = o.recordedExists_ = side.exists;
        // undo() and redo() return nothing, so the change is left here for DetailMapEditing::undo
        // and redo to return.
        o.pending_ = std::move(change);
    }

    DetailMapEditing& owner_;
    MapRect rect_;
    Side before_, after_;
    bool palette_ = false, highlight_ = false;
};

// A fill sets one value over cells that all held one other value, so the spans and the two values
// are enough: undo writes the old value back over the spans and redo writes the new one.
class DetailFillAction : public UndoAction {
  public:
    DetailFillAction(DetailMapEditing& owner, DetailGrid grid, std::vector<FillSpan> spans,
                     uint8_t oldValue, uint8_t newValue)
        : owner_(owner), grid_(grid), spans_(std::move(spans)), old_(oldValue), new_(newValue) {}
    void undo() override { owner_.writeSpans(grid_, spans_, old_); }
    void redo() override { owner_.writeSpans(grid_, spans_, new_); }
    size_t bytes() const { return sizeof(*this) + spans_.size() * sizeof(FillSpan); }

  private:
    DetailMapEditing& owner_;
    DetailGrid grid_;
    std::vector<FillSpan> spans_;
    uint8_t old_, new_;
};

// ---- Editing ----

DetailMapEditing::~DetailMapEditing() {
    // The actions refer to this object: they go first.
    history_.clear();
}

// Starts over: the stroke and all steps go, clean_ = 0 marks the loaded state as the clean one,
// and the shadows and recorded state take the new map so that nothing counts as unrecorded.
void DetailMapEditing::setMap(DetailMap map, const HighlightTable& highlight, bool exists) {
    abortStroke();
    history_.clear();
    stepBytes_.clear();
    bytes_ = 0;
    clean_ = 0;
    map_ = std::move(map);
    map_.commitStroke();
    highlight_ = recordedHighlight_ = highlight;
    exists_ = recordedExists_ = exists;
    recordedPalette_ = map_.palette;
}

void DetailMapEditing::addAction(std::unique_ptr<UndoAction> action, size_t bytes) {
    // A step after undoing past the clean state cuts that state off.
    if (clean_ > long(history_.position()))
        clean_ = -1;
    // stepBytes_ holds one size for each step in history_. The sizes past the current position,
    // the ones that could be redone, are dropped here, and bytes_ goes down with them.
    while (stepBytes_.size() > history_.position()) {
        bytes_ -= stepBytes_.back();
        stepBytes_.pop_back();
    }
    history_.add(std::move(action));
    stepBytes_.push_back(bytes);
    bytes_ += bytes;
    // Trims the history at once if the new step takes it over the budget.
    setByteLimit(limit_);
}

void DetailMapEditing::setByteLimit(size_t bytes) {
    limit_ = bytes;
    // At least one step is always kept, and the loop stops if history_ cannot drop its oldest
    // step. With clean_ = 0, dropping a step turns it into -1, and no position is clean any more.
    while (bytes_ > limit_ && history_.size() > 1 && !stepBytes_.empty() && history_.dropOldest()) {
        bytes_ -= stepBytes_.front();
        stepBytes_.erase(stepBytes_.begin());
        // Positions move down by one; the state before the dropped step is gone.
        if (clean_ >= 0)
            --clean_;
    }
}

// Scans the whole map for cells whose vertex value or either triangle value differs from its
// shadow; bulk edits use it because they write the maps without tracking a rectangle.
MapRect DetailMapEditing::unrecordedCells() const {
    MapRect cells;
    for (uint32_t y = 0; y < map_.height; ++y) {
        const size_t row = size_t(y) * map_.width;
        for (uint32_t x = 0; x < map_.width; ++x) {
            const size_t at = row + x;
            if (map_.vertex[at] != map_.shadowVertex[at] ||
                map_.triangle[2 * at] != map_.shadowTriangle[2 * at] ||
                map_.triangle[2 * at + 1] != map_.shadowTriangle[2 * at + 1])
                cells.include(x, y);
        }
    }
    return cells;
}

DetailChange DetailMapEditing::recordStep(const MapRect& cells) {
    // The action has to be built before the shadows and the recorded state are updated, because it
    // reads them as its before side.
    auto action = std::make_unique<DetailStepAction>(*this, cells);
    // When nothing changed, no step is added and an empty change is returned.
    if (action->empty())
        return {};
    DetailChange change;
    // Computed before recordedPalette_ and recordedHighlight_ take the current values below.
    change.palette =
        !sameSavedFieldsAll(recordedPalette_, map_.palette) || recordedHighlight_ != highlight_;
    change.existence = recordedExists_ != exists_;
    // Only the rectangle is copied into the shadows; cells outside it already match, since the
    // step covers every changed cell.
    if (!cells.empty())
        for (uint32_t y = cells.y0; y <= cells.y1; ++y) {
            const size_t at = size_t(y) * map_.width + cells.x0, n = cells.x1 - cells.x0 + 1;
            std::copy_n(&map_.vertex[at], n, &map_.shadowVertex[at]);
            std::copy_n(&map_.triangle[2 * at], 2 * n, &map_.shadowTriangle[2 * at]);
        }
    recordedPalette_ = map_.palette;
    recordedHighlight_ = highlight_;
    recordedExists_ = exists_;
    const size_t bytes = action->bytes();
    addAction(std::move(action), bytes);
    return change;
}

// Recomputes the layer words over the changed vertex rectangle and lists the chunks to redraw; an
// empty rectangle gives a change with no cells and no chunks.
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
    // Painting triangles needs at least one quad, so a map of 2 x 2 or more.
    if (map_.width == 0 || map_.height == 0 || (!vertex && (map_.width < 2 || map_.height < 2)))
        return {};
    const double r = brush.radius;
    // Vertices run to width - 1, quads only to width - 2.
    const uint32_t lastX = vertex ? map_.width - 1 : map_.width - 2;
    const uint32_t lastY = vertex ? map_.height - 1 : map_.height - 2;
    // The brush's swept bounding box, widened by r and clipped to the grid. For x0 = x1 = 3.4 and
    // r = 1 it gives x from floor(2.4) = 2 to ceil(4.4) = 5. A box wholly below 0 gets high = -1,
    // and a box wholly past the last cell gets low > high; either way the loops do not run.
    auto low = [](double v) { return v <= 0 ? 0u : uint32_t(std::floor(v)); };
    auto high = [](double v, uint32_t last) {
        return v < 0 ? -1 : v >= double(last) ? int64_t(last) : int64_t(std::ceil(v));
    };
    const uint32_t xa = low(std::min(x0, x1) - r), ya = low(std::min(y0, y1) - r);
    const int64_t xb = high(std::max(x0, x1) + r, lastX), yb = high(std::max(y0, y1) + r, lastY);
    const uint8_t value = clampValue(brush.value);
    auto paint = [&](uint8_t& cell, uint32_t x, uint32_t y) {
        // Protection belongs to the value a cell holds now: a cell whose current entry is
        // protected keeps it unless overrideProtection is set.
        if (cell == value || (map_.palette[cell].isProtected && !overrideProtection))
            return;
        cell = value;
        cells.include(x, y);
    };
    for (int64_t y = ya; y <= yb; ++y)
        for (int64_t x = xa; x <= xb; ++x) {
            if (vertex) {
                // Vertices are tested at their own grid position, triangles at the centre that
                // triangleCentre gives.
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
    // Only the maps change here; the shadows are left alone, and the step is recorded at
    // endStroke.
    return finish(cells);
}

DetailChange DetailMapEditing::beginStroke(double x, double y, const Brush& brush, bool shift) {
    if (stroke_.active)
        return {};
    // The shift state chosen here sets protection override for the whole stroke. lastShift_ keeps
    // it for importImage.
    stroke_ = {true, shift, x, y, {}};
    lastShift_ = shift;
    // The first point paints as a zero-length segment.
    DetailChange change = applyBrush(x, y, x, y, brush, shift);
    stroke_.rect.include(change.cells);
    return change;
}

DetailChange DetailMapEditing::strokeTo(double x, double y, const Brush& brush) {
    if (!stroke_.active)
        return {};
    // Paints the segment from the previous point, so fast pointer moves leave no gaps.
    DetailChange change = applyBrush(stroke_.x, stroke_.y, x, y, brush, stroke_.shift);
    stroke_.x = x;
    stroke_.y = y;
    stroke_.rect.include(change.cells);
    return change;
}

void DetailMapEditing::endStroke() {
    if (!stroke_.active)
        return;
    // The stroke's rectangle is copied before abortStroke. All of the stroke's painting then
    // becomes a single step.
    const MapRect rect = stroke_.rect;
    abortStroke();
    if (!rect.empty())
        recordStep(rect);
}

void DetailMapEditing::writeSpans(DetailGrid grid, const std::vector<FillSpan>& spans,
                                  uint8_t value) {
    // Used by fill and by DetailFillAction. The value goes into both the map and its shadow, so a
    // later stroke's step does not take these cells in.
    const GridView view{map_, grid};
    MapRect cells;
    for (const FillSpan& span : spans) {
        for (uint32_t c = span.c0; c <= span.c1; ++c) {
            view.values()[view.index(c, span.y)] = value;
            view.shadow()[view.index(c, span.y)] = value;
        }
        // Span ends are columns; cellX turns them into map x for the change rectangle.
        cells.include(view.cellX(span.c0), span.y);
        cells.include(view.cellX(span.c1), span.y);
    }
    pending_ = finish(cells);
}

DetailChange DetailMapEditing::undo() {
    // Cleared first, so an empty change is returned when no action runs: there is nothing to undo
    // or redo, or a stroke is active.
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

DetailChange DetailMapEditing::setEntry(int index, uint32_t textureId,
                                        const std::string& description, Rgb colour, int scale) {
    // Refused during a stroke, for an index outside 0..127 and for a scale outside 1..256.
    if (stroke_.active || index < 0 || index >= kDetailPaletteSize || scale < kDetailScaleMin ||
        scale > kDetailScaleMax)
        return {};
    DetailPaletteEntry& entry = map_.palette[size_t(index)];
    entry.textureId = textureId;
    entry.scale = scale;
    // Descriptions are cut to the 31 characters the tag stores.
    entry.description = description.substr(0, kDetailDescriptionLength);
    highlight_[size_t(index)] = colour;
    // A step with no cells, holding only the palette and highlight changes; when nothing actually
    // differs, no step is made and the change is empty.
    return recordStep({});
}

DetailChange DetailMapEditing::clearEntry(int index) {
    if (stroke_.active || index < 0 || index >= kDetailPaletteSize)
        return {};
    const DetailPaletteEntry& entry = map_.palette[size_t(index)];
    // Only the texture goes; the description, colour and scale stay.
    return setEntry(index, kNoDetailTexture, entry.description, highlight_[size_t(index)],
                    entry.scale);
}

DetailChange DetailMapEditing::setScale(int index, int scale) {
    if (stroke_.active || index < 0 || index >= kDetailPaletteSize || scale < kDetailScaleMin ||
        scale > kDetailScaleMax)
        return {};
    const DetailPaletteEntry& entry = map_.palette[size_t(index)];
    return setEntry(index, entry.textureId, entry.description, highlight_[size_t(index)], scale);
}

// Replaces all 256 colours as one step.
DetailChange DetailMapEditing::setHighlightTable(const HighlightTable& table) {
    if (stroke_.active)
        return {};
    highlight_ = table;
    return recordStep({});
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
        // The vertex grid takes the nearest vertex: x = 2.6 rounds to 3 and 2.4 to 2.
        startC = int64_t(std::floor(x + 0.5));
        startY = int64_t(std::floor(y + 0.5));
    } else {
        // Picks the quad under the point, then the triangle within it. Quads with (x ^ y) odd are
        // split along the diagonal where fx + fy = 1, the others along fx = fy. At (0.2, 0.7) in
        // even quad (0, 0), fy >= fx gives triangle 0, so column 0.
        const double qx = std::floor(x), qy = std::floor(y);
        // columns / 2 is the number of quads across.
        if (qx < 0 || qy < 0 || qx >= columns / 2 || qy >= rows)
            return {};
        const double fx = x - qx, fy = y - qy;
        const bool odd = ((int64_t(qx) ^ int64_t(qy)) & 1) != 0;
        const int t = odd ? (fx + fy <= 1 ? 0 : 1) : (fy >= fx ? 0 : 1);
        startC = int64_t(qx) * 2 + t;
        startY = int64_t(qy);
    }
    // The rounded vertex may fall outside the map.
    if (startC < 0 || startY < 0 || startC >= columns || startY >= rows)
        return {};
    std::vector<uint8_t>& values = view.values();
    const uint8_t old = values[view.index(uint32_t(startC), uint32_t(startY))];
    const uint8_t fresh = clampValue(value);
    // Every filled cell holds the start value, so testing that one entry's protection covers the
    // whole fill.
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
    // A scanline fill with a stack of seeds: each seed widens to the run of old values on its row,
    // paints the run, and seeds the matching runs on the rows above and below.
    std::vector<std::pair<uint32_t, uint32_t>> seeds{{uint32_t(startC), uint32_t(startY)}};
    while (!seeds.empty()) {
        const auto [c, row] = seeds.back();
        seeds.pop_back();
        // A seed may already have been painted by a span taken since it was pushed.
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
            // The first row has no row above it, and the last row no row below.
            if ((up && row == 0) || (!up && row + 1 >= rows))
                continue;
            const uint32_t next = up ? row - 1 : row + 1;
            for (uint32_t i = left; i <= right; ++i) {
                // On the triangle grid, a triangle leads only to the row its quad edge faces.
                // Cells that no longer hold the old value, painted or different, are not seeded.
                if (!canGo(i, row, up) || at(i, next) != old)
                    continue;
                seeds.push_back({i, next});
                // The rest of this run of the next row is reached from it.
                while (i + 1 <= right && at(i + 1, next) == old)
                    ++i;
            }
        }
    }
    // Orders the spans by FillSpan's own comparison before they are written and kept in the
    // action.
    std::sort(spans.begin(), spans.end());
    // The fill is not a stroke: its cells' shadow copies take the new value at once, so
    // that undoing a later stroke never reverts part of the fill.
    writeSpans(grid, spans, fresh);
    // The cells already hold the fill, so the action is added without being run; the change left
    // by writeSpans is returned.
    auto action = std::make_unique<DetailFillAction>(*this, grid, std::move(spans), old, fresh);
    const size_t bytes = action->bytes();
    addAction(std::move(action), bytes);
    return std::move(pending_);
}

void DetailMapEditing::clearTo(uint32_t width, uint32_t height) {
    // A stroke in progress is recorded before the map is cleared.
    endStroke();
    if (map_.width != width || map_.height != height || map_.vertex.empty()) {
        // A map of another size: no step can go back to the old one. Its palette stays.
        const auto palette = map_.palette;
        // With no map loaded, the blank map keeps the default palette from reset.
        const bool had = !map_.vertex.empty();
        DetailMap blank;
        blank.reset(width, height);
        if (had)
            blank.palette = palette;
        // setMap drops the history; clean_ = -1 then marks that no position matches the saved tag.
        setMap(std::move(blank), highlight_, exists_);
        clean_ = -1;
    } else {
        // At the same size, the values are zeroed without touching the shadows, so the caller's
        // finishWhole records the clearing as a step that can be undone.
        std::fill(map_.vertex.begin(), map_.vertex.end(), 0);
        std::fill(map_.triangle.begin(), map_.triangle.end(), 0);
    }
    // The flags are not saved fields and are not part of any step, so they reset in both cases.
    for (DetailPaletteEntry& entry : map_.palette)
        entry.isProtected = entry.highlighted = false;
}

DetailChange DetailMapEditing::newBlank(uint32_t width, uint32_t height,
                                        const HighlightTable& highlight) {
    // The clearing, the new colours and the map's existence become one step through finishWhole.
    clearTo(width, height);
    highlight_ = highlight;
    exists_ = true;
    return finishWhole();
}

DetailChange DetailMapEditing::finishWhole() {
    // Bulk edits write the maps directly, so the changed cells are found by comparing with the
    // shadows.
    const MapRect changed = unrecordedCells();
    DetailChange change = recordStep(changed);
    // Every row may show other flags or colours: the palette is refreshed in any case.
    change.palette = true;
    MapRect all;
    if (map_.width && map_.height) {
        all.include(0, 0);
        all.include(map_.width - 1, map_.height - 1);
    }
    // Layer words are recomputed over the whole map and every chunk is listed, while change.cells
    // keeps only the cells that changed.
    DetailChange layers = finish(all);
    change.cells = changed;
    change.chunks = std::move(layers.chunks);
    return change;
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

// One row per terrain type, in the order of kTerrainTypeNames: a dtex code made from four
// characters, or none, and a highlight colour.
std::array<DetailMapEditing::TerrainRow, 16> defaultTerrainRows() {
    const uint32_t none = kNoDetailTexture;
    const uint32_t wate = makeTagCode("wate"), ston = makeTagCode("ston"),
                   gras = makeTagCode("gras"), sand = makeTagCode("sand"),
                   dirt = makeTagCode("dirt"), snow = makeTagCode("snow");
    const std::pair<uint32_t, Rgb> defaults[16] = {
        {wate, {32, 32, 255}},   {wate, {32, 32, 186}},   {wate, {32, 32, 144}},
        {wate, {32, 32, 102}},   {ston, {192, 128, 128}}, {ston, {255, 48, 48}},
        {gras, {255, 255, 255}}, {sand, {255, 255, 128}}, {dirt, {144, 144, 144}},
        {gras, {192, 160, 128}}, {snow, {207, 207, 207}}, {gras, {144, 184, 144}},
        {none, {255, 255, 255}}, {none, {255, 255, 255}}, {none, {32, 144, 32}},
        {none, {32, 255, 32}}};
    std::array<DetailMapEditing::TerrainRow, 16> rows;
    for (size_t t = 0; t < 16; ++t)
        rows[t] = {defaults[t].first, defaults[t].second, kTerrainTypeNames[t]};
    return rows;
}

std::array<DetailMapEditing::TerrainRow, 16>
withFoundTextures(std::array<DetailMapEditing::TerrainRow, 16> rows) {
    // Rows whose texture has no dtex tag in the codex fall back to no texture.
    for (DetailMapEditing::TerrainRow& row : rows)
        if (row.textureId != kNoDetailTexture && !codexFindTag(kGroupDetailTexture, row.textureId))
            row.textureId = kNoDetailTexture;
    return rows;
}

DetailChange DetailMapEditing::newFromTerrain(const Mesh& mesh,
                                              const std::array<TerrainRow, 16>& rows,
                                              const HighlightTable& highlight) {
    // A blank map and the terrain's values, as one step.
    clearTo(mesh.width, mesh.height);
    highlight_ = highlight;
    for (int t = 0; t < 16; ++t) {
        // Terrain type t goes to palette entry t + 1; entry 0 is left as no detail texture.
        DetailPaletteEntry& entry = map_.palette[size_t(t) + 1];
        entry.textureId = rows[size_t(t)].textureId;
        entry.description = rows[size_t(t)].description.substr(0, kDetailDescriptionLength);
        highlight_[size_t(t) + 1] = rows[size_t(t)].colour;
    }
    for (uint32_t y = 0; y < mesh.height; ++y)
        for (uint32_t x = 0; x < mesh.width; ++x)
            map_.vertexAt(x, y) = uint8_t(mesh.terrainType(x, y) + 1);
    exists_ = true;
    return finishWhole();
}

// ---- Images ----

std::string detailImageSizeProblem(uint32_t width, uint32_t height) {
    // Each cell is 8 x 8 pixels, counted in 64 bits. A side of 4096 cells gives 32768 pixels, one
    // more than the readers take, so it is refused; zero sizes are refused as well.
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

std::string detailImageSizeMismatch(DetailGrid grid, uint32_t width, uint32_t height,
                                    uint32_t imageWidth, uint32_t imageHeight) {
    // Sizes are given in pixels, cells and, for the triangle grid, quads.
    const std::string w = std::to_string(uint64_t(width) * 8),
                      h = std::to_string(uint64_t(height) * 8);
    const std::string cells = std::to_string(width) + " x " + std::to_string(height);
    std::string geometry = "8 pixels for each of the mesh's " + cells + " cells";
    if (grid == DetailGrid::Triangle)
        geometry += ": its " + std::to_string(width ? width - 1 : 0) + " x " +
                    std::to_string(height ? height - 1 : 0) +
                    " quads of two triangles each, and a last row and column left empty";
    return "The image must be " + w + " x " + h + " pixels (" + geometry + "); this one is " +
           std::to_string(imageWidth) + " x " + std::to_string(imageHeight) + ".";
}

namespace {

// Which triangle of quad (x, y) pixel i of row r of its block belongs to.
int blockTriangle(uint32_t x, uint32_t y, int r, int i) {
    // Within a quad's 8 x 8 block, r is the pixel row and i the pixel column. In even quads,
    // triangle 0 is where i < r; in odd quads, where i < 8 - r. This is the same split fill uses,
    // so at r = 3 and i = 2 an even quad gives triangle 0.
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
    // A paletted image whose palette is the highlight table, so each pixel stores a map value and
    // shows that value's colour.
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
            // Each pixel takes the value of its vertex cell, or of the triangle of its quad that
            // blockTriangle picks for the pixel's row and unmirrored column.
            row[px] = grid == DetailGrid::Vertex
                          ? map.vertex[size_t(y) * map.width + x]
                          : map.triangle[(size_t(y) * map.width + x) * 2 +
                                         blockTriangle(x, y, r, int(column % 8))];
        }
    }
    out = std::move(image);
    return true;
}

bool DetailMapEditing::importImage(const Image& image, DetailGrid grid, DetailChange& change,
                                   bool& partial, std::string& error) {
    const uint64_t w = uint64_t(map_.width) * 8, h = uint64_t(map_.height) * 8;
    // The image must be exactly 8 pixels per cell, as exportDetailImage writes it.
    if (image.width != w || image.height != h) {
        error = detailImageSizeMismatch(grid, map_.width, map_.height, image.width, image.height);
        return false;
    }
    if (image.format != PixelFormat::Paletted && image.format != PixelFormat::Greyscale) {
        error = "Image must be 8-bit paletted or greyscale.";
        return false;
    }
    // The pixel buffer must match its stated size before any pixel is read.
    if (image.pixels.size() != w * h) {
        error = "Unable to read the file";
        return false;
    }
    endStroke();
    partial = false;
    // Protection override follows the shift state of the last stroke.
    const bool override = lastShift_;
    const int parts = grid == DetailGrid::Vertex ? 1 : 2;
    for (uint32_t y = 0; y < map_.height; ++y)
        for (uint32_t x = 0; x < map_.width; ++x) {
            uint32_t counts[2][256] = {};
            for (int r = 0; r < 8; ++r) {
                const uint8_t* row = &image.pixels[(size_t(y) * 8 + r) * w];
                for (int i = 0; i < 8; ++i) {
                    // Mirrored back the way exportDetailImage mirrors, so an exported image
                    // imports as it was.
                    const uint8_t pixel = row[w - 1 - (uint64_t(x) * 8 + i)];
                    ++counts[parts == 1 ? 0 : blockTriangle(x, y, r, i)][pixel];
                }
            }
            for (int t = 0; t < parts; ++t) {
                // The most common pixel of the block wins; on a tie, the lower value wins, because
                // only a strictly greater count replaces best. A block of 40 pixels of 3 and 24 of
                // 5 gives 3, and partial is set.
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
                // A protected cell keeps its value unless override is set.
                if (cell != value && (!map_.palette[cell].isProtected || override))
                    cell = value;
            }
        }
    // A paletted image also replaces all 256 highlight colours with its palette; a greyscale image
    // leaves them as they are.
    if (image.format == PixelFormat::Paletted)
        for (int i = 0; i < 256; ++i)
            highlight_[size_t(i)] =
                Rgb{image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
    // The imported values and colours become one step.
    change = finishWhole();
    return true;
}

} // namespace kel

namespace kel {

// Reads a tag's whole payload of header.size bytes, taking a negative size as 0, and closes the
// tag whether or not the read succeeded.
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
    // Sizes that readDetailMap would refuse are refused before anything is written, so a saved map
    // always reads back.
    if (const std::string problem = detailMapSizeProblem(map.width, map.height); !problem.empty()) {
        error = "'" + collectionName + "': the detail map cannot be saved: " + problem;
        return false;
    }
    TagHeader header;
    // The tag is found by its subgroup id, the collection id; it is created under the collection's
    // name only when none exists.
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
    // The header carries the version that writeDetailMap's payload is in.
    header.version = kDetailMapVersion;
    // The read-back decodes what was written, with the version stored in the tag's header, and
    // compares it with the map and colours that were meant.
    const TagReadBack check = [&](const TagHeader& back, const uint8_t* bytes, size_t size) {
        return detailMapDifference(map, highlight, bytes, size, back.version);
    };
    if (!codexFinishWrite(dmap, &header, written, check) || !written) {
        // A refused read-back names the tag itself.
        const std::string why = codexWriteError();
        // rfind at position 0 tests whether the message already starts with a quoted name.
        error = why.rfind('\'', 0) == 0 ? why : "'" + header.nameString() + "': " + why;
        return false;
    }
    return true;
}

} // namespace kel
