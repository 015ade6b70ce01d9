// The fixed records of the ".256" payload and their field-layout descriptors. The
// records held in the model (hue changes, frame views, frame shadows, frame blocks,
// sequence headers) are declared in collection.h; their descriptors are here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collections/collection.h"
#include "tagstore/fieldlayout.h"

namespace kel {

// One section of the payload header. Records start at section base + offset.
struct SectionRecord {
    uint32_t count = 0;  // records
    uint32_t offset = 0; // bytes after the 320-byte header
    uint32_t size = 0;   // bytes
    uint32_t reserved = 0;
};

enum CollectionSection {
    kSectionColorTables = 0,
    kSectionHueChanges = 1,
    kSectionBitmaps = 2,
    kSectionFrameViews = 3,
    kSectionSequences = 4,
    kSectionFrameShadows = 5,
    kSectionSlots = 8, // 6 and 7 are always zero
};

struct CollectionHeaderRecord {
    uint32_t flags = 0;      // carried unchanged
    uint32_t usageFlags = 0; // also in the tag header's user data, which wins
    uint8_t reserved0[56] = {};
    SectionRecord sections[kSectionSlots];
    uint8_t reserved1[56] = {};
    uint32_t sectionBase = 0; // 320, the header size
    uint32_t totalSize = 0;   // bytes of everything after the header
    uint8_t reserved2[64] = {};
};
static_assert(sizeof(CollectionHeaderRecord) == 320);

struct ColorTableRecord {
    uint32_t count = 0; // colours (256 when written)
    uint8_t reserved[28] = {};
    uint16_t entries[256][4] = {}; // red, green, blue (8-bit value x 256), entry flags (zero)
};
static_assert(sizeof(ColorTableRecord) == 2080);

struct BitmapEntryRecord {
    char name[64] = {};  // NUL-terminated, 63 characters at most
    uint32_t offset = 0; // body offset, relative like section offsets
    uint32_t size = 0;   // body bytes
    uint8_t reserved0[4] = {};
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t reserved1[32] = {};
    uint8_t tail[16] = {}; // not swapped; zero when written
};
static_assert(sizeof(BitmapEntryRecord) == 128);

struct SequenceEntryRecord {
    char name[64] = {};  // NUL-terminated, 63 characters at most
    uint32_t offset = 0; // body offset, relative like section offsets
    uint32_t size = 0;   // body bytes
    uint8_t reserved[56] = {};
};
static_assert(sizeof(SequenceEntryRecord) == 128);

struct BitmapHeaderRecord {
    int16_t width = 0;          // > 0
    int16_t height = 0;         // > 0
    int16_t bytesPerRow = 0;    // width x bytes per pixel; ignored when read
    uint16_t flags = 0;         // kBitmap* flags
    uint16_t bitDepth = 0;      // 8, 16 or 32
    uint16_t zero[2] = {};      // written as 0
    uint16_t pixelSizeCode = 0; // 0 one byte, 1 two bytes per pixel
    uint16_t trueColour = 0;    // 1 for 32-bit bitmaps
    uint8_t reserved[34] = {};
};
static_assert(sizeof(BitmapHeaderRecord) == 52);

// A 64-byte name: 63 bytes copied, byte 63 always zero.
#define KEL_NAME_RUNS 63, kFieldByte, 1, kFieldZero

// clang-format off
inline constexpr uint16_t kCollectionHeaderLayout[] = {
    320, 2, kFieldLong, 56, kFieldZero,
    kSectionSlots, kFieldNested, 16, 3, kFieldLong, 4, kFieldZero,
    56, kFieldZero, 2, kFieldLong, 64, kFieldZero};
static_assert(fieldLayoutValid(kCollectionHeaderLayout));

inline constexpr uint16_t kColorTableLayout[] = {
    2080, 1, kFieldLong, 28, kFieldZero, 256, kFieldNested, 8, 3, kFieldShort, 2, kFieldZero};
static_assert(fieldLayoutValid(kColorTableLayout));

inline constexpr uint16_t kHueChangeLayout[] = {
    128, KEL_NAME_RUNS, 2, kFieldShort, 32, kFieldRaw, 3, kFieldShort, 6, kFieldZero,
    4, kFieldShort, 8, kFieldRaw};
static_assert(fieldLayoutValid(kHueChangeLayout));

inline constexpr uint16_t kBitmapEntryLayout[] = {
    128, KEL_NAME_RUNS, 2, kFieldLong, 4, kFieldZero, 2, kFieldShort, 32, kFieldZero,
    16, kFieldRaw};
static_assert(fieldLayoutValid(kBitmapEntryLayout));

inline constexpr uint16_t kSequenceEntryLayout[] = {
    128, KEL_NAME_RUNS, 2, kFieldLong, 56, kFieldZero};
static_assert(fieldLayoutValid(kSequenceEntryLayout));

inline constexpr uint16_t kFrameViewLayout[] = {
    64, 1, kFieldLong, 3, kFieldShort, 2, kFieldZero, 2, kFieldShort, 8, kFieldZero,
    4, kFieldShort, 1, kFieldLong, 2, kFieldShort, 8, kFieldZero, 16, kFieldRaw};
static_assert(fieldLayoutValid(kFrameViewLayout));

inline constexpr uint16_t kFrameShadowLayout[] = {
    32, 3, kFieldLong, 1, kFieldShort, 18, kFieldZero};
static_assert(fieldLayoutValid(kFrameShadowLayout));

inline constexpr uint16_t kSequenceHeaderLayout[] = {
    64, 2, kFieldLong, 8, kFieldShort, 3, kFieldLong, 2, kFieldShort, 3, kFieldLong,
    3, kFieldShort, 6, kFieldZero};
static_assert(fieldLayoutValid(kSequenceHeaderLayout));

inline constexpr uint16_t kFrameBlockLayout[] = {46, 4, kFieldShort, 38, kFieldZero};
static_assert(fieldLayoutValid(kFrameBlockLayout));

inline constexpr uint16_t kBitmapHeaderLayout[] = {52, 9, kFieldShort, 34, kFieldZero};
static_assert(fieldLayoutValid(kBitmapHeaderLayout));
// clang-format on

#undef KEL_NAME_RUNS

static_assert(offsetof(FrameViewRecord, bitmapIndex) == 28 &&
              offsetof(FrameViewRecord, carried32) == 32 && offsetof(FrameViewRecord, tail) == 48);
static_assert(offsetof(SequenceHeader, firstSound) == 24 &&
              offsetof(SequenceHeader, halfWidth) == 40 &&
              offsetof(SequenceHeader, carried2) == 52);
static_assert(offsetof(HueChange, mask) == 68 && offsetof(HueChange, replacement) == 112);
static_assert(offsetof(BitmapEntryRecord, width) == 76);

} // namespace kel
