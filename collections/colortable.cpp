#include "collections/colortable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/bytereader.h"
#include "base/fileutil.h"

namespace kel {

bool saveColorTable(const std::string& path, const uint8_t* colours, int count) {
    if (count < 1 || count > 256)
        return false;
    std::vector<uint8_t> bytes(size_t(count) * 3);
    std::memcpy(bytes.data(), colours, bytes.size());
    if (count != 256) {
        bytes.resize(772, 0);
        storeBe16(&bytes[768], uint16_t(count));
        storeBe16(&bytes[770], 0xFFFF);
    }
    return replaceFileAtomically(path, [&](std::FILE* file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
}

bool parseColorTable(const uint8_t* data, size_t size, std::array<uint8_t, 768>& colours,
                     int& count) {
    if (size < 768)
        return false;
    std::memcpy(colours.data(), data, 768);
    count = 256;
    if (size >= 772)
        count = std::min<int>(loadBe16(data + 768), 256);
    std::fill(colours.begin() + count * 3, colours.end(), 0);
    return true;
}

bool loadColorTable(const std::string& path, std::array<uint8_t, 768>& colours, int& count) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    noteFileAccess(FileAccess::Read, path);
    uint8_t bytes[772];
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    return parseColorTable(bytes, got, colours, count);
}

} // namespace kel
