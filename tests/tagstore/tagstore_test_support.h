// Builders for tag files and archives for the tag store's
// tests. Everything is written byte by byte here, independently of the readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/bytereader.h"
#include "tagstore/taggroups.h"
#include "tests/support/tempfolder.h"

namespace kel::test {

using Bytes = std::vector<uint8_t>;

// Fills exactly size bytes starting at at. Longer text is cut at size and shorter text is padded
// with zeros, so a full-length name has no terminating zero.
inline void putText(Bytes& b, size_t at, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i)
        b[at + i] = i < text.size() ? uint8_t(text[i]) : 0;
}

// One tag as the builders write it. The override fields use INT32_MIN to mean "use the real offset
// or size".
struct RawTag {
    std::string name;
    std::string group; // four characters
    std::string id;    // four characters
    Bytes payload;
    uint32_t userData = 0;
    int16_t version = 1;
    int32_t offsetOverride = INT32_MIN; // archive only: a forged payload offset
    int32_t sizeOverride = INT32_MIN;   // a forged size field
    std::string signature = "mth2";
    uint8_t flags = 0;
};

// The result of parseTagCode is not checked, so a code it cannot parse gives whatever it leaves in
// c, which starts at 0.
inline uint32_t code(const std::string& s) {
    uint32_t c = 0;
    parseTagCode(s, c);
    return c;
}

// 64 bytes of header in file order.
inline Bytes rawHeader(const RawTag& tag, int32_t offset, int32_t size) {
    Bytes h(64, 0);
    // Field offsets: 0 and 1 identifier, 2 flags, 4 to 35 name, 36 group, 40 id, 44 payload
    // offset, 48 size, 52 user data, 56 version, 58 and 59 the two index bytes, 60 to 63
    // signature. All numbers are big-endian.
    storeBe16(&h[0], 0xFFFF);
    h[2] = tag.flags;
    putText(h, 4, tag.name, 32);
    storeBe32(&h[36], code(tag.group));
    storeBe32(&h[40], code(tag.id));
    storeBe32(&h[44], uint32_t(offset));
    storeBe32(&h[48], uint32_t(size));
    storeBe32(&h[52], tag.userData);
    storeBe16(&h[56], uint16_t(tag.version));
    h[58] = 0xFF;
    h[59] = 0xFF;
    putText(h, 60, tag.signature, 4);
    return h;
}

// The size field takes sizeOverride when it is set, but the appended payload is always the real
// one, so a forged size disagrees with the file length.
inline Bytes tagFileBytes(const RawTag& tag) {
    const int32_t size =
        tag.sizeOverride != INT32_MIN ? tag.sizeOverride : int32_t(tag.payload.size());
    Bytes b = rawHeader(tag, 64, size);
    b.insert(b.end(), tag.payload.begin(), tag.payload.end());
    return b;
}

// A current-form archive with an entry point for every mesh tag.
inline Bytes archiveBytes(int16_t type, int16_t priority, const std::string& name,
                          const std::vector<RawTag>& tags) {
    // Layout: a 128-byte header, one 112-byte entry point per mesh tag, one 64-byte header per
    // tag, then the payloads in tag order. With one mesh among two tags, the headers start at 240
    // and the payloads at 368.
    size_t meshes = 0;
    for (const RawTag& t : tags)
        meshes += t.group == "mesh";
    const size_t table = 128 + 112 * meshes;
    size_t payloadAt = table + 64 * tags.size();
    Bytes b(payloadAt, 0);
    size_t point = 128;
    for (const RawTag& t : tags) {
        if (t.group != "mesh")
            continue;
        storeBe32(&b[point], code(t.id));
        putText(b, point + 16, t.name, 32);
        putText(b, point + 48, t.name, 32);
        point += 112;
    }
    for (size_t i = 0; i < tags.size(); ++i) {
        const RawTag& t = tags[i];
        // Payload offsets count from the start of the archive. An override can point anywhere,
        // including past its end.
        const int32_t offset =
            t.offsetOverride != INT32_MIN ? t.offsetOverride : int32_t(payloadAt);
        const int32_t size =
            t.sizeOverride != INT32_MIN ? t.sizeOverride : int32_t(t.payload.size());
        Bytes h = rawHeader(t, offset, size);
        std::copy(h.begin(), h.end(), b.begin() + long(table + 64 * i));
        b.insert(b.end(), t.payload.begin(), t.payload.end());
        payloadAt += t.payload.size();
    }
    // The archive header is written last, so the total size at byte 112 equals the finished
    // length, payloads included.
    storeBe16(&b[0], uint16_t(type));
    storeBe16(&b[2], uint16_t(priority));
    putText(b, 4, name, 32);
    storeBe16(&b[100], uint16_t(meshes));
    storeBe16(&b[102], uint16_t(tags.size()));
    storeBe32(&b[112], uint32_t(b.size()));
    storeBe32(&b[120], uint32_t(table));
    putText(b, 124, "dng2", 4);
    return b;
}

// The older form: 48-byte header, payloads, then the table at the end.
inline Bytes oldArchiveBytes(const std::string& name, const std::vector<RawTag>& tags) {
    // The older form has no overrides, flags or signature. Each 64-byte record gives name, group,
    // id, version, payload offset and length, and the 48-byte header holds the table offset and
    // the count.
    Bytes b(48, 0);
    storeBe16(&b[0], 1);
    storeBe16(&b[2], 1);
    putText(b, 4, name, 32);
    std::vector<std::pair<size_t, size_t>> places;
    for (const RawTag& t : tags) {
        places.push_back({b.size(), t.payload.size()});
        b.insert(b.end(), t.payload.begin(), t.payload.end());
    }
    const size_t table = b.size();
    storeBe32(&b[40], uint32_t(table));
    storeBe16(&b[44], uint16_t(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        Bytes r(64, 0);
        putText(r, 0, tags[i].name, 32);
        storeBe32(&r[32], code(tags[i].group));
        storeBe32(&r[36], code(tags[i].id));
        // Converting to uint16_t first keeps a negative version from sign-extending into all 32
        // bits.
        storeBe32(&r[40], uint32_t(uint16_t(tags[i].version)));
        storeBe32(&r[48], uint32_t(places[i].first));
        storeBe32(&r[52], uint32_t(places[i].second));
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

// Parent folders are made first, and an existing file is truncated.
inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace kel::test
