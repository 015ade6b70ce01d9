// Makes the tag files the fault-injection scripts work on: many local tag files with
// distinct ids, or one tag file of a chosen size. Written plainly (no temporary file, no
// flush to the disk): these are test inputs, and 80,000 of them must be quick.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/fileutil.h"
#include "tagstore/tagfile.h"
#include "tagstore/taggroups.h"

using namespace kel;

namespace {

// Four lower-case letters and digits from a number: distinct for the first 36^4.
SubgroupId idFromNumber(unsigned long n) {
    // The number is written in base 36 into four places, last digit first, so n = 37 gives "aabb"
    // (37 = 1·36 + 1); higher digits are dropped, so n and n + 36^4 give the same code.
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Zero-filled so that code[4] ends the four-letter string handed to parseTagCode.
    char code[5] = {};
    for (int i = 3; i >= 0; --i) {
        code[i] = kDigits[n % 36];
        n /= 36;
    }
    uint32_t id = 0;
    parseTagCode(code, id);
    return id;
}

// Printable payload bytes that differ with the seed.
std::vector<uint8_t> payloadOf(size_t bytes, unsigned long seed) {
    std::vector<uint8_t> payload(bytes);
    // The seed is scrambled by a multiply so that neighbouring seeds do not start on neighbouring
    // states; unsigned long arithmetic wraps, which the generator relies on.
    unsigned long x = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits from 16 up feed the letter choice, so each byte is one of 'a' to 'z'.
        payload[i] = uint8_t('a' + (x >> 16) % 26);
        // Every 64th byte (i = 63, 127, …) is overwritten with a space.
        if (i % 64 == 63)
            payload[i] = ' ';
    }
    return payload;
}

bool writeTag(const std::string& path, TagGroupCode group, SubgroupId id, const std::string& name,
              const std::vector<uint8_t>& payload) {
    TagHeader header;
    sanitizeTagName(name, header);
    header.version = 1;
    prepareTagFileHeader(header, group, id);
    // The payload is written right after the header, so its offset is the header's size.
    header.offset = int32_t(kTagHeaderSize);
    header.size = int32_t(payload.size());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    bool ok = writeTagHeader(f, header) &&
              std::fwrite(payload.data(), 1, payload.size(), f) == payload.size();
    // fclose runs whatever ok already is, and its result is folded in, so an error that only shows
    // when the buffer is flushed on close still fails the write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "faultgen: '%s': write error\n", path.c_str());
    return ok;
}

int usage() {
    std::fprintf(stderr, "usage: faultgen tags FOLDER GROUP COUNT BYTES [FIRST [SEED]]\n"
                         "         COUNT tag files 'tag NNNNNN' with ids from FIRST on\n"
                         "       faultgen tag FILE GROUP ID NAME BYTES [SEED]\n");
    // Exit status 2 marks a usage error, apart from 1 for a write that failed.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    // Needs at least the folder, group, count and byte count; FIRST and SEED are optional.
    if (command == "tags" && argc >= 6) {
        const std::string folder = normaliseFolderPath(argv[2]);
        uint32_t group = 0;
        if (!parseTagCode(argv[3], group) || !makeFolders(folder))
            return usage();
        // strtoul yields 0 for text that is not a number, so a bad count writes nothing and exits
        // 0.
        const unsigned long count = std::strtoul(argv[4], nullptr, 10);
        const size_t bytes = std::strtoul(argv[5], nullptr, 10);
        const unsigned long first = argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 0;
        const unsigned long seed = argc > 7 ? std::strtoul(argv[7], nullptr, 10) : 0;
        for (unsigned long n = first; n < first + count; ++n) {
            char name[32];
            // Zero-padded to six digits: n = 42 gives "tag 000042", used as both the file name and
            // the tag's name.
            std::snprintf(name, sizeof name, "tag %06lu", n);
            // Seeding with n + seed makes each file's payload differ, and a different SEED shifts
            // the whole series.
            if (!writeTag(folder + name, group, idFromNumber(n), name, payloadOf(bytes, n + seed)))
                return 1;
        }
        return 0;
    }
    if (command == "tag" && argc >= 7) {
        uint32_t group = 0, id = 0;
        if (!parseTagCode(argv[3], group) || !parseTagCode(argv[4], id))
            return usage();
        const size_t bytes = std::strtoul(argv[6], nullptr, 10);
        const unsigned long seed = argc > 7 ? std::strtoul(argv[7], nullptr, 10) : 0;
        // Exit status is 0 when the single file was written and 1 otherwise.
        return writeTag(argv[2], group, id, argv[5], payloadOf(bytes, seed)) ? 0 : 1;
    }
    return usage();
}
