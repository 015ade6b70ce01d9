/*
 * Reads, writes, lays out, measures and draws bitmap fonts. A font holds four styles; each glyph
 * has a bitmap and an advance table indexed by the character that follows it. readFont parses that
 * layout and writeFont produces it. layoutLine and layoutText split text into TextLine records,
 * applying in-text style codes and calling pairAdvance; textWidth, textHeight, charIndexAt,
 * elideText and drawText all build on them. drawText uploads the glyphs into GL alpha textures on
 * the first real draw, then frees the bitmaps. It also feeds a global glyph counter and an
 * optional hook that receives the line rectangles of each drawn text.
 */
#include "ui/font.h"

#include "base/bytereader.h"
#include "base/fileutil.h"
#include "base/log.h"
#include "ui/gl.h"
#include "ui/packer.h"
#include "ui/scale.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace kel {

namespace {

// Counts the glyph quads drawText has submitted since the last takeGlyphCount; the hook, when set,
// gets one call per non-measuring drawText.
uint64_t gGlyphsDrawn = 0;
void (*gTextDrawnHook)(const DrawnText&) = nullptr;

// A style code at p ("|p", "|b", "|i", "|o", any case): returns the style, else -1.
int styleCodeAt(const uint8_t* p) {
    // A '|' right before the terminator is plain text. The OR with 0x20 makes "|B" match like
    // "|b".
    if (p[0] != '|' || p[1] == 0)
        return -1;
    switch (p[1] | 0x20) {
    case 'p':
        return 0;
    case 'b':
        return 1;
    case 'i':
        return 2;
    case 'o':
        return 3;
    default:
        return -1;
    }
}

// The next character that takes room, skipping style codes (0 at the end).
uint8_t nextVisible(const uint8_t* t, size_t pos) {
    // The "next" character for pair advances, so a style code between two characters does not
    // break their pair: for "A|bV" the character after 'A' is 'V'.
    while (t[pos] && styleCodeAt(t + pos) >= 0)
        pos += 2;
    return t[pos];
}

void applyStyle(const Font& font, int code, int& style) {
    // A code for a style the font lacks is ignored and the current style stays.
    if (font.styles[code].present())
        style = code;
}

// The character drawn for c: control characters other than tab show as a space.
uint8_t shownChar(uint8_t c) {
    // For example 0x07 becomes ' '. A tab is kept because pairAdvance gives it a tab-stop width.
    return (c < 32 && c != '\t') ? ' ' : c;
}

// Lays out one line from start. style is in/out: on return it is the style where the next line
// begins. end is where drawing stops, next is where the next line starts. taken > 0 keeps at least
// one character on each line, so a glyph wider than maxWidth cannot make the caller loop forever.
TextLine layoutLine(const Font& font, const uint8_t* t, size_t start, int& style, bool wrap,
                    int32_t maxWidth) {
    TextLine line;
    line.start = start;
    line.styleAtStart = style;
    int32_t x = 0;
    size_t pos = start;
    // SIZE_MAX: no space has been seen on this line yet.
    size_t breakPos = SIZE_MAX;
    int32_t breakWidth = 0;
    int breakStyle = style;
    size_t taken = 0;
    for (;;) {
        const uint8_t c = t[pos];
        if (c == 0) {
            // end == next at the terminator is how layoutText knows the text is finished.
            line.end = line.next = pos;
            line.width = x;
            return line;
        }
        const int code = styleCodeAt(t + pos);
        if (code >= 0) {
            applyStyle(font, code, style);
            pos += 2;
            continue;
        }
        if (c == '\n' || c == '\r') {
            line.end = pos;
            // '\r' and '\n' each end a line, so "\r\n" yields an extra empty line.
            line.next = pos + 1;
            line.width = x;
            return line;
        }
        const int32_t advance = pairAdvance(font, style, x, shownChar(c), nextVisible(t, pos + 1));
        // For example, with maxWidth 10, advances of 3 and text "ab cd": a space at x 6 sets
        // breakPos 3 and breakWidth 6. Then 'c' at x 9 would reach 12, so the line ends at 2 with
        // width 6, and the next line starts at 3.
        if (wrap && taken > 0 && x + advance > maxWidth) {
            if (c == ' ' || c == '\t') {
                // The space that does not fit is the break itself and is not drawn.
                line.end = pos;
                line.next = pos + 1;
                line.width = x;
            } else if (breakPos != SIZE_MAX) {
                line.end = breakPos - 1; // the space at the line end is not drawn
                line.next = breakPos;
                line.width = breakWidth;
                // Style codes after the break will be read again on the next line, so the style
                // rolls back to what it was at the break.
                style = breakStyle;
            } else {
                // With no space to break at, the word is cut before the character that does not
                // fit.
                line.end = line.next = pos;
                line.width = x;
            }
            return line;
        }
        if (c == ' ' || c == '\t') {
            // The break falls after the space, and breakWidth leaves out the space's own advance.
            breakPos = pos + 1;
            breakWidth = x;
            breakStyle = style;
        }
        x += advance;
        ++pos;
        ++taken;
    }
}

// Whether the glyph lies in the font's own tables (and so on its pages).
bool ownsGlyph(const Font& font, const Glyph* glyph) {
    // std::less_equal gives a total order even for pointers into unrelated arrays, which the
    // built-in <= does not promise.
    const std::less_equal<const Glyph*> atMost;
    for (const FontStyle& style : font.styles)
        if (atMost(style.glyphs, glyph) && atMost(glyph, style.glyphs + kGlyphCount - 1))
            return true;
    return false;
}

} // namespace

void Font::setFace(int scale, std::unique_ptr<Font> face) {
    // Only scales 2 and 3 hold a face. For any other scale the face passed in is destroyed when
    // the call returns.
    if (scale >= 2 && scale <= 3)
        faces[scale - 2] = std::move(face);
}

const Font* Font::faceFor(int scale) const {
    if (scale >= 2 && scale <= 3 && faces[scale - 2])
        return faces[scale - 2].get();
    // Without a face for that scale, the font draws itself.
    return this;
}

Font* Font::faceFor(int scale) {
    if (scale >= 2 && scale <= 3 && faces[scale - 2])
        return faces[scale - 2].get();
    return this;
}

Font::~Font() {
    // Only pages uploaded by packFontPages hold a texture name other than 0.
    for (Page& p : pages)
        if (p.texture) {
            GLuint name = p.texture;
            glDeleteTextures(1, &name);
        }
}

// The layout: four 32-bit little-endian metrics, then for each style kGlyphCount glyphs starting
// at character 32. Each glyph has width, height, signed offsets, a run-coded advance table and
// width*height bitmap bytes. A style ends with its trailing 32-bit values. On any failure error
// names the file and the place, and null is returned.
std::unique_ptr<Font> readFont(const uint8_t* data, size_t size, const std::string& name,
                               std::string& error) {
    ByteReader in(data, size);
    auto font = std::make_unique<Font>();
    auto truncated = [&](const std::string& where) {
        error = "'" + name + "': The font file is truncated (" + where + ").";
        return nullptr;
    };
    auto corrupt = [&](const std::string& why) {
        error = "'" + name + "': The font file is corrupt (" + why + ").";
        return nullptr;
    };
    auto above = [](const char* what, int64_t value, int64_t limit) {
        return std::string(what) + " " + std::to_string(value) + " is above " +
               std::to_string(limit);
    };
    if (!in.le32(font->ascent) || !in.le32(font->secondMetric) || !in.le32(font->lineHeight) ||
        !in.le32(font->tabWidth))
        return truncated("header");
    const FontLimits& limits = kFontLimits;
    if (font->ascent > limits.metric)
        return corrupt(above("its ascent", font->ascent, limits.metric));
    if (font->secondMetric > limits.metric)
        return corrupt(above("its second metric", font->secondMetric, limits.metric));
    if (font->lineHeight > limits.metric)
        return corrupt(above("its line height", font->lineHeight, limits.metric));
    if (font->tabWidth > limits.tabWidth)
        return corrupt(above("its tab width", font->tabWidth, limits.tabWidth));
    for (int s = 0; s < 4; ++s) {
        FontStyle& style = font->styles[s];
        for (int g = 0; g < kGlyphCount; ++g) {
            Glyph& glyph = style.glyphs[g];
            uint16_t xo = 0, yo = 0;
            const std::string where =
                "style " + std::to_string(s) + ", character " + std::to_string(g + 32);
            if (!in.le16(glyph.width) || !in.le16(glyph.height) || !in.le16(xo) || !in.le16(yo))
                return truncated(where);
            // The 16-bit values are taken as two's complement: 0xFFFE becomes -2.
            glyph.xOffset = int16_t(xo);
            glyph.yOffset = int16_t(yo);
            if (glyph.width > limits.glyphSide || glyph.height > limits.glyphSide)
                return corrupt(where + ": its bitmap of " + std::to_string(glyph.width) + " x " +
                               std::to_string(glyph.height) + " pixels is larger than " +
                               std::to_string(limits.glyphSide) + " x " +
                               std::to_string(limits.glyphSide));
            if (std::abs(glyph.xOffset) > limits.glyphOffset ||
                std::abs(glyph.yOffset) > limits.glyphOffset)
                return corrupt(where + ": its offset " + std::to_string(glyph.xOffset) + ", " +
                               std::to_string(glyph.yOffset) + " lies beyond " +
                               std::to_string(limits.glyphOffset) + " pixels");
            // The advance table has one entry for each following character, starting at 32, and it
            // must be filled exactly.
            int filled = 0;
            while (filled < kGlyphCount) {
                uint16_t unit = 0;
                if (!in.le16(unit))
                    return truncated(where);
                // The high byte is the run length minus one and the low byte is the advance.
                // 0x0203 fills three entries with 3, and 0x00FF fills one entry with the byte
                // 0xFF.
                const int run = (unit >> 8) + 1;
                if (filled + run > kGlyphCount) {
                    error = "'" + name +
                            "': The font file is corrupt (an advance run crosses the end of the "
                            "table in " +
                            where + ").";
                    return nullptr;
                }
                std::memset(glyph.advance + filled, int8_t(unit & 0xFF), size_t(run));
                filled += run;
            }
            // take returns null when fewer than bytes remain, so a short file is reported as
            // truncated.
            const uint64_t bytes = uint64_t(glyph.width) * glyph.height;
            const uint8_t* bitmap = in.take(bytes);
            if (!bitmap)
                return truncated(where);
            // The bytes are copied, so the font does not refer to data after the call.
            glyph.bitmap.assign(bitmap, bitmap + bytes);
        }
        for (uint32_t& v : style.trailing)
            if (!in.le32(v))
                return truncated("style " + std::to_string(s) + " trailer");
    }
    return font;
}

std::unique_ptr<Font> loadFont(const std::string& path, std::string& error) {
    std::string bytes;
    // A read failure and a parse failure both leave their message in error.
    if (!readWholeFile(path, bytes)) {
        error = "'" + path + "': The font file cannot be read.";
        return nullptr;
    }
    return readFont(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path, error);
}

// Same as the form above, but the error goes to the log instead of the caller.
std::unique_ptr<Font> loadFont(const std::string& path) {
    std::string error;
    std::unique_ptr<Font> font = loadFont(path, error);
    if (!font)
        logMessage(0, "Font", "%s", error.c_str());
    return font;
}

// Writes the layout readFont parses. After packFontPages has freed the bitmaps, every bitmap is
// written as width*height zeros.
std::vector<uint8_t> writeFont(const Font& font) {
    std::vector<uint8_t> out;
    auto put16 = [&](uint16_t v) { appendLe16(out, v); };
    auto put32 = [&](uint32_t v) { appendLe32(out, v); };
    put32(font.ascent);
    put32(font.secondMetric);
    put32(font.lineHeight);
    put32(font.tabWidth);
    for (const FontStyle& style : font.styles) {
        for (const Glyph& g : style.glyphs) {
            put16(g.width);
            put16(g.height);
            put16(uint16_t(int16_t(g.xOffset)));
            put16(uint16_t(int16_t(g.yOffset)));
            for (int i = 0; i < kGlyphCount;) {
                int run = 1;
                // A run stops at 256 because its length minus one must fit in the high byte.
                while (i + run < kGlyphCount && run < 256 && g.advance[i + run] == g.advance[i])
                    ++run;
                // For example, five equal advances of 4 give 0x0404.
                put16(uint16_t((run - 1) << 8 | uint8_t(g.advance[i])));
                i += run;
            }
            const size_t bytes = size_t(g.width) * g.height;
            if (g.bitmap.size() >= bytes)
                out.insert(out.end(), g.bitmap.begin(), g.bitmap.begin() + bytes);
            else
                out.resize(out.size() + bytes, 0);
        }
        for (uint32_t v : style.trailing)
            put32(v);
    }
    return out;
}

// A null font has height 0.
int32_t lineHeight(const Font* font) {
    return font ? int32_t(font->lineHeight) : 0;
}

// The advance of c in style, which depends on the next visible character. A next below 32,
// including the terminator, uses table entry 0, the one for a following space.
int32_t pairAdvance(const Font& font, int style, int32_t x, uint8_t c, uint8_t next) {
    const FontStyle& s = font.styles[style & 3];
    if (c == '\t') {
        // A tab width of 0 would divide by zero; such a tab advances as a space.
        const int32_t space = s.glyphs[0].advance[0];
        // The reader bounds the tab width; a font built in memory may hold anything.
        const int32_t stop =
            int32_t(std::clamp<int64_t>(int64_t(space) * font.tabWidth, INT32_MIN, INT32_MAX));
        if (stop <= 0)
            return space;
        // Advances to the next multiple of stop. With a space of 4 and tabWidth 8, stop is 32:
        // from x 10 the tab advances 22, and from x 32 a full 32, never 0. The double modulo keeps
        // a negative x working: from x -5 the advance is 5.
        return int32_t(stop - ((int64_t(x) % stop) + stop) % stop);
    }
    // Control characters other than tab reach here only from callers that skip shownChar.
    if (c < 32)
        return 0;
    const Glyph& g = s.glyphs[c - 32];
    return g.advance[next < 32 ? 0 : next - 32];
}

// Without kTextWrap or kTextMultiLine only the first line is returned. width matters only when
// wrapping.
std::vector<TextLine> layoutText(const Font& font, const char* text, int style, uint32_t flags,
                                 int32_t width) {
    std::vector<TextLine> lines;
    if (!text)
        return lines;
    // Styles index a four-entry array.
    style &= 3;
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    const bool wrap = flags & kTextWrap;
    const bool multi = wrap || (flags & kTextMultiLine);
    size_t pos = 0;
    for (;;) {
        TextLine line = layoutLine(font, t, pos, style, wrap, width);
        lines.push_back(line);
        // The text ends only where a line stopped at the terminating zero; a final line
        // feed still opens an empty last line.
        if (!multi || (line.next == line.end && t[line.end] == 0))
            break;
        pos = line.next;
    }
    return lines;
}

// The width of the widest hard line. Text is never wrapped here, so the 0 width is unused.
int32_t textWidth(const Font* font, const char* text, int style) {
    if (!font || !text)
        return 0;
    int32_t widest = 0;
    for (const TextLine& line : layoutText(*font, text, style, kTextMultiLine, 0))
        widest = std::max(widest, line.width);
    return widest;
}

int32_t textHeight(const Font* font, const char* text, int style, uint32_t flags, int32_t width) {
    if (!font || !text || !*text)
        return 0;
    // Counts lines with wrapping always on, each line taking lineHeight + 2: three lines at height
    // 12 give 42.
    const size_t count = layoutText(*font, text, style, flags | kTextWrap, width).size();
    // A font read from a file has a bounded line height, but a text may have any number of
    // lines.
    const int64_t height = int64_t(count) * (int64_t(font->lineHeight) + 2);
    return int32_t(std::min<int64_t>(height, INT32_MAX));
}

// Returns the byte index of the first character on the first line whose midpoint lies right of x.
// With advances of 6, x 8 passes 'a' (8 >= 3) and stops at 'b' (8 < 9), giving 1. Past the end it
// returns the line's end.
int32_t charIndexAt(const Font* font, const char* text, int style, int32_t x) {
    if (!font || !text)
        return 0;
    style &= 3;
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    int32_t pen = 0;
    size_t pos = 0;
    while (t[pos]) {
        const int code = styleCodeAt(t + pos);
        if (code >= 0) {
            applyStyle(*font, code, style);
            pos += 2;
            continue;
        }
        if (t[pos] == '\n' || t[pos] == '\r')
            break;
        const int32_t advance =
            pairAdvance(*font, style, pen, shownChar(t[pos]), nextVisible(t, pos + 1));
        if (x < pen + advance / 2)
            return int32_t(pos);
        pen += advance;
        ++pos;
    }
    return int32_t(pos);
}

// Runs once per font and needs a current GL context. It places every glyph of all four styles on
// pages, fills alpha buffers, uploads them, and frees the glyph bitmaps.
void packFontPages(Font& font) {
    if (font.packed)
        return;
    std::vector<PackSize> sizes;
    std::vector<Glyph*> glyphs;
    for (FontStyle& s : font.styles)
        for (Glyph& g : s.glyphs) {
            // One pixel of space around each bitmap keeps linear filtering from
            // borrowing a neighbour's edge.
            sizes.push_back(
                {uint16_t(g.width ? g.width + 1 : 0), uint16_t(g.height ? g.height + 1 : 0)});
            glyphs.push_back(&g);
        }
    // 1024 stays only if the query writes nothing. Pages are never asked to be smaller than 64.
    GLint maxTexture = 1024;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    PackResult placed = packPages(sizes, std::max<GLint>(maxTexture, 64), "font");
    std::vector<std::vector<uint8_t>> buffers;
    for (const PackedPage& p : placed.pages) {
        font.pages.push_back({p.width, p.height, 0});
        buffers.emplace_back(size_t(p.width) * p.height, 0);
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        Glyph& g = *glyphs[i];
        // Glyphs without pixels get page -1 and are never drawn.
        g.page = g.width && g.height ? placed.places[i].page : -1;
        g.pageX = placed.places[i].x;
        g.pageY = placed.places[i].y;
        // A glyph whose bitmap is shorter than width*height is left blank (zeros) on its page.
        if (g.page >= 0 && g.bitmap.size() >= size_t(g.width) * g.height) {
            const size_t pw = size_t(font.pages[size_t(g.page)].width);
            for (size_t row = 0; row < g.height; ++row)
                std::memcpy(&buffers[size_t(g.page)][(g.pageY + row) * pw + g.pageX],
                            &g.bitmap[row * g.width], g.width);
        }
        // Swapping with an empty vector releases the memory, which clear would keep.
        std::vector<uint8_t>().swap(g.bitmap);
    }
    // Rows are tightly packed bytes of any width, so no row padding may be assumed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (size_t i = 0; i < font.pages.size(); ++i) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Coverage goes into alpha, so glyphs take the current GL colour.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, font.pages[i].width, font.pages[i].height, 0,
                     GL_ALPHA, GL_UNSIGNED_BYTE, buffers[i].data());
        font.pages[i].texture = name;
    }
    font.packed = true;
}

// Returns text unchanged if it fits, "" if even kEllipsis alone does not fit, and otherwise the
// longest fitting prefix followed by kEllipsis.
std::string elideText(const Font* font, const std::string& text, int style, int32_t width) {
    if (!font || textWidth(font, text.c_str(), style) <= width)
        return text;
    static const char kEllipsis[] = "\xC9";
    if (textWidth(font, kEllipsis, style) > width)
        return "";
    // Binary search on the length kept: widths grow with it (advances are not negative
    // in any font we draw).
    size_t low = 0, high = text.size();
    while (low < high) {
        // Rounding mid up makes low grow on success, so the loop always ends. With 10 bytes it
        // tries 5 first.
        const size_t mid = (low + high + 1) / 2;
        const std::string tried = text.substr(0, mid) + kEllipsis;
        if (textWidth(font, tried.c_str(), style) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    std::string kept = text.substr(0, low);
    // Trailing spaces and '|' are dropped before kEllipsis; this can make the result shorter than
    // the width allows.
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '|'))
        kept.pop_back();
    return kept + kEllipsis;
}

// One global hook; null turns it off.
void setTextDrawnHook(void (*hook)(const DrawnText&)) {
    gTextDrawnHook = hook;
}

// Returns the widest line width in layout units. With kTextMeasure it lays out only: scale 1, no
// GL calls and no hook. Otherwise it needs a current GL context.
int32_t drawText(Font* font, const char* text, int style, uint32_t flags, const Rect& rect) {
    if (!font || !text || !*text || rect.empty())
        return 0;
    // Wrapping implies multi-line.
    if (flags & kTextWrap)
        flags |= kTextMultiLine;
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    const int32_t rectWidth = rect.width();
    const std::vector<TextLine> lines = layoutText(*font, text, style, flags, rectWidth);
    int32_t top = rect.top;
    if (flags & kTextCentreVertically)
        top += std::max<int32_t>(0, (rect.height() - int32_t(font->lineHeight)) / 2);

    // Glyph pictures come from the face for the interface scale; the pen positions from the
    // layout in units, multiplied, so that each glyph starts on a whole device pixel.
    const int scale = (flags & kTextMeasure) ? 1 : interfaceScale();
    Font* face = font->faceFor(scale);
    const float unit = 1.0f / float(scale);
    struct Quad {
        const Glyph* glyph;
        float x, y, w, h; // units
    };
    std::vector<Quad> quads;
    int32_t widest = 0;
    const bool told = gTextDrawnHook && !(flags & kTextMeasure);
    DrawnText drawn;
    for (size_t li = 0; li < lines.size(); ++li) {
        const TextLine& line = lines[li];
        const int32_t lineTop = top + int32_t(li) * int32_t(font->lineHeight);
        // The first line is always drawn. A later line starting at or below the bottom ends
        // drawing and marks the text as cut.
        if (li > 0 && lineTop >= rect.bottom) {
            drawn.cut = true;
            break;
        }
        widest = std::max(widest, line.width);
        int32_t offset = 0;
        // Alignment applies to a line narrower than the rect, or to any line when wrapping, where
        // a wider line gets a negative offset. With rectWidth 100 and a line of 60, right gives 40
        // and centre gives 20.
        if ((flags & (kTextCentre | kTextRight)) && (line.width < rectWidth || (flags & kTextWrap)))
            offset = (flags & kTextRight) ? rectWidth - line.width : (rectWidth - line.width) / 2;
        drawn.cut = drawn.cut || line.width > rectWidth;
        if (told)
            drawn.lines.push_back({rect.left + offset, lineTop, rect.left + offset + line.width,
                                   lineTop + int32_t(font->lineHeight)});
        const int32_t base = lineTop + int32_t(font->ascent);
        int s = line.styleAtStart;
        int32_t x = 0;
        for (size_t pos = line.start; pos < line.end;) {
            const int code = styleCodeAt(t + pos);
            if (code >= 0) {
                applyStyle(*font, code, s);
                pos += 2;
                continue;
            }
            const uint8_t c = shownChar(t[pos]);
            const int32_t advance = pairAdvance(*font, s, x, c, nextVisible(t, pos + 1));
            if (c >= 32) {
                const int32_t penX = rect.left + offset + x;
                const FontStyle& faceStyle = face->styles[s];
                // The face's glyph is used only when the face has this style; otherwise the font's
                // own glyph is drawn at unit size.
                if (face != font && faceStyle.present()) {
                    const Glyph& g = faceStyle.glyphs[c - 32];
                    if (g.width && g.height)
                        quads.push_back({&g, float(penX * scale + g.xOffset) * unit,
                                         float(base * scale + g.yOffset) * unit,
                                         float(g.width) * unit, float(g.height) * unit});
                } else {
                    const Glyph& g = font->styles[s].glyphs[c - 32];
                    if (g.width && g.height)
                        quads.push_back({&g, float(penX + g.xOffset), float(base + g.yOffset),
                                         float(g.width), float(g.height)});
                }
            }
            x += advance;
            ++pos;
            // On a single line, characters stop being placed once the pen passes the rect width.
            if (!(flags & kTextMultiLine) && x > rectWidth)
                break;
        }
        if (!(flags & kTextMultiLine)) {
            // Single-line mode draws only the first line, and any further lines count as cut.
            drawn.cut = drawn.cut || lines.size() > 1;
            break;
        }
    }
    if (told) {
        drawn.text = text;
        drawn.rect = rect;
        gTextDrawnHook(drawn);
    }
    if (flags & kTextMeasure)
        return widest;

    // Pages are built on the first real draw, for the face as well when it is a different font.
    packFontPages(*font);
    if (face != font)
        packFontPages(*face);
    gGlyphsDrawn += quads.size();
    // With kTextCallerState the caller owns the GL state; otherwise it is pushed here and popped
    // at the end.
    const bool callerState = flags & kTextCallerState;
    if (!callerState) {
        glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
    }
    GLfloat colour[4] = {1, 1, 1, 1};
    // The current colour is read so the shadow pass can restore it.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // Glyphs of the face and (for styles the face lacks) of the font itself, each font's
    // pages bound once.
    for (const Font* owner : {static_cast<const Font*>(face), static_cast<const Font*>(font)}) {
        const bool mixed = face != font;
        if (mixed && std::none_of(quads.begin(), quads.end(),
                                  [&](const Quad& q) { return ownsGlyph(*owner, q.glyph); }))
            continue;
        for (size_t page = 0; page < owner->pages.size(); ++page) {
            const Font::Page& pg = owner->pages[page];
            bool begun = false;
            for (const Quad& q : quads) {
                if (q.glyph->page != int32_t(page) || (mixed && !ownsGlyph(*owner, q.glyph)))
                    continue;
                if (!begun) {
                    glBindTexture(GL_TEXTURE_2D, pg.texture);
                    glBegin(GL_QUADS);
                    begun = true;
                }
                const float u0 = float(q.glyph->pageX) / float(pg.width);
                const float v0 = float(q.glyph->pageY) / float(pg.height);
                const float u1 = float(q.glyph->pageX + q.glyph->width) / float(pg.width);
                const float v1 = float(q.glyph->pageY + q.glyph->height) / float(pg.height);
                auto quad = [&](float x, float y) {
                    glTexCoord2f(u0, v0);
                    glVertex2f(x, y);
                    glTexCoord2f(u1, v0);
                    glVertex2f(x + q.w, y);
                    glTexCoord2f(u1, v1);
                    glVertex2f(x + q.w, y + q.h);
                    glTexCoord2f(u0, v1);
                    glVertex2f(x, y + q.h);
                };
                // The shadow is black at the current alpha, one unit to the right, and drawn first
                // so the glyph covers it.
                if (flags & kTextShadow) {
                    glColor4f(0, 0, 0, colour[3]);
                    quad(q.x + 1, q.y);
                    glColor4fv(colour);
                }
                quad(q.x, q.y);
            }
            if (begun)
                glEnd();
        }
        // Without a separate face the list names the same font twice, so one pass is enough.
        if (face == font)
            break;
    }
    if (!callerState)
        glPopAttrib();
    return widest;
}

// Returns the count and resets it to zero.
uint64_t takeGlyphCount() {
    const uint64_t n = gGlyphsDrawn;
    gGlyphsDrawn = 0;
    return n;
}

} // namespace kel
