/*
 * Keeps the terrain camera as a position, a height and two angles in degrees, and converts it to
 * an OrbitCamera (radians, about a target) and back. step applies held keys straight to the
 * fields, and clamp then brings every field back into range. keepInside goes out through orbit(),
 * lets the region and the ground move the target, and writes the result back through setOrbit only
 * when something changed. terrainRegion builds the region those limits come from.
 */
#include "editors/windows/terraincamera.h"

#include <algorithm>
#include <cmath>

namespace kel {

namespace {
constexpr double kDegrees = 3.14159265358979323846 / 180;
// Bound on the position, the height and the distance, so that a runaway value stays finite.
constexpr double kLargest = 1e6;
constexpr double kStartHeight = 50, kStartPitch = -27;

// The distance along a view of that pitch from that height down to the level 0.
double distanceToLevel(double height, double pitch) {
    // Example: height 50, pitch −27: 50 / sin 27° ≈ 50 / 0.454 ≈ 110.1, the first camera's
    // distance. The pitch is always below 0, so the sine is positive.
    return height / std::sin(-pitch * kDegrees);
}

// The ground's height at world (x, z), bilinear between the grid's vertices, the grid's
// edge beyond it.
double groundAt(const HeightGrid& grid, double x, double z) {
    // World x is the negated grid column, so the column comes from −x; outside the grid the
    // position is pinned to its edge.
    const double gx = std::clamp(-x, 0.0, double(grid.width - 1));
    const double gz = std::clamp(z, 0.0, double(grid.depth - 1));
    // Example: gx = 2.25 gives x0 = 2, fx = 0.25. At the last column, x1 falls back to x0, so fx
    // is 0 and no index passes the grid.
    const uint32_t x0 = std::min(uint32_t(gx), grid.width - 1);
    const uint32_t z0 = std::min(uint32_t(gz), grid.depth - 1);
    const uint32_t x1 = std::min(x0 + 1, grid.width - 1), z1 = std::min(z0 + 1, grid.depth - 1);
    const double fx = gx - x0, fz = gz - z0;
    return (grid.heightAt(x0, z0) * (1 - fx) + grid.heightAt(x1, z0) * fx) * (1 - fz) +
           (grid.heightAt(x0, z1) * (1 - fx) + grid.heightAt(x1, z1) * fx) * fz;
}
} // namespace

// The first camera's target lies on the level 0: about 110.1 spacings along the view.
TerrainCamera::TerrainCamera() : distance(distanceToLevel(kStartHeight, kStartPitch)) {}

double TerrainCamera::orbitDistance() const {
    // The horizontal part of the view distance: 110.1 · cos 27° ≈ 98.1 for the first camera.
    return distance * std::cos(pitch * kDegrees);
}

Vec3 TerrainCamera::forward() const {
    const double c = std::cos(-yaw * kDegrees), s = std::sin(-yaw * kDegrees);
    const double level = std::cos(pitch * kDegrees);
    // A yaw of 135 gives about (−0.71·cos p, sin p, 0.71·cos p): towards −x and +z, over the
    // mirrored map. The vector already has length 1; normalizing absorbs rounding.
    return normalized({s * level, std::sin(pitch * kDegrees), -c * level});
}

Vec3 TerrainCamera::eye() const {
    return {x, height, z};
}

Vec3 TerrainCamera::target() const {
    return eye() + forward() * distance;
}

Mat4 TerrainCamera::viewMatrix() const {
    // Aims one unit ahead, so the distance plays no part in the view.
    return lookAtMatrix(eye(), eye() + forward(), {0, 1, 0});
}

void TerrainCamera::clamp() {
    // A NaN or infinite field falls back to the value of the first camera.
    auto finiteOr = [](double& v, double fallback) {
        if (!std::isfinite(v))
            v = fallback;
    };
    finiteOr(yaw, 135);
    finiteOr(pitch, kStartPitch);
    finiteOr(x, 0);
    finiteOr(z, 0);
    finiteOr(height, kStartHeight);
    finiteOr(distance, distanceToLevel(kStartHeight, kStartPitch));
    pitch = std::clamp(pitch, kMinPitch, kMaxPitch);
    // Wraps into 0…360: −2 becomes 358 and 725 becomes 5.
    yaw = std::fmod(yaw, 360);
    if (yaw < 0)
        yaw += 360;
    x = std::clamp(x, -kLargest, kLargest);
    z = std::clamp(z, -kLargest, kLargest);
    height = std::clamp(height, -kLargest, kLargest);
    distance = std::clamp(distance, OrbitCamera::terrainLimits().minDistance, kLargest);
}

bool TerrainCamera::step(const TerrainKeys& keys) {
    if (!keys.any())
        return false;
    // Each step moves 0.5 spacing in the ground plane, turns yaw by 2° and pitch by 1°.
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
    // Normalizing keeps a diagonal at 0.5, not 0.71. Opposite keys cancel to a length of 0, which
    // is skipped rather than divided by.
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
        // Turn about the target: the point across the ground at the orbit distance.
        const double d = orbitDistance();
        const double px = x + s * d, pz = z - c * d;
        // The pivot computed above is the target's ground point. The eye is placed back at d from
        // it on the new heading, so height, pitch and target stay put. With both orbit keys held,
        // nothing turns.
        yaw += keys.orbitLeft ? -2 : 2;
        const double c2 = std::cos(-yaw * kDegrees), s2 = std::sin(-yaw * kDegrees);
        x = px - s2 * d;
        z = pz + c2 * d;
    }
    // The eye moves by the heading across the ground and by the pitch's sine in height, and the
    // distance shrinks or grows by one.
    if (keys.closer != keys.farther) {
        const double sign = keys.closer ? 1 : -1;
        x += sign * s;
        height -= sign * std::sin(-pitch * kDegrees);
        z -= sign * c;
        distance -= sign;
    }
    if (keys.pitchUp)
        pitch += 1;
    if (keys.pitchDown)
        pitch -= 1;
    // Runs after every change, so pitch and yaw wrap or stop here and not in the steps above.
    clamp();
    return true;
}

OrbitCamera TerrainCamera::orbit() const {
    OrbitCamera camera(OrbitCamera::terrainLimits());
    // OrbitCamera takes radians; setOrbit divides by kDegrees on the way back.
    camera.setAngles(yaw * kDegrees, pitch * kDegrees);
    camera.setDistance(distance);
    camera.setTarget(target());
    return camera;
}

void TerrainCamera::setOrbit(const OrbitCamera& camera) {
    const Vec3 at = camera.eye();
    x = at.x;
    height = at.y;
    z = at.z;
    yaw = camera.yaw() / kDegrees;
    pitch = camera.pitch() / kDegrees;
    distance = camera.distance();
    clamp();
}

bool TerrainCamera::keepInside(const CameraRegion& region, const HeightGrid* ground) {
    OrbitCamera camera = orbit();
    camera.setRegion(region);
    // groundAt reads width × depth heights, so it runs only on a grid that holds them all.
    if (ground && ground->width >= 1 && ground->depth >= 1 &&
        ground->heights.size() >= size_t(ground->width) * ground->depth) {
        Vec3 target = camera.target();
        const double level = groundAt(*ground, target.x, target.z);
        // The margin grows with distance: at a marginPerDistance of 0.23 and a distance of 110,
        // the target stays within about 25 spacings of the ground.
        const double margin = std::max(0.0, region.marginPerDistance * camera.distance());
        target.y = std::clamp(target.y, level - margin, level + margin);
        camera.setTarget(target);
    }
    // Written back only when it had to move, so that a camera inside stays exactly as it is.
    constexpr double kTolerance = 1e-9;
    // The tolerance is relative to the distance: 1e-9 · 110 ≈ 1.1e-7 at the first camera, and 1e-9
    // at any distance below 1.
    const double scale = std::max(1.0, distance);
    if (length(camera.target() - target()) <= kTolerance * scale &&
        std::fabs(camera.distance() - distance) <= kTolerance * scale)
        return false;
    setOrbit(camera);
    return true;
}

} // namespace kel

namespace kel {

CameraRegion terrainRegion(const HeightGrid& grid, double fovY) {
    float low = 0, high = 0;
    // Bounded by both the vector's size and the grid, so that a short heights vector is never read
    // past its end. low and high start at 0, so the level 0 is always inside.
    const size_t count = std::min(grid.heights.size(), size_t(grid.width) * grid.depth);
    for (size_t i = 0; i < count; ++i) {
        low = std::min(low, grid.heights[i]);
        high = std::max(high, grid.heights[i]);
    }
    // The max with 1 keeps an empty grid at 0 instead of letting the unsigned subtraction wrap.
    const double right = double(std::max<uint32_t>(grid.width, 1) - 1);
    const double far = double(std::max<uint32_t>(grid.depth, 1) - 1);
    CameraRegion region;
    // The x range runs negative because world x is the negated column.
    region.box = {{-right, low, 0}, {0, high, far}};
    // A view shows 2·d·tan(fov/2) at depth d, and a fifth of that is 0.4·d·tan(fov/2). A fov of
    // 60° gives about 0.23.
    region.marginPerDistance = 0.4 * std::tan(fovY * kDegrees / 2);
    region.minDistance = 2;
    // For a 100 × 100 grid: 3 · hypot(99, 99) ≈ 420, above 2 · 110 = 220. A 10 × 10 grid gets 220.
    region.maxDistance = std::max(3 * std::hypot(right, far), 2 * TerrainCamera().distance);
    return region;
}

} // namespace kel
