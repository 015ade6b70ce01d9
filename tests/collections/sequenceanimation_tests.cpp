// A sequence's animation: the delays at 30 ticks a second, the canvas every frame shares
// with its registration points on one spot, which pixels show (as the bitmap export and
// the viewer's shadow draw them), and what is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "collections/sequenceanimation.h"
#include "collections/sequenceedit.h"

namespace kel {
namespace {

TEST(SequenceGif, DelaysCarryTheRemainderSoTheTotalStaysRight) {
    const struct {
        uint16_t ticks;
        size_t frames;
        std::vector<uint16_t> delays;
    } rows[] = {
        {3, 4, {10, 10, 10, 10}}, {1, 6, {3, 4, 3, 3, 4, 3}}, // 1/30 s = 3.33 hundredths
        {0, 3, {3, 4, 3}}, // 0 ticks per frame runs as 1, as the viewer runs it
        {4, 3, {13, 14, 13}},     {2, 3, {7, 6, 7}},
        {65535, 1, {65535}}, // 2184.5 s is more than a GIF frame holds
    };
    for (const auto& row : rows)
        EXPECT_EQ(animationDelays(row.ticks, row.frames), row.delays) << row.ticks;
    // Over many frames the total is the game's time to the nearest hundredth.
    for (uint16_t ticks : {1, 2, 4, 5, 7, 11}) {
        const std::vector<uint16_t> delays = animationDelays(ticks, 1000);
        const uint64_t total = std::accumulate(delays.begin(), delays.end(), uint64_t(0));
        EXPECT_EQ(total, (1000u * ticks * 100 + 15) / 30) << ticks;
    }
}

// Palette entry i is (i, 255 - i, 7).
void makeCollection(Collection& c) {
    for (int i = 0; i < 256; ++i) {
        c.palette[size_t(i) * 3] = uint8_t(i);
        c.palette[size_t(i) * 3 + 1] = uint8_t(255 - i);
        c.palette[size_t(i) * 3 + 2] = 7;
    }
    // A: 3 x 2 paletted, (alpha, index) pairs. Shows index 10 at (0, 0), 30 at (1, 1) (a
    // faint 16-bit alpha still shows, as in the export), 40 at (2, 1); index 1 and index 0
    // are transparent in the export even where opaque, and alpha 0 is.
    c.addBitmap("A", 0, 3, 2, 2, {255, 10, 255, 1, 0, 20, 255, 0, 16, 30, 255, 40});
    // B: 2 x 2 true colour: alpha 200 and 128 show, 127 and 0 do not.
    c.addBitmap("B", 0, 2, 2, 4, {1, 2, 3, 200, 9, 9, 9, 127, 4, 5, 6, 128, 9, 9, 9, 0});
    // S: a 2 x 1 shadow: value 100 (drawn grey 155), then a transparent pixel.
    c.addBitmap("S", kBitmapGreyscale, 2, 1, 2, {255, 100, 0, 0});
    Sequence& s = *c.newSequence("walk");
    s.header.viewCount = 2;
    s.header.ticksPerFrame = 4;
    s.frames.resize(3);
    for (SequenceFrame& frame : s.frames) {
        frame.views.resize(2);
        frame.viewIndexes.assign(2, kNoIndex);
    }
    CollectionBitmap *a = c.bitmaps[0].get(), *b = c.bitmaps[1].get(), *shadow = c.bitmaps[2].get();
    auto place = [&](int f, int v, CollectionBitmap* bitmap, int regX, int regY, uint32_t flags) {
        FrameView& view = s.frames[size_t(f)].views[size_t(v)];
        view.bitmap = bitmap;
        view.record.regX = int16_t(regX);
        view.record.regY = int16_t(regY);
        view.record.flags = flags;
    };
    place(0, 0, a, 1, 1, 0);
    place(1, 0, a, 0, 0, kViewMirrorHorizontal);
    place(2, 0, b, 1, -3, 0);
    place(1, 1, b, 0, 0, 0); // view 1 shows a bitmap in frame 1 only
    // Frame 0: flipped left to right, no offset. Frame 2: 2 pixels left, 1 down.
    s.frames[0].shadow.bitmap = shadow;
    s.frames[0].shadow.record.flags = kShadowFlipHorizontal;
    s.frames[2].shadow.bitmap = shadow;
    s.frames[2].shadow.record.offsetX = 2 * 13107;
    s.frames[2].shadow.record.offsetY = -1 * 13107;
}

struct Pixel {
    int frame, x, y;
    int r, g, b; // -1: transparent
};

std::array<int, 4> pixelAt(const SequenceAnimation& a, int frame, int x, int y) {
    const uint8_t* p = &a.gif.frames[size_t(frame)].rgba[(size_t(y) * a.gif.width + size_t(x)) * 4];
    if (!p[3])
        return {-1, -1, -1, 0};
    return {p[0], p[1], p[2], p[3]};
}

size_t shown(const SequenceAnimation& a, int frame) {
    size_t count = 0;
    const std::vector<uint8_t>& rgba = a.gif.frames[size_t(frame)].rgba;
    for (size_t i = 3; i < rgba.size(); i += 4)
        count += rgba[i] != 0;
    return count;
}

void expectPixels(const SequenceAnimation& a, const std::vector<Pixel>& pixels) {
    for (const Pixel& p : pixels) {
        const std::array<int, 4> want =
            p.r < 0 ? std::array<int, 4>{-1, -1, -1, 0} : std::array<int, 4>{p.r, p.g, p.b, 255};
        EXPECT_EQ(pixelAt(a, p.frame, p.x, p.y), want)
            << "frame " << p.frame << " at " << p.x << ", " << p.y;
    }
}

TEST(SequenceGif, FramesShareOneCanvasWithTheRegistrationPointsOnOneSpot) {
    Collection c;
    makeCollection(c);
    SequenceAnimation a;
    std::string error;
    ASSERT_TRUE(buildSequenceAnimation(c, 0, 0, false, a, error)) << error;
    // Boxes around the registration point: (-1, -1)-(2, 1), (0, 0)-(3, 2), (-1, 3)-(1, 5).
    EXPECT_EQ(a.gif.width, 4u);
    EXPECT_EQ(a.gif.height, 6u);
    EXPECT_EQ(a.originX, 1);
    EXPECT_EQ(a.originY, 1);
    ASSERT_EQ(a.gif.frames.size(), 3u);
    EXPECT_EQ(a.gif.loopCount, 0);
    EXPECT_EQ(a.gif.frames[0].delay, 13);
    EXPECT_EQ(a.gif.frames[1].delay, 14);
    expectPixels(a, {
                        {0, 0, 0, 10, 245, 7},
                        {0, 1, 0, -1, 0, 0}, // index 1
                        {0, 2, 0, -1, 0, 0}, // alpha 0
                        {0, 0, 1, -1, 0, 0}, // index 0
                        {0, 1, 1, 30, 225, 7},
                        {0, 2, 1, 40, 215, 7},
                        // Mirrored: column 0 shows the bitmap's column 2.
                        {1, 3, 1, 10, 245, 7},
                        {1, 1, 2, 40, 215, 7},
                        {1, 2, 2, 30, 225, 7},
                        {1, 1, 1, -1, 0, 0},
                        {2, 0, 4, 1, 2, 3},
                        {2, 1, 4, -1, 0, 0}, // alpha 127
                        {2, 0, 5, 4, 5, 6},  // alpha 128
                    });
    EXPECT_EQ(shown(a, 0), 3u);
    EXPECT_EQ(shown(a, 1), 3u);
    EXPECT_EQ(shown(a, 2), 2u);
}

TEST(SequenceGif, ShadowsAreDrawnUnderTheSpriteAsTheViewerDrawsThem) {
    Collection c;
    makeCollection(c);
    SequenceAnimation a;
    std::string error;
    ASSERT_TRUE(buildSequenceAnimation(c, 0, 0, true, a, error)) << error;
    // The shadows, five times enlarged: frame 0's at (-10, 0)-(0, 5) (flipped: its shown
    // half on the right), frame 2's at (-2, 1)-(8, 6).
    EXPECT_EQ(a.gif.width, 18u);
    EXPECT_EQ(a.gif.height, 7u);
    EXPECT_EQ(a.originX, 10);
    EXPECT_EQ(a.originY, 1);
    expectPixels(a, {
                        {0, 5, 1, 155, 155, 155},
                        {0, 9, 5, 155, 155, 155},
                        {0, 4, 1, -1, 0, 0},
                        {0, 9, 0, 10, 245, 7},
                        {2, 8, 2, 155, 155, 155},
                        {2, 12, 6, 155, 155, 155},
                        {2, 13, 2, -1, 0, 0},
                        {2, 9, 4, 1, 2, 3},        // the sprite over the shadow
                        {2, 10, 4, 155, 155, 155}, // the sprite's alpha 127 lets it show
                    });
    EXPECT_EQ(shown(a, 0), 28u);
    EXPECT_EQ(shown(a, 1), 3u); // frame 1 has no shadow
    EXPECT_EQ(shown(a, 2), 25u);
}

TEST(SequenceGif, FramesWithoutABitmapAreEmptyAndRefusalsSayWhy) {
    Collection c;
    makeCollection(c);
    SequenceAnimation a;
    std::string error;
    ASSERT_TRUE(buildSequenceAnimation(c, 0, 1, true, a, error)) << error;
    EXPECT_EQ(a.gif.width, 2u);
    EXPECT_EQ(shown(a, 0), 0u);
    EXPECT_EQ(shown(a, 1), 2u);
    EXPECT_EQ(shown(a, 2), 0u);

    EXPECT_FALSE(buildSequenceAnimation(c, 0, 2, false, a, error));
    EXPECT_EQ(error, "The sequence has no view 2 (it has 2 views, counted from 0).");
    EXPECT_FALSE(buildSequenceAnimation(c, 1, 0, false, a, error));
    c.sequences[0]->frames[1].views[1].bitmap = nullptr;
    EXPECT_FALSE(buildSequenceAnimation(c, 0, 1, false, a, error));
    EXPECT_NE(error.find("View 1 of the sequence shows no bitmap"), std::string::npos) << error;
    // A shadow pushed 70000 pixels away makes a canvas no GIF holds.
    c.sequences[0]->frames[2].shadow.record.offsetX = 70000 * 13107;
    EXPECT_TRUE(buildSequenceAnimation(c, 0, 0, false, a, error)) << error;
    EXPECT_FALSE(buildSequenceAnimation(c, 0, 0, true, a, error));
    EXPECT_NE(error.find("shadows' offsets"), std::string::npos) << error;
    // Writing names the file; nothing is left behind.
    const std::string folder = testing::TempDir() + "kel-animation-refused/";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(exportSequenceAnimation(c, 0, 0, true, folder + "far.gif", error));
    EXPECT_EQ(error.rfind("'far.gif': The animation would be ", 0), 0u) << error;
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(exportSequenceAnimation(c, 0, 0, false, folder + "near.gif", error)) << error;
    EXPECT_GT(std::filesystem::file_size(folder + "near.gif"), 0u);
    std::filesystem::remove_all(folder);
}

TEST(SequenceGif, ALoopFrameAboveZeroIsNoted) {
    Collection c;
    makeCollection(c);
    Sequence& s = *c.sequences[0];
    EXPECT_EQ(animationLoopNote(s), "");
    s.header.loopFrame = 2;
    EXPECT_EQ(animationLoopNote(s), "The loop frame is 2, but a GIF file can only loop the whole "
                                    "animation: frames 0 to 1 play again on each loop.");
    s.header.loopFrame = 3; // past the last frame: no loop part
    EXPECT_EQ(animationLoopNote(s), "");
}

} // namespace
} // namespace kel
