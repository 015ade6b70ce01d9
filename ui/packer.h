// The page packer: places rectangles into as few square texture pages as it can.
// Pure arithmetic, no OpenGL; the texture pack and the font upload what it decides.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

struct PackedPlace {
    int32_t page = -1; // -1: dropped (larger than any page)
    uint16_t x = 0, y = 0;
};

struct PackedPage {
    int32_t width = 0, height = 0;
};

struct PackResult {
    std::vector<PackedPlace> places; // one per input size, same order
    std::vector<PackedPage> pages;
};

struct PackSize {
    uint16_t width = 0, height = 0;
};

// Page sides are powers of two chosen from the area still to place, never above
// maxSide. A size that is larger than maxSide in either direction can never be
// placed: it is dropped (page -1) with a log line naming what, instead of asking for
// ever larger pages. Zero-sized entries are placed at (0, 0) of page 0 when a page
// exists, or dropped.
PackResult packPages(const std::vector<PackSize>& sizes, int32_t maxSide, const char* what);

} // namespace kel
