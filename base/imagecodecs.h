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

// PNG through libpng: bit depth 8, colour types 0, 2, 3 and 6.
bool decodePng(const uint8_t* data, size_t size, const std::string& name, Image& out,
               bool headerOnly, std::string& error);
bool encodePng(const Image& image, std::vector<uint8_t>& out, std::string& error);

// TIFF through libtiff: 8 bits per sample, min-is-black, RGB(A) or palette; written with
// Deflate compression.
bool decodeTiff(const uint8_t* data, size_t size, const std::string& name, Image& out,
                bool headerOnly, std::string& error);
bool encodeTiff(const Image& image, std::vector<uint8_t>& out, std::string& error);

} // namespace kel
