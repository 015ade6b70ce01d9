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
// UTF-8 helpers for the platform boundary (GTK speaks UTF-8).
std::string toUtf8(const std::string& text);
std::string fromUtf8(const std::string& text);

// A typed character code (32 to 255) to the game's character, or 0 to drop it.
uint8_t translateTypedChar(uint32_t code, bool alt);

} // namespace kel
