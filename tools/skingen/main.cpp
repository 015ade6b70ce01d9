// skingen OUT-TEXTUREPACK
// Draws the interface skin, piece by piece, and writes it as a texture pack. The pieces
// and their identifiers are listed in ui/skin.h; every picture is made here from simple
// shapes, so the skin needs no outside artwork.
#include "base/fileutil.h"
#include "tools/skingen/canvas.h"
#include "ui/skin.h"
#include "ui/texturepack.h"

#include <cstdio>

using skin::Canvas;
using skin::Colour;
using skin::mix;
using skin::rgb;

namespace {

// Palette: cool light greys with a steel-blue accent.
const Colour kInk = rgb(34, 38, 46);
// Edge and face colours shared by buttons, thumbs, boxes and cells so the pieces match.
const Colour kEdge = rgb(118, 126, 140);
const Colour kEdgeDark = rgb(84, 91, 104);
const Colour kFaceTop = rgb(250, 251, 253);
const Colour kFaceBottom = rgb(215, 220, 228);
const Colour kPressedTop = rgb(186, 194, 207);
const Colour kPressedBottom = rgb(214, 219, 227);
const Colour kAccent = rgb(52, 98, 168);
const Colour kAccentDark = rgb(30, 62, 118);
const Colour kWhite = rgb(255, 255, 255);

// Collects pieces in the order the generators call add; main writes them all at once at the end.
std::vector<kel::TexturePiece> gPieces;

// Converts the canvas to bytes at once, so the canvas may be changed or dropped afterwards; sizes
// are narrowed to 16 bits.
void add(uint32_t id, const Canvas& c) {
    kel::TexturePiece p;
    p.id = id;
    p.width = uint16_t(c.width);
    p.height = uint16_t(c.height);
    p.pixels = c.rgba();
    gPieces.push_back(std::move(p));
}

// Integer hash of the coordinates, so the grain is the same on every run; unsigned overflow wraps,
// which is well defined.
uint32_t noise(int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

void panel() {
    // Light grey with a faint woven grain; tiles seamlessly (32 by 32).
    Canvas c(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The hash modulo 7, minus 3, gives a shift of -3..3 out of 255.
            const float n = float(int(noise(x, y) % 7) - 3) / 255.f;
            // Diagonal bands 4 pixels wide alternate +1.5 and -1.5 out of 255; their period of 8
            // divides 32, so the bands run on across the tile's edges. At (0, 0), 0 % 8 < 4 gives
            // the brighter band.
            const float weave = ((x + y) % 8 < 4 ? 1.f : -1.f) * 1.5f / 255.f;
            const float v = 226.f / 255.f + n + weave;
            // Green gets 2 and blue 6 more than red for the cool tint; set writes the opaque pixel
            // directly, with no blending.
            c.set(x, y, {v, v + 2.f / 255.f, v + 6.f / 255.f, 1});
        }
    add(kel::kSkinPanel, c);
}

void borders() {
    // Thick border: 5 pixels across, outer dark to a light ridge to the inner edge.
    Canvas thick(16, 5);
    // One colour per row, from the outer edge (row 0) to the inner edge (row 4).
    const Colour rows[5] = {rgb(150, 158, 172), rgb(205, 211, 221), rgb(228, 232, 238),
                            rgb(196, 202, 213), rgb(140, 148, 162)};
    for (int y = 0; y < 5; ++y)
        thick.rect(0, float(y), 16, float(y + 1), rows[y]);
    add(kel::kSkinThickBorder, thick);
    Canvas outer(16, 1);
    outer.fill(rgb(96, 104, 118));
    add(kel::kSkinThinBorderOuter, outer);
    Canvas inner(16, 1);
    // Translucent white, so the inner line lightens whatever lies under it.
    inner.fill(rgb(255, 255, 255, 150));
    add(kel::kSkinThinBorderInner, inner);
}

Canvas buttonCanvas(int width, bool pressed, int part) {
    // part: 0 middle, 1 left end, 2 right end. The whole button is drawn 3 widths wide
    // and the wanted slice cut out, so the ends meet the middle exactly.
    const int h = 22, cap = 6, mid = 16;
    // Full width 6 + 6 + 16 = 28: left cap, middle, right cap.
    const int full = cap * 2 + mid;
    Canvas whole(full, h);
    const Colour top = pressed ? kPressedTop : kFaceTop;
    const Colour bottom = pressed ? kPressedBottom : kFaceBottom;
    // Faint shadow one pixel lower, showing below the edge drawn next.
    whole.roundRect(0.5f, 1, full - 0.5f, h - 0.5f, 4, [](int, int) { return rgb(0, 0, 0, 40); });
    whole.roundRect(0, 0, float(full), float(h - 1), 4, [&](int, int) { return kEdge; });
    whole.roundRect(1, 1, float(full - 1), float(h - 2), 3,
                    [&](int, int y) { return mix(top, bottom, float(y) / float(h - 3)); });
    // Only the raised face gets the white highlight line under its top edge.
    if (!pressed)
        whole.rect(3, 1, float(full - 3), 2, rgb(255, 255, 255, 200));
    Canvas out(width, h);
    // Slice starts: middle at column 6, left cap at 0, right cap at 6 + 16 = 22; each slice is
    // width columns wide.
    const int from = part == 0 ? cap : part == 1 ? 0 : cap + mid;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < width; ++x)
            out.px[size_t(y) * width + x] = whole.px[size_t(y) * full + from + x];
    return out;
}

void buttons() {
    for (int pressed = 0; pressed < 2; ++pressed) {
        // Each pressed piece takes the id one past its normal piece.
        add(kel::kSkinButtonMiddle + pressed, buttonCanvas(16, pressed, 0));
        add(kel::kSkinButtonLeft + pressed, buttonCanvas(6, pressed, 1));
        add(kel::kSkinButtonRight + pressed, buttonCanvas(6, pressed, 2));
    }
}

void titleBars() {
    Canvas active(16, 22);
    // Blue gradient for the active title, with a light top line and a dark bottom line.
    active.verticalGradient(0, 0, 16, 22, rgb(78, 122, 190), rgb(40, 76, 138));
    active.rect(0, 0, 16, 1, rgb(140, 176, 226));
    active.rect(0, 21, 16, 22, rgb(26, 50, 94));
    add(kel::kSkinTitleActive, active);
    Canvas inactive(16, 22);
    // Grey version of the same profile for an inactive window.
    inactive.verticalGradient(0, 0, 16, 22, rgb(160, 168, 182), rgb(122, 130, 146));
    inactive.rect(0, 0, 16, 1, rgb(196, 202, 212));
    inactive.rect(0, 21, 16, 22, rgb(96, 104, 118));
    add(kel::kSkinTitleInactive, inactive);

    for (int pressed = 0; pressed < 2; ++pressed) {
        Canvas b(16, 16);
        // Translucent dark rim, then a translucent white fill: the raised look fades from alpha
        // 110 to 40 down the face, the pressed look goes from 40 to 70, reversing the shading.
        b.roundRect(0, 0, 16, 16, 3, [&](int, int) { return rgb(16, 30, 60, 150); });
        b.roundRect(1, 1, 15, 15, 2.5f, [&](int, int y) {
            return pressed ? mix(rgb(255, 255, 255, 40), rgb(255, 255, 255, 70), y / 14.f)
                           : mix(rgb(255, 255, 255, 110), rgb(255, 255, 255, 40), y / 14.f);
        });
        add(kel::kSkinTitleButton + pressed, b);
    }
    Canvas close(8, 8);
    // Two crossed strokes 1.6 thick from corner to corner make the close mark.
    close.line(1, 1, 7, 7, 1.6f, kWhite);
    close.line(7, 1, 1, 7, 1.6f, kWhite);
    add(kel::kSkinMarkClose, close);
    {
        Canvas m(8, 8);
        // Window outline whose top is 2 pixels thick to suggest a title bar.
        m.rect(0, 0, 8, 2, kWhite);
        m.rect(0, 0, 1, 8, kWhite);
        m.rect(7, 0, 8, 8, kWhite);
        m.rect(0, 7, 8, 8, kWhite);
        add(kel::kSkinMarkMaximise, m);
    }
    Canvas minimise(8, 8);
    minimise.rect(0, 6, 8, 8, kWhite);
    add(kel::kSkinMarkMinimise, minimise);
    Canvas restore(8, 8);
    // The back window is drawn only as its top and right edges, so it appears behind the front
    // window, which spans x 0..6 and y 3..8.
    restore.rect(2, 0, 8, 1, kWhite);
    restore.rect(7, 0, 8, 5, kWhite);
    restore.rect(0, 3, 6, 4, kWhite);
    restore.rect(0, 3, 1, 8, kWhite);
    restore.rect(5, 3, 6, 8, kWhite);
    restore.rect(0, 7, 6, 8, kWhite);
    add(kel::kSkinMarkRestore, restore);
}

// 14 by 14 box: dark rim with radius 2.5 and a light face 1 pixel in, shaded from pale grey down
// to white.
Canvas box14() {
    Canvas c(14, 14);
    c.roundRect(0, 0, 14, 14, 2.5f, [](int, int) { return kEdgeDark; });
    c.roundRect(1, 1, 13, 13, 1.5f,
                [](int, int y) { return mix(rgb(236, 239, 244), kWhite, y / 12.f); });
    return c;
}

void checks() {
    add(kel::kSkinCheckBox, box14());
    Canvas on = box14();
    // Two strokes meeting at (5.8, 10.2) form the tick.
    on.line(3.2f, 7.2f, 5.8f, 10.2f, 2.f, kAccentDark);
    on.line(5.8f, 10.2f, 10.8f, 3.6f, 2.f, kAccentDark);
    add(kel::kSkinCheckBoxOn, on);
    Canvas mixed = box14();
    // A 2-pixel bar across the middle marks the mixed state.
    mixed.rect(3, 6, 11, 8, kAccentDark);
    add(kel::kSkinCheckBoxMixed, mixed);
    for (int state = 0; state < 2; ++state) {
        Canvas r(14, 14);
        // Dark disc of radius 7, then a face of radius 6 (36 is 6 squared) with the same shading
        // as box14; the selected state adds a dot of radius 3.2.
        r.circle(7, 7, 7, kEdgeDark);
        r.shape([](float x, float y) { return (x - 7) * (x - 7) + (y - 7) * (y - 7) <= 36; },
                [](int, int y) { return mix(rgb(236, 239, 244), kWhite, y / 12.f); });
        if (state)
            r.circle(7, 7, 3.2f, kAccentDark);
        add(kel::kSkinRadio + state, r);
    }
}

void scrolls() {
    Canvas trackV(14, 16);
    trackV.fill(rgb(206, 211, 219));
    // A darker left edge and a lighter right edge make the track look sunk.
    trackV.rect(0, 0, 1, 16, rgb(170, 177, 189));
    trackV.rect(13, 0, 14, 16, rgb(232, 235, 240));
    add(kel::kSkinScrollTrackV, trackV);
    Canvas thumbV(14, 24);
    thumbV.roundRect(1, 0, 13, 24, 4, [](int, int) { return kEdge; });
    // The thumb's shading runs across its short side: with x for the vertical thumb, with y for
    // the horizontal one.
    thumbV.roundRect(2, 1, 12, 23, 3,
                     [](int x, int) { return mix(kFaceTop, kFaceBottom, x / 10.f); });
    // Three grip lines at 9, 11 and 13 on the thumb's long axis.
    for (int i = 0; i < 3; ++i)
        thumbV.rect(4, float(9 + 2 * i), 10, float(10 + 2 * i), rgb(140, 148, 162));
    add(kel::kSkinScrollThumbV, thumbV);
    Canvas trackH(16, 14);
    trackH.fill(rgb(206, 211, 219));
    trackH.rect(0, 0, 16, 1, rgb(170, 177, 189));
    trackH.rect(0, 13, 16, 14, rgb(232, 235, 240));
    add(kel::kSkinScrollTrackH, trackH);
    Canvas thumbH(24, 14);
    thumbH.roundRect(0, 1, 24, 13, 4, [](int, int) { return kEdge; });
    thumbH.roundRect(1, 2, 23, 12, 3,
                     [](int, int y) { return mix(kFaceTop, kFaceBottom, y / 10.f); });
    for (int i = 0; i < 3; ++i)
        thumbH.rect(float(9 + 2 * i), 4, float(10 + 2 * i), 10, rgb(140, 148, 162));
    add(kel::kSkinScrollThumbH, thumbH);
    for (int pressed = 0; pressed < 2; ++pressed) {
        Canvas a(14, 14);
        a.roundRect(0, 0, 14, 14, 2, [](int, int) { return kEdge; });
        a.roundRect(1, 1, 13, 13, 1.5f, [&](int, int y) {
            return pressed ? mix(kPressedTop, kPressedBottom, y / 12.f)
                           : mix(kFaceTop, kFaceBottom, y / 12.f);
        });
        // The apex is at y 4.5 above a base at y 9, so the arrow points up.
        a.triangle(3.5f, 9, 10.5f, 9, 7, 4.5f, kInk);
        add(kel::kSkinScrollArrow + pressed, a);
    }
}

void wells() {
    Canvas text(16, 16);
    text.fill(kWhite);
    add(kel::kSkinTextWell, text);
    Canvas list(16, 16);
    list.fill(rgb(252, 252, 254));
    add(kel::kSkinListWell, list);
    Canvas sel(16, 16);
    sel.verticalGradient(0, 0, 16, 16, rgb(70, 118, 192), rgb(48, 92, 166));
    add(kel::kSkinSelection, sel);
}

void combos() {
    for (int pressed = 0; pressed < 2; ++pressed) {
        Canvas c(20, 22);
        c.roundRect(0, 0, 20, 21, 4, [](int, int) { return kEdge; });
        c.roundRect(1, 1, 19, 20, 3, [&](int, int y) {
            return pressed ? mix(kPressedTop, kPressedBottom, y / 19.f)
                           : mix(kFaceTop, kFaceBottom, y / 19.f);
        });
        // Draws the left edge lighter between y 3 and 18.
        c.rect(0, 3, 1, 18, rgb(170, 177, 189));
        // The apex is below the base, so the arrow points down.
        c.triangle(5.5f, 8.5f, 14.5f, 8.5f, 10, 13.5f, kInk);
        add(kel::kSkinComboFace + pressed, c);
    }
}

void arrows() {
    for (int disabled = 0; disabled < 2; ++disabled)
        for (int on = 0; on < 2; ++on) {
            Canvas a(14, 14);
            const Colour ink = disabled ? rgb(150, 156, 168) : kInk;
            // The on arrow points down, the off arrow points right.
            if (on)
                a.triangle(2.5f, 4.5f, 11.5f, 4.5f, 7, 10.5f, ink);
            else
                a.triangle(4.5f, 2.5f, 4.5f, 11.5f, 10.5f, 7, ink);
            // Ids run off, on, disabled off, disabled on from kSkinArrowOff; ArrowButton::draw
            // adds 2 for disabled to match.
            add(kel::kSkinArrowOff + disabled * 2 + on, a);
        }
    for (int open = 0; open < 2; ++open) {
        Canvas e(9, 9);
        e.rect(0, 0, 9, 9, kEdge);
        e.verticalGradient(1, 1, 8, 8, kWhite, rgb(226, 230, 236));
        // A horizontal bar for both; the closed piece adds a vertical bar, turning the minus into
        // a plus.
        e.rect(2, 4, 7, 5, kInk);
        if (!open)
            e.rect(4, 2, 5, 7, kInk);
        add(kel::kSkinExpanderClosed + open, e);
    }
    Canvas d(9, 9);
    // Points right: the apex at x 7.5 lies beyond the vertical base at x 2.
    d.triangle(2, 1, 2, 8, 7.5f, 4.5f, kInk);
    add(kel::kSkinDisclosure, d);
}

void bevels() {
    // The edge piece is the top edge (light above, darker groove below); the corner
    // piece is the top-left corner with the same profile bent round.
    for (int large = 0; large < 2; ++large) {
        // Small piece 8 pixels with a 2-pixel band, large 16 pixels with 4: for the large one, row
        // 0 is bright, rows 1..3 soft white and row 4 the dark groove.
        const int s = large ? 16 : 8;
        const float t = large ? 4.f : 2.f;
        Canvas edge(s, s);
        edge.rect(0, 0, float(s), 1, rgb(255, 255, 255, 220));
        edge.rect(0, 1, float(s), t, rgb(255, 255, 255, 90));
        edge.rect(0, t, float(s), t + 1, rgb(0, 0, 0, 70));
        add(large ? kel::kSkinBevelEdgeLarge : kel::kSkinBevelEdgeSmall, edge);
        Canvas corner(s, s);
        corner.rect(0, 0, float(s), 1, rgb(255, 255, 255, 220));
        // The corner repeats the edge's bands down the left column so the profile turns the
        // corner.
        corner.rect(0, 0, 1, float(s), rgb(255, 255, 255, 220));
        corner.rect(1, 1, float(s), t, rgb(255, 255, 255, 90));
        corner.rect(1, 1, t, float(s), rgb(255, 255, 255, 90));
        corner.rect(t, t, float(s), t + 1, rgb(0, 0, 0, 70));
        corner.rect(t, t, t + 1, float(s), rgb(0, 0, 0, 70));
        add(large ? kel::kSkinBevelCornerLarge : kel::kSkinBevelCornerSmall, corner);
    }
}

void menus() {
    Canvas bar(16, 22);
    bar.verticalGradient(0, 0, 16, 22, rgb(246, 247, 250), rgb(218, 222, 230));
    bar.rect(0, 21, 16, 22, rgb(150, 158, 172));
    add(kel::kSkinMenuBar, bar);
    Canvas hi(16, 18);
    hi.verticalGradient(0, 0, 16, 18, rgb(84, 130, 200), rgb(52, 98, 168));
    add(kel::kSkinMenuHighlight, hi);
    Canvas pop(16, 16);
    pop.fill(rgb(249, 250, 252));
    add(kel::kSkinMenuPanel, pop);
    Canvas sep(16, 2);
    sep.rect(0, 0, 16, 1, rgb(190, 196, 206));
    sep.rect(0, 1, 16, 2, kWhite);
    add(kel::kSkinMenuSeparator, sep);
}

void grips() {
    Canvas h(5, 20), v(20, 5);
    for (int i = 0; i < 4; ++i) {
        // Four dots spaced 4 apart, at 4, 8, 12 and 16 along the grip.
        h.circle(2.5f, 4.f + i * 4, 1.1f, rgb(110, 118, 132));
        v.circle(4.f + i * 4, 2.5f, 1.1f, rgb(110, 118, 132));
    }
    add(kel::kSkinSplitterGripH, h);
    add(kel::kSkinSplitterGripV, v);
    Canvas corner(12, 12);
    for (int i = 0; i < 3; ++i) {
        // Offsets 3, 6.5 and 10: three diagonals from the bottom edge to the right edge, each with
        // a thin white highlight 1.2 further down and right.
        const float o = 3.f + i * 3.5f;
        corner.line(o, 11.5f, 11.5f, o, 1.2f, rgb(110, 118, 132));
        corner.line(o + 1.2f, 11.8f, 11.8f, o + 1.2f, 0.8f, rgb(255, 255, 255, 200));
    }
    add(kel::kSkinResizeGrip, corner);
}

void tabs() {
    for (int current = 0; current < 2; ++current) {
        Canvas t(24, 20);
        const Colour top = current ? rgb(252, 252, 254) : rgb(222, 226, 233);
        const Colour bottom = current ? rgb(232, 235, 240) : rgb(200, 205, 214);
        // The rounded box runs down to y 26, past the 20-pixel canvas, so only the top corners are
        // rounded and the sides run straight off the bottom.
        t.shape([](float x, float y) { return Canvas::inRoundRect(x, y, 0, 0, 24, 26, 5); },
                [](int, int) { return kEdge; });
        t.shape([](float x, float y) { return Canvas::inRoundRect(x, y, 1, 1, 23, 26, 4); },
                [&](int, int y) { return mix(top, bottom, y / 19.f); });
        if (current)
            t.rect(4, 1, 20, 2, rgb(96, 140, 210));
        add(current ? kel::kSkinTabCurrent : kel::kSkinTab, t);
        Canvas edge(16, 2);
        // The current tab's edge uses its own bottom colour, so it joins the page; other tabs get
        // a dark line over a white one.
        edge.rect(0, 0, 16, 1, current ? rgb(232, 235, 240) : kEdge);
        edge.rect(0, 1, 16, 2, current ? rgb(232, 235, 240) : kWhite);
        add(current ? kel::kSkinTabCurrentEdge : kel::kSkinTabEdge, edge);
    }
}

void headers() {
    for (int pressed = 0; pressed < 2; ++pressed) {
        Canvas h(16, 20);
        h.verticalGradient(0, 0, 16, 20, pressed ? kPressedTop : kFaceTop,
                           pressed ? kPressedBottom : kFaceBottom);
        h.rect(0, 19, 16, 20, kEdge);
        // Separator line down the right side of each header cell, between y 3 and 17.
        h.rect(15, 3, 16, 17, rgb(170, 177, 189));
        add(kel::kSkinHeaderCell + pressed, h);
    }
    Canvas down(8, 5), up(8, 5);
    // Down points at (4, 4.5) below its base; up is the same triangle flipped.
    down.triangle(0.5f, 0.5f, 7.5f, 0.5f, 4, 4.5f, kInk);
    up.triangle(0.5f, 4.5f, 7.5f, 4.5f, 4, 0.5f, kInk);
    add(kel::kSkinSortDown, down);
    add(kel::kSkinSortUp, up);
    Canvas track(16, 6);
    track.roundRect(0, 0, 16, 6, 3, [](int, int) { return kEdge; });
    track.roundRect(1, 1, 15, 5, 2, [](int, int) { return rgb(196, 202, 213); });
    add(kel::kSkinSliderTrack, track);
    Canvas knob(12, 16);
    knob.roundRect(0, 0, 12, 16, 3, [](int, int) { return kEdgeDark; });
    knob.roundRect(1, 1, 11, 15, 2,
                   [](int, int y) { return mix(kFaceTop, kFaceBottom, y / 14.f); });
    add(kel::kSkinSliderKnob, knob);
}

// The 3D views' drag buttons, 15 by 15: a face like the push buttons' with a mark that
// says what dragging it does (four arrows: pan; a circling arrow: rotate; a magnifier:
// zoom), each normal, pressed and greyed.
void dragButtons() {
    // The three piece ids of one mark and which mark to draw (0 pan, 1 rotate, 2 zoom).
    struct Kind {
        uint32_t normal, disabled, pressed;
        int mark;
    } kinds[] = {
        {kel::kSkinDragPan, kel::kSkinDragPanDisabled, kel::kSkinDragPanPressed, 0},
        {kel::kSkinDragRotate, kel::kSkinDragRotateDisabled, kel::kSkinDragRotatePressed, 1},
        {kel::kSkinDragZoom, kel::kSkinDragZoomDisabled, kel::kSkinDragZoomPressed, 2}};
    for (const Kind& kind : kinds)
        for (int look = 0; look < 3; ++look) { // 0 normal, 1 pressed, 2 disabled
            Canvas c(15, 15);
            const bool pressed = look == 1;
            c.roundRect(0, 0, 15, 15, 3, [](int, int) { return kEdgeDark; });
            c.roundRect(1, 1, 14, 14, 2, [&](int, int y) {
                return mix(pressed ? kPressedTop : kFaceTop, pressed ? kPressedBottom : kFaceBottom,
                           y / 13.f);
            });
            const Colour ink = look == 2 ? rgb(160, 166, 178) : kInk;
            if (kind.mark == 0) {
                c.line(7.5f, 3, 7.5f, 12, 1.2f, ink);
                c.line(3, 7.5f, 12, 7.5f, 1.2f, ink);
                c.triangle(7.5f, 2, 5.5f, 4.5f, 9.5f, 4.5f, ink);
                c.triangle(7.5f, 13, 5.5f, 10.5f, 9.5f, 10.5f, ink);
                c.triangle(2, 7.5f, 4.5f, 5.5f, 4.5f, 9.5f, ink);
                c.triangle(13, 7.5f, 10.5f, 5.5f, 10.5f, 9.5f, ink);
            } else if (kind.mark == 1) {
                c.ring(7.5f, 7.5f, 4.2f, 1.3f, ink);
                // Paints over part of the ring in the face colour to open a gap for the arrowhead
                // drawn next.
                c.rect(8, 2, 13, 7, pressed ? kPressedTop : kFaceTop);
                c.triangle(8, 1.5f, 11.5f, 3.5f, 8, 6, ink);
            } else {
                // Lens ring with the handle running off towards the lower right.
                c.ring(6.5f, 6.5f, 3.5f, 1.3f, ink);
                c.line(9, 9, 12.5f, 12.5f, 2, ink);
            }
            // Maps look 0, 1, 2 to the normal, pressed and disabled ids.
            add(look == 0 ? kind.normal : look == 1 ? kind.pressed : kind.disabled, c);
        }
}

} // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output path; anything else is a usage error, exit 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: skingen OUT-TEXTUREPACK\n");
        return 2;
    }
    // The order of these calls fixes the order of pieces in the pack.
    panel();
    borders();
    buttons();
    titleBars();
    checks();
    scrolls();
    wells();
    combos();
    arrows();
    bevels();
    menus();
    grips();
    tabs();
    headers();
    dragButtons();
    const std::vector<uint8_t> bytes = kel::writeTexturePack(gPieces);
    if (!kel::replaceFileAtomically(argv[1], [&](std::FILE* f) {
            // The writer reports success only when fwrite wrote every byte.
            return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        })) {
        std::fprintf(stderr, "skingen: cannot write '%s'\n", argv[1]);
        return 1;
    }
    std::printf("skingen: %zu pieces\n", gPieces.size());
    return 0;
}
