/*
 * Tests conversion between the game's one-byte character set and Unicode. It covers typed code
 * points with and without alt, UTF-8 conversion that fails rather than substitutes, UTF-16 and
 * UTF-8 round trips through a 224-entry table, and loading that table from a file. Each test
 * begins with resetCharMap because loadCharMap replaces the active table that every conversion
 * reads, so a table left loaded by one test would change the results of the next.
 */
#include "base/charmap.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace kel {
namespace {

TEST(CharMap, TypedCharactersTranslate) {
    resetCharMap();
    // Code points as the platform reports them; 0 is refused (a text field beeps).
    struct Case {
        uint32_t code;
        bool alt;
        uint8_t expected;
    } cases[] = {
        {'a', false, 'a'},
        {'Z', false, 'Z'},
        {' ', false, ' '},
        {'~', false, '~'},
        {'e', true, 171},
        {'a', true, 140},
        {' ', true, 32},
        {'~', true, 96},
        {'T', true, 255},
        {'8', true, 165},
        {'@', true, 219},
        {'|', true, 200},
        {0xA7, false, 164},
        {0xB1, false, 177},
        {0xA7, true, 164},
        {0xB1, true, 177},
        {0xC9, false, 0x83},
        {0xE9, false, 0x8E},
        {0xE9, true, 0x8E},
        {0xFC, false, 0x9F},
        {0xDF, false, 0xA7},
        {0xC4, false, 0x80},
        {0xF1, false, 0x96},
        {0x20AC, false, 0xDB},
        {0x2026, false, 0xC9},
        {0x201C, false, 0xD2},
        {0xA0, false, 0xCA},
        {0x3C0, false, 0xB9},
        {0xFB01, false, 0xDE},
        {0xF8FF, false, 0xF0},
        {0x2C7, false, 0xFF},
        {0xFF, false, 0xD8},
        // What the game's set cannot hold: Latin-1 letters it lacks, other scripts, emoji.
        {0xFD, false, 0},
        {0xDE, false, 0},
        {0x142, false, 0},
        {0x4E00, false, 0},
        {0x416, false, 0},
        {0x1F600, false, 0},
        // No printable character: dropped.
        {127, false, 0},
        {31, false, 0},
        {0x85, false, 0},
        {0xD800, false, 0},
    };
    // Alt turns plain ASCII into other bytes, but code points above 127 give the same byte with or
    // without alt; for example 0xE9 gives 0x8E either way.
    for (const Case& c : cases)
        EXPECT_EQ(translateTypedChar(c.code, c.alt), c.expected)
            << "code " << c.code << " alt " << c.alt;
    // Printability is judged apart from the table: a CJK letter and an emoji count as printable
    // even though translateTypedChar returned 0 for both above.
    for (uint32_t printable : {0x20u, 0xA0u, 0x4E00u, 0x1F600u})
        EXPECT_TRUE(isPrintableCodePoint(printable)) << printable;
    // C0 and C1 controls, DEL, a lone surrogate and values past 0x10FFFF are all rejected.
    for (uint32_t control : {0x0u, 0x1Fu, 0x7Fu, 0x9Fu, 0xDC00u, 0x110000u})
        EXPECT_FALSE(isPrintableCodePoint(control)) << control;
}

TEST(CharMap, UTF8ToTheGameSetIsExact) {
    resetCharMap();
    struct Case {
        const char* utf8;
        bool ok;
        const char* game;
    } cases[] = {
        {"Stra\xC3\x9F"
         "e \xC3\xBC"
         "ber \xC3\xA9",
         true,
         "Stra\xA7"
         "e \x9F"
         "ber \x8E"},
        {"\xC3\x89lan", true, "\x83lan"},
        {"5 \xE2\x82\xAC", true, "5 \xDB"},
        {"plain", true, "plain"},
        {"\xE4\xB8\x80", false, ""},     // a character the set lacks
        {"\xF0\x9F\x98\x80", false, ""}, // beyond the 16-bit plane
        {"Stra\xA7"
         "e",
         false, ""},             // the game's own bytes are no UTF-8
        {"\xC3", false, ""},     // cut short
        {"\xC0\xAF", false, ""}, // an overlong '/'
    };
    for (const Case& c : cases) {
        std::string out;
        // On failure the output string is not compared, so bad input is checked only through the
        // returned flag.
        EXPECT_EQ(gameTextFromUtf8(c.utf8, out), c.ok) << c.utf8;
        if (c.ok)
            EXPECT_EQ(out, c.game) << c.utf8;
    }
    // A missing character gives -1 rather than 0, and tab passes through unchanged even though the
    // table only covers bytes from 32 up.
    EXPECT_EQ(gameCharFromCodePoint(0x20AC), 0xDB);
    EXPECT_EQ(gameCharFromCodePoint(0x4E00), -1);
    EXPECT_EQ(gameCharFromCodePoint('\t'), '\t');
}

TEST(CharMap, ConvertsBothWaysThroughTheTable) {
    resetCharMap();
    // The length is passed explicitly. Each byte from 32 up is looked up at index byte - 32, while
    // tab below 32 comes back as itself.
    const std::string text = std::string("A\x80\xA5\xDB\xFF\t", 6);
    const std::u16string u = toUtf16(text);
    ASSERT_EQ(u.size(), 6u);
    EXPECT_EQ(u[0], u'A');
    EXPECT_EQ(u[1], u'\u00C4');
    EXPECT_EQ(u[2], u'\u2022');
    EXPECT_EQ(u[3], u'\u20AC');
    EXPECT_EQ(u[4], u'\u02C7');
    EXPECT_EQ(u[5], u'\t');
    EXPECT_EQ(fromUtf16(u), text);
    // Not in the table: the unit itself below 256, else 255.
    EXPECT_EQ(fromUtf16(u"\u00A4"), std::string("\xA4"));
    EXPECT_EQ(fromUtf16(u"\u4E00"), std::string("\xFF"));
    EXPECT_EQ(toUtf8("caf\x8E"), "caf\xC3\xA9");
    EXPECT_EQ(fromUtf8("caf\xC3\xA9"), "caf\x8E");
}

TEST(CharMap, FileReplacesTheTableAndAMissingFileKeepsIt) {
    resetCharMap();
    EXPECT_EQ(loadCharMap("/nonexistent/charmap"), 0);
    // The failed load keeps the table, so byte 0x80's entry at index 0x80 - 32 is still U+00C4.
    EXPECT_EQ(activeCharMap()[0x80 - 32], 0x00C4);

    uint16_t table[224];
    for (int i = 0; i < 224; ++i)
        table[i] = uint16_t(0x400 + i);
    table[0x41 - 32] = 0; // a zero entry shows as a space
    const test::TempFolder temp("charmap");
    const std::string path = temp / "charmap";
    {
        std::ofstream out(path, std::ios::binary);
        out << writeCharMap(table);
    }
    // 448 is the number of bytes read, two per entry for 224 entries. The file replaces the whole
    // table, so 'B' now maps to 0x400 + 0x42 - 32, which is 0x422.
    EXPECT_EQ(loadCharMap(path), 448);
    EXPECT_EQ(toUtf16("A"), u" ");
    EXPECT_EQ(toUtf16("B"), std::u16string(1, char16_t(0x400 + 0x42 - 32)));

    // A short file is ignored.
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(100, 'x');
    }
    resetCharMap();
    // A 100-byte file is shorter than 448 bytes, so the load returns 0 and the reset table stays
    // in use.
    EXPECT_EQ(loadCharMap(path), 0);
    EXPECT_EQ(toUtf16("A"), u"A");
}

TEST(CharMap, TheGeneratedFileIsTheBuiltInTable) {
    resetCharMap();
    // The shipped file must match builtinCharMap entry for entry. The reset afterwards leaves the
    // built-in table active again.
    ASSERT_EQ(loadCharMap(std::string(KEL_PROGRAM_DIR) + "/charmap"), 448);
    for (int i = 0; i < 224; ++i)
        EXPECT_EQ(activeCharMap()[i], builtinCharMap()[i]) << i + 32;
    resetCharMap();
}

} // namespace
} // namespace kel
