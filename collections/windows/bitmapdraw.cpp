/*
 * Draws collection bitmaps through one shared texture, tile by tile. bitmapTileRgba turns a
 * rectangle of a bitmap's first level into RGBA: a paletted pixel takes its palette colour, a
 * greyscale pixel takes an inverted grey, and 4-byte pixels are copied. drawTiles walks the bitmap
 * in tiles of at most kBitmapTileSize square. For each tile it converts it, optionally recolours
 * it as a silhouette, uploads it into the texture's corner and draws it scaled and mirrored into
 * the target rectangle. Each tile must be drawn before the next upload overwrites the texture.
 * fitBitmapRect works out the centred, aspect-kept target rectangle that callers pass in.
 */
#include "collections/windows/bitmapdraw.h"

#include <algorithm>

#include "collections/huechange.h"
#include "ui/gl.h"
#include "ui/graphics.h"

namespace kel {

bool bitmapTileRgba(const CollectionBitmap& bitmap, const std::array<uint8_t, 768>& palette,
                    int32_t x, int32_t y, int32_t width, int32_t height,
                    std::vector<uint8_t>& out) {
    out.clear();
    // Tiles from drawTiles always pass the bounds test, so only a pixel size other than 2 or 4 or
    // a short pixel buffer fails here; both hold for every tile of a bitmap alike.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > bitmap.width ||
        y + height > bitmap.height || (bitmap.pixelSize != 2 && bitmap.pixelSize != 4) ||
        bitmap.pixels.size() < bitmap.levelBytes())
        return false;
    // Four bytes per output pixel whatever the source size; e.g. a 64 x 32 tile gives 8192 bytes.
    out.resize(size_t(width) * size_t(height) * 4);
    uint8_t* to = out.data();
    const bool grey = bitmap.flags & kBitmapGreyscale;
    for (int32_t row = 0; row < height; ++row) {
        // The source row starts at pixel (x, y + row) of a row-major buffer; e.g. width 100,
        // pixelSize 2, x 10, y + row 3 gives byte (3 * 100 + 10) * 2 = 620.
        const uint8_t* from =
            bitmap.pixels.data() + (size_t(y + row) * bitmap.width + size_t(x)) * bitmap.pixelSize;
        if (bitmap.pixelSize == 4) {
            // 4-byte pixels are already RGBA, so a whole tile row is copied in one go.
            std::copy(from, from + size_t(width) * 4, to);
            to += size_t(width) * 4;
            continue;
        }
        for (int32_t column = 0; column < width; ++column, from += 2, to += 4) {
            // A 2-byte pixel holds alpha first, then the value: a palette index, or a grey level
            // when the greyscale flag is set.
            const uint8_t alpha = from[0], value = from[1];
            if (grey) {
                // The value is inverted: 0 gives white, 255 black.
                to[0] = to[1] = to[2] = uint8_t(255 - value);
            } else {
                // The palette holds 256 RGB triples, so index value starts at byte value * 3; a
                // uint8_t index never runs past the 768 bytes.
                to[0] = palette[size_t(value) * 3];
                to[1] = palette[size_t(value) * 3 + 1];
                to[2] = palette[size_t(value) * 3 + 2];
            }
            to[3] = alpha;
        }
    }
    return true;
}

Rect fitBitmapRect(int32_t width, int32_t height, const Rect& box) {
    if (width <= 0 || height <= 0 || box.empty())
        return {};
    int32_t w, h;
    if (width > height) {
        w = box.width();
        // The longer side fills the box and the other follows the ratio, at least 1 pixel; e.g. 40
        // x 20 in a 64 x 64 box gives 64 x 32.
        h = std::max<int32_t>(1, int32_t(int64_t(height) * w / width));
    } else {
        h = box.height();
        w = std::max<int32_t>(1, int32_t(int64_t(width) * h / height));
    }
    // The box may be wider than tall (a window): the fitted side must stay inside it.
    if (w > box.width()) {
        // E.g. 40 x 20 in a 100 x 30 box: the first pass gives 100 x 50, which is too tall, so
        // this step gives 60 x 30. The 64-bit products keep large sizes from overflowing.
        h = std::max<int32_t>(1, int32_t(int64_t(h) * box.width() / w));
        w = box.width();
    }
    if (h > box.height()) {
        w = std::max<int32_t>(1, int32_t(int64_t(w) * box.height() / h));
        h = box.height();
    }
    // Centred; e.g. 64 x 32 in a 64 x 64 box starts 16 pixels below the box's top.
    const int32_t left = box.left + (box.width() - w) / 2, top = box.top + (box.height() - h) / 2;
    return rectXYWH(left, top, w, h);
}

namespace {

// Made on first use and kept for the program's life: its name belongs to the one
// OpenGL context, which outlives every window that draws with it.
Texture& sharedTexture() {
    // A function-local static, so the lambda runs once, on first use.
    static Texture* texture = [] {
        auto* t = new Texture();
        t->allocate(kBitmapTileSize, kBitmapTileSize, true);
        return t;
    }();
    return *texture;
}

} // namespace

void drawCollectionBitmap(const Collection& collection, const CollectionBitmap& bitmap,
                          const Rect& rect, uint32_t mirror) {
    // Works out the preview palette on every call; callers that draw many bitmaps use the palette
    // overload instead.
    drawCollectionBitmap(previewPalette(collection), bitmap, rect, mirror);
}

namespace {

struct Silhouette {
    uint8_t red, green, blue, alpha;
};

void drawTiles(const std::array<uint8_t, 768>& palette, const CollectionBitmap& bitmap,
               const Rect& rect, uint32_t mirror, const Silhouette* silhouette) {
    if (rect.empty() || bitmap.width == 0 || bitmap.height == 0)
        return;
    Texture& texture = sharedTexture();
    // Screen pixels per bitmap pixel; e.g. a 64-pixel bitmap in a 128-pixel rect gives 2.
    const float sx = float(rect.width()) / float(bitmap.width);
    const float sy = float(rect.height()) / float(bitmap.height);
    std::vector<uint8_t> rgba;
    // White, so the tiles keep their own colours instead of taking one left over from earlier
    // drawing.
    glColor4ub(255, 255, 255, 255);
    for (int32_t top = 0; top < bitmap.height; top += kBitmapTileSize) {
        const int32_t th = std::min<int32_t>(kBitmapTileSize, bitmap.height - top);
        for (int32_t left = 0; left < bitmap.width; left += kBitmapTileSize) {
            const int32_t tw = std::min<int32_t>(kBitmapTileSize, bitmap.width - left);
            if (!bitmapTileRgba(bitmap, palette, left, top, tw, th, rgba))
                return;
            if (silhouette)
                for (size_t i = 0; i < rgba.size(); i += 4) {
                    rgba[i] = silhouette->red;
                    rgba[i + 1] = silhouette->green;
                    rgba[i + 2] = silhouette->blue;
                    // Only the opacity survives from the bitmap; e.g. alpha 200 with silhouette
                    // alpha 128 gives 100.
                    rgba[i + 3] = uint8_t(rgba[i + 3] * silhouette->alpha / 255);
                }
            // The upload replaces the previous tile in the shared texture, which is why each tile
            // is drawn right after its own upload.
            texture.upload(0, 0, tw, th, rgba.data());
            // Mirroring maps column x to width - x (row y to height - y).
            float x0 = float(left), x1 = float(left + tw);
            float y0 = float(top), y1 = float(top + th);
            if (mirror & kMirrorHorizontal) {
                // E.g. width 100, tile 0-64: x0 becomes 100 and x1 becomes 36, so the corners come
                // out in reverse order at the mirrored place.
                x0 = float(bitmap.width) - x0;
                x1 = float(bitmap.width) - x1;
            }
            if (mirror & kMirrorVertical) {
                y0 = float(bitmap.height) - y0;
                y1 = float(bitmap.height) - y1;
            }
            // The source rectangle is the uploaded corner only; the rest of the texture may still
            // hold an earlier tile.
            texture.drawTextureQuad(float(rect.left) + x0 * sx, float(rect.top) + y0 * sy,
                                    float(rect.left) + x1 * sx, float(rect.top) + y1 * sy,
                                    {0, 0, tw, th});
        }
    }
}

} // namespace

void drawCollectionBitmap(const std::array<uint8_t, 768>& palette, const CollectionBitmap& bitmap,
                          const Rect& rect, uint32_t mirror) {
    drawTiles(palette, bitmap, rect, mirror, nullptr);
}

void drawCollectionBitmapSilhouette(const CollectionBitmap& bitmap, const Rect& rect,
                                    uint32_t mirror, uint8_t red, uint8_t green, uint8_t blue,
                                    uint8_t alpha) {
    // The palette is never read for the colour: every pixel's RGB is overwritten by the silhouette
    // colour.
    static const std::array<uint8_t, 768> unused{};
    const Silhouette silhouette{red, green, blue, alpha};
    drawTiles(unused, bitmap, rect, mirror, &silhouette);
}

} // namespace kel
