// The geometry viewer and the detail map editor's view on the sample game folder, driven by
// synthetic events without a display: what they read, their context menus, the drag
// buttons and the reset, the exports' failures, the camera keys (only in the window with
// the keyboard), the view toggles, the palette list, painting with its undo and redo, a
// new blank map and the save of the detail map.
#include "editors/windows/detailmapeditor.h"
#include "editors/windows/geometryviewer.h"
#include "editors/windows/terraincamera.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "editors/detailmap.h"
#include "editors/geometry.h"
#include "tagstore/tagfile.h"
#include "tests/editorwindows/detailmapview_helpers.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/dialog.h"
#include "ui/dispatch.h"
#include "ui/dragbutton.h"
#include "ui/listview.h"
#include "ui/root.h"
#include "ui/rowview.h"
#include "ui/textfield.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

constexpr SubgroupId kPyramid = makeTagCode("pyra");
constexpr SubgroupId kHills = makeTagCode("hill");

class View3dWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!game_folder_.copySample())
            GTEST_SKIP() << "the sample game folder is not built";
        codexReloadFolder(game_);
        registerTagGroupHandler(kGroupGeometry, makeGeometryViewer);
        registerTagGroupHandler(kGroupMesh, makeDetailMapEditor);
        ui_ = std::make_unique<test::UiHarness>();
        ui_->unexpectedBoxFails = true;
    }
    void TearDown() override {
        if (ui_) {
            EXPECT_TRUE(ui_->scriptDone()) << "answers left over";
        }
        ui_.reset();
        codexUnloadAll();
    }

    template <class T> T* open(TagGroupCode group, SubgroupId id) {
        TagEntry* entry = codexFindTag(group, id);
        EXPECT_NE(entry, nullptr);
        return entry ? dynamic_cast<T*>(openEditor(entry)) : nullptr;
    }
    // Drags a button by (dx, dy) pixels and lets go.
    void drag(Widget* button, int32_t dx, int32_t dy) {
        const Rect r = button->client();
        const int32_t x = r.left + r.width() / 2, y = r.top + r.height() / 2;
        ui_->pressAt(x, y);
        ui_->moveTo(x + dx / 2, y + dy / 2);
        ui_->step();
        ui_->moveTo(x + dx, y + dy);
        ui_->step();
        ui_->releaseAt(x + dx, y + dy);
    }

    test::TempGameFolder game_folder_{"view3dwindows"};
    std::string game_ = game_folder_.path();
    std::unique_ptr<test::UiHarness> ui_;
};

// ---- Geometry viewer ----

TEST_F(View3dWindows, GeometryViewerShowsTheModelAndItsCountsAndResetsItsView) {
    GeometryViewer* viewer = open<GeometryViewer>(kGroupGeometry, kPyramid);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->client().width(), 400);
    EXPECT_EQ(viewer->client().height(), 400);
    EXPECT_EQ(formatGeometryCounts(viewer->model()), "Triangles: 6\nVertices: 5\nMaterials: 2\n");
    // The three drag buttons along the top edge, 45, 30 and 15 pixels from the right.
    const Rect client = viewer->client();
    EXPECT_EQ(viewer->panButton()->client().left, client.right - 45);
    EXPECT_EQ(viewer->rotateButton()->client().left, client.right - 30);
    EXPECT_EQ(viewer->zoomButton()->client().left, client.right - 15);
    EXPECT_EQ(viewer->zoomButton()->client().top, client.top);

    // The reset: yaw and pitch 0, target at the centre of the box, 1.5 x its diagonal.
    // The pyramid spans x and y -2..2 and z 0..3 (its apex is its third coordinate).
    const OrbitCamera reset = viewer->camera();
    EXPECT_NEAR(reset.target().z, 1.5, 1e-6);
    EXPECT_NEAR(reset.distance(), 1.5 * std::sqrt(16 + 9 + 16.0), 1e-5);
    EXPECT_DOUBLE_EQ(reset.yaw(), 0);
    EXPECT_NEAR(viewer->farPlane(), 2 * reset.distance(), 1e-9);

    // Rotate: 64 pixels across turn a quarter; pitch is clamped at 89 degrees.
    drag(viewer->rotateButton(), 64, 200);
    EXPECT_NEAR(viewer->camera().yaw(), M_PI / 2, 1e-9);
    EXPECT_NEAR(viewer->camera().pitch(), 89 * M_PI / 180, 1e-9);
    // Zoom: 32 pixels across double the distance; the far plane follows.
    drag(viewer->zoomButton(), 32, 0);
    EXPECT_NEAR(viewer->camera().distance(), 2 * reset.distance(), 1e-6);
    EXPECT_NEAR(viewer->farPlane(), 4 * reset.distance(), 1e-6);
    // A second drag starts from where the first left the camera.
    drag(viewer->zoomButton(), -32, 0);
    EXPECT_NEAR(viewer->camera().distance(), reset.distance(), 1e-6);
    drag(viewer->panButton(), 128, 0);
    EXPECT_FALSE(viewer->camera().target() == reset.target());
    // The near plane never hides a model smaller than it.
    EXPECT_LE(viewer->perspective().zNear, viewer->camera().distance() / 100 + 1e-12);

    ui_->choose("Reset View");
    ui_->click(viewer, 1);
    ASSERT_EQ(ui_->menus.size(), 1u);
    ASSERT_EQ(ui_->menus[0].size(), 2u);
    EXPECT_EQ(ui_->menus[0][0].label, "Reset View");
    EXPECT_EQ(ui_->menus[0][1].label, "Export LWO...");
    EXPECT_TRUE(viewer->camera().target() == reset.target());
    EXPECT_DOUBLE_EQ(viewer->camera().yaw(), 0);
    EXPECT_DOUBLE_EQ(viewer->camera().distance(), reset.distance());
}

// Where a world point shows on the screen in a view, as the window projects it.
std::optional<Vec3> onScreen(const Rect& view, const Mat4& viewMatrix, const Perspective& p,
                             const Vec3& point) {
    std::optional<Vec3> at =
        projectToView(viewMatrix, p.matrix(), view.width(), view.height(), point);
    if (at) {
        at->x += view.left;
        at->y += view.top;
    }
    return at;
}

// A drag with a button (held modifiers given as keys) from one point to another, through
// a point halfway.
void dragWith(test::UiHarness& ui, int button, const std::vector<int32_t>& keys, int32_t x0,
              int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t key : keys)
        ui.keyDown(key);
    ui.pressAt(x0, y0, button);
    ui.moveTo((x0 + x1) / 2, (y0 + y1) / 2);
    ui.moveTo(x1, y1);
    ui.releaseAt(x1, y1, button);
    for (int32_t key : keys)
        ui.keyUp(key);
}

// Turns the wheel by notches with the pointer at (x, y); the wheel's position is absolute,
// from 0 when the toolkit starts.
void turnWheel(test::UiHarness& ui, int32_t& position, int32_t x, int32_t y, int32_t notches) {
    ui.moveTo(x, y);
    position += notches;
    inputWheel(position);
    ui.step();
}

TEST_F(View3dWindows, GeometryViewerCameraFollowsTheMouseAndTheWindowStaysPut) {
    GeometryViewer* viewer = open<GeometryViewer>(kGroupGeometry, kPyramid);
    ASSERT_NE(viewer, nullptr);
    const Rect frame = viewer->frame();
    const OrbitCamera first = viewer->camera();
    const Rect view = viewer->client();
    const int32_t cx = view.left + view.width() / 2, cy = view.top + view.height() / 2;
    int32_t wheel = 0;

    // A left drag on the view orbits; the window stays where it was.
    dragWith(*ui_, 0, {}, cx, cy, cx + 60, cy + 20);
    EXPECT_EQ(viewer->frame(), frame);
    EXPECT_NEAR(viewer->camera().yaw(), 2 * M_PI - 60 * kOrbitRadiansPerPixel, 1e-9);
    EXPECT_NEAR(viewer->camera().pitch(), -20 * kOrbitRadiansPerPixel, 1e-9);
    EXPECT_TRUE(viewer->camera().target() == first.target());
    // Home: the first view again.
    viewer->setFocus(kFocusProgram);
    ui_->key(kKeyHome);
    EXPECT_TRUE(viewer->camera().target() == first.target());
    EXPECT_EQ(viewer->camera().yaw(), first.yaw());
    EXPECT_EQ(viewer->camera().pitch(), first.pitch());
    EXPECT_EQ(viewer->camera().distance(), first.distance());

    // A click, or a press that moves a pixel or two, turns nothing.
    dragWith(*ui_, 0, {}, cx, cy, cx + 2, cy - 1);
    EXPECT_EQ(viewer->camera().yaw(), first.yaw());

    // A middle drag, and a left drag with Shift, pan: the target's point follows the pointer.
    for (auto [button, keys] :
         {std::pair{2, std::vector<int32_t>{}}, std::pair{0, std::vector<int32_t>{kKeyShift}}}) {
        SCOPED_TRACE(button);
        ui_->key(kKeyHome);
        dragWith(*ui_, button, keys, cx, cy, cx + 50, cy - 30);
        EXPECT_EQ(viewer->camera().yaw(), first.yaw());
        const std::optional<Vec3> at =
            onScreen(view, viewer->camera().viewMatrix(), viewer->perspective(), first.target());
        ASSERT_TRUE(at);
        EXPECT_NEAR(at->x, cx + 50, 1e-6);
        EXPECT_NEAR(at->y, cy - 30, 1e-6);
    }
    EXPECT_EQ(viewer->frame(), frame);

    // The wheel zooms towards the point of the model under the pointer, which stays there.
    ui_->key(kKeyHome);
    const int32_t px = cx + 40, py = cy + 30;
    const std::optional<Vec3> point = viewer->pickAt(px, py);
    ASSERT_TRUE(point);
    turnWheel(*ui_, wheel, px, py, 2);
    EXPECT_NEAR(viewer->camera().distance(), first.distance() * 0.64, 1e-9);
    const std::optional<Vec3> at =
        onScreen(view, viewer->camera().viewMatrix(), viewer->perspective(), *point);
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->x, px + 0.5, 0.01);
    EXPECT_NEAR(at->y, py + 0.5, 0.01);
    EXPECT_NEAR(viewer->farPlane(), 2 * viewer->camera().distance(), 1e-9);
    // Far out it stops where the model still shows: eight times its diagonal.
    for (int i = 0; i < 40; ++i)
        turnWheel(*ui_, wheel, px, py, -1);
    EXPECT_NEAR(viewer->camera().distance(), 8 * std::sqrt(41.0), 1e-6);

    // A double-click on the model centres the target there; beside it nothing moves.
    ui_->key(kKeyHome);
    const std::optional<Vec3> centre = viewer->pickAt(px, py);
    ASSERT_TRUE(centre);
    ui_->doubleClickAt(px, py);
    EXPECT_NEAR(length(viewer->camera().target() - *centre), 0, 1e-9);
    EXPECT_EQ(viewer->camera().distance(), first.distance());
    ui_->key(kKeyHome);
    ASSERT_FALSE(viewer->pickAt(view.left + 5, view.bottom - 5));
    ui_->doubleClickAt(view.left + 5, view.bottom - 5);
    EXPECT_TRUE(viewer->camera().target() == first.target());
    EXPECT_EQ(viewer->frame(), frame);
}

TEST_F(View3dWindows, GeometryExportSaysWhyNothingOrNotEverythingWasWritten) {
    GeometryViewer* viewer = open<GeometryViewer>(kGroupGeometry, kPyramid);
    ASSERT_NE(viewer, nullptr);
    // A folder that cannot be written: every file fails, and the user is told.
    test::TempFolder out("geometry-export");
    fs::create_directories(out.path() + "locked");
    fs::permissions(out.path() + "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const bool canWriteAnyway = ::access((out.path() + "locked").c_str(), W_OK) == 0; // root
    if (!canWriteAnyway) {
        ui_->answer("OK");
        EXPECT_FALSE(viewer->exportLightWaveTo(out.path() + "locked/"));
        ASSERT_EQ(ui_->boxes.size(), 1u);
        EXPECT_EQ(ui_->boxes[0].title, "Error");
        EXPECT_NE(ui_->boxes[0].text.find("could not be written"), std::string::npos);
    }
    // A good folder: the model and both images of each material.
    const size_t boxes = ui_->boxes.size();
    EXPECT_TRUE(viewer->exportLightWaveTo(out.path()));
    EXPECT_EQ(ui_->boxes.size(), boxes);
    EXPECT_TRUE(fs::exists(out.path() + "sample pyramid.lwo"));
    EXPECT_TRUE(fs::exists(out.path() + "pyramid base_alpha.bmp"));

    // A model whose collection reference is missing shows untextured but exports nothing,
    // and says so.
    Geometry lost;
    lost.collectionReference = makeTagCode("none");
    lost.materials = {{"skin", 0}};
    lost.vertices = {{{0, 0, 0}}, {{512, 0, 0}}, {{0, 512, 0}}};
    GeometryTriangleRecord triangle = {};
    triangle.opacity = 65535;
    triangle.corners[1].vertex = 1;
    triangle.corners[2].vertex = 2;
    lost.triangles = {triangle};
    TagHeader header;
    sanitizeTagName("lost textures", header);
    prepareTagFileHeader(header, kGroupGeometry, makeTagCode("lost"));
    std::string error;
    ASSERT_TRUE(writeTagFileBytes(game_ + "local/geometries/lost textures", header,
                                  writeGeometry(lost), error))
        << error;
    codexProcessLocalChanges(true);
    GeometryViewer* untextured = open<GeometryViewer>(kGroupGeometry, makeTagCode("lost"));
    ASSERT_NE(untextured, nullptr);
    EXPECT_EQ(untextured->model().triangles.size(), 1u);
    test::TempFolder empty("geometry-export-none");
    ui_->answer("OK");
    EXPECT_FALSE(untextured->exportLightWaveTo(empty.path()));
    ASSERT_EQ(ui_->boxes.size(), boxes + 1);
    EXPECT_NE(ui_->boxes.back().text.find("was not exported"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(empty.path()));
}

// ---- The terrain camera ----

TEST(TerrainCamera, KeysMoveTurnAndTiltItWithinItsLimits) {
    struct Case {
        const char* name;
        TerrainKeys keys;
        int steps;
        double x, z, yaw, pitch, height;
    };
    TerrainKeys forward, back, turn, tiltUp, tiltDown, closer, none;
    forward.forward = true;
    back.back = true;
    turn.turnLeft = true;
    tiltUp.pitchUp = true;
    tiltDown.pitchDown = true;
    closer.closer = true;
    const double s = std::sin(-135 * M_PI / 180), c = std::cos(-135 * M_PI / 180);
    const Case cases[] = {
        // W moves half a spacing along (s, -c) per step.
        {"forward", forward, 4, 4 * 0.5 * s, -4 * 0.5 * c, 135, -27, 50},
        {"back", back, 2, -2 * 0.5 * s, 2 * 0.5 * c, 135, -27, 50},
        // The yaw wraps into 0..360.
        {"turn", turn, 120, 0, 0, 15, -27, 50},
        // The pitch never reaches level or straight down.
        {"tilt up", tiltUp, 100, 0, 0, 135, -1, 50},
        {"tilt down", tiltDown, 100, 0, 0, 135, -89, 50},
        {"closer", closer, 1, s, -c, 135, -27, 50 - std::sin(27 * M_PI / 180)},
        {"nothing", none, 10, 0, 0, 135, -27, 50},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TerrainCamera camera;
        bool moved = false;
        for (int i = 0; i < k.steps; ++i)
            moved = camera.step(k.keys) || moved;
        EXPECT_EQ(moved, k.keys.any());
        EXPECT_NEAR(camera.x, k.x, 1e-9);
        EXPECT_NEAR(camera.z, k.z, 1e-9);
        EXPECT_NEAR(camera.yaw, k.yaw, 1e-9);
        EXPECT_NEAR(camera.pitch, k.pitch, 1e-9);
        EXPECT_NEAR(camera.height, k.height, 1e-9);
        EXPECT_TRUE(std::isfinite(camera.orbitDistance()));
        EXPECT_TRUE(isFinite(camera.eye()) && isFinite(camera.forward()));
    }
}

TEST(TerrainCamera, OrbitingKeepsThePointLookedAt) {
    TerrainCamera camera;
    // The point on the camera's level at the orbit distance in front of it.
    auto lookedAt = [&] {
        const double yaw = -camera.yaw * M_PI / 180, d = camera.orbitDistance();
        return Vec3{camera.x + std::sin(yaw) * d, 0, camera.z - std::cos(yaw) * d};
    };
    const Vec3 before = lookedAt();
    TerrainKeys orbit;
    orbit.orbitRight = true;
    for (int i = 0; i < 45; ++i)
        camera.step(orbit);
    EXPECT_NEAR(camera.yaw, 225, 1e-9);
    const Vec3 after = lookedAt();
    EXPECT_NEAR(after.x, before.x, 1e-6);
    EXPECT_NEAR(after.z, before.z, 1e-6);
}

// A 64 x 64 terrain (in spacings) with hills up to 14 high, a valley 6 deep and a plateau
// along one edge: rough enough that a camera high over a low part could look past it all.
struct TestTerrain {
    static constexpr uint32_t kSide = 64;
    std::vector<float> heights;
    TestTerrain() {
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                heights.push_back(float(7 + 7 * std::sin(x * 0.2) * std::cos(y * 0.15) -
                                        (x > 20 && x < 30 ? 13 : 0) + (y > 56 ? 10 : 0)));
    }
    HeightGrid grid() const { return {kSide, kSide, heights}; }
};

// The terrain is in view: the camera keeps to its region, and in a 672 x 472 view (the
// editor's) the ground nearest the target (the grid's point nearest it across, at the
// ground's height there) shows, in front of the eye.
::testing::AssertionResult terrainInView(const TerrainCamera& camera, const CameraRegion& region,
                                         const HeightGrid& grid) {
    const double d = camera.distance;
    if (!(d >= region.minDistance - 1e-9 && d <= region.maxDistance + 1e-9))
        return ::testing::AssertionFailure() << "distance " << d;
    const Vec3 target = camera.target();
    const Vec3 off = target - clampToBox(target, region.box);
    const double margin = region.marginPerDistance * d;
    if (std::fabs(off.x) > margin + 1e-6 || std::fabs(off.z) > margin + 1e-6)
        return ::testing::AssertionFailure() << "target beyond the terrain";
    // The grid's x runs the other way in the world; bilinear between the four vertices.
    const double gx = std::clamp(-target.x, 0.0, double(grid.width - 1));
    const double gz = std::clamp(target.z, 0.0, double(grid.depth - 1));
    const uint32_t x0 = std::min(uint32_t(gx), grid.width - 2);
    const uint32_t z0 = std::min(uint32_t(gz), grid.depth - 2);
    const double fx = gx - x0, fz = gz - z0;
    const double h =
        (grid.heightAt(x0, z0) * (1 - fx) + grid.heightAt(x0 + 1, z0) * fx) * (1 - fz) +
        (grid.heightAt(x0, z0 + 1) * (1 - fx) + grid.heightAt(x0 + 1, z0 + 1) * fx) * fz;
    const Vec3 ground{-gx, h, gz};
    const Perspective p = cameraPerspective(camera.orbit(), 672, 472, 0.5, 4096, 60);
    const std::optional<Vec3> at = projectToView(camera.viewMatrix(), p.matrix(), 672, 472, ground);
    if (!at || at->z <= 0 || at->z >= 1 || at->x < 0 || at->x > 672 || at->y < 0 || at->y > 472)
        return ::testing::AssertionFailure()
               << "the ground at " << gx << ", " << gz << " shows at " << (at ? at->x : NAN) << ", "
               << (at ? at->y : NAN) << "; eye " << camera.x << ", " << camera.height << ", "
               << camera.z << " yaw " << camera.yaw << " pitch " << camera.pitch << " distance "
               << d;
    return ::testing::AssertionSuccess();
}

TEST(TerrainCamera, KeysHeldLongNeverTakeTheTerrainOutOfView) {
    const TestTerrain terrain;
    const HeightGrid grid = terrain.grid();
    const CameraRegion region = terrainRegion(grid, 60);
    auto keys = [](const char* letters) {
        TerrainKeys k;
        for (const char* c = letters; *c; ++c)
            switch (*c) {
            case 'X':
                k.right = true;
                break;
            case 'Z':
                k.left = true;
                break;
            case 'W':
                k.forward = true;
                break;
            case 'S':
                k.back = true;
                break;
            case 'A':
                k.turnLeft = true;
                break;
            case 'D':
                k.turnRight = true;
                break;
            case 'Q':
                k.orbitLeft = true;
                break;
            case 'E':
                k.orbitRight = true;
                break;
            case 'C':
                k.closer = true;
                break;
            case 'V':
                k.farther = true;
                break;
            case 'O':
                k.pitchUp = true;
                break;
            case 'P':
                k.pitchDown = true;
                break;
            }
        return k;
    };
    struct Hold {
        const char* keys;
        int steps; // sixtieths of a second
    };
    struct Case {
        const char* name;
        std::vector<Hold> holds;
    };
    const Case cases[] = {
        // What once took the terrain away for good.
        {"Q, then V, P and E", {{"Q", 600}, {"V", 3000}, {"P", 300}, {"E", 900}}},
        {"V a minute", {{"V", 3600}}},
        {"C a minute", {{"C", 3600}}},
        {"O then V", {{"O", 200}, {"V", 2000}}},
        {"level and close over the valley", {{"O", 200}, {"C", 600}, {"W", 600}, {"A", 90}}},
        {"W off the edge", {{"W", 3000}}},
        {"S and D", {{"SD", 3000}}},
        {"Z and A, then X and E", {{"ZA", 1500}, {"XE", 1500}}},
        {"every key", {{"XZWSADQECVOP", 1000}}},
        {"P, C, then turning", {{"P", 200}, {"C", 300}, {"QW", 2000}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TerrainCamera camera;
        camera.keepInside(region, &grid);
        ASSERT_TRUE(terrainInView(camera, region, grid));
        int step = 0;
        for (const Hold& hold : k.holds)
            for (int i = 0; i < hold.steps; ++i, ++step) {
                if (camera.step(keys(hold.keys)))
                    camera.keepInside(region, &grid);
                ASSERT_TRUE(terrainInView(camera, region, grid))
                    << "holding " << hold.keys << ", step " << step;
            }
    }
}

TEST(TerrainCamera, TheFirstViewStaysAsItIsAndTheOrbitFormMatches) {
    const TestTerrain terrain;
    const HeightGrid grid = terrain.grid();
    // Its target is where its view meets the level 0.
    TerrainCamera first;
    EXPECT_NEAR(first.target().y, 0, 1e-9);
    EXPECT_NEAR(first.orbitDistance(), 50 / std::tan(27 * M_PI / 180), 1e-9);
    // Over a terrain it already sees, keeping inside changes nothing, not a bit.
    TerrainCamera kept = first;
    EXPECT_FALSE(kept.keepInside(terrainRegion(grid, 60), &grid));
    EXPECT_EQ(kept.x, first.x);
    EXPECT_EQ(kept.z, first.z);
    EXPECT_EQ(kept.height, first.height);
    EXPECT_EQ(kept.distance, first.distance);
    // The orbit form has the same eye, view and target.
    TerrainCamera camera;
    camera.x = -20;
    camera.z = 31;
    camera.height = 17;
    camera.yaw = 250;
    camera.pitch = -41;
    camera.distance = 23;
    const OrbitCamera orbit = camera.orbit();
    EXPECT_NEAR(length(orbit.eye() - camera.eye()), 0, 1e-9);
    EXPECT_NEAR(length(orbit.target() - camera.target()), 0, 1e-9);
    EXPECT_NEAR(dot(orbit.forward(), camera.forward()), 1, 1e-12);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(orbit.viewMatrix()[i], camera.viewMatrix()[i], 1e-9) << i;
    TerrainCamera back;
    back.setOrbit(orbit);
    EXPECT_NEAR(back.yaw, 250, 1e-9);
    EXPECT_NEAR(back.pitch, -41, 1e-9);
    EXPECT_NEAR(back.distance, 23, 1e-9);
    EXPECT_NEAR(length(back.eye() - camera.eye()), 0, 1e-9);
    // A tiny grid still lets the first camera be.
    const std::vector<float> flat(4, 0.f);
    const CameraRegion small = terrainRegion({2, 2, flat}, 60);
    EXPECT_GE(small.maxDistance, 2 * first.distance);
}

// ---- Detail map editor ----

TEST_F(View3dWindows, DetailMapEditorOpensTheSampleMeshWithItsMap) {
    DetailMapEditor* editor = open<DetailMapEditor>(kGroupMesh, kHills);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->frame(), rectXYWH(64, 64, 672, 472));
    EXPECT_TRUE(editor->hasMap());
    EXPECT_TRUE(editor->toolActive());
    EXPECT_TRUE(editor->detailTextures());
    EXPECT_FALSE(editor->highlighting());
    EXPECT_FALSE(editor->isModified());
    EXPECT_EQ(editor->blackChunks(), 0);
    EXPECT_EQ(editor->collectionName(), "hills landscape");
    EXPECT_TRUE(editor->paletteList()->isVisible());
    EXPECT_EQ(editor->paletteList()->client().width(), kBrushListWidth);
    EXPECT_EQ(editor->paletteList()->client().right, editor->client().right);
    // Rows: described entries with their tag, entries without a texture.
    EXPECT_EQ(editor->paletteRowText(1), " 001 ~ |igrass|p (grass detail)");
    EXPECT_EQ(editor->paletteRowText(2), " 002 ~ |irock|p (rock detail)");
    EXPECT_EQ(editor->paletteRowText(3), " 003 ~ <no tag>");
    const std::string info = editor->infoText();
    EXPECT_EQ(info.rfind("Mesh Dimensions: 2 x 2\nMesh Chunks: ", 0), 0u) << info;
    EXPECT_NE(info.find("Detail Textures: ON\nHighlighting: OFF\nBrush Shape: Round\n"),
              std::string::npos)
        << info;
}

TEST_F(View3dWindows, MediaAnimationRedrawsOnlyTheWaterThirtyTimesASecond) {
    DetailMapEditor* editor = open<DetailMapEditor>(kGroupMesh, kHills);
    ASSERT_NE(editor, nullptr);
    editor->setFocus(kFocusProgram);
    ui_->settle();
    ui_->step();
    const Rect water = editor->mediaScreenRect();
    ASSERT_FALSE(water.empty()) << "the sample mesh shows water";
    EXPECT_TRUE(editor->client().containsRect(water));
    EXPECT_LT(water.width() * water.height() * 4,
              editor->client().width() * editor->client().height());
    const double never = std::numeric_limits<double>::infinity();
    EXPECT_EQ(nextStepTime(), never) << "at rest nothing is asked for";

    ui_->key(kKeyF1 + 5);
    ASSERT_TRUE(editor->mediaAnimation());
    frameStep();
    int changes = 0;
    for (int i = 0; i < 60; ++i) { // a second in sixtieths
        ui_->advance(1.0 / 60);
        if (frameStep()) {
            ++changes;
            for (const Rect& r : lastDrawnRects())
                EXPECT_TRUE(water.containsRect(r)) << "step " << i;
        }
        // The loop rests until the waves next change (a step due at once, when the clock
        // rounded a sixtieth down, takes the camera's step it missed).
        EXPECT_GT(nextStepTime(), ui_->now - 1e-9);
        EXPECT_LE(nextStepTime(), ui_->now + 2.0 / 60 + 1e-9);
    }
    EXPECT_GE(changes, 28);
    EXPECT_LE(changes, 31);

    ui_->key(kKeyF1 + 5);
    EXPECT_FALSE(editor->mediaAnimation());
    ui_->advance(1);
    frameStep();
    frameStep();
    EXPECT_EQ(nextStepTime(), never) << "stopped, it rests";
}

TEST_F(View3dWindows, DetailMapKeysToggleTheViewAndTheCameraMovesOnlyWithTheKeyboard) {
    DetailMapEditor* editor = open<DetailMapEditor>(kGroupMesh, kHills);
    ASSERT_NE(editor, nullptr);
    editor->setFocus(kFocusProgram);
    struct Toggle {
        int32_t key;
        bool (DetailMapEditor::*state)() const;
    } toggles[] = {{'`', &DetailMapEditor::showInfo},
                   {kKeyF1, &DetailMapEditor::wireframe},
                   {kKeyF1 + 1, &DetailMapEditor::detailTextures},
                   {kKeyF1 + 2, &DetailMapEditor::highlighting},
                   {kKeyF1 + 5, &DetailMapEditor::mediaAnimation},
                   {kKeyF4, &DetailMapEditor::roundBrush},
                   {kKeyF1 + 4, &DetailMapEditor::vertexMode}};
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.key);
        const bool before = (editor->*t.state)();
        ui_->key(t.key);
        EXPECT_NE((editor->*t.state)(), before);
        ui_->key(t.key);
        EXPECT_EQ((editor->*t.state)(), before);
    }
    // Tab hides and shows the palette list; the brush radius keys clamp.
    ui_->key(kKeyTab);
    EXPECT_FALSE(editor->paletteList()->isVisible());
    ui_->key(kKeyTab);
    EXPECT_TRUE(editor->paletteList()->isVisible());
    editor->setFocus(kFocusProgram);
    for (int i = 0; i < 60; ++i)
        ui_->key(']');
    EXPECT_DOUBLE_EQ(editor->brushRadius(), 10.0);
    EXPECT_FALSE(editor->isModified());

    // Holding W moves the camera, about 0.5 a sixtieth of a second.
    const double x0 = editor->camera().x;
    ui_->keyDown('W');
    for (int i = 0; i < 30; ++i) {
        ui_->advance(1.0 / 60);
        ui_->step();
    }
    ui_->keyUp('W');
    const double moved = std::fabs(editor->camera().x - x0);
    EXPECT_GT(moved, 5);
    EXPECT_LT(moved, 15);

    // With the keyboard in another window, W moves nothing here.
    Widget* other = test::makeWindow();
    other->setVisible(true);
    other->addFlags(kFocusable);
    other->setFocus(kFocusProgram);
    ASSERT_FALSE(editor->isAncestorOf(focusWidget()));
    const TerrainCamera before = editor->camera();
    ui_->keyDown('W');
    for (int i = 0; i < 30; ++i) {
        ui_->advance(1.0 / 60);
        ui_->step();
    }
    ui_->keyUp('W');
    EXPECT_EQ(editor->camera().x, before.x);
    EXPECT_EQ(editor->camera().z, before.z);
}

TEST_F(View3dWindows, DetailMapCameraByTheMouseNeverPaints) {
    DetailMapEditor* editor = open<DetailMapEditor>(kGroupMesh, kHills);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->toolActive());
    editor->setFocus(kFocusProgram);
    const TerrainCamera first = editor->camera();
    const DetailMap map = editor->detailMap();
    auto mapUnchanged = [&] {
        return editor->detailMap().vertex == map.vertex &&
               editor->detailMap().triangle == map.triangle && !editor->isModified();
    };
    auto atFirstView = [&] {
        const TerrainCamera& c = editor->camera();
        return c.x == first.x && c.z == first.z && c.height == first.height && c.yaw == first.yaw &&
               c.pitch == first.pitch && c.distance == first.distance;
    };
    const Rect view = editor->client();
    int32_t wheel = 0;
    // Low in the view, where the terrain is (the palette list covers the right).
    const int32_t x0 = view.left + 200, y0 = view.top + view.height() * 85 / 100;
    ASSERT_TRUE(editor->pickAt(x0, y0));

    // A right drag, and a left drag with Alt, orbit about the target: no menu, no paint.
    for (auto [button, keys] :
         {std::pair{1, std::vector<int32_t>{}}, std::pair{0, std::vector<int32_t>{kKeyAlt}}}) {
        SCOPED_TRACE(button);
        const Vec3 target = editor->camera().target();
        dragWith(*ui_, button, keys, x0, y0, x0 + 64, y0 - 20);
        EXPECT_TRUE(ui_->menus.empty());
        EXPECT_TRUE(mapUnchanged());
        EXPECT_NEAR(length(editor->camera().target() - target), 0, 1e-6);
        EXPECT_FALSE(atFirstView());
        // Home: the first view again, exactly.
        ui_->key(kKeyHome);
        EXPECT_TRUE(atFirstView());
    }
    // A right click without a drag opens the context menu; "Reset View" is its last item.
    dragWith(*ui_, 1, {}, x0, y0, x0 + 80, y0);
    ui_->choose("Reset View");
    ui_->clickAt(x0, y0, 1);
    ASSERT_EQ(ui_->menus.size(), 1u);
    EXPECT_EQ(ui_->menus[0].back().label, "Reset View");
    EXPECT_TRUE(atFirstView());

    // A middle drag pans over the ground: the point grabbed stays under the pointer.
    const std::optional<Vec3> grabbed = editor->pointAt(x0, y0);
    ASSERT_TRUE(grabbed);
    dragWith(*ui_, 2, {}, x0, y0, x0 + 30, y0 - 40);
    std::optional<Vec3> at =
        onScreen(view, editor->camera().viewMatrix(), editor->perspective(), *grabbed);
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->x, x0 + 30.5, 0.05);
    EXPECT_NEAR(at->y, y0 - 40 + 0.5, 0.05);
    EXPECT_EQ(editor->camera().pitch, first.pitch);
    EXPECT_TRUE(mapUnchanged());

    // The wheel zooms towards the ground under the pointer, which stays there; with
    // Control it sizes the brush instead.
    ui_->key(kKeyHome);
    const std::optional<Vec3> point = editor->pointAt(x0, y0);
    ASSERT_TRUE(point);
    turnWheel(*ui_, wheel, x0, y0, 1);
    EXPECT_NEAR(editor->camera().distance, first.distance * 0.8, 1e-9);
    at = onScreen(view, editor->camera().viewMatrix(), editor->perspective(), *point);
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->x, x0 + 0.5, 0.05);
    EXPECT_NEAR(at->y, y0 + 0.5, 0.05);
    const double radius = editor->brushRadius();
    const TerrainCamera zoomed = editor->camera();
    ui_->keyDown(kKeyControl);
    turnWheel(*ui_, wheel, x0, y0, -2);
    ui_->keyUp(kKeyControl);
    EXPECT_NEAR(editor->brushRadius(), radius + 0.4, 1e-9);
    EXPECT_EQ(editor->camera().distance, zoomed.distance);
    // However far the wheel turns, the terrain stays in view.
    for (int i = 0; i < 60; ++i)
        turnWheel(*ui_, wheel, x0, y0, -1);
    EXPECT_DOUBLE_EQ(editor->camera().distance, editor->cameraRegion().maxDistance);
    int onTerrain = 0;
    for (int32_t y = view.top; y < view.bottom; y += 8)
        for (int32_t x = view.left; x < view.right - kBrushListWidth; x += 8)
            onTerrain += editor->pickAt(x, y).has_value();
    EXPECT_GT(onTerrain, 100);

    // A double-click centres the target on the ground there; what its first click painted
    // is taken back.
    ui_->key(kKeyHome);
    const std::optional<GridPick> pick = editor->pickAt(x0, y0);
    ASSERT_TRUE(pick);
    editor->selectEntry(3);
    ui_->doubleClickAt(x0, y0);
    EXPECT_TRUE(mapUnchanged());
    EXPECT_FALSE(editor->editing().canUndo());
    EXPECT_NEAR(
        length(editor->camera().target() - Vec3{-pick->point.x, pick->point.y, pick->point.z}), 0,
        1e-6);
    // A single click still paints (the view's centre is on the terrain now).
    const int32_t mx = view.left + view.width() / 2, my = view.top + view.height() / 2;
    ASSERT_TRUE(editor->pickAt(mx, my));
    ui_->clickAt(mx, my);
    EXPECT_FALSE(mapUnchanged());
    ui_->key('Z', kModControl);
    EXPECT_TRUE(mapUnchanged());

    // Without the tool there is nothing to paint: the left button orbits.
    ui_->key(kKeyHome);
    editor->runCommand(DetailMapCommand::NoTool);
    dragWith(*ui_, 0, {}, x0, y0, x0 - 50, y0);
    EXPECT_FALSE(atFirstView());
    EXPECT_TRUE(mapUnchanged());
}

TEST_F(View3dWindows, DetailMapContextMenuAndPaletteClicks) {
    DetailMapEditor* editor = open<DetailMapEditor>(kGroupMesh, kHills);
    ASSERT_NE(editor, nullptr);
    ui_->choose("Toggle Wireframe (f1)");
    ui_->clickAt(editor->client().left + 100, editor->client().top + 200, 1);
    EXPECT_TRUE(editor->wireframe());
    ASSERT_EQ(ui_->menus.size(), 1u);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Switch Tool", true},
        {"-", true},
        {"New Detail Map (From Terrain)", true},
        {"New Detail Map (Blank)", true},
        {"Import Vertex Detail", true},
        {"Export Vertex Detail", true},
        {"Import Triangle Detail", true},
        {"Export Triangle Detail", true},
        {"Import Highlight CLUT", true},
        {"-", true},
        {"Toggle Info (~)", true},
        {"Toggle Palette (tab)", true},
        {"Toggle Wireframe (f1)", true},
        {"Toggle Detail Textures (f2)", true},
        {"Toggle Texture Highlighting (f3)", true},
        {"Toggle Brush Shape (f4)", true},
        {"Toggle Triangle Mode (f5)", true},
        {"Toggle Media Animation (f6)", true},
        {"-", true},
        {"Reset View", true},
    };
    ASSERT_EQ(ui_->menus[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ui_->menus[0][i].label, expected[i].first);
        if (expected[i].first != "-") {
            EXPECT_EQ(ui_->menus[0][i].enabled, expected[i].second) << expected[i].first;
        }
    }
    // "Switch Tool" ticks the active tool.
    const auto ticks = [&](size_t menu) {
        std::vector<std::pair<std::string, bool>> out;
        for (const test::SeenMenuItem& item : ui_->menus[menu][0].submenu)
            out.push_back({item.label, item.checked});
        return out;
    };
    // A map that loaded starts with its tool; each command moves the tick.
    ASSERT_TRUE(editor->toolActive());
    EXPECT_EQ(ticks(0), (std::vector<std::pair<std::string, bool>>{{"No Tool", false},
                                                                   {"Detail Map Tool", true}}));
    editor->runCommand(DetailMapCommand::NoTool);
    ASSERT_FALSE(editor->toolActive());
    ui_->choose("");
    ui_->clickAt(editor->client().left + 100, editor->client().top + 200, 1);
    ASSERT_EQ(ui_->menus.size(), 2u);
    EXPECT_EQ(ticks(1), (std::vector<std::pair<std::string, bool>>{{"No Tool", true},
                                                                   {"Detail Map Tool", false}}));
    editor->runCommand(DetailMapCommand::DetailMapTool);

    // Palette rows: a click selects; Shift-click protects and Control-click highlights
    // without changing the selection.
    RowView* list = editor->paletteList();
    list->relayout();
    const Rect row2 = list->rowRect(2);
    ASSERT_FALSE(row2.empty());
    ui_->clickAt(row2.left + 40, row2.top + 2);
    EXPECT_EQ(editor->currentEntry(), 2);
    const Rect row1 = list->rowRect(1);
    ui_->keyDown(kKeyShift);
    ui_->clickAt(row1.left + 40, row1.top + 2);
    ui_->keyUp(kKeyShift);
    EXPECT_TRUE(editor->detailMap().palette[1].isProtected);
    EXPECT_EQ(editor->currentEntry(), 2);
    ui_->keyDown(kKeyControl);
    ui_->clickAt(row1.left + 40, row1.top + 2);
    ui_->keyUp(kKeyControl);
    EXPECT_TRUE(editor->detailMap().palette[1].highlighted);
    EXPECT_EQ(editor->currentEntry(), 2);
    // Clearing a row (Delete or Backspace) takes its texture away and marks the editor
    // modified.
    for (const auto& [key, index] : {std::pair{kKeyDelete, 2}, std::pair{kKeyBackspace, 1}}) {
        SCOPED_TRACE(key);
        editor->setModified(false);
        editor->selectEntry(index);
        list->setFocus(kFocusProgram);
        ui_->key(key);
        EXPECT_EQ(editor->detailMap().palette[size_t(index)].textureId, kNoDetailTexture);
        EXPECT_EQ(editor->paletteRowText(index),
                  (index == 1 ? " 001" : " 002") + std::string(" ~ <no tag>"));
        EXPECT_TRUE(editor->isModified());
    }
}

TEST_F(View3dWindows, DetailTextureAttributesDialogEditsAnEntry) {
    DetailMapEditor* editor = open<DetailMapEditor>(kGroupMesh, kHills);
    ASSERT_NE(editor, nullptr);
    // Entry 0 is reserved: only its highlight colour (the platform chooser) may change.
    ui_->answer("OK");
    editor->editEntry(0);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Message");
    EXPECT_EQ(ui_->boxes[0].text, "Index 0 is reserved, but you can edit the highlight color.");
    EXPECT_FALSE(editor->isModified());

    // Entry 2: the dialog lists "<no tag>" then every detail texture, the entry's own
    // selected; a new description (cut to 31 characters) and "<no tag>" are taken on OK.
    std::vector<std::string> rows;
    std::string selected;
    ui_->script([&] {
        auto* dialog = dynamic_cast<OkCancelDialog*>(topModal());
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->title(), "Edit Detail Texture Attributes");
        ListView* list = nullptr;
        TextField* field = nullptr;
        for (Widget* w = dialog->firstChild(); w; w = w->nextSibling()) {
            list = list ? list : dynamic_cast<ListView*>(w);
            field = field ? field : dynamic_cast<TextField*>(w);
        }
        ASSERT_TRUE(list && field);
        for (ListItem* item = list->firstItem(); item; item = item->next)
            rows.push_back(item->label);
        selected = list->selection().empty() ? "" : list->selection().front()->label;
        field->setText("a description far longer than thirty-one characters");
        list->selectItem(list->firstItem(), false);
        dialog->press(1);
    });
    editor->editEntry(2);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "<no tag>");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "rock detail"), rows.end());
    EXPECT_EQ(selected, "rock detail");
    EXPECT_EQ(editor->detailMap().palette[2].textureId, kNoDetailTexture);
    EXPECT_EQ(editor->detailMap().palette[2].description, "a description far longer than t");
    EXPECT_TRUE(editor->isModified());
    EXPECT_EQ(editor->paletteRowText(2), " 002 ~ <no tag>");
}

TEST_F(View3dWindows, DetailMapSavesItsTagAsVersion2) {
    const std::string path = game_ + "local/detail maps/sample hills";
    ASSERT_TRUE(fs::exists(path));
    DetailMapEditor* editor = open<DetailMapEditor>(kGroupMesh, kHills);
    ASSERT_NE(editor, nullptr);
    const DetailMap loaded = editor->detailMap();
    EXPECT_EQ(editor->save(), 1);
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(path, header, payload, error)) << error;
    EXPECT_EQ(header.version, kDetailMapVersion);
    DetailMap again;
    HighlightTable table{};
    ASSERT_TRUE(readDetailMap(payload.data(), payload.size(), header.version, again, table, error));
    EXPECT_EQ(again.vertex, loaded.vertex);
    EXPECT_EQ(again.triangle, loaded.triangle);
    EXPECT_EQ(again.palette, loaded.palette);
}

TEST_F(View3dWindows, AMeshWithoutItsLandscapeFailsAndOneWithoutBitmapsShowsBlackChunks) {
    auto writeMeshTag = [&](const char* name, SubgroupId id, SubgroupId landscape, uint32_t width,
                            uint32_t height) {
        Mesh mesh;
        mesh.landscapeCollection = landscape;
        mesh.mediaType = kNoSubgroupId;
        mesh.width = width;
        mesh.height = height;
        mesh.cells.resize(size_t(width) * height);
        TagHeader header;
        sanitizeTagName(name, header);
        prepareTagFileHeader(header, kGroupMesh, id);
        header.version = kMeshVersion;
        std::string error;
        ASSERT_TRUE(
            writeTagFileBytes(game_ + "local/meshes/" + name, header, writeMesh(mesh), error))
            << error;
    };
    // No landscape collection of that id: the mesh does not open.
    writeMeshTag("no landscape", makeTagCode("nols"), makeTagCode("gone"), 32, 32);
    // A mesh of 64 x 96 vertices over the 8 bitmaps of the hills landscape: its last two
    // chunks have no bitmaps and are black, nothing is read out of bounds.
    writeMeshTag("tall hills", makeTagCode("tall"), kHills, 64, 96);
    codexProcessLocalChanges(true);
    ui_->answer("OK");
    EXPECT_EQ(open<DetailMapEditor>(kGroupMesh, makeTagCode("nols")), nullptr);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Error");

    DetailMapEditor* editor = open<DetailMapEditor>(kGroupMesh, makeTagCode("tall"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->blackChunks(), 2);
    // Its detail map tag (of the hills, 64 x 64) has another size: the mesh opens without.
    EXPECT_FALSE(editor->hasMap());
    EXPECT_FALSE(editor->toolActive());
    EXPECT_FALSE(editor->paletteList()->isVisible());
}

TEST_F(View3dWindows, ACancelledReplaceOfADetailMapOfAnotherSizeSavesNothingAndSaysNothing) {
    // A mesh of 64 x 96 vertices whose landscape's detail map (the hills', 64 x 64) has
    // another size: saving a new map asks before replacing it.
    Mesh mesh;
    mesh.landscapeCollection = kHills;
    mesh.mediaType = kNoSubgroupId;
    mesh.width = 64;
    mesh.height = 96;
    mesh.cells.resize(size_t(mesh.width) * mesh.height);
    TagHeader header;
    sanitizeTagName("tall hills", header);
    prepareTagFileHeader(header, kGroupMesh, makeTagCode("tall"));
    header.version = kMeshVersion;
    std::string error;
    ASSERT_TRUE(
        writeTagFileBytes(game_ + "local/meshes/tall hills", header, writeMesh(mesh), error))
        << error;
    codexProcessLocalChanges(true);
    const std::string dmapPath = game_ + "local/detail maps/sample hills";
    const std::vector<uint8_t> before = test::readFileBytes(dmapPath);
    DetailMapEditor* editor = open<DetailMapEditor>(kGroupMesh, makeTagCode("tall"));
    ASSERT_NE(editor, nullptr);
    editor->runCommand(DetailMapCommand::NewBlank);
    ASSERT_TRUE(editor->isModified());

    // Cancel: no failure box, nothing written, the window still holds unsaved changes.
    ui_->answer("Cancel");
    EXPECT_EQ(editor->saveCommand(), 0);
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Replace?");
    EXPECT_EQ(test::readFileBytes(dmapPath), before);
    EXPECT_TRUE(editor->isModified());

    // Replace: the map of the mesh's size takes the tag's place.
    ui_->answer("Replace");
    EXPECT_EQ(editor->saveCommand(), 1);
    EXPECT_EQ(ui_->boxes.size(), 2u);
    EXPECT_FALSE(editor->isModified());
    TagHeader saved;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(readTagFileBytes(dmapPath, saved, payload, error)) << error;
    DetailMap map;
    HighlightTable table{};
    ASSERT_TRUE(readDetailMap(payload.data(), payload.size(), saved.version, map, table, error));
    EXPECT_EQ(map.width, 64u);
    EXPECT_EQ(map.height, 96u);
}

// ---- Painting ----

// The detail map editor on the sample hills, its camera looking almost straight down on
// the middle of the mesh, and entry 3 (no texture, not in the sample map) as the brush.
class DetailPainting : public View3dWindows {
  protected:
    void SetUp() override {
        View3dWindows::SetUp();
        if (IsSkipped())
            return;
        editor_ = open<DetailMapEditor>(kGroupMesh, kHills);
        ASSERT_NE(editor_, nullptr);
        test::aimAtMeshMiddle(editor_);
        editor_->selectEntry(3);
        editor_->setFocus(kFocusProgram);
        original_ = editor_->detailMap();
    }
    std::pair<int32_t, int32_t> screenOf(double gx, double gy) {
        return test::screenOfVertex(editor_, gx, gy);
    }
    void stroke(double x0, double y0, double x1, double y1, int32_t mods = 0) {
        test::strokeOnView(*ui_, editor_, x0, y0, x1, y1, mods != 0);
    }
    bool mapsEqual(const DetailMap& a, const DetailMap& b) {
        return a.vertex == b.vertex && a.triangle == b.triangle && a.layers == b.layers;
    }

    DetailMapEditor* editor_ = nullptr;
    DetailMap original_;
};

TEST_F(DetailPainting, AStrokePaintsAlongThePointerAndUndoesAndRedoesAsOneAction) {
    stroke(20, 20, 40, 20);
    DetailMap& map = editor_->editing().map();
    // Every vertex on the way, also between the pointer's samples, took entry 3.
    for (uint32_t x = 20; x <= 40; ++x)
        EXPECT_EQ(map.vertexAt(x, 20), 3) << x;
    EXPECT_NE(map.vertexAt(20, 25), 3);
    EXPECT_TRUE(editor_->isModified());
    EXPECT_FALSE(editor_->editing().strokeActive());
    const DetailMap painted = map;
    EXPECT_EQ(painted.shadowVertex, painted.vertex);

    ui_->key('Z', kModControl);
    EXPECT_TRUE(mapsEqual(editor_->detailMap(), original_));
    // Back to the map as loaded: nothing to save.
    EXPECT_FALSE(editor_->isModified());
    ui_->key('Z', kModControl); // nothing more to undo
    EXPECT_TRUE(mapsEqual(editor_->detailMap(), original_));
    ui_->key('Y', kModControl);
    EXPECT_TRUE(mapsEqual(editor_->detailMap(), painted));

    // Control+Z while the button is held does nothing to the stroke under way.
    const auto [ax, ay] = screenOf(20, 40);
    const auto [bx, by] = screenOf(30, 40);
    ui_->pressAt(ax, ay);
    ui_->moveTo(bx, by);
    ui_->step();
    ui_->key('Z', kModControl);
    ui_->releaseAt(bx, by);
    EXPECT_EQ(editor_->editing().map().vertexAt(25, 40), 3);
    ui_->key('Z', kModControl);
    EXPECT_TRUE(mapsEqual(editor_->detailMap(), painted));

    // Pressed beyond the mesh's edge, the stroke begins where the pointer meets it.
    const Rect view = editor_->client();
    ASSERT_FALSE(editor_->pickAt(view.left + 2, view.top + 2));
    const auto [cx, cy] = screenOf(20, 50);
    const auto [dx, dy] = screenOf(30, 50);
    ui_->pressAt(view.left + 2, view.top + 2);
    EXPECT_FALSE(editor_->editing().strokeActive());
    ui_->moveTo(cx, cy);
    ui_->step();
    ui_->moveTo(dx, dy);
    ui_->step();
    ui_->releaseAt(dx, dy);
    EXPECT_EQ(editor_->editing().map().vertexAt(25, 50), 3);
    EXPECT_NE(editor_->editing().map().vertexAt(10, 50), 3);
    ui_->key('Z', kModControl);
    EXPECT_TRUE(mapsEqual(editor_->detailMap(), painted));
}

TEST_F(DetailPainting, AProtectedEntrySurvivesAStrokeUnlessItStartedWithShift) {
    // The row at (20..40, 20) holds entries 1 and 2 of the sample; protect both.
    editor_->toggleProtected(1);
    editor_->toggleProtected(2);
    const struct {
        int32_t mods;
        bool painted;
    } cases[] = {{0, false}, {kModShift, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mods);
        stroke(20, 20, 40, 20, c.mods);
        EXPECT_EQ(editor_->editing().map().vertexAt(30, 20) == 3, c.painted);
        EXPECT_EQ(editor_->editing().lastStrokeShift(), c.mods != 0);
    }
}

TEST_F(DetailPainting, AltClickFillsOnceInTheCurrentModeAndUndoGivesTheMapBack) {
    for (const bool triangles : {false, true}) {
        SCOPED_TRACE(triangles);
        if (triangles)
            ui_->key(kKeyF1 + 4);
        EXPECT_EQ(editor_->vertexMode(), !triangles);
        const auto [x, y] = screenOf(32, 31);
        // What the data's fill makes of the same map from the same point.
        DetailMapEditing expected;
        expected.setMap(editor_->detailMap());
        ui_->keyDown(kKeyAlt);
        ui_->clickAt(x, y);
        ui_->keyUp(kKeyAlt);
        ASSERT_TRUE(editor_->brushOnMesh());
        const DetailChange change =
            expected.fill(editor_->brushX(), editor_->brushY(),
                          triangles ? DetailGrid::Triangle : DetailGrid::Vertex, 3, false);
        EXPECT_TRUE(change.changed());
        EXPECT_TRUE(mapsEqual(editor_->detailMap(), expected.map()));
        EXPECT_EQ(editor_->editing().history().size(), 1u);
        ui_->key('Z', kModControl);
        EXPECT_TRUE(mapsEqual(editor_->detailMap(), original_));
        editor_->editing().history().clear();
    }
}

TEST_F(DetailPainting, NewBlankMapClearsTheMapAndTheFlagsAndKeepsTheEntries) {
    editor_->toggleProtected(1);
    editor_->toggleHighlighted(2);
    stroke(20, 20, 40, 20);
    ui_->choose("New Detail Map (Blank)");
    ui_->clickAt(editor_->client().left + 100, editor_->client().top + 200, 1);
    const DetailMap& map = editor_->detailMap();
    EXPECT_TRUE(std::all_of(map.vertex.begin(), map.vertex.end(), [](uint8_t v) { return !v; }));
    EXPECT_TRUE(
        std::all_of(map.triangle.begin(), map.triangle.end(), [](uint8_t v) { return !v; }));
    EXPECT_EQ(map.shadowVertex, map.vertex);
    for (size_t i = 0; i < map.palette.size(); ++i) {
        EXPECT_FALSE(map.palette[i].isProtected || map.palette[i].highlighted) << i;
        EXPECT_EQ(map.palette[i].textureId, original_.palette[i].textureId) << i;
    }
    EXPECT_EQ(editor_->paletteRowText(1), " 001 ~ |igrass|p (grass detail)");
    EXPECT_TRUE(editor_->isModified());
    EXPECT_TRUE(editor_->toolActive());
    // The new map is one step after the stroke: undone, the stroke's map is back.
    EXPECT_EQ(editor_->editing().history().size(), 2u);
    ui_->key('Z', kModControl);
    EXPECT_FALSE(mapsEqual(editor_->detailMap(), original_));
    ui_->key('Z', kModControl);
    EXPECT_TRUE(mapsEqual(editor_->detailMap(), original_));
    EXPECT_FALSE(editor_->isModified());
}

TEST_F(DetailPainting, SavingWithoutADetailMapTagMakesOneNamedAfterTheLandscapeOrAFreeName) {
    // No detail map tag for the hills (the sample archive holds one too, and a local copy
    // of everything else in it); a file of the landscape's name that is another tag's.
    editor_->close(0);
    processDeletions();
    const std::string folder = game_ + "local/detail maps/";
    fs::remove(folder + "sample hills");
    fs::remove(game_ + "tags/sample media");
    const std::string other = game_ + "local/geometries/sample pyramid";
    fs::copy_file(other, folder + "hills landscape");
    codexReloadFolder(game_);
    editor_ = open<DetailMapEditor>(kGroupMesh, kHills);
    ASSERT_NE(editor_, nullptr);
    EXPECT_FALSE(editor_->hasMap());
    EXPECT_FALSE(editor_->commandEnabled(DetailMapCommand::DetailMapTool));
    editor_->runCommand(DetailMapCommand::NewBlank);
    EXPECT_TRUE(editor_->hasMap() && editor_->toolActive() && editor_->detailTextures());
    EXPECT_TRUE(editor_->paletteList()->isVisible());
    EXPECT_EQ(editor_->saveCommand(), 1);
    EXPECT_FALSE(editor_->isModified());
    // The other tag's file is as it was; the map went to a free name beside it.
    EXPECT_EQ(test::readFileBytes(folder + "hills landscape"), test::readFileBytes(other));
    std::vector<std::string> names;
    for (const auto& file : fs::directory_iterator(folder))
        names.push_back(file.path().filename().string());
    ASSERT_EQ(names.size(), 2u);
    const std::string made = names[0] == "hills landscape" ? names[1] : names[0];
    EXPECT_EQ(made.rfind("hills landscape", 0), 0u) << made;
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(folder + made, header, payload, error)) << error;
    EXPECT_EQ(header.version, kDetailMapVersion);
    EXPECT_EQ(header.subgroupId, kHills);
}

} // namespace
} // namespace kel
