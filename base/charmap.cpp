/*
 * Translates between the game's 8-bit characters and Unicode through one process-wide pair of
 * 224-entry tables for characters 32 to 255, indexed by character minus 32. The built-in table is
 * ASCII below 128 and Mac OS Roman above; the active table starts as its copy, is overwritten by
 * loadCharMap and restored by resetCharMap. Every conversion and lookup reads the active table,
 * while codes below 32 pass through unchanged. Reverse lookups scan the table from the start, so
 * when two entries hold the same unit the lower game character wins.
 */
#include "base/charmap.h"

#include "base/bytereader.h"
#include "base/fileutil.h"

#include <cstring>

namespace kel {

namespace {

// Mac OS Roman 128 to 255 (the current Apple table: 0xDB is the euro sign).
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The Option-key characters of a Mac keyboard for typed codes 32 to 126.
constexpr uint8_t kAltTable[95] = {
    32,  218, 174, 220, 221, 222, 224, 190, 225, 226, 161, 177, 178, 208, 179, 214, // ' ' .. /
    188, 193, 170, 163, 162, 176, 164, 166, 165, 187,                               // 0 .. 9
    242, 201, 248, 173, 249, 192, 219,                                              // : .. @
    129, 245, 130, 235, 171, 236, 253, 238, 246, 239, 240, 241, 229, 247, 175, 184, // A .. P
    206, 228, 234, 255, 172, 215, 227, 254, 231, 252,                               // Q .. Z
    210, 199, 212, 223, 209, 96,                                                    // [ .. `
    140, 186, 141, 182, 171, 196, 169, 250, 246, 198, 251, 194, 181, 247, 191, 185, // a .. p
    207, 168, 167, 160, 172, 195, 183, 197, 180, 189,                               // q .. z
    211, 200, 213, 96,                                                              // { .. ~
};
// One entry per typed code from 32 to 126, so kAltTable[code - 32] stays in range for every code
// translateTypedChar sends here.
static_assert(sizeof(kAltTable) == 126 - 32 + 1);

// builtin is never written after construction; active is the only table that conversions consult
// and that loadCharMap replaces.
struct Tables {
    uint16_t builtin[224];
    uint16_t active[224];
    Tables() {
        for (int c = 32; c < 128; ++c)
            builtin[c - 32] = uint16_t(c);
        for (int c = 128; c < 256; ++c)
            builtin[c - 32] = kMacRomanHigh[c - 128];
        std::memcpy(active, builtin, sizeof active);
    }
};

// Built on first use, so any conversion called before loadCharMap already finds both tables filled
// with the built-in map.
Tables& tables() {
    static Tables t;
    return t;
}

// Writes one to three bytes, enough for any 16-bit unit, which is all its caller passes; for
// example 0x20AC gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

const uint16_t* builtinCharMap() {
    return tables().builtin;
}
const uint16_t* activeCharMap() {
    return tables().active;
}
void resetCharMap() {
    std::memcpy(tables().active, tables().builtin, sizeof tables().active);
}

// The table is read into a local array first, so the active table changes only once all 448 bytes
// are in hand; bytes past 448 are ignored.
int loadCharMap(const std::string& path) {
    std::string bytes;
    if (!readWholeFile(path, bytes) || bytes.size() < 448)
        return 0;
    ByteReader in(bytes.data(), 448);
    uint16_t table[224];
    for (uint16_t& v : table)
        in.le16(v);
    std::memcpy(tables().active, table, sizeof table);
    return 448;
}

// Low byte first, the order loadCharMap reads back; table must hold 224 entries.
std::string writeCharMap(const uint16_t* table) {
    std::string out;
    for (int i = 0; i < 224; ++i) {
        out += char(table[i] & 0xFF);
        out += char(table[i] >> 8);
    }
    return out;
}

std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 32) {
            out += char16_t(c);
            continue;
        }
        // A zero entry marks a character with no Unicode unit, and it comes out as a space.
        const uint16_t u = tables().active[c - 32];
        out += u ? char16_t(u) : u' ';
    }
    return out;
}

std::string fromUtf16(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text) {
        // Space itself is kept as 32 here, without looking it up, whatever the table says for it.
        if (u <= 32) {
            out += char(u);
            continue;
        }
        // When no entry matches, a unit below 256 keeps its value as the byte and any other
        // becomes 255; for example 0x4E00 gives 255.
        int found = -1;
        for (int i = 0; i < 224; ++i)
            if (tables().active[i] == u) {
                found = i + 32;
                break;
            }
        if (found >= 0)
            out += char(found);
        else
            out += char(u < 256 ? u : 255);
    }
    return out;
}

std::string toUtf8(const std::string& text) {
    std::string out;
    for (char16_t u : toUtf16(text))
        appendUtf8(out, u);
    return out;
}

std::string fromUtf8(const std::string& text) {
    // Decodes leniently: a broken sequence becomes one character per byte. Code points
    // beyond the 16-bit plane become 255 through fromUtf16.
    std::u16string units;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        uint32_t cp = c;
        size_t len = 1;
        // Continuation bytes are not checked, and a sequence cut short by the end of the text is
        // taken byte by byte. For example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size())
            cp = (c & 0x1F) << 6 | (text[i + 1] & 0x3F), len = 2;
        else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size())
            cp = (c & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F), len = 3;
        else if (c >= 0xF0 && i + 3 < text.size())
            cp = 0xFFFF, len = 4;
        // A four-byte sequence arrives here as 0xFFFF, which fromUtf16 turns into 255 unless the
        // table holds that unit.
        units += char16_t(cp > 0xFFFF ? 0xFFFF : cp);
        i += len;
    }
    return fromUtf16(units);
}

// The table holds only 16-bit units, so a code point above 0xFFFF can never match.
int gameCharFromCodePoint(uint32_t codePoint) {
    if (codePoint < 32)
        return int(codePoint);
    if (codePoint > 0xFFFF)
        return -1;
    const uint16_t* table = tables().active;
    for (int i = 0; i < 224; ++i)
        if (table[i] == codePoint)
            return i + 32;
    return -1;
}

bool gameTextFromUtf8(const std::string& utf8, std::string& out) {
    out.clear();
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        uint32_t cp = 0;
        size_t length = 0;
        // Unlike fromUtf8, this decoder refuses rather than guesses: a stray continuation byte, a
        // four-byte lead or a byte from 0xF8 up ends the conversion with false.
        if (c < 0x80)
            cp = c, length = 1;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, length = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, length = 3;
        else
            return false; // beyond the 16-bit plane, or not UTF-8: no character of the game's
        if (i + length > utf8.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((uint8_t(utf8[i + k]) & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (uint8_t(utf8[i + k]) & 0x3F);
        }
        // An overlong form is not UTF-8 (it would let "/" hide as two bytes).
        if ((length == 2 && cp < 0x80) || (length == 3 && cp < 0x800))
            return false;
        i += length;
        // Code points below 32 come back as themselves, so control characters such as a line break
        // survive.
        const int game = gameCharFromCodePoint(cp);
        if (game < 0)
            return false;
        out += char(game);
    }
    return true;
}

// 127 to 159 are DEL and the C1 control characters; 0xD800 to 0xDFFF are surrogates.
bool isPrintableCodePoint(uint32_t code) {
    return code >= 32 && !(code >= 127 && code < 160) && !(code >= 0xD800 && code < 0xE000) &&
           code <= 0x10FFFF;
}

uint8_t translateTypedChar(uint32_t code, bool alt) {
    if (!isPrintableCodePoint(code))
        return 0;
    // Codes 32 to 126 never consult the active table, so a loaded table that moves ASCII
    // characters does not change what typing them gives.
    if (code <= 126)
        return alt ? kAltTable[code - 32] : uint8_t(code);
    // Alt has no effect from 127 up; a code point the table lacks gives -1 and so 0.
    const int game = gameCharFromCodePoint(code);
    return game >= 32 ? uint8_t(game) : 0;
}

} // namespace kel
