/*
 * Converts arrays of fixed-size records between their in-memory form and big-endian stored bytes,
 * guided by a layout. A layout is a record size followed by (count, code) runs; a code gives a
 * field width, asks for zeroing or raw bytes, or starts a nested layout repeated count times.
 * Swapping bytes is its own inverse, so one pass serves decoding and encoding.
 */
#include "tagstore/fieldlayout.h"

#include <bit>
#include <cstring>
#include <vector>

namespace kel {

namespace {

constexpr bool kHostIsBig = std::endian::native == std::endian::big;

// Applies one descriptor to one record at p; returns the word after the descriptor.
const uint16_t* convertOne(const uint16_t* layout, uint8_t* p) {
    // The first word is the record's byte size, and runs are read until they cover it.
    const uint32_t total = *layout++;
    uint32_t covered = 0;
    while (covered < total) {
        const uint32_t count = *layout++;
        const uint16_t code = *layout++;
        if (code == kFieldNested) {
            const uint16_t* nested = layout;
            const uint32_t nestedSize = nested[0];
            for (uint32_t i = 0; i < count; ++i)
                layout = convertOne(nested, p + covered + i * nestedSize);
            // With no nested record, the recursion never moves layout forward, so the nested
            // descriptor is skipped by measuring it instead.
            if (count == 0)
                layout = nested + (detail::fieldLayoutEnd(nested, 0xFFFF, 0));
            covered += count * nestedSize;
            continue;
        }
        // The low two bits give the width as 1, 2, 4 or 8 bytes; 1- and 8-byte runs are never
        // swapped.
        const uint32_t width = 1u << (code & 3);
        uint8_t* run = p + covered;
        const uint32_t bytes = count * width;
        if (code & kFieldZero) {
            std::memset(run, 0, bytes);
        } else if (!(code & kFieldRaw) && width == 2 && !kHostIsBig) {
            for (uint32_t i = 0; i < count; ++i) {
                uint16_t v;
                std::memcpy(&v, run + i * 2, 2);
                v = __builtin_bswap16(v);
                std::memcpy(run + i * 2, &v, 2);
            }
        } else if (!(code & kFieldRaw) && width == 4 && !kHostIsBig) {
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t v;
                std::memcpy(&v, run + i * 4, 4);
                v = __builtin_bswap32(v);
                std::memcpy(run + i * 4, &v, 4);
            }
        }
        covered += bytes;
    }
    return layout;
}

} // namespace

void convertRecords(const uint16_t* layout, void* records, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(records);
    const size_t size = fieldLayoutSize(layout);
    for (size_t i = 0; i < count; ++i)
        convertOne(layout, p + i * size);
}

void encodeRecords(const uint16_t* layout, const void* records, void* out, size_t count) {
    std::memcpy(out, records, fieldLayoutSize(layout) * count);
    convertRecords(layout, out, count);
}

void decodeRecords(const uint16_t* layout, const void* raw, void* records, size_t count) {
    std::memcpy(records, raw, fieldLayoutSize(layout) * count);
    convertRecords(layout, records, count);
}

bool readRecords(std::FILE* file, const uint16_t* layout, void* records, size_t count) {
    const size_t bytes = fieldLayoutSize(layout) * count;
    if (bytes == 0)
        return true;
    // A short read returns false, leaving the records partly filled and unconverted.
    if (std::fread(records, 1, bytes, file) != bytes)
        return false;
    convertRecords(layout, records, count);
    return true;
}

bool writeRecords(std::FILE* file, const uint16_t* layout, const void* records, size_t count) {
    const size_t bytes = fieldLayoutSize(layout) * count;
    if (bytes == 0)
        return true;
    // The conversion happens on a copy, so the caller's records stay untouched.
    std::vector<uint8_t> copy(bytes);
    encodeRecords(layout, records, copy.data(), count);
    return std::fwrite(copy.data(), 1, bytes, file) == bytes;
}

} // namespace kel
