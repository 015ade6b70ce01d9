/*
 * Converts detail texture tags between their file payload (a 20-byte header followed by the
 * codec's compressed image) and an RgbImage plus extra field, and checks a saved payload by
 * reading it back. It also holds the side rules, the default checkerboard and the two mean-centre
 * filters. DetailTexture ties these to tag file input and output: readPayload loads bytes and
 * parses them, writePayload builds and writes them, and every image change clears uploaded so the
 * drawing code uploads again. detailTextureCache keeps one shared DetailTexture per entry.
 */
#include "editors/detailtexture.h"

#include <algorithm>
#include <cstring>

#include "base/bytereader.h"
#include "base/log.h"
#include "base/wording.h"

namespace kel {

namespace {

// Saturates rather than wraps, so 250 + 20 gives 255 and 10 - 30 gives 0.
uint8_t clampChannel(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

} // namespace

bool readDetailTexturePayload(const uint8_t* data, size_t size, DetailTextureData& out,
                              std::string& error, const std::string& name) {
    ByteReader reader(data, size);
    uint32_t width = 0, height = 0, zero = 0, extra = 0, length = 0;
    // The field at offset 8 is read only to step past it; extra is kept as read, and the length
    // alone is little-endian.
    if (!reader.be32(width) || !reader.be32(height) || !reader.be32(zero) || !reader.be32(extra) ||
        !reader.le32(length)) {
        error = "truncated detail texture: the payload header is missing";
        return false;
    }
    // Null when fewer than length bytes remain; bytes after the compressed image are not looked
    // at.
    const uint8_t* stream = reader.take(length);
    if (!stream) {
        error = "truncated detail texture: the compressed image is " +
                countText(length, "byte", "bytes") + " but only " +
                std::to_string(reader.remaining()) +
                (reader.remaining() == 1 ? " follows" : " follow");
        return false;
    }
    DetailTextureData texture;
    texture.extra = extra;
    // The compressed image carries the sides that count; the payload's own are replaced.
    if (!decodeDetailTexture(stream, length, 0, 0, texture.image, error))
        return false;
    // A size disagreement is only logged, because passing 0, 0 above turned off the codec's own
    // size check.
    if (texture.image.width != width || texture.image.height != height)
        logMessage(0, "Detail Textures",
                   "%sthe payload says %u by %u but its image is %u by %u; the image's size is "
                   "used\n",
                   name.c_str(), width, height, texture.image.width, texture.image.height);
    // out is left untouched on every failure path.
    out = std::move(texture);
    return true;
}

bool writeDetailTexturePayload(const DetailTextureData& texture, std::vector<uint8_t>& out,
                               std::string& error) {
    const RgbImage& image = texture.image;
    // The side check runs first, so an encoder failure below is left to other causes such as a
    // pixel count that does not match the sides.
    error = detailTextureSideError(image.width, image.height);
    if (!error.empty())
        return false;
    const std::vector<uint8_t> stream = encodeDetailTexture(image);
    if (stream.empty() || stream.size() > 0xFFFFFFFFu) {
        error = "the detail texture could not be compressed";
        return false;
    }
    // Zero-filling keeps offset 8 at zero, as the header layout requires.
    out.assign(kDetailTexturePayloadHeaderSize, 0);
    storeBe32(&out[0], image.width);
    storeBe32(&out[4], image.height);
    storeBe32(&out[12], texture.extra);
    const uint32_t n = uint32_t(stream.size());
    storeLe32(&out[16], n);
    out.insert(out.end(), stream.begin(), stream.end());
    return true;
}

std::string detailTextureDifference(const DetailTextureData& meant, const uint8_t* payload,
                                    size_t size) {
    DetailTextureData back;
    std::string error;
    if (!readDetailTexturePayload(payload, size, back, error))
        return "it could not be read: " + error;
    const RgbImage& a = meant.image;
    const RgbImage& b = back.image;
    // The payload header's own sides are not used by the reader, but the game reads them.
    const uint32_t headerWidth = loadBe32(payload), headerHeight = loadBe32(payload + 4);
    auto differs = [](const char* what, uint64_t x, uint64_t y) {
        return std::string(what) + " " + std::to_string(x) + " read back as " + std::to_string(y);
    };
    if (headerWidth != a.width)
        return differs("the payload's width", a.width, headerWidth);
    if (headerHeight != a.height)
        return differs("the payload's height", a.height, headerHeight);
    if (back.extra != meant.extra)
        return differs("the extra field", meant.extra, back.extra);
    if (b.width != a.width)
        return differs("width", a.width, b.width);
    if (b.height != a.height)
        return differs("height", a.height, b.height);
    if (a.pixels.size() != b.pixels.size())
        return differs("pixel bytes", a.pixels.size(), b.pixels.size());
    // The sizes are equal here, so the loop below must stop at a byte that differs.
    if (std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()) == 0)
        return {};
    size_t at = 0;
    while (a.pixels[at] == b.pixels[at])
        ++at;
    static const char* const kChannels[] = {"red", "green", "blue"};
    // Three bytes per pixel: at = 7 is pixel 2, green, which for width 4 is (2, 0).
    const size_t pixel = at / 3;
    return "pixel (" + std::to_string(pixel % a.width) + ", " + std::to_string(pixel / a.width) +
           ") " + kChannels[at % 3] + " " + std::to_string(a.pixels[at]) + " read back as " +
           std::to_string(b.pixels[at]);
}

bool isDetailTextureSide(uint32_t side) {
    // side & (side - 1) clears the lowest set bit, so only a power of two leaves zero: 2048
    // passes, 3072 fails.
    return side != 0 && side <= kDetailTextureLimits.side && (side & (side - 1)) == 0;
}

std::string detailTextureSideError(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || (width & (width - 1)) || (height & (height - 1)))
        return "The texture must have dimensions that are powers of two.";
    // Reached only by powers of two, so this message is about size alone, for example 4096.
    if (!isDetailTextureSide(width) || !isDetailTextureSide(height))
        return "The texture must be at most " + std::to_string(kDetailTextureLimits.side) +
               " pixels wide and high.";
    return {};
}

RgbImage makeDefaultDetailTexture() {
    RgbImage image;
    image.width = image.height = 256;
    image.pixels.resize(256 * 256 * 3);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            // For x = 20, y = 5 this gives 1 XOR 0 = 1, so the pixel is white.
            const uint8_t v = ((x / 16) ^ (y / 16)) & 1 ? 255 : 0;
            uint8_t* p = &image.pixels[(y * 256 + x) * 3];
            p[0] = p[1] = p[2] = v;
        }
    return image;
}

void meanCenterRgb(RgbImage& image) {
    const uint64_t n = uint64_t(image.width) * image.height;
    if (n == 0)
        return;
    uint64_t sum[3] = {0, 0, 0};
    for (size_t i = 0; i < image.pixels.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            sum[c] += image.pixels[i + c];
    int shift[3];
    for (int c = 0; c < 3; ++c)
        shift[c] = 128 - int(sum[c] / n);
    for (size_t i = 0; i < image.pixels.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            image.pixels[i + c] = clampChannel(image.pixels[i + c] + shift[c]);
}

bool meanCenterLuma(RgbImage& image) {
    const uint64_t n = uint64_t(image.width) * image.height;
    // n / 256 is the divisor at the next step, so fewer than 256 pixels would divide by zero.
    if (n / 256 == 0)
        return false;
    uint64_t s = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 3) {
        const uint8_t* p = &image.pixels[i];
        // The weights add up to 256 and each pixel's luma is truncated before it is summed.
        s += (77u * p[0] + 151u * p[1] + 28u * p[2]) / 256;
    }
    // For example, 512 pixels all of luma 100 give s = 51200, s / 255 = 200 and n / 256 = 2, so m
    // = 100 and the shift is +28.
    const uint64_t m = (s / 255) / (n / 256);
    // The cap keeps m within int before it is subtracted.
    const int shift = 128 - int(std::min<uint64_t>(m, 1u << 20));
    for (uint8_t& v : image.pixels)
        v = clampChannel(v + shift);
    return true;
}

} // namespace kel

namespace kel {

namespace {

// Signed so that it compares directly with the signed tag size.
constexpr int32_t kMaxDetailTexturePayload = int32_t(kDetailTextureLimits.payloadBytes);

// "'name': ", the start of a message about a tag. Built by appending, which also keeps
// GCC 12's -Wrestrict false positive on "'" + std::string away.
std::string tagPrefix(const TagHeader& header) {
    std::string text = "'";
    text += header.nameString();
    text += "': ";
    return text;
}

} // namespace

void DetailTexture::makeDefault() {
    data.image = makeDefaultDetailTexture();
    data.extra = 0;
    uploaded = false;
}

bool DetailTexture::readPayload(std::FILE* file, const TagHeader& tagHeader) {
    const std::string name = tagPrefix(tagHeader);
    // A negative size is refused as well as an oversized one.
    if (tagHeader.size < 0 || tagHeader.size > kMaxDetailTexturePayload) {
        error_ = name + "corrupt detail texture: a payload of " + std::to_string(tagHeader.size) +
                 " bytes";
        return false;
    }
    std::vector<uint8_t> payload(size_t(tagHeader.size));
    // An empty payload skips fread; the parser then fails on the missing header.
    if (!payload.empty() && std::fread(payload.data(), 1, payload.size(), file) != payload.size()) {
        error_ = name + "truncated detail texture: the payload could not be read";
        return false;
    }
    DetailTextureData read;
    std::string error;
    if (!readDetailTexturePayload(payload.data(), payload.size(), read, error, name)) {
        error_ = name + error;
        return false;
    }
    // The object changes only after a full parse, so a failed read leaves the previous image in
    // place.
    data = std::move(read);
    uploaded = false;
    return true;
}

bool DetailTexture::writePayload(std::FILE* file, TagHeader& tagHeader) {
    std::vector<uint8_t> payload;
    std::string error;
    if (!writeDetailTexturePayload(data, payload, error)) {
        error_ = tagPrefix(tagHeader) + error;
        return false;
    }
    // Only the byte count decides success here; a short write sets no error_.
    return std::fwrite(payload.data(), 1, payload.size(), file) == payload.size();
}

std::string DetailTexture::readBackDifference(const TagHeader&, const uint8_t* payload,
                                              size_t size) {
    return detailTextureDifference(data, payload, size);
}

void DetailTexture::setImage(RgbImage image) {
    data.image = std::move(image);
    uploaded = false;
    // A texture with no entry changes without telling anyone.
    if (entry)
        codexNotify(CodexChange::ContentChanged, entry);
}

SharedTagCache& detailTextureCache() {
    // Built on the first call; the factory makes every cached object a DetailTexture.
    static SharedTagCache cache([] { return std::make_unique<DetailTexture>(); });
    return cache;
}

DetailTexture* getDetailTexture(TagEntry* entry, std::string* error) {
    // The static_cast depends on that factory making DetailTexture objects.
    return static_cast<DetailTexture*>(detailTextureCache().get(entry, error));
}

} // namespace kel
