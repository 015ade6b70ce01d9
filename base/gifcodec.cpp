// Animated GIF files through giflib's low-level writer: the screen descriptor with the
// global colour table, the NETSCAPE2.0 loop extension, then per frame a graphics control
// extension (delay, disposal to background, transparent entry 0) and the image.
#include "base/gifcodec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/fileutil.h"
#include "base/image.h"

namespace kel {

namespace {

// 65535 is the most a GIF's 16-bit width and height fields hold; 255 colours plus the transparent
// entry 0 fill a 256-entry table, the most an 8-bit index reaches.
constexpr uint32_t kMaxGifSide = 65535;
constexpr size_t kMaxColours = 255; // entry 0 is the transparent one

// giflib's output callback: appends to the vector given to EGifOpen as user data and reports the
// whole length as written.
int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// giflib's words for an error code; it has none for some codes.
std::string gifError(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "error " + std::to_string(code);
}

// Packs red, green and blue as 0xRRGGBB, so the map below orders colours by red, then green, then
// blue.
uint32_t rgbOf(const uint8_t* pixel) {
    return uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
}

// The colour table (entry 0 transparent) and each frame's pixels as indexes into it.
struct Indexed {
    std::vector<GifColorType> colours; // entry 0 included
    std::vector<std::vector<uint8_t>> frames;
    bool exact = true;
};

// Two passes over the same pixels in the same order: the first counts opaque pixels and gathers
// distinct colours, the second writes indexes. Transparent pixels are never written and keep the
// index 0 they were filled with.
bool indexFrames(const GifAnimation& animation, Indexed& out, std::string& error) {
    const size_t count = size_t(animation.width) * animation.height;
    std::map<uint32_t, uint8_t> exact;
    size_t opaque = 0;
    for (const GifFrame& frame : animation.frames)
        for (size_t i = 0; i < count; ++i)
            if (frame.rgba[i * 4 + 3]) {
                ++opaque;
                // Gathering stops once the map holds 256 colours, one over the limit, which is
                // enough to choose the median cut without holding every colour.
                if (exact.size() <= kMaxColours)
                    exact.emplace(rgbOf(&frame.rgba[i * 4]), 0);
            }
    out.colours.assign(1, GifColorType{0, 0, 0});
    out.frames.assign(animation.frames.size(), std::vector<uint8_t>(count, 0));
    // With exactly 255 colours the exact path still applies, giving indexes 1 ... 255; with no
    // opaque pixels at all the table holds only entry 0.
    if (exact.size() <= kMaxColours) {
        for (auto& [rgb, index] : exact) {
            // The map iterates in ascending value, so the smallest colour gets index 1 and the
            // table comes out sorted.
            index = uint8_t(out.colours.size());
            out.colours.push_back(
                GifColorType{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
        for (size_t f = 0; f < animation.frames.size(); ++f) {
            const std::vector<uint8_t>& rgba = animation.frames[f].rgba;
            for (size_t i = 0; i < count; ++i)
                if (rgba[i * 4 + 3])
                    out.frames[f][i] = exact.at(rgbOf(&rgba[i * 4]));
        }
        return true;
    }
    // Too many colours: every opaque pixel of every frame goes through one median cut, so
    // the frames share the table.
    out.exact = false;
    // One line of opaque pixels from all frames, collected in the same frame and pixel order the
    // write-back pass below uses, so index[at] matches its pixel.
    std::vector<GifByteType> red(opaque), green(opaque), blue(opaque), index(opaque);
    size_t at = 0;
    for (const GifFrame& frame : animation.frames)
        for (size_t i = 0; i < count; ++i)
            if (frame.rgba[i * 4 + 3]) {
                red[at] = frame.rgba[i * 4];
                green[at] = frame.rgba[i * 4 + 1];
                blue[at] = frame.rgba[i * 4 + 2];
                ++at;
            }
    // size asks for at most 255 colours and comes back as the number giflib actually made; opaque
    // must fit the unsigned width GifQuantizeBuffer takes.
    int size = int(kMaxColours);
    std::vector<GifColorType> table(256);
    if (opaque > UINT32_MAX ||
        GifQuantizeBuffer(unsigned(opaque), 1, &size, red.data(), green.data(), blue.data(),
                          index.data(), table.data()) == GIF_ERROR ||
        size < 1 || size > int(kMaxColours)) {
        error = "The colours could not be reduced to 255.";
        return false;
    }
    out.colours.insert(out.colours.end(), table.begin(), table.begin() + size);
    at = 0;
    for (size_t f = 0; f < animation.frames.size(); ++f) {
        const std::vector<uint8_t>& rgba = animation.frames[f].rgba;
        for (size_t i = 0; i < count; ++i)
            if (rgba[i * 4 + 3])
                out.frames[f][i] = uint8_t(index[at++] + 1);
    }
    return true;
}

} // namespace

bool encodeGifAnimation(const GifAnimation& animation, std::vector<uint8_t>& out,
                        std::string& error, bool* exactColours) {
    out.clear();
    if (animation.frames.empty()) {
        error = "The animation has no frames.";
        return false;
    }
    if (animation.width < 1 || animation.height < 1 || animation.width > kMaxGifSide ||
        animation.height > kMaxGifSide) {
        error = "The animation is " + std::to_string(animation.width) + " x " +
                std::to_string(animation.height) +
                " pixels; a GIF file holds 1 to 65535 pixels a side.";
        return false;
    }
    const size_t count = size_t(animation.width) * animation.height;
    for (const GifFrame& frame : animation.frames)
        if (frame.rgba.size() != count * 4) {
            error = "A frame of the animation is not of the canvas's size.";
            return false;
        }
    Indexed indexed;
    if (!indexFrames(animation, indexed, error))
        return false;
    // Set as soon as indexing succeeds, even if writing then fails.
    if (exactColours)
        *exactColours = indexed.exact;
    // The table is written with a power-of-two number of entries, at least 2.
    const int bits = GifBitSize(int(indexed.colours.size()));
    indexed.colours.resize(size_t(1) << bits, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(int(indexed.colours.size()), indexed.colours.data());
    int code = 0;
    // The writer is opened only once the map exists; on either failure the message gives giflib's
    // code or a lack of memory.
    GifFileType* gif = map ? EGifOpen(&out, gifWrite, &code) : nullptr;
    if (!gif) {
        GifFreeMapObject(map);
        error = std::string("The GIF writer could not be started (") +
                (map ? gifError(code) : std::string("out of memory")) + ").";
        return false;
    }
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, int(animation.width), int(animation.height), bits, 0, map) !=
              GIF_ERROR;
    // NETSCAPE2.0: sub-block 1, then the loop count, little-endian.
    GifByteType loop[3] = {1, GifByteType(animation.loopCount & 0xFF),
                           GifByteType(animation.loopCount >> 8)};
    // The loop count goes low byte first: 300 gives 44, then 1.
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_ERROR &&
         EGifPutExtensionBlock(gif, 3, loop) != GIF_ERROR &&
         EGifPutExtensionTrailer(gif) != GIF_ERROR;
    std::vector<GifPixelType> line(animation.width);
    for (size_t f = 0; ok && f < animation.frames.size(); ++f) {
        // DelayTime comes straight from the frame in hundredths of a second; EGifGCBToExtension
        // packs the block into the 4-byte buffer and returns its length.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_BACKGROUND;
        control.UserInputFlag = false;
        control.DelayTime = animation.frames[f].delay;
        control.TransparentColor = 0;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        // Each image covers the whole canvas from 0, 0, is not interlaced and, with no local map,
        // uses the global table.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_ERROR &&
             EGifPutImageDesc(gif, 0, 0, int(animation.width), int(animation.height), false,
                              nullptr) != GIF_ERROR;
        // EGifPutLine masks the line in place: it gets a copy.
        for (uint32_t y = 0; ok && y < animation.height; ++y) {
            const uint8_t* row = &indexed.frames[f][size_t(y) * animation.width];
            std::copy(row, row + animation.width, line.begin());
            ok = EGifPutLine(gif, line.data(), int(animation.width)) != GIF_ERROR;
        }
    }
    // The error is read before EGifCloseFile, which frees gif; closing runs even after a failure
    // so the writer is released, and a failed close also fails the result.
    const int failure = gif->Error;
    if (EGifCloseFile(gif, &code) == GIF_ERROR)
        ok = false;
    GifFreeMapObject(map);
    // On failure out is emptied so no partial bytes are returned, and the message prefers the
    // first writing error over the close code.
    if (!ok) {
        out.clear();
        error = std::string("The GIF file could not be made (") +
                gifError(failure ? failure : code) + ").";
    }
    return ok;
}

bool writeGifAnimationFile(const std::string& path, const GifAnimation& animation,
                           std::string& error, bool* exactColours) {
    std::vector<uint8_t> bytes;
    // The bytes are fully encoded before the file is touched, so an encoding failure leaves path
    // as it was; after a failed write, errno supplies the message.
    if (!encodeGifAnimation(animation, bytes, error, exactColours)) {
        error = "'" + fileNameOf(path) + "': " + error;
        return false;
    }
    const bool ok = replaceFileAtomically(path, [&](std::FILE* file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
    if (!ok)
        error = "'" + fileNameOf(path) + "': The file could not be written (" +
                std::strerror(errno) + ").";
    return ok;
}

} // namespace kel
