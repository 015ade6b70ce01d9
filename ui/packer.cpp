/*
 * Packs rectangles onto pages one page at a time. Pieces that are empty or larger than maxSide are
 * set aside, and the rest are sorted and laid out left to right on shelves, each shelf as tall as
 * its tallest piece. Each page's side is guessed from the area still pending, and the guess grows
 * until the page holds enough; whatever is left over goes on the next page.
 */
#include "ui/packer.h"

#include "base/log.h"

#include <algorithm>
#include <numeric>

namespace kel {

namespace {

// Starts at 16 and doubles until the square reaches area, capped at maxSide. An area of 5000 goes
// 16, 32, 64, 128 (16384 >= 5000), giving 128; with maxSide 100 it gives 100, which is not a power
// of two.
int32_t sideForArea(uint64_t area, int32_t maxSide) {
    int32_t side = 16;
    while (side < maxSide && uint64_t(side) * uint64_t(side) < area)
        side *= 2;
    return std::min(side, maxSide);
}

} // namespace

PackResult packPages(const std::vector<PackSize>& sizes, int32_t maxSide, const char* what) {
    PackResult result;
    result.places.resize(sizes.size());
    std::vector<size_t> pending;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const PackSize& s = sizes[i];
        // Empty pieces keep page -1 here. They get a place only at the end, once some page exists.
        if (s.width == 0 || s.height == 0)
            continue;
        if (s.width > maxSide || s.height > maxSide) {
            logMessage(0, "Textures",
                       "%s: piece %zu (%u by %u) is larger than a page of %d; dropped", what, i,
                       unsigned(s.width), unsigned(s.height), int(maxSide));
            continue;
        }
        pending.push_back(i);
    }
    // Tallest first, then widest, so that shelves waste little height.
    std::stable_sort(pending.begin(), pending.end(), [&](size_t a, size_t b) {
        if (sizes[a].height != sizes[b].height)
            return sizes[a].height > sizes[b].height;
        return sizes[a].width > sizes[b].width;
    });

    while (!pending.empty()) {
        uint64_t area = 0;
        for (size_t i : pending)
            area += uint64_t(sizes[i].width) * sizes[i].height;
        uint64_t assumed = area;
        for (;;) {
            const int32_t side = sideForArea(assumed, maxSide);
            // Shelf packing into side x side.
            std::vector<size_t> placed, left;
            int32_t x = 0, y = 0, shelf = 0, usedHeight = 0;
            for (size_t i : pending) {
                const PackSize& s = sizes[i];
                if (x + s.width > side) {
                    x = 0;
                    y += shelf;
                    shelf = 0;
                }
                // After the wrap x is 0, so the width test fails only for a piece wider than side.
                // Such a piece waits for another page, while later, smaller pieces may still fill
                // this one.
                if (y + s.height > side || x + s.width > side) {
                    left.push_back(i);
                    continue;
                }
                result.places[i].x = uint16_t(x);
                result.places[i].y = uint16_t(y);
                result.places[i].page = int32_t(result.pages.size());
                placed.push_back(i);
                x += s.width;
                shelf = std::max<int32_t>(shelf, s.height);
                usedHeight = std::max(usedHeight, y + s.height);
            }
            // The page is rejected when nothing fit, or when it is not full size, something was
            // left and fewer than half fit. For example, 4 placed of 10 gives 4 < 5, so assumed
            // doubles; side may stay the same for a few rounds.
            const bool fullSize = side >= maxSide;
            // A page that held less than everything while a larger page was possible
            // is tried again with twice the area, so few pages result.
            if (placed.empty() ||
                (!left.empty() && !fullSize && placed.size() < pending.size() / 2)) {
                for (size_t i : placed)
                    result.places[i].page = -1;
                if (fullSize && placed.empty()) {
                    // Cannot happen after the size check above; stop rather than loop.
                    for (size_t i : pending)
                        logMessage(0, "Textures", "%s: piece %zu cannot be placed; dropped", what,
                                   i);
                    pending.clear();
                    break;
                }
                assumed *= 2;
                continue;
            }
            // Shrink the page height to the power of two that holds what was placed.
            int32_t height = 16;
            // A usedHeight of 70 goes 16, 32, 64, 128, so the page is side wide but only 128 tall,
            // and never taller than side.
            while (height < usedHeight)
                height *= 2;
            result.pages.push_back({side, std::min(height, side)});
            pending = std::move(left);
            break;
        }
    }
    if (!result.pages.empty())
        for (size_t i = 0; i < sizes.size(); ++i)
            if (sizes[i].width == 0 || sizes[i].height == 0)
                result.places[i] = {0, 0, 0};
    return result;
}

} // namespace kel
