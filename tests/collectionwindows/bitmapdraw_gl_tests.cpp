// Drawing collection bitmaps for real: Mesa under a private X server (the ctest wrapper
// starts it), the shared texture's tiles drawn and the frame read back.
#include <gtest/gtest.h>

#include "collections/huechange.h"
#include "collections/windows/bitmapdraw.h"
#include "collections/windows/collectioneditor.h"
#include "collections/windows/sequenceviewer.h"
#include "platform/window.h"
#include "tests/support/uiharness.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/repaint.h"
#include "ui/root.h"

#include <vector>

namespace kel {
namespace {

constexpr int kWidth = 1024, kHeight = 768;

class GlEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(platform::initPlatform()) << platform::error();
        ASSERT_TRUE(platform::openWindow(kWidth, kHeight, 32, "bitmapdraw_gl_tests"))
            << platform::error();
        initGraphics();
        setDefaultGlState();
    }
    void TearDown() override { platform::terminatePlatform(); }
};

// The back buffer's pixel at (x, y) from the top-left, RGB.
std::vector<uint8_t> pixelAt(int x, int y) {
    std::vector<uint8_t> rgba(4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return {rgba[0], rgba[1], rgba[2]};
}

void clearScreen() {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// A 600 x 2 paletted bitmap (wider than one 512-pixel tile): column c holds index 2 + c
// % 3 in row 0 and index 5 in row 1, except a transparent pixel at (599, 1).
Collection& sample(CollectionBitmap*& wide) {
    static Collection c;
    const uint8_t colours[][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {90, 90, 90}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            c.palette[size_t((2 + i) * 3 + k)] = colours[i][k];
    std::vector<uint8_t> pixels;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 600; ++column) {
            const bool hole = row == 1 && column == 599;
            pixels.push_back(hole ? 0 : 255);
            pixels.push_back(uint8_t(row == 0 ? 2 + column % 3 : 5));
        }
    wide = c.addBitmap("wide", 0, 600, 2, 2, std::move(pixels));
    return c;
}

TEST(BitmapDrawing, TilesMirrorsAndNearestFilteringLandOnExactPixels) {
    test::UiHarness ui({.width = kWidth, .height = kHeight, .drawing = true});
    CollectionBitmap* wide = nullptr;
    Collection& c = sample(wide);
    ASSERT_NE(wide, nullptr);
    // Each bitmap pixel becomes a 1 x 4 block (600 x 2 into 600 x 8); rows 0-3 are
    // bitmap row 0.
    struct Case {
        uint32_t mirror;
        int x, y;                 // screen pixel inside the target at (100, 100)
        std::vector<uint8_t> rgb; // expected
    };
    const Case cases[] = {
        {0, 100, 100, {200, 0, 0}},                 // column 0, first tile
        {0, 101, 103, {0, 200, 0}},                 // column 1, still row 0
        {0, 100 + 515, 101, {0, 0, 200}},           // column 515 (2 + 515 % 3), second tile
        {0, 100 + 598, 106, {90, 90, 90}},          // row 1
        {0, 100 + 599, 106, {0, 0, 0}},             // the transparent pixel
        {kMirrorHorizontal, 100, 100, {0, 0, 200}}, // column 599 shows first: 599 % 3 = 2
        {kMirrorHorizontal, 100, 106, {0, 0, 0}},   // and its transparent pixel
        {kMirrorVertical, 100, 100, {90, 90, 90}},  // row 1 on top
        {kMirrorVertical, 100, 106, {200, 0, 0}},
    };
    for (const Case& k : cases) {
        clearScreen();
        ASSERT_TRUE(beginDrawRect(rectXYWH(0, 0, kWidth, kHeight)));
        drawCollectionBitmap(c, *wide, rectXYWH(100, 100, 600, 8), k.mirror);
        endDraw();
        glFinish();
        EXPECT_EQ(pixelAt(k.x, k.y), k.rgb)
            << "mirror " << k.mirror << " at " << k.x << ", " << k.y;
    }
}

TEST(BitmapDrawing, GreyscaleIsInvertedAndHueChangesRecolour) {
    test::UiHarness ui({.width = kWidth, .height = kHeight, .drawing = true});
    Collection c;
    CollectionBitmap* shadow = c.addBitmap("shade", kBitmapGreyscale, 1, 1, 2, {255, 40});
    CollectionBitmap* cyan = c.addBitmap("cyan", 0, 1, 1, 2, {255, 7});
    c.palette[7 * 3] = 40; // cyan: inside the new hue change's range of hues
    c.palette[7 * 3 + 1] = 200;
    c.palette[7 * 3 + 2] = 200;
    HueChange* hue = c.newHueChange("team");
    hue->tail[0] = 1; // applied
    hue->replacement[2] = 200 * 256;
    const std::array<uint8_t, 768> preview = previewPalette(c);
    ASSERT_NE(preview[7 * 3 + 1], c.palette[7 * 3 + 1]) << "the hue change must recolour";
    clearScreen();
    ASSERT_TRUE(beginDrawRect(rectXYWH(0, 0, kWidth, kHeight)));
    drawCollectionBitmap(c, *shadow, rectXYWH(10, 10, 8, 8), 0);
    drawCollectionBitmap(c, *cyan, rectXYWH(30, 10, 8, 8), 0);
    endDraw();
    glFinish();
    EXPECT_EQ(pixelAt(12, 12), (std::vector<uint8_t>{215, 215, 215}));
    EXPECT_EQ(pixelAt(32, 12),
              (std::vector<uint8_t>{preview[7 * 3], preview[7 * 3 + 1], preview[7 * 3 + 2]}));
}

// The sequence viewer's layers drawn for real at 200%: a 4 x 4 red bitmap with its
// registration point at (2, 2) and key point at (0, 3), a 2 x 2 shadow five times
// enlarged, on the black background. Each point read back tells which layer is on top.
TEST(ViewerDrawing, LayersLandInOrderAndFollowTheHueChanges) {
    test::UiHarness ui({.width = kWidth, .height = kHeight, .skin = true, .drawing = true});
    auto* editor = static_cast<CollectionEditor*>(makeCollectionEditor(nullptr));
    Collection& c = editor->collection();
    c.palette[2 * 3] = 200; // index 2: red
    CollectionBitmap* red = c.addBitmap("red", 0, 4, 4, 2, std::vector<uint8_t>(32, 255));
    for (size_t i = 1; i < 32; i += 2)
        red->pixels[i] = 2;
    CollectionBitmap* shade =
        c.addBitmap("shade", kBitmapGreyscale, 2, 2, 2, {255, 40, 255, 40, 255, 40, 255, 40});
    Sequence* s = c.newSequence("walk");
    FrameView& view = s->frames[0].views[0];
    view.bitmap = red;
    view.record.regX = view.record.regY = 2;
    view.record.keyX = 0;
    view.record.keyY = 3;
    s->frames[0].shadow.bitmap = shade;
    editor->refreshPages();
    openSequenceViewer(*editor, 0, 0, 0);
    SequenceViewer* viewer = nullptr;
    for (Widget* w = rootOf(0)->firstChild(); w; w = w->nextSibling())
        if (auto* v = dynamic_cast<SequenceViewer*>(w))
            viewer = v;
    ASSERT_NE(viewer, nullptr);
    viewer->setZoom(200);
    viewer->setBackground(0);
    viewer->setOption(ViewerOption::Origin, true);
    auto frame = [] {
        requestFullRedraw();
        render();
        glFinish();
    };
    frame();
    const int x = int(viewer->canvas()->referenceX()), y = int(viewer->canvas()->referenceY());
    // The bitmap spans x - 4 ... x + 3 (B = reference - registration x 2).
    struct Case {
        const char* what;
        int dx, dy;
        std::vector<uint8_t> rgb;
    };
    const Case cases[] = {
        {"registration point over the bitmap", 0, 0, {0, 170, 0}},
        {"its grey border", 2, 0, {90, 90, 90}},
        {"key point (B + (0, 6))", -4, 2, {255, 0, 0}},
        {"origin cross at B", -4, -4, {85, 85, 255}},
        {"bitmap over the shadow", 3, 3, {200, 0, 0}},
        {"shadow beyond the bitmap (grey 255 - 40)", 12, 12, {215, 215, 215}},
        {"selection box's left edge at half opacity", -40, 10, {128, 128, 0}},
        {"background", -60, 60, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        const std::vector<uint8_t> seen = pixelAt(x + k.dx, y + k.dy);
        ASSERT_EQ(seen.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(seen[i], k.rgb[i], 1) << k.what << " channel " << i;
    }
    // A hue change reported by a page shows at the next frame.
    HueChange* hue = c.newHueChange("team");
    hue->startHue = 0;
    hue->endHue = 65535;
    hue->tail[0] = 1;
    hue->replacement[2] = 255 * 256; // blue
    editor->collectionChanged(nullptr, CollectionChange::HueChanges);
    frame();
    const std::array<uint8_t, 768> preview = previewPalette(c);
    ASSERT_NE((std::vector<uint8_t>{preview[6], preview[7], preview[8]}),
              (std::vector<uint8_t>{200, 0, 0}));
    EXPECT_EQ(pixelAt(x + 3, y + 3), (std::vector<uint8_t>{preview[6], preview[7], preview[8]}));
    editor->close(0);
    processDeletions();
}

} // namespace
} // namespace kel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new kel::GlEnvironment);
    return RUN_ALL_TESTS();
}
