/*
 * The vector, matrix and ray arithmetic behind the 3D views, all in doubles and stored column by
 * column as OpenGL expects. OrbitCamera keeps yaw, pitch, distance and target; each setter clamps
 * what it stores against the camera's Limits and, once set, its CameraRegion. viewMatrix feeds
 * lookAtMatrix, and cameraPerspective chooses the planes for the matching projection. viewRay
 * inverts projection x view to turn a pixel into a world ray, which pickGridVertex,
 * pointOnTargetPlane and pointOnLevel intersect, while projectToView goes the other way.
 * frustumFromMatrix and classifyBox test boxes against projection x view, optionally narrowed to
 * part of the view by partOfViewMatrix.
 */
#include "ui/view3d.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

namespace kel {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Degrees to radians: 89 * kDegree is about 1.553.
constexpr double kDegree = kPi / 180;
} // namespace

double dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double length(const Vec3& v) {
    return std::sqrt(dot(v, v));
}

Vec3 normalized(const Vec3& v) {
    double l = length(v);
    // A NaN length also fails l > 0, so it gives the zero vector too.
    return l > 0 ? v * (1 / l) : Vec3{};
}

bool isFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Mat4 identityMatrix() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = sum;
        }
    return r;
}

// Cofactors over the determinant, as GLU's own inversion does it.
std::optional<Mat4> inverted(const Mat4& m) {
    // inv receives the adjugate: each entry is a signed 3 x 3 minor of m, already transposed.
    Mat4 inv;
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expansion along the first column, reusing the cofactors just computed.
    double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A NaN or infinite determinant would spread through every entry, so it counts as singular
    // too.
    if (det == 0 || !std::isfinite(det))
        return std::nullopt;
    for (double& v : inv)
        v /= det;
    return inv;
}

namespace {
// (x, y, z, 1) through m, without the division by w.
std::array<double, 4> transform4(const Mat4& m, const Vec3& p) {
    std::array<double, 4> r;
    for (int row = 0; row < 4; ++row)
        r[row] = m[row] * p.x + m[4 + row] * p.y + m[8 + row] * p.z + m[12 + row];
    return r;
}
} // namespace

std::optional<Vec3> transformPoint(const Mat4& m, const Vec3& p) {
    auto r = transform4(m, p);
    if (r[3] == 0)
        return std::nullopt;
    return Vec3{r[0] / r[3], r[1] / r[3], r[2] / r[3]};
}

Mat4 lookAtMatrix(const Vec3& eye, const Vec3& centre, const Vec3& up) {
    Vec3 f = normalized(centre - eye);
    Vec3 s = normalized(cross(f, up));
    // u is recomputed from s and f so that the three axes are orthonormal even when up is not
    // perpendicular to f.
    Vec3 u = cross(s, f);
    // The rows are s, u and -f; the last column is the eye expressed in those axes, negated.
    return {s.x, u.x, -f.x, 0, s.y,          u.y,          -f.y,        0,
            s.z, u.z, -f.z, 0, -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
}

Mat4 perspectiveMatrix(double fovYDegrees, double aspect, double zNear, double zFar) {
    // f is the cotangent of half the field of view: 90° gives f = 1.
    double f = 1 / std::tan(fovYDegrees * kDegree / 2);
    Mat4 m{};
    m[0] = f / aspect;
    m[5] = f;
    // With m[11] = -1 putting -z into w, z = -zNear maps to -1 and z = -zFar to +1 after the
    // division.
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1;
    m[14] = 2 * zFar * zNear / (zNear - zFar);
    return m;
}

OrbitCamera::Limits OrbitCamera::modelLimits() {
    // Pitch within ±89°, distance from a thousandth to a million units.
    return {-89 * kDegree, 89 * kDegree, 1e-3, 1e6};
}

OrbitCamera::Limits OrbitCamera::terrainLimits() {
    return {-89 * kDegree, -1 * kDegree, 1e-3, 1e6};
}

Vec3 clampToBox(const Vec3& p, const Box3& box) {
    // std::max keeps clamp's lower bound at or below its upper one when a box is inverted: min.x 5
    // and max.x 3 give 5.
    return {std::clamp(p.x, box.min.x, std::max(box.min.x, box.max.x)),
            std::clamp(p.y, box.min.y, std::max(box.min.y, box.max.y)),
            std::clamp(p.z, box.min.z, std::max(box.min.z, box.max.z))};
}

OrbitCamera::OrbitCamera(Limits limits) : limits_(limits) {
    // Pitch strictly inside ±90° keeps cross(f, up) in lookAtMatrix from vanishing.
    assert(limits.minPitch > -kPi / 2 && limits.maxPitch < kPi / 2 &&
           limits.minPitch <= limits.maxPitch);
    assert(limits.minDistance > 0 && limits.minDistance <= limits.maxDistance);
    // Level when the limits allow it; terrain limits clamp 0 up to -1°.
    pitch_ = std::clamp(0.0, limits.minPitch, limits.maxPitch);
    distance_ = std::clamp(1.0, limits.minDistance, limits.maxDistance);
}

double OrbitCamera::lowestDistance() const {
    double lowest = limits_.minDistance;
    // A region's minDistance may raise the bound but never past maxDistance: region 5e6 with
    // limits up to 1e6 gives 1e6.
    if (region_ && region_->minDistance > lowest)
        lowest = std::min(region_->minDistance, limits_.maxDistance);
    return lowest;
}

double OrbitCamera::highestDistance() const {
    double highest = limits_.maxDistance;
    // A maxDistance of 0 or less leaves the limit alone.
    if (region_ && region_->maxDistance > 0)
        highest = std::min(highest, region_->maxDistance);
    // Keeps the range non-empty for clamp: region min 10 with region max 2 gives 10..10.
    return std::max(highest, lowestDistance());
}

void OrbitCamera::clampTarget() {
    // The ±maxDistance cube applies with or without a region.
    const double r = limits_.maxDistance;
    target_ = {std::clamp(target_.x, -r, r), std::clamp(target_.y, -r, r),
               std::clamp(target_.z, -r, r)};
    if (region_) {
        // The margin follows the current distance: 0.4 per unit at distance 10 widens the box by 4
        // on every side, so the distance must be settled before this runs.
        const double margin = std::max(0.0, region_->marginPerDistance * distance_);
        const Vec3 widen{margin, margin, margin};
        target_ = clampToBox(target_, {region_->box.min - widen, region_->box.max + widen});
    }
}

void OrbitCamera::setRegion(const CameraRegion& region) {
    // Infinite distances pass and are cut by the limits in lowestDistance and highestDistance;
    // only NaN is rejected there.
    if (!isFinite(region.box.min) || !isFinite(region.box.max) ||
        !std::isfinite(region.marginPerDistance) || std::isnan(region.minDistance) ||
        std::isnan(region.maxDistance))
        return;
    region_ = region;
    // Distance first, since clampTarget reads it for the margin.
    distance_ = std::clamp(distance_, lowestDistance(), highestDistance());
    clampTarget();
}

void OrbitCamera::setTarget(const Vec3& target) {
    if (!isFinite(target))
        return;
    target_ = target;
    clampTarget();
}

void OrbitCamera::setAngles(double yaw, double pitch) {
    if (!std::isfinite(yaw) || !std::isfinite(pitch))
        return;
    // fmod keeps the sign, so -π/2 becomes 3π/2 on the next line.
    yaw = std::fmod(yaw, 2 * kPi);
    if (yaw < 0)
        yaw += 2 * kPi;
    yaw_ = yaw;
    // Pitch is clamped, not wrapped: orbiting stops at the limit instead of going over the top.
    pitch_ = std::clamp(pitch, limits_.minPitch, limits_.maxPitch);
}

void OrbitCamera::setDistance(double distance) {
    if (std::isnan(distance))
        return;
    // An infinite distance passes the NaN test and lands on highestDistance.
    distance_ = std::clamp(distance, lowestDistance(), highestDistance());
    // The margin around the region's box follows the distance.
    clampTarget();
}

void OrbitCamera::pan(double right, double up) {
    // Uses the axes of the current angles; setTarget's clamp can stop the pan at the region's
    // edge.
    setTarget(target_ + this->right() * right + this->up() * up);
}

void OrbitCamera::orbit(double deltaYaw, double deltaPitch) {
    setAngles(yaw_ + deltaYaw, pitch_ + deltaPitch);
}

void OrbitCamera::zoom(double factor) {
    // NaN fails factor > 0, so it is ignored along with zero and negatives.
    if (factor > 0 && std::isfinite(factor))
        setDistance(distance_ * factor);
}

void OrbitCamera::zoomAt(const Vec3& point, double factor) {
    // !(factor > 0) rejects NaN as well as zero and negatives.
    if (!(factor > 0) || !std::isfinite(factor) || !isFinite(point))
        return;
    const double before = distance_;
    const Vec3 target = target_;
    setDistance(distance_ * factor);
    // A scaling of the whole camera about the point keeps the point's place in the view.
    const double applied = distance_ / before;
    // setDistance has already clamped the old target; this clamps the scaled one against the
    // margin of the new distance.
    setTarget(point + (target - point) * applied);
}

Vec3 OrbitCamera::forward() const {
    double c = std::cos(pitch_);
    // Unit length since sin² + cos² = 1; yaw 0 and pitch 0 give (0, 0, -1), yaw π/2 gives (-1, 0,
    // 0).
    return {-std::sin(yaw_) * c, std::sin(pitch_), -std::cos(yaw_) * c};
}

Vec3 OrbitCamera::right() const {
    // Horizontal and perpendicular to forward: their dot product cancels to 0.
    return {std::cos(yaw_), 0, -std::sin(yaw_)};
}

Vec3 OrbitCamera::up() const {
    // Both factors are unit and perpendicular, so the result is unit; yaw 0, pitch 0 give (0, 1,
    // 0).
    return cross(right(), forward());
}

Vec3 OrbitCamera::eye() const {
    return target_ - forward() * distance_;
}

Mat4 OrbitCamera::viewMatrix() const {
    // World up works here because the pitch never reaches ±90°.
    return lookAtMatrix(eye(), target_, {0, 1, 0});
}

Perspective cameraPerspective(const OrbitCamera& camera, int32_t width, int32_t height,
                              double preferredNear, double preferredFar, double fovY) {
    Perspective p;
    p.fovY = fovY;
    // A view without width or height counts as square.
    p.aspect = width > 0 && height > 0 ? double(width) / height : 1.0;
    double limit = camera.distance() / 100;
    // Distance 10 with preferred near 1 gives 0.1; a preferred near of 0 or less uses the
    // hundredth directly.
    p.zNear = preferredNear > 0 ? std::min(preferredNear, limit) : limit;
    // Distance 10 with preferred far 256 keeps 256; distance 200 gives 400.
    p.zFar = std::max(preferredFar, 2 * camera.distance());
    return p;
}

std::optional<Ray> viewRay(const Mat4& view, const Mat4& projection, int32_t width, int32_t height,
                           double x, double y) {
    if (width <= 0 || height <= 0 || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    // The inverse of projection x view takes normalised device coordinates back to the world.
    auto inverse = inverted(multiply(projection, view));
    if (!inverse)
        return std::nullopt;
    // Pixels to -1..1 with y flipped: x 400 of width 800 gives nx 0, y 0 gives ny 1.
    double nx = 2 * x / width - 1, ny = 1 - 2 * y / height;
    // z -1 is the near plane and +1 the far plane in device coordinates.
    auto nearPoint = transformPoint(*inverse, {nx, ny, -1});
    auto farPoint = transformPoint(*inverse, {nx, ny, 1});
    if (!nearPoint || !farPoint)
        return std::nullopt;
    Vec3 direction = normalized(*farPoint - *nearPoint);
    // A zero direction means both points coincided after the division.
    if (!isFinite(*nearPoint) || !isFinite(direction) || length(direction) == 0)
        return std::nullopt;
    return Ray{*nearPoint, direction};
}

std::optional<Vec3> projectToView(const Mat4& view, const Mat4& projection, int32_t width,
                                  int32_t height, const Vec3& point) {
    auto clip = transform4(multiply(projection, view), point);
    if (clip[3] == 0)
        return std::nullopt;
    double nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    // Device z -1..1 becomes window depth 0..1: the near plane gives 0, the far 1.
    return Vec3{(nx + 1) / 2 * width, (1 - ny) / 2 * height, (nz + 1) / 2};
}

std::optional<double> rayBoxEntry(const Ray& ray, const Box3& box) {
    // tMin starts at 0, so the result is never negative and a ray starting inside returns 0.
    double tMin = 0, tMax = std::numeric_limits<double>::infinity();
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double dir[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double lo[3] = {box.min.x, box.min.y, box.min.z};
    const double hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of planes meets the box only if its origin lies between
        // them.
        if (dir[i] == 0) {
            if (origin[i] < lo[i] || origin[i] > hi[i])
                return std::nullopt;
            continue;
        }
        double t0 = (lo[i] - origin[i]) / dir[i], t1 = (hi[i] - origin[i]) / dir[i];
        // A negative direction makes t0 the exit, so the two are swapped.
        if (t0 > t1)
            std::swap(t0, t1);
        tMin = std::max(tMin, t0);
        tMax = std::min(tMax, t1);
        // The intervals of the axes no longer overlap; a box wholly behind the origin also ends
        // here, with tMax below 0.
        if (tMin > tMax)
            return std::nullopt;
    }
    return tMin;
}

// Möller and Trumbore, both faces; edges count as inside so that a ray through a shared
// edge or vertex is not lost between two triangles.
std::optional<double> rayTriangle(const Ray& ray, const Vec3& a, const Vec3& b, const Vec3& c) {
    constexpr double kEdge = 1e-9;
    Vec3 e1 = b - a, e2 = c - a;
    Vec3 p = cross(ray.direction, e2);
    double det = dot(e1, p);
    // The ray runs along the triangle's plane, or the triangle has no area.
    if (std::fabs(det) < 1e-15)
        return std::nullopt;
    double inv = 1 / det;
    Vec3 s = ray.origin - a;
    // u and v are the weights of b and c; inside means u ≥ 0, v ≥ 0 and u + v ≤ 1, each widened by
    // kEdge.
    double u = dot(s, p) * inv;
    if (u < -kEdge || u > 1 + kEdge)
        return std::nullopt;
    Vec3 q = cross(s, e1);
    double v = dot(ray.direction, q) * inv;
    if (v < -kEdge || u + v > 1 + kEdge)
        return std::nullopt;
    double t = dot(e2, q) * inv;
    // Hits behind the origin are dropped; a hit at the origin itself (t = 0) counts.
    if (t < 0)
        return std::nullopt;
    return t;
}

std::optional<Vec3> pointOnTargetPlane(const OrbitCamera& camera, const Ray& ray) {
    const Vec3 normal = camera.forward();
    const double facing = dot(ray.direction, normal);
    // Only rays heading the way the camera looks reach the plane in front of them.
    if (facing <= 1e-9)
        return std::nullopt;
    // The distance from the origin to the plane along its normal, divided by the cosine between
    // ray and normal.
    const double t = dot(camera.target() - ray.origin, normal) / facing;
    if (t < 0 || !std::isfinite(t))
        return std::nullopt;
    return ray.origin + ray.direction * t;
}

std::optional<Vec3> pointOnLevel(const Ray& ray, double y) {
    if (std::fabs(ray.direction.y) < 1e-9)
        return std::nullopt;
    const double t = (y - ray.origin.y) / ray.direction.y;
    if (t < 0 || !std::isfinite(t))
        return std::nullopt;
    return ray.origin + ray.direction * t;
}

std::optional<GridPick> pickGridVertex(const HeightGrid& grid, const Ray& ray, uint32_t chunkSize) {
    // size_t keeps width x depth from overflowing 32 bits.
    if (grid.width < 2 || grid.depth < 2 || chunkSize == 0 ||
        grid.heights.size() < size_t(grid.width) * grid.depth || !isFinite(ray.origin) ||
        !isFinite(ray.direction))
        return std::nullopt;
    uint32_t quadsX = grid.width - 1, quadsZ = grid.depth - 1;
    struct Candidate {
        double entry;
        uint32_t x0, z0, x1, z1; // quads x0..x1-1, z0..z1-1
    };
    std::vector<Candidate> candidates;
    // The last chunk may be short: 100 vertices give 99 quads, chunks of 32 start at 0, 32, 64 and
    // 96, the last holding 3.
    for (uint32_t z0 = 0; z0 < quadsZ; z0 += chunkSize)
        for (uint32_t x0 = 0; x0 < quadsX; x0 += chunkSize) {
            uint32_t x1 = std::min(quadsX, x0 + chunkSize), z1 = std::min(quadsZ, z0 + chunkSize);
            float lo = std::numeric_limits<float>::infinity(), hi = -lo;
            // Inclusive bounds: quads x0..x1-1 touch vertices x0..x1.
            for (uint32_t z = z0; z <= z1; ++z)
                for (uint32_t x = x0; x <= x1; ++x) {
                    lo = std::min(lo, grid.heightAt(x, z));
                    hi = std::max(hi, grid.heightAt(x, z));
                }
            // A little margin, so that a ray aimed exactly at the grid's edge is not lost
            // to rounding.
            constexpr double kMargin = 1e-6;
            // The box is in grid units: vertex indices along x and z, heights along y.
            Box3 box{{x0 - kMargin, lo - kMargin, z0 - kMargin},
                     {x1 + kMargin, hi + kMargin, z1 + kMargin}};
            if (auto entry = rayBoxEntry(ray, box))
                candidates.push_back({*entry, x0, z0, x1, z1});
        }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.entry < b.entry; });

    std::optional<double> best;
    auto vertex = [&](uint32_t x, uint32_t z) {
        return Vec3{double(x), grid.heightAt(x, z), double(z)};
    };
    for (const Candidate& c : candidates) {
        // A later chunk's hits lie inside its box, so they are no nearer than its entry.
        if (best && c.entry > *best)
            break; // every later chunk starts beyond the hit already found
        for (uint32_t z = c.z0; z < c.z1; ++z)
            for (uint32_t x = c.x0; x < c.x1; ++x) {
                Vec3 v00 = vertex(x, z), v10 = vertex(x + 1, z), v01 = vertex(x, z + 1),
                     v11 = vertex(x + 1, z + 1);
                // The parity of x XOR z is that of x + z, which makes the diagonals alternate like
                // a checkerboard.
                bool mainDiagonal = ((x ^ z) & 1) == 0;
                std::optional<double> t0, t1;
                if (mainDiagonal) {
                    t0 = rayTriangle(ray, v00, v01, v11);
                    t1 = rayTriangle(ray, v00, v11, v10);
                } else {
                    t0 = rayTriangle(ray, v00, v01, v10);
                    t1 = rayTriangle(ray, v10, v01, v11);
                }
                // Keeps the nearest hit over both triangles and over every chunk searched.
                for (const auto& t : {t0, t1})
                    if (t && (!best || *t < *best))
                        best = t;
            }
    }
    if (!best)
        return std::nullopt;
    GridPick pick;
    pick.distance = *best;
    pick.point = ray.origin + ray.direction * *best;
    // Rounds to the nearest vertex; the clamp pulls back a hit on the small margin outside the
    // grid, and 3.6 gives 4.
    pick.x = uint32_t(std::clamp(std::lround(pick.point.x), 0L, long(grid.width - 1)));
    pick.z = uint32_t(std::clamp(std::lround(pick.point.z), 0L, long(grid.depth - 1)));
    return pick;
}

Frustum frustumFromMatrix(const Mat4& m) {
    // Row i of a column-major matrix.
    auto row = [&](int i) { return std::array<double, 4>{m[i], m[4 + i], m[8 + i], m[12 + i]}; };
    auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    Frustum f;
    for (int i = 0; i < 4; ++i) {
        // Clip space keeps -w ≤ x ≤ w, that is w + x ≥ 0 and w - x ≥ 0; y and z give the other
        // four planes.
        f.planes[0][i] = r3[i] + r0[i]; // left
        f.planes[1][i] = r3[i] - r0[i]; // right
        f.planes[2][i] = r3[i] + r1[i]; // bottom
        f.planes[3][i] = r3[i] - r1[i]; // top
        f.planes[4][i] = r3[i] + r2[i]; // near
        f.planes[5][i] = r3[i] - r2[i]; // far
    }
    for (auto& p : f.planes) {
        // With a unit normal the plane value is a signed distance; a zero normal is left as it
        // stands.
        double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (l > 0)
            for (double& v : p)
                v /= l;
    }
    return f;
}

Mat4 partOfViewMatrix(double width, double height, double left, double top, double right,
                      double bottom) {
    // The part in normalised device coordinates (y grows upwards there).
    const double x0 = 2 * left / width - 1, x1 = 2 * right / width - 1;
    // The bottom pixel gives the lower device y, since pixel y grows downwards.
    const double y0 = 1 - 2 * bottom / height, y1 = 1 - 2 * top / height;
    Mat4 m = identityMatrix();
    // Maps x0..x1 to -1..1: width 800, left 200, right 600 give x0 -0.5, x1 0.5, a scale of 2 and
    // no shift.
    m[0] = 2 / (x1 - x0);
    m[12] = -(x1 + x0) / (x1 - x0);
    m[5] = 2 / (y1 - y0);
    m[13] = -(y1 + y0) / (y1 - y0);
    return m;
}

Visibility classifyBox(const Frustum& frustum, const Box3& box) {
    bool inside = true;
    for (const auto& p : frustum.planes) {
        // The corner farthest along the plane's normal, and the one farthest against it.
        Vec3 far{p[0] >= 0 ? box.max.x : box.min.x, p[1] >= 0 ? box.max.y : box.min.y,
                 p[2] >= 0 ? box.max.z : box.min.z};
        Vec3 near{p[0] >= 0 ? box.min.x : box.max.x, p[1] >= 0 ? box.min.y : box.max.y,
                  p[2] >= 0 ? box.min.z : box.max.z};
        // Even the corner most in front of this plane is behind it, so the whole box is.
        if (p[0] * far.x + p[1] * far.y + p[2] * far.z + p[3] < 0)
            return Visibility::Outside;
        // The corner most behind is behind, so the box straddles this plane.
        if (p[0] * near.x + p[1] * near.y + p[2] * near.z + p[3] < 0)
            inside = false;
    }
    return inside ? Visibility::Inside : Visibility::Partial;
}

} // namespace kel
