// The image codecs behind MediaFile, one reader and writer pair per format. Each reader
// fills out (size, pixel format, palette; and the pixels unless headerOnly) or fails with
// a message "'name': ..." that tells a truncated file from a corrupt one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/image.h"

namespace kel {

// BMP: uncompressed 8-, 24- and 32-bit files with a 40-byte information header.
bool decodeBmp(const uint8_t* data, size_t size, const std::string& name, Image& out,
               bool headerOnly, std::string& error);
bool encodeBmp(const Image& image, std::vector<uint8_t>& out, std::string& error);

// Samples as files store them, to the pixels of an Image. samples per pixel: 1 grey,
// 2 grey and alpha, 3 RGB, 4 RGBA; grey and alpha becomes RGBA, the others keep their
// layout (formatForSamples). bits: 8 or 16; 16-bit values are read in big-endian order
// when bigEndian is set, else in the machine's own, and become v x 255 / 65535 rounded
// (the nearest 8-bit value). With premultiplied set the colour samples were multiplied by
// alpha (TIFF's associated alpha) and are divided back, at the samples' own precision.
PixelFormat formatForSamples(int samples);
void samplesToPixels(const uint8_t* in, size_t pixelCount, int samples, int bits, bool bigEndian,
                     bool premultiplied, uint8_t* out);
// The nearest 8-bit value of a 16-bit one.
inline uint8_t narrowSample(uint32_t v) {
    return uint8_t((v * 255 + 32767) / 65535);
}

// PNG through libpng: colour types 0 (grey) and 4 (grey and alpha, read as RGBA), 2 and 6
// at 8 or 16 bits per sample (16 read as 8), and 3 (paletted) at 1 to 8 bits; written at 8.
bool decodePng(const uint8_t* data, size_t size, const std::string& name, Image& out,
               bool headerOnly, std::string& error);
bool encodePng(const Image& image, std::vector<uint8_t>& out, std::string& error);

// TIFF through libtiff: min-is-black (with or without alpha; with alpha read as RGBA) and
// RGB(A) at 8 or 16 bits per sample (16 read as 8), and palette at 8; written at 8 bits
// with Deflate compression.
bool decodeTiff(const uint8_t* data, size_t size, const std::string& name, Image& out,
                bool headerOnly, std::string& error);
bool encodeTiff(const Image& image, std::vector<uint8_t>& out, std::string& error);

} // namespace kel
