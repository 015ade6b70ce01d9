// Clipboard text forms and the bitmap form, through the memory stand-in.
#include "ui/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kel;

namespace {

// Two entries of the game's character map are enough to see the conversion happen.
std::u16string testToUtf16(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s)
        out.push_back(c == 0x8E ? u'\u00E9' : c == 0xA5 ? u'\u2022' : char16_t(c));
    return out;
}
// The inverse of testToUtf16 for the two mapped characters; other code units are narrowed to one
// byte.
std::string testFromUtf16(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c == u'\u00E9' ? char(0x8E) : c == u'\u2022' ? char(0xA5) : char(c));
    return out;
}

class ClipboardTest : public ::testing::Test {
  protected:
    // Each test gets the memory backend and the test map; TearDown clears both, so later tests
    // start with no clipboard and no map.
    void SetUp() override {
        setClipboardBackend(&memory);
        setClipboardCharMap(testToUtf16, testFromUtf16);
    }
    void TearDown() override {
        setClipboardBackend(nullptr);
        setClipboardCharMap({}, {});
    }
    MemoryClipboard memory;
};

} // namespace

TEST_F(ClipboardTest, TextGoesOutInBothFormsAndComesBackThroughTheCharacterMap) {
    // Holds both mapped bytes among plain ASCII, so one round trip checks both directions of the
    // map.
    const std::string text = "Caf\x8E \xA5 ok";
    // Writing stores the 8-bit bytes unchanged and a UTF-16 copy made through the map.
    ASSERT_EQ(clipboardSetText(text), 1);
    EXPECT_EQ(memory.eightBit, text);
    EXPECT_EQ(memory.utf16, u"Caf\u00E9 \u2022 ok");
    std::string back;
    ASSERT_EQ(clipboardGetText(back), 1);
    EXPECT_EQ(back, text);

    // Another program offered only 8-bit text: taken unchanged.
    memory.hasUtf16 = false;
    memory.eightBit = "\x8E";
    ASSERT_EQ(clipboardGetText(back), 1);
    EXPECT_EQ(back, "\x8E");

    // With neither text form present, reading reports failure with 0.
    memory.hasEightBit = false;
    EXPECT_EQ(clipboardGetText(back), 0);
}

TEST_F(ClipboardTest, ImagesRoundTripAsRgbRowsTopFirst) {
    // 18 bytes: 3 pixels wide × 2 rows × 3 channels, stored and read back in the same order.
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_EQ(clipboardSetImage(rgb, 3, 2), 1);
    ASSERT_TRUE(memory.hasImage);
    EXPECT_EQ(memory.image.width, 3u);
    EXPECT_EQ(memory.image.height, 2u);
    EXPECT_EQ(memory.image.pixels, std::vector<uint8_t>(rgb, rgb + sizeof rgb));
    std::vector<uint8_t> back;
    int w = 0, h = 0;
    ASSERT_EQ(clipboardGetImage(back, w, h), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(back, std::vector<uint8_t>(rgb, rgb + sizeof rgb));
}

TEST_F(ClipboardTest, ImagesFromABackendAreCheckedBeforeUse) {
    auto make = [](uint32_t w, uint32_t h, PixelFormat f) { return Image::make(w, h, f); };
    Image short_ = make(2, 2, PixelFormat::Rgb);
    // Leaves 11 bytes where a 2×2 RGB image needs 12.
    short_.pixels.pop_back();
    struct Case {
        const char* what;
        Image image;
        int expected;
    } cases[] = {
        {"plain RGB", make(2, 2, PixelFormat::Rgb), 1},
        {"largest side", make(uint32_t(kMaxClipboardImageSide), 1, PixelFormat::Rgb), 1},
        {"RGBA", make(2, 2, PixelFormat::Rgba), 0},
        {"paletted", make(2, 2, PixelFormat::Paletted), 0},
        {"pixels missing", short_, 0},
        {"zero width", make(0, 2, PixelFormat::Rgb), 0},
        {"too wide", make(uint32_t(kMaxClipboardImageSide) + 1, 1, PixelFormat::Rgb), 0},
        {"empty", Image(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memory.setImage(c.image);
        std::vector<uint8_t> rgb;
        int w = -1, h = -1;
        EXPECT_EQ(clipboardGetImage(rgb, w, h), c.expected);
        if (c.expected) {
            // On success the buffer holds exactly three bytes per pixel.
            EXPECT_EQ(rgb.size(), size_t(w) * size_t(h) * 3);
        }
    }
}

TEST_F(ClipboardTest, NothingWithoutABackendOrContent) {
    std::string text;
    std::vector<uint8_t> rgb;
    int w, h;
    // A fresh memory backend holds nothing, so both reads fail even though a backend is installed.
    EXPECT_EQ(clipboardGetText(text), 0);
    EXPECT_EQ(clipboardGetImage(rgb, w, h), 0);
    // Without a backend, writing fails as well.
    setClipboardBackend(nullptr);
    EXPECT_EQ(clipboardSetText("x"), 0);
    const uint8_t px[3] = {};
    EXPECT_EQ(clipboardSetImage(px, 1, 1), 0);
}
