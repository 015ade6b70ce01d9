/*
 * Limit checks run before a collection grows: each returns an empty string when the result stays
 * within kCollectionLimits, and otherwise a message to show the user. The byte check totals what
 * the bitmaps already hold through collectionBitmapBytes, then applies the proposed change.
 */
#include "collections/collectionlimits.h"

#include <algorithm>

#include "collections/collection.h"

namespace kel {

std::string bitmapSizeProblem(uint64_t width, uint64_t height, const char* what) {
    const CollectionLimits& limits = kCollectionLimits;
    // Zero sides fail, and the area is multiplied only after both sides pass their caps.
    if (width >= 1 && height >= 1 && width <= limits.bitmapSide && height <= limits.bitmapSide &&
        width * height <= limits.bitmapPixels)
        return {};
    return std::string(what) + " is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; a bitmap may be at most " + std::to_string(limits.bitmapSide) + " x " +
           std::to_string(limits.bitmapSide) + " pixels.";
}

uint64_t collectionBitmapBytes(const Collection& collection) {
    uint64_t bytes = 0;
    for (const auto& bitmap : collection.bitmaps) {
        bytes += bitmap->pixels.size();
        // Kept unread bodies count against the limit as pixels do.
        if (keepsUnreadBody(*bitmap))
            bytes += bitmap->unread->bytes.size();
    }
    return bytes;
}

std::string bitmapBytesProblem(const Collection& collection, uint64_t addedBytes,
                               uint64_t droppedBytes) {
    const uint64_t limit = kCollectionLimits.bitmapBytes;
    const uint64_t held = collectionBitmapBytes(collection);
    // The min stops unsigned wrap: held 10, dropped 15, added 4 gives 4, not a huge value.
    const uint64_t after = held - std::min(held, droppedBytes) + addedBytes;
    if (after <= limit)
        return {};
    // Rounds up to whole MiB, so a single byte shows as 1.
    const auto mib = [](uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); };
    return "The collection's bitmaps would take " + mib(after) +
           " MiB; a collection may hold at most " + mib(limit) + " MiB of bitmaps.";
}

std::string bitmapCountProblem(const Collection& collection, uint64_t count) {
    // Widening first keeps a huge count from wrapping past the limit.
    if (uint64_t(collection.bitmapCount()) + count <= kCollectionLimits.bitmaps)
        return {};
    return "The collection cannot hold " + std::to_string(count) + " more " +
           (count == 1 ? "bitmap" : "bitmaps") + " (at most " +
           std::to_string(kCollectionLimits.bitmaps) + ").";
}

} // namespace kel
