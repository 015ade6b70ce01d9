// BMP files: little-endian, a 14-byte file header and a 40-byte information header,
// then (8-bit only) the palette as blue, green, red, reserved, then rows padded to
// four bytes. A positive height means the rows are stored bottom-up.
#include <cstring>

#include "base/bytereader.h"
#include "base/imagecodecs.h"

namespace kel {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr int32_t kMaxBmpSide = 32767;

// Builds the message with the file name quoted and returns false, so callers can return its result
// directly.
bool fail(std::string& error, const std::string& name, const char* what) {
    error = "'" + name + "': " + what;
    return false;
}

} // namespace

bool decodeBmp(const uint8_t* data, size_t size, const std::string& name, Image& out,
               bool headerOnly, std::string& error) {
    ByteReader in(data, size);
    uint16_t magic = 0, planes = 0, bitCount = 0, reserved16 = 0;
    uint32_t fileSize = 0, reserved = 0, dataOffset = 0, infoSize = 0, compression = 0;
    uint32_t imageSize = 0, xppm = 0, yppm = 0, coloursUsed = 0, important = 0;
    uint32_t widthField = 0, heightField = 0;
    // Reads are checked once per group through ok(), because ByteReader's failed flag stays set
    // after any short read.
    in.le16(magic);
    in.le32(fileSize);
    in.le32(reserved);
    in.le32(dataOffset);
    in.le32(infoSize);
    if (!in.ok())
        return fail(error, name, "The BMP file is truncated (its headers are incomplete).");
    if (magic != 0x4D42)
        return fail(error, name, "The file is not a BMP file.");
    // Only the 40-byte information header is accepted; longer or older header versions are
    // refused.
    if (infoSize != kInfoHeaderSize)
        return fail(error, name,
                    "The BMP file has an information header this program cannot read.");
    in.le32(widthField);
    in.le32(heightField);
    in.le16(planes);
    in.le16(bitCount);
    in.le32(compression);
    in.le32(imageSize);
    in.le32(xppm);
    in.le32(yppm);
    in.le32(coloursUsed);
    in.le32(important);
    (void)reserved16;
    if (!in.ok())
        return fail(error, name, "The BMP file is truncated (its headers are incomplete).");
    // The fields are reinterpreted as signed. A negative height means the rows are stored
    // top-down, while the width must be positive.
    const int32_t width = int32_t(widthField);
    const int32_t height = int32_t(heightField);
    if (width < 1 || width > kMaxBmpSide || height == 0 || height < -kMaxBmpSide ||
        height > kMaxBmpSide || planes != 1)
        return fail(error, name, "The BMP file has an impossible size.");
    if (compression != 0)
        return fail(error, name, "The BMP file is compressed; only uncompressed files are read.");
    if (bitCount != 8 && bitCount != 24 && bitCount != 32)
        return fail(error, name, "The BMP file is not 8, 24 or 32 bits per pixel.");
    // Colour counts are allowed only for 8-bit files. At most 256 entries may be used, and the
    // important count may not exceed the used count.
    if (coloursUsed > 256 || important > 256 || important > coloursUsed ||
        (bitCount != 8 && (coloursUsed || important)))
        return fail(error, name, "The BMP file has a corrupt colour count.");
    // A height of -100 gives 100 rows stored top-down. The pixel limit is checked in 64 bits, so
    // width times rows cannot wrap.
    const uint32_t rows = uint32_t(height < 0 ? -height : height);
    if (uint64_t(width) * rows > kMaxImagePixels)
        return fail(error, name, "The image is too large.");

    out = Image();
    out.width = uint32_t(width);
    out.height = rows;
    uint32_t paletteEntries = 0;
    if (bitCount == 8) {
        // A used count of zero means a full 256-entry palette.
        paletteEntries = coloursUsed ? coloursUsed : 256;
        const uint8_t* table = in.take(uint64_t(paletteEntries) * 4);
        if (!table)
            return fail(error, name, "The BMP file is truncated (its palette is incomplete).");
        // The image becomes greyscale only if every entry i is (i, i, i). A 16-entry ramp from 0
        // to 15 also qualifies, since the index then equals the grey value.
        bool grey = true;
        for (uint32_t i = 0; i < paletteEntries; ++i) {
            const uint8_t b = table[i * 4], g = table[i * 4 + 1], r = table[i * 4 + 2];
            out.palette[i * 3] = r;
            out.palette[i * 3 + 1] = g;
            out.palette[i * 3 + 2] = b;
            grey = grey && r == i && g == i && b == i;
        }
        out.paletteCount = int(paletteEntries);
        out.format = grey ? PixelFormat::Greyscale : PixelFormat::Paletted;
    } else {
        out.format = bitCount == 24 ? PixelFormat::Rgb : PixelFormat::Rgba;
    }

    // The pixels start where the file header says, which need not be right after the
    // palette; they must lie after the headers and inside the file.
    const uint64_t stride = (uint64_t(width) * (bitCount / 8) + 3) & ~uint64_t(3);
    // Each row is padded to four bytes. For example, 5 pixels at 24 bits is 15 bytes, padded to
    // 16; at 8 bits, 5 bytes are padded to 8.
    const uint64_t headersEnd = kFileHeaderSize + kInfoHeaderSize;
    if (dataOffset < headersEnd)
        return fail(error, name, "The BMP file is corrupt (its pixel data overlaps its headers).");
    // The offset is taken from the start of the whole span, not from the read position, and the
    // span must hold every padded row.
    auto body = in.sub(dataOffset, stride * rows);
    if (!body)
        return fail(error, name, "The BMP file is truncated (its pixel data is incomplete).");
    // Header-only callers get the size, format and palette, already checked against the file
    // length, with no pixels allocated.
    if (headerOnly)
        return true;

    const int bpp = bytesPerPixel(out.format);
    out.pixels.resize(size_t(out.width) * rows * bpp);
    const bool bottomUp = height > 0;
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* src = body->data() + stride * y;
        // The output is always top-down; in a bottom-up file, file row y goes to output row rows -
        // 1 - y.
        const uint32_t row = bottomUp ? rows - 1 - y : y;
        uint8_t* dst = &out.pixels[size_t(row) * out.width * bpp];
        if (bitCount == 8) {
            std::memcpy(dst, src, out.width);
        } else {
            const int n = bitCount / 8;
            for (uint32_t x = 0; x < out.width; ++x, src += n, dst += n) {
                // Blue, green and red are swapped into RGB order; a fourth byte is kept as alpha.
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                if (n == 4)
                    dst[3] = src[3];
            }
        }
    }
    return true;
}

// Writes bottom-up rows with a positive height, mirroring what decodeBmp reads.
bool encodeBmp(const Image& image, std::vector<uint8_t>& out, std::string& error) {
    if (image.width > uint32_t(kMaxBmpSide) || image.height > uint32_t(kMaxBmpSide)) {
        error = "The image is too large for a BMP file.";
        return false;
    }
    const int bpp = bytesPerPixel(image.format);
    const uint32_t bitCount = bpp * 8;
    uint32_t paletteEntries = 0;
    if (image.format == PixelFormat::Paletted)
        paletteEntries = image.paletteCount ? uint32_t(image.paletteCount) : 256;
    else if (image.format == PixelFormat::Greyscale)
        paletteEntries = 256; // always the full ramp, so that it reads back as greyscale
    const uint64_t stride = (uint64_t(image.width) * bpp + 3) & ~uint64_t(3);
    const uint64_t dataOffset = kFileHeaderSize + kInfoHeaderSize + 4 * paletteEntries;
    const uint64_t fileSize = dataOffset + stride * image.height;
    // The file size field is 32 bits, so the total is computed in 64 bits and checked before
    // anything is written.
    if (fileSize > 0xFFFFFFFFull) {
        error = "The image is too large for a BMP file.";
        return false;
    }
    out.clear();
    out.reserve(size_t(fileSize));
    appendLe16(out, 0x4D42);
    appendLe32(out, uint32_t(fileSize));
    appendLe32(out, 0);
    appendLe32(out, uint32_t(dataOffset));
    appendLe32(out, kInfoHeaderSize);
    appendLe32(out, image.width);
    appendLe32(out, image.height); // positive: bottom-up
    appendLe16(out, 1);
    appendLe16(out, uint16_t(bitCount));
    appendLe32(out, 0); // uncompressed
    // Image size and both resolutions are written as zero, which uncompressed files allow.
    appendLe32(out, 0);
    appendLe32(out, 0);
    appendLe32(out, 0);
    appendLe32(out, paletteEntries);
    appendLe32(out, 0);
    const bool ramp = image.format == PixelFormat::Greyscale ||
                      (image.format == PixelFormat::Paletted && image.paletteCount == 0);
    for (uint32_t i = 0; i < paletteEntries; ++i) {
        if (ramp) {
            out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
        } else {
            const uint8_t* c = &image.palette[i * 3];
            out.insert(out.end(), {c[2], c[1], c[0], 0});
        }
    }
    // Writes from the last row to the first; with a height of 0 the loop does not run.
    for (uint32_t y = image.height; y-- > 0;) {
        const uint8_t* src = &image.pixels[size_t(y) * image.width * bpp];
        if (bpp == 1) {
            out.insert(out.end(), src, src + image.width);
        } else {
            for (uint32_t x = 0; x < image.width; ++x, src += bpp) {
                out.insert(out.end(), {src[2], src[1], src[0]});
                if (bpp == 4)
                    out.push_back(src[3]);
            }
        }
        // Pads each row with zeros up to the stride; for example, 5 pixels at 24 bits add one
        // byte.
        out.resize(out.size() + size_t(stride - uint64_t(image.width) * bpp), 0);
    }
    return true;
}

} // namespace kel
