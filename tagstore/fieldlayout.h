// Field-layout descriptors: the constant description of a fixed on-disk record by
// which it is converted between big-endian file order and native order.
//
// A descriptor is an array of 16-bit words: the record's total size in bytes, then
// runs of (count, element code) until the size is covered. Element code bits 0-1 give
// the width (0 = 1 byte, 1 = 2 bytes, 2 = 4 bytes); bit 2 (kFieldZero) fills the run
// with zero bytes; bit 3 (kFieldRaw) copies it without byte swap; kFieldNested (16) is
// followed by a nested descriptor, applied count times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kel {

enum : uint16_t {
    kFieldByte = 0,    // 1-byte elements, copied
    kFieldShort = 1,   // 2-byte elements, swapped
    kFieldLong = 2,    // 4-byte elements, swapped
    kFieldZero = 4,    // 0b0100: run is zero-filled
    kFieldRaw = 8,     // 0b1000: run copied without swap
    kFieldNested = 16, // followed by a nested descriptor
};

namespace detail {
// Walks one descriptor starting at words[at]; returns the index after it, or 0 when it
// is malformed (runs that do not exactly cover the stated size, or words missing).
constexpr size_t fieldLayoutEnd(const uint16_t* words, size_t length, size_t at) {
    if (at >= length)
        return 0;
    const uint32_t total = words[at++];
    uint32_t covered = 0;
    while (covered < total) {
        if (at + 1 >= length)
            return 0;
        const uint32_t count = words[at];
        const uint16_t code = words[at + 1];
        at += 2;
        uint32_t elementSize = 0;
        if (code == kFieldNested) {
            const size_t nestedStart = at;
            at = fieldLayoutEnd(words, length, at);
            if (at == 0)
                return 0;
            elementSize = words[nestedStart];
        } else {
            if (code & ~uint16_t(0x0F))
                return 0;
            elementSize = 1u << (code & 3);
            if (elementSize > 4)
                return 0;
        }
        covered += count * elementSize;
    }
    return covered == total ? at : 0;
}
} // namespace detail

// True when the descriptor's runs cover exactly its stated size and nothing is left
// over; used in static_assert beside every descriptor.
template <size_t N> constexpr bool fieldLayoutValid(const uint16_t (&words)[N]) {
    return detail::fieldLayoutEnd(words, N, 0) == N;
}

// Byte length of one record.
inline size_t fieldLayoutSize(const uint16_t* layout) {
    return layout[0];
}

// Converts count consecutive records in place (file order <-> native order; the
// conversion is its own inverse).
void convertRecords(const uint16_t* layout, void* records, size_t count = 1);

// Reads count records from file and converts them to native order. Fails on a short read.
bool readRecords(std::FILE* file, const uint16_t* layout, void* records, size_t count = 1);

// Writes a converted copy of count native records; the caller's records stay native.
bool writeRecords(std::FILE* file, const uint16_t* layout, const void* records, size_t count = 1);

// Converts native records into file order in a caller-supplied buffer of
// fieldLayoutSize * count bytes, and back.
void encodeRecords(const uint16_t* layout, const void* records, void* out, size_t count = 1);
void decodeRecords(const uint16_t* layout, const void* raw, void* records, size_t count = 1);

} // namespace kel
