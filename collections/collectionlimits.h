// What a collection may hold. One table, used by the reader (readCollection takes nothing
// beyond it: a bitmap beyond it reads as a placeholder, the rest fails the read), by the
// writer (writeCollection refuses it) and by every importer and editing command (they
// refuse up front, naming the limit), so that nothing can be added that would not read
// back as it was.
#pragma once

#include <cstdint>
#include <string>

namespace kel {

class Collection;

struct CollectionLimits {
    // A bitmap's width and height. The file holds them in 16 bits, but the reader decodes
    // at most 1,024 bytes of pixels per byte of payload (above a 4 MiB floor), and an empty
    // run-length row of 8 bytes (its row table entry and its counts) then stands for at most
    // 4096 pixels; 4096 x 4096 is also the pixel count below.
    uint32_t bitmapSide;
    uint64_t bitmapPixels; // pixels of one bitmap: a corrupt header cannot ask for more
    // Decoded bytes of all bitmaps of a collection together: 2 per paletted pixel, 4 per
    // true-colour pixel with every mipmap level, and for a bitmap kept unread, its
    // placeholder and its kept body.
    uint64_t bitmapBytes;
    uint32_t bitmaps;           // bitmap indexes are 16 bits with 65535 for none
    uint32_t frames;            // frames of all sequences, indexed the same way
    uint32_t frameViews;        // frame views of all sequences, indexed the same way
    uint32_t framesPerSequence; // a sequence's frame count is 16 bits
};

inline constexpr CollectionLimits kCollectionLimits = {
    4096, uint64_t(4096) * 4096, uint64_t(512) << 20, 65534, 65534, 65534, 65535,
};

// "" when a bitmap of width x height pixels fits the limits, else why not, naming the
// limit: "The image is 5000 x 5000 pixels; a bitmap may be at most 4096 x 4096 pixels."
// (what: "The image", "It", ...).
std::string bitmapSizeProblem(uint64_t width, uint64_t height, const char* what = "The image");

// The decoded bytes the collection's bitmaps count against kCollectionLimits.bitmapBytes.
uint64_t collectionBitmapBytes(const Collection& collection);
// "" when adding bitmaps of addedBytes decoded bytes (and dropping droppedBytes, for a
// replacement) keeps the collection within bitmapBytes, else why not.
std::string bitmapBytesProblem(const Collection& collection, uint64_t addedBytes,
                               uint64_t droppedBytes = 0);
// "" when count more bitmaps fit, else why not.
std::string bitmapCountProblem(const Collection& collection, uint64_t count);

} // namespace kel
