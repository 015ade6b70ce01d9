// Every stored copy of a tag and why one of them wins: what the browser's "Show Copies"
// window and `kel-tool list --all-copies` show. The reasons follow the Codex's own rule
// (codexInstanceBeats): a local file beats every archive; among active archives the
// higher kind wins (override over archive over foundation), then the higher priority, then
// the archive name that sorts first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tagstore/codex.h"

namespace kel {

struct TagCopy {
    // Valid only until the Codex next changes; everything below is a copy.
    const TagInstance* instance = nullptr;
    InstanceKind instanceKind = InstanceKind::Foundation;
    bool inArchive = false;
    int64_t offset = 0;   // of the payload in the archive (64 in a local file)
    std::string location; // the archive's name, "local folder" or "in memory"
    std::string path;     // the archive's file or the local file ("" in memory)
    std::string kind;     // "foundation", "archive", "override", "local", "in memory"
    bool active = false;  // counts for winning: a local copy, or one in an active archive
    int priority = -1;    // the archive's priority field (unsigned 16 bits); -1 without
    uint32_t size = 0;    // payload bytes
    bool hashed = false;  // the payload could be read
    uint64_t hash = 0;    // FNV-1a of the payload
    bool winner = false;
    std::string reason; // why it wins, or why it does not
};

// Every copy of the entry, the winner first, then the others in the order they would
// win. hashes: read each payload (bounded by its archive's or file's length) to hash it.
std::vector<TagCopy> tagCopies(const TagEntry* entry, bool hashes);

// A copy's payload, read from its archive or local file (by the path, offset and size the
// copy holds) with every size checked against the file; false (with a reason) when it
// cannot be read.
bool readCopyPayload(const TagCopy& copy, std::vector<uint8_t>& payload, std::string& error);

// XXH64 with seed 0: eight bytes a step, so that hashing a large tag costs a fraction of
// writing it.
uint64_t contentHash(const uint8_t* data, size_t size);
// 64-bit FNV-1a, the hash of records written before (recovery records of version 1).
uint64_t fnv1aHash(const uint8_t* data, size_t size);
// As 16 hexadecimal digits.
std::string hashText(uint64_t hash);

// What differs between two payloads, for "Compare With Winner" ("Compare NAME: COPY with
// WINNER"), in the title's order as `kel-tool diff COPY WINNER` gives it: for text groups
// (text, string lists, dialog string lists, templates) the lines that differ ("- " only
// in this copy, "+ " only in the winner, at most maxLines); for others the sizes and the
// offset of the first differing byte. "The copies are identical." when they are.
std::string describeDifference(TagGroupCode group, const std::vector<uint8_t>& copy,
                               const std::vector<uint8_t>& winner, size_t maxLines = 200);

} // namespace kel
