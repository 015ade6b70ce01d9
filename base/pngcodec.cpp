// PNG files through libpng, in memory. libpng reports errors by longjmp; every C++
// object that outlives a call is created before setjmp, and nothing with a destructor
// is created between setjmp and the libpng calls.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "base/imagecodecs.h"

namespace kel {

namespace {

// The bound on how many output bytes one compressed byte can yield. It lets decodePng refuse a
// header whose stored rows could not fit in the given file size, before any pixel memory is
// allocated.
constexpr uint64_t kDeflateMaxExpansion = 1032;

// The in-memory source that pngRead consumes; pos only moves forward and never passes size.
struct PngInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Filled by pngError with libpng's text, so the setjmp branch can build its message. The text
// "truncated" comes only from pngRead running out of input.
struct PngErrorState {
    char message[256];
};

// Never returns: it copies the text and longjmps back to the setjmp in decodePng or encodePng,
// which frees the libpng structs.
void pngError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text ? text : "error");
    png_longjmp(png, 1);
}
// Warnings are discarded; png_set_benign_errors turns benign errors into warnings, so those end up
// here too.
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // Compared as a difference so the sum cannot overflow; since pos never exceeds size, size -
    // pos cannot wrap.
    if (length > in->size - in->pos)
        png_error(png, "truncated");
    std::memcpy(out, in->data + in->pos, length);
    in->pos += length;
}

// Each chunk libpng emits is appended to the caller's vector, so out holds the whole file once
// png_write_end returns; pngFlush has nothing to do.
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void pngFlush(png_structp) {}

} // namespace

bool decodePng(const uint8_t* data, size_t size, const std::string& name, Image& out,
               bool headerOnly, std::string& error) {
    out = Image();
    PngInput input{data, size, 0};
    PngErrorState state{};
    // rows and stored are declared before setjmp, so after a longjmp out of png_read_image they
    // are still destroyed normally on return.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> stored; // the samples as the file holds them, when converted
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png) {
        error = "'" + name + "': The PNG reader could not be started.";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    const char* problem = nullptr;
    // Reached a second time through pngError from any libpng call below, with the reason left in
    // state.message.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        const bool truncated = !std::strcmp(state.message, "truncated");
        error = "'" + name + "': " +
                (truncated ? std::string("The PNG file is truncated.")
                           : std::string("The PNG file is corrupt (") + state.message + ").");
        out = Image();
        return false;
    }
    // A missing info struct is raised as a libpng error, so the setjmp branch frees png as well.
    if (!info)
        png_error(png, "out of memory");
    png_set_benign_errors(png, 1);
    png_set_read_fn(png, &input, pngRead);
    // Caps width and height at 32767 each; a larger header makes png_read_info fail through
    // pngError.
    png_set_user_limits(png, 32767, 32767);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // Small palettes and grey levels come packed 1, 2 or 4 bits to a pixel (GIMP and
    // ImageMagick write them so): indexes are unpacked to one byte each, grey levels
    // scaled to 0-255. 16-bit samples (what drawing programs and ImageMagick write by
    // default) are read to the nearest 8-bit value.
    const bool packed =
        bitDepth < 8 && (colourType == PNG_COLOR_TYPE_PALETTE || colourType == PNG_COLOR_TYPE_GRAY);
    // Only grey, grey-alpha, RGB and RGBA can be 16 bits deep; paletted files are never treated as
    // deep.
    const bool deep = bitDepth == 16 && colourType != PNG_COLOR_TYPE_PALETTE;
    int samples = 0; // per pixel in the file, for the paths that convert them
    if (bitDepth != 8 && !packed && !deep)
        problem = "The PNG file does not have 8 or 16 bits per sample.";
    else if (uint64_t(width) * height > kMaxImagePixels)
        problem = "The image is too large.";
    else if (colourType == PNG_COLOR_TYPE_GRAY)
        out.format = PixelFormat::Greyscale, samples = 1;
    else if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        out.format = PixelFormat::Rgba, samples = 2;
    else if (colourType == PNG_COLOR_TYPE_RGB)
        out.format = PixelFormat::Rgb, samples = 3;
    else if (colourType == PNG_COLOR_TYPE_PALETTE)
        out.format = PixelFormat::Paletted;
    else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA)
        out.format = PixelFormat::Rgba, samples = 4;
    else
        problem = "The PNG file is neither greyscale, RGB, RGBA nor paletted.";
    if (!problem && colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int count = 0;
        // Indexes are one byte, so more than 256 entries cannot be addressed; a paletted file
        // without a PLTE chunk is refused here.
        if (!png_get_PLTE(png, info, &colours, &count) || count < 1 || count > 256) {
            problem = "The PNG file is corrupt (its palette is missing).";
        } else {
            for (int i = 0; i < count; ++i) {
                out.palette[i * 3] = colours[i].red;
                out.palette[i * 3 + 1] = colours[i].green;
                out.palette[i * 3 + 2] = colours[i].blue;
            }
            out.paletteCount = count;
        }
    }
    // Problems found from the header are reported without a longjmp, with their own message in
    // place of "corrupt (...)".
    if (problem) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "'" + name + "': " + problem;
        out = Image();
        return false;
    }
    out.width = width;
    out.height = height;
    if (!headerOnly) {
        const int bpp = bytesPerPixel(out.format);
        // Samples that change their layout or size are read as stored and converted.
        const bool convert = deep || colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
        // This is the row width as the file stores it. For 16-bit RGB with width 10 it is 10 x 3 x
        // 2 = 60 bytes; for 8-bit grey-alpha with width 10 it is 20 bytes, whereas the RGBA output
        // row is 40.
        const size_t storedRow =
            convert ? size_t(width) * samples * (deep ? 2 : 1) : size_t(width) * bpp;
        // png_set_packing widens 1-, 2- and 4-bit indexes to one byte each; the grey expansion
        // also scales the levels to 0-255.
        if (packed && colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_packing(png);
        else if (packed)
            png_set_expand_gray_1_2_4_to_8(png);
        // Lets png_read_image de-interlace Adam7 files itself. Like the transforms above, it must
        // be set before png_read_update_info.
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // After the transforms, libpng's row size must equal the size the buffers are laid out
        // for, or rows would overrun.
        if (png_get_rowbytes(png, info) != storedRow)
            png_error(png, "unexpected row size");
        // Deflate expands at most 1032 times, so a file of this size cannot hold more;
        // refused before the pixels are allocated.
        if (uint64_t(storedRow) * height > kDeflateMaxExpansion * uint64_t(size))
            png_error(png, "its data is too short for its size");
        out.pixels.resize(size_t(width) * height * bpp);
        if (convert)
            stored.resize(storedRow * height);
        uint8_t* target = convert ? stored.data() : out.pixels.data();
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = target + size_t(y) * storedRow;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        // 16-bit samples are passed as big-endian, the byte order PNG stores them in; PNG has no
        // premultiplied alpha.
        if (convert)
            samplesToPixels(stored.data(), size_t(width) * height, samples, deep ? 16 : 8, true,
                            false, out.pixels.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool encodePng(const Image& image, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    PngErrorState state{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png) {
        error = "The PNG writer could not be started.";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Declared before setjmp, like everything else that png_set_PLTE reads from during
    // png_write_info.
    png_color colours[256];
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = std::string("The PNG file could not be written (") + state.message + ").";
        out.clear();
        return false;
    }
    if (!info)
        png_error(png, "out of memory");
    // Checked inside the setjmp scope, so this limit reports through the usual "could not be
    // written (...)" message.
    if (image.width > PNG_UINT_31_MAX || image.height > PNG_UINT_31_MAX)
        png_error(png, "image too large");
    png_set_benign_errors(png, 1);
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    // Greyscale keeps this grey colour type, since the switch has no case for it.
    int colourType = PNG_COLOR_TYPE_GRAY;
    switch (image.format) {
    case PixelFormat::Paletted:
        colourType = PNG_COLOR_TYPE_PALETTE;
        break;
    case PixelFormat::Rgb:
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    case PixelFormat::Rgba:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    default:
        break;
    }
    // Every image is written at 8 bits per sample and without interlacing, so each row is exactly
    // width x bytesPerPixel bytes.
    png_set_IHDR(png, info, image.width, image.height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.format == PixelFormat::Paletted) {
        // A paletted image without a palette writes the grey ramp, as the BMP writer does.
        const int count = image.paletteCount ? image.paletteCount : 256;
        for (int i = 0; i < count; ++i) {
            colours[i].red = image.paletteCount ? image.palette[i * 3] : uint8_t(i);
            colours[i].green = image.paletteCount ? image.palette[i * 3 + 1] : uint8_t(i);
            colours[i].blue = image.paletteCount ? image.palette[i * 3 + 2] : uint8_t(i);
        }
        png_set_PLTE(png, info, colours, count);
        // Only the first clear entries get alpha 0 in tRNS; PNG treats palette entries beyond the
        // tRNS count as opaque.
        if (image.transparentEntries > 0) {
            png_byte alpha[256];
            // Limited to the palette size, because tRNS may not have more entries than PLTE.
            const int clear = std::min(image.transparentEntries, count);
            std::memset(alpha, 0, size_t(clear));
            png_set_tRNS(png, info, alpha, clear, nullptr);
        }
    }
    png_write_info(png, info);
    const size_t stride = size_t(image.width) * bytesPerPixel(image.format);
    for (uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.pixels[y * stride]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace kel
