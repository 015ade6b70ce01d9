// A font of metrics only, for driving widgets without a display or a font file: every
// glyph of the plain style advances kGlyphAdvance pixels, lines are kLineHeight high,
// and nothing can be drawn with it.
#pragma once

#include "ui/font.h"

#include <cstdint>
#include <memory>

namespace kel::test {

constexpr int32_t kGlyphAdvance = 7;
constexpr int32_t kLineHeight = 12;
constexpr int32_t kAscent = 10;

std::unique_ptr<Font> makeStandInFont();

} // namespace kel::test
