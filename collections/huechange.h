// Hue arithmetic for hue changes: 16-bit RGB <-> HSV (hue 65536 = one full turn), the
// affected-colours mask of a hue change, and the palette with hue changes applied.
#pragma once

#include <array>
#include <cstdint>

#include "collections/collection.h"

namespace kel {

struct Hsv {
    uint16_t h = 0, s = 0, v = 0, options = 0;
};
struct Rgb16 {
    uint16_t red = 0, green = 0, blue = 0, options = 0;
};

Hsv rgbToHsv(const Rgb16& rgb);
Rgb16 hsvToRgb(const Hsv& hsv);

// Hue h lies in [start, end), wrapping when start > end.
bool hueInRange(uint16_t h, uint16_t start, uint16_t end);

// Rewrites the 32-byte mask from the collection's palette: entry i is affected when its
// saturation exceeds the minimum and its hue lies in the range.
void computeAffectedMask(const Collection& collection, HueChange& hueChange);
// The same from the palette converted once (paletteHsv), for many hue changes at a time.
std::array<Hsv, 256> paletteHsv(const Collection& collection);
void computeAffectedMask(const std::array<Hsv, 256>& palette, HueChange& hueChange);

// A hue bar position in degrees (clamped to 0-360) as a stored hue: d * 65536 / 360,
// except that 360 degrees stores 65535, so a full turn never wraps to 0.
uint16_t hueFromDegrees(int degrees);
// The stored hue in whole degrees (0-359; 65535 shows as 359).
int degreesFromHue(uint16_t hue);

// The "Min % Saturation:" field: p percent stores p * 65535 / 100 + 1 below 100 and 65535
// from 100 on (so 0% still leaves grey colours alone); a stored value shows as
// stored * 100 / 65535.
uint16_t minSaturationFromPercent(int percent);
int percentFromMinSaturation(uint16_t stored);

// The palette with every hue change whose replacement switch is on applied.
std::array<uint8_t, 768> previewPalette(const Collection& collection);

} // namespace kel
