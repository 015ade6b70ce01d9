// imagegen FONTDIR RESDIR [ICONDIR]
// Draws the program's own pictures: the cursors (texture pack "cursors": 101 accepted
// drop, 102 hand, 106 zoom, 107 colour picker, and 3, 4, 8 for the diagonal resize and
// "not allowed" shapes that GLFW lacks), the window icon (texture pack "icon", piece
// 105, 48 by 48) and the splash and About picture "kel.bmp" (24-bit BMP). With ICONDIR,
// also the desktop's icons there: "48/kel.png" and "256/kel.png".
#include "base/bytereader.h"
#include "base/fileutil.h"
#include "base/image.h"
#include "tools/skingen/canvas.h"
#include "ui/texturepack.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>

using skin::Canvas;
using skin::Colour;
using skin::mix;
using skin::rgb;

namespace {

const Colour kBlack = rgb(0, 0, 0);
const Colour kWhite = rgb(255, 255, 255);

// The canvas size is narrowed to uint16_t. Every canvas in this file is 32 or 48 pixels wide.
kel::TexturePiece piece(uint32_t id, const Canvas& c) {
    kel::TexturePiece p;
    p.id = id;
    p.width = uint16_t(c.width);
    p.height = uint16_t(c.height);
    p.pixels = c.rgba();
    return p;
}

// The standard arrow, tip at (1, 1), white with a black outline.
void arrow(Canvas& c) {
    // The seven outline vertices in pixel units. The polygon closes from the last vertex back to
    // the first.
    const float pts[][2] = {{1, 1},         {1, 17},    {5, 13}, {8, 19.5f},
                            {10.5f, 18.5f}, {7.5f, 12}, {13, 12}};
    // Even-odd rule: each polygon edge that straddles the point's row and lies to its right flips
    // the result. j trails i, so the pair (6, 0) closes the outline.
    auto inside = [&](float x, float y) {
        bool in = false;
        const int n = 7;
        for (int i = 0, j = n - 1; i < n; j = i++)
            if (((pts[i][1] > y) != (pts[j][1] > y)) &&
                (x <
                 (pts[j][0] - pts[i][0]) * (y - pts[i][1]) / (pts[j][1] - pts[i][1]) + pts[i][0]))
                in = !in;
        return in;
    };
    // The first pass paints black wherever any of the nine neighbouring offsets is inside. The
    // white fill then covers the interior, leaving a one-pixel black rim.
    c.shape(
        [&](float x, float y) {
            for (float dx : {-1.f, 0.f, 1.f})
                for (float dy : {-1.f, 0.f, 1.f})
                    if (inside(x + dx, y + dy))
                        return true;
            return false;
        },
        [](int, int) { return kBlack; });
    c.shape(inside, [](int, int) { return kWhite; });
}

// The arrow, plus a green disc with a darker edge and a white plus centred at (20, 21). The bars
// span x 16.5 to 23.5 and y 17.5 to 24.5.
Canvas acceptedDrop() {
    Canvas c(32, 32);
    arrow(c);
    c.circle(20, 21, 7, rgb(20, 110, 40));
    c.circle(20, 21, 5.8f, rgb(60, 170, 80));
    c.rect(16.5f, 20, 23.5f, 22, kWhite);
    c.rect(19, 17.5f, 21, 24.5f, kWhite);
    return c;
}

// Stacked discs give a black rim, a red ring, a thin black line and a white centre. A red slash
// inside a wider black one crosses the disc from lower left to upper right.
Canvas notAllowed() {
    Canvas c(32, 32);
    c.circle(16, 16, 10, kBlack);
    c.circle(16, 16, 8.8f, rgb(200, 40, 40));
    c.circle(16, 16, 6.2f, kBlack);
    c.circle(16, 16, 5, kWhite);
    c.line(10.5f, 21.5f, 21.5f, 10.5f, 4.2f, kBlack);
    c.line(10.8f, 21.2f, 21.2f, 10.8f, 2.4f, rgb(200, 40, 40));
    return c;
}

// falling draws the shaft from top-left to bottom-right, and otherwise from top-right to
// bottom-left. Each end carries a right-angled head.
Canvas diagonal(bool falling) {
    Canvas c(32, 32);
    const float a = 8, b = 24;
    // head enlarges a pass: with head 1.5 the corner moves 0.3 outward to 7.7, and the legs reach
    // 16.5 instead of 15. The black pass therefore outlines the white pass drawn at head 0.
    auto draw = [&](float w, Colour col, float head) {
        if (falling) {
            c.line(a + 2, a + 2, b - 2, b - 2, w, col);
            c.triangle(a - head * 0.2f, a - head * 0.2f, a + 7 + head, a - head * 0.2f,
                       a - head * 0.2f, a + 7 + head, col);
            c.triangle(b + head * 0.2f, b + head * 0.2f, b - 7 - head, b + head * 0.2f,
                       b + head * 0.2f, b - 7 - head, col);
        } else {
            c.line(b - 2, a + 2, a + 2, b - 2, w, col);
            c.triangle(b + head * 0.2f, a - head * 0.2f, b - 7 - head, a - head * 0.2f,
                       b + head * 0.2f, a + 7 + head, col);
            c.triangle(a - head * 0.2f, b + head * 0.2f, a + 7 + head, b + head * 0.2f,
                       a - head * 0.2f, b - 7 - head, col);
        }
    };
    draw(4.5f, kBlack, 1.5f);
    draw(2.f, kWhite, 0);
    return c;
}

Canvas hand() {
    Canvas c(32, 32);
    // The same five rounded rectangles are drawn grown by 1 in black, then at normal size in
    // white, which leaves a one-pixel outline.
    auto body = [&](float grow, Colour col) {
        c.roundRect(9 - grow, 14 - grow, 23 + grow, 28 + grow, 4 + grow,
                    [=](int, int) { return col; });
        c.roundRect(11 - grow, 4 - grow, 15 + grow, 18 + grow, 2 + grow,
                    [=](int, int) { return col; });
        c.roundRect(15 - grow, 11 - grow, 18.5f + grow, 18 + grow, 1.8f + grow,
                    [=](int, int) { return col; });
        c.roundRect(18.5f - grow, 12 - grow, 22 + grow, 18 + grow, 1.8f + grow,
                    [=](int, int) { return col; });
        c.roundRect(5 - grow, 15 - grow, 10 + grow, 19 + grow, 2 + grow,
                    [=](int, int) { return col; });
    };
    body(1, kBlack);
    body(0, kWhite);
    // Grey strokes mark the gaps between the shorter pieces.
    c.line(15, 13, 15, 18, 1, rgb(90, 90, 90));
    c.line(18.5f, 13, 18.5f, 18, 1, rgb(90, 90, 90));
    return c;
}

Canvas zoom() {
    Canvas c(32, 32);
    // The handle goes first, so the lens disc covers its inner end.
    c.line(18, 18, 27, 27, 5.5f, kBlack);
    c.line(18.5f, 18.5f, 26.5f, 26.5f, 3.2f, rgb(120, 90, 50));
    c.circle(12, 12, 9, kBlack);
    c.circle(12, 12, 7.5f, rgb(215, 235, 250));
    c.rect(8, 11, 16, 13, kBlack);
    c.rect(11, 8, 13, 16, kBlack);
    return c;
}

Canvas picker() {
    Canvas c(32, 32);
    c.line(3, 29, 16, 16, 4.5f, kBlack);
    c.line(3.5f, 28.5f, 16, 16, 2.4f, kWhite);
    c.line(15, 17, 24, 8, 7, kBlack);
    c.line(16, 16, 23.5f, 8.5f, 5, rgb(70, 70, 80));
    c.circle(25, 7, 5, kBlack);
    c.circle(25, 7, 3.8f, rgb(90, 90, 100));
    return c;
}

// The program's emblem: a lantern, gold light in a dark frame, on a steel-blue tile.
void lantern(Canvas& c, float x0, float y0, float size) {
    // The design uses 48 units. s, X and Y map it to the canvas: for the About picture, size 150
    // at (40, 70) gives s = 3.125 and X(24) = 115.
    const float s = size / 48.f;
    auto X = [&](float v) { return x0 + v * s; };
    auto Y = [&](float v) { return y0 + v * s; };
    // The blend factor runs from 0 at the tile's top edge to 1 at its bottom.
    c.roundRect(X(2), Y(2), X(46), Y(46), 9 * s, [&](int, int y) {
        return mix(rgb(70, 110, 176), rgb(30, 56, 104), (y - Y(2)) / (44 * s));
    });
    // Glow.
    c.shape(
        [&](float x, float y) {
            const float dx = x - X(24), dy = y - Y(27);
            return dx * dx + dy * dy <= 15 * s * 15 * s;
        },
        [&](int x, int y) {
            const float dx = x - X(24), dy = y - Y(27);
            const float d = std::sqrt(dx * dx + dy * dy) / (15 * s);
            // Alpha falls linearly with distance: 150 at the centre, 75 halfway out, and 0 at
            // radius 15 * s.
            return rgb(255, 210, 110, int(std::max(0.f, 1 - d) * 150));
        });
    // Handle ring and cap.
    c.ring(X(24), Y(9), 4.5f * s, 1.6f * s, rgb(30, 30, 36));
    c.triangle(X(14), Y(16), X(34), Y(16), X(24), Y(10), rgb(36, 36, 44));
    // Glass with the flame.
    c.roundRect(X(16), Y(16), X(32), Y(37), 2.5f * s, [&](int, int) { return rgb(36, 36, 44); });
    c.roundRect(X(18), Y(18), X(30), Y(35), 1.5f * s, [&](int, int y) {
        return mix(rgb(255, 236, 160), rgb(250, 170, 60), (y - Y(18)) / (17 * s));
    });
    c.shape(
        [&](float x, float y) {
            // An ellipse with radii 3.2 * s across and 5.5 * s down, centred at design point (24,
            // 28).
            const float dx = (x - X(24)) / (3.2f * s), dy = (y - Y(28)) / (5.5f * s);
            return dx * dx + dy * dy <= 1 && y > Y(22.5f);
        },
        [](int, int) { return rgb(255, 255, 235); });
    // A translucent dark bar with alpha 200, drawn after the flame so that it lies across it.
    c.rect(X(23.3f), Y(18), X(24.7f), Y(35), rgb(36, 36, 44, 200));
    // Base.
    c.roundRect(X(13), Y(37), X(35), Y(41), 1.5f * s, [&](int, int) { return rgb(36, 36, 44); });
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The write succeeds only when fwrite accepts every byte.
    return kel::replaceFileAtomically(path, [&](std::FILE* f) {
        return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    });
}

// Draws text with FreeType in one colour at (x, baseline); returns the advance width.
int drawString(Canvas& c, FT_Face face, const char* text, int x, int baseline, Colour colour,
               bool measureOnly = false) {
    int pen = x;
    for (const char* p = text; *p; ++p) {
        // Each byte goes through uint8_t so that codes above 127 map to 128 to 255 instead of
        // negative values. A character that fails to load adds no advance.
        if (FT_Load_Char(face, FT_ULong(uint8_t(*p)), FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot g = face->glyph;
        if (!measureOnly)
            for (unsigned row = 0; row < g->bitmap.rows; ++row)
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const uint8_t a = g->bitmap.buffer[row * g->bitmap.pitch + int(col)];
                    if (a)
                        c.blend(pen + g->bitmap_left + int(col),
                                baseline - g->bitmap_top + int(row), colour, a / 255.f);
                }
        // The advance is 26.6 fixed point, and the shift drops the fraction. With measureOnly the
        // pen still advances, so the width returned is the same.
        pen += int(g->advance.x >> 6);
    }
    return pen - x;
}

std::vector<uint8_t> bmp24(const Canvas& c) {
    // Each row is padded to a multiple of 4 bytes: a width of 50 gives 150 bytes, padded to 152.
    // Width 480 gives 1440, which needs no padding.
    const int rowBytes = (c.width * 3 + 3) & ~3;
    const uint32_t imageSize = uint32_t(rowBytes) * uint32_t(c.height);
    std::vector<uint8_t> out;
    auto put16 = [&](uint16_t v) { kel::appendLe16(out, v); };
    auto put32 = [&](uint32_t v) { kel::appendLe32(out, v); };
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header. For the About picture this gives
    // 54 + 1440 * 300 = 432054 bytes.
    put32(54 + imageSize);
    put32(0);
    put32(54);
    put32(40);
    put32(uint32_t(c.width));
    put32(uint32_t(c.height)); // bottom-up rows
    put16(1);
    put16(24);
    put32(0);
    put32(imageSize);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    const std::vector<uint8_t> rgba = c.rgba();
    // The bottom row is written first, each pixel as blue, green, red, with alpha dropped.
    for (int y = c.height - 1; y >= 0; --y) {
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * c.width + x) * 4];
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
        // Zero bytes bring each row up to rowBytes.
        out.resize(out.size() + size_t(rowBytes - c.width * 3), 0);
    }
    return out;
}

// The lantern as a PNG file of the given side, for the desktop's icon theme.
bool writeIconPng(const std::string& path, int side) {
    Canvas c(side, side);
    lantern(c, 0, 0, float(side));
    kel::Image image = kel::Image::make(uint32_t(side), uint32_t(side), kel::PixelFormat::Rgba);
    image.pixels = c.rgba();
    std::string error;
    // The folder is taken as everything before the last '/'. Paths built in main always contain
    // one.
    if (!kel::makeFolders(path.substr(0, path.find_last_of('/'))) ||
        !kel::writeImageFile(path, image, error)) {
        std::fprintf(stderr, "imagegen: %s %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: imagegen FONTDIR RESDIR [ICONDIR]\n");
        return 2;
    }
    // The icons are written before the font and resource folders are used. Either failure ends the
    // program with 1.
    if (argc == 4 && !(writeIconPng(std::string(argv[3]) + "/48/kel.png", 48) &&
                       writeIconPng(std::string(argv[3]) + "/256/kel.png", 256)))
        return 1;
    const std::string fonts = std::string(argv[1]) + "/", res = std::string(argv[2]) + "/";

    std::vector<kel::TexturePiece> cursors;
    cursors.push_back(piece(101, acceptedDrop()));
    cursors.push_back(piece(102, hand()));
    cursors.push_back(piece(106, zoom()));
    cursors.push_back(piece(107, picker()));
    cursors.push_back(piece(3, diagonal(true)));
    cursors.push_back(piece(4, diagonal(false)));
    cursors.push_back(piece(8, notAllowed()));
    if (!writeBytes(res + "cursors", kel::writeTexturePack(cursors)))
        return 1;

    Canvas icon(48, 48);
    lantern(icon, 0, 0, 48);
    if (!writeBytes(res + "icon", kel::writeTexturePack({piece(105, icon)})))
        return 1;

    // The About picture: 480 by 300, the emblem, the name and a line under it.
    Canvas about(480, 300);
    about.verticalGradient(0, 0, 480, 300, rgb(36, 52, 84), rgb(12, 18, 32));
    // A linear congruential generator with a fixed seed, so the stars come out the same on every
    // run. Shifting right by 8 drops the low bits, which repeat on short cycles in such a
    // generator.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // 70 stars, confined to the top 190 rows, with radii from 0.6 to 1.2 and alpha from 50 to 179.
    for (int i = 0; i < 70; ++i) {
        const float x = float(next() % 480), y = float(next() % 190);
        about.circle(x, y, 0.6f + float(next() % 3) * 0.3f,
                     rgb(255, 255, 255, 50 + int(next() % 130)));
    }
    lantern(about, 40, 70, 150);
    FT_Library library = nullptr;
    FT_Face bold = nullptr, plain = nullptr;
    if (FT_Init_FreeType(&library) ||
        FT_New_Face(library, (fonts + "DejaVuSans-Bold.ttf").c_str(), 0, &bold) ||
        FT_New_Face(library, (fonts + "DejaVuSans.ttf").c_str(), 0, &plain)) {
        std::fprintf(stderr, "imagegen: cannot open the fonts in '%s'\n", fonts.c_str());
        return 1;
    }
    FT_Set_Pixel_Sizes(bold, 0, 96);
    // The shadow pass sits 4 pixels right of and below the gold pass drawn over it.
    drawString(about, bold, "Kel", 226, 168, rgb(0, 0, 0, 120));
    drawString(about, bold, "Kel", 222, 164, rgb(255, 226, 150));
    FT_Set_Pixel_Sizes(plain, 0, 17);
    drawString(about, plain, "An editor for Myth II tags", 226, 200, rgb(210, 220, 236));
    // A rule one pixel tall, drawn under the subtitle.
    about.rect(226, 212, 450, 213, rgb(255, 226, 150, 140));
    FT_Done_Face(bold);
    FT_Done_Face(plain);
    FT_Done_FreeType(library);
    if (!writeBytes(res + "kel.bmp", bmp24(about)))
        return 1;
    return 0;
}
