// fontgen FONTDIR OUT.kelfont OUT-CHARMAP [OUT-24.kelfont OUT-36.kelfont]
// Renders the interface font from DejaVu Sans (plain, bold, oblique) at the interface's
// size: characters 32 to 255 of the game's character set through the Mac OS Roman map,
// with the font's kerning pairs folded into each glyph's advance table.
//
// The faces for the interface scales 2 and 3 are the same typeface rendered at 24 and 36
// pixels. The toolkit lays text out with the 12-pixel advances in units and places each
// glyph of a face at the scaled pen position, so a face's metrics and advances are the
// 12-pixel ones multiplied, and each glyph is shifted to sit in the middle of its scaled
// advance where its own advance differs.
#include "base/charmap.h"
#include "base/fileutil.h"
#include "ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kPixelSize = 12;

// base: the 12-pixel rendering of the same style, for a face (scale above 1).
bool renderStyle(FT_Library library, const std::string& path, kel::FontStyle& style,
                 kel::Font& font, bool setMetrics, int scale = 1,
                 const kel::FontStyle* base = nullptr, const kel::Font* baseFont = nullptr) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face)) {
        std::fprintf(stderr, "fontgen: cannot open '%s'\n", path.c_str());
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(kPixelSize * scale));
    const uint16_t* map = kel::builtinCharMap();
    const int ascent = int(std::lround(face->size->metrics.ascender / 64.0));
    const int descent = int(std::lround(-face->size->metrics.descender / 64.0));
    if (setMetrics && baseFont) {
        font.ascent = baseFont->ascent * uint32_t(scale);
        font.secondMetric = baseFont->secondMetric * uint32_t(scale);
        font.lineHeight = baseFont->lineHeight * uint32_t(scale);
        font.tabWidth = baseFont->tabWidth;
    } else if (setMetrics) {
        font.ascent = uint32_t(ascent);
        font.secondMetric = uint32_t(descent);
        font.lineHeight = uint32_t(ascent + descent + 1);
        font.tabWidth = 4;
    }
    FT_UInt indices[kel::kGlyphCount];
    for (int i = 0; i < kel::kGlyphCount; ++i)
        indices[i] = FT_Get_Char_Index(face, map[i]);
    const bool kerning = FT_HAS_KERNING(face);
    int pairs = 0;
    for (int i = 0; i < kel::kGlyphCount; ++i) {
        kel::Glyph& g = style.glyphs[i];
        if (FT_Load_Glyph(face, indices[i], FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
            std::fprintf(stderr, "fontgen: glyph %d of '%s' failed\n", i + 32, path.c_str());
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.width = uint16_t(bm.width);
        g.height = uint16_t(bm.rows);
        g.xOffset = slot->bitmap_left;
        g.yOffset = -slot->bitmap_top;
        g.bitmap.resize(size_t(bm.width) * bm.rows);
        for (unsigned row = 0; row < bm.rows; ++row)
            for (unsigned col = 0; col < bm.width; ++col)
                g.bitmap[row * bm.width + col] = bm.buffer[row * bm.pitch + int(col)];
        // Pair advances from the unhinted advance plus the unfitted kerning, rounded
        // once, so that small kerning values still tighten a pair by a pixel.
        const double advance = slot->linearHoriAdvance / 65536.0;
        const int plain = int(std::lround(advance));
        if (base) {
            // A face: the 12-pixel advances multiplied, the glyph centred in the difference.
            const kel::Glyph& b = base->glyphs[i];
            const int scaled = int(b.advance[0]) * scale;
            g.xOffset += (scaled - plain) / 2;
            for (int n = 0; n < kel::kGlyphCount; ++n)
                g.advance[n] = int8_t(std::clamp(int(b.advance[n]) * scale, -128, 127));
            continue;
        }
        for (int n = 0; n < kel::kGlyphCount; ++n) {
            double kern = 0;
            if (kerning && indices[i] && indices[n]) {
                FT_Vector delta;
                if (!FT_Get_Kerning(face, indices[i], indices[n], FT_KERNING_UNFITTED, &delta))
                    kern = delta.x / 64.0;
            }
            const int value = int(std::lround(advance + kern));
            if (value != plain)
                ++pairs;
            g.advance[n] = int8_t(std::max(-128, std::min(127, value)));
        }
    }
    style.trailing[0] = uint32_t(kPixelSize * scale);
    style.trailing[1] = uint32_t(ascent);
    style.trailing[2] = uint32_t(descent);
    style.trailing[3] = 1;
    std::printf("fontgen: %s: %d kerning pairs\n", path.c_str(), pairs);
    FT_Done_Face(face);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(
            stderr,
            "usage: fontgen FONTDIR OUT.kelfont OUT-CHARMAP [OUT-24.kelfont OUT-36.kelfont]\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library))
        return 1;
    const char* const files[3] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                  "DejaVuSans-Oblique.ttf"};
    auto font = std::make_unique<kel::Font>();
    bool ok = true;
    for (int s = 0; s < 3 && ok; ++s)
        ok = renderStyle(library, dir + files[s], font->styles[s], *font, s == 0);
    std::unique_ptr<kel::Font> faces[2];
    for (int scale = 2; argc == 6 && scale <= 3 && ok; ++scale) {
        faces[scale - 2] = std::make_unique<kel::Font>();
        kel::Font& face = *faces[scale - 2];
        for (int s = 0; s < 3 && ok; ++s)
            ok = renderStyle(library, dir + files[s], face.styles[s], face, s == 0, scale,
                             &font->styles[s], font.get());
    }
    FT_Done_FreeType(library);
    if (!ok)
        return 1;
    auto write = [](const std::string& path, const void* data, size_t size) {
        return kel::replaceFileAtomically(
            path, [&](std::FILE* f) { return std::fwrite(data, 1, size, f) == size; });
    };
    const std::vector<uint8_t> bytes = kel::writeFont(*font);
    const std::string charmap = kel::writeCharMap(kel::builtinCharMap());
    bool written = write(argv[2], bytes.data(), bytes.size()) &&
                   write(argv[3], charmap.data(), charmap.size());
    for (int scale = 2; argc == 6 && scale <= 3 && written; ++scale) {
        const std::vector<uint8_t> faceBytes = kel::writeFont(*faces[scale - 2]);
        written = write(argv[2 + scale], faceBytes.data(), faceBytes.size());
    }
    if (!written) {
        std::fprintf(stderr, "fontgen: cannot write the output files\n");
        return 1;
    }
    return 0;
}
