// The whole-collection optimisations of the collection editor's "Optimize" page and of
// `kel-tool optimize`: deleting bitmaps no sequence uses, merging identical bitmaps,
// cropping every bitmap to its opaque area, and the texture memory estimate.
//
// Each command runs in two steps with the same code: planned (apply false) it changes
// nothing and lists what it would do, so the page can ask first with the counts; applied
// it does exactly that. Sequences refer to bitmaps by pointer, so no reference is lost
// by renumbering; but maps address the bitmaps of a landscape collection ("Textures")
// by index, which is why the warnings below exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collections/bitmapedit.h"
#include "collections/collection.h"

namespace kel {

enum class OptimizeCommand { DeleteUnused, Merge, CropAll };

struct OptimizeChange {
    enum class Kind {
        Deleted,    // unused (DeleteUnused) or without any opaque pixel (CropAll)
        MergedInto, // identical to the bitmap at target (original index)
        Cropped,    // box kept of the old bitmap
    };
    Kind kind = Kind::Deleted;
    int index = 0; // the bitmap's index before the command
    std::string name;
    int target = -1; // MergedInto: the original index of the bitmap kept
    CropBox box;     // Cropped: the rectangle kept
    int oldWidth = 0, oldHeight = 0;
    uint64_t pixelsRemoved = 0;
};

struct OptimizeResult {
    OptimizeCommand command = OptimizeCommand::DeleteUnused;
    bool applied = false;
    std::vector<OptimizeChange> changes; // in collection order
    int deleted = 0;                     // bitmaps removed (unused, merged, or transparent)
    int cropped = 0;                     // CropAll: bitmaps cropped, transparent ones included
    int removedTransparent = 0;          // CropAll: bitmaps removed for having no opaque pixel
    uint64_t pixelsRemoved = 0;          // CropAll
    IndexMap indexMap;                   // applied: old index -> new index (-1 gone)

    bool changesCollection() const { return !changes.empty(); }
    // The report shown after the command, as the page words it.
    std::string report() const;
    // The confirmation asked before applying, with the counts concerned; empty when the
    // command would change nothing.
    std::string question() const;
};

// Plans (apply false) or runs the command. Greyscale bitmaps and bitmaps shown as frame
// shadows are left alone by CropAll (cropBitmap), also when wholly transparent, so that no
// shadow shifts against its sprite.
OptimizeResult optimizeCollection(Collection& collection, OptimizeCommand command, bool apply);

// What to tell before a command: a collection without sequences (every bitmap counts as
// unused), and a collection flagged "Textures" (maps address its bitmaps by index, so
// removing or renumbering them, or changing their sizes, breaks every map that uses
// them). Empty when there is nothing to warn about.
std::vector<std::string> optimizeWarnings(const Collection& collection, OptimizeCommand command);

// The collection-changing commands are allowed only while no bitmap window, sequence
// window or sequence viewer is open; "Get Runtime Size" always is.
bool optimizeAllowed(int openBitmapWindows, int openSequenceWindows, int openSequenceViewers);
extern const char* const kOptimizeNotAllowedMessage;

// The texture memory estimate: N = sum of width * height, P = sum of the sizes rounded
// up to powers of two, over every bitmap and shadow.
struct RuntimeSize {
    uint64_t pixels = 0;           // N
    uint64_t powerOfTwoPixels = 0; // P
    double megabytes16Po2() const { return 2.0 * double(powerOfTwoPixels) / 1048576; }
    double megabytes16Npo2() const { return 2.0 * double(pixels) / 1048576; }
    double megabytes32Po2() const { return 4.0 * double(powerOfTwoPixels) / 1048576; }
    double megabytes32Npo2() const { return 4.0 * double(pixels) / 1048576; }
    // "Approximate texture cache consumption, by format:\n16 bit po2 => ..." as shown.
    std::string text() const;
};
// The smallest power of two not below x (0 for 0).
uint64_t powerOfTwoAtLeast(uint64_t x);
RuntimeSize runtimeSize(const Collection& collection);

} // namespace kel
