// The 3D view's drawing half under a real OpenGL context (Mesa under Xvfb): the view stays
// inside its rectangle, what the camera looks at lands where the arithmetic says, and the
// 2D state around it is restored.
#include "platform/window.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/view3dgl.h"

#include <gtest/gtest.h>
#include <vector>

namespace kel {
namespace {

constexpr int kWidth = 640, kHeight = 480;

class GlEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(platform::initPlatform()) << platform::error();
        ASSERT_TRUE(platform::openWindow(kWidth, kHeight, 32, "kel_ui_view3d_gl_tests"))
            << platform::error();
        initGraphics();
        setDefaultGlState();
    }
    void TearDown() override { platform::terminatePlatform(); }
};

// The pixel at (x, y), y counted from the top.
std::array<uint8_t, 4> pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

TEST(View3dDrawing, ASquareAtTheTargetLandsInsideTheViewRectOnly) {
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1); // the desktop around the view: blue
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const Rect rect = rectXYWH(100, 50, 400, 300);
    OrbitCamera camera;
    camera.setDistance(10);
    camera.setAngles(0.3, -0.4);
    Perspective perspective = cameraPerspective(camera, rect.width(), rect.height(), 1, 100);
    // A red square 4 across at the target, facing the camera; a green one behind it,
    // wider, which only shows around it.
    DisplayList squares;
    EXPECT_FALSE(squares.recorded());
    squares.beginRecording();
    auto square = [&](double half, double back, float r, float g) {
        Vec3 right = camera.right() * half, up = camera.up() * half;
        Vec3 centre = camera.target() + camera.forward() * back;
        glColor4f(r, g, 0, 1);
        glBegin(GL_QUADS);
        for (Vec3 v :
             {centre - right - up, centre + right - up, centre + right + up, centre - right + up})
            glVertex3d(v.x, v.y, v.z);
        glEnd();
    };
    square(2, 0, 1, 0);
    square(4, 1, 0, 1);
    squares.endRecording();
    EXPECT_TRUE(squares.recorded());

    const GLboolean depthTestBefore = glIsEnabled(GL_DEPTH_TEST);
    GLint depthFuncBefore = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFuncBefore);
    const float black[4] = {0, 0, 0, 1};
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    beginView3d(rect, kHeight, perspective.matrix(), camera.viewMatrix(), black);
    squares.draw();
    endView3d();

    // The target projects to the centre of the rect; the square's corner where the
    // arithmetic puts it.
    EXPECT_EQ(pixel(300, 200), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    auto corner =
        projectToView(camera.viewMatrix(), perspective.matrix(), rect.width(), rect.height(),
                      camera.target() + camera.right() * 2 + camera.up() * 2);
    ASSERT_TRUE(corner);
    int cx = rect.left + int(corner->x), cy = rect.top + int(corner->y);
    EXPECT_EQ(pixel(cx - 3, cy + 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(cx + 3, cy - 3), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // Inside the rect but off the squares: the view's own clear colour; outside: untouched.
    EXPECT_EQ(pixel(rect.left + 2, rect.top + 2), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(rect.left - 2, rect.top + 2), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(rect.right + 1, 200), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(300, rect.bottom + 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));

    // The 2D state is back: no scissor, the depth test as it was, the full viewport.
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), depthTestBefore);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, depthFuncBefore);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(viewport[3], kHeight);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace kel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new kel::GlEnvironment);
    return RUN_ALL_TESTS();
}
