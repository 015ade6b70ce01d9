/*
 * Draws the skin's pieces and the simple shapes that widgets are built from. A Skin is made from a
 * loaded texture pack by indexing its pieces by identifier and noting which pieces are fully
 * opaque. The drawing routines look up the current skin, upload its pages the first time anything
 * draws, queue one or more pieces with placement flags (stretch, rotate, mirror) and flush the
 * queue before returning. Metric queries fall back to fixed sizes when no skin is current, and
 * routines that need a piece draw nothing without it. fillRect, drawOutline and the colour setters
 * work directly on OpenGL state.
 */
#include "ui/skin.h"

#include "ui/font.h"
#include "ui/gl.h"
#include "ui/root.h"
#include "ui/scale.h"

#include <algorithm>

namespace kel {

namespace {

// Every piece-drawing routine goes through here, so the pages are built before the first piece is
// queued; it returns null when no skin is current.
const Skin* skinForDrawing() {
    Skin* s = currentSkin();
    if (s)
        s->ensureBuilt();
    return s;
}

// A missing piece or an empty rectangle is skipped; whether the piece is tiled or stretched over r
// is left to the flags.
void queueTiled(const Skin& s, const TexturePiece* p, const Rect& r, uint16_t flags) {
    if (p && !r.empty())
        queuePiece(*s.pack, *p, r.left, r.top, r.width(), r.height(), flags);
}

} // namespace

void Skin::ensureBuilt() {
    if (pack && !pack->built)
        buildPages(*pack);
}

std::unique_ptr<Skin> createSkin(std::unique_ptr<TexturePack> pack) {
    if (!pack)
        return nullptr;
    auto skin = std::make_unique<Skin>();
    skin->pack = std::move(pack);
    // Only identifiers below kSkinPieceLimit are indexed, and when the pack holds two pieces with
    // one identifier the first one wins.
    for (const TexturePiece& p : skin->pack->pieces)
        if (p.id < kSkinPieceLimit && !skin->pieces[p.id]) {
            skin->pieces[p.id] = &p;
            // A piece counts as opaque only when it has pixels, their bytes come in groups of
            // four, and the last byte of every group is 255; an empty piece is never opaque.
            bool opaque = !p.pixels.empty() && p.pixels.size() % 4 == 0;
            for (size_t i = 3; opaque && i < p.pixels.size(); i += 4)
                opaque = p.pixels[i] == 255;
            skin->opaque[p.id] = opaque;
        }
    return skin;
}

std::unique_ptr<Skin> createSkin(const std::string& path, std::string& error) {
    return createSkin(loadTexturePack(path, error));
}

int32_t borderWidth() {
    int32_t w = 0, h = 0;
    // pieceSize leaves 0 for a missing piece, so a skin without the thick border piece gives 0
    // here, while no skin at all gives 4.
    pieceSize(kSkinThickBorder, w, h);
    return currentSkin() ? h : 4;
}

int32_t thinBorderWidth() {
    int32_t w = 0, h = 0;
    // Same pattern as borderWidth: 0 for a skin that lacks the piece, 1 without a skin.
    pieceSize(kSkinThinBorderOuter, w, h);
    return currentSkin() ? h : 1;
}

int32_t titleBarHeight() {
    return 22;
}

bool pieceOpaque(uint32_t id) {
    const Skin* s = currentSkin();
    return s && id < kSkinPieceLimit && s->opaque[id];
}

void pieceSize(uint32_t id, int32_t& width, int32_t& height) {
    const Skin* s = currentSkin();
    const TexturePiece* p = s ? s->piece(id) : nullptr;
    width = p ? p->width : 0;
    height = p ? p->height : 0;
}

void drawPanel(const Rect& rect) {
    glColor4ub(255, 255, 255, 255);
    drawPieceTiled(kSkinPanel, rect);
}

void drawDarkPanel(const Rect& rect) {
    // The panel is tinted grey through the current colour, then white is restored so that later
    // pieces draw untinted.
    glColor4ub(96, 96, 96, 255);
    drawPieceTiled(kSkinPanel, rect);
    glColor4ub(255, 255, 255, 255);
}

void drawPieceStretched(uint32_t id, const Rect& rect, uint16_t flags) {
    const Skin* s = skinForDrawing();
    if (!s)
        return;
    // The piece is queued and flushed at once; the flags decide stretching, so drawPieceTiled is
    // this call with kPieceStretch cleared.
    queueTiled(*s, s->piece(id), rect, flags);
    flushPieces(true);
}

void drawPieceTiled(uint32_t id, const Rect& rect, uint16_t flags) {
    drawPieceStretched(id, rect, uint16_t(flags & ~kPieceStretch));
}

void drawPieceAt(uint32_t id, int32_t x, int32_t y, uint16_t flags) {
    const Skin* s = skinForDrawing();
    if (!s)
        return;
    const TexturePiece* p = s->piece(id);
    if (!p)
        return;
    // A rotated piece is placed with its width and height swapped; the forced stretch flag makes
    // it cover exactly that natural size once.
    const bool turned = flags & kPieceRotate;
    queuePiece(*s->pack, *p, x, y, turned ? p->height : p->width, turned ? p->width : p->height,
               flags | kPieceStretch);
    flushPieces(true);
}

void drawPieceThreeSlice(uint32_t id, const Rect& r, int32_t cap) {
    const Skin* s = skinForDrawing();
    if (!s || r.empty())
        return;
    const TexturePiece* p = s->piece(id);
    if (!p)
        return;
    // The cap may not exceed half the piece or half the rectangle, so the two caps never overlap.
    // Example: a 40 px wide piece, cap 8 and a rect 100 wide give a 24 px middle source, and the
    // 84 px between the caps takes tiles of 24, 24, 24 and a final 12, each taken from the left of
    // the middle source.
    cap = std::min<int32_t>(cap, std::min<int32_t>(p->width / 2, r.width() / 2));
    const int32_t h = r.height();
    const int32_t mid = p->width - 2 * cap;
    queuePieceRect(*s->pack, *p, 0, 0, cap, p->height, r.left, r.top, cap, h, kPieceStretch);
    // With mid 0 or less (the cap clamped to half the piece) no middle is drawn, only the two
    // caps.
    if (mid > 0)
        for (int32_t x = r.left + cap; x < r.right - cap; x += mid) {
            const int32_t w = std::min(mid, r.right - cap - x);
            queuePieceRect(*s->pack, *p, cap, 0, w, p->height, x, r.top, w, h, kPieceStretch);
        }
    queuePieceRect(*s->pack, *p, p->width - cap, 0, cap, p->height, r.right - cap, r.top, cap, h,
                   kPieceStretch);
    flushPieces(true);
}

void drawBevel(const Rect& r, int mode) {
    const Skin* s = skinForDrawing();
    if (!s || r.empty())
        return;
    const TexturePiece* edge = s->piece(mode ? kSkinBevelEdgeLarge : kSkinBevelEdgeSmall);
    const TexturePiece* corner = s->piece(mode ? kSkinBevelCornerLarge : kSkinBevelCornerSmall);
    if (!edge || !corner)
        return;
    // The corner shrinks to fit half the rectangle each way: a 16 px corner on a 20 by 10 rect
    // gives c = 5, and the edge thickness t is then at most 5.
    const int32_t c = std::min<int32_t>({int32_t(corner->width), r.width() / 2, r.height() / 2});
    const int32_t t = std::min<int32_t>(edge->height, c);
    // The edge piece is the top edge; the others are it mirrored or turned. The corner
    // piece is the top-left corner.
    queuePiece(*s->pack, *edge, r.left + c, r.top, r.width() - 2 * c, t, 0);
    queuePiece(*s->pack, *edge, r.left + c, r.bottom - t, r.width() - 2 * c, t, kPieceMirrorY);
    queuePiece(*s->pack, *edge, r.left, r.top + c, t, r.height() - 2 * c,
               kPieceRotate | kPieceMirrorY);
    queuePiece(*s->pack, *edge, r.right - t, r.top + c, t, r.height() - 2 * c, kPieceRotate);
    queuePiece(*s->pack, *corner, r.left, r.top, c, c, kPieceStretch);
    queuePiece(*s->pack, *corner, r.right - c, r.top, c, c, kPieceStretch | kPieceMirrorX);
    queuePiece(*s->pack, *corner, r.left, r.bottom - c, c, c, kPieceStretch | kPieceMirrorY);
    queuePiece(*s->pack, *corner, r.right - c, r.bottom - c, c, c,
               kPieceStretch | kPieceMirrorX | kPieceMirrorY);
    flushPieces(true);
}

std::string fitTitle(const Font* font, const char* title, int style, int32_t width) {
    std::string text = title ? title : "";
    if (!font || textWidth(font, text.c_str(), style) <= width)
        return text;
    // A trailing '*' is set apart and re-added after the dots. Example: "Report draft*" tries
    // "Report draf...*", then "Report dra...*" and so on until one fits; a space or '|' left at
    // the end after a cut is dropped too.
    const bool marked = !text.empty() && text.back() == '*';
    const std::string tail = marked ? "...*" : "...";
    std::string kept = text.substr(0, text.size() - (marked ? 1 : 0));
    while (!kept.empty()) {
        kept.pop_back();
        // No dangling space before the dots, and no half of a "|x" style code.
        while (!kept.empty() && (kept.back() == ' ' || kept.back() == '|'))
            kept.pop_back();
        const std::string shown = kept + tail;
        if (textWidth(font, shown.c_str(), style) <= width)
            return shown;
    }
    // Not even the bare dots fit, so only the mark, or nothing, is returned.
    return marked ? "*" : "";
}

void drawTitleBar(const Rect& rect, bool active, const char* title, Font* font, int32_t textRight) {
    drawPieceTiled(active ? kSkinTitleActive : kSkinTitleInactive, rect);
    if (title && font) {
        Rect text = rect;
        text.left += 8;
        // The title stops at textRight or at the bar's end, whichever comes first; style 1 is
        // passed to both fitTitle and drawText, so the measuring matches the drawing.
        text.right = std::min(rect.right, textRight);
        if (active)
            glColor4ub(255, 255, 255, 255);
        else
            glColor4ub(200, 204, 212, 255);
        const std::string shown = fitTitle(font, title, 1, text.width());
        drawText(font, shown.c_str(), 1, kTextCentreVertically | kTextShadow, text);
        // White is restored so that later pieces are not tinted by the title colour.
        glColor4ub(255, 255, 255, 255);
    }
}

void fillRect(const Rect& r, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    if (r.empty())
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_TEXTURE_2D);
    // With an opaque colour and the usual alpha blend function, blending would give the plain
    // colour anyway, so it is switched off; glPopAttrib restores it along with texturing and the
    // colour.
    if (alpha == 255) {
        GLint source = 0, destination = 0;
        glGetIntegerv(GL_BLEND_SRC, &source);
        glGetIntegerv(GL_BLEND_DST, &destination);
        if (source == GL_SRC_ALPHA && destination == GL_ONE_MINUS_SRC_ALPHA)
            glDisable(GL_BLEND);
    }
    glColor4ub(red, green, blue, alpha);
    glRecti(r.left, r.top, r.right, r.bottom);
    glPopAttrib();
}

void drawFrame(const Rect& r, int style) {
    if (r.empty())
        return;
    const Skin* s = skinForDrawing();
    switch (style) {
    case 0: {
        // Thin frame: the outer line and, inside it, the inner light line.
        if (!s)
            return;
        const TexturePiece* outer = s->piece(kSkinThinBorderOuter);
        const TexturePiece* inner = s->piece(kSkinThinBorderInner);
        const int32_t t = outer ? outer->height : 1;
        if (outer) {
            queuePiece(*s->pack, *outer, r.left, r.top, r.width(), t, 0);
            queuePiece(*s->pack, *outer, r.left, r.bottom - t, r.width(), t, 0);
            queuePiece(*s->pack, *outer, r.left, r.top, t, r.height(), kPieceRotate);
            queuePiece(*s->pack, *outer, r.right - t, r.top, t, r.height(), kPieceRotate);
        }
        if (inner) {
            const int32_t u = inner->height;
            queuePiece(*s->pack, *inner, r.left + t, r.top + t, r.width() - 2 * t, u, 0);
            queuePiece(*s->pack, *inner, r.left + t, r.top + t, u, r.height() - 2 * t,
                       kPieceRotate);
        }
        flushPieces(true);
        break;
    }
    case 1:
    case 2: {
        // A bar between panes: the border strip with a grip in the middle.
        drawPieceTiled(kSkinThickBorder, r, style == 1 ? kPieceRotate : 0);
        // Style 1 turns the strip for an upright bar between side-by-side panes and uses the
        // side-by-side grip; the grip is centred and drawn only when it fits whole.
        const uint32_t grip = style == 1 ? kSkinSplitterGripH : kSkinSplitterGripV;
        int32_t gw = 0, gh = 0;
        pieceSize(grip, gw, gh);
        if (gw <= r.width() && gh <= r.height())
            drawPieceAt(grip, r.left + (r.width() - gw) / 2, r.top + (r.height() - gh) / 2);
        if (style == 2 && r.height() > 8) {
            // The tab page frame: a raised box outline.
            fillRect({r.left, r.top, r.right, r.top + 1}, 255, 255, 255, 90);
            fillRect({r.left, r.bottom - 1, r.right, r.bottom}, 0, 0, 0, 110);
        }
        break;
    }
    case 3:
        // Dark top and left lines with light bottom and right lines give the sunken look.
        fillRect({r.left, r.top, r.right, r.top + 1}, 0, 0, 0, 120);
        fillRect({r.left, r.top, r.left + 1, r.bottom}, 0, 0, 0, 120);
        fillRect({r.left, r.bottom - 1, r.right, r.bottom}, 255, 255, 255, 110);
        fillRect({r.right - 1, r.top, r.right, r.bottom}, 255, 255, 255, 110);
        break;
    case 4: {
        // Thick window border: the strip on all four sides, light and dark edges.
        const int32_t b = borderWidth();
        // The side strips start and end b inside the top and bottom strips, so the corners are not
        // covered twice; the 1 px dark outline after them is drawn whether or not there is a skin.
        if (s) {
            if (const TexturePiece* p = s->piece(kSkinThickBorder)) {
                queuePiece(*s->pack, *p, r.left, r.top, r.width(), b, 0);
                queuePiece(*s->pack, *p, r.left, r.bottom - b, r.width(), b, 0);
                queuePiece(*s->pack, *p, r.left, r.top + b, b, r.height() - 2 * b, kPieceRotate);
                queuePiece(*s->pack, *p, r.right - b, r.top + b, b, r.height() - 2 * b,
                           kPieceRotate);
                flushPieces(true);
            }
        }
        fillRect({r.left, r.top, r.right, r.top + 1}, 20, 22, 28, 255);
        fillRect({r.left, r.bottom - 1, r.right, r.bottom}, 20, 22, 28, 255);
        fillRect({r.left, r.top, r.left + 1, r.bottom}, 20, 22, 28, 255);
        fillRect({r.right - 1, r.top, r.right, r.bottom}, 20, 22, 28, 255);
        break;
    }
    default:
        // Any other style draws the outline of the same number, so style 5 here is the dotted
        // focus outline.
        drawOutline(r, style);
    }
}

void drawOutline(const Rect& r, int style) {
    if (r.empty())
        return;
    // Style 0 and any unlisted style stay opaque black; only style 5 is partly transparent.
    uint8_t c[4] = {0, 0, 0, 255};
    switch (style) {
    case 1:
        c[0] = c[1] = c[2] = 255;
        break;
    case 2:
        c[0] = c[1] = c[2] = 128;
        break;
    case 3:
        c[0] = 255, c[1] = 220, c[2] = 0;
        break;
    case 4:
        c[0] = 0, c[1] = 64, c[2] = 192;
        break;
    case 5:
        c[0] = 40, c[1] = 90, c[2] = 200, c[3] = 200;
        break;
    default:
        break;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glDisable(GL_TEXTURE_2D);
    if (style == 5) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(GLint(interfaceScale()), 0x5555); // dots of one unit
    }
    glColor4ub(c[0], c[1], c[2], c[3]);
    glBegin(GL_LINE_LOOP);
    // The vertices sit half a unit inside r's edges, at the centres of its border pixels when one
    // unit is one pixel.
    glVertex2f(float(r.left) + 0.5f, float(r.top) + 0.5f);
    glVertex2f(float(r.right) - 0.5f, float(r.top) + 0.5f);
    glVertex2f(float(r.right) - 0.5f, float(r.bottom) - 0.5f);
    glVertex2f(float(r.left) + 0.5f, float(r.bottom) - 0.5f);
    glEnd();
    glPopAttrib();
}

void setSelectionColour(bool active, bool focused) {
    // A focused selection is drawn more opaque (alpha 192 against 128); an active one is blue, any
    // other grey.
    const uint8_t alpha = focused ? 192 : 128;
    if (active)
        glColor4ub(0, 64, 192, alpha);
    else
        glColor4ub(192, 192, 192, alpha);
}

void setTextColour(bool dark) {
    if (dark)
        glColor4ub(255, 255, 255, 255);
    else
        glColor4ub(0, 0, 0, 255);
}

} // namespace kel
