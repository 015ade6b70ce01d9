/*
 * Converts between 16-bit RGB and HSV with hue in 1/65536 turns, selects palette entries by
 * saturation and hue range, and applies the hue changes whose replacement switch is on to a copy
 * of the palette. It also converts between stored values and the hue bar's degrees and the
 * saturation field's percent. Palette entries are widened from 8 bits by x256, so white reads as
 * 65280, not 65535.
 */
#include "collections/huechange.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel {

// For pure green (0, 65535, 0) the sector term is 2, so h = 2/6 of a turn, stored as 21845. A grey
// (s 0) keeps hue 0. The options word passes through unchanged.
Hsv rgbToHsv(const Rgb16& rgb) {
    const double r = rgb.red / 65535.0, g = rgb.green / 65535.0, b = rgb.blue / 65535.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double delta = max - min;
    double h = 0, s = 0;
    if (max != 0) {
        s = delta / max;
        if (s != 0) {
            if (r == max)
                h = (g - b) / delta;
            else if (g == max)
                h = 2 + (b - r) / delta;
            else
                h = 4 + (r - g) / delta;
            h /= 6;
            if (h < 0)
                h += 1;
        }
    }
    Hsv out;
    out.h = uint16_t(uint32_t(h * 65536));
    out.s = uint16_t(uint32_t(s * 65535));
    out.v = uint16_t(uint32_t(max * 65535));
    out.options = rgb.options;
    return out;
}

Rgb16 hsvToRgb(const Hsv& hsv) {
    // h6 runs from 0 up to below 6, so floor gives sectors 0 to 5; the default case is sector 5.
    const double h6 = hsv.h / 65536.0 * 6, s = hsv.s / 65535.0, v = hsv.v / 65535.0;
    double r = v, g = v, b = v;
    if (s != 0) {
        const int i = int(std::floor(h6));
        const double f = h6 - i;
        const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        switch (i) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
        }
    }
    Rgb16 out;
    out.red = uint16_t(uint32_t(r * 65535));
    out.green = uint16_t(uint32_t(g * 65535));
    out.blue = uint16_t(uint32_t(b * 65535));
    out.options = hsv.options;
    return out;
}

bool hueInRange(uint16_t h, uint16_t start, uint16_t end) {
    // Wrapping example: start 60000, end 5000 takes 62000 and 3000 but not 30000. start == end
    // takes no hue at all.
    if (start <= end)
        return start <= h && h < end;
    return h >= start || h < end;
}

static Rgb16 paletteEntry16(const std::array<uint8_t, 768>& palette, int i) {
    return Rgb16{uint16_t(palette[i * 3] * 256), uint16_t(palette[i * 3 + 1] * 256),
                 uint16_t(palette[i * 3 + 2] * 256), 0};
}

std::array<Hsv, 256> paletteHsv(const Collection& collection) {
    std::array<Hsv, 256> out;
    for (int i = 0; i < 256; ++i)
        out[size_t(i)] = rgbToHsv(paletteEntry16(collection.palette, i));
    return out;
}

void computeAffectedMask(const Collection& collection, HueChange& hueChange) {
    computeAffectedMask(paletteHsv(collection), hueChange);
}

void computeAffectedMask(const std::array<Hsv, 256>& palette, HueChange& hueChange) {
    // Bit i % 8 of byte i / 8 stands for palette entry i. The comparison is strict, so a minimum
    // of 1 (0 percent) leaves grey entries out.
    std::memset(hueChange.mask, 0, sizeof hueChange.mask);
    for (int i = 0; i < 256; ++i) {
        const Hsv& hsv = palette[size_t(i)];
        if (hsv.s > hueChange.minSaturation &&
            hueInRange(hsv.h, hueChange.startHue, hueChange.endHue))
            hueChange.mask[i / 8] |= uint8_t(1 << (i % 8));
    }
}

std::array<uint8_t, 768> previewPalette(const Collection& collection) {
    Rgb16 base[256], work[256];
    for (int i = 0; i < 256; ++i)
        base[i] = work[i] = paletteEntry16(collection.palette, i);
    // Each change selects entries by the original colours in base but shifts the already changed
    // colours in work, so later changes act on the results of earlier ones.
    for (const auto& hue : collection.hueChanges) {
        if (hue->tail[0] != 1)
            continue;
        const Hsv replacement = rgbToHsv(Rgb16{hue->replacement[0], hue->replacement[1],
                                               hue->replacement[2], hue->replacement[3]});
        for (int i = 0; i < 256; ++i) {
            const Hsv b = rgbToHsv(base[i]);
            if (!(b.s > hue->minSaturation && hueInRange(b.h, hue->startHue, hue->endHue)))
                continue;
            Hsv w = rgbToHsv(work[i]);
            const bool reversed = replacement.options & 1;
            // The hue's offset from the median moves to the replacement hue, mirrored when
            // reversed. It is computed in int and wraps modulo 65536 on the cast: replacement
            // 10000, median 32769 and hue 20000 give 62767.
            w.h = uint16_t(reversed ? replacement.h + (hue->medianHue - w.h)
                                    : replacement.h + (w.h - hue->medianHue));
            // Saturation and brightness scale by the replacement's own; 65535 leaves them almost
            // unchanged.
            w.s = uint16_t(uint32_t(w.s) * replacement.s / 65536);
            w.v = uint16_t(uint32_t(w.v) * replacement.v / 65536);
            work[i] = hsvToRgb(w);
        }
    }
    std::array<uint8_t, 768> out{};
    for (int i = 0; i < 256; ++i) {
        out[i * 3] = uint8_t(work[i].red >> 8);
        out[i * 3 + 1] = uint8_t(work[i].green >> 8);
        out[i * 3 + 2] = uint8_t(work[i].blue >> 8);
    }
    return out;
}

uint16_t hueFromDegrees(int degrees) {
    const int d = std::clamp(degrees, 0, 360);
    // 180 degrees stores 32768; 360 would give 65536 and stores 65535.
    return uint16_t(std::min(d * 65536 / 360, 65535));
}

int degreesFromHue(uint16_t hue) {
    return int(uint32_t(hue) * 360 / 65536);
}

uint16_t minSaturationFromPercent(int percent) {
    if (percent >= 100)
        return 65535;
    // 50 percent stores 32767 + 1 = 32768, which shows as 50 again.
    return uint16_t(std::max(percent, 0) * 65535 / 100 + 1);
}

int percentFromMinSaturation(uint16_t stored) {
    return int(uint32_t(stored) * 100 / 65535);
}

} // namespace kel
