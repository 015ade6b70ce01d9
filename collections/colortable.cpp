/*
 * Reads and writes colour tables of 768 RGB bytes with an optional 4-byte trailer. saveColorTable
 * pads a short table and writes the trailer, parseColorTable is the one decoder, and
 * loadColorTable reads at most 772 bytes from disk and hands them to it.
 */
#include "collections/colortable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/bytereader.h"
#include "base/fileutil.h"
#include "base/image.h"
#include "base/wording.h"

namespace kel {

namespace {

// The file's quoted name comes first unless path is empty, which is what parseColorTable passes,
// since it has no file. Always returns false, so callers can return it directly.
bool fail(std::string* error, const std::string& path, const std::string& reason) {
    if (error)
        *error = path.empty() ? reason : "'" + fileNameOf(path) + "': " + reason;
    return false;
}

} // namespace

bool saveColorTable(const std::string& path, const uint8_t* colours, int count,
                    std::string* error) {
    if (count < 1 || count > 256)
        return fail(error, path,
                    "A color table holds 1 to 256 colors, not " + std::to_string(count) + ".");
    std::vector<uint8_t> bytes(size_t(count) * 3);
    std::memcpy(bytes.data(), colours, bytes.size());
    // A full table is written bare as 768 bytes. For 16 colours, the 48 bytes are zero-padded to
    // 768, then 16 and 0xFFFF follow big-endian, 772 bytes in all.
    if (count != 256) {
        bytes.resize(772, 0);
        storeBe16(&bytes[768], uint16_t(count));
        storeBe16(&bytes[770], 0xFFFF);
    }
    // Cleared first, so a nonzero errno after a failed write comes from that write; otherwise a
    // generic reason is given.
    errno = 0;
    if (!replaceFileAtomically(path, [&](std::FILE* file) {
            return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        }))
        return fail(error, path,
                    errno ? std::string(std::strerror(errno)) + "."
                          : "The file could not be written.");
    return true;
}

bool parseColorTable(const uint8_t* data, size_t size, std::array<uint8_t, 768>& colours,
                     int& count, std::string* error) {
    if (size < 768)
        return fail(error, {},
                    "The file holds " + countText(size, "byte", "bytes") +
                        "; a color table has 768 (256 colors of red, green and blue).");
    std::memcpy(colours.data(), data, 768);
    count = 256;
    // A stored count of 0 leaves every entry black; one above 256 is held to 256.
    if (size >= 772)
        count = std::min<int>(loadBe16(data + 768), 256);
    std::fill(colours.begin() + count * 3, colours.end(), 0);
    return true;
}

bool loadColorTable(const std::string& path, std::array<uint8_t, 768>& colours, int& count,
                    std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fail(error, path, std::string(std::strerror(errno)) + ".");
    noteFileAccess(FileAccess::Read, path);
    uint8_t bytes[772];
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    // Both are taken before fclose, which may set errno itself.
    const bool readError = std::ferror(file);
    const int readErrno = errno;
    std::fclose(file);
    if (readError)
        return fail(error, path, std::string(std::strerror(readErrno)) + ".");
    std::string reason;
    if (!parseColorTable(bytes, got, colours, count, &reason))
        return fail(error, path, reason);
    return true;
}

} // namespace kel
