#include "ui/cameragestures.h"

#include <cmath>
#include <cstdlib>

namespace kel {

namespace {
constexpr double kDegree = 3.14159265358979323846 / 180;
} // namespace

void orbitByDrag(OrbitCamera& camera, const OrbitCamera& pressed, double dx, double dy) {
    camera = pressed;
    // Turning the camera to its left brings the model's left side to the front; raising
    // it (a lower pitch) shows more of the top.
    camera.setAngles(pressed.yaw() - dx * kOrbitRadiansPerPixel,
                     pressed.pitch() - dy * kOrbitRadiansPerPixel);
}

void panByDrag(OrbitCamera& camera, const OrbitCamera& pressed, double dx, double dy, double fovY,
               int32_t viewHeight) {
    camera = pressed;
    if (viewHeight <= 0)
        return;
    // World units per pixel at the target's depth.
    const double perPixel = 2 * pressed.distance() * std::tan(fovY * kDegree / 2) / viewHeight;
    camera.setTarget(pressed.target() - pressed.right() * (dx * perPixel) +
                     pressed.up() * (dy * perPixel));
}

bool panOnLevel(OrbitCamera& camera, const OrbitCamera& pressed, const Vec3& grabbed,
                const Ray& ray) {
    const std::optional<Vec3> under = pointOnLevel(ray, grabbed.y);
    if (!under)
        return false;
    camera = pressed;
    camera.setTarget(pressed.target() + (grabbed - *under));
    return true;
}

double wheelZoomFactor(int32_t notches) {
    return std::pow(kWheelZoomStep, double(notches));
}

void CameraDrag::begin(CameraGesture kind, const OrbitCamera& camera, int32_t x, int32_t y) {
    gesture = kind;
    pressed = camera;
    startX = x;
    startY = y;
    moved = false;
    grabbed.reset();
}

bool CameraDrag::follow(int32_t x, int32_t y) {
    if (!moved && (std::abs(x - startX) > kDragThreshold || std::abs(y - startY) > kDragThreshold))
        moved = true;
    return moved;
}

} // namespace kel
