// The arithmetic of the 3D views: an orbiting camera, its view and projection matrices
// (computed here, the same as gluLookAt and gluPerspective give), the ray under a point of
// the view, picking a vertex of a height grid by casting that ray, and view-frustum tests
// of boxes. No OpenGL here: everything is testable without a display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kel {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double k) const { return {x * k, y * k, z * k}; }
    bool operator==(const Vec3&) const = default;
};
double dot(const Vec3& a, const Vec3& b);
Vec3 cross(const Vec3& a, const Vec3& b);
double length(const Vec3& v);
// The zero vector stays zero.
Vec3 normalized(const Vec3& v);
bool isFinite(const Vec3& v);

// A 4 x 4 matrix in OpenGL's order: column by column (element [col * 4 + row]), ready for
// glLoadMatrixd.
using Mat4 = std::array<double, 16>;
Mat4 identityMatrix();
Mat4 multiply(const Mat4& a, const Mat4& b); // a x b
// The inverse, or nothing when the matrix is singular.
std::optional<Mat4> inverted(const Mat4& m);
// (x, y, z, 1) through m, divided by w; nothing when w is 0.
std::optional<Vec3> transformPoint(const Mat4& m, const Vec3& p);

// gluLookAt and gluPerspective (field of view in degrees, vertically).
Mat4 lookAtMatrix(const Vec3& eye, const Vec3& centre, const Vec3& up);
Mat4 perspectiveMatrix(double fovYDegrees, double aspect, double zNear, double zFar);

// An axis-aligned box.
struct Box3 {
    Vec3 min, max;
};
// The nearest point of the box to p (p itself when inside).
Vec3 clampToBox(const Vec3& p, const Box3& box);

// Where a camera may go so that its model stays in view: the target stays within the
// model's box widened on every side by marginPerDistance times the camera's distance, and
// the distance within minDistance..maxDistance. With a margin below half the tangent of
// half the vertical field of view, the model's point nearest the target always shows: 0.4
// of it (a fifth of the view's height at the target's depth) leaves room to spare.
struct CameraRegion {
    Box3 box;
    double marginPerDistance = 0;
    double minDistance = 0, maxDistance = 0;
};

// A camera that orbits a target. Yaw turns about +y (0 looks along -z, positive turns the
// view to the left, counter-clockwise seen from above); pitch tilts the view (negative looks
// down); up is (0, 1, 0). Angles in radians. The pitch stays within its limits, which stay
// strictly inside -90°..90°, so the view direction is never parallel to up, and the distance
// stays within its limits, so the eye never reaches the target: the matrices are always
// finite. The target stays within ±maxDistance on each axis. Changes that are not finite
// are ignored.
class OrbitCamera {
  public:
    struct Limits {
        double minPitch, maxPitch;       // radians
        double minDistance, maxDistance; // world units, minDistance > 0
    };
    // The geometry viewer's camera (pitch within ±89°) and the terrain view's (−89°..−1°:
    // always looking down, never level).
    static Limits modelLimits();
    static Limits terrainLimits();

    explicit OrbitCamera(Limits limits = modelLimits());

    // Keeps the camera within the region from now on (and moves it there at once): every
    // later change is clamped to it, the distance first, then the target.
    void setRegion(const CameraRegion& region);
    const std::optional<CameraRegion>& region() const { return region_; }

    void setTarget(const Vec3& target);
    void setAngles(double yaw, double pitch);
    void setDistance(double distance);
    // Moves the target along the camera's right and up axes.
    void pan(double right, double up);
    // Adds to yaw (kept within 0..2π) and pitch (clamped).
    void orbit(double deltaYaw, double deltaPitch);
    // Multiplies the distance (clamped); factors that are not positive are ignored.
    void zoom(double factor);
    // Multiplies the distance by factor about a point instead of the target: the eye and
    // the target move towards the point (or away from it), so that the point stays where
    // it shows in the view. When the limits cut the factor short, the point keeps its place
    // for the part applied; a target pushed back into the region moves the picture.
    void zoomAt(const Vec3& point, double factor);

    const Vec3& target() const { return target_; }
    double yaw() const { return yaw_; }
    double pitch() const { return pitch_; }
    double distance() const { return distance_; }
    const Limits& limits() const { return limits_; }

    Vec3 forward() const; // unit vector from the eye to the target
    Vec3 right() const;   // unit, horizontal
    Vec3 up() const;      // unit, perpendicular to forward and right
    Vec3 eye() const;     // the target moved back by the distance
    Mat4 viewMatrix() const;

  private:
    // The distance's range: the limits, narrowed by the region.
    double lowestDistance() const;
    double highestDistance() const;
    void clampTarget();

    Limits limits_;
    std::optional<CameraRegion> region_;
    Vec3 target_;
    double yaw_ = 0, pitch_ = 0, distance_ = 1;
};

// A perspective for a camera: the near plane is the preferred one but never more than a
// hundredth of the camera's distance, so that a model much smaller than the preferred near
// plane is still drawn; the far plane is the preferred one but at least twice the distance,
// so that the target is never cut off. A view without height counts as square.
struct Perspective {
    double fovY = 45; // degrees
    double aspect = 1;
    double zNear = 1, zFar = 256;
    Mat4 matrix() const { return perspectiveMatrix(fovY, aspect, zNear, zFar); }
};
Perspective cameraPerspective(const OrbitCamera& camera, int32_t width, int32_t height,
                              double preferredNear, double preferredFar, double fovY = 45);

struct Ray {
    Vec3 origin;
    Vec3 direction; // unit
};
// The ray through a point of a view of width x height pixels, given from the view's top left
// corner with y growing downwards (pass pixel centres as x + 0.5, y + 0.5). The origin lies on
// the near plane. Nothing when the view is empty or the matrices are singular.
std::optional<Ray> viewRay(const Mat4& view, const Mat4& projection, int32_t width, int32_t height,
                           double x, double y);
// The opposite: where a point lands in the view (same coordinates as above), with its
// window depth 0..1 in z, as gluProject gives it. Nothing for a point at the eye's plane.
std::optional<Vec3> projectToView(const Mat4& view, const Mat4& projection, int32_t width,
                                  int32_t height, const Vec3& point);

// The distance along the ray at which it enters the box (0 when it starts inside), or nothing
// when it misses.
std::optional<double> rayBoxEntry(const Ray& ray, const Box3& box);
// The distance along the ray at which it meets the triangle (either face; its edges count
// as inside), or nothing when it misses.
std::optional<double> rayTriangle(const Ray& ray, const Vec3& a, const Vec3& b, const Vec3& c);
// Where the ray meets the plane through the camera's target that faces the camera: the
// point "under the pointer" where no model is, at the target's depth. Nothing for a ray
// that runs along the plane or away from it.
std::optional<Vec3> pointOnTargetPlane(const OrbitCamera& camera, const Ray& ray);
// Where the ray meets the level plane at height y; nothing when it runs level or away.
std::optional<Vec3> pointOnLevel(const Ray& ray, double y);

// A height grid of width x depth vertices, vertex (x, z) at (x, heights[z * width + x], z):
// the terrain grid, counted in vertex spacings. The quad whose corner of least x and z is
// (x, z) is split into two triangles along the diagonal from (x, z) to (x + 1, z + 1) when
// (x XOR z) is even, else along the other diagonal.
struct HeightGrid {
    uint32_t width = 0, depth = 0;
    std::span<const float> heights; // width x depth, row by row
    float heightAt(uint32_t x, uint32_t z) const { return heights[size_t(z) * width + x]; }
};
struct GridPick {
    uint32_t x = 0, z = 0; // the vertex nearest to the hit point
    Vec3 point;            // where the ray meets the surface
    double distance = 0;   // along the ray
};
// The first place where the ray meets the grid's surface, found chunk by chunk (chunks of
// chunkSize x chunkSize quads whose boxes the ray crosses, nearest first) so that a large
// grid costs only the chunks along the ray. Nothing when it misses or the grid is malformed
// (fewer than 2 x 2 vertices, or too few heights).
std::optional<GridPick> pickGridVertex(const HeightGrid& grid, const Ray& ray,
                                       uint32_t chunkSize = 32);

// The six planes of a view frustum (left, right, bottom, top, near, far), each as
// (a, b, c, d) with a·x + b·y + c·z + d ≥ 0 inside and (a, b, c) of unit length, taken
// from projection x view.
struct Frustum {
    std::array<std::array<double, 4>, 6> planes{};
};
Frustum frustumFromMatrix(const Mat4& projectionTimesView);
// Narrows a projection that fills a view of width x height pixels to the part of the view
// from (left, top) to (right, bottom), in pixels from its top left corner: what
// partOfViewMatrix x projection maps into -1..1 shows in that part. The frustum of
// partOfViewMatrix x projection x view holds what a redraw of only that part can show.
// Needs left < right and top < bottom.
Mat4 partOfViewMatrix(double width, double height, double left, double top, double right,
                      double bottom);
enum class Visibility { Outside, Partial, Inside };
// Outside when the box lies wholly behind one plane; Inside when wholly in front of all six;
// else Partial (which, as usual for this test, includes a few boxes near a corner of the
// frustum that are in fact outside).
Visibility classifyBox(const Frustum& frustum, const Box3& box);

} // namespace kel
