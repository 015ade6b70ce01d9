/*
 * Reads and writes the pack's byte format, lays its pieces out in pages, uploads those pages as
 * OpenGL textures and draws pieces through a 64-entry queue. readTexturePack checks the piece
 * count against the bytes left before it reserves anything, then checks each record and its
 * pixels; writeTexturePack writes the same layout back. buildPages needs layoutPages to have set
 * each piece's page and position first, and it frees the pieces' pixels afterwards. queuePieceRect
 * fills gQueue, and flushPieces draws it, binding a page texture only when the page changes and
 * counting those binds in gBinds until takePageBindCount reads them. The queue and the bind count
 * are shared by every pack.
 */
#include "ui/texturepack.h"

#include "base/bytereader.h"
#include "base/fileutil.h"
#include "base/log.h"
#include "base/wording.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/packer.h"

#include <algorithm>
#include <cstring>

namespace kel {

namespace {

// Record bytes before the pixels: 12 ignored + 2 width + 2 height + 8 ignored + 4 id. Used only as
// the least that each piece needs, because its pixels come on top.
constexpr size_t kPieceRecordSize = 28;
// Caps keep a corrupt count from asking for absurd memory before the data runs out.
constexpr uint32_t kMaxPieces = 65536;

// One draw request: source rectangle (sx, sy, sw, sh) in piece pixels, destination rectangle,
// drawing flags. It keeps pointers, so the pack and piece must outlive the flush.
struct QueuedPiece {
    const TexturePack* pack;
    const TexturePiece* piece;
    int32_t sx, sy, sw, sh;
    int32_t x, y, width, height;
    uint16_t flags;
};

// Entries [0, gQueueCount) are pending; queuePieceRect flushes before the count would pass 64.
QueuedPiece gQueue[64];
int gQueueCount = 0;
// Binds made since the last takePageBindCount.
int gBinds = 0;

} // namespace

// Only nonzero names are deleted, so a pack that was never built makes no OpenGL call here.
TexturePack::~TexturePack() {
    for (TexturePage& page : pages)
        if (page.texture) {
            GLuint name = page.texture;
            glDeleteTextures(1, &name);
        }
}

// Linear search; with duplicate ids the first piece in file order wins, and null means absent.
const TexturePiece* TexturePack::findPiece(uint32_t id) const {
    for (const TexturePiece& p : pieces)
        if (p.id == id)
            return &p;
    return nullptr;
}

std::unique_ptr<TexturePack> readTexturePack(const uint8_t* data, size_t size,
                                             const std::string& name, std::string& error) {
    ByteReader in(data, size);
    uint32_t count = 0;
    if (!in.le32(count)) {
        error = "'" + name + "': The texture pack is truncated (no piece count).";
        return nullptr;
    }
    // The product is taken in 64 bits so it cannot wrap. For example, 100 bytes left and a count
    // of 4 needs at least 112, so the pack is refused. A count of 0 gives an empty pack.
    if (count > kMaxPieces || uint64_t(count) * kPieceRecordSize > in.remaining()) {
        error = "'" + name + "': The texture pack is truncated or corrupt (" +
                countText(count, "piece does", "pieces do") + " not fit in the file).";
        return nullptr;
    }
    auto pack = std::make_unique<TexturePack>();
    pack->pieces.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        TexturePiece piece;
        uint16_t w = 0, h = 0;
        uint32_t id = 0;
        // Follows the record layout: skip 12, width, height, skip 8, id.
        if (!in.skip(12) || !in.le16(w) || !in.le16(h) || !in.skip(8) || !in.le32(id)) {
            error = "'" + name + "': The texture pack is truncated in the record of piece " +
                    std::to_string(i) + ".";
            return nullptr;
        }
        // In 64 bits, 65535 by 65535 by 4 (about 17 billion) still fits. A null from take is
        // reported as truncation. Bytes after the last piece are never read.
        const uint64_t bytes = uint64_t(w) * h * 4;
        const uint8_t* pixels = in.take(bytes);
        if (!pixels) {
            error = "'" + name + "': The texture pack is truncated in the pixels of piece " +
                    std::to_string(i) + " (" + std::to_string(w) + " by " + std::to_string(h) +
                    ").";
            return nullptr;
        }
        piece.id = id;
        piece.width = w;
        piece.height = h;
        piece.pixels.assign(pixels, pixels + bytes);
        pack->pieces.push_back(std::move(piece));
    }
    return pack;
}

std::unique_ptr<TexturePack> loadTexturePack(const std::string& path, std::string& error) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        error = "'" + path + "': The texture pack cannot be read.";
        return nullptr;
    }
    return readTexturePack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path,
                           error);
}

// Pixels shorter than width * height * 4 are padded with zeros and longer ones are cut, so a built
// pack, whose pixels were freed, writes all-zero pictures.
std::vector<uint8_t> writeTexturePack(const std::vector<TexturePiece>& pieces) {
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) { appendLe32(out, v); };
    auto put16 = [&](uint16_t v) { appendLe16(out, v); };
    put32(uint32_t(pieces.size()));
    for (const TexturePiece& p : pieces) {
        out.insert(out.end(), 12, 0);
        put16(p.width);
        put16(p.height);
        out.insert(out.end(), 8, 0);
        put32(p.id);
        const size_t bytes = size_t(p.width) * p.height * 4;
        if (p.pixels.size() >= bytes)
            out.insert(out.end(), p.pixels.begin(), p.pixels.begin() + bytes);
        else
            out.resize(out.size() + bytes, 0);
    }
    return out;
}

std::vector<std::vector<uint8_t>> layoutPages(TexturePack& pack, int32_t maxSide) {
    std::vector<PackSize> sizes;
    sizes.reserve(pack.pieces.size());
    // Sizes go in piece order so that placed.places[i] belongs to pieces[i].
    for (const TexturePiece& p : pack.pieces)
        sizes.push_back({p.width, p.height});
    PackResult placed = packPages(sizes, maxSide, "texture pack");
    pack.pages.clear();
    std::vector<std::vector<uint8_t>> buffers;
    for (const PackedPage& pg : placed.pages) {
        // New pages start with texture name 0; buildPages fills them in.
        pack.pages.push_back({pg.width, pg.height, 0});
        buffers.emplace_back(size_t(pg.width) * pg.height * 4, 0);
    }
    for (size_t i = 0; i < pack.pieces.size(); ++i) {
        TexturePiece& p = pack.pieces[i];
        p.page = placed.places[i].page;
        p.x = placed.places[i].x;
        p.y = placed.places[i].y;
        // The flags are cleared, so kPieceRotated is never set here and every piece is copied
        // unturned.
        p.flags = 0;
        // Unplaced pieces (page < 0) and empty ones get no pixels copied.
        if (p.page < 0 || p.width == 0 || p.height == 0)
            continue;
        std::vector<uint8_t>& buf = buffers[size_t(p.page)];
        const size_t pageWidth = size_t(pack.pages[size_t(p.page)].width);
        // Row by row into the page. For a 256-wide page, a piece at (10, 2) and row 1 starts at
        // byte ((3 * 256) + 10) * 4 = 3112.
        for (size_t row = 0; row < p.height; ++row)
            std::memcpy(&buf[((p.y + row) * pageWidth + p.x) * 4], &p.pixels[row * p.width * 4],
                        size_t(p.width) * 4);
    }
    return buffers;
}

void buildPages(TexturePack& pack) {
    // The 1024 stays if the query writes nothing. The side is then min(1024, max(reported, 64)):
    // 512 gives 512, 4096 gives 1024 and 0 gives 64.
    GLint maxTexture = 1024;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    std::vector<std::vector<uint8_t>> buffers =
        layoutPages(pack, std::min<int32_t>(1024, std::max<GLint>(maxTexture, 64)));
    // The page buffers are tightly packed RGBA rows, read exactly as laid out.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (size_t i = 0; i < pack.pages.size(); ++i) {
        TexturePage& page = pack.pages[i];
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, page.width, page.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, buffers[i].data());
        page.texture = name;
    }
    // Swapping with an empty vector releases the capacity, which clear() would keep.
    for (TexturePiece& p : pack.pieces)
        std::vector<uint8_t>().swap(p.pixels);
    pack.built = true;
}

namespace {

// One textured quad: destination (x, y, w, h) from the source sub-rectangle of the piece
// (in piece pixels), mirrored or turned as the flags ask.
void emitQuad(const QueuedPiece& q, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH,
              int32_t x, int32_t y, int32_t w, int32_t h) {
    // Dividing by the page size turns pixel positions into 0..1 texture coordinates. On a 256-wide
    // page, a piece at x 10 with a 16-pixel source gives u 10/256..26/256 at full size, and
    // 10.5/256..25.5/256 when shrunk.
    const TexturePage& page = q.pack->pages[size_t(q.piece->page)];
    const float pw = float(page.width), ph = float(page.height);
    // Shrunk (the window overview), a pixel's centre may fall on the piece's very edge and
    // take the texel of the piece beside it in the page: a stray line. Half a texel in
    // from each edge every sample stays inside the piece. At full size the pixel centres
    // meet the texel centres, so the inset changes nothing there and is left out.
    const float inset = drawingShrunk() ? 0.5f : 0.0f;
    const float left = float(q.piece->x + srcX), top = float(q.piece->y + srcY);
    // Capped at half the source so the edges cannot cross: a 1-pixel source samples its centre, u0
    // == u1.
    const float insetX = std::min(inset, float(srcW) / 2),
                insetY = std::min(inset, float(srcH) / 2);
    float u0 = (left + insetX) / pw, u1 = (left + float(srcW) - insetX) / pw;
    float v0 = (top + insetY) / ph, v1 = (top + float(srcH) - insetY) / ph;
    if (q.flags & kPieceMirrorX)
        std::swap(u0, u1);
    if (q.flags & kPieceMirrorY)
        std::swap(v0, v1);
    // Corners top-left, top-right, bottom-right, bottom-left of the destination.
    float u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
    if (q.flags & kPieceRotate) {
        // Turn a quarter clockwise: the destination's top-left shows the source's bottom-left.
        float ru[4] = {u[3], u[0], u[1], u[2]}, rv[4] = {v[3], v[0], v[1], v[2]};
        std::copy(ru, ru + 4, u);
        std::copy(rv, rv + 4, v);
    }
    // Screen corners in the same order as u and v.
    const float X[4] = {float(x), float(x + w), float(x + w), float(x)};
    const float Y[4] = {float(y), float(y), float(y + h), float(y + h)};
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(u[i], v[i]);
        glVertex2f(X[i], Y[i]);
    }
}

void drawEntry(const QueuedPiece& q) {
    // An empty destination or source draws nothing.
    if (q.width <= 0 || q.height <= 0 || q.sw <= 0 || q.sh <= 0)
        return;
    // One glBegin per entry, because binds in flushPieces must happen outside glBegin/glEnd.
    glBegin(GL_QUADS);
    if (q.flags & kPieceStretch) {
        emitQuad(q, q.sx, q.sy, q.sw, q.sh, q.x, q.y, q.width, q.height);
    } else {
        const bool turned = q.flags & kPieceRotate;
        // A turned tile is sh wide on screen. For a turned 16x8 source in 20x20, tiles are 8 wide
        // and 16 high, giving columns at 0, 8 and 16 (width 4) and rows at 0 and 16 (height 4).
        const int32_t tileW = turned ? q.sh : q.sw, tileH = turned ? q.sw : q.sh;
        for (int32_t ty = 0; ty < q.height; ty += tileH) {
            const int32_t h = std::min(tileH, q.height - ty);
            for (int32_t tx = 0; tx < q.width; tx += tileW) {
                const int32_t w = std::min(tileW, q.width - tx);
                // The cut-off part of a tile keeps its top-left corner.
                if (turned)
                    emitQuad(q, q.sx, q.sy, h, w, q.x + tx, q.y + ty, w, h);
                else
                    emitQuad(q, q.sx, q.sy, w, h, q.x + tx, q.y + ty, w, h);
            }
        }
    }
    glEnd();
}

} // namespace

void queuePieceRect(const TexturePack& pack, const TexturePiece& piece, int32_t sx, int32_t sy,
                    int32_t sw, int32_t sh, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint16_t flags) {
    // Pieces without a valid page are dropped silently.
    if (piece.page < 0 || size_t(piece.page) >= pack.pages.size())
        return;
    if (gQueueCount == 64)
        flushPieces(true);
    // For a piece stored turned in its page, the source size swaps and the rotate flag toggles, so
    // a requested turn and a stored turn cancel. sx and sy are not swapped.
    if (piece.flags & kPieceRotated) {
        std::swap(sw, sh);
        flags ^= kPieceRotate;
    }
    gQueue[gQueueCount++] = {&pack, &piece, sx, sy, sw, sh, x, y, width, height, flags};
}

void queuePiece(const TexturePack& pack, const TexturePiece& piece, int32_t x, int32_t y,
                int32_t width, int32_t height, uint16_t flags) {
    queuePieceRect(pack, piece, 0, 0, piece.width, piece.height, x, y, width, height, flags);
}

void flushPieces(bool sortByPage) {
    if (gQueueCount == 0)
        return;
    // Restores the texture binding and the GL_TEXTURE_2D enable after drawing.
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
    glEnable(GL_TEXTURE_2D);
    // Groups entries by pack and then page. The stable sort keeps queue order within a group, but
    // entries in different groups may be drawn in a different order than they were queued.
    if (sortByPage)
        std::stable_sort(gQueue, gQueue + gQueueCount,
                         [](const QueuedPiece& a, const QueuedPiece& b) {
                             if (a.pack != b.pack)
                                 return a.pack < b.pack;
                             return a.piece->page < b.piece->page;
                         });
    // Texture names from glGenTextures are nonzero, so the first built page always binds.
    GLuint bound = 0;
    for (int i = 0; i < gQueueCount; ++i) {
        const QueuedPiece& q = gQueue[i];
        const GLuint name = q.pack->pages[size_t(q.piece->page)].texture;
        if (name != bound) {
            glBindTexture(GL_TEXTURE_2D, name);
            bound = name;
            ++gBinds;
        }
        drawEntry(q);
    }
    gQueueCount = 0;
    glPopAttrib();
}

// Returns the count and resets it, so each call covers only the flushes since the last one.
int takePageBindCount() {
    const int n = gBinds;
    gBinds = 0;
    return n;
}

} // namespace kel
