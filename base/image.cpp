/*
 * Shared image and media helpers: path pieces, pixel layouts, recognising media by extension or by
 * leading bytes, and the route from bytes to an Image and back. readImageFile goes through
 * readMediaFileBytes, then identifyMedia by content, then the BMP, PNG or TIFF decoder;
 * writeImageFile goes through encodeImage, which checks Image::consistent before the matching
 * encoder, then replaceFileAtomically. samplesToPixels turns decoded samples of 1 to 4 channels
 * and 8 or 16 bits into the layout named by formatForSamples, and cropImage trims an image to its
 * non-blank pixels.
 */
#include "base/image.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/fileutil.h"
#include "base/imagecodecs.h"
#include "base/wording.h"

namespace kel {

// Everything after the last '/'; a path with no '/' is its own name, and one ending in '/' gives
// an empty name.
std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int bytesPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::Paletted:
    case PixelFormat::Greyscale:
        return 1;
    case PixelFormat::Rgb:
        return 3;
    case PixelFormat::Rgba:
        return 4;
    default:
        return 0;
    }
}

PixelFormat formatForSamples(int samples) {
    switch (samples) {
    case 1:
        return PixelFormat::Greyscale;
    case 3:
        return PixelFormat::Rgb;
    // Grey with alpha has no layout of its own: samplesToPixels widens it to four bytes, the grey
    // copied into red, green and blue.
    case 2:
    case 4:
        return PixelFormat::Rgba;
    default:
        return PixelFormat::None;
    }
}

// out must hold pixelCount times bytesPerPixel(formatForSamples(samples)) bytes; 16-bit samples
// are read big-endian when asked, otherwise in the machine's own order through memcpy, and passed
// through narrowSample.
void samplesToPixels(const uint8_t* in, size_t pixelCount, int samples, int bits, bool bigEndian,
                     bool premultiplied, uint8_t* out) {
    assert(samples >= 1 && samples <= 4 && (bits == 8 || bits == 16));
    const bool deep = bits == 16;
    const uint32_t full = deep ? 65535 : 255;
    const bool alpha = samples == 2 || samples == 4;
    auto sample = [&](size_t at) -> uint32_t {
        if (!deep)
            return in[at];
        const uint8_t* p = in + at * 2;
        if (bigEndian)
            return uint32_t(p[0]) << 8 | p[1];
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    };
    auto narrow = [&](uint32_t v) { return deep ? narrowSample(v) : uint8_t(v); };
    uint32_t value[4];
    for (size_t i = 0; i < pixelCount; ++i) {
        for (int s = 0; s < samples; ++s)
            value[s] = sample(i * size_t(samples) + size_t(s));
        // Premultiplied colour is divided back by alpha, rounded and capped at full; for 8 bits,
        // colour 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128, and alpha 0 leaves colour 0.
        if (premultiplied && alpha) {
            const uint32_t a = value[samples - 1];
            for (int s = 0; s < samples - 1; ++s)
                value[s] = a ? std::min(full, (value[s] * full + a / 2) / a) : 0;
        }
        if (samples == 2) {
            const uint8_t grey = narrow(value[0]);
            out[0] = out[1] = out[2] = grey;
            out[3] = narrow(value[1]);
            out += 4;
        } else {
            for (int s = 0; s < samples; ++s)
                *out++ = narrow(value[s]);
        }
    }
}

// Pixels are zero-filled; a format with no bytes per pixel gives an empty buffer, so the result
// fails consistent().
Image Image::make(uint32_t width, uint32_t height, PixelFormat format) {
    Image image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.pixels.assign(size_t(width) * height * bytesPerPixel(format), 0);
    return image;
}

// The products are taken in 64 bits so that large sides cannot wrap round to a small size that
// happens to match.
bool Image::consistent() const {
    const int bpp = bytesPerPixel(format);
    return bpp && width && height && uint64_t(width) * height <= kMaxImagePixels &&
           pixels.size() == uint64_t(width) * height * bpp && paletteCount >= 0 &&
           paletteCount <= 256;
}

// The text after the last '.', lower case; a bare "bmp" or ".bmp" counts as well.
static std::string lowerExtension(const std::string& path) {
    // Taken from the file name, so a dot in a directory name never counts; "Photo.TIF" gives
    // "tif", and a name with no dot is returned whole.
    std::string ext = fileNameOf(path);
    const size_t dot = ext.find_last_of('.');
    if (dot != std::string::npos)
        ext = ext.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(uint8_t(c)));
    return ext;
}

MediaFormat formatFromExtension(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "lwo")
        return MediaFormat::LightWave;
    if (ext == "wav")
        return MediaFormat::Wav;
    if (ext == "bmp")
        return MediaFormat::Bmp;
    if (ext == "png")
        return MediaFormat::Png;
    if (ext == "tiff" || ext == "tif")
        return MediaFormat::Tiff;
    return MediaFormat::None;
}

static MediaKind kindOfFormat(MediaFormat format) {
    switch (format) {
    case MediaFormat::LightWave:
        return MediaKind::LightWave;
    case MediaFormat::Wav:
        return MediaKind::Wav;
    case MediaFormat::Bmp:
    case MediaFormat::Png:
    case MediaFormat::Tiff:
        return MediaKind::Image;
    default:
        return MediaKind::None;
    }
}

MediaKind kindFromExtension(const std::string& path) {
    return kindOfFormat(formatFromExtension(path));
}

MediaFormat identifyMedia(const uint8_t* data, size_t size, MediaKind* kind) {
    MediaFormat format = MediaFormat::None;
    // Checked in this order by content alone; the TIFF test needs only two bytes and is tried
    // first, so it wins over the later ones, and LightWave and WAV need 12 bytes for the form type
    // at offset 8.
    if (size >= 2 && ((data[0] == 'M' && data[1] == 'M') || (data[0] == 'I' && data[1] == 'I')))
        format = MediaFormat::Tiff;
    else if (size >= 4 && data[0] == 0x89 && !std::memcmp(data + 1, "PNG", 3))
        format = MediaFormat::Png;
    else if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        format = MediaFormat::Bmp;
    else if (size >= 12 && !std::memcmp(data + 8, "LWO2", 4))
        format = MediaFormat::LightWave;
    else if (size >= 12 && !std::memcmp(data + 8, "WAVE", 4))
        format = MediaFormat::Wav;
    if (kind)
        *kind = kindOfFormat(format);
    return format;
}

std::string fileStemOf(const std::string& path) {
    std::string name = fileNameOf(path);
    const size_t dot = name.find_last_of('.');
    // dot > 0 keeps a leading-dot name such as ".config" whole; "a.b.c" gives "a.b".
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

bool decodeImageHeaderOrData(const uint8_t* data, size_t size, const std::string& name, Image& out,
                             bool headerOnly, std::string& error) {
    // Reset first, so a failed or unknown decode leaves an empty Image; LightWave and WAV data are
    // refused here as not of the right format.
    out = Image();
    switch (identifyMedia(data, size)) {
    case MediaFormat::Bmp:
        return decodeBmp(data, size, name, out, headerOnly, error);
    case MediaFormat::Png:
        return decodePng(data, size, name, out, headerOnly, error);
    case MediaFormat::Tiff:
        return decodeTiff(data, size, name, out, headerOnly, error);
    default:
        error = "'" + name + "': The file is not of the right format.";
        return false;
    }
}

bool decodeImage(const uint8_t* data, size_t size, const std::string& name, Image& out,
                 std::string& error) {
    return decodeImageHeaderOrData(data, size, name, out, false, error);
}

bool encodeImage(MediaFormat format, const Image& image, std::vector<uint8_t>& out,
                 std::string& error) {
    out.clear();
    // Checked here so the encoders are reached only with sizes and buffers that agree.
    if (!image.consistent()) {
        error = "The image has no pixels or its size does not match its format.";
        return false;
    }
    switch (format) {
    case MediaFormat::Bmp:
        return encodeBmp(image, out, error);
    case MediaFormat::Png:
        return encodePng(image, out, error);
    case MediaFormat::Tiff:
        return encodeTiff(image, out, error);
    default:
        error = "The file type is not an image type (use .bmp, .png or .tiff).";
        return false;
    }
}

bool readMediaFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "'" + fileNameOf(path) + "': The file could not be opened (" +
                std::strerror(errno) + ").";
        return false;
    }
    noteFileAccess(FileAccess::Read, path);
    // The length comes from seeking to the end; a file over kMaxImageFileBytes is refused before
    // any buffer is made, and an empty file reads as zero bytes without calling fread.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    ok = ok && length >= 0 && uint64_t(length) <= kMaxImageFileBytes &&
         std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(size_t(length));
        ok = out.empty() || std::fread(out.data(), 1, out.size(), file) == out.size();
    }
    // errno is taken before fclose, which may change it; the message then prefers the size, then
    // that errno, then a plain failure.
    const int readErrno = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (!ok)
        error = "'" + fileNameOf(path) + "': " +
                (length >= 0 && uint64_t(length) > kMaxImageFileBytes
                     ? "The file is too large (" + countText(uint64_t(length), "byte", "bytes") +
                           ") to be an image."
                 : readErrno
                     ? "The file could not be read (" + std::string(std::strerror(readErrno)) + ")."
                     : std::string("The file could not be read."));
    return ok;
}

bool readImageFile(const std::string& path, Image& out, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readMediaFileBytes(path, bytes, error))
        return false;
    return decodeImage(bytes.data(), bytes.size(), fileNameOf(path), out, error);
}

bool writeImageFile(const std::string& path, MediaFormat format, const Image& image,
                    std::string& error) {
    std::vector<uint8_t> bytes;
    // Encoding happens wholly in memory first, so an image that cannot be encoded never touches
    // the file at path.
    if (!encodeImage(format, image, bytes, error)) {
        error = "'" + fileNameOf(path) + "': " + error;
        return false;
    }
    const bool ok = replaceFileAtomically(path, [&](std::FILE* file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
    if (!ok)
        error = "'" + fileNameOf(path) + "': The file could not be written (" +
                std::strerror(errno) + ").";
    return ok;
}

bool writeImageFile(const std::string& path, const Image& image, std::string& error) {
    // An unrecognised extension gives MediaFormat::None, which encodeImage turns into its message
    // asking for .bmp, .png or .tiff.
    return writeImageFile(path, formatFromExtension(path), image, error);
}

void cropImage(Image& image) {
    const int bpp = bytesPerPixel(image.format);
    if (!image.consistent())
        return;
    // Blankness is judged by one byte: alpha for RGBA, otherwise the first byte (index, grey or
    // red), so black RGB pixels count as blank.
    const int probe = image.format == PixelFormat::Rgba ? 3 : 0;
    uint32_t left = image.width, right = 0, top = image.height, bottom = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if (image.pixels[(size_t(y) * image.width + x) * bpp + probe]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // left starts at the width and right at 0, so they cross only when no pixel was found; marks
    // at (1, 1) and (2, 1) give left 1, right 2, top = bottom = 1, a 2 x 1 result.
    if (left > right) // nothing to keep: the image stays as it is
        return;
    const uint32_t w = right - left + 1, h = bottom - top + 1;
    std::vector<uint8_t> cropped(size_t(w) * h * bpp);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&cropped[size_t(y) * w * bpp],
                    &image.pixels[(size_t(y + top) * image.width + left) * bpp], size_t(w) * bpp);
    image.pixels = std::move(cropped);
    image.width = w;
    image.height = h;
}

} // namespace kel
