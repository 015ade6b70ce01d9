// Adobe Color Table files (".act"): 256 entries of red, green, blue; a table of fewer
// colours is followed at offset 768 by the colour count and 0xFFFF, big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kel {

// Writes count colours (1-256) through a temporary file; false when it cannot be written,
// with the reason in error when given ("'name.act': No space left on device").
bool saveColorTable(const std::string& path, const uint8_t* colours, int count,
                    std::string* error = nullptr);
// Reads a table: fails unless 768 bytes can be read. The count is the 16-bit value at
// offset 768 when the whole trailer (count and the word after it) is present, limited to
// 256; else 256. A file cut inside its trailer (770 or 771 bytes) is read as the 256
// colours it holds. Entries from the count on are 0 (black). On failure the reason, naming
// the file, goes to error when given.
bool loadColorTable(const std::string& path, std::array<uint8_t, 768>& colours, int& count,
                    std::string* error = nullptr);
// The same from bytes in memory; the one reader of colour tables (the detail-map
// highlight table uses it too). The reason of a failure does not name a file.
bool parseColorTable(const uint8_t* data, size_t size, std::array<uint8_t, 768>& colours,
                     int& count, std::string* error = nullptr);

} // namespace kel
