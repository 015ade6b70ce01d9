/*
 * Reduces true-colour images to a 256-entry colour table and maps their pixels to indexes in it.
 * buildColourTable gathers the opaque colours of the images. It keeps them as they are when there
 * are at most 254; otherwise it chooses 254 by a weighted median cut in CIELAB, refined by
 * k-means. It puts them in entries 2-255 after two reserved colours. opaqueEntries decides which
 * entries a pixel may take, NearestEntry finds the nearest of those by CIELAB distance with a
 * cache keyed by RGB, and mapToColourTable runs it over every opaque pixel, with optional error
 * diffusion.
 */
#include "collections/truecolour.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace kel {

namespace {

// sRGB components to linear light, by table.
const std::array<float, 256>& linearTable() {
    // Built once on first use; every labFromRgb call then reads three entries instead of calling
    // pow.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            // The standard sRGB decoding: a linear segment below 0.04045 and a 2.4 power curve
            // above it, so 0 maps to 0 and 255 to 1.
            t[size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// CIELAB's f and its inverse (D65 white).
constexpr float kEpsilon = 216.0f / 24389.0f;
constexpr float kKappa = 24389.0f / 27.0f;
constexpr float kWhiteX = 0.95047f, kWhiteZ = 1.08883f;

// Cube root above epsilon and a straight line below it, which keeps the slope finite near black;
// labF(1) is 1, so white gets L = 116 - 16 = 100.
float labF(float t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0f) / 116.0f;
}
float labFInverse(float f) {
    const float cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0f * f - 16.0f) / kKappa;
}

// Clamps first, because rgbFromLab can produce out-of-gamut components, then applies the sRGB
// encoding curve and rounds to the nearest byte.
uint8_t srgbByte(float linear) {
    linear = std::clamp(linear, 0.0f, 1.0f);
    const double c =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(double(linear), 1 / 2.4) - 0.055;
    return uint8_t(std::clamp(std::lround(c * 255.0), 0L, 255L));
}

// Compares the three bytes of entries i and j in a table laid out as consecutive RGB triples.
bool sameColour(const ColourTable& table, int i, int j) {
    return std::memcmp(&table[size_t(i) * 3], &table[size_t(j) * 3], 3) == 0;
}

// The nearest of a list of CIELAB colours: the list sorted by L, searched outwards from
// the query's L until L alone is farther than the best found.
template <class Entry> size_t nearestByL(const std::vector<Entry>& entries, const LabColour& q) {
    const size_t n = entries.size();
    // Starts at the first entry whose L is not below the query's; up walks towards larger L and
    // down towards smaller L.
    size_t up = size_t(std::lower_bound(entries.begin(), entries.end(), q.l,
                                        [](const Entry& e, float l) { return e.lab.l < l; }) -
                       entries.begin());
    size_t down = up; // the next below is down - 1
    float best = std::numeric_limits<float>::infinity();
    size_t bestAt = 0;
    auto consider = [&](size_t at) {
        const float d = labDistanceSquared(entries[at].lab, q);
        // On equal distances the lower table index wins, so the result does not depend on where
        // equal-L entries sit after sorting.
        if (d < best || (d == best && entries[at].index < entries[bestAt].index)) {
            best = d;
            bestAt = at;
        }
    };
    // The two directions advance in turn. Because the squared distance is at least the squared
    // difference in L alone, a side is closed once its next L is too far. For example, a best of 4
    // closes a side whose next entry differs by 3 in L.
    while (up < n || down > 0) {
        if (up < n) {
            const float dl = entries[up].lab.l - q.l;
            if (dl * dl > best)
                up = n;
            else
                consider(up++);
        }
        if (down > 0) {
            const float dl = q.l - entries[down - 1].lab.l;
            if (dl * dl > best)
                down = 0;
            else
                consider(--down);
        }
    }
    return bestAt;
}

constexpr int kCacheBits = 18;

uint32_t cacheSlot(uint32_t rgb) {
    // Multiplies to spread the 24 colour bits and keeps the top 18 bits, giving a slot in the
    // 2^18-entry cache.
    return (rgb * 2654435761u) >> (32 - kCacheBits);
}

} // namespace

LabColour labFromRgb(uint8_t r, uint8_t g, uint8_t b) {
    const auto& lin = linearTable();
    const float lr = lin[r], lg = lin[g], lb = lin[b];
    // Linear sRGB to CIE XYZ, with X and Z divided by the D65 white so that all three are 1 for
    // white.
    const float x = (0.4124564f * lr + 0.3575761f * lg + 0.1804375f * lb) / kWhiteX;
    const float y = 0.2126729f * lr + 0.7151522f * lg + 0.0721750f * lb;
    const float z = (0.0193339f * lr + 0.1191920f * lg + 0.9503041f * lb) / kWhiteZ;
    const float fx = labF(x), fy = labF(y), fz = labF(z);
    // L comes from Y alone; a measures X against Y, and b measures Y against Z.
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// Inverts labFromRgb step by step: L, a and b back to f values, XYZ, then linear sRGB through the
// inverse matrix, then bytes.
std::array<uint8_t, 3> rgbFromLab(const LabColour& lab) {
    const float fy = (lab.l + 16.0f) / 116.0f;
    const float fx = fy + lab.a / 500.0f, fz = fy - lab.b / 200.0f;
    const float x = labFInverse(fx) * kWhiteX, y = labFInverse(fy), z = labFInverse(fz) * kWhiteZ;
    const float r = 3.2404542f * x - 1.5371385f * y - 0.4985314f * z;
    const float g = -0.9692660f * x + 1.8760108f * y + 0.0415560f * z;
    const float b = 0.0556434f * x - 0.2040259f * y + 1.0572252f * z;
    return {srgbByte(r), srgbByte(g), srgbByte(b)};
}

// Entries 0 and 1 are never allowed because the loop starts at 2. Each later entry is allowed
// unless its colour equals entry 0 or 1, so an opaque pixel never takes a colour that reads back
// as transparent.
std::array<bool, 256> opaqueEntries(const ColourTable& table) {
    std::array<bool, 256> allowed{};
    bool any = false;
    for (int i = 2; i < 256; ++i) {
        allowed[size_t(i)] = !sameColour(table, i, 0) && !sameColour(table, i, 1);
        any = any || allowed[size_t(i)];
    }
    // When every entry from 2 up repeats a reserved colour, all of 2-255 are allowed anyway, so
    // the result always has at least one allowed entry.
    if (!any)
        for (int i = 2; i < 256; ++i)
            allowed[size_t(i)] = true;
    return allowed;
}

// Converts each allowed table colour to CIELAB once and keeps its index; the cache starts all
// zero, which find treats as empty.
NearestEntry::NearestEntry(const ColourTable& table, const std::array<bool, 256>& allowed)
    : table_(table), cache_(size_t(1) << kCacheBits, 0) {
    for (int i = 0; i < 256; ++i)
        if (allowed[size_t(i)])
            entries_.push_back({labFromRgb(table[size_t(i) * 3], table[size_t(i) * 3 + 1],
                                           table[size_t(i) * 3 + 2]),
                                uint8_t(i)});
    // The constructor needs at least one allowed entry; opaqueEntries never returns none.
    assert(!entries_.empty());
    // Sorted by L for nearestByL's search. The stable sort keeps equal-L entries in index order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& x, const Entry& y) { return x.lab.l < y.lab.l; });
}

// The uncached search, used by the RGB overload on a miss.
uint8_t NearestEntry::find(const LabColour& lab) const {
    return entries_[nearestByL(entries_, lab)].index;
}

// Each cache slot packs the 24-bit colour above the 8-bit index. A colour that hashes to an
// occupied slot replaces it, so the cache only ever saves work and never changes a result.
uint8_t NearestEntry::find(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t rgb = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    uint32_t& slot = cache_[cacheSlot(rgb)];
    // An empty slot (0) reads as black taking entry 0, which is only ever a miss.
    if (slot >> 8 == rgb && slot != 0)
        return uint8_t(slot);
    const uint8_t index = find(labFromRgb(r, g, b));
    // For example, rgb 0x102030 with index 7 stores 0x10203007.
    slot = rgb << 8 | index;
    return index;
}

// Returns one index per pixel in row-major order; pixels with alpha below 128 keep index 0.
std::vector<uint8_t> mapToColourTable(const Image& image, NearestEntry& nearest, bool dither) {
    assert(image.format == PixelFormat::Rgb || image.format == PixelFormat::Rgba);
    const size_t w = image.width, h = image.height;
    const int bpp = bytesPerPixel(image.format);
    const bool alpha = image.format == PixelFormat::Rgba;
    std::vector<uint8_t> out(w * h, 0);
    const uint8_t* in = image.pixels.data();
    if (!dither) {
        uint32_t last = 0xFFFFFFFF; // no colour: the first pixel always looks up
        uint8_t lastIndex = 0;
        for (size_t i = 0; i < w * h; ++i) {
            const uint8_t* p = in + i * size_t(bpp);
            // Alpha below 128 counts as transparent, matching gatherColours, so the table is built
            // from the same pixels that are mapped.
            if (alpha && p[3] < 128)
                continue;
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            // Runs of one colour reuse the previous index and skip even the cache lookup.
            if (rgb != last) {
                last = rgb;
                lastIndex = nearest.find(p[0], p[1], p[2]);
            }
            out[i] = lastIndex;
        }
        return out;
    }
    // Two rows of errors, with a column of slack on each side.
    std::vector<float> current((w + 2) * 3, 0.0f), next((w + 2) * 3, 0.0f);
    const ColourTable& table = nearest.table();
    for (size_t y = 0; y < h; ++y) {
        // Even rows run left to right and odd rows right to left, so the diffusion does not push
        // error in one direction across the whole image.
        const bool leftToRight = y % 2 == 0;
        for (size_t step = 0; step < w; ++step) {
            const size_t x = leftToRight ? step : w - 1 - step;
            const size_t i = y * w + x;
            const uint8_t* p = in + i * size_t(bpp);
            if (alpha && p[3] < 128)
                continue; // transparent: takes no error and gives none
            float value[3];
            uint8_t rounded[3];
            for (int c = 0; c < 3; ++c) {
                // Column x of the image is column x + 1 of the error rows, so the neighbours at x
                // - 1 and x + 1 are in range even at the edges.
                value[c] = std::clamp(p[c] + current[(x + 1) * 3 + size_t(c)], 0.0f, 255.0f);
                // The clamped value is rounded for the lookup, but the error below is measured
                // from the unrounded value.
                rounded[c] = uint8_t(value[c] + 0.5f);
            }
            const uint8_t index = nearest.find(rounded[0], rounded[1], rounded[2]);
            out[i] = index;
            // Ahead is the next pixel in this row's direction, so the 7/16 share goes forward and
            // the 3/16 share goes behind on the next row.
            const std::ptrdiff_t ahead = leftToRight ? 1 : -1;
            const size_t col = x + 1;
            for (int c = 0; c < 3; ++c) {
                // The error is the gap between the wanted colour and the table colour actually
                // chosen. The four shares add up to 16/16, so all of it is passed on.
                const float e = value[c] - table[size_t(index) * 3 + size_t(c)];
                current[size_t(std::ptrdiff_t(col) + ahead) * 3 + size_t(c)] += e * (7.0f / 16);
                next[size_t(std::ptrdiff_t(col) - ahead) * 3 + size_t(c)] += e * (3.0f / 16);
                next[col * 3 + size_t(c)] += e * (5.0f / 16);
                next[size_t(std::ptrdiff_t(col) + ahead) * 3 + size_t(c)] += e * (1.0f / 16);
            }
        }
        // The next row's errors become current, and the old row is cleared for reuse.
        std::swap(current, next);
        std::fill(next.begin(), next.end(), 0.0f);
    }
    return out;
}

namespace {

// One colour of the images with how many pixels show it (or the mean of a bucket of
// nearby colours).
struct Sample {
    LabColour lab;
    float weight;
};

// Exact colours up to this many; beyond, colours are gathered in buckets of 6 bits per
// component, each standing at the mean of its pixels.
constexpr size_t kMaxExactColours = 65536;

// Every colour of the opaque pixels with how many pixels show it, in increasing order.
void gatherColours(const std::vector<const Image*>& images, std::vector<uint32_t>& rgbs,
                   std::vector<uint32_t>& counts) {
    // Visits the colour of each opaque pixel. Null images, formats other than RGB or RGBA, and
    // inconsistent images are skipped.
    auto eachOpaque = [&](auto take) {
        for (const Image* image : images) {
            if (!image ||
                (image->format != PixelFormat::Rgb && image->format != PixelFormat::Rgba) ||
                !image->consistent())
                continue;
            const int bpp = bytesPerPixel(image->format);
            const size_t n = size_t(image->width) * image->height;
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* p = &image->pixels[i * size_t(bpp)];
                if (bpp == 4 && p[3] < 128)
                    continue;
                take(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            }
        }
    };
    // Counts pixels of every non-null image, including skipped and transparent ones. The result
    // only chooses the method and sizes the reserve.
    size_t pixels = 0;
    for (const Image* image : images)
        if (image)
            pixels += size_t(image->width) * image->height;
    // Above 2^24 = 16,777,216 pixels, one 32-bit count per possible colour takes less memory than
    // a list of the pixels. Scanning it in order gives increasing colours directly.
    if (pixels > (size_t(1) << 24)) {
        // Beyond 16 million pixels a count per possible colour takes less memory than a
        // list of the pixels.
        std::vector<uint32_t> histogram(size_t(1) << 24, 0);
        eachOpaque([&](uint32_t rgb) { ++histogram[rgb]; });
        for (uint32_t rgb = 0; rgb < (1u << 24); ++rgb)
            if (histogram[rgb]) {
                rgbs.push_back(rgb);
                counts.push_back(histogram[rgb]);
            }
        return;
    }
    std::vector<uint32_t> all;
    all.reserve(pixels);
    eachOpaque([&](uint32_t rgb) { all.push_back(rgb); });
    // Sorting puts equal colours next to each other, so each run below becomes one colour with its
    // length as the count.
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size();) {
        size_t j = i;
        while (j < all.size() && all[j] == all[i])
            ++j;
        rgbs.push_back(all[i]);
        counts.push_back(uint32_t(j - i));
        i = j;
    }
}

std::vector<Sample> samplesOf(const std::vector<uint32_t>& rgbs,
                              const std::vector<uint32_t>& counts) {
    std::vector<Sample> samples;
    auto channel = [](uint32_t rgb, int shift) { return uint8_t(rgb >> shift); };
    // Up to 65536 distinct colours, each becomes its own sample, weighted by its pixel count.
    if (rgbs.size() <= kMaxExactColours) {
        for (size_t i = 0; i < rgbs.size(); ++i)
            samples.push_back(
                {labFromRgb(channel(rgbs[i], 16), channel(rgbs[i], 8), channel(rgbs[i], 0)),
                 float(counts[i])});
        return samples;
    }
    struct Bucket {
        double r = 0, g = 0, b = 0, n = 0;
    };
    // One bucket for each combination of the top 6 bits of the three components, 2^18 in all.
    std::vector<Bucket> buckets(size_t(1) << 18);
    for (size_t i = 0; i < rgbs.size(); ++i) {
        const uint32_t rgb = rgbs[i];
        // Red's top six bits go in bits 12-17, green's in 6-11 and blue's in 0-5. For example,
        // (255, 0, 4) gives 63 << 12 | 1 = 258049.
        const uint32_t key =
            (channel(rgb, 16) >> 2) << 12 | (channel(rgb, 8) >> 2) << 6 | (channel(rgb, 0) >> 2);
        Bucket& bucket = buckets[key];
        bucket.r += double(channel(rgb, 16)) * counts[i];
        bucket.g += double(channel(rgb, 8)) * counts[i];
        bucket.b += double(channel(rgb, 0)) * counts[i];
        bucket.n += counts[i];
    }
    for (const Bucket& bucket : buckets)
        if (bucket.n > 0)
            samples.push_back({labFromRgb(uint8_t(std::lround(bucket.r / bucket.n)),
                                          uint8_t(std::lround(bucket.g / bucket.n)),
                                          uint8_t(std::lround(bucket.b / bucket.n))),
                               float(bucket.n)});
    return samples;
}

float axisOf(const LabColour& c, int axis) {
    return axis == 0 ? c.l : axis == 1 ? c.a : c.b;
}

// A box of the median cut: samples [begin, end), their weighted spread per axis.
struct Box {
    size_t begin = 0, end = 0;
    double spread[3] = {0, 0, 0}; // weighted sum of squared deviations from the mean
    double total() const { return spread[0] + spread[1] + spread[2]; }
};

// Computes the weighted sums in a single pass over the box's samples.
Box makeBox(const std::vector<Sample>& samples, size_t begin, size_t end) {
    Box box;
    box.begin = begin;
    box.end = end;
    double weight = 0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        const double w = samples[i].weight;
        weight += w;
        for (int axis = 0; axis < 3; ++axis) {
            const double v = axisOf(samples[i].lab, axis);
            sum[axis] += w * v;
            squares[axis] += w * v * v;
        }
    }
    // The weighted variance times the weight, as squares - sum^2 / weight. For example, values 0
    // and 10 of weight 1 give 100 - 100 / 2 = 50. The max with 0 absorbs rounding below zero, and
    // an empty box gets 0.
    for (int axis = 0; axis < 3; ++axis)
        box.spread[axis] =
            weight > 0 ? std::max(0.0, squares[axis] - sum[axis] * sum[axis] / weight) : 0.0;
    return box;
}

LabColour meanOf(const std::vector<Sample>& samples, size_t begin, size_t end) {
    double weight = 0, l = 0, a = 0, b = 0;
    for (size_t i = begin; i < end; ++i) {
        const double w = samples[i].weight;
        weight += w;
        l += w * samples[i].lab.l;
        a += w * samples[i].lab.a;
        b += w * samples[i].lab.b;
    }
    // The weighted mean colour of the samples in the range.
    return {float(l / weight), float(a / weight), float(b / weight)};
}

// Reorders samples in place, so each box stays a contiguous range. Returns one mean per box, which
// is count at most and fewer when no box can be split.
std::vector<LabColour> medianCut(std::vector<Sample>& samples, size_t count) {
    std::vector<Box> boxes = {makeBox(samples, 0, samples.size())};
    while (boxes.size() < count) {
        // The box whose colours lie farthest from their mean is split next.
        size_t pick = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].end - boxes[i].begin > 1 &&
                (pick == boxes.size() || boxes[i].total() > boxes[pick].total()))
                pick = i;
        // The loop stops when no box has two or more samples, or when the widest one has no
        // spread, meaning all its colours are equal.
        if (pick == boxes.size() || boxes[pick].total() <= 0)
            break;
        const Box box = boxes[pick];
        // The box is split across its axis of largest spread: L, a or b.
        const int axis = int(std::max_element(box.spread, box.spread + 3) - box.spread);
        std::sort(samples.begin() + std::ptrdiff_t(box.begin),
                  samples.begin() + std::ptrdiff_t(box.end),
                  [axis](const Sample& x, const Sample& y) {
                      return axisOf(x.lab, axis) < axisOf(y.lab, axis);
                  });
        double weight = 0;
        for (size_t i = box.begin; i < box.end; ++i)
            weight += samples[i].weight;
        // At the weighted median, each side keeping at least one colour.
        size_t cut = box.begin + 1;
        double below = samples[box.begin].weight;
        // For example, weights 1, 1, 1, 5 total 8. The cut moves while the lower side stays at or
        // below 4, and ends at 3, giving boxes of three samples and one.
        while (cut < box.end - 1 && below + samples[cut].weight <= weight / 2)
            below += samples[cut++].weight;
        // The split box's first half takes its place in the list and the second half is appended,
        // so a box's position never changes.
        boxes[pick] = makeBox(samples, box.begin, cut);
        boxes.push_back(makeBox(samples, cut, box.end));
    }
    std::vector<LabColour> means;
    for (const Box& box : boxes)
        means.push_back(meanOf(samples, box.begin, box.end));
    return means;
}

struct Centre {
    LabColour lab;
    uint8_t index; // its position, for nearestByL's ties
};

void refineByKMeans(const std::vector<Sample>& samples, std::vector<LabColour>& centres,
                    int rounds) {
    // In each round, every sample joins its nearest centre, and each centre then moves to the
    // weighted mean of its samples.
    for (int round = 0; round < rounds; ++round) {
        std::vector<Centre> sorted;
        for (size_t i = 0; i < centres.size(); ++i)
            sorted.push_back({centres[i], uint8_t(i)});
        // Centres are sorted by L for nearestByL, and each keeps its own position so the sums land
        // on the right centre.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Centre& x, const Centre& y) { return x.lab.l < y.lab.l; });
        std::vector<double> sums(centres.size() * 4, 0.0);
        for (const Sample& s : samples) {
            const size_t c = sorted[nearestByL(sorted, s.lab)].index;
            sums[c * 4] += s.weight;
            sums[c * 4 + 1] += s.weight * s.lab.l;
            sums[c * 4 + 2] += s.weight * s.lab.a;
            sums[c * 4 + 3] += s.weight * s.lab.b;
        }
        for (size_t c = 0; c < centres.size(); ++c)
            if (sums[c * 4] > 0) // a centre nothing chose stays where it was
                centres[c] = {float(sums[c * 4 + 1] / sums[c * 4]),
                              float(sums[c * 4 + 2] / sums[c * 4]),
                              float(sums[c * 4 + 3] / sums[c * 4])};
    }
}

} // namespace

// The resulting table always has 256 entries. Entries 0 and 1 hold the two reserved colours, and
// the chosen colours follow from entry 2.
ColourTable buildColourTable(const std::vector<const Image*>& images) {
    constexpr size_t kColours = 254; // entries 2-255
    std::vector<uint32_t> rgbs, counts;
    gatherColours(images, rgbs, counts);
    std::vector<std::array<uint8_t, 3>> colours;
    // 254 or fewer distinct colours are copied exactly, with no quantisation.
    if (rgbs.size() <= kColours) {
        for (uint32_t rgb : rgbs)
            colours.push_back({uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
    } else {
        std::vector<Sample> samples = samplesOf(rgbs, counts);
        std::vector<LabColour> centres = medianCut(samples, kColours);
        // Four rounds of k-means move the median-cut means towards the colours the pixels actually
        // show.
        refineByKMeans(samples, centres, 4);
        for (const LabColour& centre : centres)
            colours.push_back(rgbFromLab(centre));
    }
    // Two colours for the transparent entries that no image colour equals, so that no
    // opaque pixel reads back as transparent.
    static const std::array<uint8_t, 3> kReserved[] = {
        {255, 0, 255}, {0, 255, 255}, {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},   {255, 0, 0},   {128, 0, 128}, {0, 128, 128},
    };
    // Candidates are taken in the order listed. Each is skipped when a chosen colour equals it,
    // and the search stops after two.
    std::vector<std::array<uint8_t, 3>> reserved;
    for (const auto& candidate : kReserved)
        if (reserved.size() < 2 &&
            std::find(colours.begin(), colours.end(), candidate) == colours.end())
            reserved.push_back(candidate);
    // At most 254 colours are taken, so two of the eight candidates are always free.
    assert(reserved.size() == 2);
    ColourTable table{};
    for (int i = 0; i < 256; ++i) {
        // Entries past the chosen colours repeat reserved[0], so opaqueEntries leaves them out of
        // the nearest-colour search.
        const auto& c = i < 2                            ? reserved[size_t(i)]
                        : size_t(i - 2) < colours.size() ? colours[size_t(i - 2)]
                                                         : reserved[0];
        std::memcpy(&table[size_t(i) * 3], c.data(), 3);
    }
    return table;
}

} // namespace kel
