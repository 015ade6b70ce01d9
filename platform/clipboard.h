// The clipboard: text in two forms (the game's 8-bit characters unchanged, and Unicode
// through the character map) and 24-bit images as a device-independent bitmap. The
// transport is an installed backend (GTK in the program, a memory stand-in in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel {

// What the clipboard holds. The backend keeps whichever forms it can carry.
class ClipboardBackend {
  public:
    virtual ~ClipboardBackend() = default;
    // Replaces the clipboard's content with both text forms.
    virtual int setText(const std::string& eightBit, const std::u16string& utf16) = 0;
    // 1 when the clipboard holds that form.
    virtual int getUtf16(std::u16string& out) = 0;
    virtual int getEightBit(std::string& out) = 0;
    // A bitmap: 40-byte header then the rows (see encodeClipboardBitmap).
    virtual int setBitmap(const std::vector<uint8_t>& dib) = 0;
    virtual int getBitmap(std::vector<uint8_t>& dib) = 0;
};

void setClipboardBackend(ClipboardBackend* backend);
ClipboardBackend* clipboardBackend();

// The character map used at the clipboard boundary. Until one is installed, characters
// map to the code units of the same value.
using ToUtf16 = std::function<std::u16string(const std::string&)>;
using FromUtf16 = std::function<std::string(const std::u16string&)>;
void setClipboardCharMap(ToUtf16 toUtf16, FromUtf16 fromUtf16);

int clipboardSetText(const std::string& text);
// Prefers the Unicode form (back through the character map), else the 8-bit form.
int clipboardGetText(std::string& out);
// rgb: rows from top to bottom, red, green, blue, no padding.
int clipboardSetImage(const uint8_t* rgb, int width, int height);
// 0 when the clipboard holds no bitmap or one that is not a plain 24-bit bitmap.
int clipboardGetImage(std::vector<uint8_t>& rgb, int& width, int& height);

// The bitmap form: header size 40, width, height (positive), 1 plane, 24 bits, no
// compression, the rest 0; then rows bottom to top, blue, green, red, each padded with
// zeros to a multiple of 4 bytes.
std::vector<uint8_t> encodeClipboardBitmap(const uint8_t* rgb, int width, int height);
// Checks the header against the data (header size, dimensions, depth, compression, and
// that the rows fit in the data) before reading; fills rows top to bottom as RGB.
int decodeClipboardBitmap(const uint8_t* data, size_t size, std::vector<uint8_t>& rgb, int& width,
                          int& height);

// Largest width or height accepted from another program.
constexpr int kMaxClipboardImageSide = 32768;

// Keeps everything in memory: the stand-in tests install.
class MemoryClipboard : public ClipboardBackend {
  public:
    int setText(const std::string& eightBit, const std::u16string& utf16) override;
    int getUtf16(std::u16string& out) override;
    int getEightBit(std::string& out) override;
    int setBitmap(const std::vector<uint8_t>& dib) override;
    int getBitmap(std::vector<uint8_t>& dib) override;

    bool hasEightBit = false, hasUtf16 = false, hasBitmap = false;
    std::string eightBit;
    std::u16string utf16;
    std::vector<uint8_t> bitmap;
};

} // namespace kel
