/*
 * Routes clipboard text and images through one installed backend pointer; every public call checks
 * it first and answers 0 without one. Text goes out in both forms at once, the Unicode form made
 * by the installed character map or by widening each byte, and reading prefers the Unicode form.
 * Images cross as a 24-bit bitmap with a 40-byte header, built and checked here. The memory
 * backend keeps either text or a bitmap, each set clearing the other.
 */
#include "platform/clipboard.h"

namespace kel {

namespace {

ClipboardBackend* gClipboard = nullptr;
ToUtf16 gToUtf16;
FromUtf16 gFromUtf16;

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Bytes per bitmap row, rounded up to a multiple of 4: width 5 gives 15 bytes, then (15 + 3) & ~3
// = 16; width 4 gives exactly 12.
size_t rowStride(int width) {
    return (size_t(width) * 3 + 3) & ~size_t(3);
}

} // namespace

void setClipboardBackend(ClipboardBackend* backend) {
    gClipboard = backend;
}
ClipboardBackend* clipboardBackend() {
    return gClipboard;
}

void setClipboardCharMap(ToUtf16 toUtf16, FromUtf16 fromUtf16) {
    gToUtf16 = std::move(toUtf16);
    gFromUtf16 = std::move(fromUtf16);
}

int clipboardSetText(const std::string& text) {
    if (!gClipboard)
        return 0;
    std::u16string wide;
    if (gToUtf16) {
        wide = gToUtf16(text);
    } else {
        // Without a map each byte becomes the code unit of the same value, so byte 0xE9 becomes
        // U+00E9.
        for (unsigned char c : text)
            wide.push_back(char16_t(c));
    }
    return gClipboard->setText(text, wide);
}

int clipboardGetText(std::string& out) {
    if (!gClipboard)
        return 0;
    std::u16string wide;
    if (gClipboard->getUtf16(wide)) {
        if (gFromUtf16) {
            out = gFromUtf16(wide);
        } else {
            out.clear();
            // Code units above 255 have no 8-bit form here and become byte 255.
            for (char16_t c : wide)
                out.push_back(char(c < 256 ? c : 255));
        }
        return 1;
    }
    return gClipboard->getEightBit(out);
}

std::vector<uint8_t> encodeClipboardBitmap(const uint8_t* rgb, int width, int height) {
    if (width <= 0 || height <= 0)
        return {};
    const size_t stride = rowStride(width);
    // Zero-filled, so the header fields not set below (compression, image size, resolution, colour
    // counts) stay 0, as does each row's padding.
    std::vector<uint8_t> out(40 + stride * size_t(height), 0);
    put32(out, 0, 40);
    put32(out, 4, uint32_t(width));
    put32(out, 8, uint32_t(height));
    put16(out, 12, 1);
    put16(out, 14, 24);
    for (int y = 0; y < height; ++y) {
        // Output row y takes source row height - 1 - y, so the bottom image row is stored first;
        // the three assignments swap red and blue.
        const uint8_t* src = rgb + size_t(height - 1 - y) * size_t(width) * 3;
        uint8_t* dst = out.data() + 40 + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            dst[x * 3 + 0] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3 + 0];
        }
    }
    return out;
}

int decodeClipboardBitmap(const uint8_t* data, size_t size, std::vector<uint8_t>& rgb, int& width,
                          int& height) {
    // Another program wrote this: nothing is trusted until checked against the data.
    if (!data || size < 40)
        return 0;
    const uint32_t headerSize = get32(data);
    const int32_t w = int32_t(get32(data + 4));
    const int32_t h = int32_t(get32(data + 8));
    const uint16_t planes = get16(data + 12);
    const uint16_t bits = get16(data + 14);
    const uint32_t compression = get32(data + 16);
    const uint32_t paletteColours = get32(data + 32);
    // The header may be longer than 40 bytes, but never longer than the data.
    if (headerSize < 40 || uint64_t(headerSize) > size)
        return 0;
    if (planes != 1 || bits != 24 || compression != 0)
        return 0;
    if (w <= 0 || h <= 0 || w > kMaxClipboardImageSide || h > kMaxClipboardImageSide)
        return 0;
    // A 24-bit bitmap may still carry a colour table after the header; skip it.
    const uint64_t pixelsAt = uint64_t(headerSize) + uint64_t(paletteColours) * 4;
    const uint64_t stride = rowStride(w);
    // Testing pixelsAt first keeps the subtraction from wrapping, and the 64-bit product cannot
    // overflow with sides of at most 32768. For example, a 40-byte header with no colour table and
    // a 2 by 2 image has stride 8, so it needs at least 56 bytes.
    if (pixelsAt > size || stride * uint64_t(h) > uint64_t(size) - pixelsAt)
        return 0;
    rgb.assign(size_t(w) * size_t(h) * 3, 0);
    for (int32_t y = 0; y < h; ++y) {
        // Stored rows run bottom to top, so output row y reads stored row h - 1 - y.
        const uint8_t* src = data + pixelsAt + size_t(h - 1 - y) * stride;
        uint8_t* dst = rgb.data() + size_t(y) * size_t(w) * 3;
        for (int32_t x = 0; x < w; ++x) {
            dst[x * 3 + 0] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3 + 0];
        }
    }
    // Every failure returns before rgb, width or height are touched.
    width = w;
    height = h;
    return 1;
}

int clipboardSetImage(const uint8_t* rgb, int width, int height) {
    if (!gClipboard || !rgb || width <= 0 || height <= 0 || width > kMaxClipboardImageSide ||
        height > kMaxClipboardImageSide)
        return 0;
    // The size limits match the decoder's, so whatever is set here can be read back.
    return gClipboard->setBitmap(encodeClipboardBitmap(rgb, width, height));
}

int clipboardGetImage(std::vector<uint8_t>& rgb, int& width, int& height) {
    std::vector<uint8_t> dib;
    if (!gClipboard || !gClipboard->getBitmap(dib))
        return 0;
    return decodeClipboardBitmap(dib.data(), dib.size(), rgb, width, height);
}

int MemoryClipboard::setText(const std::string& text8, const std::u16string& text16) {
    // Setting text drops any bitmap, as setBitmap drops both text forms: the memory clipboard
    // holds one kind of content at a time.
    hasEightBit = hasUtf16 = true;
    hasBitmap = false;
    eightBit = text8;
    utf16 = text16;
    bitmap.clear();
    return 1;
}
int MemoryClipboard::getUtf16(std::u16string& out) {
    if (!hasUtf16)
        return 0;
    out = utf16;
    return 1;
}
int MemoryClipboard::getEightBit(std::string& out) {
    if (!hasEightBit)
        return 0;
    out = eightBit;
    return 1;
}
int MemoryClipboard::setBitmap(const std::vector<uint8_t>& dib) {
    hasEightBit = hasUtf16 = false;
    eightBit.clear();
    utf16.clear();
    hasBitmap = true;
    bitmap = dib;
    return 1;
}
int MemoryClipboard::getBitmap(std::vector<uint8_t>& dib) {
    if (!hasBitmap)
        return 0;
    dib = bitmap;
    return 1;
}

} // namespace kel
