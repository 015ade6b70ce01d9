// TIFF files through libtiff, over memory streams so that reading is bounded by the
// bytes we hold and writing goes through the same temporary-file path as the others.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "base/imagecodecs.h"

namespace kel {

namespace {

// libtiff reports through process-wide handlers; we keep the last error text for the
// message and never print anything.
char lastTiffError[256];

// Formats into the fixed buffer, cutting long messages short; each new error replaces the text of
// the previous one.
void tiffError(const char*, const char* format, va_list args) {
    std::vsnprintf(lastTiffError, sizeof lastTiffError, format, args);
}
// Warnings are dropped so that nothing is printed.
void tiffWarning(const char*, const char*, va_list) {}

// Clears the kept text on every call so that a message built after this decode or encode quotes
// its own error, not one from an earlier file.
void installTiffHandlers() {
    static bool installed = false;
    if (!installed) {
        TIFFSetErrorHandler(tiffError);
        TIFFSetWarningHandler(tiffWarning);
        installed = true;
    }
    lastTiffError[0] = 0;
}

// Exactly one of data and out is set: data for reading a caller's buffer, out for writing into a
// growing vector. size is the stream's length, for writing the end of the furthest write or seek,
// and pos the current offset.
struct MemoryStream {
    const uint8_t* data = nullptr;       // reading
    std::vector<uint8_t>* out = nullptr; // writing
    uint64_t size = 0;
    uint64_t pos = 0;
};

// Reads from the vector when out is set, so libtiff can read back what it wrote. At or past size
// it yields 0 bytes: with size 100, pos 90 and length 32, it copies 10 bytes and returns 10.
tmsize_t streamRead(thandle_t handle, void* buffer, tmsize_t length) {
    auto* s = static_cast<MemoryStream*>(handle);
    if (length < 0)
        return -1;
    const uint8_t* base = s->out ? s->out->data() : s->data;
    const uint64_t n =
        s->pos >= s->size ? 0 : std::min<uint64_t>(uint64_t(length), s->size - s->pos);
    if (n)
        std::memcpy(buffer, base + s->pos, size_t(n));
    s->pos += n;
    return tmsize_t(n);
}

// Refuses writing on a read stream and any write ending beyond kMaxImageFileBytes; otherwise it
// grows the vector to the write's end, zero-filling a gap left by an earlier seek.
tmsize_t streamWrite(thandle_t handle, void* buffer, tmsize_t length) {
    auto* s = static_cast<MemoryStream*>(handle);
    if (!s->out || length < 0)
        return -1;
    const uint64_t end = s->pos + uint64_t(length);
    if (end > kMaxImageFileBytes)
        return -1;
    if (end > s->out->size())
        s->out->resize(size_t(end));
    std::memcpy(s->out->data() + s->pos, buffer, size_t(length));
    s->pos = end;
    s->size = std::max<uint64_t>(s->size, end);
    return length;
}

// The target is offset from the start, the current position or the end; target < base catches a
// wrap of the unsigned sum. On a write stream a seek past the end zero-fills up to the target, so
// the vector always covers size; on a read stream it is allowed and later reads return 0.
toff_t streamSeek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<MemoryStream*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = s->pos;
    else if (whence == SEEK_END)
        base = s->size;
    const uint64_t target = base + offset;
    if (target < base || target > kMaxImageFileBytes)
        return toff_t(-1);
    if (s->out && target > s->out->size()) {
        s->out->resize(size_t(target), 0);
        s->size = target;
    }
    s->pos = target;
    return target;
}

// Nothing to release: the stream's memory belongs to the caller.
int streamClose(thandle_t) {
    return 0;
}
toff_t streamSize(thandle_t handle) {
    return static_cast<MemoryStream*>(handle)->size;
}
// Returning 0 reports that mapping is unavailable, so libtiff uses streamRead.
int streamMap(thandle_t, void**, toff_t*) {
    return 0;
}
void streamUnmap(thandle_t, void*, toff_t) {}

TIFF* openStream(MemoryStream& stream, const char* mode) {
    // "m" keeps libtiff from memory-mapping; our stream has no file behind it.
    return TIFFClientOpen("memory", mode, &stream, streamRead, streamWrite, streamSeek, streamClose,
                          streamSize, streamMap, streamUnmap);
}

} // namespace

// Reads the first directory of an in-memory TIFF into out; with headerOnly only format, size and
// palette are filled. Every failure goes through failWith, which closes the handle and leaves out
// empty, with an error naming the file.
bool decodeTiff(const uint8_t* data, size_t size, const std::string& name, Image& out,
                bool headerOnly, std::string& error) {
    // Reset first so that no stale image survives an early failure.
    out = Image();
    installTiffHandlers();
    MemoryStream stream;
    stream.data = data;
    stream.size = size;
    TIFF* tiff = openStream(stream, "rm");
    auto failWith = [&](const std::string& what) {
        if (tiff)
            TIFFClose(tiff);
        error = "'" + name + "': " + what;
        out = Image();
        return false;
    };
    // TIFFClientOpen fails when the header or first directory cannot be read; the handler's text,
    // when there is any, says why.
    if (!tiff)
        return failWith(std::string("The TIFF file is truncated or corrupt (") +
                        (lastTiffError[0] ? lastTiffError : "no directory") + ").");
    uint32_t width = 0, height = 0;
    // These defaults are overwritten by TIFFGetFieldDefaulted, which also supplies libtiff's
    // defaults for missing tags.
    uint16_t bitsPerSample = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return failWith("The TIFF file is corrupt (its size or colour model is missing).");
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // The product is taken in 64 bits so two 32-bit sides cannot wrap: 70000 by 70000 gives 4.9
    // billion pixels, compared whole against kMaxImagePixels.
    if (width == 0 || height == 0 || uint64_t(width) * height > kMaxImagePixels)
        return failWith("The TIFF image has an impossible size.");
    // 16 bits per sample is ImageMagick's default for most sources, and what drawing
    // programs write for "16-bit" images; a colour map is always 8 bits here.
    const bool deep = bitsPerSample == 16 && photometric != PHOTOMETRIC_PALETTE;
    // 8 bits is accepted for every model and 16 for all but paletted; depths such as 1, 4 or 12
    // are refused.
    if (bitsPerSample != 8 && !deep)
        return failWith("The TIFF file does not have 8 or 16 bits per sample.");
    // The model and sample count must match: grey with 1 or 2 samples, RGB with 3 or 4, palette
    // with 1; formatForSamples picks the format from the count.
    if (photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2))
        out.format = formatForSamples(samples);
    else if (photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4))
        out.format = formatForSamples(samples);
    else if (photometric == PHOTOMETRIC_PALETTE && samples == 1)
        out.format = PixelFormat::Paletted;
    else
        return failWith("The TIFF file is neither greyscale, RGB, RGBA nor paletted.");
    // The sample after the colours is alpha, premultiplied when the file says it is
    // associated (ImageMagick's default).
    bool premultiplied = false;
    // Only the first extra sample is examined; without an EXTRASAMPLES tag, alpha is taken as not
    // premultiplied.
    if (samples == 2 || samples == 4) {
        uint16_t extraCount = 0;
        uint16_t* extraTypes = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount >= 1 &&
            extraTypes)
            premultiplied = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    // TIFFReadScanline below reads only contiguous strips, so tiled and planar files are refused
    // instead of being read as rows.
    if (planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff))
        return failWith("The TIFF file is tiled or planar; only striped files are read.");
    if (out.format == PixelFormat::Paletted) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
            return failWith("The TIFF file is corrupt (its colour map is missing).");
        // A colour map holds 1 << bitsPerSample entries, 256 here since a paletted file must be
        // 8-bit. Each 16-bit entry keeps its high byte: 65535 becomes 255 and 4660 becomes 18.
        for (int i = 0; i < 256; ++i) {
            out.palette[i * 3] = uint8_t(red[i] >> 8);
            out.palette[i * 3 + 1] = uint8_t(green[i] >> 8);
            out.palette[i * 3 + 2] = uint8_t(blue[i] >> 8);
        }
        out.paletteCount = 256;
    }
    out.width = width;
    out.height = height;
    if (!headerOnly) {
        const int bpp = bytesPerPixel(out.format);
        // The file's row in bytes: width 100 with 3 samples at 16 bits gives 600. When libtiff's
        // scanline size differs, the tags disagree and the row buffer would be the wrong size for
        // TIFFReadScanline.
        const uint64_t stride = uint64_t(width) * samples * (deep ? 2 : 1);
        if (uint64_t(TIFFScanlineSize64(tiff)) != stride)
            return failWith("The TIFF file is corrupt (its rows have an unexpected size).");
        // Row by row, so that memory follows what the file really holds: a small file
        // may claim a huge image, and some of TIFF's codecs expand without a useful bound.
        const bool convert = deep || samples == 2 || premultiplied;
        std::vector<uint8_t> row(static_cast<size_t>(stride));
        // One converted row, reused for each line; empty when rows are copied directly.
        std::vector<uint8_t> pixels(convert ? size_t(width) * bpp : 0);
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff, row.data(), y, 0) < 0)
                return failWith(std::string("The TIFF file is truncated or corrupt (") +
                                (lastTiffError[0] ? lastTiffError : "unreadable row") + ").");
            if (convert) {
                // libtiff gives 16-bit samples in the machine's own order.
                samplesToPixels(row.data(), width, samples, deep ? 16 : 8, false, premultiplied,
                                pixels.data());
                out.pixels.insert(out.pixels.end(), pixels.begin(), pixels.end());
            } else {
                out.pixels.insert(out.pixels.end(), row.begin(), row.end());
            }
        }
    }
    TIFFClose(tiff);
    return true;
}

// Writes image as one deflate-compressed, striped TIFF with 8 bits per sample into out. Rows are
// taken from image.pixels packed at width times bytesPerPixel bytes each. On failure out is left
// empty, with the handler's text in error.
bool encodeTiff(const Image& image, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    installTiffHandlers();
    MemoryStream stream;
    stream.out = &out;
    TIFF* tiff = openStream(stream, "wm");
    if (!tiff) {
        error = "The TIFF writer could not be started.";
        return false;
    }
    const int bpp = bytesPerPixel(image.format);
    // Any format other than paletted, RGB or RGBA is written as grey, with as many samples as
    // bytesPerPixel gives.
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (image.format == PixelFormat::Paletted)
        photometric = PHOTOMETRIC_PALETTE;
    else if (image.format == PixelFormat::Rgb || image.format == PixelFormat::Rgba)
        photometric = PHOTOMETRIC_RGB;
    TIFFSetField(tiff, TIFFTAG_IMAGEDEPTH, 1);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    // One byte per sample, so the sample count equals the bytes per pixel.
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, bpp);
    if (image.format == PixelFormat::Rgba) {
        // Without this tag other readers take the fourth sample for unknown data.
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (image.format == PixelFormat::Paletted) {
        uint16_t red[256], green[256], blue[256];
        for (int i = 0; i < 256; ++i) {
            // A paletteCount of 0 writes a grey ramp, entry i being i scaled to 16 bits (255
            // becomes 65535, 128 becomes 32896); with a count, the entries beyond it are black.
            const bool used = image.paletteCount == 0 || i < image.paletteCount;
            const bool ramp = image.paletteCount == 0;
            red[i] = uint16_t((ramp ? i : used ? image.palette[i * 3] : 0) * 65535 / 255);
            green[i] = uint16_t((ramp ? i : used ? image.palette[i * 3 + 1] : 0) * 65535 / 255);
            blue[i] = uint16_t((ramp ? i : used ? image.palette[i * 3 + 2] : 0) * 65535 / 255);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red, green, blue);
    }
    // Without an explicit strip size some readers take the whole image through their
    // generic path, which premultiplies unassociated alpha.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    const size_t stride = size_t(image.width) * bpp;
    std::vector<uint8_t> row(stride);
    for (uint32_t y = 0; y < image.height; ++y) {
        // libtiff may modify the row it is given, so it gets a copy.
        std::memcpy(row.data(), &image.pixels[y * stride], stride);
        if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) {
            TIFFClose(tiff);
            error = std::string("The TIFF file could not be written (") + lastTiffError + ").";
            out.clear();
            return false;
        }
    }
    TIFFClose(tiff);
    // Trims out to the stream's size; every write and seek grew the vector to exactly that end.
    out.resize(size_t(stream.size));
    return true;
}

} // namespace kel
