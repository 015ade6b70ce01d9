/*
 * Drawing tests that run against one real GL window, opened once by GlEnvironment, which main
 * registers before any test runs. Each test builds a UiHarness with drawing on, then renders
 * either through frameStep or through an explicit beginDrawRect/endDraw pair. It reads the buffer
 * back with readScreen and checks pixels at known coordinates through at(). Some tests also save
 * PNG screenshots under the build directory with saveScreenshot. Tests that change global settings
 * (interface scale, device size, the non-power-of-two override, clip audit, trace sink, overlay,
 * overview) set them back at their end, so later tests start from the defaults.
 */
#include <gtest/gtest.h>

// Drawing tests: a real OpenGL context (Mesa under Xvfb, started by the ctest wrapper),
// frames rendered by the toolkit and read back.
#include "platform/window.h"
#include "tests/support/command.h"
#include "tests/support/uiharness.h"
#include "ui/button.h"
#include "ui/clipaudit.h"
#include "ui/dispatch.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/imagetexture.h"
#include "ui/messagebox.h"
#include "ui/progresswindow.h"
#include "ui/rowmodel.h"
#include "ui/rowview.h"
#include "ui/scale.h"
#include "ui/skin.h"
#include "ui/testtrace.h"
#include "ui/textfield.h"
#include "ui/texturepack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace kel {
namespace {

using test::makeTitledWindow;
using test::UiHarness;

// Size of the one window and of every readScreen buffer; at() indexes with kWidth, so harness
// screens use this size, or this size divided by the interface scale.
constexpr int kWidth = 1024, kHeight = 768;

// Runs once around the whole test run; every test draws into the context this sets up and never
// opens its own.
class GlEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // A failure here stops setup, and platform::error() carries the reason into the test log.
        ASSERT_TRUE(platform::initPlatform()) << platform::error();
        ASSERT_TRUE(platform::openWindow(kWidth, kHeight, 32, "kel_ui_gl_tests"))
            << platform::error();
        // Graphics setup comes after the window is opened, and the default GL state is set last.
        initGraphics();
        setDefaultGlState();
    }
    // Shuts the platform down only after all tests have finished.
    void TearDown() override { platform::terminatePlatform(); }
};

// Pixels of the back buffer, rows top to bottom, RGBA.
std::vector<uint8_t> readScreen() {
    // Four bytes per pixel: 1024 x 768 x 4 = 3,145,728 bytes.
    std::vector<uint8_t> rows(size_t(kWidth) * kHeight * 4);
    // Rows come back with no padding between them, matching the plain row arithmetic used in the
    // flip below and in at().
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    // GL returns the bottom row first, so the rows still need reversing.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<uint8_t> flipped(rows.size());
    // Row y of the result takes GL row kHeight - 1 - y; for example, screen row 0 is GL row 767.
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(&rows[size_t(kHeight - 1 - y) * kWidth * 4], kWidth * 4,
                    &flipped[size_t(y) * kWidth * 4]);
    return flipped;
}

// Returns the RGBA bytes of pixel (x, y) in a readScreen buffer, with no bounds check; for
// example, (2, 1) is at byte (1 x 1024 + 2) x 4 = 4104.
const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) {
    return &px[(size_t(y) * kWidth + x) * 4];
}

// Writes the screen as PNG through ImageMagick (a tool we did not write), and checks
// that it reads the file back with the right size.
void saveScreenshot(const std::vector<uint8_t>& px, const std::string& name) {
    // KEL_BUILD_DIR comes from the build, so screenshots land beside the build output rather than
    // the working directory.
    const std::string dir = std::string(KEL_BUILD_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    const std::string raw = dir + "/" + name + ".rgba", png = dir + "/" + name + ".png";
    {
        // The inner scope closes the stream, so the raw file is complete before the converter
        // opens it.
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
    }
    // A raw file has no header, so size, depth and channel order are given on the command line;
    // dropping alpha makes the PNG opaque.
    const std::string convert = "convert -size " + std::to_string(kWidth) + "x" +
                                std::to_string(kHeight) + " -depth 8 rgba:'" + raw +
                                "' -alpha off '" + png + "'";
    const test::CommandResult converted = test::runCommand(convert);
    // In a void helper, ASSERT only leaves this function and records the failure; the calling test
    // goes on running.
    ASSERT_EQ(converted.status, 0) << converted.output;
    // The raw file is removed only after a successful conversion and kept otherwise.
    std::remove(raw.c_str());
    // identify prints "width height", which is parsed back to confirm the PNG has the screen's
    // size.
    const test::CommandResult id = test::runCommand("identify -format '%w %h' '" + png + "'");
    int w = 0, h = 0;
    EXPECT_EQ(std::sscanf(id.output.c_str(), "%d %d", &w, &h), 2) << id.output;
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
}

TEST(Drawing, EveryPieceDrawsPixelExactAtItsOwnSize) {
    std::string error;
    // The pack as loaded from disk serves as the reference pixels for every piece the skin draws.
    auto original = loadTexturePack(std::string(KEL_PROGRAM_DIR) + "/res/texturepack", error);
    ASSERT_TRUE(original) << error;
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    // The harness must have installed a skin, or drawPieceAt has nothing to draw from.
    ASSERT_TRUE(currentSkin());
    for (const TexturePiece& p : original->pieces) {
        // Scissoring is turned off first, so the clear covers the whole buffer whatever an earlier
        // draw left enabled.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Draws over the whole screen; each piece goes at (10, 10), its own size, with nothing
        // else drawn.
        ASSERT_TRUE(beginDrawRect(screenRect()));
        drawPieceAt(p.id, 10, 10);
        endDraw();
        const std::vector<uint8_t> px = readScreen();
        int worst = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* src = &p.pixels[(size_t(y) * p.width + x) * 4];
                const uint8_t* got = at(px, 10 + x, 10 + y);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(got[c]) - src[c] * src[3] / 255));
            }
        // A difference of up to 2 per channel allows for rounding in blending.
        EXPECT_LE(worst, 2) << "piece " << p.id;
    }
    // At least one texture page was bound while the pieces were drawn.
    EXPECT_GE(takePageBindCount(), 1);
}

// The same window drawn at scale 1 and at scale 2 (a screen of half as many units on the
// same framebuffer).
std::vector<uint8_t> drawScaledWindow(int scale, Rect& frame) {
    // Scale and device size are set before the harness exists, so it is built in units; at scale 2
    // it is 512 x 384 units on the 1024 x 768 framebuffer.
    setInterfaceScale(scale);
    setDeviceSize(kWidth, kHeight);
    std::vector<uint8_t> px;
    {
        UiHarness ui({.width = kWidth / scale,
                      .height = kHeight / scale,
                      .programFont = true,
                      .skin = true,
                      .drawing = true});
        // The same titled window with all three title buttons at the same unit rectangle for both
        // scales, so the two captures line up unit for unit.
        Widget* w = makeTitledWindow("Scaled Window", {40, 30, 400, 300},
                                     kCloseButton | kMaximiseButton | kMinimiseButton);
        // Passed back in units, so the caller can check that both scales laid the window out
        // identically.
        frame = w->frame();
        requestFullRedraw();
        // One frame must be drawn for the read to show the window.
        EXPECT_EQ(frameStep(), 1);
        // Read inside the scope, while the harness that drew the frame still exists.
        px = readScreen();
    }
    // Puts back scale 1 and device size 0 x 0, which the other tests draw with.
    setInterfaceScale(1);
    setDeviceSize(0, 0);
    return px;
}

TEST(Drawing, AtScaleTwoTheSkinIsTheScaleOneSkinEnlargedPixelForPixel) {
    Rect frame1, frame2;
    const std::vector<uint8_t> one = drawScaledWindow(1, frame1);
    const std::vector<uint8_t> two = drawScaledWindow(2, frame2);
    saveScreenshot(two, "ui-scale-2");
    ASSERT_EQ(frame1, frame2); // the same units
    // The title bar's buttons and the fill around them: skin only.
    const Rect buttons{frame1.right - 80, frame1.top, frame1.right, frame1.top + titleBarHeight()};
    int differing = 0;
    for (int y = buttons.top; y < buttons.bottom; ++y)
        for (int x = buttons.left; x < buttons.right; ++x)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    if (std::memcmp(at(one, x, y), at(two, 2 * x + i, 2 * y + j), 3) != 0)
                        ++differing;
    EXPECT_EQ(differing, 0);
    // The title text comes from the 24-pixel face: somewhere in it a 2 x 2 block of device
    // pixels is not of one colour, as an enlarged 12-pixel glyph would be.
    const Rect text{frame1.left + 4, frame1.top, frame1.left + 120, frame1.top + titleBarHeight()};
    // Counts units whose 2 x 2 device block has any pixel differing from its top-left one.
    int mixedBlocks = 0;
    for (int y = text.top; y < text.bottom; ++y)
        for (int x = text.left; x < text.right; ++x) {
            const uint8_t* a = at(two, 2 * x, 2 * y);
            if (std::memcmp(a, at(two, 2 * x + 1, 2 * y), 3) ||
                std::memcmp(a, at(two, 2 * x, 2 * y + 1), 3) ||
                std::memcmp(a, at(two, 2 * x + 1, 2 * y + 1), 3))
                ++mixedBlocks;
        }
    // More than 20 such blocks shows the text has detail finer than one unit.
    EXPECT_GT(mixedBlocks, 20);
}

TEST(Drawing, AtScaleTwoAnImageAtItsOwnSizeShowsEachPixelAsTwoByTwo) {
    setInterfaceScale(2);
    setDeviceSize(kWidth, kHeight);
    std::vector<uint8_t> px;
    // A 4 x 4 RGB image whose texels all differ; for example, texel 5 is (80, 175, 200).
    uint8_t texels[4 * 4 * 3];
    for (int i = 0; i < 16; ++i) {
        texels[i * 3] = uint8_t(i * 16);
        texels[i * 3 + 1] = uint8_t(255 - i * 16);
        texels[i * 3 + 2] = uint8_t((i % 3) * 100);
    }
    {
        UiHarness ui({.width = kWidth / 2,
                      .height = kHeight / 2,
                      .programFont = true,
                      .skin = true,
                      .drawing = true});
        Texture texture;
        texture.setImage(texels, Texture::kRgb, 4, 4, false, false);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(beginDrawRect(screenRect()));
        // Four units square at (10, 10) with the whole 4 x 4 source, which fills device pixels 20
        // to 27 on both axes.
        texture.drawTexture({10, 10, 14, 14}, {0, 0, 4, 4});
        endDraw();
        px = readScreen();
    }
    // Settings are restored before the checks, so a failed expectation does not leave scale 2 for
    // the next test.
    setInterfaceScale(1);
    setDeviceSize(0, 0);
    int differing = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (std::memcmp(at(px, 20 + x, 20 + y), &texels[((y / 2) * 4 + x / 2) * 3], 3) != 0)
                ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(Drawing, ASkinnedWindowShowsItsTitleBarTextAndShadow) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    Widget* w = makeTitledWindow("Demonstration Window", {120, 90, 620, 450});
    (void)w;
    // A second window overlapping the first and lowered behind it, so its title bar is drawn as
    // the inactive one.
    Widget* back = makeTitledWindow("Behind", {420, 300, 900, 660});
    back->lower();
    w->setFocus(kFocusProgram);
    requestFullRedraw();
    ASSERT_EQ(frameStep(), 1);
    const std::vector<uint8_t> px = readScreen();
    saveScreenshot(px, "ui-skinned-windows");
    // The title bar of the window with the keyboard is the active blue; the other is grey.
    const int b = borderWidth();
    // A point just inside the border and 12 pixels down, inside the focused window's title bar.
    const uint8_t* title = at(px, w->frame().left + b + 2, w->frame().top + b + 12);
    // Active means blue exceeds red by more than 40.
    EXPECT_GT(title[2], title[0] + 40);
    const uint8_t* grey = at(px, back->frame().right - 80, back->frame().top + b + 12);
    // Inactive means blue and red within 50 of each other, a grey.
    EXPECT_LT(std::abs(int(grey[2]) - grey[0]), 50);
    // The title text: light pixels inside the title bar's left part.
    int light = 0;
    // Scans 22 rows under the top border, from just past the left border to 200 pixels across the
    // frame, where the title text starts.
    for (int y = w->frame().top + b; y < w->frame().top + b + 22; ++y)
        for (int x = w->frame().left + b + 4; x < w->frame().left + 200; ++x)
            light += at(px, x, y)[0] > 200 && at(px, x, y)[2] > 200;
    EXPECT_GT(light, 40);
    // The client area is the light panel; the shadow darkens the desktop beside the frame.
    const uint8_t* client = at(px, w->client().left + 50, w->client().top + 50);
    EXPECT_GT(client[0], 180);
    // Desktop 60 pixels to the right of the frame against 2 pixels to its right, inside the
    // shadow; the shadow must be more than 10 darker in red.
    const uint8_t* desk = at(px, w->frame().right + 60, w->frame().top + 40);
    const uint8_t* shade = at(px, w->frame().right + 2, w->frame().top + 40);
    EXPECT_LT(shade[0] + 10, desk[0]);
}

TEST(Drawing, DirtyRectanglesAreScissored) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    Widget* w = makeTitledWindow("Scissor", {100, 100, 500, 400});
    requestFullRedraw();
    // A first full frame; the clear below then wipes it, so only what the next frame redraws can
    // appear.
    frameStep();
    // Paint the whole buffer red, then redraw one rectangle: only it changes.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const Rect r{w->client().left + 20, w->client().top + 20, w->client().left + 120,
                 w->client().top + 70};
    // Marks only r as dirty, so the next frame should draw inside r and leave everything else red.
    invalidateRect(r);
    ASSERT_EQ(frameStep(), 1);
    const std::vector<uint8_t> px = readScreen();
    // Green above 100 inside r can only come from the redrawn panel, since the red fill has green
    // 0.
    EXPECT_LT(at(px, r.left + 5, r.top + 5)[1], 255);
    EXPECT_GT(at(px, r.left + 5, r.top + 5)[1], 100); // panel, not red
    const uint8_t* outside = at(px, r.right + 5, r.top + 5);
    EXPECT_EQ(outside[0], 255);
    EXPECT_EQ(outside[1], 0);
    // The pixel just left of r, on its top row, still has green 0: the scissor begins exactly at
    // r.left.
    const uint8_t* before = at(px, r.left - 1, r.top);
    EXPECT_EQ(before[1], 0);
}

TEST(Drawing, TextAlignsInsideItsRectangle) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    struct Case {
        uint32_t flags;
        int expectLeft; // -1: check the right edge instead
    } cases[] = {{0, 200}, {kTextRight, -1}, {kTextCentre, 0}};
    for (const Case& c : cases) {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const Rect area{200, 100, 600, 130};
        ASSERT_TRUE(beginDrawRect(screenRect()));
        glColor4ub(255, 255, 255, 255);
        // Returns the drawn width, which must be over 40 pixels for this text.
        const int width = drawText(defaultFont(), "Kel |bHello", 0, c.flags, area);
        endDraw();
        EXPECT_GT(width, 40);
        const std::vector<uint8_t> px = readScreen();
        // Finds the leftmost and rightmost columns with red above 100 across the whole width in
        // the area's rows, so text drawn outside the area would still be found.
        int first = kWidth, last = -1;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (at(px, x, y)[0] > 100) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, 0);
        // Left: first within 2 of x 200. Right: last + 1 within 3 of x 600. Centred: the midpoint
        // within 3 of x 400.
        if (c.flags == 0)
            EXPECT_LE(std::abs(first - area.left), 2);
        else if (c.flags == kTextRight)
            EXPECT_LE(std::abs(last + 1 - area.right), 3);
        else
            EXPECT_LE(std::abs((first + last + 1) / 2 - (area.left + area.right) / 2), 3);
    }
    // The text draws above went through glyph rendering.
    EXPECT_GT(takeGlyphCount(), 0u);
}

TEST(Drawing, AFocusedTextFieldShowsItsCaretInTheTextColour) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    Widget* w = makeTitledWindow("Caret Window", {100, 100, 500, 300});
    auto* field = new TextField(w, kFieldText, kVisible | kEnabled);
    field->setFrame(rectXYWH(20, 20, 200, 24));
    auto* other = new TextField(w, kFieldText, kVisible | kEnabled);
    other->setFrame(rectXYWH(20, 60, 200, 24));
    // Empty fields: the only thing drawn inside a well is the caret of the focused one.
    const auto darkPixelsIn = [](const Rect& r) {
        const std::vector<uint8_t> px = readScreen();
        int dark = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                dark += at(px, x, y)[0] < 80 && at(px, x, y)[1] < 80 && at(px, x, y)[2] < 80;
        return dark;
    };
    // Focusing the other field first gives a baseline count for this field without a caret.
    other->setFocus(kFocusProgram);
    requestFullRedraw();
    ASSERT_EQ(frameStep(), 1);
    const int unfocused = darkPixelsIn(field->client());
    field->setFocus(kFocusProgram);
    ASSERT_TRUE(field->isFocused());
    requestFullRedraw();
    ASSERT_EQ(frameStep(), 1);
    saveScreenshot(readScreen(), "ui-text-caret");
    // The increase must be at least the line height less 2, about one caret line drawn top to
    // bottom.
    EXPECT_GE(darkPixelsIn(field->client()) - unfocused, field->lineHeight() - 2);
}

TEST(Drawing, WithoutABellARefusedKeyFlashesTheFieldInvertedForAMoment) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    // With the bell off, a refusal shows as a flash; beeps are still counted.
    ui.bellSounds = false;
    Widget* w = makeTitledWindow("Flash Window", {100, 100, 500, 300});
    auto* field = new TextField(w, kFieldUnsigned, kVisible | kEnabled);
    field->setFrame(rectXYWH(20, 20, 200, 24));
    field->setFocus(kFocusProgram);
    requestFullRedraw();
    ASSERT_EQ(frameStep(), 1);
    // A point 120 pixels into the empty field at mid height, away from any caret.
    const int x = field->client().left + 120,
              y = (field->client().top + field->client().bottom) / 2;
    EXPECT_GT(at(readScreen(), x, y)[0], 200) << "the light well";
    // An unsigned field refuses a letter.
    ui.type("x"); // not a digit: refused
    EXPECT_EQ(ui.beeps, 1);
    const std::vector<uint8_t> flashed = readScreen();
    saveScreenshot(flashed, "ui-refusal-flash");
    // No frameStep runs between typing and reading, so the inverted field must already be in the
    // buffer when ui.type returns.
    EXPECT_LT(at(flashed, x, y)[0], 55) << "inverted";
    // 20 pixels to the right of the field the panel stays light, so only the field inverts.
    EXPECT_GT(at(flashed, field->frame().right + 20, y)[0], 150) << "only the field";
    // After the flash time passes, the next frame draws the field normally again.
    ui.advance(kFlashSeconds);
    ASSERT_EQ(frameStep(), 1);
    EXPECT_GT(at(readScreen(), x, y)[0], 200) << "back to the light well";
}

TEST(Drawing, PiecesFromTwoPagesBindEachPageOncePerFlush) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    TexturePack pack;
    // Two 1000 x 600 pieces, each filled with the byte of its id; the test needs them on two
    // different pages.
    for (uint32_t id : {200u, 201u}) {
        TexturePiece p;
        p.id = id;
        p.width = 1000;
        p.height = 600;
        p.pixels.assign(size_t(p.width) * p.height * 4, uint8_t(id));
        pack.pieces.push_back(std::move(p));
    }
    buildPages(pack);
    ASSERT_EQ(pack.pages.size(), 2u);
    const TexturePiece& a = pack.pieces[0];
    const TexturePiece& b = pack.pieces[1];
    ASSERT_NE(a.page, b.page);
    ASSERT_TRUE(beginDrawRect(screenRect()));
    // Called once with the result dropped, so the counts below cover only these queues.
    takePageBindCount();
    for (int i = 0; i < 3; ++i) {
        queuePiece(pack, a, 0, 0, 10, 10, 0);
        queuePiece(pack, b, 20, 0, 10, 10, 0);
    }
    // Six queued pieces alternating between the two pages: with true, each page is bound once, two
    // binds in all.
    flushPieces(true);
    EXPECT_EQ(takePageBindCount(), 2);
    for (int i = 0; i < 3; ++i) {
        queuePiece(pack, a, 0, 0, 10, 10, 0);
        queuePiece(pack, b, 20, 0, 10, 10, 0);
    }
    // With false, the same alternating queue binds once per piece in queue order, six binds.
    flushPieces(false);
    EXPECT_EQ(takePageBindCount(), 6);
    // A full queue flushes itself: 65 pieces, two flushes.
    for (int i = 0; i < 65; ++i)
        queuePiece(pack, a, 0, 0, 4, 4, 0);
    // The self-flush bound page a once before any explicit flush.
    EXPECT_EQ(takePageBindCount(), 1);
    flushPieces(true);
    // The explicit flush binds once more for what the self-flush left queued.
    EXPECT_EQ(takePageBindCount(), 1);
    endDraw();
}

TEST(Drawing, WithoutNonPowerOfTwoTexturesAnImageIsRescaledAndDrawnAtItsSize) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    // Saves the real capability, so it can be put back at the end.
    const bool real = hasNonPowerOfTwo();
    // Forces the path for drivers without non-power-of-two textures.
    overrideNonPowerOfTwo(0);
    // 100 by 60: left half red, right half blue.
    std::vector<uint8_t> pixels(100 * 60 * 3);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            uint8_t* p = &pixels[(size_t(y) * 100 + x) * 3];
            p[0] = x < 50 ? 255 : 0;
            p[2] = x < 50 ? 0 : 255;
        }
    Texture t;
    t.setImage(pixels.data(), Texture::kRgb, 100, 60, false, false);
    // The texture was rescaled, yet it still reports its image size of 100 x 60.
    EXPECT_TRUE(t.rescaled);
    EXPECT_EQ(t.width, 100);
    EXPECT_EQ(t.height, 60);
    GLint w = 0, h = 0;
    t.bind();
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // In GL the texture is the next powers of two up: 128 x 64.
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(beginDrawRect(screenRect()));
    t.drawTexture({10, 10, 110, 70}, {0, 0, 100, 60});
    endDraw();
    const std::vector<uint8_t> px = readScreen();
    // Point (20, 40) lies in the left half of the image and must be red; (100, 40) is image column
    // 90, in the blue half.
    EXPECT_GT(at(px, 20, 40)[0], 200);
    EXPECT_GT(at(px, 100, 40)[2], 200);
    // Pixel 115 lies past the right edge at 110: the padded texture area is not drawn.
    EXPECT_LT(at(px, 115, 40)[2], 10); // nothing beyond its own size
    overrideNonPowerOfTwo(real ? 1 : 0);
}

TEST(Drawing, APalettedImageBecomesATextureThroughItsPalette) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    // 8 by 4: left half index 1 (green), right half index 200 (beyond the used entries:
    // the zeroed rest of the palette, black).
    Image image = Image::make(8, 4, PixelFormat::Paletted);
    image.paletteCount = 2;
    // Entry 1's green byte, with three bytes per entry, so index 1 is pure green.
    image.palette[3 + 1] = 255;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            image.pixels[y * 8 + x] = x < 4 ? 1 : 200;
    std::unique_ptr<Texture> t = imageToTexture(image);
    ASSERT_TRUE(t);
    glDisable(GL_SCISSOR_TEST);
    // A white background, so black in the result can only come from the texture.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(beginDrawRect(screenRect()));
    glColor4ub(255, 255, 255, 255);
    // Drawn ten times larger: each texel covers 10 x 10 screen pixels.
    t->drawTexture({0, 0, 80, 40}, {0, 0, 8, 4});
    endDraw();
    const std::vector<uint8_t> px = readScreen();
    // Pixel (10, 20) is texel (1, 2), index 1, green; pixel (70, 20) is texel (7, 2), index 200,
    // black.
    EXPECT_LT(at(px, 10, 20)[0], 10);
    EXPECT_GT(at(px, 10, 20)[1], 245);
    EXPECT_LT(at(px, 70, 20)[1], 10);

    Image broken = image;
    // One pixel fewer than 8 x 4: the conversion must refuse it and return no texture.
    broken.pixels.pop_back();
    EXPECT_FALSE(imageToTexture(broken));
}

TEST(Drawing, ADimmingModalDarkensWhatIsBehindItAndTheOverlayWrites) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    Widget* behind = makeTitledWindow("Behind", {50, 50, 450, 350});
    Widget* box = makeTitledWindow("Box", {500, 300, 800, 500});
    requestFullRedraw();
    ui.step();
    // Red of the behind window's panel before any modal is shown.
    const int before = at(readScreen(), behind->client().left + 40, behind->client().top + 40)[0];
    int during = -1, boxDuring = -1;
    // Runs before each pump of the modal loop; at pump 2 the dimmed frame is on screen, so it
    // samples both windows and ends the modal with 3.
    ui.beforePump = [&] {
        if (ui.pumps == 2) {
            const std::vector<uint8_t> px = readScreen();
            during = at(px, behind->client().left + 40, behind->client().top + 40)[0];
            boxDuring = at(px, box->client().left + 40, box->client().top + 40)[0];
            endModal(3);
        }
    };
    // runModal returns the value given to endModal.
    EXPECT_EQ(runModal(box, 4), 3);
    // Dimmed means below two thirds of the earlier red; for example, a panel of 240 must drop
    // below 160.
    EXPECT_LT(during, before * 2 / 3);
    // The modal box itself stays within 10 of the undimmed panel.
    EXPECT_GT(boxDuring, before - 10);
    // Cleared, so later steps in this test do not run the hook.
    ui.beforePump = nullptr;
    // The debug overlay: a dark strip with light text at the bottom.
    toggleDebugOverlay();
    ui.step();
    ui.step();
    const std::vector<uint8_t> px = readScreen();
    int light = 0;
    // The bottom 48 rows and left 300 columns, where the overlay's text is drawn.
    for (int y = kHeight - 48; y < kHeight; ++y)
        for (int x = 0; x < 300; ++x)
            light += at(px, x, y)[0] > 200;
    EXPECT_GT(light, 100);
    EXPECT_GE(framesRendered(), 1);
    // Turned back off, so the overlay does not appear in later tests.
    toggleDebugOverlay();
}

TEST(Drawing, TheOverviewLaysEveryWindowInsideLayerZero) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    std::vector<Widget*> windows;
    // Five 460 x 360 windows, each shifted 90 right and 60 down.
    for (int i = 0; i < 5; ++i) {
        const std::string title = "Window " + std::to_string(i + 1);
        windows.push_back(
            makeTitledWindow(title.c_str(), rectXYWH(40 + i * 90, 40 + i * 60, 460, 360)));
    }
    toggleOverview();
    ui.step();
    // Time is advanced between steps, so the overview's layout is in place when it is measured.
    ui.advance(0.5);
    ui.step();
    const Rect area = rootOf(0)->client();
    for (Widget* w : windows) {
        // Where the overview shows this window: inside layer 0's client area and narrower than the
        // window itself.
        const Rect r = overviewRectFor(w, w->frame());
        EXPECT_TRUE(area.containsRect(r)) << w->title();
        EXPECT_LT(r.width(), w->frame().width());
    }
    requestFullRedraw();
    ui.step();
    saveScreenshot(readScreen(), "ui-overview");
    // F10 leaves the overview in this test, again with time advanced before the check.
    ui.key(kKeyF10);
    ui.advance(0.5);
    ui.step();
    EXPECT_FALSE(overviewActive());
    // Outside the overview, the rectangle asked for comes back unchanged.
    EXPECT_EQ(overviewRectFor(windows[0], windows[0]->frame()), windows[0]->frame());
}

} // namespace
} // namespace kel

namespace kel {
namespace {

// Two rows of two cells, of the texts given.
struct TwoRows : IndexedRows {
    // Row-major texts: row index i, column c is cells[i x 2 + c].
    std::vector<std::string> cells;
    // IndexedRows(2) gives the model exactly two rows.
    explicit TwoRows(std::vector<std::string> texts) : IndexedRows(2), cells(std::move(texts)) {}
    // The row's label is its first cell.
    std::string label(RowId row) const override { return cellText(row, 0); }
    bool hasCells(RowId) const override { return true; }
    std::string cellText(RowId row, int32_t column) const override {
        // For example, row index 1, column 0 is cells[2].
        return cells[size_t(indexOf(row) * 2 + column)];
    }
};

TEST(Drawing, TheClipAuditNamesEveryTextDrawnShortOfItsWhole) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    std::set<std::string> lines;
    // Keeps only lines that begin with "clipped" and a tab; the set drops repeats of the same
    // report.
    setTestTraceSink([&](const std::string& line) {
        if (line.rfind("clipped\t", 0) == 0)
            lines.insert(line);
    });
    // Turned on before any window exists, so every text drawn in the frame is audited.
    setClipAudit(true);
    Widget* window = makeTitledWindow("Audited", {40, 40, 700, 500});
    // Long text in a 60-pixel button: expected to be reported.
    auto* narrow = new Button(kVisible | kEnabled, window, "Compare With Winner");
    narrow->setFrame(rectXYWH(8, 8, 60, 22));
    // "OK" in an 80-pixel button fits and must not be reported.
    auto* wide = new Button(kVisible | kEnabled, window, "OK");
    wide->setFrame(rectXYWH(80, 8, 80, 22));
    auto* shortLabel = new TextField(window, kFieldWrappingLabel, kVisible | kEnabled);
    shortLabel->setText("first line\nsecond line");
    // Four pixels shorter than its wrapped text needs, so the second line is cut.
    shortLabel->setFrame(rectXYWH(8, 40, 200, shortLabel->contentHeight(200) - 4));
    auto* label = new TextField(window, kFieldWrappingLabel, kVisible | kEnabled);
    label->setText("a label with room");
    // Eight pixels taller than needed, so it fits.
    label->setFrame(rectXYWH(220, 40, 200, label->contentHeight(200) + 8));
    // A user's text longer than any column ends in an ellipsis and is not counted; a
    // short one in a column narrowed below it is, and so is a cut title.
    const std::string essay(120, 'w');
    TwoRows rows({essay, "10", "short value", "20"});
    auto* table = new RowView(kListTable | kListHeader, kVisible | kEnabled, window, &rows);
    table->setFrame(rectXYWH(8, 100, 600, 200));
    table->setSortable(false);
    table->addViewColumn("Value", 100, 0, false);
    table->addViewColumn("Priority", 100, 0, false);
    table->relayout();
    // The long first cell widens the column up to the cap after relayout.
    ASSERT_EQ(table->viewColumns()[0].pixelWidth, table->columnWidthCap());
    // Column 0 at 40 pixels cuts "short value", and column 1 at 20 cuts its "Priority" header.
    table->setColumnWidth(0, 40);
    table->setColumnWidth(1, 20);
    // A title wider than this 140-pixel window can show.
    Widget* small = makeTitledWindow("A Title Far Too Long For This Window", {720, 40, 860, 200});
    requestFullRedraw();
    ASSERT_EQ(frameStep(), 1);
    // Each report names the window's title and the cut text; the essay and the texts that fit are
    // absent.
    const std::set<std::string> expected = {
        testTraceLine({"clipped", "Audited", "Compare With Winner"}),
        testTraceLine({"clipped", "Audited", "first line\nsecond line"}),
        testTraceLine({"clipped", "Audited", "short value"}),
        testTraceLine({"clipped", "Audited", "Priority"}),
        testTraceLine({"clipped", "A Title Far Too Long For This Window",
                       "A Title Far Too Long For This Window"}),
    };
    EXPECT_EQ(lines, expected);

    // Wide enough, nothing is cut (the essay still ends in an ellipsis).
    lines.clear();
    setClipAudit(false);
    // Turning the audit off and on again clears what was already reported, so cut texts could be
    // reported again.
    setClipAudit(true); // forgets what was reported
    narrow->setFrame(rectXYWH(8, 8, 200, 22));
    shortLabel->setFrame(rectXYWH(8, 40, 200, shortLabel->contentHeight(200) + 8));
    table->fitColumn(0);
    table->fitColumn(1);
    // Replaces row 1's first cell with a shorter text.
    rows.cells[2] = "short";
    // Exactly as wide as the title needs.
    small->setFrame({720, 40, 720 + small->titleFitWidth(), 200});
    requestFullRedraw();
    ASSERT_EQ(frameStep(), 1);
    EXPECT_EQ(lines, std::set<std::string>{});
    setClipAudit(false);
    setTestTraceSink(nullptr);
}

// Message boxes size themselves to what they say: the program's longest kinds of text
// (a long list of files not added, an unbroken path, long buttons) show whole; so do the
// progress windows' titles, counts and items.
TEST(Drawing, MessageBoxesAndProgressWindowsShowTheirWholeText) {
    UiHarness ui(
        {.width = kWidth, .height = kHeight, .programFont = true, .skin = true, .drawing = true});
    std::set<std::string> lines;
    setTestTraceSink([&](const std::string& line) {
        if (line.rfind("clipped\t", 0) == 0)
            lines.insert(line);
    });
    setClipAudit(true);
    // The longest kind of text here: a two-line heading followed by twelve long lines.
    std::string notAdded = "Added 2 of 14 files (as 'first', 'third').\nNot added:";
    for (int i = 0; i < 12; ++i)
        notAdded += "\n'a sprite drawn in another program " + std::to_string(i) +
                    ".png': The image is 5000 x 5000 pixels; a bitmap may be at most 4096 x "
                    "4096 pixels.";
    const std::string path = "'/home/someone/games/myth-ii-with-every-plugin-ever-made/"
                             "and-a-folder-name-that-never-ends/' is not a Myth II folder.";
    struct Case {
        const char* title;
        std::string text;
        std::vector<std::string> buttons;
    };
    const std::vector<Case> cases = {
        {"Error", notAdded, {"OK"}},
        {"Wrong Myth Folder", path, {"Choose Myth Folder", "Cancel"}},
        {"Rename",
         "'introduction' lies only in archives. Renaming makes a local copy.",
         {"Keep Its Id", "New Id", "Cancel"}},
        {"True Colour",
         "'true colour.png' is a true-colour image, not 8-bit paletted.\nConvert it to the "
         "collection's colours?",
         {"Convert to the Collection's Colours", "Cancel"}},
        {"Save?",
         "Do you wish to save your changes to 'a tag name of 31 characters long'?",
         {"Save", "Discard", "Cancel"}},
        {"Error", "Please close all open tags first.", {"OK", "Close All"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        int drawn = 0;
        // While a message box is the top modal, each pump counts, and only the first draws a full
        // frame; the audit sees that frame.
        ui.beforePump = [&] {
            if (dynamic_cast<MessageBox*>(topModal()) && drawn++ == 0) {
                requestFullRedraw();
                frameStep();
            }
        };
        // Queues the last button as the answer, so the blocking messageBox call below returns on
        // its own.
        ui.answer(c.buttons.back());
        messageBox(c.title, c.text.c_str(), c.buttons);
        ui.beforePump = nullptr;
        // Exactly one pump ran with the box up, so it was drawn exactly once.
        EXPECT_EQ(drawn, 1);
        EXPECT_EQ(lines, std::set<std::string>{});
        lines.clear();
    }
    // The progress windows the program opens, at their fixed size, with a long item.
    for (const char* title :
         {"Loading the Game Folder", "Converting Images", "Scanning Detail Maps",
          "Building the Add-on", "Exporting Alphas", "Exporting Bitmaps",
          "Disassembling a plugin with a name of 31 chars"}) {
        SCOPED_TRACE(title);
        auto* progress = new ProgressWindow(title);
        // Large counts and a long item name, the widest text a progress window shows.
        progress->update(1234, 56789, "a very long file name of some tag being worked on.tag");
        requestFullRedraw();
        ASSERT_EQ(frameStep(), 1);
        // Closes the window; the step lets the harness process the close before the next case.
        progress->finish();
        ui.step();
        EXPECT_EQ(lines, std::set<std::string>{});
        lines.clear();
    }
    setClipAudit(false);
    setTestTraceSink(nullptr);
}

} // namespace
} // namespace kel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new kel::GlEnvironment);
    return RUN_ALL_TESTS();
}
