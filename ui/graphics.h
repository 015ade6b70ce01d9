// Graphics start-up (extension entry points and queries), the per-widget drawing
// set-up, and texture objects for images. Everything here needs the OpenGL context.
#pragma once

#include "ui/geometry.h"

#include <cstdint>

namespace kel {

struct GraphicsCaps {
    void (*multiTexCoord2f)(unsigned target, float s, float t) = nullptr;
    void (*activeTexture)(unsigned texture) = nullptr;
    void (*addSwapHintRect)(int x, int y, int width, int height) = nullptr;
};

// Clears to black, looks up the entry points through the procAddress hook and asks
// for the two extensions once. The caller swaps after it (the platform owns swaps).
void initGraphics();
const GraphicsCaps& graphicsCaps();
// Each query is made once and remembered.
bool hasNonPowerOfTwo();
bool hasAnisotropic();
// Tests: answer the non-power-of-two question with value (0 or 1) instead of asking.
void overrideNonPowerOfTwo(int value);
// The OpenGL state the toolkit expects (depth test, blending, hints).
void setDefaultGlState();
// Line and point widths of one unit at the interface scale (setDefaultGlState does it;
// call again after the scale changed).
void applyScaledLineWidth();

// The drawing set-up for a screen rectangle: scissor to it within the current clip,
// viewport to it, 2D pixels with (0, 0) at its top-left (or a 3D frustum with the
// toolkit's perspective). Pushes both matrices; false (and nothing pushed) when the
// rectangle is empty or outside the clip.
bool beginDrawRect(const Rect& screen, bool perspective = false, int32_t width = -1,
                   int32_t height = -1);
void endDraw();
// The 2D set-up in force: its screen rectangle and the pixels drawn into it (the same
// size, except in the window overview); false when none is, or it is a 3D one.
bool currentDrawSetUp(Rect& screen, int32_t& width, int32_t& height);
// Whether the innermost drawing set-up draws a width x height area into a smaller screen
// rectangle (the window overview): pixels then cover more than one texel each.
bool drawingShrunk();

// A soft drop shadow of size pixels to the right of and below a width x height box,
// in the set-up of beginDrawRect over the box plus the shadow.
void drawShadow(int32_t width, int32_t height, int32_t size);

// An OpenGL texture for an image (editors, the splash).
class Texture {
  public:
    enum Format { kAlpha, kRgb, kBgr, kRgba, kBgra };
    Texture() = default;
    ~Texture() { release(); }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    void setImage(const void* pixels, Format format, int32_t width, int32_t height, bool mipmaps,
                  bool anisotropic);
    // An RGBA texture of width x height with undefined texels, filled later piece by
    // piece with upload. nearest: each texel drawn as a sharp square when enlarged
    // (pixel art), instead of blended with its neighbours. The sides should be powers of
    // two, so that no rescaling is needed.
    void allocate(int32_t width, int32_t height, bool nearest);
    // Replaces the texels of the rectangle (x, y, width, height) with tightly packed RGBA
    // pixels.
    void upload(int32_t x, int32_t y, int32_t width, int32_t height, const void* rgba);
    void bind() const;
    // Draws the source rectangle (texels) of the texture into the destination.
    void drawTexture(const Rect& destination, const Rect& source) const;
    // Draws the source rectangle into the quad from (x0, y0) to (x1, y1); x1 < x0 or
    // y1 < y0 draws it mirrored.
    void drawTextureQuad(float x0, float y0, float x1, float y1, const Rect& source) const;
    void release();

    uint32_t name = 0;
    int32_t width = 0, height = 0;
    bool owned = false;
    bool rescaled = false; // held at powers of two; texture coordinates stay relative
};

} // namespace kel
