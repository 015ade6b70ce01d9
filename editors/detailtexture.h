// The detail texture tag ("dtex"): its payload, the default image and the two
// mean-centre filters. The shared object that windows hold lives beside the Codex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editors/dtexcodec.h"
#include "editors/sharedtag.h"

namespace kel {

// Payload header, at the tag's data offset:
//   0  width, big-endian          4  height, big-endian
//   8  zero on write, ignored     12 extra, big-endian, kept as read
//   16 N, compressed length, little-endian
//   20 N bytes of the compressed image
constexpr size_t kDetailTexturePayloadHeaderSize = 20;

// What a detail texture may be. One table, used by the reader, the writer and every
// import and paste, so that whatever is saved reads back.
struct DetailTextureLimits {
    uint32_t storedSide;   // the largest side the codec stores (12 bits), and the reader takes
    uint32_t side;         // the largest side Kel makes and saves: sides are powers of two
    uint32_t payloadBytes; // a larger payload is corrupt (a 2048 x 2048 image stays far below)
};
inline constexpr DetailTextureLimits kDetailTextureLimits = {kDetailTextureMaxSide, 2048,
                                                             uint32_t(64) << 20};
static_assert(kDetailTextureLimits.side <= kDetailTextureLimits.storedSide);

struct DetailTextureData {
    RgbImage image;     // sides are powers of two
    uint32_t extra = 0; // 0 for a new texture
};

// Reads a dtex payload; N must fit in the payload. The image's width and height are the
// compressed image's: when the payload header says otherwise, a line naming the tag (name,
// "'stone': " or empty) goes to the log channel "Detail Textures" and the image's size
// is used. Fails with a message in error.
bool readDetailTexturePayload(const uint8_t* data, size_t size, DetailTextureData& out,
                              std::string& error, const std::string& name = {});
// Builds a dtex payload. Fails when the image cannot be stored (see detailTextureSideError).
bool writeDetailTexturePayload(const DetailTextureData& texture, std::vector<uint8_t>& out,
                               std::string& error);

// The read-back check of a save (tagstore/readback.h): decodes payload with the reader
// that opening uses and compares it with meant: the payload header's sides and extra
// field, the image's sides and every pixel. "" when they agree, else the first difference
// in words.
std::string detailTextureDifference(const DetailTextureData& meant, const uint8_t* payload,
                                    size_t size);

// True for the sides a detail texture may have: powers of two the codec can store (1..2048).
bool isDetailTextureSide(uint32_t side);
// Empty when width and height are acceptable; else the message to show. Sides that are
// powers of two but too large for the codec are refused here rather than saved corrupt.
std::string detailTextureSideError(uint32_t width, uint32_t height);

// The 256 by 256 checkerboard of 16-pixel squares of a new detail texture: white where
// (x / 16) XOR (y / 16) is odd, black elsewhere.
RgbImage makeDefaultDetailTexture();

// Adds (128 - mean) to every value of each channel, clamped to 0..255.
void meanCenterRgb(RgbImage& image);
// Adds (128 - m) to every channel, m being the luma mean as the editor defines it. An
// image of fewer than 256 pixels has no such mean and is left unchanged (returns false).
bool meanCenterLuma(RgbImage& image);

// The shared detail texture object: one per TagEntry, held by the detail texture editor
// and by every detail map editor that shows it.
class DetailTexture : public SharedTagObject {
  public:
    DetailTextureData data;
    uint32_t texture = 0;  // the uploaded OpenGL texture name, owned by the drawing code
    bool uploaded = false; // false when the texture must be uploaded before it is drawn

    // The 256 by 256 checkerboard, extra 0.
    void makeDefault() override;
    bool readPayload(std::FILE* file, const TagHeader& header) override;
    bool writePayload(std::FILE* file, TagHeader& header) override;
    std::string readBackDifference(const TagHeader& header, const uint8_t* payload,
                                   size_t size) override;

    // Replaces the image (import, paste), clears uploaded and tells the Codex's listeners
    // that the content changed, so that every window showing it redraws. The sides must
    // pass detailTextureSideError.
    void setImage(RgbImage image);
};

// The detail texture cache of the program.
SharedTagCache& detailTextureCache();
// The cache's object for the entry (one more reference); none, with the reason in error
// when given, when it cannot be read.
DetailTexture* getDetailTexture(TagEntry* entry, std::string* error = nullptr);

} // namespace kel
