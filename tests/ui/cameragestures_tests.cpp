// The 3D views' camera under the mouse: the region that keeps the model in view whatever
// the gestures do, the zoom towards the point under the pointer, and drags that follow the
// pointer.
#include "ui/cameragestures.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace kel {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;
constexpr int32_t kSide = 400; // the view, in pixels
constexpr double kFov = 45;

Perspective perspectiveOf(const OrbitCamera& camera) {
    return cameraPerspective(camera, kSide, kSide, 1, 2 * camera.distance(), kFov);
}

// Where a point shows in the view, and whether it is in front of the eye.
std::optional<Vec3> shownAt(const OrbitCamera& camera, const Vec3& point) {
    return projectToView(camera.viewMatrix(), perspectiveOf(camera).matrix(), kSide, kSide, point);
}

// A pyramid-sized model, as the geometry viewer sets it up: its box, the target beside it
// by up to a fifth of the view's height at its depth, from a fiftieth of its diagonal to
// eight times it.
CameraRegion modelRegion() {
    CameraRegion region;
    region.box = {{-2, -2, 0}, {2, 2, 3}};
    const double diagonal = length(region.box.max - region.box.min);
    region.marginPerDistance = 0.4 * std::tan(kFov * kDegree / 2);
    region.minDistance = diagonal / 50;
    region.maxDistance = diagonal * 8;
    return region;
}

// The model is in view: the camera keeps to its region, the box is not outside the
// frustum, and the box's point nearest the target shows inside the view, in front of the
// eye.
::testing::AssertionResult modelInView(const OrbitCamera& camera, const CameraRegion& region) {
    const double d = camera.distance();
    if (!(d >= region.minDistance * (1 - 1e-9) && d <= region.maxDistance * (1 + 1e-9)))
        return ::testing::AssertionFailure() << "distance " << d;
    const Vec3 nearest = clampToBox(camera.target(), region.box);
    const double margin = region.marginPerDistance * d;
    const Vec3 off = camera.target() - nearest;
    for (double v : {off.x, off.y, off.z})
        if (std::fabs(v) > margin * (1 + 1e-9) + 1e-9)
            return ::testing::AssertionFailure() << "target " << v << " beyond the box";
    const Perspective p = perspectiveOf(camera);
    const Frustum frustum = frustumFromMatrix(multiply(p.matrix(), camera.viewMatrix()));
    if (classifyBox(frustum, region.box) == Visibility::Outside)
        return ::testing::AssertionFailure() << "box outside the frustum";
    const std::optional<Vec3> at = shownAt(camera, nearest);
    if (!at || at->z <= 0 || at->z >= 1 || at->x < 0 || at->x > kSide || at->y < 0 || at->y > kSide)
        return ::testing::AssertionFailure()
               << "the model's nearest point shows at " << (at ? at->x : NAN) << ", "
               << (at ? at->y : NAN) << " depth " << (at ? at->z : NAN);
    return ::testing::AssertionSuccess();
}

TEST(CameraRegion, ExtremeOrbitsPansAndZoomsNeverLoseTheModel) {
    const CameraRegion region = modelRegion();
    struct Case {
        const char* name;
        int times;
        std::function<void(OrbitCamera&)> step;
    };
    const Vec3 far{1e5, -3e4, 2e5};
    const Case cases[] = {
        {"wheel in", 300, [](OrbitCamera& c) { c.zoom(wheelZoomFactor(1)); }},
        {"wheel out", 300, [](OrbitCamera& c) { c.zoom(wheelZoomFactor(-3)); }},
        {"zoom button far out", 1, [](OrbitCamera& c) { c.setDistance(c.distance() * 1e12); }},
        {"wheel in towards a far point", 100,
         [&](OrbitCamera& c) { c.zoomAt(far, wheelZoomFactor(2)); }},
        {"wheel out from a far point", 100,
         [&](OrbitCamera& c) { c.zoomAt(far, wheelZoomFactor(-2)); }},
        {"wheel in beside the model", 200,
         [](OrbitCamera& c) {
             auto ray = viewRay(c.viewMatrix(), perspectiveOf(c).matrix(), kSide, kSide, 1, 1);
             ASSERT_TRUE(ray);
             c.zoomAt(pointOnTargetPlane(c, *ray).value_or(c.target()), wheelZoomFactor(1));
         }},
        {"pan drag across the screen many times", 50,
         [](OrbitCamera& c) { panByDrag(c, OrbitCamera(c), 4000, -2500, kFov, kSide); }},
        {"pan drag zoomed out", 50,
         [](OrbitCamera& c) {
             c.zoom(3);
             panByDrag(c, OrbitCamera(c), -9000, 9000, kFov, kSide);
         }},
        {"pan button", 200, [](OrbitCamera& c) { c.pan(1e3, 1e3); }},
        {"target set far away", 1, [&](OrbitCamera& c) { c.setTarget(far); }},
        {"orbit wildly while zooming in", 300,
         [](OrbitCamera& c) {
             orbitByDrag(c, OrbitCamera(c), 977, -311);
             c.zoom(0.7);
         }},
        {"orbit and pan at the nearest", 300,
         [](OrbitCamera& c) {
             c.zoom(1e-9);
             orbitByDrag(c, OrbitCamera(c), 37, 501);
             panByDrag(c, OrbitCamera(c), 300, 0, kFov, kSide);
         }},
        {"level pan towards the horizon", 100,
         [](OrbitCamera& c) {
             const OrbitCamera pressed = c;
             auto ray = viewRay(c.viewMatrix(), perspectiveOf(c).matrix(), kSide, kSide, 200, 210);
             ASSERT_TRUE(ray);
             if (auto grabbed = pointOnLevel(*ray, 0))
                 panOnLevel(c, pressed, *grabbed,
                            Ray{ray->origin, normalized(ray->direction + Vec3{0, 0.3, 0})});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OrbitCamera camera(OrbitCamera::modelLimits());
        camera.setRegion(region);
        // As after Reset View, a little above the model.
        camera.setTarget({0, 0, 1.5});
        camera.setAngles(0, -0.3);
        camera.setDistance(1.5 * length(region.box.max - region.box.min));
        ASSERT_TRUE(modelInView(camera, region));
        for (int i = 0; i < k.times; ++i) {
            k.step(camera);
            ASSERT_TRUE(modelInView(camera, region)) << "after step " << i;
        }
    }
}

TEST(CameraRegion, AModelOfOnePointStillHasRoom) {
    CameraRegion region;
    region.box = {{1, 2, 3}, {1, 2, 3}};
    region.marginPerDistance = 0.2;
    region.minDistance = 0.01;
    region.maxDistance = 0.1;
    OrbitCamera camera;
    camera.setRegion(region);
    EXPECT_LE(length(camera.target() - Vec3{1, 2, 3}), 0.2 * 0.1 * std::sqrt(3.0) + 1e-12);
    camera.setDistance(0);
    EXPECT_DOUBLE_EQ(camera.distance(), 0.01);
    camera.zoom(1e9);
    EXPECT_DOUBLE_EQ(camera.distance(), 0.1);
    camera.setTarget({1e9, 0, 0});
    EXPECT_NEAR(camera.target().x, 1 + 0.2 * 0.1, 1e-12);
    // A region that is not finite is refused.
    CameraRegion broken = region;
    broken.box.max.x = NAN;
    camera.setRegion(broken);
    EXPECT_EQ(camera.region()->box.max.x, 1);
}

// Scaling the camera about the point under the pointer leaves that point under the pointer.
TEST(CameraZoom, ThePointUnderThePointerStaysThere) {
    struct Case {
        const char* name;
        double yawDegrees, pitchDegrees, distance;
        double x, y;    // the pointer, in view pixels
        double depth;   // where along the pointer's ray the point lies, from the eye
        int notches;    // of the wheel
        double applied; // the factor the distance changes by (limits cut it short)
    };
    const double step = wheelZoomFactor(1);
    const Case cases[] = {
        {"in at the centre", 0, 0, 10, 200, 200, 10, 1, step},
        {"in at a corner", 30, -20, 10, 3, 397, 8, 1, step},
        {"out beside", 200, 40, 10, 350, 60, 14, -2, 1 / (step * step)},
        {"in on a near point", 300, -70, 25, 120, 250, 5, 3, step * step * step},
        // The region's nearest distance (0.5) stops the zoom; the point still keeps its place.
        {"in past the nearest", 90, -10, 0.6, 250, 180, 0.7, 4, 0.5 / 0.6},
        // And the farthest (40).
        {"out past the farthest", 10, 10, 30, 100, 300, 29, -6, 40.0 / 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CameraRegion region;
        region.box = {{-100, -100, -100}, {100, 100, 100}};
        region.marginPerDistance = 0.2;
        region.minDistance = 0.5;
        region.maxDistance = 40;
        OrbitCamera camera;
        camera.setRegion(region);
        camera.setTarget({1, -2, 3});
        camera.setAngles(k.yawDegrees * kDegree, k.pitchDegrees * kDegree);
        camera.setDistance(k.distance);
        auto ray =
            viewRay(camera.viewMatrix(), perspectiveOf(camera).matrix(), kSide, kSide, k.x, k.y);
        ASSERT_TRUE(ray);
        const Vec3 point = ray->origin + ray->direction * k.depth;
        const Vec3 eye = camera.eye();
        camera.zoomAt(point, wheelZoomFactor(k.notches));
        EXPECT_NEAR(camera.distance(), k.distance * k.applied, 1e-9);
        const std::optional<Vec3> at = shownAt(camera, point);
        ASSERT_TRUE(at);
        EXPECT_NEAR(at->x, k.x, 1e-6);
        EXPECT_NEAR(at->y, k.y, 1e-6);
        // The eye moved along the line to the point, by the factor applied.
        EXPECT_NEAR(length(camera.eye() - (point + (eye - point) * k.applied)), 0, 1e-9);
    }
    // Factors that are not positive or finite, and points that are not finite, do nothing.
    OrbitCamera camera;
    camera.setDistance(5);
    for (double factor : {0.0, -1.0, double(NAN), double(INFINITY)})
        camera.zoomAt({1, 1, 1}, factor);
    camera.zoomAt({NAN, 0, 0}, 0.5);
    EXPECT_DOUBLE_EQ(camera.distance(), 5);
    EXPECT_TRUE(camera.target() == Vec3{});
}

TEST(CameraGestures, DragsFollowThePointer) {
    OrbitCamera pressed;
    pressed.setTarget({0, 1, 0});
    pressed.setAngles(0.4, -0.5);
    pressed.setDistance(12);
    // A pan: what lay at the target's depth under the press point lies under the pointer.
    for (auto [dx, dy] : {std::pair{40.0, 0.0}, {-25.0, 60.0}, {3.0, -170.0}}) {
        OrbitCamera camera;
        panByDrag(camera, pressed, dx, dy, kFov, kSide);
        const std::optional<Vec3> at = shownAt(camera, pressed.target());
        ASSERT_TRUE(at);
        EXPECT_NEAR(at->x, kSide / 2 + dx, 1e-6);
        EXPECT_NEAR(at->y, kSide / 2 + dy, 1e-6);
        EXPECT_DOUBLE_EQ(camera.distance(), pressed.distance());
    }
    // An orbit as if the model were grabbed: right turns the camera to its left, down
    // raises it; the target stays.
    OrbitCamera turned;
    orbitByDrag(turned, pressed, 64, 32);
    EXPECT_NEAR(turned.yaw(), 0.4 - 64 * kOrbitRadiansPerPixel + 2 * M_PI, 1e-12); // wrapped
    EXPECT_NEAR(turned.pitch(), -0.5 - 32 * kOrbitRadiansPerPixel, 1e-12);
    EXPECT_TRUE(turned.target() == pressed.target());
    EXPECT_GT(turned.eye().y, pressed.eye().y);
    // The point on the model's near side right of the target moves right on the screen.
    const Vec3 side = pressed.target() + pressed.right() * 2 - pressed.forward() * 2;
    OrbitCamera small;
    orbitByDrag(small, pressed, 5, 0);
    EXPECT_GT(shownAt(small, side)->x, shownAt(pressed, side)->x);

    // A level pan: the ground point grabbed stays under the pointer.
    auto pressRay =
        viewRay(pressed.viewMatrix(), perspectiveOf(pressed).matrix(), kSide, kSide, 150, 260);
    ASSERT_TRUE(pressRay);
    const std::optional<Vec3> grabbed = pointOnLevel(*pressRay, 0);
    ASSERT_TRUE(grabbed);
    auto nowRay =
        viewRay(pressed.viewMatrix(), perspectiveOf(pressed).matrix(), kSide, kSide, 210, 300);
    ASSERT_TRUE(nowRay);
    OrbitCamera panned;
    ASSERT_TRUE(panOnLevel(panned, pressed, *grabbed, *nowRay));
    const std::optional<Vec3> at = shownAt(panned, *grabbed);
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->x, 210, 1e-6);
    EXPECT_NEAR(at->y, 300, 1e-6);
    EXPECT_NEAR(panned.target().y, pressed.target().y, 1e-12); // over the ground, not up
    // Above the horizon the ground cannot follow: nothing moves.
    OrbitCamera still = pressed;
    EXPECT_FALSE(panOnLevel(still, pressed, *grabbed, {pressed.eye(), {0, 1, 0}}));
    EXPECT_TRUE(still.target() == pressed.target());

    // A press is a click until the pointer leaves the threshold's square.
    CameraDrag drag;
    drag.begin(CameraGesture::Orbit, pressed, 100, 100);
    EXPECT_FALSE(drag.follow(100 + kDragThreshold, 100 - kDragThreshold));
    EXPECT_TRUE(drag.follow(100, 101 + kDragThreshold));
    EXPECT_TRUE(drag.follow(100, 100)); // once a drag, always a drag
}

} // namespace
} // namespace kel
