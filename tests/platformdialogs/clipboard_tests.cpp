// Clipboard text forms and the bitmap form, through the memory stand-in.
#include "platform/clipboard.h"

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
std::string testFromUtf16(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c == u'\u00E9' ? char(0x8E) : c == u'\u2022' ? char(0xA5) : char(c));
    return out;
}

class ClipboardTest : public ::testing::Test {
  protected:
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

std::vector<uint8_t> header(int32_t size, int32_t w, int32_t h, int planes, int bits,
                            int compression, size_t total) {
    std::vector<uint8_t> d(total, 0);
    auto p32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            if (at + i < d.size())
                d[at + i] = uint8_t(v >> (8 * i));
    };
    p32(0, uint32_t(size));
    p32(4, uint32_t(w));
    p32(8, uint32_t(h));
    if (d.size() >= 16) {
        d[12] = uint8_t(planes);
        d[14] = uint8_t(bits);
    }
    p32(16, uint32_t(compression));
    return d;
}

} // namespace

TEST_F(ClipboardTest, TextGoesOutInBothFormsAndComesBackThroughTheCharacterMap) {
    const std::string text = "Caf\x8E \xA5 ok";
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

    memory.hasEightBit = false;
    EXPECT_EQ(clipboardGetText(back), 0);
}

TEST_F(ClipboardTest, ImagesRoundTripThroughThePaddedBottomUpBitmap) {
    // 3 by 2: rows of 9 bytes padded to 12.
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_EQ(clipboardSetImage(rgb, 3, 2), 1);
    ASSERT_EQ(memory.bitmap.size(), 40u + 24u);
    const uint8_t* rows = memory.bitmap.data() + 40;
    // Bottom row first, blue green red, zero padding.
    const uint8_t expected[] = {12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0,
                                3,  2,  1,  6,  5,  4,  9,  8,  7,  0, 0, 0};
    EXPECT_EQ(std::memcmp(rows, expected, sizeof expected), 0);
    EXPECT_EQ(memory.bitmap[0], 40);
    EXPECT_EQ(memory.bitmap[14], 24);
    std::vector<uint8_t> back;
    int w = 0, h = 0;
    ASSERT_EQ(clipboardGetImage(back, w, h), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(back, std::vector<uint8_t>(rgb, rgb + sizeof rgb));
}

TEST_F(ClipboardTest, BitmapsFromOtherProgramsAreCheckedBeforeUse) {
    const size_t ok2x2 = 40 + 8 * 2;
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int expected;
    } cases[] = {
        {"plain 24-bit", header(40, 2, 2, 1, 24, 0, ok2x2), 1},
        {"larger header", header(124, 2, 2, 1, 24, 0, 124 + 16), 1},
        {"32-bit", header(40, 2, 2, 1, 32, 0, 40 + 16), 0},
        {"8-bit", header(40, 2, 2, 1, 8, 0, ok2x2 + 1024), 0},
        {"compressed", header(40, 2, 2, 1, 24, 3, ok2x2), 0},
        {"two planes", header(40, 2, 2, 2, 24, 0, ok2x2), 0},
        {"short header", header(12, 2, 2, 1, 24, 0, ok2x2), 0},
        {"header beyond data", header(4000, 2, 2, 1, 24, 0, ok2x2), 0},
        {"truncated rows", header(40, 2, 2, 1, 24, 0, ok2x2 - 1), 0},
        {"truncated header", header(40, 2, 2, 1, 24, 0, 20), 0},
        {"zero width", header(40, 0, 2, 1, 24, 0, ok2x2), 0},
        {"negative height", header(40, 2, -2, 1, 24, 0, ok2x2), 0},
        {"huge", header(40, 0x7FFFFFFF, 0x7FFFFFFF, 1, 24, 0, ok2x2), 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memory.setBitmap(c.data);
        std::vector<uint8_t> rgb;
        int w = -1, h = -1;
        EXPECT_EQ(clipboardGetImage(rgb, w, h), c.expected);
        if (c.expected) {
            EXPECT_EQ(rgb.size(), size_t(w) * size_t(h) * 3);
        }
    }
    // A colour table after the header is counted before the rows.
    auto withTable = header(40, 1, 1, 1, 24, 0, 40 + 8 + 4);
    withTable[32] = 2; // two table entries
    withTable[40 + 8 + 0] = 30;
    withTable[40 + 8 + 2] = 10;
    memory.setBitmap(withTable);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_EQ(clipboardGetImage(rgb, w, h), 1);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{10, 0, 30}));
    withTable[32] = 3; // now the rows would lie past the end
    memory.setBitmap(withTable);
    EXPECT_EQ(clipboardGetImage(rgb, w, h), 0);
}

TEST_F(ClipboardTest, NothingWithoutABackendOrContent) {
    std::string text;
    std::vector<uint8_t> rgb;
    int w, h;
    EXPECT_EQ(clipboardGetText(text), 0);
    EXPECT_EQ(clipboardGetImage(rgb, w, h), 0);
    setClipboardBackend(nullptr);
    EXPECT_EQ(clipboardSetText("x"), 0);
    const uint8_t px[3] = {};
    EXPECT_EQ(clipboardSetImage(px, 1, 1), 0);
}
