/*
 * Sets up OpenGL for the toolkit. initGraphics looks up optional entry points and asks once about
 * two extensions, whose answers are cached in flags that start at -1. Each widget draw is
 * bracketed by beginDrawRect and endDraw: the first scissors to the visible part within the
 * current clip, sets the viewport over the whole rectangle in device pixels, loads a 2D or
 * perspective projection and pushes a set-up record and a shrunk flag, and the second pops them. A
 * false return from beginDrawRect pushes nothing, so endDraw belongs only after a true one.
 * Texture wraps one texture name and falls back to power-of-two mipmaps when the driver lacks
 * non-power-of-two support.
 */
#include "ui/graphics.h"

#include "ui/gl.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/scale.h"
#include "ui/toolkitstate.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace kel {

namespace {

GraphicsCaps gCaps;
// -1 means not yet asked; the queries then store 1 or 0, and overrideNonPowerOfTwo can set any
// value directly.
int gNpot = -1, gAniso = -1;
int gDrawDepth = 0;
// The set-ups begun and not yet ended: the screen rectangle and the pixels drawn into it.
struct DrawSetUp {
    Rect screen;
    int32_t width, height;
    bool perspective;
};
std::vector<DrawSetUp> gSetUps;
// Per nesting level of beginDrawRect: whether that set-up shrinks what it draws.
constexpr int kMaxDrawDepth = 32;
// Levels past kMaxDrawDepth are still counted in gDrawDepth but record nothing here, and
// drawingShrunk answers false for them.
bool gShrunk[kMaxDrawDepth] = {};

// The extension string is space-separated, so a hit counts only when bounded by the start, a space
// or the end on both sides; a name that is only the prefix of a longer one is skipped, and the
// search resumes after it.
bool hasExtension(const char* name) {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all)
        return false;
    const size_t n = std::strlen(name);
    for (const char* p = all; (p = std::strstr(p, name)); p += n)
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    return false;
}

bool isPowerOfTwo(int32_t v) {
    return v > 0 && (v & (v - 1)) == 0;
}
// For example, 100 gives 128 and 128 stays 128; zero or a negative value gives 1.
int32_t nextPowerOfTwo(int32_t v) {
    int32_t p = 1;
    while (p < v)
        p *= 2;
    return p;
}

} // namespace

void initGraphics() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without the hook all three pointers stay null, and beginDrawRect checks addSwapHintRect
    // before calling it.
    if (uiHooks().procAddress) {
        gCaps.multiTexCoord2f = reinterpret_cast<void (*)(unsigned, float, float)>(
            uiHooks().procAddress("glMultiTexCoord2f"));
        gCaps.activeTexture =
            reinterpret_cast<void (*)(unsigned)>(uiHooks().procAddress("glActiveTexture"));
        gCaps.addSwapHintRect = reinterpret_cast<void (*)(int, int, int, int)>(
            uiHooks().procAddress("glAddSwapHintRectWIN"));
    }
    // Called only for the side effect of caching both answers while the context is current.
    hasNonPowerOfTwo();
    hasAnisotropic();
}

const GraphicsCaps& graphicsCaps() {
    return gCaps;
}

bool hasNonPowerOfTwo() {
    if (gNpot < 0)
        gNpot = hasExtension("GL_ARB_texture_non_power_of_two") ? 1 : 0;
    return gNpot == 1;
}

void overrideNonPowerOfTwo(int value) {
    gNpot = value;
}

bool hasAnisotropic() {
    if (gAniso < 0)
        gAniso = hasExtension("GL_EXT_texture_filter_anisotropic") ? 1 : 0;
    return gAniso == 1;
}

void setDefaultGlState() {
    glEnable(GL_DEPTH_TEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    applyScaledLineWidth();
}

void applyScaledLineWidth() {
    // Lines and points one unit wide, as thick as everything else at this scale.
    glLineWidth(float(interfaceScale()));
    glPointSize(float(interfaceScale()));
}

bool beginDrawRect(const Rect& r, bool perspective, int32_t width, int32_t height) {
    if (r.empty())
        return false;
    ToolkitState& tk = toolkit();
    const Rect visible = r.intersected(currentClip());
    if (visible.empty())
        return false;
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // w and h are the pixels drawn into; when they exceed the screen rectangle, the projection
    // squeezes them into it and this level is marked shrunk.
    const double w = width > 0 ? width : r.width(), h = height > 0 ? height : r.height();
    if (gDrawDepth < kMaxDrawDepth)
        gShrunk[gDrawDepth] = r.width() < w || r.height() < h;
    ++gDrawDepth;
    // The stored size uses the same defaults as w and h, so currentDrawSetUp reports exactly what
    // the projection counts in.
    gSetUps.push_back(
        {r, width > 0 ? width : r.width(), height > 0 ? height : r.height(), perspective});
    // Units become device pixels here and only here: the viewport covers the rectangle's
    // device pixels, while the projection below keeps counting in units.
    const int32_t sh = tk.screenHeight, s = interfaceScale();
    // glScissor and glViewport take their lower-left corner in rows counted from the bottom of the
    // window, hence the conversion of the bottom edge.
    const int32_t clipBottom = deviceRowFromBottom(visible.bottom, sh);
    // The scissor covers only the visible part, while the viewport below covers the whole
    // rectangle, so coordinates inside stay the same when the rectangle is partly clipped.
    glScissor(visible.left * s, clipBottom, visible.width() * s, visible.height() * s);
    if (tk.vendorIntel && gCaps.addSwapHintRect)
        gCaps.addSwapHintRect(visible.left * s, clipBottom, visible.width() * s,
                              visible.height() * s);
    glViewport(r.left * s, deviceRowFromBottom(r.bottom, sh), r.width() * s, r.height() * s);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (!perspective) {
        // Bottom and top are swapped so that y grows downwards from (0, 0) at the top-left; depth
        // writes and tests are off for flat drawing.
        glOrtho(0, w, h, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
    } else {
        const double nearPlane = 0.1, farPlane = 10000, fov = 45.0;
        // Half the near plane's height for a 45 degree vertical field: tan(22.5°) × 0.1 ≈ 0.0414;
        // the half-width follows from the aspect w / h.
        const double hh = std::tan(fov * M_PI / 360.0) * nearPlane;
        const double hw = hh * w / h;
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        // With the scissor test on, as setDefaultGlState leaves it, only this rectangle's depth is
        // cleared.
        glClear(GL_DEPTH_BUFFER_BIT);
        glFrustum(-hw, hw, -hh, hh, nearPlane, farPlane);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    return true;
}

bool drawingShrunk() {
    return gDrawDepth > 0 && gDrawDepth <= kMaxDrawDepth && gShrunk[gDrawDepth - 1];
}

// Does nothing when no set-up is open; otherwise pops both matrices and leaves depth writes off,
// whichever kind of set-up it was.
void endDraw() {
    if (gDrawDepth <= 0)
        return;
    --gDrawDepth;
    if (!gSetUps.empty())
        gSetUps.pop_back();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDepthMask(GL_FALSE);
}

bool currentDrawSetUp(Rect& screen, int32_t& width, int32_t& height) {
    if (gSetUps.empty() || gSetUps.back().perspective)
        return false;
    screen = gSetUps.back().screen;
    width = gSetUps.back().width;
    height = gSetUps.back().height;
    return true;
}

// Three quads in the current set-up's units: the right strip starts size / 2 down and the bottom
// strip starts size / 2 in, each fading from alpha 0.30 at the box edge to 0 at its far edge.
// Texturing stays disabled afterwards, and the colour is reset to opaque white.
void drawShadow(int32_t width, int32_t height, int32_t size) {
    glDisable(GL_TEXTURE_2D);
    const float a = 0.30f;
    glBegin(GL_QUADS);
    // Right strip, fading to the right.
    glColor4f(0, 0, 0, a);
    glVertex2f(float(width), float(size / 2));
    glColor4f(0, 0, 0, 0);
    glVertex2f(float(width + size), float(size));
    glVertex2f(float(width + size), float(height));
    glColor4f(0, 0, 0, a);
    glVertex2f(float(width), float(height));
    // Bottom strip, fading downwards.
    glColor4f(0, 0, 0, a);
    glVertex2f(float(size / 2), float(height));
    glVertex2f(float(width), float(height));
    glColor4f(0, 0, 0, 0);
    glVertex2f(float(width), float(height + size));
    glVertex2f(float(size), float(height + size));
    // Corner.
    glColor4f(0, 0, 0, a);
    glVertex2f(float(width), float(height));
    glColor4f(0, 0, 0, 0);
    glVertex2f(float(width + size), float(height));
    glVertex2f(float(width + size), float(height + size));
    glVertex2f(float(width), float(height + size));
    glEnd();
    glColor4f(1, 1, 1, 1);
}

void Texture::setImage(const void* pixels, Format format, int32_t w, int32_t h, bool mipmaps,
                       bool anisotropic) {
    // Any earlier texture is released first, so calling this again frees the old name.
    release();
    width = w;
    height = h;
    owned = true;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Alignment 1 with a row length of w: the pixel rows are read as tightly packed rows of w
    // pixels in the given format.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    GLuint n = 0;
    glGenTextures(1, &n);
    name = n;
    glBindTexture(GL_TEXTURE_2D, n);
    GLint components = 4;
    GLenum glFormat = GL_RGBA;
    switch (format) {
    case kAlpha:
        // For kAlpha the internal format is the GL_ALPHA enum itself rather than a component
        // count.
        components = GL_ALPHA;
        glFormat = GL_ALPHA;
        break;
    case kRgb:
        components = 3;
        glFormat = GL_RGB;
        break;
    case kBgr:
        components = 3;
        glFormat = GL_BGR;
        break;
    case kRgba:
        glFormat = GL_RGBA;
        break;
    case kBgra:
        glFormat = GL_BGRA;
        break;
    }
    // Rescaled only when a side is not a power of two and the driver lacks support, for example
    // 300 x 200 on such a driver.
    rescaled = (!isPowerOfTwo(w) || !isPowerOfTwo(h)) && !hasNonPowerOfTwo();
    GLint minFilter = GL_LINEAR;
    if (mipmaps) {
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
        if (!rescaled)
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    } else if (rescaled) {
        minFilter = GL_LINEAR_MIPMAP_LINEAR;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (anisotropic && hasAnisotropic()) {
        GLfloat most = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, most);
    }
    if (rescaled) {
        if (pixels)
            gluBuild2DMipmaps(GL_TEXTURE_2D, components, w, h, glFormat, GL_UNSIGNED_BYTE, pixels);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, components, nextPowerOfTwo(w), nextPowerOfTwo(h), 0,
                         glFormat, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, components, w, h, 0, glFormat, GL_UNSIGNED_BYTE, pixels);
    }
    // The row length goes back to 0, so later uploads read rows at their own width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void Texture::allocate(int32_t w, int32_t h, bool nearest) {
    release();
    width = w;
    height = h;
    owned = true;
    rescaled = false;
    GLuint n = 0;
    glGenTextures(1, &n);
    name = n;
    glBindTexture(GL_TEXTURE_2D, n);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

void Texture::upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* rgba) {
    if (!name || w <= 0 || h <= 0)
        return;
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A row length of 0 with alignment 1 makes the rows exactly w pixels, unlike the row length
    // setImage sets.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void Texture::bind() const {
    glBindTexture(GL_TEXTURE_2D, name);
}

void Texture::drawTexture(const Rect& d, const Rect& s) const {
    if (!name || width <= 0 || height <= 0)
        return;
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
    glEnable(GL_TEXTURE_2D);
    bind();
    // Enlarged by a whole number of device pixels per texel (an image at 100 % at the
    // interface scale 2, or a zoom step): each texel a sharp square, as the image is.
    const int32_t scale = interfaceScale();
    // whole when the texels are enlarged by a whole number of device pixels in both directions: a
    // 64 x 64 source into a 64 x 64 destination at scale 2 gives 128 % 64 == 0 and 128 > 64, while
    // at scale 1 the last test fails. Shrunk set-ups are excluded.
    const bool whole = s.width() > 0 && s.height() > 0 && !drawingShrunk() &&
                       (d.width() * scale) % s.width() == 0 &&
                       (d.height() * scale) % s.height() == 0 && d.width() * scale > s.width();
    GLint magnification = GL_LINEAR;
    if (whole) {
        // The texture's own magnification filter is read before switching to nearest and put back
        // after the quad, so the change lasts only for this draw.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magnification);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // Texture coordinates divide by the requested width and height, not by any power-of-two size
    // allocated for a rescaled texture.
    const float u0 = float(s.left) / float(width), u1 = float(s.right) / float(width);
    const float v0 = float(s.top) / float(height), v1 = float(s.bottom) / float(height);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex2f(float(d.left), float(d.top));
    glTexCoord2f(u1, v0);
    glVertex2f(float(d.right), float(d.top));
    glTexCoord2f(u1, v1);
    glVertex2f(float(d.right), float(d.bottom));
    glTexCoord2f(u0, v1);
    glVertex2f(float(d.left), float(d.bottom));
    glEnd();
    if (whole)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnification);
    glPopAttrib();
}

void Texture::drawTextureQuad(float x0, float y0, float x1, float y1, const Rect& s) const {
    if (!name || width <= 0 || height <= 0)
        return;
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT);
    glEnable(GL_TEXTURE_2D);
    bind();
    const float u0 = float(s.left) / float(width), u1 = float(s.right) / float(width);
    const float v0 = float(s.top) / float(height), v1 = float(s.bottom) / float(height);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex2f(x0, y0);
    glTexCoord2f(u1, v0);
    glVertex2f(x1, y0);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glTexCoord2f(u0, v1);
    glVertex2f(x0, y1);
    glEnd();
    glPopAttrib();
}

void Texture::release() {
    // Only an owned name is deleted; a borrowed one is just forgotten. Either way the object ends
    // empty and not owned.
    if (name && owned) {
        GLuint n = name;
        glDeleteTextures(1, &n);
    }
    name = 0;
    owned = false;
}

} // namespace kel
