/*
 * Routes clipboard text and RGB images between the program and whichever ClipboardBackend is
 * installed, keeping the backend pointer and the two character-map functions in file-level state.
 * Text is handed over in its 8-bit form and as UTF-16 made by the map, and is read back preferring
 * the UTF-16 form. Images are bounded by kMaxClipboardImageSide on the way in and checked again on
 * the way out. Every call returns 0 while no backend is installed, and MemoryClipboard keeps the
 * last text or image in fields, each store clearing the other kind.
 */
#include "ui/clipboard.h"

#include <algorithm>

namespace kel {

namespace {

// setClipboardBackend only stores this pointer, so the caller must keep the backend alive while it
// is installed.
ClipboardBackend* gClipboard = nullptr;
ToUtf16 gToUtf16;
FromUtf16 gFromUtf16;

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
        // With no map, each byte becomes the code unit of the same value; for example, byte 0xE9
        // becomes U+00E9.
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
            // Code units above 255 collapse to byte 255, so 'A' stays 'A' while U+20AC becomes
            // 0xFF.
            for (char16_t c : wide)
                out.push_back(char(c < 256 ? c : 255));
        }
        return 1;
    }
    return gClipboard->getEightBit(out);
}

namespace {

bool usableImage(const Image& image) {
    return image.format == PixelFormat::Rgb && image.width > 0 && image.height > 0 &&
           image.width <= uint32_t(kMaxClipboardImageSide) &&
           image.height <= uint32_t(kMaxClipboardImageSide) && image.consistent();
}

} // namespace

int clipboardSetImage(const uint8_t* rgb, int width, int height) {
    if (!gClipboard || !rgb || width <= 0 || height <= 0 || width > kMaxClipboardImageSide ||
        height > kMaxClipboardImageSide)
        return 0;
    Image image = Image::make(uint32_t(width), uint32_t(height), PixelFormat::Rgb);
    // Copies exactly as many bytes as Image::make allocated, so rgb must hold at least
    // pixels.size() bytes.
    std::copy(rgb, rgb + image.pixels.size(), image.pixels.begin());
    return gClipboard->setImage(image);
}

int clipboardGetImage(std::vector<uint8_t>& rgb, int& width, int& height) {
    Image image;
    if (!gClipboard || !gClipboard->getImage(image) || !usableImage(image))
        return 0;
    rgb = std::move(image.pixels);
    width = int(image.width);
    height = int(image.height);
    return 1;
}

int MemoryClipboard::setText(const std::string& text8, const std::u16string& text16) {
    hasEightBit = hasUtf16 = true;
    hasImage = false;
    eightBit = text8;
    utf16 = text16;
    image = Image();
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
int MemoryClipboard::setImage(const Image& rgb) {
    hasEightBit = hasUtf16 = false;
    eightBit.clear();
    utf16.clear();
    hasImage = true;
    image = rgb;
    return 1;
}
int MemoryClipboard::getImage(Image& rgb) {
    if (!hasImage)
        return 0;
    rgb = image;
    return 1;
}

} // namespace kel
