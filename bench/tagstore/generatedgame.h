// A large generated game folder for the tag store's benchmarks: archives in tags/ and
// plugins/ that override one another as add-ons do, and local tag files in eight group
// folders. Names and ids are made from the counts, so every run writes the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tagstore/archive.h"
#include "tagstore/tagfile.h"

namespace kel::bench {

inline uint32_t generatedId(int n) {
    return 0x41414141u + uint32_t(n % 26) + (uint32_t(n / 26) << 8);
}

inline void writeGeneratedBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// game ends in '/'. Archives 0-3 are foundations, 4-19 plain archives in tags/, the rest
// add-ons in plugins/; every payload is `payload` bytes.
inline void writeGeneratedGame(const std::string& game, int archives, int tagsPerArchive,
                               int localFiles, size_t payload) {
    std::filesystem::create_directories(game + "tags");
    std::filesystem::create_directories(game + "plugins");
    for (int a = 0; a < archives; ++a) {
        const size_t table = 128;
        const size_t payloads = table + 64 * size_t(tagsPerArchive);
        std::vector<uint8_t> bytes(payloads + payload * size_t(tagsPerArchive), 0x5A);
        for (int t = 0; t < tagsPerArchive; ++t) {
            TagHeader h;
            std::snprintf(h.name, sizeof h.name, "tag %d of %d", t, a);
            h.group = tagGroupRowAt((t + a) % kTagGroupCount).code;
            if (h.group == kGroupMesh)
                h.group = kGroupText;                       // no entry points needed
            h.subgroupId = generatedId(t + (a % 4) * 1000); // archives overlap, as add-ons do
            h.offset = int32_t(payloads + payload * size_t(t));
            h.size = int32_t(payload);
            h.signature = kTagSignature;
            encodeTagHeader(h, bytes.data() + table + 64 * size_t(t));
        }
        ArchiveHeader header;
        header.type = int16_t(a < 4 ? 3 : a < 20 ? 2 : 6);
        header.priority = int16_t(100 + a);
        std::snprintf(header.name, sizeof header.name, "archive %02d", a);
        header.tagCount = uint16_t(tagsPerArchive);
        header.fileSize = int32_t(bytes.size());
        header.tagTablePosition = int32_t(table);
        header.signature = kArchiveSignature;
        encodeRecords(kArchiveHeaderLayout, &header, bytes.data());
        writeGeneratedBytes(game + (a < 20 ? "tags/" : "plugins/") + "archive" + std::to_string(a),
                            bytes);
    }
    for (int i = 0; i < localFiles; ++i) {
        const TagGroupRow& row = tagGroupRowAt(i % 8);
        const std::string folder = game + "local/" + row.displayName + "/";
        std::filesystem::create_directories(folder);
        TagHeader h;
        std::snprintf(h.name, sizeof h.name, "local %d", i);
        prepareTagFileHeader(h, row.code, generatedId(100000 + i));
        h.size = int32_t(payload);
        std::vector<uint8_t> bytes(64 + payload, 0x33);
        encodeTagHeader(h, bytes.data());
        writeGeneratedBytes(folder + h.name, bytes);
    }
}

} // namespace kel::bench
