// The drawing half of the 3D views: a perspective set up inside a rectangle of the window,
// and geometry kept in display lists so that software rendering keeps up. Needs a current
// OpenGL context.
#pragma once

#include "ui/geometry.h"
#include "ui/view3d.h"

namespace kel {

// Confines drawing to rect (units of the window, origin top left, in a window windowHeight
// units high; the device pixels under it at the interface scale) with the viewport and the scissor,
// clears colour and depth there, turns the depth test on (GL_LEQUAL) and loads the projection and
// view matrices. Every setting it changes is restored by endView3d, so the 2D drawing around it is
// not disturbed. An empty rect draws nothing (the scissor is empty). When other widgets cover part
// of the view, shown (window pixels) limits the drawing to the part that stays visible: the
// projection still fills rect, so the picture is the same, and no pixel is shaded only to be
// painted over.
void beginView3d(const Rect& rect, int32_t windowHeight, const Mat4& projection, const Mat4& view,
                 const float clearColour[4], const Rect* shown = nullptr);
void endView3d();

// One OpenGL display list, made the first time it is recorded and deleted with its owner.
class DisplayList {
  public:
    DisplayList() = default;
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // Between these two, OpenGL calls are recorded (not drawn); recording again replaces
    // what was recorded.
    void beginRecording();
    void endRecording();
    // Draws what was recorded; nothing before the first recording.
    void draw() const;
    bool recorded() const { return recorded_; }
    // Forgets the list (for instance when its data changed); the next recording makes it anew.
    void clear();

  private:
    unsigned list_ = 0;
    bool recorded_ = false;
};

} // namespace kel
