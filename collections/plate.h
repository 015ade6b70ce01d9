// Plates: many bitmaps in one 8-bit paletted image, separated by a drawn grid. Index 0
// is the background and index 1 the grid colour.
//
// Layout (W x H): row 0 holds 1 only at column 1; rows 1 and H - 1 and column 1 are all
// 1; column W - 1 is 1 from row 1 down. From row 2 the image is cut into bands, each
// ended by a full grid row; a band holds cells left to right from column 2, each one
// empty column, the bitmap, one empty column and a vertical grid line (the last cell
// of a band ends at the right border). A bitmap of width w takes w + 3 columns; a band
// whose tallest bitmap is h high takes h + 3 rows. Bitmaps sit at their cell's second
// column, bottom-aligned one empty row above the band's grid row.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "collections/collection.h"
#include "collections/imageimport.h"
#include "collections/mediafile.h"

namespace kel {

// Lays out and draws a plate of the bitmaps in list order (a null entry counts as 0 x 0).
// perRow > 0 starts a band after every perRow bitmaps; 0 picks the width whose plate is
// closest to square. Colour plates draw the bitmaps as exported (bitmapToImage) with the
// collection palette; alpha plates draw their alpha with the grey ramp (entries 0 and 1
// keep the collection's colours). True-colour bitmaps go on alpha plates only.
bool buildPlate(const Collection& collection, const std::vector<const CollectionBitmap*>& bitmaps,
                bool alpha, int perRow, Image& out, std::string& error);
// buildPlate, then writes the image in the format of the path's extension.
bool exportPlate(const Collection& collection, const std::vector<const CollectionBitmap*>& bitmaps,
                 const std::string& path, bool alpha, int perRow, std::string& error);

// Loads a colour plate ("Add Bitmap(s) from Plate", "Replace from Plate", a sequence's
// plate): 8-bit paletted, or, when ask is given, RGB or RGBA, asked about once and
// converted: pixels of the colour of pixel (0, 0) become 0 (the background), those of
// the colour of pixel (1, 0) 1 (the grid), and the others the collection's colours as
// loadBitmapImages converts them (a collection with no colours yet gets a table made
// from the plate's cells). The collection does not change.
bool loadPlateImage(const Collection& collection, MediaFile& file, const TrueColourQuestion& ask,
                    std::string& error);
// Loads an alpha plate: 8-bit paletted or greyscale, or true colour (with ask), whose
// background and grid are found as above and whose other pixels give their alpha as
// alphaFromTrueColour does.
bool loadAlphaPlateImage(MediaFile& file, const TrueColourQuestion& ask, std::string& error);
// The conversions behind them, for an RGB or RGBA image at least 2 pixels wide: the
// paletted plate in the collection's colours (or in a table made from the cells), and
// the alpha plate's values.
Image trueColourPlateInColours(const Image& image, const Collection& collection, bool dither);
Image trueColourPlateAlphas(const Image& image);

// One cell of a plate: bitmap columns [left, right], rows [top, bottom] of its band.
struct PlateCell {
    int start = 0;  // the cell's first column
    int end = 0;    // its grid line (or the right border)
    int top = 0;    // the band's first row
    int height = 0; // the band's rows, its grid row included
};
// Checks the plate's geometry and lists its cells; false when it is not a plate.
bool readPlateCells(const Image& plate, std::vector<PlateCell>& cells);

// Cuts a colour plate (after readHeader/readData) without changing the collection: one
// entry per cell in plate order, null for a cell that is all background; bitmaps named
// "<file stem> #0000" onward, numbered over the cells that gave one. merged gets the
// palette holding the collection's colours and the plate's.
bool cutPlate(const Collection& collection, const MediaFile& plate,
              std::vector<std::unique_ptr<CollectionBitmap>>& cut, std::array<uint8_t, 768>& merged,
              std::string& error);
// Whether the collection has room (kCollectionLimits: count and bitmap bytes) for the cut
// bitmaps; else false with a message naming the file and the limit.
bool platePiecesFit(const Collection& collection,
                    const std::vector<std::unique_ptr<CollectionBitmap>>& cut,
                    const std::string& fileName, std::string& error);
// "Import from Plate": the cut bitmaps appended to the collection (and to added when
// given); the merged palette becomes the collection's. Nothing changes on failure,
// including a plate whose bitmaps the collection has no room for.
bool importPlate(Collection& collection, const MediaFile& plate,
                 std::vector<CollectionBitmap*>* added, std::string& error);
// "Replace from Plate": the plate's cells are counted first and must number exactly the
// targets; every cell must hold a bitmap. Only then target i takes the pixels, size and
// flags of cell i (keeping its name, its position and every reference to it), and the
// merged palette becomes the collection's. Any refusal changes nothing: no cut bitmap
// stays behind and the palette is as it was.
bool replaceFromPlate(Collection& collection, const MediaFile& plate,
                      const std::vector<CollectionBitmap*>& targets, std::string& error);
// Copies an alpha plate's values into the alpha of the given bitmaps, one per cell in
// order; each bitmap must fit its cell and the counts must match. Flags do not change.
bool applyAlphaPlate(Collection& collection, const MediaFile& plate,
                     const std::vector<CollectionBitmap*>& bitmaps, std::string& error);

} // namespace kel
