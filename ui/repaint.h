// Dirty rectangles (at most 32 per frame, each drawn with the scissor set to it) and
// the render of a frame.
#pragma once

#include "ui/geometry.h"

#include <vector>

namespace kel {

class Widget;

void invalidateRect(const Rect& rect);
void requestFullRedraw();
bool fullRedrawRequested();
const std::vector<Rect>& dirtyRects();
// The dirty rectangle being drawn (the whole screen during a full redraw).
Rect currentClip();

// Renders what is dirty; returns 1 when anything was drawn. Without drawing enabled
// (no OpenGL context, as in tests) it walks and marks as usual but calls no draw
// operation and no OpenGL.
int render();
void setDrawingEnabled(bool enabled);
bool drawingEnabled();

// What the last render drew: the rectangles (the whole screen for a full redraw) and
// the widgets whose draw operations ran.
const std::vector<Rect>& lastDrawnRects();
const std::vector<Widget*>& lastDrawnWidgets();

void toggleDebugOverlay();
void toggleFlashDirty();
bool debugOverlay();
// Counts for the overlay.
int framesRendered();

} // namespace kel
