/*
 * Checks ByteReader's reads and bounds, which fail without moving past the end or wrapping on huge
 * values, and that the free byte order helpers (append, store, load) agree with each other in both
 * orders.
 */
#include <gtest/gtest.h>

#include "base/bytereader.h"

namespace kel {
namespace {

TEST(ByteReader, ReadsBigAndLittleEndianAndFailsCleanlyAtTheEnd) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    ByteReader r(bytes, sizeof bytes);
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    ASSERT_TRUE(r.be32(v32));
    EXPECT_EQ(v32, 0x12345678u);
    // Only one byte is left after be32, so be16 fails, leaves v16 at zero and marks the reader not
    // ok.
    EXPECT_FALSE(r.be16(v16)); // one byte left
    EXPECT_EQ(v16, 0);
    EXPECT_FALSE(r.ok());
    // A fresh reader: le16 reads bytes 0x12, 0x34 as 0x3412.
    ByteReader l(bytes, sizeof bytes);
    ASSERT_TRUE(l.le16(v16));
    EXPECT_EQ(v16, 0x3412);
}

TEST(ByteReader, SubSpansAreCheckedWithoutWrapping) {
    const uint8_t bytes[8] = {};
    ByteReader r(bytes, sizeof bytes);
    // sub(offset, length) must end within the eight bytes: 0+8 and 8+0 fit exactly, 9+0 and 4+5 do
    // not, and the UINT64_MAX cases would wrap to small sums if simply added.
    EXPECT_TRUE(r.sub(0, 8).has_value());
    EXPECT_TRUE(r.sub(8, 0).has_value());
    EXPECT_FALSE(r.sub(9, 0).has_value());
    EXPECT_FALSE(r.sub(4, 5).has_value());
    EXPECT_FALSE(r.sub(4, UINT64_MAX).has_value());
    EXPECT_FALSE(r.sub(UINT64_MAX, 2).has_value());
    EXPECT_FALSE(r.skip(UINT64_MAX));
    EXPECT_EQ(r.take(9), nullptr);
}

TEST(ByteOrder, StoresAppendsAndLoadsAgreeInBothOrders) {
    // The high bit set in every byte catches a sign extension.
    const uint32_t v = 0x89ABCDEFu;
    const std::vector<uint8_t> be{0x89, 0xAB, 0xCD, 0xEF}, le{0xEF, 0xCD, 0xAB, 0x89};
    // The leading 0x55 shows that appends add to the end and do not overwrite.
    std::vector<uint8_t> out{0x55}; // appends go after what is there
    appendBe32(out, v);
    appendLe32(out, v);
    // uint16_t(v) keeps the low half, 0xCDEF.
    appendBe16(out, uint16_t(v));
    appendLe16(out, uint16_t(v));
    const std::vector<uint8_t> expected{0x55, 0x89, 0xAB, 0xCD, 0xEF, 0xEF, 0xCD,
                                        0xAB, 0x89, 0xCD, 0xEF, 0xEF, 0xCD};
    EXPECT_EQ(out, expected);
    uint8_t b[4] = {};
    storeBe32(b, v);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), be);
    storeLe32(b, v);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), le);
    EXPECT_EQ(loadBe32(be.data()), v);
    EXPECT_EQ(loadLe32(le.data()), v);
    EXPECT_EQ(loadBe16(be.data()), 0x89ABu);
    EXPECT_EQ(loadLe16(le.data()), 0xCDEFu);
    storeBe16(b, 0xFEDC);
    storeLe16(b + 2, 0xFEDC);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0xFE, 0xDC, 0xDC, 0xFE}));
}

} // namespace
} // namespace kel
