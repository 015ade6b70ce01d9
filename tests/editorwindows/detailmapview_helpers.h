// Painting on the detail map editor's view by synthetic events, shared by the tests of its
// view and of its commands: a camera straight above the sample mesh "sample hills", where
// a vertex shows on the screen, and a stroke of the left button between two vertices.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>

#include "editors/windows/detailmapeditor.h"
#include "tests/support/uiharness.h"
#include "ui/view3d.h"

namespace kel::test {

// Looks straight down on the middle of a 64 x 64 mesh, close enough to tell vertices apart.
inline void aimAtMeshMiddle(DetailMapEditor* editor) {
    editor->camera().x = -32;
    editor->camera().z = 32;
    editor->camera().height = 60;
    editor->camera().pitch = -89;
    // Its target where the view meets the level 0, as the first camera's.
    editor->camera().distance = 60 / std::sin(89 * M_PI / 180);
}

// Where vertex (gx, gy) shows on the screen, checked by picking it back.
inline std::pair<int32_t, int32_t> screenOfVertex(DetailMapEditor* editor, double gx, double gy) {
    const Rect view = editor->client();
    const Vec3 world{-gx, editor->mesh().drawnHeight(uint32_t(gx), uint32_t(gy)) / 512.0, gy};
    const std::optional<Vec3> at =
        projectToView(editor->camera().viewMatrix(), editor->perspective().matrix(), view.width(),
                      view.height(), world);
    EXPECT_TRUE(at.has_value());
    if (!at)
        return {0, 0};
    const int32_t x = view.left + int32_t(at->x), y = view.top + int32_t(at->y);
    const std::optional<GridPick> pick = editor->pickAt(x, y);
    EXPECT_TRUE(pick && std::fabs(pick->point.x - gx) < 0.5 && std::fabs(pick->point.z - gy) < 0.5)
        << gx << ", " << gy;
    return {x, y};
}

// A stroke with the left button from one vertex to another, through two moves; Shift held
// at the press when shift is set.
inline void strokeOnView(UiHarness& ui, DetailMapEditor* editor, double x0, double y0, double x1,
                         double y1, bool shift = false) {
    const auto [ax, ay] = screenOfVertex(editor, x0, y0);
    const auto [mx, my] = screenOfVertex(editor, (x0 + x1) / 2, (y0 + y1) / 2);
    const auto [bx, by] = screenOfVertex(editor, x1, y1);
    if (shift)
        ui.keyDown(kKeyShift);
    ui.pressAt(ax, ay);
    if (shift)
        ui.keyUp(kKeyShift);
    ui.moveTo(mx, my);
    ui.step();
    ui.moveTo(bx, by);
    ui.step();
    ui.releaseAt(bx, by);
}

} // namespace kel::test
