// The detail map editor's camera: a position over the terrain, a height, a yaw and a
// pitch, moved by held keys 60 times a second, and a target in front of it at its distance,
// about which the mouse and the Q and E keys orbit. World coordinates: the terrain's vertex
// (x, y) lies at (-x, height / 512, y), so that the first camera, at the corner of the map
// turned 135°, looks over it (exports of the map are mirrored the same way).
#pragma once

#include "ui/view3d.h"

namespace kel {

struct TerrainKeys {
    bool right = false, left = false;           // X, Z: sideways
    bool forward = false, back = false;         // W, S
    bool turnLeft = false, turnRight = false;   // A, D: yaw
    bool orbitLeft = false, orbitRight = false; // Q, E: about the target
    bool closer = false, farther = false;       // C, V: along the view
    bool pitchUp = false, pitchDown = false;    // O, P
    bool any() const {
        return right || left || forward || back || turnLeft || turnRight || orbitLeft ||
               orbitRight || closer || farther || pitchUp || pitchDown;
    }
};

class TerrainCamera {
  public:
    // Pitch stays within −89°…−1°, so the camera always looks down; the height stays
    // within ±1e6.
    static constexpr double kMinPitch = -89, kMaxPitch = -1;

    // The first camera: at the map's corner, 50 spacings up, looking down 27° over the map
    // at the point where its view meets the level 0.
    TerrainCamera();

    double yaw = 135;   // degrees, 0..360
    double pitch = -27; // degrees
    double x = 0, z = 0;
    double height = 50;
    double distance = 0; // from the eye to the target along the view, > 0

    // One 60th of a second of the held keys; true when the camera moved. The keys keep
    // the distance to the target, except C and V, which move the eye towards it or away
    // by one spacing.
    bool step(const TerrainKeys& keys);
    // The distance to the target across the ground.
    double orbitDistance() const;
    Vec3 eye() const;
    Vec3 forward() const; // unit
    Vec3 target() const;
    Mat4 viewMatrix() const;
    // A camera that is not finite or out of its limits is brought back into them.
    void clamp();

    // The same camera as an orbit about its target (limits: OrbitCamera::terrainLimits),
    // and back.
    OrbitCamera orbit() const;
    void setOrbit(const OrbitCamera& camera);
    // Keeps the terrain in view: the distance within the region's limits, the target over
    // the region's box (plus its margin) and, when the ground is given, no farther above or
    // below the ground under it than that margin, so that the view never ends up looking
    // past the terrain from high above a low part of it. True when the camera had to move.
    bool keepInside(const CameraRegion& region, const HeightGrid* ground = nullptr);
};

// Where the camera over a terrain grid (heights in spacings) may go: the target over the
// grid, between its lowest and highest point (and the level 0 of the first target), or
// beside it by up to a fifth of the height a view of the field of view fovY (degrees)
// shows at the target's depth; from 2 spacings away to three times the grid's diagonal (or
// twice the first camera's distance, for a small grid).
CameraRegion terrainRegion(const HeightGrid& grid, double fovY);

} // namespace kel
