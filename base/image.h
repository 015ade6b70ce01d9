// Images in memory and in files. Images are BMP (our own code), PNG (libpng) and TIFF
// (libtiff, written with Deflate). Pixels are held row-major, top row first, without gaps,
// at 1 (paletted or greyscale), 3 (RGB) or 4 (RGBA) bytes per pixel. The image code, the
// clipboard and the toolkit all share this one Image type.
//
// The free functions readImageFile / writeImageFile (and their in-memory forms) are for
// code that only needs "pixels + palette in, file out" and back; MediaFile (collections/)
// identifies any of the program's media files on top of them.
// No call ever throws or aborts on bad input: it fails with a message naming the file.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kel {

// The OpenGL format constants, as the rest of the program knows them.
enum class PixelFormat : uint32_t {
    None = 0,
    Paletted = 0x1900,  // 8-bit palette index (colour index)
    Greyscale = 0x1906, // 8-bit grey value (OpenGL's alpha format)
    Rgb = 0x1907,       // red, green, blue
    Rgba = 0x1908,      // red, green, blue, alpha (not premultiplied)
};

enum class MediaKind : int { None = 0, Sound1 = 1, Sound2 = 2, Wav = 3, LightWave = 4, Image = 5 };
enum class MediaFormat : int { None = 0, Wav = 3, LightWave = 4, Bmp = 5, Png = 6, Tiff = 7 };

// Images larger than this many pixels are refused by every reader, so that a header
// cannot make us allocate gigabytes; sprites and textures are far below it.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 26;
// Files read whole into memory are refused above this size.
constexpr uint64_t kMaxImageFileBytes = uint64_t(1) << 30;

// Bytes per pixel of a format: 1, 3 or 4 (0 for None).
int bytesPerPixel(PixelFormat format);

// An image in memory.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelFormat format = PixelFormat::None;
    int paletteCount = 0;               // 0-256 entries used; the rest of palette is zero
    std::array<uint8_t, 768> palette{}; // 256 x red, green, blue
    // Palette entries 0 .. transparentEntries-1 stand for transparent pixels; a PNG file
    // written from the image marks them so (tRNS), so that other programs show them so.
    // The pixels keep their indexes either way; readers leave it 0.
    int transparentEntries = 0;
    std::vector<uint8_t> pixels; // width * height * bytesPerPixel(format)

    // A blank image of the given size and format with zeroed pixels.
    static Image make(uint32_t width, uint32_t height, PixelFormat format);
    // True when the pixel buffer matches the size and format.
    bool consistent() const;
};

// Format by the text after the last '.', without regard to case, with or without the
// dot: ".bmp" -> Bmp, ".png" -> Png, ".tiff" and ".tif" -> Tiff, ".wav" -> Wav, ".lwo" -> LightWave;
// anything else None. kindFromExtension gives the matching kind.
MediaFormat formatFromExtension(const std::string& path);
MediaKind kindFromExtension(const std::string& path);
// Format by content (the first bytes): "MM"/"II" TIFF, 0x89 "PNG" PNG, "BM" BMP,
// "LWO2" at 8 LightWave, "WAVE" at 8 WAV. None when nothing matches.
MediaFormat identifyMedia(const uint8_t* data, size_t size, MediaKind* kind = nullptr);

// Decodes an image held in memory; the format is found from its content. name is used in
// the message ("'name': ..."). Fails on anything that is not a BMP, PNG or TIFF image we
// support.
bool decodeImage(const uint8_t* data, size_t size, const std::string& name, Image& out,
                 std::string& error);
// The same, reading only size, pixel format and palette when headerOnly is set.
bool decodeImageHeaderOrData(const uint8_t* data, size_t size, const std::string& name, Image& out,
                             bool headerOnly, std::string& error);
// Encodes an image in the given format.
bool encodeImage(MediaFormat format, const Image& image, std::vector<uint8_t>& out,
                 std::string& error);

// Reads a whole media file (at most kMaxImageFileBytes) with messages naming it.
bool readMediaFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error);
// Reads a whole image file (format by content).
bool readImageFile(const std::string& path, Image& out, std::string& error);
// Writes an image in the format of the path's extension (.bmp, .png, .tiff) through a
// temporary file, so that a failed write leaves any old file as it was.
bool writeImageFile(const std::string& path, const Image& image, std::string& error);
// The same with the format given (for paths without a known extension).
bool writeImageFile(const std::string& path, MediaFormat format, const Image& image,
                    std::string& error);

// Shrinks an image to the bounding box of its pixels whose first byte is non-zero (for
// RGBA the alpha byte). An image without such a pixel is left unchanged.
void cropImage(Image& image);

// The file path without folders ("a/b/c.png" -> "c.png"), for messages.
std::string fileNameOf(const std::string& path);
// The file name without folders and without its extension ("a/b/c.png" -> "c").
std::string fileStemOf(const std::string& path);

} // namespace kel
