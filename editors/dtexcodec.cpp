#include "editors/dtexcodec.h"

#include "base/bytereader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

namespace kel {

namespace {

constexpr int kBlockSide = 8;
constexpr int kNoResiduals = 7; // parameter meaning every residual of the channel is 0
constexpr int kMaxRiceParameter = 6;

// Base channel and the two channels subtracted from it, by row kind and mode.
struct ChannelOrder {
    int base, j1, j2;
};
constexpr ChannelOrder kFirstRowOrder = {0, 2, 1};
constexpr ChannelOrder kModeOrder[3] = {{0, 2, 1}, {1, 0, 2}, {2, 1, 0}};

ChannelOrder orderFor(uint32_t row, uint32_t mode) {
    return row == 0 ? kFirstRowOrder : kModeOrder[mode];
}

// The base value and the two plain signed differences (-255..255) of one pixel.
struct Quantities {
    int q[3];
};
inline Quantities quantitiesOf(const uint8_t* p, ChannelOrder o) {
    return {{p[o.base], p[o.base] - p[o.j1], p[o.base] - p[o.j2]}};
}

// Predictions of the three quantities of pixel (x, y) from its decoded or original
// neighbours; pixel (0, 0) has none and is handled by the callers.
inline Quantities predictionsFor(const uint8_t* pixels, uint32_t width, uint32_t x, uint32_t y,
                                 ChannelOrder o) {
    const size_t stride = size_t(width) * 3;
    const uint8_t* here = pixels + y * stride + size_t(x) * 3;
    if (y == 0)
        return quantitiesOf(here - 3, o);
    if (x == 0)
        return quantitiesOf(here - stride, o);
    const Quantities a = quantitiesOf(here - 3, o);
    const Quantities b = quantitiesOf(here - stride, o);
    const Quantities c = quantitiesOf(here - stride - 3, o);
    Quantities p;
    for (int i = 0; i < 3; ++i)
        p.q[i] = detailTexturePredict(a.q[i], b.q[i], c.q[i]);
    return p;
}

std::vector<uint8_t> transform(const RgbImage& image, uint32_t mode) {
    std::vector<uint8_t> residuals(image.pixels.size());
    const uint8_t* pixels = image.pixels.data();
    for (uint32_t y = 0; y < image.height; ++y) {
        const ChannelOrder o = orderFor(y, mode);
        for (uint32_t x = 0; x < image.width; ++x) {
            const size_t at = (size_t(y) * image.width + x) * 3;
            if (x == 0 && y == 0) {
                for (int c = 0; c < 3; ++c)
                    residuals[c] = pixels[c];
                continue;
            }
            const Quantities actual = quantitiesOf(pixels + at, o);
            const Quantities predicted = predictionsFor(pixels, image.width, x, y, o);
            for (int c = 0; c < 3; ++c)
                residuals[at + c] = detailTextureZigzag(predicted.q[c] - actual.q[c]);
        }
    }
    return residuals;
}

struct BlockParameters {
    std::vector<std::array<uint8_t, 3>> parameters; // per block, per residual channel
    uint64_t cost = 0; // T: every residual's code length plus 9 bits per block
};

BlockParameters chooseParameters(const std::vector<uint8_t>& residuals, uint32_t width,
                                 uint32_t height) {
    const uint32_t bw = (width + kBlockSide - 1) / kBlockSide;
    const uint32_t bh = (height + kBlockSide - 1) / kBlockSide;
    BlockParameters result;
    result.parameters.resize(size_t(bw) * bh);
    result.cost = 9ull * bw * bh;
    uint8_t values[kBlockSide * kBlockSide];
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const uint32_t x0 = bx * kBlockSide, y0 = by * kBlockSide;
            const uint32_t x1 = std::min(width, x0 + kBlockSide);
            const uint32_t y1 = std::min(height, y0 + kBlockSide);
            for (int c = 0; c < 3; ++c) {
                int n = 0;
                bool allZero = true;
                for (uint32_t y = y0; y < y1; ++y)
                    for (uint32_t x = x0; x < x1; ++x) {
                        const uint8_t v = residuals[(size_t(y) * width + x) * 3 + c];
                        values[n++] = v;
                        allZero &= v == 0;
                    }
                uint8_t& parameter = result.parameters[size_t(by) * bw + bx][c];
                if (allZero) {
                    parameter = kNoResiduals;
                    continue;
                }
                auto costOf = [&](int k) {
                    uint64_t sum = uint64_t(n) * (k + 1);
                    for (int i = 0; i < n; ++i)
                        sum += values[i] >> k;
                    return sum;
                };
                uint64_t best = costOf(0);
                int k = 1;
                for (; k <= kMaxRiceParameter; ++k) {
                    const uint64_t cost = costOf(k);
                    if (cost > best)
                        break;
                    best = cost;
                }
                parameter = uint8_t(k - 1);
                result.cost += best;
            }
        }
    }
    return result;
}

// Writes fields from the most significant bit of each 32-bit word down. A field that
// does not fit puts its low-order bits at the end of the current word and its high-order
// bits at the start of the next one.
class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    void put(uint32_t value, int bits) {
        assert(bits >= 1 && bits <= 32);
        if (bits < 32)
            value &= (1u << bits) - 1;
        if (bits <= avail_) {
            avail_ -= bits;
            word_ |= avail_ == 32 ? value : value << avail_;
            if (avail_ == 0)
                flush();
            return;
        }
        const int low = avail_;
        word_ |= value & ((1u << low) - 1);
        flush();
        const int high = bits - low;
        avail_ = 32 - high;
        word_ = (value >> low) << avail_;
    }
    // The partial word, if it holds any bits.
    void finish() {
        if (avail_ < 32)
            flush();
    }
    size_t position() const { return pos_; }

  private:
    void flush() {
        assert(pos_ + 4 <= out_.size());
        storeLe32(&out_[pos_], word_);
        pos_ += 4;
        word_ = 0;
        avail_ = 32;
    }

    std::vector<uint8_t>& out_;
    size_t pos_ = 0;
    uint32_t word_ = 0;
    int avail_ = 32;
};

// The reader's side of BitWriter. Words are little-endian. Only whole words are read: the
// first bits of a word sit in its last byte, so a partial final word holds no usable
// field; nothing past `size` is ever touched. The next bits wait left-aligned in a 64-bit
// window; word boundaries matter only for a field that crosses one, whose bits at the end
// of the word are its low part.
class BitReader {
  public:
    BitReader(const uint8_t* data, size_t size) : data_(data), words_(size / 4) { refill(); }

    bool get(int bits, uint32_t& value) {
        if (windowBits_ < bits && (refill(), windowBits_ < bits))
            return fail(true);
        const int left = 32 - int(wordOffset()); // bits left in the current word
        if (bits <= left) {
            value = uint32_t(window_ >> (64 - bits));
        } else {
            const uint32_t low = uint32_t(window_ >> (64 - left));
            const int high = bits - left;
            value = low | uint32_t((window_ << left) >> (64 - high)) << left;
        }
        consume(bits);
        return true;
    }
    // Counts one-bits up to the next zero bit, which is consumed. Fails once the count
    // passes limit, so a corrupt stream cannot make it run on.
    bool unary(uint32_t limit, uint32_t& count) {
        count = 0;
        for (;;) {
            if (windowBits_ <= 32)
                refill();
            if (windowBits_ == 0)
                return fail(true);
            const int ones = std::countl_one(window_);
            if (ones < windowBits_) {
                count += uint32_t(ones);
                consume(ones + 1);
                return count <= limit || fail(false);
            }
            count += uint32_t(windowBits_);
            consume(windowBits_);
            if (count > limit)
                return fail(false);
        }
    }
    // One Rice value with parameter k (0..6): the prefix, its zero bit and k remainder bits.
    // A code inside the window takes one count and one shift; a remainder that crosses a
    // word is joined from its two parts here too (its low bits end the word).
    bool rice(int k, uint32_t& value) {
        const int ones = std::countl_one(window_);
        const int length = ones + 1 + k;
        if (__builtin_expect(length < windowBits_ && ones <= (255 >> k), 1)) {
            // length < 64 here, so the shifts stay in range and k = 0 needs no branch.
            const uint64_t after = window_ << (ones + 1);
            const int start = int((wordOffset() + uint32_t(ones) + 1) & 31);
            uint32_t remainder;
            if (__builtin_expect(start + k <= 32, 1)) {
                remainder = uint32_t((after >> 1) >> (63 - k));
            } else {
                const int low = 32 - start, high = k - low; // both 1..5
                remainder = uint32_t(after >> (64 - low)) |
                            uint32_t((after << low) >> (64 - high)) << low;
            }
            value = uint32_t(ones) << k | remainder;
            window_ <<= length;
            windowBits_ -= length;
            return true;
        }
        return riceSlow(k, value);
    }
    // Codes that end past the window or whose remainder crosses a word.
    [[gnu::noinline]] bool riceSlow(int k, uint32_t& value) {
        uint32_t q = 0, r = 0;
        if (!unary(255u >> k, q) || (k > 0 && !get(k, r)))
            return false;
        value = q << k | r;
        return true;
    }
    // Tops the window up to more than 32 bits while words remain. rice() relies on the
    // caller doing this; a code longer than what waits takes the slow path, which refills.
    void prepare() {
        if (windowBits_ <= 32)
            refill();
    }
    bool truncated() const { return truncated_; }
    uint64_t bitsRead() const { return uint64_t(next_) * 32 - uint64_t(windowBits_); }

  private:
    void refill() {
        while (windowBits_ <= 32 && next_ < words_) {
            const uint64_t word = loadLe32(data_ + next_ * 4);
            window_ |= word << (32 - windowBits_);
            windowBits_ += 32;
            ++next_;
        }
    }
    // The position of the next bit within its word: whole words are loaded, so the bits
    // consumed are the words loaded less the bits waiting.
    uint32_t wordOffset() const { return uint32_t(-windowBits_) & 31; }
    void consume(int bits) {
        window_ = bits >= 64 ? 0 : window_ << bits;
        windowBits_ -= bits;
    }
    bool fail(bool truncated) {
        truncated_ = truncated;
        return false;
    }

    const uint8_t* data_;
    size_t words_;
    size_t next_ = 0;
    uint64_t window_ = 0; // the next windowBits_ bits, left-aligned; zeros below them
    int windowBits_ = 0;
    bool truncated_ = false;
};

inline int predict(int a, int b, int c) {
    // The two halves of the rule mirror each other around min(a, b) and max(a, b).
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int towardsLow = (7 * lo + hi) >> 3, towardsHigh = (7 * hi + lo) >> 3;
    // Masks rather than branches: on noisy images the cases are unpredictable.
    const int aboveHigh = -int(c >= hi), aboveLow = -int(c > lo);
    const int middle = ((a + b - c) & aboveLow) | (towardsHigh & ~aboveLow);
    return (towardsLow & aboveHigh) | (middle & ~aboveHigh);
}

// Four 32-bit lanes; the fourth is unused.
typedef int V4 __attribute__((vector_size(16)));

inline int unzigzag(uint8_t value) {
    return int(value >> 1) ^ -int(value & 1); // even r: r / 2; odd r: -(r + 1) / 2
}

bool streamFailure(std::string& error, bool truncated, const char* what) {
    error =
        std::string(truncated ? "truncated detail texture: " : "corrupt detail texture: ") + what;
    return false;
}

} // namespace

int detailTexturePredict(int a, int b, int c) {
    return predict(a, b, c);
}

uint8_t detailTextureZigzag(int difference) {
    const int d = int8_t(uint8_t(difference & 0xFF));
    return uint8_t(d >= 0 ? 2 * d : -2 * d - 1);
}

int detailTextureUnzigzag(uint8_t value) {
    return unzigzag(value);
}

std::vector<uint8_t> encodeDetailTexture(const RgbImage& image) {
    if (image.width < 1 || image.width > kDetailTextureMaxSide || image.height < 1 ||
        image.height > kDetailTextureMaxSide ||
        image.pixels.size() != size_t(image.width) * image.height * 3)
        return {};

    uint32_t mode = 0;
    std::vector<uint8_t> residuals;
    BlockParameters parameters;
    for (uint32_t m = 0; m < 3; ++m) {
        std::vector<uint8_t> r = transform(image, m);
        BlockParameters p = chooseParameters(r, image.width, image.height);
        if (m == 0 || p.cost < parameters.cost) {
            mode = m;
            residuals = std::move(r);
            parameters = std::move(p);
        }
    }

    // The stream uses 26 + T bits; the closing 32 zero bits and the partial word make
    // 4 * floor((T + 89) / 32) bytes, exactly what this buffer holds.
    std::vector<uint8_t> out(size_t(4) * ((parameters.cost + 89) / 32), 0);
    BitWriter writer(out);
    writer.put(image.width, 12);
    writer.put(image.height, 12);
    writer.put(mode, 2);
    for (const auto& block : parameters.parameters)
        for (int c = 0; c < 3; ++c)
            writer.put(block[c], 3);
    const uint32_t bw = (image.width + kBlockSide - 1) / kBlockSide;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const auto& block = parameters.parameters[size_t(y / kBlockSide) * bw + x / kBlockSide];
            const uint8_t* r = residuals.data() + (size_t(y) * image.width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                const int k = block[c];
                if (k == kNoResiduals)
                    continue;
                // The prefix goes one bit at a time, so it never splits across words.
                for (uint32_t q = r[c] >> k; q > 0; --q)
                    writer.put(1, 1);
                writer.put(0, 1);
                if (k > 0)
                    writer.put(r[c], k);
            }
        }
    }
    writer.put(0, 32);
    writer.finish();
    assert(writer.position() == out.size());
    return out;
}

bool decodeDetailTexture(const uint8_t* data, size_t size, uint32_t expectedWidth,
                         uint32_t expectedHeight, RgbImage& out, std::string& error,
                         DetailTextureStreamInfo* info) {
    BitReader reader(data, size);
    uint32_t width = 0, height = 0, mode = 0;
    if (!reader.get(12, width) || !reader.get(12, height) || !reader.get(2, mode))
        return streamFailure(error, reader.truncated(), "the image header is missing");
    if (width == 0 || height == 0) {
        error = "corrupt detail texture: the image has a zero side";
        return false;
    }
    if (mode > 2) {
        error = "corrupt detail texture: unknown mode " + std::to_string(mode);
        return false;
    }
    if ((expectedWidth && width != expectedWidth) || (expectedHeight && height != expectedHeight)) {
        error = "corrupt detail texture: the image is " + std::to_string(width) + " by " +
                std::to_string(height) + " but the tag says " + std::to_string(expectedWidth) +
                " by " + std::to_string(expectedHeight);
        return false;
    }
    const uint32_t bw = (width + kBlockSide - 1) / kBlockSide;
    const uint32_t bh = (height + kBlockSide - 1) / kBlockSide;
    // Every block costs at least 9 bits, so a short stream is refused before allocating.
    if (uint64_t(bw) * bh * 9 + 26 > uint64_t(size) * 8) {
        error = "truncated detail texture: the block parameters are missing";
        return false;
    }
    std::vector<std::array<uint8_t, 3>> parameters(size_t(bw) * bh);
    for (auto& block : parameters)
        for (int c = 0; c < 3; ++c) {
            uint32_t k = 0;
            if (!reader.get(3, k))
                return streamFailure(error, reader.truncated(), "the block parameters are missing");
            block[c] = uint8_t(k);
        }

    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height * 3, 0);
    uint8_t* pixels = image.pixels.data();
    // The three quantities of the row above and of this row, as exact integers in the
    // first three lanes, so that predictions never recompute them from the channels.
    std::vector<V4> above(width), current(width);
    // 16-bit rather than byte residuals: a byte store may alias anything, which would make
    // the compiler reload the bit reader's window from memory after every value.
    std::vector<uint16_t> residuals(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const ChannelOrder o = orderFor(y, mode);
        // Row 1 is the first to use the mode's channel order: the row above is seen in it.
        if (y == 1 && mode != 0)
            for (uint32_t x = 0; x < width; ++x) {
                const Quantities q = quantitiesOf(pixels + size_t(x) * 3, o);
                above[x] = V4{q.q[0], q.q[1], q.q[2], 0};
            }
        // The row's residuals first, then its pixels: the bit reading and the pixel
        // reconstruction are two separate chains of dependent steps.
        const std::array<uint8_t, 3>* blockRow = &parameters[size_t(y / kBlockSide) * bw];
        for (uint32_t x0 = 0; x0 < width; x0 += kBlockSide) {
            const std::array<uint8_t, 3> block = blockRow[x0 / kBlockSide];
            const uint32_t x1 = std::min(width, x0 + kBlockSide);
            uint16_t* out = residuals.data() + size_t(x0) * 3;
            if (block[0] != kNoResiduals && block[1] != kNoResiduals &&
                block[2] != kNoResiduals) {
                // The common block: every channel coded.
                const int k0 = block[0], k1 = block[1], k2 = block[2];
                for (uint32_t x = x0; x < x1; ++x, out += 3) {
                    reader.prepare();
                    uint32_t v0 = 0, v1 = 0, v2 = 0;
                    if (!reader.rice(k0, v0) || !reader.rice(k1, v1) || !reader.rice(k2, v2))
                        return streamFailure(error, reader.truncated(),
                                             "a residual is missing or its prefix is too long");
                    out[0] = uint16_t(v0 & 255);
                    out[1] = uint16_t(v1 & 255);
                    out[2] = uint16_t(v2 & 255);
                }
                continue;
            }
            for (uint32_t x = x0; x < x1; ++x, out += 3) {
                reader.prepare();
                for (int c = 0; c < 3; ++c) {
                    const int k = block[c];
                    uint32_t value = 0;
                    if (k != kNoResiduals && !reader.rice(k, value))
                        return streamFailure(error, reader.truncated(),
                                             "a residual is missing or its prefix is too long");
                    out[c] = uint16_t(value & 255);
                }
            }
        }
        uint8_t* row = pixels + size_t(y) * width * 3;
        // The left neighbour's quantities stay in registers along the row.
        int left0, left1, left2;
        const uint16_t* residual = residuals.data();
        auto place = [&](uint32_t x, int p0, int p1, int p2) {
            const uint8_t base = uint8_t(p0 - unzigzag(uint8_t(residual[3 * x])));
            const uint8_t j1 =
                uint8_t(base - uint8_t(p1 - unzigzag(uint8_t(residual[3 * x + 1]))));
            const uint8_t j2 =
                uint8_t(base - uint8_t(p2 - unzigzag(uint8_t(residual[3 * x + 2]))));
            uint8_t* p = row + size_t(x) * 3;
            p[o.base] = base;
            p[o.j1] = j1;
            p[o.j2] = j2;
            left0 = base;
            left1 = base - j1;
            left2 = base - j2;
            current[x] = V4{left0, left1, left2, 0};
        };
        if (y == 0) {
            row[0] = uint8_t(residual[0]);
            row[1] = uint8_t(residual[1]);
            row[2] = uint8_t(residual[2]);
            const Quantities q = quantitiesOf(row, o);
            left0 = q.q[0], left1 = q.q[1], left2 = q.q[2];
            current[0] = V4{q.q[0], q.q[1], q.q[2], 0};
            for (uint32_t x = 1; x < width; ++x)
                place(x, left0, left1, left2);
        } else {
            place(0, above[0][0], above[0][1], above[0][2]);
            // The three quantities go through the predictor side by side, one lane each
            // (GCC and Clang vector extensions): the same rule, a third of the work.
            V4 left = {left0, left1, left2, 0};
            V4 upLeft = above[0];
            const V4 k7 = {7, 7, 7, 7}, k255 = {255, 255, 255, 255};
            for (uint32_t x = 1; x < width; ++x) {
                const V4 up = above[x];
                const V4 lo = left < up ? left : up, hi = left < up ? up : left;
                const V4 towardsLow = (k7 * lo + hi) >> 3, towardsHigh = (k7 * hi + lo) >> 3;
                const V4 middle = upLeft > lo ? left + up - upLeft : towardsHigh;
                const V4 predicted = upLeft >= hi ? towardsLow : middle;
                const uint16_t* r = residual + 3 * x;
                const V4 unz = {unzigzag(uint8_t(r[0])), unzigzag(uint8_t(r[1])),
                                unzigzag(uint8_t(r[2])), 0};
                // Lane 0 is the base value; lanes 1 and 2 give the differences, whose
                // channels are base - difference. q holds the exact quantities again.
                const V4 d = (predicted - unz) & k255;
                const V4 base = {d[0], d[0], d[0], d[0]};
                const V4 j = (base - d) & k255;
                const V4 q = base - j;
                uint8_t* p = row + size_t(x) * 3;
                p[o.base] = uint8_t(d[0]);
                p[o.j1] = uint8_t(j[1]);
                p[o.j2] = uint8_t(j[2]);
                current[x] = q;
                left = q;
                upLeft = up;
            }
        }
        std::swap(above, current);
    }
    if (info) {
        info->mode = mode;
        info->bitsUsed = reader.bitsRead();
    }
    out = std::move(image);
    return true;
}

} // namespace kel
