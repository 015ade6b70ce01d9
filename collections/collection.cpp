/*
 * Implements the editing operations of the in-memory collection: creating, adding, replacing,
 * deleting and reordering bitmaps, hue changes and sequences, each held in an owning vector of
 * unique_ptr. Frame views and shadows point at bitmaps directly, so deleteBitmap, replaceBitmap
 * and mergeIdenticalBitmaps rewrite those pointers across every frame before the owning vector
 * frees anything. Passes run after loading rebuild mirrored views, compute extents and mark used
 * bitmaps. A content fingerprint ties each placeholder to its kept unread body, and free helpers
 * build placeholder checkerboards and RGBA previews through the palette.
 */
#include "collections/collection.h"

#include "collections/sequenceedit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace kel {

// Walks the levels by halving each side with a floor of 1 until both reach 1. For example, 4 x 2
// at 4 bytes gives 32 + 8 (2 x 1) + 4 (1 x 1) = 44.
uint64_t mipmapChainBytes(uint32_t width, uint32_t height, uint32_t pixelSize) {
    uint64_t total = 0;
    uint32_t w = width, h = height;
    while (true) {
        // The 64-bit product keeps a large level from overflowing 32 bits.
        total += uint64_t(w) * h * pixelSize;
        if (w <= 1 && h <= 1)
            break;
        w = std::max<uint32_t>(1, w / 2);
        h = std::max<uint32_t>(1, h / 2);
    }
    return total;
}

std::string HueChange::nameString() const {
    // The bound of 63 caps the result at 63 characters even when none of the first 63 bytes is
    // NUL.
    return std::string(name, strnlen(name, 63));
}

void HueChange::setName(const std::string& text) {
    // Zeroing first leaves NUL padding after a short name, and because at most 63 bytes are
    // copied, byte 63 always stays 0.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), std::min(text.size(), kItemNameLength));
}

int Sequence::editableViews() const {
    const int v = header.viewCount;
    if (!(header.flags & kSequenceMirroring))
        return v;
    // With mirroring, fewer than 3 views are all editable; otherwise about half are. For example,
    // 8 views give 5 and 5 views give 3.
    return v < 3 ? v : v / 2 + 1;
}

Collection::Collection() = default;

CollectionBitmap* Collection::bitmapAt(int index) const {
    // A negative index or one at or past the count yields null rather than reading out of range.
    return index >= 0 && index < bitmapCount() ? bitmaps[size_t(index)].get() : nullptr;
}

// A linear scan that compares owned pointers by address and returns -1 when none matches.
template <typename T>
static int findIndex(const std::vector<std::unique_ptr<T>>& items, const T* item) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item)
            return int(i);
    return -1;
}

int Collection::indexOf(const CollectionBitmap* bitmap) const {
    return findIndex(bitmaps, bitmap);
}
int Collection::indexOf(const HueChange* hueChange) const {
    return findIndex(hueChanges, hueChange);
}
int Collection::indexOf(const Sequence* sequence) const {
    return findIndex(sequences, sequence);
}

void Collection::setPalette(const uint8_t* colours, int count) {
    // Clearing the palette first makes every entry past count black. The clamp turns a negative
    // count into none and an oversize count into 256, so at most 768 bytes are read from colours.
    palette.fill(0);
    count = std::clamp(count, 0, 256);
    if (count)
        std::memcpy(palette.data(), colours, size_t(count) * 3);
}

Sequence* Collection::newSequence(const std::string& name) {
    auto sequence = std::make_unique<Sequence>();
    sequence->name = name.substr(0, kItemNameLength);
    SequenceFrame frame;
    FrameView view;
    view.record.carried[1] = 65535;
    // Derives the registration point from the default selection box: 20 << 16 shifted back gives
    // regX 20, and 60 << 16 gives regY 60.
    view.record.regX = int16_t(sequence->header.halfWidth >> 16);
    view.record.regY = int16_t(sequence->header.upperEdge >> 16);
    frame.views.push_back(view);
    // viewIndexes runs parallel to views and holds kNoIndex until a save fills it.
    frame.viewIndexes.push_back(kNoIndex);
    sequence->frames.push_back(frame);
    sequences.push_back(std::move(sequence));
    return sequences.back().get();
}

HueChange* Collection::newHueChange(const std::string& name) {
    auto hue = std::make_unique<HueChange>();
    hue->setName(name);
    hueChanges.push_back(std::move(hue));
    return hueChanges.back().get();
}

CollectionBitmap* Collection::addBitmap(const std::string& name, uint16_t flags, uint16_t width,
                                        uint16_t height, uint16_t pixelSize,
                                        std::vector<uint8_t> pixels) {
    // Rejects a zero side and any pixel size other than 2 or 4 before looking at the data.
    if (!width || !height || (pixelSize != 2 && pixelSize != 4))
        return nullptr;
    // The mipmap flag counts only for true colour. A 4 x 4 bitmap with it expects 64 + 16 + 4 = 84
    // bytes; without it, 64.
    const bool mipmaps = pixelSize == 4 && (flags & kBitmapMipmaps);
    const uint64_t expected =
        mipmaps ? mipmapChainBytes(width, height, pixelSize) : uint64_t(width) * height * pixelSize;
    if (pixels.size() != expected)
        return nullptr;
    auto bitmap = std::make_unique<CollectionBitmap>();
    bitmap->name = name.substr(0, kItemNameLength);
    // Strips the mipmap bit from 2-byte bitmaps, so the stored flags agree with the single level
    // that was checked.
    bitmap->flags = pixelSize == 4 ? flags : uint16_t(flags & ~kBitmapMipmaps);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixelSize = pixelSize;
    bitmap->pixels = std::move(pixels);
    bitmaps.push_back(std::move(bitmap));
    return bitmaps.back().get();
}

// Compares pointers only, so to may be null. Both the views and the shadow of every frame of every
// sequence are rewritten.
void Collection::redirectBitmap(const CollectionBitmap* from, CollectionBitmap* to) {
    for (auto& sequence : sequences)
        for (SequenceFrame& frame : sequence->frames) {
            for (FrameView& view : frame.views)
                if (view.bitmap == from)
                    view.bitmap = to;
            if (frame.shadow.bitmap == from)
                frame.shadow.bitmap = to;
        }
}

void Collection::replaceBitmap(CollectionBitmap* old,
                               std::unique_ptr<CollectionBitmap> replacement) {
    const int index = indexOf(old);
    if (index < 0 || !replacement)
        return;
    // Redirecting before the assignment matters because the assignment destroys old; doing it
    // afterwards would leave views pointing at freed memory.
    redirectBitmap(old, replacement.get());
    bitmaps[size_t(index)] = std::move(replacement);
}

void Collection::deleteBitmap(CollectionBitmap* bitmap) {
    const int index = indexOf(bitmap);
    if (index < 0)
        return;
    // References are cleared before erase frees the bitmap, for the same reason.
    redirectBitmap(bitmap, nullptr);
    bitmaps.erase(bitmaps.begin() + index);
}

void Collection::deleteHueChange(HueChange* hueChange) {
    const int index = indexOf(hueChange);
    if (index >= 0)
        hueChanges.erase(hueChanges.begin() + index);
}

void Collection::deleteSequence(Sequence* sequence) {
    const int index = indexOf(sequence);
    if (index >= 0)
        sequences.erase(sequences.begin() + index);
}

// target is a position in the list before removal. Erasing the item shifts later entries down by
// one, so a target past the item is decremented. For example, in 5 items, moving index 1 to target
// 4 inserts at 3. The clamp maps a negative target to 0 and one past the end to the end.
template <typename T>
static int moveItem(std::vector<std::unique_ptr<T>>& items, T* item, int target) {
    const int index = findIndex(items, item);
    if (index < 0 || index == target)
        return -1;
    auto owned = std::move(items[size_t(index)]);
    items.erase(items.begin() + index);
    int at = index < target ? target - 1 : target;
    at = std::clamp(at, 0, int(items.size()));
    items.insert(items.begin() + at, std::move(owned));
    return at;
}

int Collection::moveBitmap(CollectionBitmap* bitmap, int target) {
    return moveItem(bitmaps, bitmap, target);
}
int Collection::moveHueChange(HueChange* hueChange, int target) {
    return moveItem(hueChanges, hueChange, target);
}
int Collection::moveSequence(Sequence* sequence, int target) {
    return moveItem(sequences, sequence, target);
}

// rebuildMirroredViews runs for every sequence, including those without mirroring; only the No
// Rotation bit is cleared for mirrored ones.
void Collection::expandMirroredViews() {
    for (auto& sequence : sequences) {
        // Mirroring and "No Rotation" exclude each other in a loaded sequence.
        if (sequence->header.flags & kSequenceMirroring)
            sequence->header.flags &= ~kSequenceNoRotation;
        rebuildMirroredViews(*sequence);
    }
}

// The first view that has a bitmap seeds all four maxima. A sequence with no bitmap views keeps
// all zeros.
void Collection::computeExtents() {
    for (auto& sequence : sequences) {
        SequenceExtents e;
        bool first = true;
        for (const SequenceFrame& frame : sequence->frames)
            for (const FrameView& view : frame.views) {
                if (!view.bitmap)
                    continue;
                const int32_t x = view.record.regX, y = view.record.regY;
                // For example, a 40 x 30 bitmap registered at (10, 25) gives right 30 and bottom
                // 5.
                const int32_t right = int32_t(view.bitmap->width) - x;
                const int32_t bottom = int32_t(view.bitmap->height) - y;
                if (first) {
                    // The initializer order follows SequenceExtents: maxRegY, maxRegX, maxRight,
                    // maxBottom.
                    e = {y, x, right, bottom};
                    first = false;
                } else {
                    e.maxRegY = std::max(e.maxRegY, y);
                    e.maxRegX = std::max(e.maxRegX, x);
                    e.maxRight = std::max(e.maxRight, right);
                    e.maxBottom = std::max(e.maxBottom, bottom);
                }
            }
        sequence->extents = e;
    }
}

void Collection::markUsedBitmaps() {
    // All marks are cleared first, so a bitmap that is no longer referenced loses a mark left by
    // an earlier scan.
    for (auto& bitmap : bitmaps)
        bitmap->used = 0;
    for (auto& sequence : sequences)
        for (SequenceFrame& frame : sequence->frames) {
            for (FrameView& view : frame.views)
                if (view.bitmap)
                    view.bitmap->used = 1;
            if (frame.shadow.bitmap)
                frame.shadow.bitmap->used = 1;
        }
}

uint64_t bitmapFingerprint(const CollectionBitmap& bitmap) {
    const std::string_view bytes(reinterpret_cast<const char*>(bitmap.pixels.data()),
                                 bitmap.pixels.size());
    // Packs width into bits 48-63, height into 32-47, flags into 16-31 and pixel size into 0-15,
    // then mixes them with the scrambled byte hash.
    const uint64_t fields = uint64_t(bitmap.width) << 48 | uint64_t(bitmap.height) << 32 |
                            uint64_t(bitmap.flags) << 16 | bitmap.pixelSize;
    return std::hash<std::string_view>()(bytes) * 0x9E3779B97F4A7C15ull ^ fields;
}

bool keepsUnreadBody(const CollectionBitmap& bitmap) {
    // An edit to the pixels, size, flags or pixel size changes the fingerprint and so drops the
    // kept body, barring a hash collision.
    return bitmap.unread && bitmapFingerprint(bitmap) == bitmap.unread->fingerprint;
}

int Collection::unreadBitmapCount() const {
    int count = 0;
    for (const auto& bitmap : bitmaps)
        count += keepsUnreadBody(*bitmap);
    return count;
}

// Placeholders look alike; the bodies they keep need not be.
std::vector<int> Collection::identicalEarlierBitmaps() const {
    // Two placeholders match only when both keep bodies with equal bytes, or neither keeps one;
    // one that keeps and one that does not never match.
    auto same = [](const CollectionBitmap& a, const CollectionBitmap& b) {
        const bool aKeeps = keepsUnreadBody(a), bKeeps = keepsUnreadBody(b);
        return a.width == b.width && a.height == b.height && a.flags == b.flags &&
               a.pixelSize == b.pixelSize && a.pixels == b.pixels && aKeeps == bKeeps &&
               (!aKeeps || a.unread->bytes == b.unread->bytes);
    };
    // Serves only as a bucket key, so collisions merely cost extra comparisons in same.
    auto hashOf = [](const CollectionBitmap& b) {
        const std::string_view bytes(reinterpret_cast<const char*>(b.pixels.data()),
                                     b.pixels.size());
        return std::hash<std::string_view>()(bytes) ^
               (uint64_t(b.width) << 48 | uint64_t(b.height) << 32 | uint64_t(b.flags) << 16 |
                b.pixelSize);
    };
    std::unordered_map<uint64_t, std::vector<int>> groups;
    std::vector<int> earlier(bitmaps.size(), -1);
    for (size_t j = 0; j < bitmaps.size(); ++j) {
        const CollectionBitmap& b = *bitmaps[j];
        // Only bitmaps with no earlier match are pushed into a group. Each group therefore holds
        // only the first of each kind, and earlier[j] always names a bitmap whose own entry is -1,
        // so there are no chains.
        std::vector<int>& group = groups[hashOf(b)];
        for (int candidate : group)
            if (same(*bitmaps[size_t(candidate)], b)) {
                earlier[j] = candidate;
                break;
            }
        if (earlier[j] < 0)
            group.push_back(int(j));
    }
    return earlier;
}

int Collection::mergeIdenticalBitmaps() {
    const std::vector<int> earlier = identicalEarlierBitmaps();
    // Because earlier targets are never duplicates themselves, one lookup per pointer reaches the
    // survivor.
    std::unordered_map<const CollectionBitmap*, CollectionBitmap*> keep;
    for (size_t j = 0; j < earlier.size(); ++j)
        if (earlier[j] >= 0)
            keep.emplace(bitmaps[j].get(), bitmaps[size_t(earlier[j])].get());
    if (keep.empty())
        return 0;
    for (auto& sequence : sequences)
        for (SequenceFrame& frame : sequence->frames) {
            for (FrameView& view : frame.views) {
                auto it = keep.find(view.bitmap);
                if (it != keep.end())
                    view.bitmap = it->second;
            }
            auto it = keep.find(frame.shadow.bitmap);
            if (it != keep.end())
                frame.shadow.bitmap = it->second;
        }
    // Erasing comes after every view and shadow has been rewritten, so no pointer is left at a
    // freed bitmap; erase_if keeps the survivors' order.
    std::erase_if(bitmaps, [&](const std::unique_ptr<CollectionBitmap>& b) {
        return keep.count(b.get()) != 0;
    });
    return int(keep.size());
}

// The entry among 1-255 nearest to (r, g, b); the lowest index wins a tie and an exact
// match ends the search.
static uint8_t nearestEntry(const std::array<uint8_t, 768>& palette, int r, int g, int b) {
    int best = 1;
    long bestDistance = LONG_MAX;
    for (int i = 1; i < 256; ++i) {
        const long dr = palette[i * 3] - r, dg = palette[i * 3 + 1] - g,
                   db = palette[i * 3 + 2] - b;
        // The squared distance is at most 3 x 255 x 255 = 195075, well within long.
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0)
                break;
        }
    }
    return uint8_t(best);
}

std::vector<uint8_t> placeholderPixels(const std::array<uint8_t, 768>& palette, uint16_t width,
                                       uint16_t height, bool greyscale) {
    // Greyscale bitmaps store the grey level itself, so 255 and 0 need no palette search.
    const uint8_t light = greyscale ? 255 : nearestEntry(palette, 255, 255, 255);
    const uint8_t dark = greyscale ? 0 : nearestEntry(palette, 0, 0, 0);
    // Two kinds of row: those of even and of odd bands of 16; each row is a copy of one.
    const size_t rowBytes = size_t(width) * 2;
    std::vector<uint8_t> rows[2];
    for (int band = 0; band < 2; ++band) {
        rows[band].resize(rowBytes);
        for (int x = 0; x < width; ++x) {
            rows[band][size_t(x) * 2] = 255;
            // (x >> 4) & 1 picks the 16-pixel column square. For example, x = 20 lies in square 1,
            // which is light in band 0 rows and dark in band 1 rows.
            rows[band][size_t(x) * 2 + 1] = ((x >> 4) & 1) == band ? dark : light;
        }
    }
    // A zero width or height gives an empty vector, and the copy loop does nothing.
    std::vector<uint8_t> pixels(rowBytes * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[size_t(y) * rowBytes], rows[(y >> 4) & 1].data(), rowBytes);
    return pixels;
}

std::vector<uint8_t> bitmapToRgba(const std::array<uint8_t, 768>& palette,
                                  const CollectionBitmap& bitmap) {
    const size_t count = size_t(bitmap.width) * bitmap.height;
    std::vector<uint8_t> rgba(count * 4);
    // Pixels shorter than one level yield a full-size buffer of zeros instead of reading past the
    // data.
    if (bitmap.pixels.size() < bitmap.levelBytes())
        return rgba;
    if (bitmap.isTrueColour()) {
        // Only the first level is copied; mipmap levels after it are ignored.
        std::memcpy(rgba.data(), bitmap.pixels.data(), count * 4);
        return rgba;
    }
    const bool grey = bitmap.flags & kBitmapGreyscale;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t alpha = bitmap.pixels[i * 2], index = bitmap.pixels[i * 2 + 1];
        uint8_t* out = &rgba[i * 4];
        if (grey) {
            out[0] = out[1] = out[2] = index;
        } else {
            // An index of at most 255 reads entries 765-767, the last ones inside the 768-byte
            // palette.
            out[0] = palette[index * 3];
            out[1] = palette[index * 3 + 1];
            out[2] = palette[index * 3 + 2];
        }
        out[3] = alpha;
    }
    return rgba;
}

} // namespace kel
