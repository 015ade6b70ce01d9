// The detail map editor's camera: a position over the terrain, a height, a yaw and a
// pitch, moved by held keys 60 times a second. World coordinates: the terrain's vertex
// (x, y) lies at (-x, height / 512, y), so that the first camera, at the corner of the map
// turned 135°, looks over it (exports of the map are mirrored the same way).
#pragma once

#include "ui/view3d.h"

namespace kel {

struct TerrainKeys {
    bool right = false, left = false;           // X, Z: sideways
    bool forward = false, back = false;         // W, S
    bool turnLeft = false, turnRight = false;   // A, D: yaw
    bool orbitLeft = false, orbitRight = false; // Q, E: about the point looked at
    bool closer = false, farther = false;       // C, V: along the view
    bool pitchUp = false, pitchDown = false;    // O, P
    bool any() const {
        return right || left || forward || back || turnLeft || turnRight || orbitLeft ||
               orbitRight || closer || farther || pitchUp || pitchDown;
    }
};

class TerrainCamera {
  public:
    // Pitch stays within −89°…−1°, so the camera always looks down and the orbit distance
    // h / tan(−pitch) is finite; the height stays within ±1e6.
    static constexpr double kMinPitch = -89, kMaxPitch = -1;

    double yaw = 135;   // degrees, 0..360
    double pitch = -27; // degrees
    double x = 0, z = 0;
    double height = 50;

    // One 60th of a second of the held keys; true when the camera moved.
    bool step(const TerrainKeys& keys);
    double orbitDistance() const;
    Vec3 eye() const;
    Vec3 forward() const; // unit
    Mat4 viewMatrix() const;
    // A camera that is not finite or out of its limits is brought back into them.
    void clamp();
};

} // namespace kel
