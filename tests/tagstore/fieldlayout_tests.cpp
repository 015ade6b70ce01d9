// Field-layout descriptors: swapping, zero and raw runs, nested records, arrays, files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tagstore/fieldlayout.h"
#include "tests/tagstore/tagstore_test_support.h"

using namespace kel;
using kel::test::Bytes;

namespace {

// The first entry is the record's size in bytes, followed by count-and-kind pairs: here one short,
// one long and two bytes, 2 + 4 + 2 = 8.
constexpr uint16_t kMixed[] = {8, 1, kFieldShort, 1, kFieldLong, 2, kFieldByte};
constexpr uint16_t kZeroRaw[] = {8, 4, kFieldByte | kFieldZero, 1, kFieldLong | kFieldRaw};
// One short, then two nested records of 4 bytes, each made of two shorts: 2 + 2 × 4 = 10, and
// every pair of bytes comes back swapped.
constexpr uint16_t kNested[] = {10, 1, kFieldShort, 2, kFieldNested, 4, 2, kFieldShort};
constexpr uint16_t kShort[] = {8, 1, kFieldShort, 1, kFieldLong}; // covers 6 of 8
constexpr uint16_t kLong[] = {4, 1, kFieldShort, 1, kFieldLong};  // covers 6 of 4
constexpr uint16_t kBadCode[] = {4, 1, 3};                        // width 8
// fieldLayoutValid runs at compile time, and a layout whose runs do not add up to its stated size
// fails it.
static_assert(fieldLayoutValid(kMixed) && fieldLayoutValid(kZeroRaw) && fieldLayoutValid(kNested));
static_assert(!fieldLayoutValid(kShort) && !fieldLayoutValid(kLong) && !fieldLayoutValid(kBadCode));

// Converts a copy in place and returns it, so each case's input stays intact for the size check
// that follows.
Bytes converted(const uint16_t* layout, Bytes bytes, size_t count = 1) {
    convertRecords(layout, bytes.data(), count);
    return bytes;
}

} // namespace

TEST(FieldLayout, ConvertsEachKindOfRun) {
    struct Case {
        const char* what;
        const uint16_t* layout;
        Bytes in, out;
        size_t count;
    } cases[] = {
        {"mixed", kMixed, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 6, 5, 4, 3, 7, 8}, 1},
        {"zero and raw", kZeroRaw, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 5, 6, 7, 8}, 1},
        {"nested", kNested, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {2, 1, 4, 3, 6, 5, 8, 7, 10, 9}, 1},
        {"array",
         kMixed,
         {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18},
         {2, 1, 6, 5, 4, 3, 7, 8, 12, 11, 16, 15, 14, 13, 17, 18},
         2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(converted(c.layout, c.in, c.count), c.out) << c.what;
        // Ties each case's data to its layout: an array of count records is count times the layout
        // size, 2 × 8 = 16 for the array case.
        EXPECT_EQ(fieldLayoutSize(c.layout) * c.count, c.in.size()) << c.what;
    }
    // Converting twice gives back the original (except zero-filled runs).
    const Bytes original = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(converted(kMixed, converted(kMixed, original)), original);
}

TEST(FieldLayout, FileReadAndWriteKeepTheCallersRecordNative) {
    std::FILE* file = std::tmpfile();
    ASSERT_TRUE(file);
    const uint8_t native[8] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 'x', 'y'};
    uint8_t record[8];
    std::memcpy(record, native, 8);
    // On disk the short and the long are byte-swapped (34 12 becomes 12 34), yet the caller's
    // record is unchanged afterwards.
    ASSERT_TRUE(writeRecords(file, kMixed, record));
    EXPECT_EQ(std::memcmp(record, native, 8), 0);
    std::rewind(file);
    uint8_t disk[8];
    ASSERT_EQ(std::fread(disk, 1, 8, file), 8u);
    const uint8_t expected[8] = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 'x', 'y'};
    EXPECT_EQ(std::memcmp(disk, expected, 8), 0);
    std::rewind(file);
    uint8_t back[8];
    ASSERT_TRUE(readRecords(file, kMixed, back));
    EXPECT_EQ(std::memcmp(back, native, 8), 0);
    // The file holds exactly one record, so a second read from its end returns false.
    EXPECT_FALSE(readRecords(file, kMixed, back)); // short read at the end
    std::fclose(file);
}
