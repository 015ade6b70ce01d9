// A detail-texture-like test image, the same in every benchmark that saves or copies one.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "editors/dtexcodec.h"

namespace kel::bench {

// Soft structures with grain: compresses like a real detail texture, not like noise.
inline RgbImage textureImage(uint32_t side) {
    RgbImage image{side, side, std::vector<uint8_t>(size_t(side) * side * 3)};
    uint32_t seed = 7;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            const double soft = 30 * std::sin(x * 0.05 + std::sin(y * 0.03) * 2) +
                                20 * std::cos(y * 0.11 + x * 0.02);
            const int grain = int(seed >> 28) - 8;
            uint8_t* p = &image.pixels[(size_t(y) * side + x) * 3];
            p[0] = uint8_t(std::lround(120 + soft + grain));
            p[1] = uint8_t(std::lround(130 + soft * 0.8 + grain));
            p[2] = uint8_t(std::lround(100 + soft * 0.5 + grain / 2));
        }
    return image;
}

} // namespace kel::bench
