// The character map between the game's 8-bit text (Mac OS Roman) and UTF-16, and the
// translation of typed characters.
//
// File "charmap": 224 little-endian u16, the UTF-16 unit of characters 32 to 255.
#pragma once

#include <cstdint>
#include <string>

namespace kel {

// Reads 448 bytes into the active table; returns the bytes read, 0 when the file is
// missing or short (the built-in Mac OS Roman table stays).
int loadCharMap(const std::string& path);
// The built-in table (characters 32 to 255).
const uint16_t* builtinCharMap();
const uint16_t* activeCharMap();
void resetCharMap();
// The file form of a table (448 bytes), for the resource generator.
std::string writeCharMap(const uint16_t* table);

std::u16string toUtf16(const std::string& text);
std::string fromUtf16(const std::u16string& text);
// UTF-8 helpers for the platform boundary (GTK speaks UTF-8). fromUtf8 never fails: what
// the game's set cannot hold becomes a stand-in character, as fromUtf16 says.
std::string toUtf8(const std::string& text);
std::string fromUtf8(const std::string& text);

// The game's character for a Unicode code point through the active table, or -1 when the
// game's set has no place for it. Code points below 32 are themselves.
int gameCharFromCodePoint(uint32_t codePoint);
// UTF-8 text as the game's characters, exactly: false when the text is not UTF-8 or holds
// a character the game's set has no place for (out is then incomplete).
bool gameTextFromUtf8(const std::string& utf8, std::string& out);

// A typed character (a Unicode code point, as the platform reports it) to the game's
// character. Without Alt every character the game's set holds is itself (32 to 126) or its
// place in the table; with Alt, 32 to 126 are the Option-key characters of a Mac keyboard.
// 0 when the game's set cannot hold it, or when it is no printable character.
uint8_t translateTypedChar(uint32_t code, bool alt);
// Whether a typed code point is a printable character (32 and above, not a control
// character, not a lone surrogate): what the game's set cannot hold of these is refused
// with a beep rather than dropped without a word.
bool isPrintableCodePoint(uint32_t code);

} // namespace kel
