#include "base/log.h"
#include "ui/font.h"

#include <gtest/gtest.h>

#include <climits>

namespace kel {
namespace {

// A font whose advances are easy to add up: plain 4, bold 6 (italic absent), line
// height 12, ascent 10, tabs of 8 spaces.
std::unique_ptr<Font> testFont(uint32_t tabWidth = 8) {
    auto f = std::make_unique<Font>();
    f->ascent = 10;
    f->secondMetric = 3;
    f->lineHeight = 12;
    f->tabWidth = tabWidth;
    for (int s = 0; s < 2; ++s) {
        FontStyle& st = f->styles[s];
        st.trailing[3] = 1;
        for (Glyph& g : st.glyphs) {
            g.width = 2;
            g.height = 3;
            g.xOffset = 0;
            g.yOffset = -3;
            g.bitmap.assign(6, 200);
            for (int8_t& a : g.advance)
                a = int8_t(s == 0 ? 4 : 6);
        }
    }
    // One kerning pair: 'A' before 'V' is one pixel tighter.
    f->styles[0].glyphs['A' - 32].advance['V' - 32] = 3;
    return f;
}

TEST(Font, StyleCodesSwitchStylesAndTakeNoRoom) {
    auto f = testFont();
    struct Case {
        const char* text;
        int32_t width;
    } cases[] = {
        {"abc", 12},     {"a|bbb|pc", 4 + 6 + 6 + 4}, {"a|Bb|Pc", 4 + 6 + 4},
        {"a|xb", 16},    // a bar before another letter is drawn
        {"a|ib", 8},     // italic is absent: the style stays plain
        {"|bab|o", 12},  // the fourth style is absent too
        {"AV", 7},       // kerning
        {"ab\ncde", 12}, // widest line
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textWidth(f.get(), c.text, 0), c.width) << c.text;
    EXPECT_EQ(textWidth(nullptr, "abc", 0), 0);
    // A style number beyond the four styles is taken modulo four, never out of range.
    EXPECT_EQ(textWidth(f.get(), "abc", 5), 18);
    EXPECT_EQ(drawText(f.get(), "abc", 4, kTextMeasure, {0, 0, 100, 20}), 12);
}

TEST(Font, TabsAdvanceToTheNextStop) {
    auto f = testFont();
    // Space 4 by 8 spaces: stops every 32 pixels.
    EXPECT_EQ(pairAdvance(*f, 0, 10, '\t', 'a'), 22);
    EXPECT_EQ(pairAdvance(*f, 0, 0, '\t', 'a'), 32);
    EXPECT_EQ(pairAdvance(*f, 0, 32, '\t', 'a'), 32);
    EXPECT_EQ(textWidth(f.get(), "ab\tc", 0), 32 + 4);
    // A tab width of 0 advances as a space instead of dividing by zero.
    auto zero = testFont(0);
    EXPECT_EQ(pairAdvance(*zero, 0, 10, '\t', 'a'), 4);
    EXPECT_EQ(textWidth(zero.get(), "a\tb", 0), 12);
    // Other control characters take a space.
    EXPECT_EQ(textWidth(f.get(),
                        "a\x01"
                        "b",
                        0),
              12);
}

TEST(Font, WrapsAtSpacesAndInsideLongWords) {
    auto f = testFont();
    struct Case {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaaa bbbb", 20, {"aaaa", "bbbb"}},
        {"aa bb cc", 24, {"aa bb", "cc"}},
        {"aaaaaaaaaa", 10, {"aa", "aa", "aa", "aa", "aa"}},
        {"abc", 1, {"a", "b", "c"}}, // never zero characters on a line
        {"ab\n\ncd", 100, {"ab", "", "cd"}},
        {"ab\n", 100, {"ab", ""}},
        {"x|by y", 10, {"x|by", "y"}},
        {"aa bb", 8, {"aa", "bb"}}, // the space that overflows is the break
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const TextLine& l : layoutText(*f, c.text, 0, kTextWrap, c.width))
            got.push_back(std::string(c.text + l.start, c.text + l.end));
        EXPECT_EQ(got, c.lines) << c.text << " in " << c.width;
    }
    EXPECT_EQ(textHeight(f.get(), "aaaa bbbb", 0, 0, 20), 2 * (12 + 2));
    EXPECT_EQ(textHeight(f.get(), "aaaa bbbb", 0, 0, 100), 12 + 2);
    // The style of a wrapped line carries on.
    auto lines = layoutText(*f, "|bab cd", 0, kTextWrap, 14);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].styleAtStart, 1);
}

TEST(Font, MeasureOnlyDrawingReturnsTheWidestLineDrawn) {
    auto f = testFont();
    EXPECT_EQ(drawText(f.get(), "ab\nabc", 0, kTextMeasure | kTextMultiLine, {0, 0, 100, 100}), 12);
    // One line only without the multi-line flag.
    EXPECT_EQ(drawText(f.get(), "ab\nabc", 0, kTextMeasure, {0, 0, 100, 100}), 8);
    // Lines that would start below the rectangle are not drawn.
    EXPECT_EQ(drawText(f.get(), "ab\nabcd", 0, kTextMeasure | kTextMultiLine, {0, 0, 100, 12}), 8);
    EXPECT_EQ(drawText(f.get(), "", 0, kTextMeasure, {0, 0, 100, 100}), 0);
    EXPECT_EQ(drawText(f.get(), "ab", 0, kTextMeasure, {0, 0, 0, 100}), 0);
}

TEST(Font, CharIndexIsTheNearestBoundary) {
    auto f = testFont();
    struct Case {
        int32_t x;
        int32_t index;
    } cases[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {5, 1}, {6, 2}, {11, 3}, {100, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(charIndexAt(f.get(), "abc", 0, c.x), c.index) << c.x;
    // Style codes count as characters of the text but take no room.
    EXPECT_EQ(charIndexAt(f.get(), "|bab", 0, 7), 3);
    EXPECT_EQ(charIndexAt(f.get(), "|bab", 0, 10), 4);
}

TEST(Font, WritesAndReadsEveryField) {
    auto f = testFont();
    f->styles[1].glyphs[5].advance[17] = -3;
    f->styles[1].glyphs[5].xOffset = -2;
    const std::vector<uint8_t> bytes = writeFont(*f);
    std::string error;
    auto back = readFont(bytes.data(), bytes.size(), "test", error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->ascent, 10u);
    EXPECT_EQ(back->secondMetric, 3u);
    EXPECT_EQ(back->lineHeight, 12u);
    EXPECT_EQ(back->tabWidth, 8u);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(back->styles[s].present(), f->styles[s].present());
        for (int g = 0; g < kGlyphCount; ++g) {
            const Glyph& a = f->styles[s].glyphs[g];
            const Glyph& b = back->styles[s].glyphs[g];
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
            ASSERT_EQ(a.xOffset, b.xOffset);
            ASSERT_EQ(a.yOffset, b.yOffset);
            ASSERT_EQ(0, memcmp(a.advance, b.advance, kGlyphCount));
            ASSERT_EQ(a.bitmap, b.bitmap);
        }
    }
}

TEST(Font, MalformedFilesFailWithAMessage) {
    auto f = testFont();
    const std::vector<uint8_t> good = writeFont(*f);
    // The first glyph record: 8 bytes, then the run-length table (one unit: 224 x 4).
    std::vector<uint8_t> crossing = good;
    crossing[16 + 8 + 1] = 0xFF; // a run of 256 crosses the end of the table
    std::vector<uint8_t> huge = good;
    huge[16] = 0x00;
    huge[17] = 0x04;
    huge[18] = 0x00;
    huge[19] = 0x04; // a 1024 x 1024 bitmap (the largest a glyph may have) the file does not hold
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "truncated (header)"},
        {"short-header", std::vector<uint8_t>(good.begin(), good.begin() + 10),
         "truncated (header)"},
        {"cut-in-glyph", std::vector<uint8_t>(good.begin(), good.begin() + 30),
         "truncated (style 0"},
        {"cut-in-last-style", std::vector<uint8_t>(good.begin(), good.end() - 5), "trailer"},
        {"run-crosses-end", crossing, "corrupt"},
        {"bitmap-too-large", huge, "truncated (style 0, character 32)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(readFont(c.bytes.data(), c.bytes.size(), c.name, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(std::string("'") + c.name + "'"), std::string::npos) << error;
    }
    EXPECT_FALSE(loadFont("/nonexistent/lantern.kelfont"));
}

TEST(Font, MetricsBeyondTheirLimitsAreRefused) {
    // Every metric the layout computes with is bounded when read, so that no tab stop,
    // line or text height can overflow (the undefined-behaviour sanitizer found both of
    // the fuzz seeds below: a tab width of 2^30 spaces and a line height near 2^31).
    const std::vector<uint8_t> good = writeFont(*testFont());
    auto with32 = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
        return bytes;
    };
    auto with16 = [&](size_t at, uint16_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = uint8_t(value);
        bytes[at + 1] = uint8_t(value >> 8);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message; // empty: accepted
    } cases[] = {
        {"ascent", with32(0, 1025), "its ascent 1025 is above 1024"},
        {"second-metric", with32(4, 70000), "its second metric 70000 is above 1024"},
        {"line-height", with32(8, 0x7FFFFFF0), "its line height 2147483632 is above 1024"},
        {"tab-width", with32(12, 0x40000000), "its tab width 1073741824 is above 64"},
        {"largest", with32(12, 64), ""},
        // The first glyph record: width, height, x offset, y offset.
        {"glyph-width", with16(16, 1025),
         "style 0, character 32: its bitmap of 1025 x 3 pixels is larger than 1024 x 1024"},
        {"glyph-offset", with16(20, uint16_t(int16_t(-2000))),
         "style 0, character 32: its offset -2000, -3 lies beyond 1024 pixels"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto font = readFont(c.bytes.data(), c.bytes.size(), c.name, error);
        if (!*c.message) {
            EXPECT_TRUE(font) << c.name << ": " << error;
            continue;
        }
        EXPECT_FALSE(font) << c.name;
        EXPECT_EQ(error,
                  std::string("'") + c.name + "': The font file is corrupt (" + c.message + ").")
            << c.name;
    }
    for (const char* seed : {"huge-tab-width.kelfont", "huge-line-height.kelfont"}) {
        std::string error;
        EXPECT_FALSE(loadFont(std::string(KEL_SOURCE_DIR) + "/fuzz/ui/corpus/font/" + seed, error))
            << seed;
        EXPECT_NE(error.find("is above"), std::string::npos) << seed << ": " << error;
    }
    // A font built in memory is not read, yet its text height does not overflow either.
    auto f = testFont();
    f->lineHeight = 0x7FFFFFF0;
    EXPECT_EQ(textHeight(f.get(), "a\nb\nc", 0, 0, 100), INT32_MAX);
}

TEST(Font, TheFuzzSeedsAreValid) {
    std::string error;
    auto f = loadFont(std::string(KEL_SOURCE_DIR) + "/fuzz/ui/corpus/font/small.kelfont", error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->lineHeight, 13u);
    EXPECT_EQ(pairAdvance(*f, 0, 0, 'a', 'a'), 6); // first run: next characters 32 to 143
    EXPECT_EQ(pairAdvance(*f, 0, 0, 'a', 200), 5);
    EXPECT_TRUE(f->styles[2].present());
}

TEST(Font, TheGeneratedFontHasThreeStylesAndKerning) {
    std::string error;
    auto f = loadFont(std::string(KEL_PROGRAM_DIR) + "/res/lantern.kelfont", error);
    ASSERT_TRUE(f) << error;
    EXPECT_TRUE(f->styles[0].present());
    EXPECT_TRUE(f->styles[1].present());
    EXPECT_TRUE(f->styles[2].present());
    EXPECT_FALSE(f->styles[3].present());
    EXPECT_GE(f->lineHeight, 12u);
    EXPECT_LE(f->lineHeight, 18u);
    EXPECT_GT(f->ascent, 0u);
    EXPECT_GT(f->tabWidth, 0u);
    // Every printable character of the set has a picture or an advance.
    for (int c = 33; c < 256; ++c) {
        const Glyph& g = f->styles[0].glyphs[c - 32];
        EXPECT_TRUE(g.width > 0 || g.advance['a' - 32] > 0) << c;
    }
    // Real kerning: "AV" is tighter than "AA" in some style of the font.
    const int av = pairAdvance(*f, 0, 0, 'A', 'V'), aa = pairAdvance(*f, 0, 0, 'A', 'A');
    EXPECT_LT(av, aa);
    // Bold is wider than plain.
    EXPECT_GT(textWidth(f.get(), "|bThe quick brown fox", 0),
              textWidth(f.get(), "The quick brown fox", 0));
}

} // namespace
} // namespace kel
