// Drawing the bitmaps of a collection on screen: the grid's thumbnails, the bitmap
// windows and (later) the sequence viewer all go through drawCollectionBitmap.
//
// Every bitmap is drawn through one shared 512 x 512 RGBA texture with nearest-neighbour
// filtering (sprites stay sharp when enlarged), in tiles of at most 512 x 512 pixels that
// are converted and uploaded into the texture's corner just before they are drawn. So no
// texture is kept per bitmap, and a bitmap edited or deleted leaves nothing stale behind.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "collections/collection.h"
#include "ui/geometry.h"

namespace kel {

constexpr int32_t kBitmapTileSize = 512;

// Mirror bits of drawCollectionBitmap.
enum : uint32_t { kMirrorHorizontal = 1, kMirrorVertical = 2 };

// The RGBA pixels of the tile (x, y, width, height) of the bitmap's first level: a
// paletted pixel gives (palette colour of its index, its alpha); a greyscale pixel grey
// 255 - value with its alpha (shadows are dark where the value is high); a true-colour
// pixel is copied. False (out empty) when the tile lies outside the bitmap or the bitmap
// holds fewer bytes than its size says.
bool bitmapTileRgba(const CollectionBitmap& bitmap, const std::array<uint8_t, 768>& palette,
                    int32_t x, int32_t y, int32_t width, int32_t height, std::vector<uint8_t>& out);

// The rectangle a bitmap of width x height takes when fitted into box keeping its aspect
// ratio (the longer side fills the box), centred; small bitmaps are enlarged.
Rect fitBitmapRect(int32_t width, int32_t height, const Rect& box);

// Draws the bitmap into rect (coordinates of the current drawing set-up, Widget::beginDraw)
// scaled to it, mirrored horizontally (bit 0) and vertically (bit 1), through the
// collection palette with the enabled hue changes applied. Needs the OpenGL context.
void drawCollectionBitmap(const Collection& collection, const CollectionBitmap& bitmap,
                          const Rect& rect, uint32_t mirror);
// The same with the palette already worked out (callers that draw many bitmaps a frame).
void drawCollectionBitmap(const std::array<uint8_t, 768>& palette, const CollectionBitmap& bitmap,
                          const Rect& rect, uint32_t mirror);
// The bitmap's shape in one colour: every pixel (red, green, blue) with its alpha scaled
// by alpha / 255 (the sequence viewer's contrail: white at half opacity).
void drawCollectionBitmapSilhouette(const CollectionBitmap& bitmap, const Rect& rect,
                                    uint32_t mirror, uint8_t red, uint8_t green, uint8_t blue,
                                    uint8_t alpha);

} // namespace kel
