// The texture pack: the skin's pictures ("res/texturepack"), their packing into
// texture pages and the queue that draws pieces of them in batches sorted by page.
//
// File (little-endian): u32 piece count, then per piece a 28-byte record
//   +0  12 bytes  ignored (zero when written)
//   +12 u16       width in pixels
//   +14 u16       height in pixels
//   +16 8 bytes   ignored (zero when written)
//   +24 u32       identifier
//   +28           width * height * 4 bytes RGBA, rows top to bottom
// Reading and writing need no OpenGL; buildPages and drawing do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

struct TexturePiece {
    uint32_t id = 0;
    uint16_t width = 0, height = 0;
    uint16_t flags = 0; // kPieceRotated when stored turned by 90 degrees in its page
    int32_t page = -1;  // -1 until placed (or when dropped)
    uint16_t x = 0, y = 0;
    std::vector<uint8_t> pixels; // RGBA while loading; freed once the pages are built
};

struct TexturePage {
    int32_t width = 0, height = 0;
    uint32_t texture = 0; // OpenGL name, 0 until built
};

enum : uint16_t {
    kPieceStretch = 1,  // drawing flag: one quad over the destination (else tiled)
    kPieceRotate = 2,   // drawing flag: turned by 90 degrees
    kPieceMirrorX = 4,  // drawing flag: mirrored left to right
    kPieceMirrorY = 8,  // drawing flag: mirrored top to bottom
    kPieceRotated = 16, // piece flag: stored turned in its page
};

class TexturePack {
  public:
    ~TexturePack(); // deletes the page textures (needs the context if they were built)

    std::vector<TexturePiece> pieces;
    std::vector<TexturePage> pages;
    bool built = false;

    const TexturePiece* findPiece(uint32_t id) const;
};

// Parses a pack from memory; on failure returns null and sets error ("'name': ...").
std::unique_ptr<TexturePack> readTexturePack(const uint8_t* data, size_t size,
                                             const std::string& name, std::string& error);
std::unique_ptr<TexturePack> loadTexturePack(const std::string& path, std::string& error);
// Serialises the pieces (with their pixels) in file order.
std::vector<uint8_t> writeTexturePack(const std::vector<TexturePiece>& pieces);

// Places every piece into pages (no OpenGL); maxSide is min(1024, GL_MAX_TEXTURE_SIZE).
// Fills the pages' sizes and the pieces' page positions; returns the page pixel buffers
// (RGBA, cleared to transparent black) without freeing the pieces' pixels.
std::vector<std::vector<uint8_t>> layoutPages(TexturePack& pack, int32_t maxSide);
// layoutPages, then uploads every page as a GL_NEAREST, clamped RGBA texture and frees
// the pixel buffers. Needs the OpenGL context.
void buildPages(TexturePack& pack);

// The piece draw queue (64 entries); queueing into a full queue flushes it first.
void queuePiece(const TexturePack& pack, const TexturePiece& piece, int32_t x, int32_t y,
                int32_t width, int32_t height, uint16_t flags);
void queuePieceRect(const TexturePack& pack, const TexturePiece& piece, int32_t sx, int32_t sy,
                    int32_t sw, int32_t sh, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint16_t flags);
void flushPieces(bool sortByPage);
// Page binds made by flushes since the last call (tests and the bench count them).
int takePageBindCount();

} // namespace kel
