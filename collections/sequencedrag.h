// The sequence viewer's arithmetic, without a window: where each layer is drawn, what a
// press hits, the zoom, the drags of the
// registration point, key point, selection box and shadow with their Control and Alt
// variants, the Shift+arrow nudges, and the animation's frame at a given time.
//
// A drag is begun with a snapshot of the records it may change, and each mouse motion
// applies the whole movement since the start of the drag to that snapshot. So a drag at
// 300% loses no fraction of a pixel however many motion events it takes, and a drag that
// comes back to where it began leaves every value as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "collections/collection.h"
#include "collections/sequenceedit.h"

namespace kel {

// "Zoom:" choices, in percent; 100 is preselected.
constexpr int kZoomChoices[] = {50, 100, 200, 300, 400, 500};
// Screen pixels in collection pixels at a zoom (truncated toward zero).
int screenToCollection(int64_t screenPixels, int zoomPercent);

// Which cells a registration drag moves: the shown one; with Control the same view in
// every frame; with Alt every view of the frame; with both every cell of the sequence.
enum class DragScope { Cell, ViewInEveryFrame, EveryViewOfFrame, EveryCell };
DragScope dragScope(bool control, bool alt);

enum class DragTarget {
    Registration,   // the bitmap: registration -= movement
    KeyPoint,       // key point += movement
    SelectionLeft,  // the selection box's edges; a side edge changes the half-width,
    SelectionRight, // an upper or lower edge moves that edge
    SelectionUpper,
    SelectionLower,
    Shadow, // the frame shadow's offsets -= movement x 13107 (16.16, a fifth of a pixel)
};

struct SequenceDrag {
    DragTarget target = DragTarget::Registration;
    CellPosition cell;
    DragScope scope = DragScope::Cell;
    int zoomPercent = 100;
    // The edge being dragged now: a side drag past the centre continues on the opposite
    // side, and an upper or lower edge dragged past the other continues as the other.
    DragTarget edge = DragTarget::Registration;
    // The snapshot.
    SequenceHeader header;
    std::vector<std::vector<FrameViewRecord>> views; // per frame
    std::vector<FrameShadowRecord> shadows;          // per frame
    bool valid = false;
};

// Starts a drag on a cell (a view; for Shadow the frame's shadow). valid is false when the
// position does not refer to a cell of that kind.
SequenceDrag beginDrag(const Collection& collection, const CellPosition& cell, DragTarget target,
                       DragScope scope, int zoomPercent);
// Applies the movement since the drag began (screen pixels, x right, y down). True when a
// stored value changed. Nothing changes when the sequence's frames or views changed since
// the start. A drag on a mirrored view changes the view it mirrors (the registration
// movement mirrored left to right), which is then rebuilt; registration points and key
// points are clamped to -32768 ... 32767, selection box values and offsets to 32 bits.
bool updateDrag(Collection& collection, SequenceDrag& drag, int dxScreen, int dyScreen);

// Shift+arrow: moves the bitmap by one collection pixel as a drag would (registration -=
// (dx, dy)) for the cells of the scope. True when something changed.
bool nudgeRegistration(Collection& collection, const CellPosition& cell, int dx, int dy,
                       DragScope scope);

// Where the viewer draws a cell, in screen pixels (x right, y down), with the cell's
// registration point at the reference point (refX, refY) and z = zoom / 100:
// - bitmap: its top-left corner B = reference - registration x z, size x z, mirrored by
//   view flag bits 0 and 1 (a mirrored view's registration x already counts from the
//   left of the mirrored picture);
// - shadow: five times enlarged; dx = floor(offset x / 13107) x z (dy likewise); its left
//   edge at refX - dx, or refX + dx - its width when flipped horizontally (and drawn
//   mirrored), its top at refY - dy, or refY + dy - its height when flipped vertically;
// - key point at B + key x z; origin cross at B;
// - selection box around the reference point, y up: left refX - half-width x z, right
//   refX + half-width x z, top refY - upper x z, bottom refY - lower x z.
struct ViewerRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool mirrorX = false, mirrorY = false;
    bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};
struct ViewerLayout {
    bool hasBitmap = false; // nothing is drawn for a cell without a bitmap
    ViewerRect bitmap;
    bool hasShadow = false;
    ViewerRect shadow;
    double regX = 0, regY = 0; // the registration point (the reference point)
    double keyX = 0, keyY = 0;
    double originX = 0, originY = 0;
    double boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
};
ViewerLayout layoutViewerCell(const Collection& collection, const CellPosition& cell, double refX,
                              double refY, int zoomPercent);

// What a press at (x, y) starts to drag, given what is shown: the key point's marker
// (within 3 pixels), then an edge of the selection box (within 3 pixels, along its
// length), then the bitmap (a registration drag), then the shadow. False when nothing
// is hit, and always for a cell without a bitmap.
struct ViewerShown {
    bool keyPoint = true, selectionBox = true, bitmap = true, shadow = true;
};
bool hitTestViewer(const ViewerLayout& layout, const ViewerShown& shown, double x, double y,
                   DragTarget& target);

// The animation: 30 ticks a second; the shown frame is (start + ticks / ticks per frame)
// modulo the frame count, ticks per frame 0 counting as 1.
constexpr int kTicksPerSecond = 30;
int64_t ticksElapsed(double seconds); // floor(seconds x 30), 0 before the start
int animationFrame(int startFrame, int64_t ticks, uint16_t ticksPerFrame, int frameCount);
// Seconds from elapsed until the shown frame next changes: what a viewer waits for
// before it draws again (nothing in between).
double secondsToNextFrame(double elapsed, uint16_t ticksPerFrame);

} // namespace kel
