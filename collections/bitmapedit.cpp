/*
 * Carries out the bitmap and shadow page operations on a Collection: row and question texts,
 * cropping to the opaque box, flag changes, rename, delete, move, import, replace, alpha
 * replacement and export. Delete and move capture bitmapOrder before the change and build an
 * IndexMap with indexMapSince afterwards. Import loads every file through loadAll and checks the
 * collection's limits before adding any bitmap. Replacements first check their targets with
 * checkTargets and pair them with the sorted paths. cropBitmap asks cropPreview for the outcome,
 * then copies the opaque rows and moves the points of every view that shows the bitmap.
 */
#include "collections/bitmapedit.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/fileutil.h"
#include "base/log.h"
#include "base/wording.h"
#include "collections/collectionfile.h"
#include "collections/collectionlimits.h"

namespace kel {

std::string bitmapBitsText(const CollectionBitmap& bitmap) {
    // True colour is tested first, so a set 16-bit flag does not change its text.
    if (bitmap.isTrueColour())
        return "32 bit";
    return (bitmap.flags & kBitmap16Bit) ? "16 bit" : "8 bit";
}

const char* bitmapFormatText(const CollectionBitmap& bitmap) {
    return (bitmap.flags & kBitmapCompressed) ? "RLE" : "RAW";
}

std::string bitmapDimensionsText(const CollectionBitmap& bitmap) {
    char text[40];
    // "%4d" pads the width so rows line up: 64 by 32 gives "  64 x 32".
    std::snprintf(text, sizeof text, "%4d x %d", int(bitmap.width), int(bitmap.height));
    return text;
}

std::string bitmapCountLabel(int rows, bool shadows) {
    char text[40];
    // For example, 1 row gives "  1 Bitmap:" and 12 shadow rows give " 12 Shadows:".
    std::snprintf(text, sizeof text, "%3d %s%s:", rows, shadows ? "Shadow" : "Bitmap",
                  rows == 1 ? "" : "s");
    return text;
}

// indexMapSince only compares these pointers and never reads through them.
std::vector<const CollectionBitmap*> bitmapOrder(const Collection& collection) {
    std::vector<const CollectionBitmap*> order;
    order.reserve(collection.bitmaps.size());
    for (const auto& bitmap : collection.bitmaps)
        order.push_back(bitmap.get());
    return order;
}

IndexMap indexMapSince(const std::vector<const CollectionBitmap*>& before,
                       const Collection& collection) {
    // A hash from each current pointer to its index makes each lookup below constant time instead
    // of a scan.
    std::unordered_map<const CollectionBitmap*, int> now;
    for (int i = 0; i < collection.bitmapCount(); ++i)
        now.emplace(collection.bitmaps[size_t(i)].get(), i);
    // Starts at -1, so any bitmap not found reads as gone: before [A, B, C], after deleting B the
    // map is [0, -1, 1].
    IndexMap map(before.size(), -1);
    for (size_t i = 0; i < before.size(); ++i) {
        auto it = now.find(before[i]);
        if (it != now.end())
            map[i] = it->second;
    }
    return map;
}

bool opaqueBounds(const CollectionBitmap& bitmap, CropBox& box) {
    // Refuses when the pixels are shorter than the first level or a side is zero, so the row
    // indexing below stays inside the buffer.
    if (bitmap.pixels.size() < bitmap.levelBytes() || !bitmap.width || !bitmap.height)
        return false;
    const size_t step = bitmap.pixelSize;
    // For true colour the alpha is byte 3 of each pixel, otherwise byte 0; any non-zero value
    // counts as opaque.
    const size_t alphaAt = bitmap.isTrueColour() ? 3 : 0;
    // Minimums start past the far edge and maximums at -1, so the first opaque pixel sets all
    // four, and maxX < 0 afterwards means none was found.
    int minX = bitmap.width, maxX = -1, minY = bitmap.height, maxY = -1;
    for (int y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = &bitmap.pixels[size_t(y) * bitmap.width * step];
        for (int x = 0; x < bitmap.width; ++x)
            if (row[size_t(x) * step + alphaAt]) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                // Rows are scanned in increasing y, so the latest opaque row is always the
                // largest.
                maxY = y;
            }
    }
    if (maxX < 0)
        return false;
    // The bounds are inclusive: minX = 2 and maxX = 5 give width 4.
    box = {minX, minY, maxX - minX + 1, maxY - minY + 1};
    return true;
}

bool shownAsShadow(const Collection& collection, const CollectionBitmap* bitmap) {
    // Scans every frame of every sequence, so the cost grows with the number of frames.
    for (const auto& sequence : collection.sequences)
        for (const SequenceFrame& frame : sequence->frames)
            if (frame.shadow.bitmap == bitmap)
                return true;
    return false;
}

CropOutcome cropPreview(const Collection& collection, const CollectionBitmap& bitmap,
                        CropBox* boxOut, uint64_t* pixelsRemoved) {
    if (pixelsRemoved)
        *pixelsRemoved = 0;
    // Checked before the bounds, so a shadow is never scanned or cropped.
    if ((bitmap.flags & kBitmapGreyscale) || shownAsShadow(collection, &bitmap))
        return CropOutcome::LeftAsShadow;
    CropBox box;
    if (!opaqueBounds(bitmap, box))
        return CropOutcome::NoOpaquePixel;
    // A box of the full size can only start at 0, 0, so nothing would be removed.
    if (box.width == bitmap.width && box.height == bitmap.height)
        return CropOutcome::WholeBitmap;
    if (boxOut)
        *boxOut = box;
    // Computed in 64 bits: a 100 by 80 bitmap cropped to 60 by 50 gives 8000 - 3000 = 5000.
    if (pixelsRemoved)
        *pixelsRemoved =
            uint64_t(bitmap.width) * bitmap.height - uint64_t(box.width) * uint64_t(box.height);
    return CropOutcome::Cropped;
}

static int16_t shifted(int16_t value, int by) {
    // Clamping saturates instead of wrapping: -32760 shifted by 20 gives -32768.
    return int16_t(std::clamp(int(value) - by, int(INT16_MIN), int(INT16_MAX)));
}

CropOutcome cropBitmap(Collection& collection, CollectionBitmap& bitmap, uint64_t* pixelsRemoved) {
    CropBox box;
    // The preview fills box and pixelsRemoved; any outcome other than Cropped returns before
    // anything changes.
    const CropOutcome outcome = cropPreview(collection, bitmap, &box, pixelsRemoved);
    if (outcome != CropOutcome::Cropped)
        return outcome;
    const size_t step = bitmap.pixelSize;
    // Only first-level rows are copied, since row y starts at y times the width times the pixel
    // size.
    std::vector<uint8_t> pixels(size_t(box.width) * size_t(box.height) * step);
    for (int y = 0; y < box.height; ++y)
        std::memcpy(&pixels[size_t(y) * box.width * step],
                    &bitmap.pixels[(size_t(box.top + y) * bitmap.width + size_t(box.left)) * step],
                    size_t(box.width) * step);
    // Taken before width and height are overwritten below: width 100, left 10 and box width 60
    // give removedRight = 30.
    const int removedLeft = box.left, removedTop = box.top;
    const int removedRight = bitmap.width - box.left - box.width;
    const int removedBottom = bitmap.height - box.top - box.height;
    bitmap.pixels = std::move(pixels);
    bitmap.width = uint16_t(box.width);
    bitmap.height = uint16_t(box.height);
    // The further levels were made from the old first level; they would not match.
    bitmap.flags = uint16_t(bitmap.flags & ~kBitmapMipmaps);
    for (auto& sequence : collection.sequences)
        for (SequenceFrame& frame : sequence->frames)
            for (FrameView& view : frame.views) {
                if (view.bitmap != &bitmap)
                    continue;
                FrameViewRecord& r = view.record;
                // Subtracting the removed columns from the left (or from the right when mirrored)
                // keeps each point on the same pixel.
                const int dx = (r.flags & kViewMirrorHorizontal) ? removedRight : removedLeft;
                const int dy = (r.flags & kViewMirrorVertical) ? removedBottom : removedTop;
                r.regX = shifted(r.regX, dx);
                r.keyX = shifted(r.keyX, dx);
                r.regY = shifted(r.regY, dy);
                r.keyY = shifted(r.keyY, dy);
            }
    // The view points have changed, so the sequence extents are recomputed.
    collection.computeExtents();
    return CropOutcome::Cropped;
}

int setBitmapsCompressed(const std::vector<CollectionBitmap*>& bitmaps, bool compressed) {
    int changed = 0;
    for (CollectionBitmap* bitmap : bitmaps) {
        // Null entries and true-colour bitmaps are passed over and are not counted.
        if (!bitmap || bitmap->isTrueColour())
            continue;
        const uint16_t flags = compressed ? uint16_t(bitmap->flags | kBitmapCompressed)
                                          : uint16_t(bitmap->flags & ~kBitmapCompressed);
        // Only real changes are counted, so converting already compressed bitmaps returns 0.
        if (flags != bitmap->flags) {
            bitmap->flags = flags;
            ++changed;
        }
    }
    return changed;
}

bool renameBitmap(CollectionBitmap& bitmap, const std::string& name) {
    const std::string stored =
        name.substr(0, std::min(strnlen(name.c_str(), name.size()), kItemNameLength));
    // A name that is the same after cutting reports no change.
    if (stored == bitmap.name)
        return false;
    bitmap.name = stored;
    return true;
}

IndexMap deleteBitmaps(Collection& collection, const std::vector<CollectionBitmap*>& bitmaps) {
    // The order must be captured before any deletion, so the map can name the positions that
    // vanished.
    const auto before = bitmapOrder(collection);
    for (CollectionBitmap* bitmap : bitmaps)
        collection.deleteBitmap(bitmap);
    return indexMapSince(before, collection);
}

IndexMap moveBitmapTo(Collection& collection, int from, int target) {
    CollectionBitmap* bitmap = collection.bitmapAt(from);
    // An index that gives no bitmap, or a target outside 0 to the bitmap count, returns an empty
    // map without moving anything.
    if (!bitmap || target < 0 || target > collection.bitmapCount())
        return {};
    const auto before = bitmapOrder(collection);
    // A negative result means the collection refused the move, and the map stays empty.
    if (collection.moveBitmap(bitmap, target) < 0)
        return {};
    return indexMapSince(before, collection);
}

// Shadows are greyscale; bitmaps paletted, or true colour converted when ask says so.
// With skipped, a file that fails is left out with its message there; without, it fails
// the load. False with error empty: the user declined the conversion. fits: as
// loadBitmapImages asks it, before the conversion's question.
static bool loadAll(const Collection& collection, const std::vector<std::string>& paths, bool crop,
                    bool greyscale, const TrueColourQuestion& askTrueColour,
                    std::vector<MediaFile>& files, std::string& error,
                    std::vector<std::string>* skipped = nullptr, const BitmapsFit& fits = {}) {
    // Only the paletted path receives the true-colour question and the fit check; the greyscale
    // path uses neither.
    if (!greyscale)
        return loadBitmapImages(collection, paths, crop, askTrueColour, files, error, skipped,
                                fits);
    files.clear();
    files.reserve(paths.size());
    // Files load in path order; with skipped each failure is recorded and loading goes on, without
    // it the first failure ends the load.
    for (const std::string& path : paths) {
        MediaFile file(path);
        std::string message;
        if (loadGreyscaleImage(file, crop, message)) {
            files.push_back(std::move(file));
        } else if (skipped) {
            skipped->push_back(message);
        } else {
            error = message;
            return false;
        }
    }
    return true;
}

bool importBitmapFiles(Collection& collection, const std::vector<std::string>& paths, bool crop,
                       bool shadows, const ReplacePaletteQuestion& ask,
                       std::vector<CollectionBitmap*>& added, std::vector<std::string>& skipped,
                       std::string& error, const TrueColourQuestion& askTrueColour) {
    added.clear();
    skipped.clear();
    error.clear();
    // Every file is read and checked first; one that fails is left out, with its reason.
    std::vector<MediaFile> files;
    // The fit check passed here is what the loader consults before asking about conversion.
    if (!loadAll(collection, paths, crop, shadows, askTrueColour, files, error, &skipped,
                 addedBitmapsFit(collection)))
        return false; // error empty: the conversion declined (the answer needs no message)
    uint64_t bytes = 0;
    for (const MediaFile& file : files)
        bytes += uint64_t(file.width()) * file.height() * 2;
    // A second check, with the files actually loaded; a refusal imports nothing and clears
    // skipped, so error is the only report.
    error = addedBitmapsFit(collection)(files.size(), bytes);
    if (!error.empty()) {
        skipped.clear();
        return false;
    }
    bool declined = false;
    for (const MediaFile& file : files) {
        std::string message;
        // A null target makes each call add a new bitmap or shadow.
        CollectionBitmap* bitmap = shadows ? importShadow(collection, file, nullptr, message)
                                           : importBitmap(collection, file, nullptr, ask, message);
        if (bitmap)
            added.push_back(bitmap);
        else if (message.empty())
            declined = true; // the user's "no" to the palette question needs no message
        else
            skipped.push_back(message);
    }
    // Every reason is logged, including those the loader collected.
    for (const std::string& line : skipped)
        logMessage(0, "Collections", "not added: %s\n", line.c_str());
    // Fails only when nothing was added and something was declined or skipped; an empty path list
    // returns true with nothing added.
    if (added.empty() && (declined || !skipped.empty())) {
        // Empty when only declines occurred, the single reason when one file failed, otherwise the
        // full summary.
        error = skipped.empty()       ? std::string()
                : skipped.size() == 1 ? skipped.front()
                                      : importSummary(paths.size(), added, skipped);
        return false;
    }
    return true;
}

std::string importSummary(size_t files, const std::vector<CollectionBitmap*>& added,
                          const std::vector<std::string>& skipped) {
    if (skipped.empty())
        return {};
    // Long lists are cut, so that the box fits the screen; the log has every line.
    constexpr size_t kListed = 12;
    std::string text;
    if (added.empty()) {
        text = files == 1 ? std::string("The file was not added.")
                          : "None of the " + std::to_string(files) + " files was added.";
    } else {
        text = "Added " + std::to_string(added.size()) + " of " +
               countText(files, "file", "files") + " (as ";
        for (size_t i = 0; i < added.size() && i < kListed; ++i)
            text += (i ? ", '" : "'") + added[i]->name + "'";
        if (added.size() > kListed)
            text += " and " + std::to_string(added.size() - kListed) + " more";
        text += ").";
    }
    text += "\nNot added:";
    for (size_t i = 0; i < skipped.size() && i < kListed; ++i) {
        std::string line = skipped[i];
        // Newlines become spaces, so each reason stays on one line of the box.
        std::replace(line.begin(), line.end(), '\n', ' ');
        text += "\n" + line;
    }
    // With 15 skipped, 12 reasons are listed and the rest is summed up with countText for 3.
    if (skipped.size() > kListed)
        text += "\n(and " + countText(skipped.size() - kListed, "more file", "more files") +
                ", listed in the log)";
    return text;
}

std::string selectionCountMessage(int files, int rows) {
    // A negative file count is clamped to 0.
    return countText(uint64_t(std::max(files, 0)), "bitmap was", "bitmaps were") +
           " selected, expected " + std::to_string(rows);
}

// The targets must be distinct bitmaps of the collection, as many as the files.
static bool checkTargets(const Collection* collection,
                         const std::vector<CollectionBitmap*>& targets, size_t files,
                         std::string& error) {
    // A count mismatch is reported first, with its own message.
    if (files != targets.size()) {
        error = selectionCountMessage(int(files), int(targets.size()));
        return false;
    }
    std::set<const CollectionBitmap*> seen;
    for (const CollectionBitmap* target : targets)
        if (!target || !seen.insert(target).second ||
            (collection && collection->indexOf(target) < 0)) {
            error = "The bitmaps to replace are not distinct bitmaps of the collection.";
            return false;
        }
    return true;
}

bool replaceBitmapsFromFiles(Collection& collection, const std::vector<CollectionBitmap*>& targets,
                             std::vector<std::string> paths, bool crop, bool shadows,
                             const ReplacePaletteQuestion& ask,
                             std::vector<CollectionBitmap*>& replaced, std::string& error,
                             const TrueColourQuestion& askTrueColour) {
    replaced.clear();
    if (!checkTargets(&collection, targets, paths.size(), error))
        return false;
    // Sorting pairs paths with targets in byte order: "b.png" and "a.png" give "a.png" to
    // targets[0].
    std::sort(paths.begin(), paths.end());
    std::vector<MediaFile> files;
    // Each replacement is checked against the limits as it comes (importBitmap); the whole
    // of them is checked before the conversion's question too.
    uint64_t dropped = 0;
    // The bytes of the targets, including any kept unread body, count as freed by the replacement.
    for (const CollectionBitmap* target : targets)
        dropped +=
            target->pixels.size() + (keepsUnreadBody(*target) ? target->unread->bytes.size() : 0);
    // The file count is ignored, since replacements add no bitmaps.
    const BitmapsFit fits = [&collection, dropped](uint64_t, uint64_t bytes) {
        return bitmapBytesProblem(collection, bytes, dropped);
    };
    // Without skipped, any file that fails ends the replacement before any target changes.
    if (!loadAll(collection, paths, crop, shadows, askTrueColour, files, error, nullptr, fits))
        return false;
    for (size_t i = 0; i < files.size(); ++i) {
        CollectionBitmap* bitmap = shadows
                                       ? importShadow(collection, files[i], targets[i], error)
                                       : importBitmap(collection, files[i], targets[i], ask, error);
        // Stops at the first failed import; earlier replacements remain and are listed in
        // replaced.
        if (!bitmap)
            return false;
        replaced.push_back(bitmap);
    }
    return true;
}

bool replaceAlphaFromFiles(const std::vector<CollectionBitmap*>& targets,
                           std::vector<std::string> paths, std::string& error,
                           const TrueColourQuestion& askTrueColour) {
    if (!checkTargets(nullptr, targets, paths.size(), error))
        return false;
    std::sort(paths.begin(), paths.end());
    std::vector<MediaFile> files;
    if (!loadAlphaImages(paths, askTrueColour, files, error))
        return false;
    // Applied to copies first, so that a file of the wrong size changes no bitmap.
    std::vector<CollectionBitmap> copies;
    copies.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        // Each copy is a whole bitmap, but only its pixels and flags are written back below.
        copies.push_back(*targets[i]);
        if (!applyAlphaMask(copies.back(), files[i], error))
            return false;
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        targets[i]->pixels = std::move(copies[i].pixels);
        targets[i]->flags = copies[i].flags;
    }
    return true;
}

std::vector<std::string> bitmapExportFileNames(const std::vector<const CollectionBitmap*>& bitmaps,
                                               ExportNaming naming, const std::string& word,
                                               bool alpha, const std::string& extension) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        // A null bitmap gets a numbered name even under ByBitmapName.
        if (naming == ExportNaming::ByNumbering || !bitmaps[i]) {
            char text[96];
            // The number is the list position, counting nulls: i = 7 with word "bitmap" gives
            // "bitmap #0007".
            std::snprintf(text, sizeof text, "%s #%04d", word.c_str(), int(i));
            // Numbered names are distinct among themselves; taken keeps them apart from
            // a named one should the two kinds ever mix.
            names.push_back(uniqueExportStem(text, taken, {extension}, 80) + extension);
            continue;
        }
        // Named alpha exports append " alpha" before the name is made unique.
        const std::string name = bitmaps[i]->name + (alpha ? " alpha" : "");
        names.push_back(uniqueExportStem(name, taken, {extension}, kItemNameLength + 6) +
                        extension);
    }
    return names;
}

bool byBitmapNamePreselected(const std::vector<const CollectionBitmap*>& pageRows,
                             const std::vector<const CollectionBitmap*>& exported) {
    // Requires the exported list to equal the page rows exactly, in the same order.
    if (pageRows.empty() || pageRows != exported)
        return false;
    for (size_t i = 1; i < pageRows.size(); ++i)
        if (!(pageRows[i - 1]->name < pageRows[i]->name))
            return false;
    return true;
}

bool exportBitmapsToFolder(const Collection& collection,
                           const std::vector<const CollectionBitmap*>& bitmaps,
                           const std::string& folderIn, ExportNaming naming,
                           const std::string& word, bool alpha, const std::string& extension,
                           std::vector<std::string>& written, std::string& error,
                           const WorkProgress& progress) {
    written.clear();
    const std::string folder = normaliseFolderPath(folderIn);
    if (!makeFolders(folder)) {
        error = "'" + folder + "': the folder cannot be created";
        return false;
    }
    const std::vector<std::string> names =
        bitmapExportFileNames(bitmaps, naming, word, alpha, extension);
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        // Progress receives the index, total and name before each file; a false answer breaks out,
        // and the export still returns true.
        if (progress && !progress(i, bitmaps.size(), names[i]))
            break;
        // A null entry writes nothing but still uses its name slot.
        if (!bitmaps[i])
            continue;
        const Image image =
            alpha ? alphaToImage(*bitmaps[i]) : bitmapToImage(collection, *bitmaps[i]);
        const std::string path = folder + names[i];
        // On a write failure, error is set by writeImageFile and the files already written stay
        // listed in written.
        if (!writeImageFile(path, image, error))
            return false;
        written.push_back(path);
    }
    return true;
}

std::string scopeWord(RowScope scope, int count) {
    if (scope == RowScope::Selected)
        return "the selected";
    // For All, a count of 1 reads "the only", otherwise "all".
    return count == 1 ? "the only" : "all";
}

std::string cropQuestion(RowScope scope, int count) {
    return "Are you sure you want to crop " + scopeWord(scope, count) + " bitmap" +
           (count == 1 ? "" : "s") + "?";
}

std::string deleteQuestion(RowScope scope, int count, bool shadows) {
    return "Are you sure you want to remove " + scopeWord(scope, count) + " " +
           (shadows ? "shadow" : "bitmap") + (count == 1 ? "" : "s") + "?";
}

std::string deleteQuestion(const Collection& collection, RowScope scope,
                           const std::vector<CollectionBitmap*>& bitmaps, bool shadows) {
    const int count = int(bitmaps.size());
    std::string question = deleteQuestion(scope, count, shadows);
    // Each check is a linear search of the bitmaps being deleted.
    auto going = [&](const CollectionBitmap* b) {
        return b && std::find(bitmaps.begin(), bitmaps.end(), b) != bitmaps.end();
    };
    std::vector<const Sequence*> showing;
    for (const auto& sequence : collection.sequences) {
        bool shows = false;
        for (const SequenceFrame& frame : sequence->frames) {
            // Once shows is true, the || skips further searches for this sequence.
            shows = shows || going(frame.shadow.bitmap);
            for (const FrameView& view : frame.views)
                shows = shows || going(view.bitmap);
        }
        if (shows)
            showing.push_back(sequence.get());
    }
    if (showing.empty())
        return question;
    // more counts the sequences after the first one named.
    const size_t more = showing.size() - 1;
    question += "\n'" + showing.front()->name + "'";
    if (more)
        question += " and " + std::to_string(more) + " more sequence" + (more == 1 ? "" : "s");
    // One sequence "shows" and "will show none" as "it"; with 2 more it reads "'walk' and 2 more
    // sequences show this bitmap; they will show none."
    question += more ? " show " : " shows ";
    question += count == 1 ? "this " : "these ";
    question += std::string(shadows ? "shadow" : "bitmap") + (count == 1 ? "" : "s");
    question += more ? "; they will show none." : "; it will show none.";
    return question;
}

std::string cropReport(int cropped, uint64_t pixelsRemoved) {
    // A negative crop count is clamped to 0 before countText.
    return countText(uint64_t(std::max(cropped, 0)), "bitmap was", "bitmaps were") + " cropped (" +
           countText(pixelsRemoved, "pixel", "pixels") + " removed).";
}

} // namespace kel
