// The ".256" tag payload: readCollection turns it into a Collection and writeCollection
// turns a Collection back into it. All multi-byte values are big-endian; every record
// goes through its field-layout descriptor (collections/collectionrecords.h).
//
// Reading checks every count, offset and size against the payload it has. A section or
// sequence body that lies outside the payload, or a sequence that refers to records that
// do not exist, fails the whole read with a message. A bitmap body that is malformed
// (bad header, rows that break their bounds, too few bytes) becomes a 256 x 256
// checkerboard placeholder with the entry's name, and the read goes on; that is logged
// on the "collection reader" channel.
//
// Writing refuses (with a message) what would not read back as it is: collections beyond
// kCollectionLimits (collections/collectionlimits.h: more than 65534 bitmaps, frame
// views or frames, whose indexes would wrap; bitmaps larger than the reader takes) and
// bitmaps whose pixels do not match their size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "collections/collection.h"
#include "collections/collectionlimits.h"
#include "tagstore/tagfile.h"

namespace kel {

constexpr int16_t kCollectionVersion = 4;
constexpr size_t kCollectionHeaderSize = 320;
constexpr uint16_t kMaxCollectionIndexCount = kCollectionLimits.bitmaps; // 65535 is "none"

// Decodes a payload (the bytes after the tag header) into out, which is cleared first.
// tagName and userData come from the tag header (the usage flags live in its user data).
// Without loadBitmaps no bitmap body is read and no view refers to a bitmap.
bool decodeCollection(const uint8_t* payload, size_t size, const std::string& tagName,
                      uint32_t userData, bool loadBitmaps, Collection& out, std::string& error);

// Encodes the collection as a payload. Recomputes every hue change's affected-colours
// mask from the palette and rebuilds the mirrored views of sequences with "Use Mirroring"
// first (in the collection itself, as the editor shows it).
bool encodeCollection(Collection& collection, std::vector<uint8_t>& payload, std::string& error);

// The tag-header side of writing: group ".256", version 4, user data = usage flags.
void prepareCollectionHeader(const Collection& collection, TagHeader& header);

// readCollection: reads header.size payload bytes at header.offset of an open binary
// file. writeCollection: encodes, updates the header (prepareCollectionHeader, and size)
// and writes the payload at header.offset. The caller owns the file.
bool readCollection(std::FILE* file, const TagHeader& header, Collection& out, bool loadBitmaps,
                    std::string& error);
bool writeCollection(std::FILE* file, TagHeader& header, Collection& collection,
                     std::string& error);

// Whole tag files (tools and tests): read a collection tag file, or write one through a
// temporary file renamed over the target only when all went well and the file read back
// as the collection (collections/collectioncompare.h). writeCollectionFile
// takes the header as the caller has it (name, subgroup id, ...) and sets the fields
// prepareCollectionHeader sets.
bool readCollectionFile(const std::string& path, TagHeader& header, Collection& out,
                        std::string& error);
bool writeCollectionFile(const std::string& path, TagHeader& header, Collection& collection,
                         std::string& error);

} // namespace kel
