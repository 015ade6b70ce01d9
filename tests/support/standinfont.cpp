#include "tests/support/standinfont.h"

namespace kel::test {

std::unique_ptr<Font> makeStandInFont() {
    auto font = std::make_unique<Font>();
    font->ascent = kAscent;
    font->lineHeight = kLineHeight;
    font->tabWidth = 4;
    // Only the plain style is present; the others fall back to it, as in a font file
    // that has just one.
    FontStyle& plain = font->styles[0];
    plain.trailing[3] = 1;
    for (Glyph& glyph : plain.glyphs)
        for (int8_t& advance : glyph.advance)
            advance = kGlyphAdvance;
    return font;
}

} // namespace kel::test
