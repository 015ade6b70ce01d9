/*
 * Implements the sequence viewer's geometry, drags, nudges and animation timing. beginDrag copies
 * the header, every view record and every shadow record into a SequenceDrag. Each updateDrag then
 * recomputes the changed values from that copy, after converting the screen movement by the zoom,
 * and refuses when the sequence's frame or view counts no longer match the copy. Dispatch goes by
 * target: dragPoint handles registration and key points, the shadow offsets are handled inline,
 * and dragSelection handles the box edges. layoutViewerCell and hitTestViewer give drawing
 * positions and the target of a press. The last three functions map elapsed time to 30-per-second
 * ticks and frames.
 */
#include "collections/sequencedrag.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kel {

int screenToCollection(int64_t screenPixels, int zoomPercent) {
    if (zoomPercent <= 0)
        zoomPercent = 100;
    // Integer division truncates toward zero: at 300%, 5 screen pixels give 500 / 300 = 1 and -5
    // give -1. The clamp keeps the result inside int.
    return int(std::clamp<int64_t>(screenPixels * 100 / zoomPercent, INT_MIN, INT_MAX));
}

// Screen pixels as a 16.16 value of collection pixels, or scaled by perPixel.
static int64_t scaled(int64_t screenPixels, int zoomPercent, int64_t perPixel) {
    if (zoomPercent <= 0)
        zoomPercent = 100;
    // Unlike screenToCollection this keeps the fraction. With perPixel 65536, 3 screen pixels at
    // 200% give 98304, 1.5 pixels in 16.16.
    return screenPixels * perPixel * 100 / zoomPercent;
}

DragScope dragScope(bool control, bool alt) {
    if (control && alt)
        return DragScope::EveryCell;
    if (control)
        return DragScope::ViewInEveryFrame;
    if (alt)
        return DragScope::EveryViewOfFrame;
    return DragScope::Cell;
}

SequenceDrag beginDrag(const Collection& collection, const CellPosition& cell, DragTarget target,
                       DragScope scope, int zoomPercent) {
    SequenceDrag drag;
    // edge starts as the target; dragSelection changes it when an edge crosses the centre or the
    // opposite edge.
    drag.target = drag.edge = target;
    drag.cell = cell;
    drag.scope = scope;
    drag.zoomPercent = zoomPercent > 0 ? zoomPercent : 100;
    const Sequence* sequence = sequenceAt(collection, cell.sequence);
    // Every target but the shadow needs a view; the shadow needs its frame.
    CellPosition frameCell = cell;
    // A shadow drag is checked against the frame's shadow cell, any other target against a real
    // view.
    if (target == DragTarget::Shadow)
        frameCell.view = kShadowCell;
    // On a bad position the drag returns with valid false, and updateDrag then changes nothing.
    if (!sequence || !cellPositionValid(collection, frameCell) ||
        (target != DragTarget::Shadow && cell.view == kShadowCell))
        return drag;
    drag.header = sequence->header;
    // The whole sequence is copied, not only the cell, because a scoped registration drag can
    // reach every frame and view.
    for (const SequenceFrame& frame : sequence->frames) {
        std::vector<FrameViewRecord> records;
        records.reserve(frame.views.size());
        for (const FrameView& view : frame.views)
            records.push_back(view.record);
        drag.views.push_back(std::move(records));
        drag.shadows.push_back(frame.shadow.record);
    }
    drag.valid = true;
    return drag;
}

namespace {

int16_t clamp16(int64_t value) {
    return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}
int32_t clamp32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool sameShape(const Sequence& sequence, const SequenceDrag& drag) {
    // Any frame or view added or removed since beginDrag would make the copy's indices point at
    // other records.
    if (sequence.frames.size() != drag.views.size())
        return false;
    for (size_t f = 0; f < drag.views.size(); ++f)
        if (sequence.frames[f].views.size() != drag.views[f].size())
            return false;
    return true;
}

// Returns whether the field changed, so callers can OR the results together. A drag back to its
// start stores the copy's values and reports whatever differed.
template <typename T> bool store(T& field, T value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

// The (frame, view) cells a registration drag of the scope moves, in edited views.
std::vector<std::pair<int, int>> scopeCells(const Sequence& sequence, int frame, int view,
                                            DragScope scope) {
    const int frames = int(sequence.frames.size());
    // Views at or above u are not listed for a scope; a mirrored cell is redirected to its source
    // in dragPoint first. For example, ViewInEveryFrame for frame 2, view 1 of 4 frames gives
    // (0,1), (1,1), (2,1), (3,1).
    const int u = std::min<int>(sequence.editableViews(), sequence.header.viewCount);
    std::vector<std::pair<int, int>> cells;
    const bool everyFrame = scope == DragScope::ViewInEveryFrame || scope == DragScope::EveryCell;
    const bool everyView = scope == DragScope::EveryViewOfFrame || scope == DragScope::EveryCell;
    for (int f = everyFrame ? 0 : frame; f < (everyFrame ? frames : frame + 1); ++f)
        for (int v = everyView ? 0 : view; v < (everyView ? u : view + 1); ++v)
            cells.emplace_back(f, v);
    return cells;
}

bool dragPoint(Sequence& sequence, const SequenceDrag& drag, int dx, int dy) {
    int view = drag.cell.view;
    // A mirrored view is made from its source: move the source, mirrored left to right
    // for the registration point (x = width - x) and as it is for the key point (copied).
    const int source = mirrorSource(sequence, view);
    if (source >= 0) {
        view = source;
        if (drag.target == DragTarget::Registration)
            dx = -dx;
    }
    // Only the registration point uses the scope; a key point drag always moves one cell.
    const DragScope scope = drag.target == DragTarget::Registration ? drag.scope : DragScope::Cell;
    bool changed = false;
    for (auto [f, v] : scopeCells(sequence, drag.cell.frame, view, scope)) {
        const FrameViewRecord& start = drag.views[size_t(f)][size_t(v)];
        FrameViewRecord& record = sequence.frames[size_t(f)].views[size_t(v)].record;
        if (drag.target == DragTarget::Registration) {
            // The bitmap's left is reference - regX, so moving the bitmap 4 pixels right lowers
            // regX by 4.
            changed |= store(record.regX, clamp16(int64_t(start.regX) - dx));
            changed |= store(record.regY, clamp16(int64_t(start.regY) - dy));
        } else {
            changed |= store(record.keyX, clamp16(int64_t(start.keyX) + dx));
            changed |= store(record.keyY, clamp16(int64_t(start.keyY) + dy));
        }
    }
    return changed;
}

bool dragSelection(SequenceHeader& header, SequenceDrag& drag, int64_t dx16, int64_t dy16) {
    const SequenceHeader& start = drag.header;
    switch (drag.target) {
    case DragTarget::SelectionLeft:
    case DragTarget::SelectionRight: {
        const bool right = drag.target == DragTarget::SelectionRight;
        // The side edges share one half-width. A negative value means the edge has crossed the
        // centre: half-width 10 px dragged 15 px left on the right edge gives -5 px, stored as 5
        // px, and the drag goes on as the left edge.
        const int64_t value = int64_t(start.halfWidth) + (right ? dx16 : -dx16);
        // Past the centre the drag goes on as a drag of the opposite side.
        drag.edge = (value < 0) == right ? DragTarget::SelectionLeft : DragTarget::SelectionRight;
        return store(header.halfWidth, int32_t(std::min<int64_t>(std::llabs(value), INT32_MAX)));
    }
    case DragTarget::SelectionUpper:
    case DragTarget::SelectionLower: {
        const bool upper = drag.target == DragTarget::SelectionUpper;
        // y points up in the box and down on the screen.
        const int64_t moved = int64_t(upper ? start.upperEdge : start.lowerEdge) - dy16;
        const int64_t other = upper ? start.lowerEdge : start.upperEdge;
        // On a tie the dragged edge keeps its role. Once moved passes the other edge the two swap,
        // so upperEdge never falls below lowerEdge. For example, upper 8 and lower 2 with upper
        // dragged 10 down gives upper 2, lower -2, and the drag goes on as the lower edge.
        bool isUpper = upper ? moved >= other : moved > other;
        drag.edge = isUpper ? DragTarget::SelectionUpper : DragTarget::SelectionLower;
        bool changed = store(header.upperEdge, clamp32(isUpper ? moved : other));
        changed |= store(header.lowerEdge, clamp32(isUpper ? other : moved));
        return changed;
    }
    default:
        return false;
    }
}

} // namespace

bool updateDrag(Collection& collection, SequenceDrag& drag, int dxScreen, int dyScreen) {
    Sequence* sequence = sequenceAt(collection, drag.cell.sequence);
    if (!drag.valid || !sequence || !sameShape(*sequence, drag))
        return false;
    switch (drag.target) {
    case DragTarget::Registration:
    case DragTarget::KeyPoint: {
        // The frame and view are checked against the copy, which sameShape has just matched to the
        // sequence.
        if (drag.cell.frame < 0 || drag.cell.frame >= int(sequence->frames.size()) ||
            drag.cell.view < 0 || drag.cell.view >= int(drag.views[size_t(drag.cell.frame)].size()))
            return false;
        const bool changed =
            dragPoint(*sequence, drag, screenToCollection(dxScreen, drag.zoomPercent),
                      screenToCollection(dyScreen, drag.zoomPercent));
        // The mirrored views are rebuilt and the extents recomputed only when a value changed. A
        // motion that truncates to 0 pixels, such as 2 screen pixels at 300%, does neither.
        if (changed) {
            rebuildMirroredViews(*sequence);
            collection.computeExtents();
        }
        return changed;
    }
    case DragTarget::Shadow: {
        if (drag.cell.frame < 0 || drag.cell.frame >= int(sequence->frames.size()))
            return false;
        const FrameShadowRecord& start = drag.shadows[size_t(drag.cell.frame)];
        FrameShadowRecord& record = sequence->frames[size_t(drag.cell.frame)].shadow.record;
        // Shadow offsets are 16.16 values with 13107 per screen pixel at 100%; 10 screen pixels at
        // 200% give 65535. They go against the movement, as the registration point does.
        bool changed = store(record.offsetX, clamp32(int64_t(start.offsetX) -
                                                     scaled(dxScreen, drag.zoomPercent, 13107)));
        changed |= store(record.offsetY, clamp32(int64_t(start.offsetY) -
                                                 scaled(dyScreen, drag.zoomPercent, 13107)));
        return changed;
    }
    default:
        // Selection targets get the full 16.16 movement, so the box edges keep fractions of a
        // pixel.
        return dragSelection(sequence->header, drag, scaled(dxScreen, drag.zoomPercent, 65536),
                             scaled(dyScreen, drag.zoomPercent, 65536));
    }
}

bool nudgeRegistration(Collection& collection, const CellPosition& cell, int dx, int dy,
                       DragScope scope) {
    // Zoom 100 makes dx and dy collection pixels one for one, and the full drag path brings the
    // scope and the mirror handling with it.
    SequenceDrag drag = beginDrag(collection, cell, DragTarget::Registration, scope, 100);
    return updateDrag(collection, drag, dx, dy);
}

ViewerLayout layoutViewerCell(const Collection& collection, const CellPosition& cell, double refX,
                              double refY, int zoomPercent) {
    ViewerLayout layout;
    const double z = (zoomPercent > 0 ? zoomPercent : 100) / 100.0;
    const FrameView* view = viewAt(collection, cell);
    // Without a view or bitmap the layout stays default with hasBitmap false, and no shadow is
    // laid out either.
    if (!view || !view->bitmap)
        return layout;
    const Sequence& sequence = *collection.sequences[size_t(cell.sequence)];
    const FrameViewRecord& r = view->record;
    layout.hasBitmap = true;
    layout.regX = refX;
    layout.regY = refY;
    // Registration (10, 20) at zoom 200 with reference (100, 100) puts the corner at (80, 60),
    // with the size doubled.
    layout.bitmap = {refX - r.regX * z,
                     refY - r.regY * z,
                     view->bitmap->width * z,
                     view->bitmap->height * z,
                     (r.flags & kViewMirrorHorizontal) != 0,
                     (r.flags & kViewMirrorVertical) != 0};
    layout.originX = layout.bitmap.x;
    layout.originY = layout.bitmap.y;
    layout.keyX = layout.bitmap.x + r.keyX * z;
    layout.keyY = layout.bitmap.y + r.keyY * z;
    const SequenceHeader& h = sequence.header;
    // The box values are 16.16 and point up, so a positive upperEdge lies above the reference.
    layout.boxLeft = refX - h.halfWidth / 65536.0 * z;
    layout.boxRight = refX + h.halfWidth / 65536.0 * z;
    layout.boxTop = refY - h.upperEdge / 65536.0 * z;
    layout.boxBottom = refY - h.lowerEdge / 65536.0 * z;
    const FrameShadow& shadow = sequence.frames[size_t(cell.frame)].shadow;
    if (shadow.bitmap) {
        const FrameShadowRecord& s = shadow.record;
        const double w = 5.0 * shadow.bitmap->width * z, hgt = 5.0 * shadow.bitmap->height * z;
        // Whole screen pixels at 100%, rounded down as the offsets are stored.
        const double dx = std::floor(s.offsetX / 13107.0) * z;
        const double dy = std::floor(s.offsetY / 13107.0) * z;
        const bool flipX = s.flags & kShadowFlipHorizontal, flipY = s.flags & kShadowFlipVertical;
        layout.hasShadow = true;
        layout.shadow = {flipX ? refX + dx - w : refX - dx,
                         flipY ? refY + dy - hgt : refY - dy,
                         w,
                         hgt,
                         flipX,
                         flipY};
    }
    return layout;
}

bool hitTestViewer(const ViewerLayout& layout, const ViewerShown& shown, double x, double y,
                   DragTarget& target) {
    // The checks run in priority order, and the first hit wins.
    constexpr double kSlack = 3;
    if (!layout.hasBitmap)
        return false;
    if (shown.keyPoint && std::fabs(x - layout.keyX) <= kSlack &&
        std::fabs(y - layout.keyY) <= kSlack) {
        target = DragTarget::KeyPoint;
        return true;
    }
    if (shown.selectionBox) {
        // Each edge's span is widened by the slack, so a press just past a corner still finds the
        // edge; at a corner the side edges win, being listed first.
        const bool alongY = y >= layout.boxTop - kSlack && y <= layout.boxBottom + kSlack;
        const bool alongX = x >= layout.boxLeft - kSlack && x <= layout.boxRight + kSlack;
        struct Edge {
            bool near;
            DragTarget target;
        } edges[] = {
            {alongY && std::fabs(x - layout.boxLeft) <= kSlack, DragTarget::SelectionLeft},
            {alongY && std::fabs(x - layout.boxRight) <= kSlack, DragTarget::SelectionRight},
            {alongX && std::fabs(y - layout.boxTop) <= kSlack, DragTarget::SelectionUpper},
            {alongX && std::fabs(y - layout.boxBottom) <= kSlack, DragTarget::SelectionLower},
        };
        for (const Edge& edge : edges)
            if (edge.near) {
                target = edge.target;
                return true;
            }
    }
    if (shown.bitmap && layout.bitmap.contains(x, y)) {
        target = DragTarget::Registration;
        return true;
    }
    if (shown.shadow && layout.hasShadow && layout.shadow.contains(x, y)) {
        target = DragTarget::Shadow;
        return true;
    }
    return false;
}

int64_t ticksElapsed(double seconds) {
    // Written as !(seconds > 0) so that NaN also gives 0.
    if (!(seconds > 0))
        return 0;
    return int64_t(std::floor(seconds * kTicksPerSecond));
}

int animationFrame(int startFrame, int64_t ticks, uint16_t ticksPerFrame, int frameCount) {
    if (frameCount < 1)
        return 0;
    const int64_t per = std::max<int64_t>(ticksPerFrame, 1);
    // Example: start 2, 10 ticks, 3 ticks per frame, 4 frames gives (2 + 3) % 4 = frame 1.
    // wrapIndex is applied to the remainder for a negative start.
    const int64_t frame = (int64_t(startFrame) + std::max<int64_t>(ticks, 0) / per) % frameCount;
    return wrapIndex(int(frame), frameCount);
}

double secondsToNextFrame(double elapsed, uint16_t ticksPerFrame) {
    const int64_t per = std::max<int64_t>(ticksPerFrame, 1);
    const double from = elapsed > 0 ? elapsed : 0;
    // This finds the next tick at which the frame changes. Elapsed 0.1 s at 2 ticks per frame is
    // tick 3, so the next change is at tick 4, 4 / 30 - 0.1 ≈ 0.033 s away.
    const int64_t next = (ticksElapsed(from) / per + 1) * per;
    return double(next) / kTicksPerSecond - elapsed;
}

} // namespace kel
