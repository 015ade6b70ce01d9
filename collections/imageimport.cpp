/*
 * Brings image files into a collection as bitmaps, shadows or alpha masks, and turns bitmaps back
 * into images. Files pass through readAll and loadImage, which check kind, format and the bitmap
 * size limits before and after the pixels are read. loadBitmapImages and loadAlphaImages then ask
 * once about true-colour files and convert them, either to the collection's colours or to a
 * greyscale alpha. importBitmap and importShadow check the collection limits again in
 * fitsCollection and store 2-byte pixels, alpha byte then palette index; importBitmap also merges
 * the image's palette into the collection's colour table and remaps the pixels onto it.
 */
#include "collections/imageimport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/wording.h"
#include "collections/collectionlimits.h"
#include "collections/truecolour.h"

namespace kel {

namespace {

std::string quoted(const MediaFile& file) {
    return "'" + fileNameOf(file.path) + "': ";
}

// Compares entry i of a with entry j of b on red, green and blue only.
bool sameColour(const std::array<uint8_t, 768>& a, int i, const std::array<uint8_t, 768>& b,
                int j) {
    return a[i * 3] == b[j * 3] && a[i * 3 + 1] == b[j * 3 + 1] && a[i * 3 + 2] == b[j * 3 + 2];
}

const char* formatWords(PixelFormat format) {
    switch (format) {
    case PixelFormat::Paletted:
        return "8-bit paletted";
    case PixelFormat::Greyscale:
        return "8-bit greyscale";
    case PixelFormat::Rgb:
        return "24-bit RGB";
    case PixelFormat::Rgba:
        return "32-bit RGBA";
    default:
        return "of no known pixel format";
    }
}

bool isTrueColour(const Image& image) {
    return image.format == PixelFormat::Rgb || image.format == PixelFormat::Rgba;
}

// The size a true-colour image keeps when cropped after its conversion: the bounds of its
// pixels at least half opaque (every pixel of an RGB image). Unchanged when none is.
void convertedCropSize(const Image& image, uint32_t& width, uint32_t& height) {
    width = image.width;
    height = image.height;
    if (image.format != PixelFormat::Rgba)
        return;
    // Rows are scanned top down, so the last row hit is the bottom. An RGBA image opaque only at x
    // 2 to 5 of row 3 keeps 4 x 1.
    uint32_t left = image.width, right = 0, top = image.height, bottom = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = &image.pixels[size_t(y) * image.width * 4];
        for (uint32_t x = 0; x < image.width; ++x)
            if (row[size_t(x) * 4 + 3] >= 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
    }
    // No pixel is at least half opaque: left stays at the width and right at 0, and the full size
    // is kept.
    if (left > right)
        return;
    width = right - left + 1;
    height = bottom - top + 1;
}

// The messages are the program's sentence, then what the reader found, in one text.
// With acceptTrueColour, RGB and RGBA images are taken too (not cropped: that waits for
// their conversion), unless a bitmap could not hold them (as cropped, when asked).
bool loadImage(MediaFile& file, bool crop, PixelFormat wanted, const char* wrongFormat,
               ImageUse use, std::string& error, bool acceptTrueColour = false) {
    const std::string name = fileNameOf(file.path);
    // A file that is a sound or model gets its own reason; for an image, or a file of no known
    // kind, the reader's own error is passed on.
    if (!file.readHeader() || file.kind != MediaKind::Image) {
        error = failureText("'" + name + "': The file is not of the right format.", name,
                            file.kind == MediaKind::Image || file.kind == MediaKind::None
                                ? file.error()
                                : "It is a sound or model file, not an image.");
        return false;
    }
    // Refused before its pixels are read, unless cropping may bring it within the limits.
    if (!crop && use == ImageUse::Bitmap)
        if (const std::string problem = bitmapSizeProblem(file.width(), file.height());
            !problem.empty()) {
            error = "'" + name + "': " + problem;
            return false;
        }
    if (!file.readData()) {
        error = failureText("'" + name + "': An error occurred while reading the image data.", name,
                            file.error());
        return false;
    }
    // A true-colour image that is not consistent falls through to the format check below and is
    // refused as not of the wanted format.
    if (acceptTrueColour && isTrueColour(file.image) && file.image.consistent()) {
        // Refused before the question and the work of converting.
        if (use == ImageUse::Bitmap) {
            uint32_t width = file.image.width, height = file.image.height;
            // With crop, the limit applies to the size the image keeps after conversion and
            // cropping, as convertedCropSize predicts it; the image itself is not cropped here.
            if (crop)
                convertedCropSize(file.image, width, height);
            if (const std::string problem = bitmapSizeProblem(width, height); !problem.empty()) {
                error = "'" + name + "': " + problem;
                return false;
            }
        }
        return true;
    }
    if (file.image.format != wanted) {
        error = failureText("'" + name + "': " + wrongFormat, name,
                            std::string("It is ") + formatWords(file.image.format) + ".");
        return false;
    }
    // Paletted and greyscale images are cropped here and only then checked against the size limit,
    // so a large image with a small visible part still passes.
    if (crop)
        file.crop();
    if (crop && use == ImageUse::Bitmap)
        if (const std::string problem = bitmapSizeProblem(file.width(), file.height());
            !problem.empty()) {
            error = "'" + name + "': " + problem;
            return false;
        }
    return true;
}

// Whether the image may become a bitmap of the collection (replacing `replaced`, when
// given): kCollectionLimits, so that the collection still reads back as it is.
bool fitsCollection(const Collection& collection, const Image& image,
                    const CollectionBitmap* replaced, const MediaFile& file, std::string& error) {
    // The checks run in order and stop at the first problem: size, pixel consistency, count (only
    // when adding, since a replacement keeps the count), then decoded bytes.
    std::string problem = bitmapSizeProblem(image.width, image.height);
    if (problem.empty() && !image.consistent())
        problem = "The image has no pixels or its size does not match its format.";
    if (problem.empty() && !replaced)
        problem = bitmapCountProblem(collection, 1);
    if (problem.empty()) {
        uint64_t dropped = 0;
        // A replacement gives back the bytes the old bitmap holds, its pixels plus any kept unread
        // body, before the new bytes are counted.
        if (replaced)
            dropped = replaced->pixels.size() +
                      (keepsUnreadBody(*replaced) ? replaced->unread->bytes.size() : 0);
        // Two bytes per pixel, alpha and index: a 100 x 50 image adds 10,000 bytes.
        problem = bitmapBytesProblem(collection, uint64_t(image.width) * image.height * 2, dropped);
    }
    if (problem.empty())
        return true;
    error = quoted(file) + problem;
    return false;
}

std::string bitmapName(const MediaFile& file) {
    return fileStemOf(file.path).substr(0, kItemNameLength);
}

} // namespace

bool loadPalettedImage(MediaFile& file, bool crop, std::string& error, ImageUse use) {
    return loadImage(file, crop, PixelFormat::Paletted, "The image is not 8-bit paletted.", use,
                     error);
}

bool loadGreyscaleImage(MediaFile& file, bool crop, std::string& error, ImageUse use) {
    return loadImage(file, crop, PixelFormat::Greyscale, "The image is not 8-bit greyscale.", use,
                     error);
}

std::array<uint8_t, 768> greyRamp() {
    std::array<uint8_t, 768> ramp{};
    for (int i = 0; i < 256; ++i)
        ramp[i * 3] = ramp[i * 3 + 1] = ramp[i * 3 + 2] = uint8_t(i);
    return ramp;
}

std::array<uint8_t, 768> paddedPalette(const Image& image) {
    std::array<uint8_t, 768> padded = image.palette;
    // Entries from the image's count on repeat entry 0, so the padding brings no colour into the
    // merge that the image does not have. A 16-colour image fills entries 16 to 255 with its entry
    // 0.
    const int count = std::clamp(image.paletteCount, 0, 256);
    for (int i = count; i < 256; ++i)
        std::memcpy(&padded[i * 3], &padded[0], 3);
    return padded;
}

// True only for a collection without bitmaps whose 256 entries all equal entry 0.
bool hasNoColoursYet(const Collection& collection) {
    if (!collection.bitmaps.empty())
        return false;
    for (int i = 1; i < 256; ++i)
        if (!sameColour(collection.palette, i, collection.palette, 0))
            return false;
    return true;
}

bool mergePalette(const Collection& collection, const std::array<uint8_t, 768>& imagePalette,
                  bool replace, std::array<uint8_t, 768>& merged) {
    merged = collection.palette;
    // When replacing, or when the collection has no colours yet, the image's table is taken as it
    // is.
    if (replace || hasNoColoursYet(collection)) {
        merged = imagePalette;
        return true;
    }
    // True when entry c of colours matches one of the first below entries of merged. merged is
    // read while it is being filled.
    auto present = [&](const std::array<uint8_t, 768>& colours, int c, int below) {
        for (int j = 0; j < below; ++j)
            if (sameColour(merged, j, colours, c))
                return true;
        return false;
    };
    // Free slots, from 255 down; 0 and 1 stand for transparency and are never handed out.
    std::vector<int> slots;
    // An entry that repeats an earlier one is free: overwriting it loses no colour, because the
    // earlier entry still holds it. Entries 10 to 255 that all equal entry 0 give slots 10 to 255.
    for (int i = 255; i >= 2; --i)
        if (present(merged, i, i))
            slots.push_back(i);
    std::sort(slots.begin(), slots.end(), std::greater<int>()); // lowest at the back
    for (int c = 0; c < 256; ++c) {
        // An image colour already somewhere in merged, entries 0 and 1 included, needs no slot. A
        // new colour takes the lowest free slot, and because merged then holds it, a repeat of it
        // in the image takes no second slot.
        if (present(imagePalette, c, 256))
            continue;
        // Out of slots: false, and importBitmap may offer to replace the whole table.
        if (slots.empty())
            return false;
        std::memcpy(&merged[slots.back() * 3], &imagePalette[c * 3], 3);
        slots.pop_back();
    }
    return true;
}

std::array<uint8_t, 256> paletteRemap(const std::array<uint8_t, 768>& imagePalette,
                                      const std::array<uint8_t, 768>& merged) {
    std::array<uint8_t, 256> remap{};
    // The lowest matching entry wins, so an image colour equal to entry 0 or 1 maps there and
    // becomes transparent. An entry with no match stays 0.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
            if (sameColour(merged, j, imagePalette, i)) {
                remap[i] = uint8_t(j);
                break;
            }
    return remap;
}

CollectionBitmap* importBitmap(Collection& collection, const MediaFile& file,
                               CollectionBitmap* replaced, const ReplacePaletteQuestion& ask,
                               std::string& error) {
    const Image& image = file.image;
    if (image.format != PixelFormat::Paletted) {
        error = quoted(file) + "The image is not 8-bit paletted.";
        return nullptr;
    }
    // Every check that can fail comes before collection.palette is assigned, so a refused import
    // leaves the palette as it was.
    if (!fitsCollection(collection, image, replaced, file, error))
        return nullptr;
    // Checked before the palette changes: replacing a bitmap the collection does not hold
    // would drop the new one and leave the caller a pointer to freed memory.
    if (replaced && collection.indexOf(replaced) < 0) {
        error = quoted(file) + "The bitmap to replace is not in the collection.";
        return nullptr;
    }
    const std::array<uint8_t, 768> padded = paddedPalette(image);
    std::array<uint8_t, 768> merged;
    if (!mergePalette(collection, padded, false, merged)) {
        const std::string question =
            quoted(file) + "The image is not compatible with the existing color table.\nWould "
                           "you like to replace the color table in the tag with the one in the "
                           "file?";
        // Without a question callback, the conflict is an error.
        if (!ask) {
            error = quoted(file) + "The image is not compatible with the existing color table.";
            return nullptr;
        }
        if (!ask(question)) {
            // The user's answer was the message: nothing more to tell.
            error.clear();
            return nullptr;
        }
        if (!mergePalette(collection, padded, true, merged)) {
            error = quoted(file) + "The color table could not be replaced.";
            return nullptr;
        }
    }
    const std::array<uint8_t, 256> remap = paletteRemap(padded, merged);
    const size_t count = size_t(image.width) * image.height;
    std::vector<uint8_t> pixels(count * 2);
    bool anyZero = false;
    // Each pixel becomes alpha then index: indexes 0 and 1 become fully transparent (0, 0), and
    // every other index p becomes opaque (255, p).
    for (size_t i = 0; i < count; ++i) {
        const uint8_t p = remap[image.pixels[i]];
        anyZero = anyZero || p == 0;
        pixels[i * 2] = p < 2 ? 0 : 255;
        pixels[i * 2 + 1] = p < 2 ? 0 : p;
    }
    // kBitmapCompressed is set when any pixel maps to 0. bitmapToImage reads that flag to write
    // transparent pixels back as 0 rather than 1.
    uint16_t flags = anyZero ? kBitmapCompressed : 0;
    // A replacement keeps the old bitmap's flags except kBitmapMipmaps, so kBitmapCompressed then
    // comes from the old bitmap, not from the new pixels.
    if (replaced)
        flags = uint16_t(replaced->flags & ~kBitmapMipmaps);
    collection.palette = merged;
    if (!replaced)
        return collection.addBitmap(bitmapName(file), flags, uint16_t(image.width),
                                    uint16_t(image.height), 2, std::move(pixels));
    auto bitmap = std::make_unique<CollectionBitmap>();
    bitmap->name = bitmapName(file);
    bitmap->flags = flags;
    bitmap->width = uint16_t(image.width);
    bitmap->height = uint16_t(image.height);
    bitmap->pixelSize = 2;
    bitmap->pixels = std::move(pixels);
    // Taken before the move, since replaceBitmap takes ownership of the bitmap.
    CollectionBitmap* result = bitmap.get();
    collection.replaceBitmap(replaced, std::move(bitmap));
    return result;
}

CollectionBitmap* importShadow(Collection& collection, const MediaFile& file,
                               CollectionBitmap* replaced, std::string& error) {
    const Image& image = file.image;
    if (image.format != PixelFormat::Greyscale) {
        error = quoted(file) + "The image is not 8-bit greyscale.";
        return nullptr;
    }
    if (!fitsCollection(collection, image, replaced, file, error))
        return nullptr;
    const size_t count = size_t(image.width) * image.height;
    std::vector<uint8_t> pixels(count * 2);
    // A grey value v is stored as index v with alpha 255; 0 becomes fully transparent (0, 0).
    for (size_t i = 0; i < count; ++i) {
        pixels[i * 2] = image.pixels[i] ? 255 : 0;
        pixels[i * 2 + 1] = image.pixels[i];
    }
    auto bitmap = std::make_unique<CollectionBitmap>();
    bitmap->name = bitmapName(file);
    // A replacement keeps the old flags without kBitmapMipmaps and kBitmap16Bit, and
    // kBitmapGreyscale is always set.
    bitmap->flags = uint16_t((replaced ? replaced->flags & ~(kBitmapMipmaps | kBitmap16Bit) : 0) |
                             kBitmapGreyscale);
    bitmap->width = uint16_t(image.width);
    bitmap->height = uint16_t(image.height);
    bitmap->pixelSize = 2;
    bitmap->pixels = std::move(pixels);
    CollectionBitmap* result = bitmap.get();
    // Unlike importBitmap, this checks the replaced bitmap's presence only after the pixels are
    // built; nothing in the collection has changed yet.
    if (replaced) {
        if (collection.indexOf(replaced) < 0) {
            error = quoted(file) + "The bitmap to replace is not in the collection.";
            return nullptr;
        }
        collection.replaceBitmap(replaced, std::move(bitmap));
    } else {
        // Appended directly, not through addBitmap.
        collection.bitmaps.push_back(std::move(bitmap));
    }
    return result;
}

bool applyAlphaMask(CollectionBitmap& bitmap, const MediaFile& file, std::string& error) {
    const Image& image = file.image;
    if (image.format != PixelFormat::Greyscale || !image.consistent()) {
        error = quoted(file) + "The image is not 8-bit greyscale.";
        return false;
    }
    if (image.width != bitmap.width || image.height != bitmap.height) {
        error = quoted(file) +
                "The alpha mask must have the same dimensions as the image. Found: " +
                std::to_string(image.width) + " x " + std::to_string(image.height) +
                ". Expected: " + std::to_string(bitmap.width) + " x " +
                std::to_string(bitmap.height) + ".";
        return false;
    }
    const size_t count = size_t(bitmap.width) * bitmap.height;
    if (bitmap.pixels.size() < bitmap.levelBytes()) {
        error = quoted(file) + "The bitmap has no pixels.";
        return false;
    }
    bool partial = false;
    // The alpha is byte 0 of a 2-byte pixel and byte 3 of a 4-byte true-colour pixel.
    const int alphaAt = bitmap.isTrueColour() ? 3 : 0;
    // Only the first width x height pixels are written; any bytes after them keep their values.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t v = image.pixels[i];
        partial = partial || (v > 0 && v < 255);
        bitmap.pixels[i * bitmap.pixelSize + alphaAt] = v;
    }
    // For paletted bitmaps, kBitmap16Bit follows the mask: set when any value lies strictly
    // between 0 and 255, cleared when every value is 0 or 255. True-colour flags stay as they are.
    if (!bitmap.isTrueColour()) {
        if (partial)
            bitmap.flags |= kBitmap16Bit;
        else
            bitmap.flags &= ~kBitmap16Bit;
    }
    return true;
}

Image bitmapToImage(const Collection& collection, const CollectionBitmap& bitmap) {
    const size_t count = size_t(bitmap.width) * bitmap.height;
    // A bitmap with too few pixel bytes gives an empty Image.
    if (bitmap.pixels.size() < bitmap.levelBytes())
        return Image();
    if (bitmap.isTrueColour()) {
        Image image = Image::make(bitmap.width, bitmap.height, PixelFormat::Rgba);
        // True-colour pixels are copied as they are, 4 bytes each, for the first width x height
        // pixels only.
        std::memcpy(image.pixels.data(), bitmap.pixels.data(), count * 4);
        return image;
    }
    Image image = Image::make(bitmap.width, bitmap.height, PixelFormat::Paletted);
    image.palette = (bitmap.flags & kBitmapGreyscale) ? greyRamp() : collection.palette;
    image.paletteCount = 256;
    // Transparent pixels are written as 0 or 1, and both read back as transparent.
    image.transparentEntries = 2;
    const uint8_t clear = (bitmap.flags & kBitmapCompressed) ? 0 : 1;
    // A pixel with alpha 0 is written as clear; any other alpha writes its index, so alpha values
    // between 0 and 255 are not kept.
    for (size_t i = 0; i < count; ++i)
        image.pixels[i] = bitmap.pixels[i * 2] ? bitmap.pixels[i * 2 + 1] : clear;
    return image;
}

Image alphaToImage(const CollectionBitmap& bitmap) {
    const size_t count = size_t(bitmap.width) * bitmap.height;
    if (bitmap.pixels.size() < bitmap.levelBytes())
        return Image();
    Image image = Image::make(bitmap.width, bitmap.height, PixelFormat::Greyscale);
    image.palette = greyRamp();
    image.paletteCount = 256;
    const int alphaAt = bitmap.isTrueColour() ? 3 : 0;
    for (size_t i = 0; i < count; ++i)
        image.pixels[i] = bitmap.pixels[i * bitmap.pixelSize + alphaAt];
    return image;
}

// ---- True-colour images ----

std::string trueColourQuestion(const std::vector<std::string>& fileNames, TrueColourUse use,
                               bool buildsColourTable) {
    const bool one = fileNames.size() == 1;
    // Three names give "'a.png' and 2 more are true-colour images, not 8-bit paletted."; only the
    // first name is shown.
    std::string text = "'" + (fileNames.empty() ? std::string() : fileNames.front()) + "'";
    if (!one)
        text += " and " + std::to_string(fileNames.size() - 1) + " more";
    text += std::string(one ? " is a true-colour image" : " are true-colour images") +
            (use == TrueColourUse::Alpha ? ", not 8-bit greyscale." : ", not 8-bit paletted.");
    if (use == TrueColourUse::Alpha) {
        text += one ? "\nConvert it? Its alpha becomes the bitmap's alpha (its brightness, where "
                      "it has no transparent pixel)."
                    : "\nConvert them? The alpha of each becomes its bitmap's alpha (its "
                      "brightness, where it has no transparent pixel).";
        return text;
    }
    text += std::string("\nConvert ") + (one ? "it" : "them") +
            " to the collection's colours? Each pixel takes the nearest colour of the color "
            "table; pixels less than half opaque become transparent.";
    // loadBitmapImages sets buildsColourTable when the table will be built from the true-colour
    // images themselves.
    if (buildsColourTable)
        text += std::string("\nThe collection has no colours yet: its color table is made from ") +
                (one ? "the image." : "the images.");
    return text;
}

Image convertToColours(const Image& image, const std::array<uint8_t, 768>& colours, bool dither) {
    // The table is passed whole, together with opaqueEntries(colours). Every output pixel is an
    // index into colours, and the output palette is that table with all 256 entries.
    NearestEntry nearest(colours, opaqueEntries(colours));
    Image out = Image::make(image.width, image.height, PixelFormat::Paletted);
    out.pixels = mapToColourTable(image, nearest, dither);
    out.palette = colours;
    out.paletteCount = 256;
    return out;
}

namespace {

// Reads every file, each of the wanted format (cropped when asked) or (with ask) true
// colour, not cropped yet; names the true-colour ones. A file that fails is left out with its
// message in skipped; without skipped the first failure fails the whole read with its message.
bool readAll(const std::vector<std::string>& paths, bool crop, PixelFormat wanted,
             const char* wrongFormat, bool acceptTrueColour, std::vector<MediaFile>& files,
             std::vector<std::string>& trueColour, std::vector<std::string>* skipped,
             std::string& error) {
    files.clear();
    files.reserve(paths.size());
    for (const std::string& path : paths) {
        MediaFile file(path);
        // ImageUse::Bitmap is passed for every caller, alpha images included, so their size limit
        // is checked too.
        if (std::string problem; !loadImage(file, crop, wanted, wrongFormat, ImageUse::Bitmap,
                                            problem, acceptTrueColour)) {
            if (!skipped) {
                error = problem;
                return false;
            }
            skipped->push_back(problem);
            continue;
        }
        // Only files accepted as true colour are still true colour here; their names go into the
        // question.
        if (isTrueColour(file.image))
            trueColour.push_back(fileNameOf(path));
        files.push_back(std::move(file));
    }
    return true;
}

} // namespace

bool loadBitmapImages(const Collection& collection, const std::vector<std::string>& paths,
                      bool crop, const TrueColourQuestion& ask, std::vector<MediaFile>& files,
                      std::string& error, std::vector<std::string>* skipped,
                      const BitmapsFit& fits) {
    std::vector<std::string> trueColour;
    if (!readAll(paths, crop, PixelFormat::Paletted, "The image is not 8-bit paletted.", bool(ask),
                 files, trueColour, skipped, error))
        return false;
    // Before the question and the work of converting: the limits the bitmaps would pass.
    if (fits) {
        // Estimated before converting: true-colour files count at the size they keep after
        // conversion and cropping, at 2 bytes per pixel.
        uint64_t bytes = 0;
        for (const MediaFile& file : files) {
            uint32_t width = file.image.width, height = file.image.height;
            if (crop && isTrueColour(file.image))
                convertedCropSize(file.image, width, height);
            bytes += uint64_t(width) * height * 2;
        }
        if (std::string problem = fits(files.size(), bytes); !problem.empty()) {
            error = std::move(problem);
            // A refusal drops every file and every skipped message, so the caller imports nothing.
            files.clear();
            if (skipped)
                skipped->clear();
            return false;
        }
    }
    std::array<uint8_t, 768> colours = collection.palette;
    bool build = false;
    // With no colours yet, the first paletted file among these sets the table and the true-colour
    // ones are mapped to it. Only when every file is true colour is a table built from them.
    if (!trueColour.empty() && hasNoColoursYet(collection)) {
        // The colours the collection will have when the first of these files comes in.
        build = true;
        for (const MediaFile& file : files)
            if (file.image.format == PixelFormat::Paletted) {
                colours = paddedPalette(file.image);
                build = false;
                break;
            }
    }
    TrueColourAnswer answer = TrueColourAnswer::Convert;
    if (!trueColour.empty()) {
        answer = ask(trueColourQuestion(trueColour, TrueColourUse::Colours, build),
                     TrueColourUse::Colours);
        // Cancel leaves error empty, as when the palette question is declined, and clears files
        // and skipped.
        if (answer == TrueColourAnswer::Cancel) {
            error.clear();
            files.clear();
            if (skipped)
                skipped->clear();
            return false;
        }
    }
    if (build) {
        std::vector<const Image*> images;
        for (const MediaFile& file : files)
            if (isTrueColour(file.image))
                images.push_back(&file.image);
        colours = buildColourTable(images);
    }
    // One nearest-colour search is built on the first true-colour file and reused for the rest, so
    // all of them map to the same colours.
    std::unique_ptr<NearestEntry> nearest;
    for (MediaFile& file : files) {
        if (isTrueColour(file.image)) {
            if (!nearest)
                nearest = std::make_unique<NearestEntry>(colours, opaqueEntries(colours));
            Image converted =
                Image::make(file.image.width, file.image.height, PixelFormat::Paletted);
            // Only ConvertDithered turns dithering on; Convert maps without it.
            converted.pixels =
                mapToColourTable(file.image, *nearest, answer == TrueColourAnswer::ConvertDithered);
            converted.palette = colours;
            converted.paletteCount = 256;
            file.image = std::move(converted);
            if (crop) // the paletted ones were cropped as they were read
                file.crop();
        }
    }
    return true;
}

BitmapsFit addedBitmapsFit(const Collection& collection) {
    // The closure holds collection by reference and reads it when called, so it must not outlive
    // it. The count is checked first, and bytes only when the count fits.
    return [&collection](uint64_t count, uint64_t bytes) {
        std::string problem = bitmapCountProblem(collection, count);
        return problem.empty() ? bitmapBytesProblem(collection, bytes) : problem;
    };
}

Image alphaFromTrueColour(const Image& image) {
    Image out = Image::make(image.width, image.height, PixelFormat::Greyscale);
    out.palette = greyRamp();
    out.paletteCount = 256;
    const size_t count = size_t(image.width) * image.height;
    bool transparent = false;
    // An RGBA image with any alpha below 255 gives its alpha. Otherwise, RGB included, the mask is
    // the Rec. 709 luminance: pure red (255, 0, 0) gives 54.
    if (image.format == PixelFormat::Rgba)
        for (size_t i = 0; i < count && !transparent; ++i)
            transparent = image.pixels[i * 4 + 3] != 255;
    const int bpp = bytesPerPixel(image.format);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.pixels[i * size_t(bpp)];
        out.pixels[i] = transparent
                            ? p[3]
                            : uint8_t(std::lround(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]));
    }
    return out;
}

bool loadAlphaImages(const std::vector<std::string>& paths, const TrueColourQuestion& ask,
                     std::vector<MediaFile>& files, std::string& error) {
    std::vector<std::string> trueColour;
    // No crop and no skipped list: the first failing file fails the whole read.
    if (!readAll(paths, false, PixelFormat::Greyscale, "The image is not 8-bit greyscale.",
                 bool(ask), files, trueColour, nullptr, error))
        return false;
    if (trueColour.empty())
        return true;
    // Only Cancel matters here; with or without dither, alphaFromTrueColour makes the same alpha.
    if (ask(trueColourQuestion(trueColour, TrueColourUse::Alpha, false), TrueColourUse::Alpha) ==
        TrueColourAnswer::Cancel) {
        error.clear();
        return false;
    }
    for (MediaFile& file : files)
        if (isTrueColour(file.image))
            file.image = alphaFromTrueColour(file.image);
    return true;
}

} // namespace kel
