#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <random>

#include "base/bytereader.h"
#include "base/log.h"
#include "editors/detailtexture.h"
#include "editors/dtexcodec.h"

namespace kel {
namespace {

std::vector<uint8_t> wordsToBytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

uint32_t bitsToWord(const char* bits) {
    EXPECT_EQ(std::strlen(bits), 32u);
    uint32_t w = 0;
    for (const char* p = bits; *p; ++p)
        w = w << 1 | uint32_t(*p == '1');
    return w;
}

RgbImage makeImage(uint32_t w, uint32_t h, uint32_t seed, int kind) {
    RgbImage image{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &image.pixels[(size_t(y) * w + x) * 3];
            for (int c = 0; c < 3; ++c) {
                switch (kind) {
                case 0:
                    p[c] = uint8_t(random());
                    break; // noise
                case 1:
                    p[c] = uint8_t(x * (c + 1) + y * 3);
                    break; // gradients
                case 2:
                    p[c] = uint8_t(c * 70 + 10);
                    break; // uniform
                case 3:
                    p[c] = ((x / 4) ^ (y / 4)) & 1 ? 255 : 0;
                    break; // hard edges
                default:
                    p[c] = uint8_t(128 + int(random() % 9) - 4 + x / 3);
                    break; // soft texture
                }
            }
        }
    return image;
}

// Reads fixed-width fields as the format lays them out: from the top bit of each
// little-endian word down, a field that does not fit taking its low bits from the end of
// this word and its high bits from the start of the next.
class FieldReader {
  public:
    explicit FieldReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint32_t get(int bits) {
        uint32_t value = 0;
        int have = 0;
        while (have < bits) {
            const int left = 32 - int(position_ % 32);
            const int take = std::min(left, bits - have);
            const uint32_t word = loadWord(position_ / 32);
            const uint32_t part = (word >> (left - take)) & ((1u << take) - 1);
            value |= part << have; // earlier parts are the low bits
            have += take;
            position_ += uint64_t(take);
        }
        return value;
    }

  private:
    uint32_t loadWord(uint64_t index) const { return loadLe32(&bytes_[size_t(index) * 4]); }
    const std::vector<uint8_t>& bytes_;
    uint64_t position_ = 0;
};

// T of a stream, counted field by field with FieldReader: 9 bits per block and, for every
// residual of a channel whose parameter is not 7, its prefix, zero bit and remainder.
uint64_t streamCost(const std::vector<uint8_t>& stream) {
    FieldReader fields(stream);
    const uint32_t w = fields.get(12), h = fields.get(12);
    fields.get(2);
    const uint32_t bw = (w + 7) / 8, bh = (h + 7) / 8;
    std::vector<uint32_t> k(size_t(bw) * bh * 3);
    for (uint32_t& v : k)
        v = fields.get(3);
    uint64_t cost = 9ull * bw * bh;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint32_t kc = k[(size_t(y / 8) * bw + x / 8) * 3 + c];
                if (kc == 7)
                    continue;
                while (fields.get(1))
                    ++cost;
                cost += 1 + kc;
                if (kc)
                    fields.get(int(kc));
            }
    return cost;
}

TEST(DetailTextureCodec, PredictorAndZigzagFollowTheirDefinitions) {
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {10, 5, 20, (7 * 5 + 10) >> 3},         // b <= a, c >= a
        {10, 5, 7, 10 + 5 - 7},                 // b <= a, b < c < a
        {10, 5, 2, (7 * 10 + 5) >> 3},          // b <= a, c <= b
        {5, 10, 20, (7 * 5 + 10) >> 3},         // b > a, c >= b
        {5, 10, 7, 8},                          // b > a, a < c < b
        {5, 10, 1, (7 * 10 + 5) >> 3},          // b > a, c <= a
        {-200, -255, 0, (7 * -255 - 200) >> 3}, // negative differences round down
    };
    for (const Case& c : cases)
        EXPECT_EQ(detailTexturePredict(c.a, c.b, c.c), c.expected)
            << c.a << " " << c.b << " " << c.c;
    // The rule as written, against the implementation over the whole range of differences.
    auto written = [](int a, int b, int c) {
        if (b <= a)
            return c >= a ? (7 * b + a) >> 3 : c > b ? a + b - c : (7 * a + b) >> 3;
        return c >= b ? (7 * a + b) >> 3 : c > a ? a + b - c : (7 * b + a) >> 3;
    };
    for (int a = -255; a <= 255; a += 5)
        for (int b = -255; b <= 255; b += 7)
            for (int c = -255; c <= 255; c += 3)
                ASSERT_EQ(detailTexturePredict(a, b, c), written(a, b, c))
                    << a << " " << b << " " << c;
    const int differences[] = {0, -1, 1, -2, 2, 127, -128, 255, -255, 300};
    const int zig[] = {0, 1, 2, 3, 4, 254, 255, 1, 2, 88};
    for (size_t i = 0; i < std::size(differences); ++i)
        EXPECT_EQ(detailTextureZigzag(differences[i]), zig[i]) << differences[i];
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(detailTextureZigzag(detailTextureUnzigzag(uint8_t(v))), v);
}

TEST(DetailTextureCodec, OnePixelImagesGiveTheHandWorkedStreams) {
    // Black pixel: every parameter is 7, T = 9, so 4 * floor(98 / 32) = 12 bytes.
    RgbImage black{1, 1, {0, 0, 0}};
    EXPECT_EQ(encodeDetailTexture(black), wordsToBytes({0x0010013F, 0xE0000000, 0}));
    // (5, 0, 0): channel 0 takes k = 3 (costs 6, 4, 4, 4, 5), coded as 0 then 101.
    RgbImage red{1, 1, {5, 0, 0}};
    EXPECT_EQ(encodeDetailTexture(red), wordsToBytes({0x0010011F, 0xEA000000, 0}));
    for (const RgbImage* image : {&black, &red}) {
        RgbImage decoded;
        std::string error;
        ASSERT_TRUE(
            decodeDetailTexture(encodeDetailTexture(*image).data(), 12, 1, 1, decoded, error))
            << error;
        EXPECT_EQ(decoded, *image);
    }
}

TEST(DetailTextureCodec, RemainderCrossingAWordIsJoinedLowBitsFirst) {
    // 1 by 1, parameters (0, 0, 6): 10 and 10 in unary, then 97 = q 1, r 100001 whose low
    // five bits end word 1 and whose high bit begins word 2.
    const std::vector<uint8_t> stream = wordsToBytes({0x00100100,
                                                      bitsToWord("110"
                                                                 "11111111110"
                                                                 "11111111110"
                                                                 "10"
                                                                 "00001"),
                                                      0x80000000});
    RgbImage decoded;
    std::string error;
    ASSERT_TRUE(decodeDetailTexture(stream.data(), stream.size(), 0, 0, decoded, error)) << error;
    EXPECT_EQ(decoded.pixels, (std::vector<uint8_t>{10, 10, 97}));
}

TEST(DetailTextureCodec, RoundTripIsLosslessAndTheLengthFollowsTheCost) {
    const uint32_t sizes[][2] = {{1, 1},   {2, 1},   {1, 2},   {8, 8},   {9, 9},     {7, 13},
                                 {16, 16}, {33, 17}, {64, 64}, {128, 3}, {256, 256}, {4095, 2}};
    for (const auto& size : sizes)
        for (int kind = 0; kind < 5; ++kind) {
            const RgbImage image = makeImage(size[0], size[1], size[0] * 31 + kind, kind);
            const std::vector<uint8_t> stream = encodeDetailTexture(image);
            ASSERT_FALSE(stream.empty());
            RgbImage decoded;
            std::string error;
            DetailTextureStreamInfo info;
            ASSERT_TRUE(decodeDetailTexture(stream.data(), stream.size(), size[0], size[1], decoded,
                                            error, &info))
                << size[0] << "x" << size[1] << " kind " << kind << ": " << error;
            ASSERT_EQ(decoded, image) << size[0] << "x" << size[1] << " kind " << kind;
            // The stream is 26 header bits and T; the buffer 4 * floor((T + 89) / 32) bytes.
            const uint64_t t = streamCost(stream);
            EXPECT_EQ(t, info.bitsUsed - 26);
            EXPECT_EQ(stream.size(), 4 * ((t + 89) / 32)) << size[0] << "x" << size[1];
            // Everything after the used bits is zero.
            for (uint64_t bit = info.bitsUsed; bit < stream.size() * 8; ++bit) {
                const uint64_t word = bit / 32, inWord = 31 - bit % 32;
                ASSERT_FALSE(stream[word * 4 + inWord / 8] >> (inWord % 8) & 1) << bit;
            }
            // Encoding what was decoded gives the same bits.
            EXPECT_EQ(encodeDetailTexture(decoded), stream);
        }
}

TEST(DetailTextureCodec, UniformImagesStoreOnlyTheFirstPixel) {
    // 24 by 16: six blocks. Only the block holding pixel (0, 0) has residuals (its raw
    // channels); every other block has parameter 7 in all three channels.
    RgbImage image = makeImage(24, 16, 0, 2); // (10, 80, 150) everywhere
    const std::vector<uint8_t> stream = encodeDetailTexture(image);
    FieldReader fields(stream);
    EXPECT_EQ(fields.get(12), 24u);
    EXPECT_EQ(fields.get(12), 16u);
    EXPECT_EQ(fields.get(2), 0u); // every mode costs the same: the lowest wins
    for (int block = 0; block < 6; ++block)
        for (int c = 0; c < 3; ++c) {
            const uint32_t k = fields.get(3); // block 0's third field crosses the first word
            if (block > 0)
                EXPECT_EQ(k, 7u) << block << " " << c;
            else
                EXPECT_LT(k, 7u) << c;
        }
    // Block 0's parameters by hand, its 63 zeros costing k + 1 each: 10 gives costs 74,
    // 133: k 0; 80 gives 144, 168: k 0; 150 gives 214, 203, 229: k 1.
    FieldReader again(stream);
    again.get(26);
    EXPECT_EQ(again.get(3), 0u);
    EXPECT_EQ(again.get(3), 0u);
    EXPECT_EQ(again.get(3), 1u);
    RgbImage decoded;
    std::string error;
    ASSERT_TRUE(decodeDetailTexture(stream.data(), stream.size(), 24, 16, decoded, error));
    EXPECT_EQ(decoded, image);
}

TEST(DetailTextureCodec, ModeIsTheOneWhoseBaseChannelIsFlat) {
    // With one channel flat and the other two independent noise, the mode that takes the
    // flat channel as base has two noisy quantities; the other modes have three.
    for (uint32_t flat = 0; flat < 3; ++flat) {
        RgbImage image = makeImage(32, 32, 5 + flat, 0);
        for (size_t i = 0; i < image.pixels.size(); i += 3)
            image.pixels[i + flat] = 90;
        const std::vector<uint8_t> stream = encodeDetailTexture(image);
        RgbImage decoded;
        std::string error;
        DetailTextureStreamInfo info;
        ASSERT_TRUE(decodeDetailTexture(stream.data(), stream.size(), 0, 0, decoded, error, &info));
        EXPECT_EQ(decoded, image);
        EXPECT_EQ(info.mode, flat);
    }
}

TEST(DetailTextureCodec, EncoderRefusesSidesItCannotStore) {
    EXPECT_TRUE(encodeDetailTexture(RgbImage{0, 1, {}}).empty());
    EXPECT_TRUE(encodeDetailTexture(RgbImage{4096, 1, std::vector<uint8_t>(4096 * 3)}).empty());
    EXPECT_TRUE(encodeDetailTexture(RgbImage{2, 2, std::vector<uint8_t>(3)}).empty());
}

TEST(DetailTextureCodec, MalformedStreamsFailCleanly) {
    const RgbImage image = makeImage(20, 20, 7, 0);
    const std::vector<uint8_t> good = encodeDetailTexture(image);
    RgbImage decoded;
    std::string error;
    DetailTextureStreamInfo info;
    ASSERT_TRUE(decodeDetailTexture(good.data(), good.size(), 0, 0, decoded, error, &info));
    // Only whole words are read, so any cut that loses a word with used bits is truncated.
    for (size_t cut = 0; cut < 4 * ((info.bitsUsed + 31) / 32); ++cut) {
        error.clear();
        ASSERT_FALSE(decodeDetailTexture(good.data(), cut, 0, 0, decoded, error)) << cut;
        EXPECT_NE(error.find("truncated"), std::string::npos) << cut << ": " << error;
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        uint32_t expectedWidth, expectedHeight;
        const char* message;
    } cases[] = {
        {"zero width", wordsToBytes({0x0000013F, 0xE0000000, 0}), 0, 0, "zero side"},
        {"zero height", wordsToBytes({0x0010003F, 0xE0000000, 0}), 0, 0, "zero side"},
        {"mode 3", wordsToBytes({0x001001FF, 0xE0000000, 0}), 0, 0, "mode"},
        {"size other than the tag's", good, 20, 16, "the tag says"},
        // Parameters (0, 7, 7) and then nothing but one-bits: a prefix above 255.
        {"endless prefix",
         wordsToBytes({0x0010010F, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                       0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}),
         0, 0, "corrupt"},
        // Parameter 6 allows q up to 3: 1111 then 0 is a value above 255.
        {"value above 255",
         wordsToBytes({0x00100137,
                       bitsToWord("111"
                                  "11110"
                                  "000000"
                                  "000000000000000000"),
                       0}),
         0, 0, "corrupt"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(decodeDetailTexture(c.stream.data(), c.stream.size(), c.expectedWidth,
                                         c.expectedHeight, decoded, error))
            << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

} // namespace
} // namespace kel

namespace kel {
namespace {

TEST(DetailTexturePayload, HeaderOrderAndRoundTrip) {
    DetailTextureData texture{makeImage(16, 8, 3, 4), 0x01020304};
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(writeDetailTexturePayload(texture, payload, error)) << error;
    const uint32_t n = uint32_t(payload.size() - 20);
    // Width and height big-endian, the compressed length little-endian.
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 20),
              (std::vector<uint8_t>{0,
                                    0,
                                    0,
                                    16,
                                    0,
                                    0,
                                    0,
                                    8,
                                    0,
                                    0,
                                    0,
                                    0,
                                    1,
                                    2,
                                    3,
                                    4,
                                    uint8_t(n),
                                    uint8_t(n >> 8),
                                    uint8_t(n >> 16),
                                    uint8_t(n >> 24)}));
    DetailTextureData read;
    ASSERT_TRUE(readDetailTexturePayload(payload.data(), payload.size(), read, error)) << error;
    EXPECT_EQ(read.image, texture.image);
    EXPECT_EQ(read.extra, texture.extra);

    struct Case {
        const char* name;
        size_t keep;
        int corruptByte; // -1 none
        const char* message;
    } cases[] = {{"header cut", 19, -1, "truncated"},
                 {"stream cut", payload.size() - 1, -1, "truncated"},
                 {"length past the end", payload.size(), 19, "truncated"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad(payload.begin(), payload.begin() + c.keep);
        if (c.corruptByte >= 0)
            bad[c.corruptByte] ^= 0x40;
        if (c.corruptByte == -2)
            bad[3] = 0;
        EXPECT_FALSE(readDetailTexturePayload(bad.data(), bad.size(), read, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(DetailTexturePayload, TheImageSizeReplacesADisagreeingHeader) {
    DetailTextureData texture{makeImage(16, 8, 3, 4), 9};
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(writeDetailTexturePayload(texture, payload, error)) << error;
    struct Case {
        const char* name;
        uint8_t width, height; // the low bytes of the header's sides
    } cases[] = {{"other width", 32, 8}, {"other height", 16, 64}, {"zero sides", 0, 0}};
    for (const Case& c : cases) {
        clearLog();
        std::vector<uint8_t> disagreeing = payload;
        disagreeing[3] = c.width;
        disagreeing[7] = c.height;
        DetailTextureData read;
        ASSERT_TRUE(readDetailTexturePayload(disagreeing.data(), disagreeing.size(), read, error,
                                             "'odd': "))
            << c.name << ": " << error;
        EXPECT_EQ(read.image, texture.image) << c.name;
        EXPECT_EQ(read.extra, 9u);
        const std::string& log = logChannelText("Detail Textures");
        EXPECT_NE(log.find("'odd': the payload says"), std::string::npos) << c.name << log;
        EXPECT_NE(log.find("its image is 16 by 8"), std::string::npos) << c.name << log;
    }
    clearLog();
    DetailTextureData read;
    ASSERT_TRUE(readDetailTexturePayload(payload.data(), payload.size(), read, error));
    EXPECT_EQ(logChannelText("Detail Textures"), ""); // an agreeing header says nothing
}

TEST(DetailTexturePayload, SidesThatCannotBeStoredAreRefused) {
    EXPECT_EQ(detailTextureSideError(256, 128), "");
    EXPECT_EQ(detailTextureSideError(2048, 1), "");
    EXPECT_EQ(detailTextureSideError(100, 100),
              "The texture must have dimensions that are powers of two.");
    EXPECT_EQ(detailTextureSideError(0, 16),
              "The texture must have dimensions that are powers of two.");
    EXPECT_NE(detailTextureSideError(4096, 16), ""); // a power of two the codec cannot store
    DetailTextureData big{RgbImage{4096, 1, std::vector<uint8_t>(4096 * 3)}, 0};
    std::vector<uint8_t> payload;
    std::string error;
    EXPECT_FALSE(writeDetailTexturePayload(big, payload, error));
    EXPECT_FALSE(error.empty());
}

TEST(DetailTextureFilters, DefaultCheckerboardAndMeanCentring) {
    const RgbImage board = makeDefaultDetailTexture();
    ASSERT_EQ(board.width, 256u);
    EXPECT_EQ(board.pixels[0], 0);                        // (0, 0) black
    EXPECT_EQ(board.pixels[16 * 3], 255);                 // (16, 0) white
    EXPECT_EQ(board.pixels[(16 * 256 + 16) * 3], 0);      // (16, 16) black
    EXPECT_EQ(board.pixels[(17 * 256 + 3) * 3 + 2], 255); // (3, 17) white

    RgbImage grey{16, 16, std::vector<uint8_t>(16 * 16 * 3, 128)};
    RgbImage image = grey;
    meanCenterRgb(image);
    EXPECT_EQ(image, grey);
    EXPECT_TRUE(meanCenterLuma(image));
    EXPECT_EQ(image, grey);
    RgbImage black{16, 16, std::vector<uint8_t>(16 * 16 * 3, 0)};
    image = black;
    meanCenterRgb(image);
    EXPECT_EQ(image, grey);
    image = black;
    EXPECT_TRUE(meanCenterLuma(image));
    EXPECT_EQ(image, grey);
    // Per channel: means 10, 250, 128 (rounded down) move to 128, clamped.
    image = RgbImage{2, 1, {0, 250, 128, 21, 251, 129}};
    meanCenterRgb(image);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{118, 128, 128, 139, 129, 129}));
    // Fewer than 256 pixels: the luma mean is undefined and the image stays.
    image = RgbImage{15, 15, std::vector<uint8_t>(15 * 15 * 3, 7)};
    const RgbImage small = image;
    EXPECT_FALSE(meanCenterLuma(image));
    EXPECT_EQ(image, small);
}

TEST(DetailTexturePayload, ReadBackNamesTheFirstDifference) {
    const DetailTextureData texture{makeImage(16, 8, 3, 4), 0x01020304};
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(writeDetailTexturePayload(texture, payload, error)) << error;
    EXPECT_EQ(detailTextureDifference(texture, payload.data(), payload.size()), "");
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, DetailTextureData&)> change;
        const char* words; // the start of the words
    } cases[] = {
        {"the payload's width, which the reader does not use",
         [](std::vector<uint8_t>& p, DetailTextureData&) { p[3] = 17; },
         "the payload's width 16 read back as 17"},
        {"the extra field", [](std::vector<uint8_t>& p, DetailTextureData&) { p[15] = 5; },
         "the extra field 16909060 read back as 16909061"},
        {"a pixel meant otherwise",
         [](std::vector<uint8_t>&, DetailTextureData& meant) {
             meant.image.pixels[3 * 17 + 1] ^= 1;
         },
         "pixel (1, 1) green"},
        {"a cut stream",
         [](std::vector<uint8_t>& p, DetailTextureData&) { p.resize(p.size() - 4); },
         "it could not be read: truncated"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = payload;
        DetailTextureData meant = texture;
        c.change(bytes, meant);
        const std::string words = detailTextureDifference(meant, bytes.data(), bytes.size());
        EXPECT_EQ(words.rfind(c.words, 0), 0u) << c.what << ": " << words;
    }
}

} // namespace
} // namespace kel
