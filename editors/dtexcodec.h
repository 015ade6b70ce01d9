// The detail texture image codec: a lossless predictive transform with colour
// decorrelation (one of three modes per image) followed by Rice coding with one
// parameter per 8 by 8 block and residual channel. The encoder and decoder agree bit
// for bit: what either writes the other reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

constexpr uint32_t kDetailTextureMaxSide = 4095; // the stream stores sides in 12 bits

// width x height RGB pixels, rows top to bottom.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // width * height * 3 bytes

    bool operator==(const RgbImage&) const = default;
};

// Compresses an image whose sides are 1..4095. The result's length is
// 4 * floor((T + 89) / 32) bytes, T being the cost of the chosen mode; it is exactly what
// the writer fills, so the whole result is the stored stream. Fails (empty result) for a
// side outside 1..4095 or a pixel buffer of the wrong size (a programmer's mistake).
std::vector<uint8_t> encodeDetailTexture(const RgbImage& image);

struct DetailTextureStreamInfo {
    uint32_t mode = 0;     // 0, 1 or 2
    uint64_t bitsUsed = 0; // header, parameters and residuals, without the closing zeros
};

// Decompresses a stream of `size` bytes. The decoder never reads past `size` (a final
// partial word is never read; stored streams are whole words), refuses a zero side, a mode above 2,
// a Rice prefix longer than any value 0..255 allows and, when expectedWidth/expectedHeight are not
// 0, a stream whose sides differ from them. On failure returns false with a message in error
// ("truncated ..." when the data ran out, "corrupt ..." otherwise).
bool decodeDetailTexture(const uint8_t* data, size_t size, uint32_t expectedWidth,
                         uint32_t expectedHeight, RgbImage& out, std::string& error,
                         DetailTextureStreamInfo* info = nullptr);

// The parts of the codec that tests check against hand-worked values.
int detailTexturePredict(int left, int above, int aboveLeft); // the soft median predictor
uint8_t detailTextureZigzag(int difference);                  // difference modulo 256
int detailTextureUnzigzag(uint8_t value);

} // namespace kel
