/*
 * Turns one view of a sequence into the frames of an animated GIF. buildSequenceAnimation lays out
 * each frame with layoutViewerCell at 100% around a reference point at (0, 0) and turns the
 * rectangles into whole-pixel boxes. The union of those boxes becomes the canvas. Each frame then
 * starts transparent and is drawn through drawLayer: the shadow with shadowPixel, then the bitmap
 * with viewPixel. Delays come from animationDelays. exportSequenceAnimation runs the build and
 * passes the result to writeGifAnimationFile.
 */
#include "collections/sequenceanimation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/image.h"
#include "collections/sequencedrag.h"
#include "collections/sequenceedit.h"

namespace kel {

namespace {

constexpr int kShadowScale = 5; // the viewer draws shadows five times enlarged

// A whole-pixel box on the canvas, from the viewer's layout at 100% (whose values are
// whole numbers there).
struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    bool mirrorX = false, mirrorY = false;
};

// At zoom 100 with the reference at (0, 0) the layout's values are whole, so floor and llround
// only convert them. right = left + width keeps the box exactly the bitmap's size (five times it
// for a shadow), which drawLayer relies on when it divides by scale to find a source pixel.
Box boxOf(const ViewerRect& rect) {
    Box box;
    box.left = int64_t(std::floor(rect.x));
    box.top = int64_t(std::floor(rect.y));
    box.right = box.left + int64_t(std::llround(rect.width));
    box.bottom = box.top + int64_t(std::llround(rect.height));
    box.mirrorX = rect.mirrorX;
    box.mirrorY = rect.mirrorY;
    return box;
}

// One frame's layers, in drawing order.
struct FrameLayers {
    const CollectionBitmap* shadow = nullptr;
    Box shadowBox;
    const CollectionBitmap* bitmap = nullptr;
    Box bitmapBox;
};

// A view pixel as the bitmap export writes it; false where it is transparent.
bool viewPixel(const Collection& collection, const CollectionBitmap& bitmap, size_t at,
               uint8_t rgb[3]) {
    if (bitmap.isTrueColour()) {
        // True-colour pixels take 4 bytes, red, green, blue, alpha; alpha below 128 counts as
        // transparent.
        const uint8_t* p = &bitmap.pixels[at * 4];
        if (p[3] < 128)
            return false;
        rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
        return true;
    }
    // Paletted and greyscale pixels take 2 bytes: alpha first, then the index.
    const uint8_t alpha = bitmap.pixels[at * 2], index = bitmap.pixels[at * 2 + 1];
    // The export writes a transparent pixel as 0 or 1 and marks both entries transparent,
    // so an opaque pixel of index 0 or 1 shows as transparent there as well.
    if (!alpha || index < 2)
        return false;
    if (bitmap.flags & kBitmapGreyscale) {
        // For a greyscale bitmap the index is itself the grey level.
        rgb[0] = rgb[1] = rgb[2] = index; // the export's grey ramp
    } else {
        rgb[0] = collection.palette[size_t(index) * 3];
        rgb[1] = collection.palette[size_t(index) * 3 + 1];
        rgb[2] = collection.palette[size_t(index) * 3 + 2];
    }
    return true;
}

// A shadow pixel as the viewer draws it: grey 255 - value where its alpha is not 0.
bool shadowPixel(const CollectionBitmap& bitmap, size_t at, uint8_t rgb[3]) {
    if (bitmap.isTrueColour()) {
        const uint8_t* p = &bitmap.pixels[at * 4];
        if (p[3] < 128)
            return false;
        rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
        return true;
    }
    // A paletted shadow pixel is drawn wherever its alpha byte is non-zero, whatever its value;
    // value 200 becomes grey 55, value 0 white.
    if (!bitmap.pixels[at * 2])
        return false;
    rgb[0] = rgb[1] = rgb[2] = uint8_t(255 - bitmap.pixels[at * 2 + 1]);
    return true;
}

// Draws a bitmap's box (scale canvas pixels per bitmap pixel) onto the frame.
template <class Pixel>
void drawLayer(const CollectionBitmap& bitmap, const Box& box, int scale, int64_t originLeft,
               int64_t originTop, uint32_t width, std::vector<uint8_t>& rgba, Pixel pixel) {
    // A bitmap with fewer pixel bytes than levelBytes is not drawn at all, so its area keeps the
    // frame's transparent pixels.
    if (bitmap.pixels.size() < bitmap.levelBytes())
        return; // nothing to draw from
    for (int64_t y = box.top; y < box.bottom; ++y) {
        // Integer division maps scale canvas pixels onto one source pixel: with scale 5, box rows
        // 0 to 4 all read source row 0. Mirroring reads from the far end, so with height 10, box
        // row 0 reads source row 9.
        int64_t sy = (y - box.top) / scale;
        if (box.mirrorY)
            sy = bitmap.height - 1 - sy;
        for (int64_t x = box.left; x < box.right; ++x) {
            int64_t sx = (x - box.left) / scale;
            if (box.mirrorX)
                sx = bitmap.width - 1 - sx;
            uint8_t rgb[3];
            if (!pixel(size_t(sy) * bitmap.width + size_t(sx), rgb))
                continue;
            // left and top are the union's minimum, so subtracting them gives 0-based canvas
            // coordinates inside width x height.
            uint8_t* to = &rgba[(size_t(y - originTop) * width + size_t(x - originLeft)) * 4];
            // A drawn pixel is opaque and overwrites whatever an earlier layer put there, so the
            // bitmap covers the shadow.
            to[0] = rgb[0], to[1] = rgb[1], to[2] = rgb[2], to[3] = 255;
        }
    }
}

} // namespace

std::vector<uint16_t> animationDelays(uint16_t ticksPerFrame, size_t frameCount) {
    // Each delay is the difference of two rounded end times, so the rounding error never builds
    // up. With 1 tick a frame the ends are 0, 3, 7, 10 hundredths, giving delays 3, 4, 3 for three
    // frames: 0.1 s in all, the game's time for 3 ticks.
    const uint64_t ticks = ticksPerFrame ? ticksPerFrame : 1;
    // End of frame k in hundredths, rounded to the nearest: (k x ticks x 100 + 15) / 30.
    auto end = [&](uint64_t k) { return (k * ticks * 100 + 15) / 30; };
    std::vector<uint16_t> delays(frameCount);
    for (size_t k = 0; k < frameCount; ++k)
        delays[k] = uint16_t(std::min<uint64_t>(end(k + 1) - end(k), 65535));
    return delays;
}

bool buildSequenceAnimation(const Collection& collection, int sequenceIndex, int view, bool shadow,
                            SequenceAnimation& out, std::string& error) {
    // Reset first, so a failed build leaves an empty animation.
    out = SequenceAnimation();
    const Sequence* sequence = sequenceAt(collection, sequenceIndex);
    if (!sequence) {
        error = "There is no sequence " + std::to_string(sequenceIndex) + ".";
        return false;
    }
    const int views = sequence->header.viewCount;
    if (view < 0 || view >= views || sequence->frames.empty()) {
        error = "The sequence has no view " + std::to_string(view) + " (it has " +
                std::to_string(views) + (views == 1 ? " view" : " views") + ", counted from 0).";
        return false;
    }
    std::vector<FrameLayers> layers(sequence->frames.size());
    // The bounds start inverted, so left > right after the loop means no box was taken.
    int64_t left = std::numeric_limits<int64_t>::max(), top = left;
    int64_t right = std::numeric_limits<int64_t>::min(), bottom = right;
    auto take = [&](const Box& box) {
        left = std::min(left, box.left);
        top = std::min(top, box.top);
        right = std::max(right, box.right);
        bottom = std::max(bottom, box.bottom);
    };
    for (size_t f = 0; f < sequence->frames.size(); ++f) {
        const CellPosition cell{sequenceIndex, int(f), view};
        const ViewerLayout layout = layoutViewerCell(collection, cell, 0, 0, 100);
        // A frame with no bitmap keeps null layers, shadow included, and becomes a fully
        // transparent frame.
        if (!layout.hasBitmap)
            continue;
        FrameLayers& frame = layers[f];
        frame.bitmap = viewAt(collection, cell)->bitmap;
        frame.bitmapBox = boxOf(layout.bitmap);
        take(frame.bitmapBox);
        if (shadow && layout.hasShadow) {
            frame.shadow = sequence->frames[f].shadow.bitmap;
            frame.shadowBox = boxOf(layout.shadow);
            take(frame.shadowBox);
        }
    }
    if (left > right) {
        error = "View " + std::to_string(view) +
                " of the sequence shows no bitmap in any frame; there is nothing to export.";
        return false;
    }
    const int64_t width = right - left, height = bottom - top;
    // The pixel product is checked only after both sides are known to be at most 65535. For
    // example, 1000 x 1000 over 100 frames is 10^8 pixels, more than 2^26, and is refused.
    if (width > 65535 || height > 65535 ||
        uint64_t(width) * uint64_t(height) * layers.size() > kMaxAnimationPixels) {
        error = "The animation would be " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels in " + std::to_string(layers.size()) +
                " frames, more than an animation may hold" +
                (shadow ? " (the shadows' offsets reach far)." : ".");
        return false;
    }
    // The registration point sits at layout (0, 0), so on the canvas it lies at (-left, -top); a
    // leftmost box edge at -12 gives originX 12.
    out.originX = int32_t(-left);
    out.originY = int32_t(-top);
    GifAnimation& gif = out.gif;
    gif.width = uint32_t(width);
    gif.height = uint32_t(height);
    // 0 is the value that makes the file loop forever, as the header describes.
    gif.loopCount = 0;
    const std::vector<uint16_t> delays =
        animationDelays(sequence->header.ticksPerFrame, layers.size());
    gif.frames.resize(layers.size());
    for (size_t f = 0; f < layers.size(); ++f) {
        GifFrame& frame = gif.frames[f];
        frame.delay = delays[f];
        // Every frame starts as all zero bytes, transparent black.
        frame.rgba.assign(size_t(width) * size_t(height) * 4, 0);
        const FrameLayers& l = layers[f];
        if (l.shadow)
            drawLayer(*l.shadow, l.shadowBox, kShadowScale, left, top, gif.width, frame.rgba,
                      [&](size_t at, uint8_t rgb[3]) { return shadowPixel(*l.shadow, at, rgb); });
        if (l.bitmap)
            drawLayer(*l.bitmap, l.bitmapBox, 1, left, top, gif.width, frame.rgba,
                      [&](size_t at, uint8_t rgb[3]) {
                          return viewPixel(collection, *l.bitmap, at, rgb);
                      });
    }
    return true;
}

bool exportSequenceAnimation(const Collection& collection, int sequence, int view, bool shadow,
                             const std::string& path, std::string& error, bool* exactColours) {
    SequenceAnimation animation;
    if (!buildSequenceAnimation(collection, sequence, view, shadow, animation, error)) {
        // Build messages carry no file name, so it is added here.
        error = "'" + fileNameOf(path) + "': " + error;
        return false;
    }
    return writeGifAnimationFile(path, animation.gif, error, exactColours);
}

std::string animationLoopNote(const Sequence& sequence) {
    const uint16_t loop = sequence.header.loopFrame;
    // A loop frame of 0 loops the whole sequence as GIF does, and one past the last frame has no
    // effect on the file, so neither gets a note. Loop 3 gives "frames 0 to 2".
    if (loop == 0 || loop >= sequence.frames.size())
        return {};
    return "The loop frame is " + std::to_string(loop) +
           ", but a GIF file can only loop the whole animation: frames 0 to " +
           std::to_string(loop - 1) + " play again on each loop.";
}

} // namespace kel
