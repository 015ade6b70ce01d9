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
#include <vector>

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

// True for a collection without bitmaps whose palette is blank (every entry that of entry
// 0): the first image imported gives it its colours.
bool hasNoColoursYet(const Collection& collection);

// ---- True-colour images where the collection takes 8-bit ones ----

// What a true-colour image is converted to: colour table entries (bitmaps, plates) or
// an alpha mask (Replace Alpha).
enum class TrueColourUse { Colours, Alpha };
// The user's answer: no conversion (nothing is imported), or "Convert to the Collection's
// Colours" with or without "Dither".
enum class TrueColourAnswer { Cancel, Convert, ConvertDithered };
// Asked once per command, before anything changes, with the question to show. Without
// one (null), true-colour images are refused as before: "The image is not 8-bit
// paletted." (or greyscale).
using TrueColourQuestion =
    std::function<TrueColourAnswer(const std::string& question, TrueColourUse use)>;

// The question, naming the first true-colour file and how many more there are.
std::string trueColourQuestion(const std::vector<std::string>& fileNames, TrueColourUse use,
                               bool buildsColourTable);

// Loads the images of a bitmap import or replacement (crop applies to every one). Each
// must be 8-bit paletted, or RGB or RGBA when ask is given. When some are true colour,
// ask is asked once: Cancel returns false with error empty; otherwise each true-colour
// image is replaced by its conversion (a paletted image, as if the file had held it) to
// the colours the collection will have: its own, or, when it has none yet, the palette
// of the first paletted image among the files, or else a colour table made from the
// true-colour images (buildColourTable). Crop applies after the conversion, to the
// pixels that stay opaque. The collection does not change. With skipped, a file that
// cannot be taken is left out with its message there (and the others go on); without,
// it fails the load with its message. A "Cancel" leaves files and skipped empty. An image
// larger than a bitmap may be (after cropping, when asked) is refused as loadPalettedImage
// refuses it, before the question.
//
// fits, when given, is asked before the question, with the number of images read and the
// bytes their bitmaps will take (kCollectionLimits.bitmapBytes: 2 per pixel, at the size
// each keeps after its conversion and crop); what it answers other than "" fails the load
// with that message (files and skipped then empty), so that an import beyond the
// collection's limits is refused before the user is asked anything.
using BitmapsFit = std::function<std::string(uint64_t count, uint64_t bytes)>;
bool loadBitmapImages(const Collection& collection, const std::vector<std::string>& paths,
                      bool crop, const TrueColourQuestion& ask, std::vector<MediaFile>& files,
                      std::string& error, std::vector<std::string>* skipped = nullptr,
                      const BitmapsFit& fits = {});
// The fits of an import that adds its bitmaps to the collection: kCollectionLimits' bitmap
// count and bytes. The collection must outlive it.
BitmapsFit addedBitmapsFit(const Collection& collection);
// An RGB or RGBA image as a paletted one in the given colours (mapToColourTable).
Image convertToColours(const Image& image, const std::array<uint8_t, 768>& colours, bool dither);

// A greyscale image of a true-colour image's alpha; of its brightness (Rec. 709 luma)
// when it has no alpha or is opaque everywhere (a mask drawn in colours).
Image alphaFromTrueColour(const Image& image);
// Loads the masks of "Replace Alpha": each 8-bit greyscale, or RGB or RGBA when ask is
// given; true-colour masks are asked about once and converted by alphaFromTrueColour.
bool loadAlphaImages(const std::vector<std::string>& paths, const TrueColourQuestion& ask,
                     std::vector<MediaFile>& files, std::string& error);

} // namespace kel
