// A sequence as an animated GIF: "Export Animation..." in the sequence window and
// `kel-tool export-sequence --gif`, on the same code.
//
// One GIF frame per frame of the sequence, in order, all of one view. Every frame is drawn
// on one canvas with the registration points on one spot: the canvas is the union of
// every frame's bitmap box (and, with the shadow, of its shadow's box) placed by its
// registration point, as the sequence viewer places them at 100%.
// - A view pixel is what the "Sequence Bitmaps" export writes for it: the collection
//   palette's colour where the pixel is opaque and its index is 2 or more (the exported
//   image marks entries 0 and 1 transparent); a true-colour pixel where its alpha is at
//   least 128. Views drawn mirrored (view flag bits 0 and 1) are drawn so here too.
// - With the shadow, the frame's shadow is drawn under the view as the viewer draws it
//   ("Show Shadow"): five times enlarged, placed by its offsets, flipped by its flags, in
//   grey (255 - value) where its alpha is not 0. A frame whose view shows no bitmap is
//   empty, shadow and all, as in the viewer.
// - Delays: the game runs 30 ticks a second and GIF counts hundredths, so frame k ends at
//   the hundredth nearest to (k + 1) x ticks per frame x 100 / 30 from the start (ticks
//   per frame 0 counts as 1): each delay is rounded with the remainder carried, and the
//   whole animation lasts what the game's would, to the nearest hundredth. A delay above
//   65535 hundredths (the most a GIF frame holds) is cut to it.
// - Loop: the file loops forever from its first frame. GIF can only loop a whole
//   animation, so a sequence whose loop frame is above 0 (the game plays frames before it
//   once, then repeats the rest) is written whole all the same: its first frames play again
//   on each loop. animationLoopNote says so for the caller to show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/gifcodec.h"
#include "collections/collection.h"

namespace kel {

// At most this many canvas pixels over all frames are drawn (256 MiB of frames).
constexpr uint64_t kMaxAnimationPixels = uint64_t(1) << 26;

struct SequenceAnimation {
    GifAnimation gif;
    int32_t originX = 0; // where the registration point lies on the canvas
    int32_t originY = 0;
};

// Each frame's delay in hundredths, for frameCount frames of ticksPerFrame ticks.
std::vector<uint16_t> animationDelays(uint16_t ticksPerFrame, size_t frameCount);

// Draws the frames of one view (0 ... view count - 1; mirrored views included) of the
// sequence at index sequence. False with a message when the view does not exist, no frame
// of it shows a bitmap, or the canvas is too large (messages without a file name).
bool buildSequenceAnimation(const Collection& collection, int sequence, int view, bool shadow,
                            SequenceAnimation& out, std::string& error);
// Builds and writes the GIF file (through a temporary file beside it); every message
// names the file ("'name.gif': ..."). exactColours (may be null) is false when more than
// 255 colours had to be reduced.
bool exportSequenceAnimation(const Collection& collection, int sequence, int view, bool shadow,
                             const std::string& path, std::string& error,
                             bool* exactColours = nullptr);

// Empty, or a sentence on how the file's loop differs from the game's.
std::string animationLoopNote(const Sequence& sequence);

} // namespace kel
