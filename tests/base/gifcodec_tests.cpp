// Animated GIF files as ImageMagick reads them: every frame's pixels after -coalesce, the
// delays, the loop and the disposal; a refusal for what a GIF cannot hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/gifcodec.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

bool haveImageMagick() {
    return test::haveCommand("convert") && test::haveCommand("identify");
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every coalesced frame as red, green, blue, alpha; transparent pixels as 0, 0, 0, 0.
std::vector<uint8_t> coalesced(const std::string& path) {
    const test::CommandResult result =
        test::runCommand("convert " + test::shellQuote(path) + " -coalesce -depth 8 rgba:-",
                         test::Streams::Separate);
    EXPECT_EQ(result.status, 0) << result.errors;
    std::vector<uint8_t> bytes(result.output.begin(), result.output.end());
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        if (!bytes[i + 3])
            bytes[i] = bytes[i + 1] = bytes[i + 2] = 0;
    return bytes;
}

std::vector<uint8_t> cleared(const GifAnimation& animation) {
    std::vector<uint8_t> all;
    for (const GifFrame& frame : animation.frames)
        for (size_t i = 0; i < frame.rgba.size(); i += 4) {
            if (frame.rgba[i + 3])
                all.insert(all.end(), {frame.rgba[i], frame.rgba[i + 1], frame.rgba[i + 2], 255});
            else
                all.insert(all.end(), {0, 0, 0, 0});
        }
    return all;
}

GifAnimation pattern(uint32_t width, uint32_t height, size_t frames, int colours) {
    GifAnimation animation;
    animation.width = width;
    animation.height = height;
    for (size_t f = 0; f < frames; ++f) {
        GifFrame frame;
        frame.delay = uint16_t(3 + f);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const int c = int((x + y * width + f * 7) % uint32_t(colours));
                // Every third pixel transparent (its colour must not show), the rest one
                // of `colours` colours.
                const bool clear = (x + y + f) % 3 == 0;
                frame.rgba.insert(frame.rgba.end(),
                                  {uint8_t(c * 37), uint8_t(c * 11 + f), uint8_t(255 - c),
                                   uint8_t(clear ? 0 : 1 + c % 255)});
            }
        animation.frames.push_back(frame);
    }
    return animation;
}

TEST(GifCodec, FramesDelaysAndLoopAsImageMagickReadsThem) {
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick is missing";
    test::TempFolder folder("gif");
    const GifAnimation animation = pattern(13, 7, 4, 40);
    std::vector<uint8_t> bytes;
    std::string error;
    bool exact = false;
    ASSERT_TRUE(encodeGifAnimation(animation, bytes, error, &exact)) << error;
    EXPECT_TRUE(exact);
    const std::string path = folder / "a.gif";
    writeBytes(path, bytes);
    EXPECT_EQ(coalesced(path), cleared(animation));
    const test::CommandResult info =
        test::runCommand("identify -format '%T %w %h %W %H %X%Y\\n' " + test::shellQuote(path),
                         test::Streams::Separate);
    EXPECT_EQ(info.output, "3 13 7 13 7 +0+0\n4 13 7 13 7 +0+0\n5 13 7 13 7 +0+0\n"
                           "6 13 7 13 7 +0+0\n");
    const test::CommandResult verbose =
        test::runCommand("identify -verbose " + test::shellQuote(path), test::Streams::Separate);
    EXPECT_NE(verbose.output.find("Iterations: 0"), std::string::npos);
    size_t dispose = 0;
    for (size_t at = 0; (at = verbose.output.find("Dispose: Background", at)) != std::string::npos;
         ++at)
        ++dispose;
    EXPECT_EQ(dispose, 4u);
}

// More than 255 colours are reduced (and said so); the file still holds every frame and
// keeps transparency exactly.
TEST(GifCodec, ManyColoursAreReducedKeepingTransparency) {
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick is missing";
    test::TempFolder folder("gif");
    const GifAnimation animation = pattern(40, 30, 2, 600);
    std::vector<uint8_t> bytes;
    std::string error;
    bool exact = true;
    ASSERT_TRUE(encodeGifAnimation(animation, bytes, error, &exact)) << error;
    EXPECT_FALSE(exact);
    const std::string path = folder / "many.gif";
    writeBytes(path, bytes);
    const std::vector<uint8_t> read = coalesced(path), wanted = cleared(animation);
    ASSERT_EQ(read.size(), wanted.size());
    for (size_t i = 3; i < read.size(); i += 4)
        ASSERT_EQ(read[i], wanted[i]) << "alpha of pixel " << i / 4;
}

TEST(GifCodec, RefusesWhatAGifCannotHold) {
    struct Case {
        uint32_t width, height;
        size_t frames;
        bool wrongSize;
        const char* message;
    } cases[] = {
        {4, 4, 0, false, "no frames"},
        {0, 4, 1, false, "1 to 65535"},
        {65536, 1, 1, false, "1 to 65535"},
        {4, 4, 2, true, "not of the canvas's size"},
    };
    for (const Case& c : cases) {
        GifAnimation animation;
        animation.width = c.width;
        animation.height = c.height;
        for (size_t f = 0; f < c.frames; ++f)
            animation.frames.push_back(
                {std::vector<uint8_t>(size_t(c.width) * c.height * 4 + (c.wrongSize && f), 0), 1});
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(encodeGifAnimation(animation, bytes, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(bytes.empty());
    }
    // A file that cannot be written leaves nothing behind and names the file.
    test::TempFolder folder("gif");
    std::string error;
    EXPECT_FALSE(
        writeGifAnimationFile(folder / "no/such/folder/x.gif", pattern(2, 2, 1, 2), error));
    EXPECT_EQ(error.rfind("'x.gif': ", 0), 0u) << error;
}

} // namespace
} // namespace kel
