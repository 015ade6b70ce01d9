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

// Shows the widget inverted for a moment (kFlashSeconds): the visible answer to a
// refused key where no bell sounds. A null widget, or one that is not shown, flashes
// nothing; a second flash replaces the first.
void flashWidget(Widget* widget);
// The widget being flashed, or null; a flash that has run its time ends here (and its
// area is redrawn), so each frame step asks.
Widget* flashingWidget();
constexpr double kFlashSeconds = 0.15;

void toggleDebugOverlay();
void toggleFlashDirty();
bool debugOverlay();
// Counts for the overlay.
int framesRendered();

} // namespace kel
