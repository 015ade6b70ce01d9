// Integer rectangles in window pixels: origin top left, y growing downwards.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kel {

// Half-open integer rectangles: left and top lie inside, right and bottom just outside, so
// contains accepts x from left to right - 1. Intersection turns any empty result into the all-zero
// rectangle, and united skips an empty side, so an empty rectangle never widens a union.
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    // Empty when either side has no extent (or is inverted).
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    bool containsRect(const Rect& r) const {
        return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
    }
    bool intersects(const Rect& r) const {
        return !empty() && !r.empty() && r.left < right && r.right > left && r.top < bottom &&
               r.bottom > top;
    }
    // For example, {0,0,10,10} with {5,5,20,20} gives {5,5,10,10}; with {20,0,30,10} it gives the
    // inverted {20,0,10,10}, which is returned as {}.
    Rect intersected(const Rect& r) const {
        Rect o{std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
               std::min(bottom, r.bottom)};
        if (o.empty())
            return {};
        return o;
    }
    Rect united(const Rect& r) const {
        if (empty())
            return r;
        if (r.empty())
            return *this;
        return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                std::max(bottom, r.bottom)};
    }
    Rect translated(int32_t dx, int32_t dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    // A negative d grows the rectangle; a d over half a side leaves it inverted, which empty()
    // reports.
    Rect inset(int32_t d) const { return {left + d, top + d, right - d, bottom - d}; }
    bool operator==(const Rect&) const = default;
};

inline Rect rectXYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
    return {x, y, x + w, y + h};
}

} // namespace kel
