// The bridge between collection bitmaps and image files: loading paletted and greyscale
// images, palette compatibility and merging, importing bitmaps and shadows, alpha masks,
// and exporting bitmaps and their alpha as images.
//
// Every failure leaves the collection unchanged and returns a message naming the file
// ("'%s': ...", with the file name without folders).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "collections/collection.h"
#include "collections/mediafile.h"

namespace kel {

// What an image is loaded for: one bitmap (or its alpha), which must fit a bitmap's size
// limit (collections/collectionlimits.h), or a plate of many.
enum class ImageUse : uint8_t { Bitmap, Plate };

// readHeader, require an image, readData, require 8-bit paletted (or greyscale), then
// crop when asked. An image for a bitmap larger than a bitmap may be is refused naming the
// limit, before its pixels are read (after cropping, when asked to crop).
bool loadPalettedImage(MediaFile& file, bool crop, std::string& error,
                       ImageUse use = ImageUse::Bitmap);
bool loadGreyscaleImage(MediaFile& file, bool crop, std::string& error,
                        ImageUse use = ImageUse::Bitmap);

// The palette of an image padded to 256 entries with copies of its entry 0.
std::array<uint8_t, 768> paddedPalette(const Image& image);

// Builds the palette that holds both the collection's colours and the image's: the image
// palette itself when replace is set or when the collection has no bitmaps and a blank
// palette (every entry equal to entry 0); otherwise the collection palette with each
// missing image colour written into a free slot (an entry whose colour also stands at a
// lower index, lowest first; entries 0 and 1 are never free, as they stand for
// transparency). False when the colours do not fit.
bool mergePalette(const Collection& collection, const std::array<uint8_t, 768>& imagePalette,
                  bool replace, std::array<uint8_t, 768>& merged);

// For each image index, the lowest index of merged with the same colour (0 when none).
std::array<uint8_t, 256> paletteRemap(const std::array<uint8_t, 768>& imagePalette,
                                      const std::array<uint8_t, 768>& merged);

// Asked when the image's colours do not fit; true replaces the collection palette with
// the image's. The text is the question to show.
using ReplacePaletteQuestion = std::function<bool(const std::string& question)>;

// Imports a paletted image (after loadPalettedImage) as a bitmap: merges the palette
// (asking ask when the colours do not fit; without ask that is a failure, and a "no" is
// one with an empty error, as the question told all there was to tell), remaps the
// pixels (indexes 0 and 1 become transparent), and adds the bitmap or replaces
// `replaced` in place. The name is the file name without folders and extension.
CollectionBitmap* importBitmap(Collection& collection, const MediaFile& image,
                               CollectionBitmap* replaced, const ReplacePaletteQuestion& ask,
                               std::string& error);
// Imports a greyscale image (after loadGreyscaleImage) as a shadow bitmap.
CollectionBitmap* importShadow(Collection& collection, const MediaFile& image,
                               CollectionBitmap* replaced, std::string& error);
// Sets the bitmap's alpha from a greyscale image of its size. Paletted bitmaps get flag
// 0x0010 exactly when some value lies strictly between 0 and 255; true-colour bitmaps
// keep their flags.
bool applyAlphaMask(CollectionBitmap& bitmap, const MediaFile& image, std::string& error);

// A paletted image of the bitmap (transparent pixels as 0 when it is compressed, 1 when
// not) with the collection palette, or the grey ramp for greyscale bitmaps. True-colour
// bitmaps give an RGBA image of their first level.
Image bitmapToImage(const Collection& collection, const CollectionBitmap& bitmap);
// A greyscale image of the bitmap's alpha.
Image alphaToImage(const CollectionBitmap& bitmap);

// The grey ramp palette (i, i, i).
std::array<uint8_t, 768> greyRamp();

} // namespace kel
