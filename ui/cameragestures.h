// The mouse gestures of the 3D views as camera arithmetic, shared by every view so that
// they all answer the pointer alike: a drag that orbits the camera about its target or pans
// it, the wheel that zooms towards the point under the pointer. Which button starts which
// gesture is the view's own business. No OpenGL here.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/view3d.h"

namespace kel {

// A drag turns the camera by this much per pixel: across a 400-pixel view, about 280°.
constexpr double kOrbitRadiansPerPixel = 3.14159265358979323846 / 256;
// One notch of the wheel away from the user brings the camera this much closer.
constexpr double kWheelZoomStep = 0.8;
// A press becomes a drag once the pointer has left a square of this many pixels around
// the press point; until then releasing the button counts as a click.
constexpr int32_t kDragThreshold = 3;

enum class CameraGesture { None, Orbit, Pan };

// The camera after an orbit drag of (dx, dy) pixels (screen y down) that began with the
// camera pressed: the model turns with the pointer, as if grabbed (dragging right brings
// its left side to the front; dragging down shows more of its top).
void orbitByDrag(OrbitCamera& camera, const OrbitCamera& pressed, double dx, double dy);

// The camera after a pan drag of (dx, dy) pixels in a view viewHeight pixels high with the
// field of view fovY (degrees, vertical): the target moves in the view's plane so that
// what lies at the target's depth follows the pointer.
void panByDrag(OrbitCamera& camera, const OrbitCamera& pressed, double dx, double dy, double fovY,
               int32_t viewHeight);

// A pan over level ground: the point grabbed at the press (on the level plane through it)
// stays under the pointer, whose ray is given in the view of the camera at the press.
// False, leaving the camera as it is, when the ray does not reach that level (above the
// horizon).
bool panOnLevel(OrbitCamera& camera, const OrbitCamera& pressed, const Vec3& grabbed,
                const Ray& ray);

// The distance factor of a turn of the wheel by notches (positive: away from the user,
// zooming in).
double wheelZoomFactor(int32_t notches);

// One drag in a 3D view, from the press of a button to its release: its gesture, the
// camera and pointer at the press, whether the pointer has gone beyond kDragThreshold
// (before that, releasing is a click), and the point grabbed by a level pan.
struct CameraDrag {
    CameraGesture gesture = CameraGesture::None;
    OrbitCamera pressed;
    int32_t startX = 0, startY = 0;
    bool moved = false;
    std::optional<Vec3> grabbed;

    void begin(CameraGesture kind, const OrbitCamera& camera, int32_t x, int32_t y);
    // Notes a pointer position; true once it has counted as a drag.
    bool follow(int32_t x, int32_t y);
    bool active() const { return gesture != CameraGesture::None; }
    void end() { gesture = CameraGesture::None; }
};

} // namespace kel
