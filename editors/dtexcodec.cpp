#include "editors/dtexcodec.h"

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
        out_[pos_++] = uint8_t(word_);
        out_[pos_++] = uint8_t(word_ >> 8);
        out_[pos_++] = uint8_t(word_ >> 16);
        out_[pos_++] = uint8_t(word_ >> 24);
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
// field; nothing past `size` is ever touched.
class BitReader {
  public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool get(int bits, uint32_t& value) {
        if (avail_ == 0 && !load())
            return false;
        if (bits <= avail_) {
            avail_ -= bits;
            const uint32_t shifted = avail_ == 32 ? word_ : word_ >> avail_;
            value = bits == 32 ? shifted : shifted & ((1u << bits) - 1);
            return true;
        }
        const int low = avail_;
        const uint32_t lowPart = word_ & ((1u << low) - 1);
        if (!load())
            return false;
        const int high = bits - low;
        avail_ = 32 - high;
        value = lowPart | (word_ >> avail_) << low;
        return true;
    }
    // Counts one-bits up to the next zero bit, which is consumed. Fails once the count
    // passes limit, so a corrupt stream cannot make it run on.
    bool unary(uint32_t limit, uint32_t& count) {
        count = 0;
        for (;;) {
            if (avail_ == 0 && !load())
                return false;
            const uint32_t rest = avail_ == 32 ? word_ : word_ << (32 - avail_);
            const int ones = std::countl_one(rest);
            if (ones < avail_) {
                count += ones;
                avail_ -= ones + 1;
                return count <= limit || fail(false);
            }
            count += avail_;
            avail_ = 0;
            if (count > limit)
                return fail(false);
        }
    }
    bool truncated() const { return truncated_; }
    uint64_t bitsRead() const { return uint64_t(next_) * 32 - avail_; }

  private:
    bool load() {
        if (next_ >= size_ / 4)
            return fail(true);
        const uint8_t* b = data_ + size_t(next_) * 4;
        word_ = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        ++next_;
        avail_ = 32;
        return true;
    }
    bool fail(bool truncated) {
        truncated_ = truncated;
        return false;
    }

    const uint8_t* data_;
    size_t size_;
    uint64_t next_ = 0;
    uint32_t word_ = 0;
    int avail_ = 0;
    bool truncated_ = false;
};

} // namespace

int detailTexturePredict(int a, int b, int c) {
    if (b <= a) {
        if (c >= a)
            return (7 * b + a) >> 3;
        if (c > b)
            return a + b - c;
        return (7 * a + b) >> 3;
    }
    if (c >= b)
        return (7 * a + b) >> 3;
    if (c > a)
        return a + b - c;
    return (7 * b + a) >> 3;
}

uint8_t detailTextureZigzag(int difference) {
    const int d = int8_t(uint8_t(difference & 0xFF));
    return uint8_t(d >= 0 ? 2 * d : -2 * d - 1);
}

int detailTextureUnzigzag(uint8_t value) {
    return (value & 1) ? -(int(value) + 1) / 2 : value / 2;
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
    auto failed = [&](const char* what) {
        error = std::string(reader.truncated() ? "truncated detail texture: "
                                               : "corrupt detail texture: ") +
                what;
        return false;
    };
    uint32_t width = 0, height = 0, mode = 0;
    if (!reader.get(12, width) || !reader.get(12, height) || !reader.get(2, mode))
        return failed("the image header is missing");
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
                return failed("the block parameters are missing");
            block[c] = uint8_t(k);
        }

    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height * 3, 0);
    uint8_t* pixels = image.pixels.data();
    for (uint32_t y = 0; y < height; ++y) {
        const ChannelOrder o = orderFor(y, mode);
        for (uint32_t x = 0; x < width; ++x) {
            const auto& block = parameters[size_t(y / kBlockSide) * bw + x / kBlockSide];
            uint8_t residual[3];
            for (int c = 0; c < 3; ++c) {
                const int k = block[c];
                if (k == kNoResiduals) {
                    residual[c] = 0;
                    continue;
                }
                uint32_t q = 0, r = 0;
                if (!reader.unary(255u >> k, q))
                    return failed("a residual's prefix is too long or missing");
                if (k > 0 && !reader.get(k, r))
                    return failed("a residual is missing");
                residual[c] = uint8_t(q << k | r);
            }
            uint8_t* p = pixels + (size_t(y) * width + x) * 3;
            if (x == 0 && y == 0) {
                p[0] = residual[0];
                p[1] = residual[1];
                p[2] = residual[2];
                continue;
            }
            const Quantities predicted = predictionsFor(pixels, width, x, y, o);
            const uint8_t base = uint8_t(predicted.q[0] - detailTextureUnzigzag(residual[0]));
            const uint8_t d1 = uint8_t(predicted.q[1] - detailTextureUnzigzag(residual[1]));
            const uint8_t d2 = uint8_t(predicted.q[2] - detailTextureUnzigzag(residual[2]));
            p[o.base] = base;
            p[o.j1] = uint8_t(base - d1);
            p[o.j2] = uint8_t(base - d2);
        }
    }
    if (info) {
        info->mode = mode;
        info->bitsUsed = reader.bitsRead();
    }
    out = std::move(image);
    return true;
}

} // namespace kel
