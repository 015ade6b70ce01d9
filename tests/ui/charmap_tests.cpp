#include "tests/support/tempfolder.h"
#include "base/charmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace kel {
namespace {

TEST(CharMap, TypedCharactersTranslate) {
    struct Case {
        uint32_t code;
        bool alt;
        uint8_t expected;
    } cases[] = {
        {'a', false, 'a'}, {'Z', false, 'Z'}, {' ', false, ' '}, {'~', false, '~'},
        {'e', true, 171},  {'a', true, 140},  {' ', true, 32},   {'~', true, 96},
        {'T', true, 255},  {'8', true, 165},  {'@', true, 219},  {'|', true, 200},
        {167, false, 164}, {177, false, 177}, {167, true, 164},  {177, true, 177},
        {233, false, 0},   {233, true, 0},    {127, false, 0},   {31, false, 0},
        {255, false, 0},   {128, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translateTypedChar(c.code, c.alt), c.expected)
            << "code " << c.code << " alt " << c.alt;
}

TEST(CharMap, ConvertsBothWaysThroughTheTable) {
    resetCharMap();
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
    EXPECT_EQ(loadCharMap(path), 448);
    EXPECT_EQ(toUtf16("A"), u" ");
    EXPECT_EQ(toUtf16("B"), std::u16string(1, char16_t(0x400 + 0x42 - 32)));

    // A short file is ignored.
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(100, 'x');
    }
    resetCharMap();
    EXPECT_EQ(loadCharMap(path), 0);
    EXPECT_EQ(toUtf16("A"), u"A");
}

TEST(CharMap, TheGeneratedFileIsTheBuiltInTable) {
    resetCharMap();
    ASSERT_EQ(loadCharMap(std::string(KEL_PROGRAM_DIR) + "/charmap"), 448);
    for (int i = 0; i < 224; ++i)
        EXPECT_EQ(activeCharMap()[i], builtinCharMap()[i]) << i + 32;
    resetCharMap();
}

} // namespace
} // namespace kel
