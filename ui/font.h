// The bitmap font ("res/lantern.kelfont") and styled text: loading and writing the
// file, pair advances, line layout, measuring and drawing.
//
// File (little-endian): header of four u32 (ascent, second metric, line height, tab
// width in spaces), then four styles. A style is 224 glyph records (characters 32 to
// 255) followed by four u32 (the fourth, bit 0: the style is present). A glyph record:
//   u16 bitmap width, u16 bitmap height,
//   s16 x offset of the bitmap from the pen, s16 y offset from the base line,
//   advance table, run-length coded in 2-byte little-endian units
//     (low byte value, high byte run length - 1) until 224 bytes are filled,
//   width * height coverage bytes (0 transparent ... 255 opaque), rows top to bottom.
//
// Metrics and layout need no OpenGL; the glyph bitmaps become alpha texture pages the
// first time the font draws.
#pragma once

#include "ui/geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

constexpr int kGlyphCount = 224; // characters 32 to 255

// What the font reader takes: every metric the layout computes with is bounded, so that
// no pen position, tab stop or text height can overflow. A file beyond these is refused
// as corrupt, naming the metric and its limit.
struct FontLimits {
    uint32_t metric;     // ascent, second metric and line height, in pixels: at most 1024
    uint32_t tabWidth;   // in spaces: at most 64
    uint16_t glyphSide;  // a glyph bitmap's width and height: at most 1024
    int32_t glyphOffset; // a glyph's x and y offsets: -1024 .. 1024
};
inline constexpr FontLimits kFontLimits = {1024, 64, 1024, 1024};

struct Glyph {
    uint16_t width = 0, height = 0;
    int32_t xOffset = 0, yOffset = 0;
    int8_t advance[kGlyphCount] = {}; // pen advance when followed by character 32 + index
    std::vector<uint8_t> bitmap;      // until packed into a page
    int32_t page = -1;
    uint16_t pageX = 0, pageY = 0;
};

struct FontStyle {
    Glyph glyphs[kGlyphCount];
    uint32_t trailing[4] = {0, 0, 0, 0}; // trailing[3] bit 0: present

    bool present() const { return trailing[3] & 1; }
};

struct Font {
    ~Font(); // deletes the glyph pages when they were made

    uint32_t ascent = 0;
    uint32_t secondMetric = 0; // the descent in fonts we write; the layout ignores it
    uint32_t lineHeight = 0;
    uint32_t tabWidth = 0; // in spaces
    FontStyle styles[4];

    struct Page {
        int32_t width = 0, height = 0;
        uint32_t texture = 0;
    };
    std::vector<Page> pages;
    bool packed = false;

    // The same typeface rendered at 2 and 3 times the size, for the interface scales 2 and
    // 3 (null where none was given: the glyphs are then drawn enlarged). Layout and
    // measuring always use this font's own metrics, in units, so that a text takes the same
    // room at every scale; a face only supplies sharper glyph pictures, placed at the
    // scaled pen positions.
    std::unique_ptr<Font> faces[2];
    void setFace(int scale, std::unique_ptr<Font> face);
    // The face drawn at a scale (this font itself at 1, or where there is none).
    const Font* faceFor(int scale) const;
    Font* faceFor(int scale);
};

// Text drawing flags.
enum : uint32_t {
    kTextMeasure = 0x1,
    kTextMultiLine = 0x4,
    kTextWrap = 0x8, // implies kTextMultiLine
    kTextCentre = 0x10,
    kTextRight = 0x20,
    kTextCentreVertically = 0x40,
    kTextShadow = 0x100,
    kTextCallerState = 0x200,
};

// Null when the data is short or corrupt; error says which ("'name': ...").
std::unique_ptr<Font> readFont(const uint8_t* data, size_t size, const std::string& name,
                               std::string& error);
std::unique_ptr<Font> loadFont(const std::string& path, std::string& error);
std::unique_ptr<Font> loadFont(const std::string& path);
std::vector<uint8_t> writeFont(const Font& font);

int32_t lineHeight(const Font* font);
// Advance of c followed by next in style, at pen x (tabs depend on it).
int32_t pairAdvance(const Font& font, int style, int32_t x, uint8_t c, uint8_t next);
int32_t textWidth(const Font* font, const char* text, int style);
int32_t textHeight(const Font* font, const char* text, int style, uint32_t flags, int32_t width);
int32_t charIndexAt(const Font* font, const char* text, int style, int32_t x);

// One laid-out line: characters [start, end) are drawn; the next line starts at next.
struct TextLine {
    size_t start = 0, end = 0, next = 0;
    int32_t width = 0;
    int styleAtStart = 0;
};
// Lays out the whole text as drawText would (wrap at width when flags has kTextWrap,
// only the first line without kTextMultiLine). Lines are not limited by height.
std::vector<TextLine> layoutText(const Font& font, const char* text, int style, uint32_t flags,
                                 int32_t width);

// Draws in the current colour into rect (units of the current 2D set-up); returns the
// width of the widest line. With kTextMeasure nothing is drawn and no OpenGL is used. At an
// interface scale above 1 the glyphs come from the font's face for that scale, each on
// whole device pixels.
int32_t drawText(Font* font, const char* text, int style, uint32_t flags, const Rect& rect);

// The text as it fits in width pixels on one line: itself when it fits, else its
// longest beginning that fits followed by an ellipsis (character 0xC9 of the game's set),
// never splitting a "|x" style code. Fits nothing: empty.
std::string elideText(const Font* font, const std::string& text, int style, int32_t width);

// What drawText laid out, told to the hook below: the rectangle given, each line drawn
// (its left, top, right and bottom in the same pixels) and whether anything was left out
// or ran past the rectangle (a line wider than it, lines below it, a second line of
// single-line text). The clip audit (ui/clipaudit.h) listens here; null: nobody does.
struct DrawnText {
    const char* text = nullptr;
    Rect rect;
    bool cut = false;
    std::vector<Rect> lines;
};
void setTextDrawnHook(void (*hook)(const DrawnText&));

// Packs the glyph bitmaps into alpha pages and frees them (first draw does this).
void packFontPages(Font& font);
// Glyphs emitted by drawText since the last call (for the bench).
uint64_t takeGlyphCount();

} // namespace kel
