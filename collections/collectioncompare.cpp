/*
 * Checks that a collection decoded from a saved payload holds what saving that collection gave the
 * payload, and returns the first difference as a sentence, or an empty string when there is none.
 * collectionReadBack wraps decodeCollection and collectionDifference into the callback used after
 * a save. collectionDifference compares in a fixed order: collection flags, usage flags, palette,
 * the three counts, then bitmaps, hue changes and sequences. It returns at the first mismatch.
 * Records are compared byte for byte through Field tables of offsets into the native structs.
 * Values the writer rewrites are first recomputed here the way the writer and reader would, and
 * bitmap references are compared as list positions rather than pointers.
 */
#include "collections/collectioncompare.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "collections/collectionfile.h"
#include "collections/collectionrecords.h"

namespace kel {

namespace {

// One field of a record, by its place in the native struct.
struct Field {
    // Used only as the label of this field in a difference message.
    const char* name;
    // Byte offset into the native record. Bytes that no entry of a table covers are never
    // compared.
    uint16_t offset;
    uint8_t size; // 1, 2 or 4: a number; anything else: bytes
    // Read only by number() for sizes 2 and 4; a 1-byte field always prints unsigned.
    bool isSigned = false;
};

// Copies the bytes with memcpy in host order, so the offset need not be aligned, and prints them
// as signed when the field asks for it. For example, two bytes holding 0xFFFF print as 65535, or
// as -1 when signed. Any size other than 2 or 4 prints the first byte alone; fieldDifference only
// calls this for size 1 among those.
std::string number(const uint8_t* at, const Field& field) {
    if (field.size == 2) {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return field.isSigned ? std::to_string(int16_t(v)) : std::to_string(v);
    }
    if (field.size == 4) {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return field.isSigned ? std::to_string(int32_t(v)) : std::to_string(v);
    }
    return std::to_string(*at);
}

// The first field that differs between two records, "" when none does.
template <typename T, size_t N>
std::string fieldDifference(const T& meant, const T& back, const Field (&fields)[N]) {
    // Views the two records as raw bytes. Padding and bytes outside the table therefore never
    // cause a difference, and the first differing entry in table order is the one reported.
    const auto* a = reinterpret_cast<const uint8_t*>(&meant);
    const auto* b = reinterpret_cast<const uint8_t*>(&back);
    for (const Field& field : fields) {
        if (std::memcmp(a + field.offset, b + field.offset, field.size) == 0)
            continue;
        // Byte runs such as names or reserved blocks have no single number to show, so only the
        // field's name is given.
        if (field.size != 1 && field.size != 2 && field.size != 4)
            return std::string(field.name) + " read back differently";
        return std::string(field.name) + " " + number(a + field.offset, field) + " read back as " +
               number(b + field.offset, field);
    }
    return {};
}

// What a record is once written and read through its layout: reserved runs zero.
template <typename T> T throughLayout(const uint16_t* layout, const T& record) {
    // Sends the saved record through the same encoder and decoder the file uses. Whatever the
    // layout does not carry comes back as the reader leaves it, so a byte compare against the
    // read-back record compares like with like.
    uint8_t raw[sizeof(T)];
    encodeRecords(layout, &record, raw);
    T out;
    decodeRecords(layout, raw, &out);
    return out;
}

// clang-format off
const Field kHueChangeFields[] = {
    {"name", 0, 64}, {"start hue", 64, 2}, {"end hue", 66, 2},
    {"affected colours", 68, 32}, {"minimum saturation", 100, 2}, {"median hue", 102, 2},
    {"use as", 104, 2}, {"replacement red", 112, 2}, {"replacement green", 114, 2},
    {"replacement blue", 116, 2}, {"replacement options", 118, 2}, {"switch bytes", 120, 8},
};
// Offsets 16 to 23 lie between the listed entries and are not compared. The bitmap a view names is
// checked separately, by its position in the bitmap list.
const Field kFrameViewFields[] = {
    {"flags", 0, 4}, {"field 4", 4, 2}, {"field 6", 6, 2}, {"field 8", 8, 2},
    {"registration x", 12, 2, true}, {"registration y", 14, 2, true},
    {"key x", 24, 2, true}, {"key y", 26, 2, true}, {"field 32", 32, 4}, {"last bytes", 48, 16},
};
const Field kFrameShadowFields[] = {
    {"shadow flags", 0, 4}, {"shadow x", 4, 4, true}, {"shadow y", 8, 4, true},
};
// Bytes 0 and 1 of the frame block are not in the table and are not compared.
const Field kFrameBlockFields[] = {
    {"field 2", 2, 2}, {"field 4", 4, 2}, {"field 6", 6, 2},
};
const Field kSequenceHeaderFields[] = {
    {"flags", 0, 4}, {"scale", 4, 4}, {"view count", 8, 2}, {"frame count", 10, 2},
    {"ticks per frame", 12, 2}, {"key frame", 14, 2}, {"loop frame", 16, 2},
    {"field 18", 18, 2}, {"field 20", 20, 2}, {"field 22", 22, 2},
    {"first sound", 24, 4}, {"key sound", 28, 4}, {"last sound", 32, 4},
    {"transfer mode", 36, 2}, {"transfer period", 38, 2},
    {"box half-width", 40, 4, true}, {"box lower edge", 44, 4, true},
    {"box upper edge", 48, 4, true},
    {"field 52", 52, 2}, {"field 54", 54, 2}, {"field 56", 56, 2},
};
// clang-format on

// A name as a 64-byte field of the file gives it back.
std::string storedName(const std::string& name) {
    // Cuts at kItemNameLength and then at the first NUL, as the fixed-size field does. For
    // example, a name of "ab", a NUL and then "c" comes back as "ab".
    const std::string cut = name.substr(0, kItemNameLength);
    return cut.substr(0, cut.find('\0'));
}

// Whether back is what the 64-byte field makes of name, without making a string.
bool sameStoredName(const std::string& name, const std::string& back) {
    // strnlen stops at an embedded NUL, matching storedName's second cut, and the min matches its
    // first cut. The size test runs first, so memcmp never reads past the end of back.
    const size_t length = std::min(strnlen(name.c_str(), name.size()), kItemNameLength);
    return back.size() == length && std::memcmp(name.data(), back.data(), length) == 0;
}

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

// 16 bytes hold "0x", the eight hex digits of any uint32_t and the terminator.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// The flags a bitmap reads back with (the writer's rewrite, then the reader's mask).
uint16_t storedBitmapFlags(const CollectionBitmap& bitmap, size_t index, bool colourMap) {
    // Replays encodeBitmapBody's rewrite of the flags. A true-colour bitmap keeps the mipmap bit
    // only when its pixels hold the whole chain. An indexed bitmap has its compressed, 16-bit,
    // row-table and padded-row bits rebuilt, and a compressed one always gains padded rows.
    uint16_t flags;
    if (bitmap.isTrueColour()) {
        const bool mipmaps =
            (bitmap.flags & kBitmapMipmaps) &&
            bitmap.pixels.size() >= mipmapChainBytes(bitmap.width, bitmap.height, 4);
        flags = uint16_t((bitmap.flags & ~kBitmapMipmaps) | (mipmaps ? kBitmapMipmaps : 0));
    } else {
        flags = uint16_t(bitmap.flags & ~(kBitmapCompressed | kBitmap16Bit | kBitmapNoRowTable |
                                          kBitmapPaddedRows));
        if (bitmap.flags & kBitmapCompressed)
            flags |= kBitmapCompressed | kBitmapPaddedRows;
        if (bitmap.flags & kBitmap16Bit)
            flags |= kBitmap16Bit;
    }
    // The reader masks with kBitmapReadMask and then clears the no-row-table bit, so that bit
    // never comes back.
    flags &= kBitmapReadMask & ~kBitmapNoRowTable;
    // decodeCollection forces greyscale on odd-numbered bitmaps and clears it on even ones for
    // colour maps. Bitmap 3 therefore reads back greyscale whatever it held.
    if (colourMap) {
        if (index & 1)
            flags |= kBitmapGreyscale;
        else
            flags &= ~kBitmapGreyscale;
    }
    return flags;
}

// The first pixel that does not read back as the writer stores it, "" when none.
std::string pixelDifference(const CollectionBitmap& meant, const CollectionBitmap& back,
                            const std::array<uint8_t, 768>& palette) {
    // The expected length follows back's mipmap bit. bitmapDifference has already matched back's
    // flags against storedBitmapFlags before this runs.
    if (meant.isTrueColour()) {
        const uint64_t bytes = back.flags & kBitmapMipmaps
                                   ? mipmapChainBytes(meant.width, meant.height, 4)
                                   : uint64_t(meant.width) * meant.height * 4;
        // meant may hold more bytes than were stored, so only the stored prefix is compared. If
        // meant is shorter than that prefix, the difference is reported instead of reading past
        // its end.
        if (back.pixels.size() != bytes || meant.pixels.size() < bytes)
            return std::to_string(bytes) + " bytes of pixels read back as " +
                   std::to_string(back.pixels.size());
        if (std::memcmp(meant.pixels.data(), back.pixels.data(), size_t(bytes)) == 0)
            return {};
        // memcmp has already found a difference within the first bytes, so this scan stops inside
        // them.
        size_t at = 0;
        while (meant.pixels[at] == back.pixels[at])
            ++at;
        // Four bytes per true-colour pixel, so byte 10 belongs to pixel 2.
        const size_t pixel = at / 4;
        return "pixel byte " + std::to_string(at) + " (pixel " + std::to_string(pixel) + ") " +
               std::to_string(meant.pixels[at]) + " read back as " +
               std::to_string(back.pixels[at]);
    }
    // Indexed pixels are held as (alpha, index) pairs of two bytes each, in both collections.
    const size_t count = size_t(meant.width) * meant.height;
    if (back.pixels.size() != count * 2 || meant.pixels.size() < count * 2)
        return std::to_string(count * 2) + " bytes of pixels read back as " +
               std::to_string(back.pixels.size());
    // Pixels that came from the file are already in their stored form.
    if (std::memcmp(meant.pixels.data(), back.pixels.data(), count * 2) == 0)
        return {};
    const bool compressed = meant.flags & kBitmapCompressed;
    const bool wide = meant.flags & kBitmap16Bit;
    const bool alphaFromColour = meant.flags & kBitmapAlphaFromColour;
    // Predicts, pixel by pixel, what the writer stores and the reader rebuilds, then compares the
    // prediction with back.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t alpha = meant.pixels[i * 2], index = meant.pixels[i * 2 + 1];
        uint8_t a = 0, p = 0;
        // The same visibility test the writer uses to build its runs.
        const bool shown = alpha != 0 || (alphaFromColour && index != 0);
        if (compressed && !shown) {
            // outside the runs: transparent
        } else if (wide) {
            // The writer stores 15 - alpha / 16 and the reader gives (15 - stored) * 16. Alpha 200
            // is stored as 3 and comes back as 192.
            a = uint8_t(alpha / 16 * 16);
            p = index;
        } else {
            // An 8-bit write stores index 0 for a hidden pixel unless alpha comes from the colour.
            // The reader then takes alpha from the brightest palette channel of that index, or 255
            // for any nonzero index.
            p = alpha != 0 || alphaFromColour ? index : 0;
            a = alphaFromColour ? std::max({palette[p * 3], palette[p * 3 + 1], palette[p * 3 + 2]})
                                : (p ? 255 : 0);
        }
        // Coordinates come from the flat position: with width 10, pixel 23 is (3, 2).
        if (back.pixels[i * 2] != a || back.pixels[i * 2 + 1] != p)
            return "pixel (" + std::to_string(i % meant.width) + ", " +
                   std::to_string(i / meant.width) + ") alpha " + std::to_string(a) + " index " +
                   std::to_string(p) + " read back as alpha " + std::to_string(back.pixels[i * 2]) +
                   " index " + std::to_string(back.pixels[i * 2 + 1]);
    }
    return {};
}

std::string bitmapDifference(const CollectionBitmap& meant, const CollectionBitmap& back,
                             size_t index, bool colourMap,
                             const std::array<uint8_t, 768>& palette) {
    // The words are made only for a difference: most bitmaps have none.
    const auto where = [&] {
        // Names the bitmap by its position and its name as stored, so a message still locates a
        // bitmap whose name itself changed.
        return "bitmap " + std::to_string(index) + " " + quoted(storedName(meant.name)) + ": ";
    };
    if (!sameStoredName(meant.name, back.name))
        return where() + "name read back as " + quoted(back.name);
    // The writer emits a kept body's bytes unchanged, so the read-back must keep the same bytes
    // and the same directory width and height.
    if (keepsUnreadBody(meant)) {
        // Written back as it was read: it must come back as the same unread body.
        if (!back.unread || back.unread->bytes != meant.unread->bytes ||
            back.unread->entryWidth != meant.unread->entryWidth ||
            back.unread->entryHeight != meant.unread->entryHeight)
            return where() + "its kept body did not read back unchanged";
        return {};
    }
    if (meant.width != back.width)
        return where() + "width " + std::to_string(meant.width) + " read back as " +
               std::to_string(back.width);
    if (meant.height != back.height)
        return where() + "height " + std::to_string(meant.height) + " read back as " +
               std::to_string(back.height);
    // A body the writer encoded itself must decode; an unread body in back means the reader
    // rejected it.
    if (back.unread)
        return where() + "it read back as an unreadable body";
    if (meant.pixelSize != back.pixelSize)
        return where() + "bytes per pixel " + std::to_string(meant.pixelSize) + " read back as " +
               std::to_string(back.pixelSize);
    // The expected flags are derived rather than taken from meant, because the writer rewrites
    // several bits.
    const uint16_t flags = storedBitmapFlags(meant, index, colourMap);
    if (flags != back.flags)
        return where() + "flags " + hex(flags) + " read back as " + hex(back.flags);
    if (std::string pixels = pixelDifference(meant, back, palette); !pixels.empty())
        return where() + pixels;
    return {};
}

using BitmapIndexes = std::unordered_map<const CollectionBitmap*, long>;

// Maps each bitmap's address to its position in the list. Views of two different collections can
// then be compared by position, since their pointers never match.
BitmapIndexes indexesOf(const Collection& collection) {
    BitmapIndexes indexes;
    indexes.reserve(collection.bitmaps.size());
    for (size_t i = 0; i < collection.bitmaps.size(); ++i)
        indexes.emplace(collection.bitmaps[i].get(), long(i));
    return indexes;
}

// Returns -1 for a null pointer or for a bitmap that is not in the list; both print as "no
// bitmap".
long indexIn(const BitmapIndexes& indexes, const CollectionBitmap* bitmap) {
    const auto found = indexes.find(bitmap);
    return found == indexes.end() ? -1 : found->second;
}

std::string bitmapReferenceText(long index) {
    return index < 0 ? std::string("no bitmap") : "bitmap " + std::to_string(index);
}

std::string sequenceDifference(const Sequence& meant, const Sequence& back, size_t index,
                               const BitmapIndexes& meantIndexes,
                               const BitmapIndexes& backIndexes) {
    // The words are made only for a difference; the compared fields of the records hold
    // no reserved bytes, so the records are compared as held.
    const auto where = [&] {
        return "sequence " + std::to_string(index) + " " + quoted(storedName(meant.name)) + ": ";
    };
    if (!sameStoredName(meant.name, back.name))
        return where() + "name read back as " + quoted(back.name);
    // Rebuilds the header as encodeCollection writes it: the frame count comes from the frame
    // list, and the has-frames bit from whether that list is empty.
    SequenceHeader header = meant.header;
    header.frameCount = uint16_t(meant.frames.size());
    if (meant.frames.empty())
        header.flags &= ~kSequenceHasFrames;
    else
        header.flags |= kSequenceHasFrames;
    if (header.flags & kSequenceMirroring)
        header.flags &= ~kSequenceNoRotation; // the reader's rule
    if (std::string field = fieldDifference(header, back.header, kSequenceHeaderFields);
        !field.empty())
        return where() + field;
    if (meant.frames.size() != back.frames.size())
        return where() + std::to_string(meant.frames.size()) + " frames read back as " +
               std::to_string(back.frames.size());
    for (size_t f = 0; f < meant.frames.size(); ++f) {
        const SequenceFrame& a = meant.frames[f];
        const SequenceFrame& b = back.frames[f];
        const auto frameWhere = [&] { return where() + "frame " + std::to_string(f) + ": "; };
        if (std::string field = fieldDifference(a.block, b.block, kFrameBlockFields);
            !field.empty())
            return frameWhere() + field;
        if (a.views.size() != b.views.size())
            return frameWhere() + std::to_string(a.views.size()) + " views read back as " +
                   std::to_string(b.views.size());
        for (size_t v = 0; v < a.views.size(); ++v) {
            const auto viewWhere = [&] {
                return frameWhere() + "view " + std::to_string(v) + ": ";
            };
            // The writer sets the 16-bit and uncompressed view bits from the bitmap the view
            // points at, so the same is done here before comparing.
            FrameViewRecord record = a.views[v].record;
            if (const CollectionBitmap* bitmap = a.views[v].bitmap) {
                record.flags &= ~(kView16Bit | kViewUncompressed);
                if (bitmap->flags & kBitmap16Bit)
                    record.flags |= kView16Bit;
                if (!(bitmap->flags & kBitmapCompressed))
                    record.flags |= kViewUncompressed;
            }
            if (std::string field = fieldDifference(record, b.views[v].record, kFrameViewFields);
                !field.empty())
                return viewWhere() + field;
            // Compares the bitmaps by position in their own collections, with -1 for none.
            const long meantBitmap = indexIn(meantIndexes, a.views[v].bitmap);
            const long backBitmap = indexIn(backIndexes, b.views[v].bitmap);
            if (meantBitmap != backBitmap)
                return viewWhere() + bitmapReferenceText(meantBitmap) + " read back as " +
                       bitmapReferenceText(backBitmap);
        }
        // Every frame's shadow record is compared, even one with no shadow bitmap, because the
        // writer writes a shadow record for every frame.
        if (std::string field =
                fieldDifference(a.shadow.record, b.shadow.record, kFrameShadowFields);
            !field.empty())
            return frameWhere() + field;
        const long meantShadow = indexIn(meantIndexes, a.shadow.bitmap);
        const long backShadow = indexIn(backIndexes, b.shadow.bitmap);
        if (meantShadow != backShadow)
            return frameWhere() + "shadow " + bitmapReferenceText(meantShadow) + " read back as " +
                   bitmapReferenceText(backShadow);
    }
    return {};
}

std::string countDifference(const char* what, size_t meant, size_t back) {
    return std::to_string(meant) + " " + what + " read back as " + std::to_string(back);
}

} // namespace

// Stops at the first difference in a fixed order, so the message names one problem only.
std::string collectionDifference(const Collection& saved, const Collection& back) {
    if (saved.flags != back.flags)
        return "collection flags " + hex(saved.flags) + " read back as " + hex(back.flags);
    if (saved.usageFlags != back.usageFlags)
        return "usage flags " + hex(saved.usageFlags) + " read back as " + hex(back.usageFlags);
    // 768 bytes hold 256 entries of red, green and blue. For example, byte 301 is entry 100,
    // green.
    for (int i = 0; i < 768; ++i)
        if (saved.palette[size_t(i)] != back.palette[size_t(i)]) {
            static const char* const kChannels[] = {"red", "green", "blue"};
            return "colour table entry " + std::to_string(i / 3) + ": " + kChannels[i % 3] + " " +
                   std::to_string(saved.palette[size_t(i)]) + " read back as " +
                   std::to_string(back.palette[size_t(i)]);
        }
    // Counts are checked before any elements are paired by position.
    if (saved.bitmaps.size() != back.bitmaps.size())
        return countDifference("bitmaps", saved.bitmaps.size(), back.bitmaps.size());
    if (saved.hueChanges.size() != back.hueChanges.size())
        return countDifference("hue changes", saved.hueChanges.size(), back.hueChanges.size());
    if (saved.sequences.size() != back.sequences.size())
        return countDifference("sequences", saved.sequences.size(), back.sequences.size());
    // The writer puts usageFlags into both the tag header's user data and the payload header. The
    // reader's combined test therefore matches this flag once the usage flags above have been
    // found equal.
    const bool colourMap = saved.usageFlags & kUsageColorMap;
    // The saved palette drives the alpha prediction for bitmaps whose alpha comes from the colour.
    for (size_t i = 0; i < saved.bitmaps.size(); ++i)
        if (std::string difference =
                bitmapDifference(*saved.bitmaps[i], *back.bitmaps[i], i, colourMap, saved.palette);
            !difference.empty())
            return difference;
    for (size_t i = 0; i < saved.hueChanges.size(); ++i) {
        // The saved record goes through the layout first, so its reserved bytes compare as the
        // reader leaves them.
        const HueChange meant = throughLayout(kHueChangeLayout, *saved.hueChanges[i]);
        if (std::string field = fieldDifference(meant, *back.hueChanges[i], kHueChangeFields);
            !field.empty())
            return "hue change " + std::to_string(i) + " " + quoted(meant.nameString()) + ": " +
                   field;
    }
    // Built once for all sequences, so each view lookup is a hash find.
    const BitmapIndexes savedIndexes = indexesOf(saved), backIndexes = indexesOf(back);
    for (size_t i = 0; i < saved.sequences.size(); ++i)
        if (std::string difference = sequenceDifference(*saved.sequences[i], *back.sequences[i], i,
                                                        savedIndexes, backIndexes);
            !difference.empty())
            return difference;
    return {};
}

// The lambda captures collection by reference, which is why the collection must outlive the check.
// A payload that fails to decode becomes the difference text. Passing true decodes the bitmaps so
// that their pixels can be compared.
TagReadBack collectionReadBack(const Collection& collection) {
    return
        [&collection](const TagHeader& header, const uint8_t* payload, size_t size) -> std::string {
            Collection back;
            std::string error;
            if (!decodeCollection(payload, size, header.nameString(), header.userData, true, back,
                                  error))
                return "it could not be read: " + error;
            return collectionDifference(collection, back);
        };
}

} // namespace kel
