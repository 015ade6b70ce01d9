// True-colour images in a collection's colours. Each opaque pixel takes the colour table
// entry nearest to it in CIELAB (the CIE 1976 distance, which follows what the eye sees
// far better than a distance in RGB), optionally with Floyd-Steinberg error diffusion;
// a pixel less than half opaque becomes entry 0, which stands for transparency. And the
// colour table made from images for a collection that has no colours yet (median cut,
// refined by k-means, both in CIELAB).
//
// Entries 0 and 1 stand for transparency in bitmaps (background and grid in plates), so
// no opaque pixel is ever given either of them, nor an entry of the same colour as
// either (an import would read that colour back as transparent).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/image.h"

namespace kel {

using ColourTable = std::array<uint8_t, 768>;

struct LabColour {
    float l = 0, a = 0, b = 0;
};
LabColour labFromRgb(uint8_t r, uint8_t g, uint8_t b);
// The sRGB colour of a CIELAB one, each component rounded and kept within 0-255.
std::array<uint8_t, 3> rgbFromLab(const LabColour& lab);
inline float labDistanceSquared(const LabColour& x, const LabColour& y) {
    const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
    return dl * dl + da * da + db * db;
}

// The entries an opaque pixel may take: 2-255, except those whose colour is that of
// entry 0 or 1. When that leaves none, 2-255.
std::array<bool, 256> opaqueEntries(const ColourTable& table);

// The nearest allowed entry of a colour table, one colour at a time. Ties go to the
// lowest index. Answers are remembered by exact colour, as images ask for the same
// colours again and again; the answer is always the exact nearest.
class NearestEntry {
  public:
    NearestEntry(const ColourTable& table, const std::array<bool, 256>& allowed);
    uint8_t find(uint8_t r, uint8_t g, uint8_t b);
    uint8_t find(const LabColour& lab) const;
    const ColourTable& table() const { return table_; }

  private:
    struct Entry {
        LabColour lab;
        uint8_t index;
    };
    ColourTable table_;
    std::vector<Entry> entries_;  // the allowed entries, by increasing L
    std::vector<uint32_t> cache_; // colour << 8 | entry; a slot whose colour differs misses
};

// The entry of every pixel of an RGB or RGBA image, row by row: 0 where alpha is below
// 128, else the nearest allowed entry. With dither, each opaque pixel's error (its colour
// minus its entry's, in RGB) is spread over the opaque pixels not yet done
// (Floyd-Steinberg: 7/16 ahead, 3/16, 5/16 and 1/16 on the next row), rows taken
// alternately left to right and right to left.
std::vector<uint8_t> mapToColourTable(const Image& image, NearestEntry& nearest, bool dither);

// A colour table for the opaque pixels (alpha 128 or more; every pixel of an RGB image)
// of the images: their colours themselves when there are at most 254, else 254 colours
// made by median cut and refined by k-means; in entries 2 onwards. Entries 0 and 1 get
// two colours none of those equals (magenta and cyan unless taken); the unused entries
// repeat entry 0, so that a later import may take them. Images other than RGB and RGBA
// are passed over.
ColourTable buildColourTable(const std::vector<const Image*>& images);

} // namespace kel
