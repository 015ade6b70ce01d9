#include "editors/windows/terraincamera.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {
constexpr double kDegrees = 3.14159265358979323846 / 180;
constexpr double kLargest = 1e6;
} // namespace

double TerrainCamera::orbitDistance() const {
    return height / std::tan(-pitch * kDegrees);
}

Vec3 TerrainCamera::forward() const {
    const double c = std::cos(-yaw * kDegrees), s = std::sin(-yaw * kDegrees);
    const double level = std::cos(pitch * kDegrees);
    return normalized({s * level, std::sin(pitch * kDegrees), -c * level});
}

Vec3 TerrainCamera::eye() const {
    return {x, height, z};
}

Mat4 TerrainCamera::viewMatrix() const {
    return lookAtMatrix(eye(), eye() + forward(), {0, 1, 0});
}

void TerrainCamera::clamp() {
    auto finiteOr = [](double& v, double fallback) {
        if (!std::isfinite(v))
            v = fallback;
    };
    finiteOr(yaw, 135);
    finiteOr(pitch, -27);
    finiteOr(x, 0);
    finiteOr(z, 0);
    finiteOr(height, 50);
    pitch = std::clamp(pitch, kMinPitch, kMaxPitch);
    yaw = std::fmod(yaw, 360);
    if (yaw < 0)
        yaw += 360;
    x = std::clamp(x, -kLargest, kLargest);
    z = std::clamp(z, -kLargest, kLargest);
    height = std::clamp(height, -kLargest, kLargest);
}

bool TerrainCamera::step(const TerrainKeys& keys) {
    if (!keys.any())
        return false;
    const double c = std::cos(-yaw * kDegrees), s = std::sin(-yaw * kDegrees);
    double mx = 0, mz = 0;
    if (keys.right)
        mx += c, mz += s;
    if (keys.left)
        mx -= c, mz -= s;
    if (keys.forward)
        mx += s, mz -= c;
    if (keys.back)
        mx -= s, mz += c;
    const double length = std::hypot(mx, mz);
    if (length > 0) {
        x += mx / length * 0.5;
        z += mz / length * 0.5;
    }
    if (keys.turnLeft)
        yaw += 2;
    if (keys.turnRight)
        yaw -= 2;
    if (keys.orbitLeft != keys.orbitRight) {
        // Turn about the point at the orbit distance in front, on the same level.
        const double d = orbitDistance();
        const double px = x + s * d, pz = z - c * d;
        yaw += keys.orbitLeft ? -2 : 2;
        const double c2 = std::cos(-yaw * kDegrees), s2 = std::sin(-yaw * kDegrees);
        x = px - s2 * d;
        z = pz + c2 * d;
    }
    if (keys.closer != keys.farther) {
        const double sign = keys.closer ? 1 : -1;
        x += sign * s;
        height -= sign * std::sin(-pitch * kDegrees);
        z -= sign * c;
    }
    if (keys.pitchUp)
        pitch += 1;
    if (keys.pitchDown)
        pitch -= 1;
    clamp();
    return true;
}

} // namespace kel
