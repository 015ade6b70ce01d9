/*
 * Plans and applies the three whole-collection optimisations, words their outcome, and provides
 * the window check, the warnings and the texture memory estimate. optimizeCollection hands the
 * command to one planning helper, which fills OptimizeResult::changes in collection order. It then
 * tallies counts from those changes, and only when applying does it change the collection and
 * refresh used flags, extents and the old-to-new index map. report and question read only the
 * result, so they give the same wording whether it was planned or applied. runtimeSize sums exact
 * and power-of-two-rounded areas, and RuntimeSize turns them into megabytes at 2 or 4 bytes per
 * pixel.
 */
#include "collections/optimize.h"

#include <algorithm>
#include <cstdio>

#include "base/wording.h"

namespace kel {

namespace {

// The format must take an int and then a string, and the suffix picks both number and verb. For
// example, "%d unused bitmap%s removed." gives "1 unused bitmap was removed." for 1 and "3 unused
// bitmaps were removed." for 3.
std::string countText(const char* format, int count) {
    char text[160];
    std::snprintf(text, sizeof text, format, count, count == 1 ? " was" : "s were");
    return text;
}

// For example, plural(2, "bitmap") gives "2 bitmaps"; 0 also takes the plural form.
std::string plural(int count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The name and old size are copied now, so the change still describes the bitmap after it has been
// deleted or cropped.
OptimizeChange changeFor(const Collection& collection, int index, OptimizeChange::Kind kind) {
    const CollectionBitmap& bitmap = *collection.bitmaps[size_t(index)];
    OptimizeChange change;
    change.kind = kind;
    change.index = index;
    change.name = bitmap.name;
    change.oldWidth = bitmap.width;
    change.oldHeight = bitmap.height;
    return change;
}

void planDeleteUnused(Collection& collection, OptimizeResult& result) {
    // Used flags are recomputed before they are read, so the plan follows the current sequences;
    // this happens even when only planning.
    collection.markUsedBitmaps();
    for (int i = 0; i < collection.bitmapCount(); ++i)
        if (!collection.bitmaps[size_t(i)]->used)
            result.changes.push_back(changeFor(collection, i, OptimizeChange::Kind::Deleted));
}

void planMerge(const Collection& collection, OptimizeResult& result) {
    // Entry j holds the index of an earlier bitmap identical to bitmap j, or a negative value when
    // there is none. The change keeps j as its own index and that earlier index as its target.
    const std::vector<int> earlier = collection.identicalEarlierBitmaps();
    for (size_t j = 0; j < earlier.size(); ++j)
        if (earlier[j] >= 0) {
            OptimizeChange change = changeFor(collection, int(j), OptimizeChange::Kind::MergedInto);
            change.target = earlier[j];
            result.changes.push_back(change);
        }
}

void planCropAll(const Collection& collection, OptimizeResult& result) {
    for (int i = 0; i < collection.bitmapCount(); ++i) {
        const CollectionBitmap& bitmap = *collection.bitmaps[size_t(i)];
        CropBox box;
        uint64_t removed = 0;
        // Only Cropped and NoOpaquePixel produce a change. A bitmap whose opaque area is already
        // the whole bitmap, or one left alone as a shadow, is not listed.
        switch (cropPreview(collection, bitmap, &box, &removed)) {
        case CropOutcome::Cropped: {
            OptimizeChange change = changeFor(collection, i, OptimizeChange::Kind::Cropped);
            change.box = box;
            change.pixelsRemoved = removed;
            result.changes.push_back(change);
            break;
        }
        case CropOutcome::NoOpaquePixel: {
            OptimizeChange change = changeFor(collection, i, OptimizeChange::Kind::Deleted);
            // The product is taken in 64 bits, and the whole bitmap counts as removed pixels.
            change.pixelsRemoved = uint64_t(bitmap.width) * bitmap.height;
            result.changes.push_back(change);
            break;
        }
        case CropOutcome::WholeBitmap:
        case CropOutcome::LeftAsShadow:
            break;
        }
    }
}

} // namespace

OptimizeResult optimizeCollection(Collection& collection, OptimizeCommand command, bool apply) {
    OptimizeResult result;
    result.command = command;
    switch (command) {
    case OptimizeCommand::DeleteUnused:
        planDeleteUnused(collection, result);
        break;
    case OptimizeCommand::Merge:
        planMerge(collection, result);
        break;
    case OptimizeCommand::CropAll:
        planCropAll(collection, result);
        break;
    }
    // Every change that is not a crop counts as deleted, and under CropAll every change counts as
    // cropped. For example, 3 crops and 1 transparent bitmap give deleted 1, cropped 4 and
    // removedTransparent 1.
    for (const OptimizeChange& change : result.changes) {
        if (change.kind != OptimizeChange::Kind::Cropped)
            ++result.deleted;
        if (command == OptimizeCommand::CropAll) {
            ++result.cropped;
            result.pixelsRemoved += change.pixelsRemoved;
            if (change.kind == OptimizeChange::Kind::Deleted)
                ++result.removedTransparent;
        }
    }
    if (!apply)
        return result;
    result.applied = true;
    // The order is taken before anything changes, so indexMapSince can pair each old index with
    // its new one.
    const auto before = bitmapOrder(collection);
    if (command == OptimizeCommand::Merge) {
        // One pass over the sequences for every merge, rather than one per bitmap.
        collection.mergeIdenticalBitmaps();
    } else {
        // From the last to the first, so the planned indexes stay valid.
        for (auto it = result.changes.rbegin(); it != result.changes.rend(); ++it) {
            // A crop keeps the bitmap at its index, while a deletion shifts only the bitmaps after
            // it.
            CollectionBitmap* bitmap = collection.bitmaps[size_t(it->index)].get();
            if (it->kind == OptimizeChange::Kind::Cropped)
                cropBitmap(collection, *bitmap);
            else
                collection.deleteBitmap(bitmap);
        }
    }
    // Deleting or resizing bitmaps alters the used flags and extents, so both are recomputed after
    // the change.
    collection.markUsedBitmaps();
    collection.computeExtents();
    result.indexMap = indexMapSince(before, collection);
    return result;
}

std::string OptimizeResult::report() const {
    switch (command) {
    case OptimizeCommand::DeleteUnused:
        return countText("%d unused bitmap%s removed.", deleted);
    case OptimizeCommand::Merge:
        return countText("%d bitmap%s deleted after merging.", deleted);
    case OptimizeCommand::CropAll: {
        std::string text = cropReport(cropped, pixelsRemoved);
        if (removedTransparent > 0)
            text += countText("\nAdditionally, %d bitmap%s removed due to being completely "
                              "transparent.",
                              removedTransparent);
        return text;
    }
    }
    return {};
}

std::string OptimizeResult::question() const {
    if (changes.empty())
        return {};
    switch (command) {
    case OptimizeCommand::DeleteUnused:
        return "Delete " + plural(deleted, "bitmap") + " that no sequence uses?";
    case OptimizeCommand::Merge:
        return "Delete " + plural(deleted, "bitmap") +
               " identical to an earlier one? Their frames will show the earlier one.";
    case OptimizeCommand::CropAll: {
        // cropped includes the transparent deletions, so they are subtracted here. For example,
        // cropped 4 with 1 transparent asks to crop 3 bitmaps.
        const int shrunk = cropped - removedTransparent;
        std::string text = "Crop " + plural(shrunk, "bitmap") + " to their opaque area";
        if (removedTransparent > 0)
            text += " and delete " + plural(removedTransparent, "completely transparent bitmap");
        // The pixel total uses the countText overload that takes singular and plural words, not
        // the local printf-format one.
        return text + " (" + countText(uint64_t(pixelsRemoved), "pixel", "pixels") + " removed)?";
    }
    }
    return {};
}

std::vector<std::string> optimizeWarnings(const Collection& collection, OptimizeCommand command) {
    std::vector<std::string> warnings;
    if (command == OptimizeCommand::DeleteUnused && collection.sequences.empty())
        warnings.push_back("The collection has no sequences: every bitmap and shadow counts as "
                           "unused and would be deleted.");
    // This warning applies to every command; only the middle of the sentence changes for CropAll.
    if (collection.usageFlags & kUsageTextures)
        warnings.push_back(
            std::string("The collection is flagged \"Textures\": maps address its bitmaps by "
                        "index, so ") +
            (command == OptimizeCommand::CropAll
                 ? "changing their sizes, or deleting transparent ones, "
                 : "deleting or renumbering bitmaps ") +
            "breaks every map that uses them.");
    return warnings;
}

const char* const kOptimizeNotAllowedMessage =
    "Please close all bitmap, sequence and sequence edit windows before performing "
    "optimizations.";

bool optimizeAllowed(int openBitmapWindows, int openSequenceWindows, int openSequenceViewers) {
    return openBitmapWindows == 0 && openSequenceWindows == 0 && openSequenceViewers == 0;
}

// Doubles from 1 until x is reached. For example, 100 gives 128, 64 gives 64 and 1 gives 1.
uint64_t powerOfTwoAtLeast(uint64_t x) {
    if (x == 0)
        return 0;
    uint64_t p = 1;
    while (p < x)
        p <<= 1;
    return p;
}

RuntimeSize runtimeSize(const Collection& collection) {
    RuntimeSize size;
    for (const auto& bitmap : collection.bitmaps) {
        // For example, a 100 by 60 bitmap adds 6000 to pixels and 128 * 64 = 8192 to
        // powerOfTwoPixels.
        size.pixels += uint64_t(bitmap->width) * bitmap->height;
        size.powerOfTwoPixels +=
            powerOfTwoAtLeast(bitmap->width) * powerOfTwoAtLeast(bitmap->height);
    }
    return size;
}

std::string RuntimeSize::text() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Approximate texture cache consumption, by format:\n16 bit po2 => %.2lf MB\n16 "
                  "bit npo2 => %.2lf MB\n32 bit po2 => %.2lf MB\n32 bit npo2 => %.2lf MB\n",
                  megabytes16Po2(), megabytes16Npo2(), megabytes32Po2(), megabytes32Npo2());
    return text;
}

} // namespace kel
