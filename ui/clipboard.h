// The clipboard as the program's windows use it: text in two forms (the game's 8-bit
// characters unchanged, and Unicode through the character map) and RGB images. The
// transport is an installed backend (GTK in the program, a memory stand-in in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/desktop.h"

namespace kel {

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
// 0 when the clipboard holds no image, or one that is not a consistent RGB image of at
// most kMaxClipboardImageSide a side (whatever a backend hands on is checked again here).
int clipboardGetImage(std::vector<uint8_t>& rgb, int& width, int& height);

// Keeps everything in memory: the stand-in tests install.
class MemoryClipboard : public ClipboardBackend {
  public:
    int setText(const std::string& eightBit, const std::u16string& utf16) override;
    int getUtf16(std::u16string& out) override;
    int getEightBit(std::string& out) override;
    int setImage(const Image& rgb) override;
    int getImage(Image& rgb) override;

    bool hasEightBit = false, hasUtf16 = false, hasImage = false;
    std::string eightBit;
    std::u16string utf16;
    Image image;
};

} // namespace kel
