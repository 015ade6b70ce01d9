// What the bitmap and shadow pages of the collection editor do to a collection, as data
// operations without a window: crop with the points that refer to a bitmap kept in
// place, format conversion, rename, delete, move, importing and replacing from image
// files, and the file names of a multi-bitmap export.
//
// Operations that are refused change nothing and say why in error. Operations that remove
// or reorder bitmaps can report an IndexMap, so that windows which keep bitmap positions
// (never pointers a delete could free) can follow.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/progress.h"
#include "collections/collection.h"
#include "collections/imageimport.h"

namespace kel {

// The texts of a bitmap page's row and count label: "32 bit" for true colour, "16 bit"
// for 16-bit pixels, else "8 bit"; "RLE" or "RAW"; "%4d x %d";
// "%3d %s%s:" with "Bitmap" or "Shadow". A bitmap is listed on the shadows page exactly
// when it is greyscale.
std::string bitmapBitsText(const CollectionBitmap& bitmap);
const char* bitmapFormatText(const CollectionBitmap& bitmap);
std::string bitmapDimensionsText(const CollectionBitmap& bitmap);
std::string bitmapCountLabel(int rows, bool shadows);
inline bool isShadowBitmap(const CollectionBitmap& bitmap) {
    return bitmap.flags & kBitmapGreyscale;
}

// Old bitmap index -> new index, or -1 for a bitmap that is gone.
using IndexMap = std::vector<int>;

// The bitmaps in collection order, to compare with the order after an operation.
std::vector<const CollectionBitmap*> bitmapOrder(const Collection& collection);
// Where each bitmap of before now stands in the collection (-1 when it is gone).
IndexMap indexMapSince(const std::vector<const CollectionBitmap*>& before,
                       const Collection& collection);

// The smallest rectangle holding every pixel with non-zero alpha (first level).
struct CropBox {
    int left = 0, top = 0, width = 0, height = 0;
};
// False when no pixel has non-zero alpha.
bool opaqueBounds(const CollectionBitmap& bitmap, CropBox& box);

// True when some frame shadow shows the bitmap.
bool shownAsShadow(const Collection& collection, const CollectionBitmap* bitmap);

enum class CropOutcome {
    Cropped,
    WholeBitmap,   // every edge holds an opaque pixel: nothing to crop
    NoOpaquePixel, // no bounding box: left alone here (Crop All deletes it)
    LeftAsShadow,  // greyscale, or shown as a frame shadow: left alone (see cropBitmap)
};

// Keeps only the opaque rectangle of a bitmap. Every frame view that shows it keeps its
// registration and key points on the same pixels: they move by the columns removed on
// the left (on the right for views mirrored horizontally) and the rows removed at the
// top (at the bottom for views mirrored vertically). A true-colour bitmap loses its
// further mipmap levels and the flag announcing them (they no longer match the first).
// Greyscale bitmaps and bitmaps shown as frame shadows are left alone: a shadow is
// placed by its frame's offsets, not by a registration point, so cropping it would
// shift it against its sprite. pixelsRemoved gets old area - new area. The extents of
// the sequences are recomputed when a bitmap was cropped.
CropOutcome cropBitmap(Collection& collection, CollectionBitmap& bitmap,
                       uint64_t* pixelsRemoved = nullptr);
// The outcome cropBitmap would have, without changing anything.
CropOutcome cropPreview(const Collection& collection, const CollectionBitmap& bitmap,
                        CropBox* box = nullptr, uint64_t* pixelsRemoved = nullptr);

// "Convert to RLE" (compressed true) or "Convert to RAW": sets or clears the compressed
// flag of each paletted bitmap; true-colour bitmaps are always stored uncompressed and
// are left alone. Returns the number of bitmaps whose flag changed.
int setBitmapsCompressed(const std::vector<CollectionBitmap*>& bitmaps, bool compressed);

// Stores the name cut at a NUL and at 63 characters; true when it changed.
bool renameBitmap(CollectionBitmap& bitmap, const std::string& name);

// Deletes the bitmaps (references to them become none) and tells where the others went.
IndexMap deleteBitmaps(Collection& collection, const std::vector<CollectionBitmap*>& bitmaps);
// Moves the bitmap at from to the position of the bitmap at target (after the last one
// when target is the bitmap count), by the collection's move rule. Empty map when
// nothing moved.
IndexMap moveBitmapTo(Collection& collection, int from, int target);

// "Add Bitmap(s) from File(s)" / "Add Shadow(s) from File(s)": every file is loaded and
// checked (8-bit paletted, or greyscale for shadows; cropped when asked) before any is
// imported; a file that fails is left out and the others are imported in turn. True-colour
// images are converted to the collection's colours when askTrueColour agrees, asked once
// for all of them (loadBitmapImages; its "Cancel" imports nothing and says nothing). A
// file whose colours do not fit and whose question is declined is left out without a
// message (the answer was the user's). skipped gets one message per other file left out
// ("'b.png': why", also written to the log) and added the new bitmaps in file order. When
// the collection cannot hold every good file, nothing is imported. False only when
// nothing was imported, error then saying why (for several files, the importSummary
// text; empty when every file was declined).
bool importBitmapFiles(Collection& collection, const std::vector<std::string>& paths, bool crop,
                       bool shadows, const ReplacePaletteQuestion& ask,
                       std::vector<CollectionBitmap*>& added, std::vector<std::string>& skipped,
                       std::string& error, const TrueColourQuestion& askTrueColour = {});
// The text shown after an import of files that left some out: how many of them were
// added (and as which bitmaps), then each file not added with its reason. Empty when
// none was left out.
std::string importSummary(size_t files, const std::vector<CollectionBitmap*>& added,
                          const std::vector<std::string>& skipped);

// The message when the number of chosen files differs from the number of selected rows.
std::string selectionCountMessage(int files, int rows);

// "Replace" (bitmaps, or shadows with shadows set): the number of files must equal the
// number of targets, and every file must load, before anything changes. Files pair with
// the targets in the byte order of their paths. Each target is replaced in place (views
// and shadows follow; a replaced bitmap keeps its flags and takes the file's name).
// A file whose colours do not fit and whose question is declined stops the replacement
// there; the replacements before it stay. replaced gets the new bitmaps. True-colour
// images are converted as importBitmapFiles converts them.
bool replaceBitmapsFromFiles(Collection& collection, const std::vector<CollectionBitmap*>& targets,
                             std::vector<std::string> paths, bool crop, bool shadows,
                             const ReplacePaletteQuestion& ask,
                             std::vector<CollectionBitmap*>& replaced, std::string& error,
                             const TrueColourQuestion& askTrueColour = {});
// "Replace Alpha": the same count rule; every file must be greyscale (or true colour,
// converted by alphaFromTrueColour when askTrueColour agrees) and of its target's size
// before any alpha changes.
bool replaceAlphaFromFiles(const std::vector<CollectionBitmap*>& targets,
                           std::vector<std::string> paths, std::string& error,
                           const TrueColourQuestion& askTrueColour = {});

// File names (without folder) for exporting bitmaps to a folder, in list order.
// ByNumbering: "<word> #0000", "<word> #0001", ... (word is "bitmap", "shadow" or
// "alpha"). ByBitmapName: the bitmap's name (plus " alpha" for alpha exports) made safe
// as a file name (no separator, no "." or "..", no control character), so every file
// stays in the folder; names that would meet, also without regard to case, get " 2",
// " 3", ... so no bitmap overwrites another. extension includes its dot.
enum class ExportNaming { ByNumbering, ByBitmapName };
std::vector<std::string> bitmapExportFileNames(const std::vector<const CollectionBitmap*>& bitmaps,
                                               ExportNaming naming, const std::string& word,
                                               bool alpha, const std::string& extension);
// "By Bitmap Name" is offered first only when every row of the page is exported and the
// names, in page order, are strictly increasing byte-wise.
bool byBitmapNamePreselected(const std::vector<const CollectionBitmap*>& pageRows,
                             const std::vector<const CollectionBitmap*>& exported);
// Writes each bitmap (or its alpha) as an image into folder under the names above.
// Stops at the first file that cannot be written. written gets the paths written.
// progress (optional) is told before each file; false stops there (the files written so
// far stay, and the export still succeeds).
bool exportBitmapsToFolder(const Collection& collection,
                           const std::vector<const CollectionBitmap*>& bitmaps,
                           const std::string& folder, ExportNaming naming, const std::string& word,
                           bool alpha, const std::string& extension,
                           std::vector<std::string>& written, std::string& error,
                           const WorkProgress& progress = {});

// The confirmation texts of the bitmap pages. scope: "the selected", "all" or "the only".
enum class RowScope { Selected, All };
std::string scopeWord(RowScope scope, int count);
std::string cropQuestion(RowScope scope, int count);
std::string deleteQuestion(RowScope scope, int count, bool shadows);
// The question before deleting bitmaps, naming the sequences that show them (in frame
// views or frame shadows), which will show none: "... bitmap?\n'walking' and 2 more
// sequences show this bitmap; they will show none." Without such sequences, deleteQuestion.
std::string deleteQuestion(const Collection& collection, RowScope scope,
                           const std::vector<CollectionBitmap*>& bitmaps, bool shadows);
std::string cropReport(int cropped, uint64_t pixelsRemoved);

} // namespace kel
