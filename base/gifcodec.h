// Animated GIF files through giflib: frames of red, green, blue and alpha on one canvas,
// written as full-canvas GIF89a images with one global colour table whose entry 0 is the
// transparent one.
//
// GIF pixels are either opaque or transparent: a pixel whose alpha is 0 is transparent,
// any other is opaque (callers decide beforehand where partial alpha ends). When the
// frames use at most 255 distinct colours they are kept exactly (entries 1 ... n, sorted
// by value); otherwise giflib's median cut reduces them to 255 and `exactColours` says so.
// Each frame is disposed to the background (transparent) before the next, so a pixel
// that is transparent in a frame never shows what an earlier frame had there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

struct GifFrame {
    std::vector<uint8_t> rgba; // width x height x 4, row-major, top row first
    uint16_t delay = 0;        // in 1/100 s
};

struct GifAnimation {
    uint32_t width = 0;  // 1 ... 65535
    uint32_t height = 0; // 1 ... 65535
    std::vector<GifFrame> frames;
    uint16_t loopCount = 0; // the NETSCAPE2.0 count: 0 loops forever
};

// The file's bytes. False, with a message (no file name), when the animation has no
// frames, a side outside 1 ... 65535, a frame of the wrong size, or giflib refuses.
// exactColours (may be null) is false when the colours had to be reduced.
bool encodeGifAnimation(const GifAnimation& animation, std::vector<uint8_t>& out,
                        std::string& error, bool* exactColours = nullptr);
// The same written to a file through a temporary file beside it, so that a failed write
// leaves an old file as it was; messages name the file ("'name': ...").
bool writeGifAnimationFile(const std::string& path, const GifAnimation& animation,
                           std::string& error, bool* exactColours = nullptr);

} // namespace kel
