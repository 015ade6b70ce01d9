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

#include <string>
#include <vector>

#include "collections/collection.h"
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

// One cell of a plate: bitmap columns [left, right], rows [top, bottom] of its band.
struct PlateCell {
    int start = 0;  // the cell's first column
    int end = 0;    // its grid line (or the right border)
    int top = 0;    // the band's first row
    int height = 0; // the band's rows, its grid row included
};
// Checks the plate's geometry and lists its cells; false when it is not a plate.
bool readPlateCells(const Image& plate, std::vector<PlateCell>& cells);

// Cuts a colour plate (after readHeader/readData) into new bitmaps appended to the
// collection (and to added when given), named "<file stem> #0000" onward. The merged
// palette becomes the collection's. Nothing changes on failure.
bool importPlate(Collection& collection, const MediaFile& plate,
                 std::vector<CollectionBitmap*>* added, std::string& error);
// Copies an alpha plate's values into the alpha of the given bitmaps, one per cell in
// order; each bitmap must fit its cell and the counts must match. Flags do not change.
bool applyAlphaPlate(Collection& collection, const MediaFile& plate,
                     const std::vector<CollectionBitmap*>& bitmaps, std::string& error);

} // namespace kel
