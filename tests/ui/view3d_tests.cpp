// The 3D view's arithmetic against GLU's own projection, and picking on height grids.
#include "ui/view3d.h"

#include <GL/glu.h>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace kel {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;

bool finiteMatrix(const Mat4& m) {
    for (double v : m)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A terrain camera looking down at the middle of a grid.
OrbitCamera terrainCamera(Vec3 target, double yawDegrees, double pitchDegrees, double distance) {
    OrbitCamera camera(OrbitCamera::terrainLimits());
    camera.setTarget(target);
    camera.setAngles(yawDegrees * kDegree, pitchDegrees * kDegree);
    camera.setDistance(distance);
    return camera;
}

TEST(View3d, ProjectionAndRayAgreeWithGlu) {
    const GLint viewport[4] = {0, 0, 640, 480};
    for (auto [yaw, pitch] : {std::pair{0.0, -30.0}, {135.0, -27.0}, {300.0, -80.0}}) {
        OrbitCamera camera = terrainCamera({5, 1, 7}, yaw, pitch, 20);
        Perspective p = cameraPerspective(camera, 640, 480, 1, 1000);
        Mat4 view = camera.viewMatrix(), projection = p.matrix();
        for (Vec3 point : {Vec3{5, 1, 7}, Vec3{0, 0, 0}, Vec3{9, 3, 2}}) {
            GLdouble wx, wy, wz;
            ASSERT_EQ(gluProject(point.x, point.y, point.z, view.data(), projection.data(),
                                 viewport, &wx, &wy, &wz),
                      GL_TRUE);
            auto ours = projectToView(view, projection, 640, 480, point);
            ASSERT_TRUE(ours);
            EXPECT_NEAR(ours->x, wx, 1e-6);
            EXPECT_NEAR(ours->y, 480 - wy, 1e-6); // ours counts from the top
            EXPECT_NEAR(ours->z, wz, 1e-9);

            GLdouble nx, ny, nz;
            ASSERT_EQ(
                gluUnProject(wx, wy, 0, view.data(), projection.data(), viewport, &nx, &ny, &nz),
                GL_TRUE);
            auto ray = viewRay(view, projection, 640, 480, wx, 480 - wy);
            ASSERT_TRUE(ray);
            EXPECT_NEAR(ray->origin.x, nx, 1e-6);
            EXPECT_NEAR(ray->origin.y, ny, 1e-6);
            EXPECT_NEAR(ray->origin.z, nz, 1e-6);
            // The ray passes through the projected point.
            Vec3 toPoint = point - ray->origin;
            double along = dot(toPoint, ray->direction);
            EXPECT_NEAR(length(toPoint - ray->direction * along), 0, 1e-6);
        }
        // The centre of the view looks at the target.
        auto centre = viewRay(view, projection, 640, 480, 320, 240);
        ASSERT_TRUE(centre);
        EXPECT_NEAR(dot(centre->direction, camera.forward()), 1, 1e-12);
    }
}

TEST(View3d, CameraAxesAndConventions) {
    OrbitCamera camera;
    camera.setTarget({1, 2, 3});
    camera.setDistance(10);
    // Yaw 0, pitch 0 looks along -z from in front of the target.
    EXPECT_NEAR(length(camera.eye() - Vec3{1, 2, 13}), 0, 1e-12);
    camera.setAngles(90 * kDegree, 0); // a quarter turn to the left: looking along -x
    EXPECT_NEAR(length(camera.forward() - Vec3{-1, 0, 0}), 0, 1e-12);
    EXPECT_NEAR(length(camera.right() - Vec3{0, 0, -1}), 0, 1e-12);
    camera.setAngles(0, -30 * kDegree); // looking down: the eye is above the target
    EXPECT_GT(camera.eye().y, 2);
    EXPECT_NEAR(length(camera.up() - Vec3{0, std::cos(30 * kDegree), -std::sin(30 * kDegree)}), 0,
                1e-12);
    camera.pan(2, 0);
    EXPECT_NEAR(length(camera.target() - Vec3{3, 2, 3}), 0, 1e-12);
    camera.zoom(0.5);
    EXPECT_DOUBLE_EQ(camera.distance(), 5);
    camera.orbit(-90 * kDegree, 0); // the yaw wraps into 0..2π
    EXPECT_NEAR(camera.yaw(), 270 * kDegree, 1e-12);
}

// Limits and inputs that are not finite keep the camera and its matrices finite.
TEST(View3d, ExtremeInputsStayFinite) {
    struct Case {
        OrbitCamera::Limits limits;
        double minPitch, maxPitch;
    };
    for (const Case& c :
         {Case{OrbitCamera::modelLimits(), -89, 89}, Case{OrbitCamera::terrainLimits(), -89, -1}}) {
        OrbitCamera camera(c.limits);
        camera.orbit(0, 1000);
        EXPECT_NEAR(camera.pitch(), c.maxPitch * kDegree, 1e-12);
        camera.orbit(1e300, -1e300);
        EXPECT_NEAR(camera.pitch(), c.minPitch * kDegree, 1e-12);
        EXPECT_TRUE(std::isfinite(camera.yaw()));
        EXPECT_GE(camera.yaw(), 0);
        camera.orbit(NAN, INFINITY);
        camera.setAngles(NAN, 0);
        EXPECT_TRUE(std::isfinite(camera.yaw()) && std::isfinite(camera.pitch()));
        for (int i = 0; i < 40; ++i)
            camera.zoom(1e300);
        EXPECT_EQ(camera.distance(), c.limits.maxDistance);
        camera.zoom(0);
        camera.zoom(-1);
        camera.zoom(NAN);
        camera.setDistance(NAN);
        EXPECT_EQ(camera.distance(), c.limits.maxDistance);
        for (int i = 0; i < 40; ++i)
            camera.zoom(1e-300);
        EXPECT_EQ(camera.distance(), c.limits.minDistance);
        camera.pan(1e308, 1e308);
        camera.pan(NAN, 0);
        camera.setTarget({INFINITY, 0, 0});
        EXPECT_TRUE(isFinite(camera.target()));
        EXPECT_LE(std::fabs(camera.target().x), c.limits.maxDistance);
        for (double distance : {c.limits.minDistance, c.limits.maxDistance}) {
            camera.setDistance(distance);
            Perspective p = cameraPerspective(camera, 672, 0, 1, 65535);
            EXPECT_TRUE(finiteMatrix(camera.viewMatrix()));
            EXPECT_TRUE(finiteMatrix(p.matrix()));
            EXPECT_TRUE(viewRay(camera.viewMatrix(), p.matrix(), 672, 472, 0, 0));
        }
    }
}

// A model far smaller than the usual near plane of 1 is still in front of the near plane.
TEST(View3d, NearPlaneFollowsTheDistance) {
    OrbitCamera camera;
    camera.setDistance(0); // an empty model: the minimum distance
    EXPECT_GT(camera.distance(), 0);
    camera.setDistance(1.5 * std::sqrt(3.0) * 0.02); // a cube 0.02 wide, after Reset View
    Perspective p = cameraPerspective(camera, 400, 400, 1, 256);
    EXPECT_LE(p.zNear, camera.distance() / 100);
    EXPECT_GE(p.zFar, 2 * camera.distance());
    for (Vec3 corner : {Vec3{-0.01, -0.01, -0.01}, Vec3{0.01, 0.01, 0.01}}) {
        auto at = projectToView(camera.viewMatrix(), p.matrix(), 400, 400, corner);
        ASSERT_TRUE(at);
        EXPECT_GT(at->z, 0);
        EXPECT_LT(at->z, 1);
        EXPECT_GT(at->x, 0);
        EXPECT_LT(at->x, 400);
    }
    camera.setDistance(1);
    Perspective far = cameraPerspective(camera, 400, 400, 0.001, 1);
    EXPECT_DOUBLE_EQ(far.zNear, 0.001); // a smaller preferred near plane stays
}

// A 9 x 7 grid of gentle hills with a wall along z = 2 (x 0..8), 10 units high.
struct Hills {
    static constexpr uint32_t kWidth = 9, kDepth = 7;
    std::vector<float> heights;
    Hills() {
        for (uint32_t z = 0; z < kDepth; ++z)
            for (uint32_t x = 0; x < kWidth; ++x)
                heights.push_back(float(std::sin(x * 0.7) + std::cos(z * 0.9)) * 0.5f +
                                  (z == 2 ? 10.0f : 0.0f));
    }
    HeightGrid grid() const { return {kWidth, kDepth, heights}; }
};

TEST(View3d, PickingFindsTheVertexUnderThePoint) {
    Hills hills;
    HeightGrid grid = hills.grid();
    // Looking from +z towards -z, down at 45 degrees: the wall at z = 2 hides what lies
    // right behind it.
    OrbitCamera camera = terrainCamera({4, 0, 3}, 0, -45, 14);
    const int32_t width = 640, height = 480;
    Perspective p = cameraPerspective(camera, width, height, 1, 1000);
    Mat4 view = camera.viewMatrix(), projection = p.matrix();
    const GLint viewport[4] = {0, 0, width, height};

    struct Case {
        uint32_t x, z;         // aimed at
        uint32_t wantX, wantZ; // picked
    };
    const Case cases[] = {
        {4, 4, 4, 4}, {0, 6, 0, 6}, {8, 5, 8, 5}, {3, 3, 3, 3},
        {6, 2, 6, 2}, {1, 1, 1, 3}, // behind the wall: the ray meets the wall's near slope, near z
                                    // = 3
    };
    for (const Case& c : cases) {
        GLdouble wx, wy, wz;
        ASSERT_EQ(gluProject(c.x, grid.heightAt(c.x, c.z), c.z, view.data(), projection.data(),
                             viewport, &wx, &wy, &wz),
                  GL_TRUE);
        auto ray = viewRay(view, projection, width, height, wx, height - wy);
        ASSERT_TRUE(ray);
        for (uint32_t chunk : {1u, 2u, 32u}) {
            auto pick = pickGridVertex(grid, *ray, chunk);
            ASSERT_TRUE(pick) << c.x << "," << c.z;
            EXPECT_EQ(pick->x, c.wantX) << "aimed at " << c.x << "," << c.z << " chunk " << chunk;
            EXPECT_EQ(pick->z, c.wantZ) << "aimed at " << c.x << "," << c.z << " chunk " << chunk;
        }
    }
    // Rays that pass above or beside the grid, and a grid that is too small or short of
    // heights, pick nothing.
    EXPECT_FALSE(pickGridVertex(grid, {{4, 20, 3}, {0, 1, 0}}));
    EXPECT_FALSE(pickGridVertex(grid, {{-1, 0, 3}, {-1, 0, 0}}));
    EXPECT_FALSE(pickGridVertex(grid, {{4, 11, 8}, normalized({0, -0.01, -1})}));
    auto centre = viewRay(view, projection, width, height, 320, 240);
    ASSERT_TRUE(centre);
    EXPECT_FALSE(pickGridVertex({1, 7, hills.heights}, *centre));
    EXPECT_FALSE(pickGridVertex({9, 8, hills.heights}, *centre));
}

// Chunked picking finds the same vertex as one chunk over the whole grid, on a grid whose
// size is not a multiple of the chunk size, for a sweep of points over the view.
TEST(View3d, ChunkedPickingMatchesWholeGrid) {
    const uint32_t w = 45, d = 38;
    std::vector<float> heights;
    for (uint32_t z = 0; z < d; ++z)
        for (uint32_t x = 0; x < w; ++x)
            heights.push_back(float(3 * std::sin(x * 0.31) * std::cos(z * 0.23) + (x ^ z) % 3));
    HeightGrid grid{w, d, heights};
    OrbitCamera camera = terrainCamera({22, 0, 19}, 135, -27, 40);
    Perspective p = cameraPerspective(camera, 200, 150, 1, 1000);
    int picked = 0;
    for (int y = 0; y < 150; y += 7)
        for (int x = 0; x < 200; x += 9) {
            auto ray = viewRay(camera.viewMatrix(), p.matrix(), 200, 150, x + 0.5, y + 0.5);
            ASSERT_TRUE(ray);
            auto chunked = pickGridVertex(grid, *ray, 8);
            auto whole = pickGridVertex(grid, *ray, 1000);
            ASSERT_EQ(bool(chunked), bool(whole));
            if (chunked) {
                ++picked;
                EXPECT_EQ(chunked->x, whole->x);
                EXPECT_EQ(chunked->z, whole->z);
                EXPECT_DOUBLE_EQ(chunked->distance, whole->distance);
            }
        }
    EXPECT_GT(picked, 100);
}

TEST(View3d, FrustumClassifiesBoxes) {
    // Eye at the origin looking along -z, 90 degrees wide and high, near 1, far 100.
    OrbitCamera camera;
    camera.setTarget({0, 0, -10});
    camera.setDistance(10);
    Frustum frustum =
        frustumFromMatrix(multiply(perspectiveMatrix(90, 1, 1, 100), camera.viewMatrix()));
    struct Case {
        Box3 box;
        Visibility want;
    };
    const Case cases[] = {
        {{{-1, -1, -11}, {1, 1, -9}}, Visibility::Inside},
        {{{-1, -1, 9}, {1, 1, 11}}, Visibility::Outside},             // behind the eye
        {{{-1, -1, -0.9}, {1, 1, -0.1}}, Visibility::Outside},        // before the near plane
        {{{-1, -1, -200}, {1, 1, -150}}, Visibility::Outside},        // beyond the far plane
        {{{30, -1, -11}, {32, 1, -9}}, Visibility::Outside},          // right of the view
        {{{-1, 20, -11}, {1, 22, -9}}, Visibility::Outside},          // above the view
        {{{9, -1, -11}, {12, 1, -9}}, Visibility::Partial},           // across the right plane
        {{{-1, -1, -101}, {1, 1, -99}}, Visibility::Partial},         // across the far plane
        {{{-500, -500, -500}, {500, 500, 500}}, Visibility::Partial}, // holds the frustum
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyBox(frustum, c.box), c.want)
            << c.box.min.x << "," << c.box.min.y << "," << c.box.min.z;
}

TEST(View3d, APartOfTheViewHasItsOwnFrustum) {
    // A 200 x 100 view; the part from (150, 20) to (190, 60).
    const Mat4 projection = perspectiveMatrix(60, 2, 1, 100);
    const Mat4 view = lookAtMatrix({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    const Mat4 whole = multiply(projection, view);
    const Mat4 part = multiply(partOfViewMatrix(200, 100, 150, 20, 190, 60), whole);
    // The point 5 units in front of the eye that shows at a pixel.
    auto unprojectForTest = [&](const Mat4&, double x, double y) -> std::optional<Vec3> {
        const std::optional<Ray> ray = viewRay(view, projection, 200, 100, x, y);
        if (!ray)
            return std::nullopt;
        return ray->origin + ray->direction * 5;
    };
    // A point in the middle of the part lands in the middle of it; the part's corners on
    // its edges.
    auto pixel = [&](const Vec3& p) {
        const Vec3 ndc = *transformPoint(whole, p);
        return std::array<double, 2>{(ndc.x + 1) / 2 * 200, (1 - ndc.y) / 2 * 100};
    };
    const Vec3 inPart = *unprojectForTest(whole, 170, 40);
    const std::array<double, 2> at = pixel(inPart);
    EXPECT_NEAR(at[0], 170, 1e-6);
    EXPECT_NEAR(at[1], 40, 1e-6);
    const Vec3 middle = *transformPoint(part, inPart);
    EXPECT_NEAR(middle.x, 0, 1e-9);
    EXPECT_NEAR(middle.y, 0, 1e-9);
    const Vec3 corner = *transformPoint(part, *unprojectForTest(whole, 150, 20));
    EXPECT_NEAR(corner.x, -1, 1e-9);
    EXPECT_NEAR(corner.y, 1, 1e-9);
    // Boxes: one in the part, one in the view but not in the part.
    const Frustum frustum = frustumFromMatrix(part);
    auto boxAt = [&](double x, double y) {
        const Vec3 c = *unprojectForTest(whole, x, y);
        return Box3{c - Vec3{0.01, 0.01, 0.01}, c + Vec3{0.01, 0.01, 0.01}};
    };
    EXPECT_NE(classifyBox(frustum, boxAt(170, 40)), Visibility::Outside);
    EXPECT_EQ(classifyBox(frustum, boxAt(50, 40)), Visibility::Outside);
    EXPECT_EQ(classifyBox(frustum, boxAt(170, 90)), Visibility::Outside);
    EXPECT_NE(classifyBox(frustumFromMatrix(whole), boxAt(50, 40)), Visibility::Outside);
}

} // namespace
} // namespace kel
