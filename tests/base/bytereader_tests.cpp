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
    EXPECT_FALSE(r.be16(v16)); // one byte left
    EXPECT_EQ(v16, 0);
    EXPECT_FALSE(r.ok());
    ByteReader l(bytes, sizeof bytes);
    ASSERT_TRUE(l.le16(v16));
    EXPECT_EQ(v16, 0x3412);
}

TEST(ByteReader, SubSpansAreCheckedWithoutWrapping) {
    const uint8_t bytes[8] = {};
    ByteReader r(bytes, sizeof bytes);
    EXPECT_TRUE(r.sub(0, 8).has_value());
    EXPECT_TRUE(r.sub(8, 0).has_value());
    EXPECT_FALSE(r.sub(9, 0).has_value());
    EXPECT_FALSE(r.sub(4, 5).has_value());
    EXPECT_FALSE(r.sub(4, UINT64_MAX).has_value());
    EXPECT_FALSE(r.sub(UINT64_MAX, 2).has_value());
    EXPECT_FALSE(r.skip(UINT64_MAX));
    EXPECT_EQ(r.take(9), nullptr);
}

} // namespace
} // namespace kel
