/*
 * Reads and writes the payload of a collection tag. The payload is a header of section records
 * locating the colour table, hue changes, frame views, sequence directory, frame shadows and
 * bitmap directory, followed by the sequence and bitmap bodies. decodeCollection bounds every
 * section and body against the payload and decodes bitmaps within a memory budget set by the
 * payload's size. A malformed bitmap is replaced by a placeholder that keeps its bytes. Frames are
 * then linked to copies of their views and shadows and to bitmap pointers. encodeCollection
 * rebuilds mirrored views and hue masks in place, checks limits, flattens views and shadows into
 * shared lists and writes the sections in order, filling both directories once the body offsets
 * are known.
 */
#include "collections/collectionfile.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/bytereader.h"
#include "base/log.h"
#include "collections/collectioncompare.h"
#include "collections/collectionrecords.h"
#include "collections/huechange.h"
#include "collections/sequenceedit.h"

namespace kel {

namespace {

// Channel under which malformed bitmaps are logged.
constexpr const char* kReaderChannel = "collection reader";
// Side of the square placeholder that stands in for a bitmap whose body cannot be read.
constexpr uint16_t kPlaceholderSide = 256;
// Directory entries and sequences may share one body, and a run-length row of four bytes
// stands for a whole row of transparent pixels, so a small payload could claim a great deal
// of memory. What one collection may decode to is therefore bounded by the payload's size:
// kDecodeBytesPerByte bytes for every byte of the payload (a transparent row of a bitmap
// 4096 pixels wide, or a 256 x 256 placeholder for each 128-byte directory entry, stays
// within it) above a floor for small files, and never more than the collection limit
// kCollectionLimits.bitmapBytes. Beyond it the load fails. Bitmaps within the limits,
// as the writer writes them, always stay within this budget.
constexpr uint64_t kMaxDecodedBitmapBytes = kCollectionLimits.bitmapBytes;
// 4 << 20 bytes, that is 4 MiB, allowed whatever the payload's size.
constexpr uint64_t kDecodeFloorBytes = uint64_t(4) << 20;
constexpr uint64_t kDecodeBytesPerByte = 1024;
// Frames and views, over all sequences: a frame takes at least 46 bytes of its body and a
// view 2, so a payload of n bytes holds at most n / 46 frames and n / 2 views unless
// sequences share bodies; the limits allow several times that above a floor.
uint64_t maxFrames(size_t payloadSize) {
    // For example, an 80000-byte payload allows 1024 + 10000 = 11024 frames over all sequences.
    return 1024 + uint64_t(payloadSize) / 8;
}
uint64_t maxFrameViews(size_t payloadSize) {
    // For example, an 80000-byte payload allows 4096 + 160000 = 164096 views over all sequences.
    return 4096 + uint64_t(payloadSize) * 2;
}

// For example, a 1 MiB payload allows 4 MiB + 1 GiB, and the smaller of that and
// kMaxDecodedBitmapBytes is the budget.
uint64_t decodeBudget(size_t payloadSize) {
    return std::min(kMaxDecodedBitmapBytes,
                    kDecodeFloorBytes + kDecodeBytesPerByte * uint64_t(payloadSize));
}

// The static_assert limits decodeOne to types that can be filled byte by byte.
template <typename T> void decodeOne(const uint16_t* layout, const uint8_t* raw, T& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    decodeRecords(layout, raw, &out);
}

// Stops at the first NUL within 63 bytes, so an unterminated field gives 63 characters.
std::string nameFrom(const char* field) {
    return std::string(field, strnlen(field, 63));
}

// Zero-fills the field first, so a short name is NUL-padded; a longer name is cut to
// kItemNameLength bytes.
void setName(char (&field)[64], const std::string& name) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), kItemNameLength));
}

// Decodes one bitmap body. False (with the reason) when the body is malformed; the
// caller then puts a placeholder in its place.
bool decodeBitmapBody(ByteReader body, const std::array<uint8_t, 768>& palette, uint64_t budget,
                      CollectionBitmap& bitmap, const char*& why, bool& overBudget) {
    const uint8_t* raw = body.take(sizeof(BitmapHeaderRecord));
    if (!raw) {
        why = "its body is shorter than its header";
        return false;
    }
    BitmapHeaderRecord header;
    decodeOne(kBitmapHeaderLayout, raw, header);
    // Flag bits outside the read mask are dropped before anything else reads the flags.
    bitmap.flags = header.flags & kBitmapReadMask;
    if (header.width <= 0 || header.height <= 0) {
        why = "its size is not positive";
        return false;
    }
    if (header.pixelSizeCode > 2) {
        why = "its pixel size code is unknown";
        return false;
    }
    // For an indexed bitmap, pixel size code 0 needs depth 8 and code 1 needs depth 16.
    if (header.trueColour == 0 && header.bitDepth != header.pixelSizeCode * 8 + 8) {
        why = "its bit depth does not match its pixel size";
        return false;
    }
    // Both sides were checked to be positive above, so the conversion keeps their values.
    const uint32_t width = uint16_t(header.width), height = uint16_t(header.height);
    // Larger bitmaps are taken for corrupt: a compressed body of a few bytes per row could
    // otherwise make us allocate gigabytes. Game sprites are far smaller.
    if (width > kCollectionLimits.bitmapSide || height > kCollectionLimits.bitmapSide ||
        uint64_t(width) * height > kCollectionLimits.bitmapPixels) {
        why = "it is larger than 4096 x 4096 pixels";
        return false;
    }
    // The row table holds height - 1 entries of 4 bytes. It is skipped, never read, because rows
    // are decoded one after another.
    if (!(bitmap.flags & kBitmapNoRowTable) && !body.skip(uint64_t(height - 1) * 4)) {
        why = "its row table runs past its body";
        return false;
    }
    // Cleared so that the bit is never held in memory; the writer sets it again itself for
    // true-colour bodies.
    bitmap.flags &= ~kBitmapNoRowTable;
    bitmap.width = uint16_t(width);
    bitmap.height = uint16_t(height);

    if (header.trueColour != 0) {
        if (header.trueColour != 1 || header.bitDepth != 32) {
            why = "its true-colour layout is unknown";
            return false;
        }
        // The base level alone, at 4 bytes per pixel.
        uint64_t bytes = uint64_t(width) * height * 4;
        if (!body.has(bytes)) {
            why = "its pixels run past its body";
            return false;
        }
        if (bitmap.flags & kBitmapMipmaps) {
            const uint64_t chain = mipmapChainBytes(width, height, 4);
            // Levels that are not all there are dropped, and so is the flag announcing
            // them, so that a write never promises data it does not hold.
            if (body.has(chain))
                bytes = chain;
            else
                bitmap.flags &= ~kBitmapMipmaps;
        }
        // Checked before resize, so an oversized claim fails without allocating.
        if (bytes > budget) {
            overBudget = true;
            return false;
        }
        const uint8_t* src = body.take(bytes);
        bitmap.pixelSize = 4;
        bitmap.pixels.resize(size_t(bytes));
        // Swaps the first and third byte of each pixel and keeps the second and fourth.
        // encodeBitmapBody swaps them back, so the bytes round trip.
        for (uint64_t i = 0; i < bytes; i += 4) {
            bitmap.pixels[i] = src[i + 2];
            bitmap.pixels[i + 1] = src[i + 1];
            bitmap.pixels[i + 2] = src[i];
            bitmap.pixels[i + 3] = src[i + 3];
        }
        return true;
    }
    // Pixel size code 2 is accepted only with the true-colour layout handled above.
    if (header.pixelSizeCode == 2) {
        why = "its true-colour layout is unknown";
        return false;
    }

    const int bpp = header.pixelSizeCode + 1;
    const bool alphaFromColour = bitmap.flags & kBitmapAlphaFromColour;
    // Turns one stored pixel into the (alpha, index) pair held in memory. A 1-byte pixel gets its
    // alpha from the brightest palette channel of its index, or 0 or 255. A 2-byte pixel takes its
    // alpha, inverted, from the low four bits of the first byte in steps of 16: 3 gives 192.
    auto decodePixel = [&](const uint8_t* src, uint8_t* dst) {
        if (bpp == 1) {
            const uint8_t p = src[0];
            if (alphaFromColour)
                dst[0] = std::max({palette[p * 3], palette[p * 3 + 1], palette[p * 3 + 2]});
            else
                dst[0] = p ? 255 : 0;
            dst[1] = p;
        } else {
            dst[0] = uint8_t((15 - (src[0] & 15)) * 16);
            dst[1] = src[1];
        }
    };
    // Indexed pixels take 2 bytes each in memory, whatever their stored size.
    if (uint64_t(width) * height * 2 > budget) {
        overBudget = true;
        return false;
    }
    bitmap.pixelSize = 2;
    // The zero fill leaves every pixel outside the runs of a compressed row transparent with index
    // 0.
    bitmap.pixels.assign(size_t(width) * height * 2, 0);
    if (!(bitmap.flags & kBitmapCompressed)) {
        const uint8_t* src = body.take(uint64_t(width) * height * bpp);
        if (!src) {
            why = "its pixels run past its body";
            return false;
        }
        if (bpp == 1 && !alphaFromColour) {
            // The common case in a loop of its own: the compiler keeps it tight.
            uint8_t* dst = bitmap.pixels.data();
            for (size_t i = 0; i < size_t(width) * height; ++i) {
                dst[i * 2] = src[i] ? 255 : 0;
                dst[i * 2 + 1] = src[i];
            }
            return true;
        }
        for (size_t i = 0; i < size_t(width) * height; ++i)
            decodePixel(src + i * bpp, &bitmap.pixels[i * 2]);
        return true;
    }
    // Each compressed row is a big-endian run count and pixel count, then (first, after) pairs,
    // then the pixels of the runs in order.
    const bool padded = bitmap.flags & kBitmapPaddedRows;
    for (uint32_t y = 0; y < height; ++y) {
        uint16_t runCount = 0, pixelCount = 0;
        if (!body.be16(runCount) || !body.be16(pixelCount)) {
            why = "its rows run past its body";
            return false;
        }
        // Both counts must stay non-negative when read as signed 16-bit values, and a row cannot
        // hold more pixels than the bitmap is wide.
        if (int16_t(runCount) < 0 || int16_t(pixelCount) < 0 || pixelCount > width) {
            why = "a row has an impossible run or pixel count";
            return false;
        }
        const uint8_t* runs = body.take(uint64_t(runCount) * 4);
        if (!runs) {
            why = "its rows run past its body";
            return false;
        }
        // Every run is validated before any pixel of the row is taken or written.
        uint32_t sum = 0;
        for (uint32_t r = 0; r < runCount; ++r) {
            const int16_t first = int16_t(loadBe16(runs + r * 4));
            const int16_t after = int16_t(loadBe16(runs + r * 4 + 2));
            // A run must start at 0 or later, must not end before it starts and must end within
            // the row. With width 10, the run (4, 12) fails.
            if (first < 0 || after < first || uint32_t(after) > width) {
                why = "a run lies outside its row";
                return false;
            }
            sum += uint32_t(after - first);
        }
        // The runs must add up to exactly pixelCount, so the pixels taken next are those the runs
        // consume.
        if (sum != pixelCount) {
            why = "a row's runs do not add up to its pixel count";
            return false;
        }
        const uint64_t pixelBytes = uint64_t(pixelCount) * bpp;
        const uint8_t* src = body.take(pixelBytes);
        // Padded rows add one byte when the pixel bytes are odd: 5 one-byte pixels take 6 bytes.
        if (!src || (padded && (pixelBytes & 1) && !body.skip(1))) {
            why = "its rows run past its body";
            return false;
        }
        uint8_t* row = &bitmap.pixels[size_t(y) * width * 2];
        for (uint32_t r = 0; r < runCount; ++r) {
            const int16_t first = int16_t(loadBe16(runs + r * 4));
            const int16_t after = int16_t(loadBe16(runs + r * 4 + 2));
            if (bpp == 1 && !alphaFromColour) {
                for (int x = first; x < after; ++x, ++src) {
                    row[x * 2] = *src ? 255 : 0;
                    row[x * 2 + 1] = *src;
                }
                continue;
            }
            for (int x = first; x < after; ++x, src += bpp)
                decodePixel(src, row + x * 2);
        }
    }
    return true;
}

// Keeps the other flags, including greyscale, which placeholderPixels uses. It clears the bits for
// mipmaps and the row table, since the placeholder is an indexed 256 x 256 image of 2-byte pixels.
void makePlaceholder(const std::array<uint8_t, 768>& palette, CollectionBitmap& bitmap) {
    bitmap.flags &= ~(kBitmapNoRowTable | kBitmapMipmaps);
    bitmap.width = kPlaceholderSide;
    bitmap.height = kPlaceholderSide;
    bitmap.pixelSize = 2;
    bitmap.pixels = placeholderPixels(palette, kPlaceholderSide, kPlaceholderSide,
                                      bitmap.flags & kBitmapGreyscale);
}

} // namespace

bool decodeCollection(const uint8_t* data, size_t size, const std::string& tagName,
                      uint32_t userData, bool loadBitmaps, Collection& out, std::string& error) {
    // Resets every output field first, so a successful decode never mixes with earlier contents.
    out.name.clear();
    out.flags = 0;
    out.usageFlags = kUsageDefault;
    out.palette.fill(0);
    out.bitmaps.clear();
    out.hueChanges.clear();
    out.sequences.clear();
    const std::string who = "'" + tagName + "': ";
    ByteReader payload(data, size);
    if (size < kCollectionHeaderSize) {
        error = who + "The collection is truncated (its header is incomplete).";
        return false;
    }
    CollectionHeaderRecord header;
    decodeOne(kCollectionHeaderLayout, data, header);
    // The colour table is required because the palette below is read from it unconditionally.
    if (header.sections[kSectionColorTables].count == 0) {
        error = who + "The collection is corrupt (it has no colour table).";
        return false;
    }
    out.flags = header.flags;
    out.usageFlags = userData;
    // The collection's name is held to 31 characters.
    out.name = tagName.substr(0, 31);

    // Record sizes for the bound check: count times size bytes, starting at sectionBase plus the
    // section's offset, must lie inside the payload.
    static const struct {
        CollectionSection section;
        uint32_t recordSize;
        const char* what;
    } kSections[] = {
        {kSectionColorTables, sizeof(ColorTableRecord), "colour tables"},
        {kSectionHueChanges, sizeof(HueChange), "hue changes"},
        {kSectionFrameViews, sizeof(FrameViewRecord), "frame views"},
        {kSectionSequences, sizeof(SequenceEntryRecord), "sequence directory"},
        {kSectionFrameShadows, sizeof(FrameShadowRecord), "frame shadows"},
        {kSectionBitmaps, sizeof(BitmapEntryRecord), "bitmap directory"},
    };
    ByteReader sections[kSectionSlots];
    for (const auto& s : kSections) {
        const SectionRecord& record = header.sections[s.section];
        // An empty section keeps a default reader. Each use below is skipped when its count is
        // zero, except the colour table, which was required above.
        if (!record.count)
            continue;
        const uint64_t start = uint64_t(header.sectionBase) + record.offset;
        auto sub = payload.sub(start, uint64_t(record.count) * s.recordSize);
        if (!sub) {
            error = who + "The collection is truncated or corrupt (its " + s.what +
                    " lie outside the tag).";
            return false;
        }
        sections[s.section] = *sub;
    }

    ColorTableRecord colours;
    decodeOne(kColorTableLayout, sections[kSectionColorTables].data(), colours);
    // Keeps the high byte of each 16-bit channel. The writer shifts it back, so a byte value round
    // trips exactly.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            out.palette[i * 3 + c] = uint8_t(colours.entries[i][c] >> 8);

    // The section's record size is sizeof(HueChange), so the records are decoded straight into the
    // list.
    for (uint32_t i = 0; i < header.sections[kSectionHueChanges].count; ++i) {
        auto hue = std::make_unique<HueChange>();
        decodeOne(kHueChangeLayout, sections[kSectionHueChanges].data() + i * sizeof(HueChange),
                  *hue);
        out.hueChanges.push_back(std::move(hue));
    }

    const uint32_t viewCount = header.sections[kSectionFrameViews].count;
    std::vector<FrameViewRecord> views(viewCount);
    if (viewCount)
        decodeRecords(kFrameViewLayout, sections[kSectionFrameViews].data(), views.data(),
                      viewCount);
    // A view with the alternate-fields flag takes its bitmap index and registration from the
    // alternate fields. Every other view has its alternate fields zeroed, as the writer writes
    // them.
    for (FrameViewRecord& view : views) {
        if (view.flags & kViewAlternateFields) {
            view.bitmapIndex = view.altBitmapIndex;
            view.regX = view.altRegX;
            view.regY = view.altRegY;
        } else {
            view.altBitmapIndex = 0;
            view.altRegX = 0;
            view.altRegY = 0;
        }
    }
    const uint32_t shadowCount = header.sections[kSectionFrameShadows].count;
    std::vector<FrameShadowRecord> shadows(shadowCount);
    if (shadowCount)
        decodeRecords(kFrameShadowLayout, sections[kSectionFrameShadows].data(), shadows.data(),
                      shadowCount);

    if (loadBitmaps) {
        // A colour map if either the tag's user data or the payload header says so.
        const bool colourMap = (userData | header.usageFlags) & kUsageColorMap;
        const uint32_t count = header.sections[kSectionBitmaps].count;
        const uint64_t budgetBytes = decodeBudget(size);
        uint64_t decodedBytes = 0;
        for (uint32_t i = 0; i < count; ++i) {
            BitmapEntryRecord entry;
            decodeOne(kBitmapEntryLayout,
                      sections[kSectionBitmaps].data() + uint64_t(i) * sizeof(BitmapEntryRecord),
                      entry);
            auto bitmap = std::make_unique<CollectionBitmap>();
            bitmap->name = nameFrom(entry.name);
            // A body outside the payload fails the load; only a body that is present but malformed
            // gets a placeholder.
            auto body = payload.sub(uint64_t(header.sectionBase) + entry.offset, entry.size);
            if (!body) {
                error = who + "The collection is truncated or corrupt (bitmap '" + bitmap->name +
                        "' lies outside the tag).";
                out.bitmaps.clear();
                return false;
            }
            const char* why = "";
            bool overBudget = false;
            // What this bitmap may still use: with a budget of 5 MiB and 4 MiB already decoded, it
            // gets 1 MiB.
            const uint64_t budget = budgetBytes - decodedBytes;
            const bool decoded =
                decodeBitmapBody(*body, out.palette, budget, *bitmap, why, overBudget);
            // A placeholder costs its pixels and the body it keeps.
            if (overBudget ||
                (!decoded &&
                 budget < uint64_t(kPlaceholderSide) * kPlaceholderSide * 2 + body->size())) {
                error = who + "The collection is corrupt (its bitmaps would take " +
                        "more memory than a payload of its size can describe).";
                out.bitmaps.clear();
                return false;
            }
            if (!decoded) {
                logMessage(0, kReaderChannel,
                           "'%s': bitmap %u '%s' is malformed (%s); a placeholder stands in "
                           "for it and its bytes are kept\n",
                           tagName.c_str(), i, bitmap->name.c_str(), why);
                makePlaceholder(out.palette, *bitmap);
                // The kept body counts toward the budget here; the placeholder's pixels are
                // counted on the next line.
                decodedBytes += body->size();
            }
            decodedBytes += bitmap->pixels.size();
            // For colour maps, the greyscale bit is set by position, odd or even, whatever the
            // file said; collectioncompare expects the same rule.
            if (colourMap) {
                if (i & 1)
                    bitmap->flags |= kBitmapGreyscale;
                else
                    bitmap->flags &= ~kBitmapGreyscale;
            }
            if (!decoded) {
                // Keeps the original bytes and the directory's width and height, so that a save
                // writes the body back exactly as it came.
                auto unread = std::make_shared<CollectionBitmap::UnreadBody>();
                unread->bytes.assign(body->data(), body->data() + body->size());
                unread->entryWidth = entry.width;
                unread->entryHeight = entry.height;
                unread->fingerprint = bitmapFingerprint(*bitmap);
                bitmap->unread = std::move(unread);
            }
            out.bitmaps.push_back(std::move(bitmap));
        }
    }

    // An index past the loaded list gives a null bitmap rather than an error. When bitmaps are not
    // loaded, every view and shadow gets null.
    auto bitmapFor = [&](uint16_t index) -> CollectionBitmap* {
        return index < out.bitmaps.size() ? out.bitmaps[index].get() : nullptr;
    };
    const uint32_t sequenceCount = header.sections[kSectionSequences].count;
    uint64_t totalFrames = 0, totalViews = 0;
    for (uint32_t i = 0; i < sequenceCount; ++i) {
        SequenceEntryRecord entry;
        decodeOne(kSequenceEntryLayout,
                  sections[kSectionSequences].data() + uint64_t(i) * sizeof(SequenceEntryRecord),
                  entry);
        auto sequence = std::make_unique<Sequence>();
        sequence->name = nameFrom(entry.name);
        const std::string seqWho = who + "Sequence '" + sequence->name + "'";
        auto body = payload.sub(uint64_t(header.sectionBase) + entry.offset, entry.size);
        if (!body) {
            error = seqWho + " lies outside the tag.";
            return false;
        }
        const uint8_t* raw = body->take(sizeof(SequenceHeader));
        if (!raw) {
            error = seqWho + " is truncated (its header is incomplete).";
            return false;
        }
        decodeOne(kSequenceHeaderLayout, raw, sequence->header);
        const uint32_t frames = sequence->header.frameCount;
        const uint32_t viewsPerFrame = sequence->header.viewCount;
        // Checked before any frame is resized: each frame needs its block plus two bytes for every
        // view index. For example, 10 frames of 8 views need 10 x (sizeof(FrameBlock) + 16) bytes.
        if (!body->has(uint64_t(frames) * (sizeof(FrameBlock) + 2 * uint64_t(viewsPerFrame)))) {
            error = seqWho + " is truncated (its frames need more bytes than it has).";
            return false;
        }
        totalFrames += frames;
        totalViews += uint64_t(frames) * viewsPerFrame;
        // Totals run over all sequences, so sequences that share one body still add up against the
        // payload's size.
        if (totalFrames > maxFrames(size) || totalViews > maxFrameViews(size)) {
            error = who + "The collection is corrupt (its sequences hold more frames or views "
                          "than a payload of its size can describe).";
            return false;
        }
        sequence->frames.resize(frames);
        for (SequenceFrame& frame : sequence->frames) {
            // take cannot fail here, because the size check above covered every block and view
            // index.
            decodeOne(kFrameBlockLayout, body->take(sizeof(FrameBlock)), frame.block);
            frame.views.resize(viewsPerFrame);
            frame.viewIndexes.resize(viewsPerFrame);
            for (uint32_t v = 0; v < viewsPerFrame; ++v) {
                uint16_t index = kNoIndex;
                body->be16(index);
                frame.viewIndexes[v] = index;
                // An empty slot keeps a zeroed record and a null bitmap.
                if (index == kNoIndex) {
                    std::memset(static_cast<void*>(&frame.views[v].record), 0,
                                sizeof(FrameViewRecord));
                    continue;
                }
                if (index >= views.size()) {
                    error = seqWho + " is corrupt (it refers to frame view " +
                            std::to_string(index) + " of " + std::to_string(views.size()) + ").";
                    return false;
                }
                // Each frame gets its own copy of the shared view record, so frames that name the
                // same view can be edited apart.
                frame.views[v].record = views[index];
                frame.views[v].bitmap = bitmapFor(views[index].bitmapIndex);
            }
            const uint16_t shadow = frame.block.shadowIndex;
            // With no shadow, the record is zeroed and the bitmap stays null.
            if (shadow != kNoIndex) {
                if (shadow >= shadows.size()) {
                    error = seqWho + " is corrupt (it refers to frame shadow " +
                            std::to_string(shadow) + " of " + std::to_string(shadows.size()) + ").";
                    return false;
                }
                frame.shadow.record = shadows[shadow];
                frame.shadow.bitmap = bitmapFor(shadows[shadow].bitmapIndex);
            } else {
                std::memset(static_cast<void*>(&frame.shadow.record), 0, sizeof(FrameShadowRecord));
            }
        }
        out.sequences.push_back(std::move(sequence));
    }

    // Mirrored views and extents need decoded bitmaps, so they are built only when bitmaps were
    // loaded.
    if (loadBitmaps) {
        out.expandMirroredViews();
        out.computeExtents();
    }
    return true;
}

namespace {

// Appends records in file order.
template <typename T>
void appendRecords(std::vector<uint8_t>& out, const uint16_t* layout, const T* records,
                   size_t count) {
    // Grows out by count records and encodes them in place, at the end of out.
    const size_t at = out.size();
    out.resize(at + sizeof(T) * count);
    if (count)
        encodeRecords(layout, records, out.data() + at, count);
}

void encodeBitmapBody(const CollectionBitmap& bitmap, std::vector<uint8_t>& out) {
    BitmapHeaderRecord header;
    header.width = int16_t(bitmap.width);
    header.height = int16_t(bitmap.height);
    const size_t count = size_t(bitmap.width) * bitmap.height;
    if (bitmap.isTrueColour()) {
        const uint64_t chain = mipmapChainBytes(bitmap.width, bitmap.height, 4);
        // Mipmap levels are written only when the pixels hold the whole chain. Otherwise the bit
        // is dropped and only the base level is written, as storedBitmapFlags predicts.
        const bool mipmaps = (bitmap.flags & kBitmapMipmaps) && bitmap.pixels.size() >= chain;
        header.flags = uint16_t((bitmap.flags & ~kBitmapMipmaps) | kBitmapNoRowTable |
                                (mipmaps ? kBitmapMipmaps : 0));
        header.bitDepth = 32;
        header.trueColour = 1;
        header.bytesPerRow = int16_t(bitmap.width * 4);
        logMessage(0, "bitmap writer", "contains mipmaps: %d\n", mipmaps ? 1 : 0);
        appendRecords(out, kBitmapHeaderLayout, &header, 1);
        const size_t bytes = mipmaps ? size_t(chain) : count * 4;
        const size_t at = out.size();
        out.resize(at + bytes);
        // Reverses the reader's swap of the first and third byte of each pixel.
        for (size_t i = 0; i < bytes; i += 4) {
            out[at + i] = bitmap.pixels[i + 2];
            out[at + i + 1] = bitmap.pixels[i + 1];
            out[at + i + 2] = bitmap.pixels[i];
            out[at + i + 3] = bitmap.pixels[i + 3];
        }
        return;
    }
    const bool compressed = bitmap.flags & kBitmapCompressed;
    const bool wide = bitmap.flags & kBitmap16Bit;
    const int bpp = wide ? 2 : 1;
    // The compression, 16-bit, row-table and padding bits are rebuilt from what is actually
    // written. A compressed body always uses padded rows.
    header.flags =
        bitmap.flags & ~(kBitmapCompressed | kBitmap16Bit | kBitmapNoRowTable | kBitmapPaddedRows);
    if (compressed)
        header.flags |= kBitmapCompressed | kBitmapPaddedRows;
    if (wide)
        header.flags |= kBitmap16Bit;
    header.bitDepth = wide ? 16 : 8;
    header.pixelSizeCode = wide ? 1 : 0;
    header.bytesPerRow = int16_t(bitmap.width * bpp);
    appendRecords(out, kBitmapHeaderLayout, &header, 1);
    // height - 1 zero entries, which the reader skips without reading.
    out.resize(out.size() + size_t(bitmap.height - 1) * 4); // the row table: a hole

    // With alpha taken from the colour, the index is the data and alpha only follows
    // from it, so a dark pixel keeps its index rather than becoming index 0.
    const bool alphaFromColour = bitmap.flags & kBitmapAlphaFromColour;
    const uint8_t* pixels = bitmap.pixels.data();
    auto putPixel = [&](const uint8_t* p) {
        if (wide) {
            // The inverse of the reader's (15 - low four bits) x 16: alpha 200 is stored as 15 -
            // 12 = 3.
            out.push_back(uint8_t(15 - p[0] / 16));
            out.push_back(p[1]);
        } else {
            // In 8-bit form a hidden pixel stores index 0 unless alpha comes from the colour, in
            // which case the index itself carries the alpha.
            out.push_back(p[0] || alphaFromColour ? p[1] : 0);
        }
    };
    auto shown = [&](const uint8_t* p) { return p[0] != 0 || (alphaFromColour && p[1] != 0); };
    if (!compressed) {
        for (size_t i = 0; i < count; ++i)
            putPixel(pixels + i * 2);
        return;
    }
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = pixels + size_t(y) * bitmap.width * 2;
        runs.clear();
        int pixelCount = 0;
        // Builds maximal runs of shown pixels. A row shown at x 2, 3, 4 and 7 gives runs (2, 5)
        // and (7, 8) and a pixel count of 4.
        for (int x = 0; x < bitmap.width;) {
            if (!shown(row + x * 2)) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < bitmap.width && shown(row + x * 2))
                ++x;
            runs.emplace_back(first, x);
            pixelCount += x - first;
        }
        appendBe16(out, uint16_t(runs.size()));
        appendBe16(out, uint16_t(pixelCount));
        for (auto [first, after] : runs) {
            appendBe16(out, uint16_t(first));
            appendBe16(out, uint16_t(after));
        }
        for (auto [first, after] : runs)
            for (int x = first; x < after; ++x)
                putPixel(row + x * 2);
        // Pads odd byte counts to match the reader's padded-rows skip; 3 one-byte pixels are
        // followed by one zero.
        if ((pixelCount * bpp) & 1)
            out.push_back(0);
    }
}

} // namespace

void prepareCollectionHeader(const Collection& collection, TagHeader& header) {
    header.group = kGroupCollection;
    header.version = kCollectionVersion;
    header.userData = collection.usageFlags;
}

// Changes collection in place: mirrored views, hue masks, each frame's view indexes and its shadow
// index are rewritten. A read-back check must compare against this rewritten collection.
bool encodeCollection(Collection& collection, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    const std::string who = "'" + collection.name + "': ";
    // Mirrored views are written as their sources make them now, never stale.
    for (auto& sequence : collection.sequences)
        rebuildMirroredViews(*sequence);
    // Indexes are 16 bits with 65535 for none: refuse what would wrap onto it.
    size_t totalViews = 0, totalFrames = 0;
    for (const auto& sequence : collection.sequences) {
        if (sequence->frames.size() > kCollectionLimits.framesPerSequence) {
            error = who + "Sequence '" + sequence->name + "' has too many frames to be saved.";
            return false;
        }
        for (const SequenceFrame& frame : sequence->frames) {
            // The body stores viewCount view indexes per frame, so every frame must hold exactly
            // that many views.
            if (frame.views.size() != sequence->header.viewCount) {
                error = who + "Sequence '" + sequence->name +
                        "' has frames whose view count differs from its own.";
                return false;
            }
            totalViews += frame.views.size();
        }
        totalFrames += sequence->frames.size();
    }
    const CollectionLimits& limits = kCollectionLimits;
    if (collection.bitmaps.size() > limits.bitmaps) {
        error = who + "The collection has " + std::to_string(collection.bitmaps.size()) +
                " bitmaps and cannot be saved (at most " + std::to_string(limits.bitmaps) + ").";
        return false;
    }
    if (totalViews > limits.frameViews || totalFrames > limits.frames) {
        error = who + "The collection's sequences have " + std::to_string(totalFrames) +
                " frames and " + std::to_string(totalViews) +
                " views and cannot be saved (at most " + std::to_string(limits.frames) +
                " frames and " + std::to_string(limits.frameViews) + " views in all).";
        return false;
    }
    std::unordered_map<const CollectionBitmap*, uint16_t> bitmapIndex;
    for (size_t i = 0; i < collection.bitmaps.size(); ++i) {
        const CollectionBitmap& b = *collection.bitmaps[i];
        // The pixel bytes the writer reads: 4 per pixel for true colour, 2 otherwise.
        const uint64_t need =
            b.isTrueColour() ? uint64_t(b.width) * b.height * 4 : uint64_t(b.width) * b.height * 2;
        // A placeholder kept unread goes back as its stored body, whatever its size.
        if (!keepsUnreadBody(b)) {
            if (const std::string problem = bitmapSizeProblem(b.width, b.height, "It");
                !problem.empty()) {
                error = who + "Bitmap " + std::to_string(i) + " '" + b.name +
                        "' cannot be saved: " + problem;
                return false;
            }
        }
        if ((b.pixelSize != 2 && b.pixelSize != 4) || b.pixels.size() < need) {
            error = who + "Bitmap '" + b.name + "' has a size that cannot be saved.";
            return false;
        }
        bitmapIndex.emplace(&b, uint16_t(i));
    }
    if (const std::string problem = bitmapBytesProblem(collection, 0); !problem.empty()) {
        error = who + problem + " It cannot be saved.";
        return false;
    }
    // A view or shadow whose bitmap is not in the collection, or is null, is written with the none
    // index.
    auto indexOf = [&](const CollectionBitmap* bitmap) -> uint16_t {
        auto it = bitmapIndex.find(bitmap);
        return it == bitmapIndex.end() ? kNoIndex : it->second;
    };

    // Affected-colour masks are recomputed from the current palette before the hue changes are
    // written.
    if (!collection.hueChanges.empty()) {
        const std::array<Hsv, 256> palette = paletteHsv(collection);
        for (auto& hue : collection.hueChanges)
            computeAffectedMask(palette, *hue);
    }

    CollectionHeaderRecord header;
    header.flags = collection.flags;
    header.usageFlags = collection.usageFlags;
    header.sectionBase = kCollectionHeaderSize;
    out.resize(kCollectionHeaderSize);
    // Records the count and the offset relative to the end of the header, and returns the start so
    // that end() can record the size.
    auto begin = [&](CollectionSection section, uint32_t count) {
        header.sections[section].count = count;
        header.sections[section].offset = uint32_t(out.size() - kCollectionHeaderSize);
        return out.size();
    };
    auto end = [&](CollectionSection section, size_t start) {
        header.sections[section].size = uint32_t(out.size() - start);
    };

    // The flat lists of frame views and frame shadows, with the indexes of every frame.
    std::vector<FrameViewRecord> views;
    std::vector<FrameShadowRecord> shadows;
    views.reserve(totalViews);
    shadows.reserve(totalFrames);
    for (auto& sequence : collection.sequences)
        for (SequenceFrame& frame : sequence->frames) {
            frame.viewIndexes.resize(frame.views.size());
            for (size_t v = 0; v < frame.views.size(); ++v) {
                FrameViewRecord record = frame.views[v].record;
                const CollectionBitmap* bitmap = frame.views[v].bitmap;
                record.bitmapIndex = indexOf(bitmap);
                if (bitmap) {
                    record.flags &= ~(kView16Bit | kViewUncompressed);
                    if (bitmap->flags & kBitmap16Bit)
                        record.flags |= kView16Bit;
                    if (!(bitmap->flags & kBitmapCompressed))
                        record.flags |= kViewUncompressed;
                }
                // The game reads the alternate fields when bit 5 is set: they carry the
                // values being saved, so that edits survive a reload.
                if (record.flags & kViewAlternateFields) {
                    record.altBitmapIndex = record.bitmapIndex;
                    record.altRegX = record.regX;
                    record.altRegY = record.regY;
                } else {
                    record.altBitmapIndex = 0;
                    record.altRegX = 0;
                    record.altRegY = 0;
                }
                // Views are numbered in the order they are pushed, over all sequences, so no two
                // frame slots share a view in the written file.
                frame.viewIndexes[v] = uint16_t(views.size());
                views.push_back(record);
            }
            FrameShadowRecord shadow = frame.shadow.record;
            shadow.bitmapIndex = indexOf(frame.shadow.bitmap);
            frame.block.shadowIndex = uint16_t(shadows.size());
            shadows.push_back(shadow);
        }

    size_t at = begin(kSectionColorTables, 1);
    ColorTableRecord colours;
    colours.count = 256;
    // Each byte becomes the high byte of a 16-bit channel: 0x80 becomes 0x8000.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            colours.entries[i][c] = uint16_t(collection.palette[i * 3 + c] << 8);
    appendRecords(out, kColorTableLayout, &colours, 1);
    end(kSectionColorTables, at);

    at = begin(kSectionHueChanges, uint32_t(collection.hueChanges.size()));
    for (const auto& hue : collection.hueChanges)
        appendRecords(out, kHueChangeLayout, hue.get(), 1);
    end(kSectionHueChanges, at);

    at = begin(kSectionFrameViews, uint32_t(views.size()));
    appendRecords(out, kFrameViewLayout, views.data(), views.size());
    end(kSectionFrameViews, at);

    // Directory space is reserved now and filled after the bodies, because each entry needs its
    // body's offset and size.
    const size_t sequenceDirectory =
        begin(kSectionSequences, uint32_t(collection.sequences.size()));
    out.resize(out.size() + collection.sequences.size() * sizeof(SequenceEntryRecord));
    end(kSectionSequences, sequenceDirectory);
    std::vector<SequenceEntryRecord> sequenceEntries(collection.sequences.size());
    for (size_t i = 0; i < collection.sequences.size(); ++i) {
        Sequence& sequence = *collection.sequences[i];
        SequenceEntryRecord& entry = sequenceEntries[i];
        setName(entry.name, sequence.name);
        entry.offset = uint32_t(out.size() - kCollectionHeaderSize);
        const size_t start = out.size();
        SequenceHeader sh = sequence.header;
        // The frame count and the has-frames bit come from the frame list, not from the stored
        // header.
        sh.frameCount = uint16_t(sequence.frames.size());
        if (sequence.frames.empty())
            sh.flags &= ~kSequenceHasFrames;
        else
            sh.flags |= kSequenceHasFrames;
        appendRecords(out, kSequenceHeaderLayout, &sh, 1);
        for (const SequenceFrame& frame : sequence.frames) {
            appendRecords(out, kFrameBlockLayout, &frame.block, 1);
            for (uint16_t index : frame.viewIndexes)
                appendBe16(out, index);
        }
        entry.size = uint32_t(out.size() - start);
    }

    at = begin(kSectionFrameShadows, uint32_t(shadows.size()));
    appendRecords(out, kFrameShadowLayout, shadows.data(), shadows.size());
    end(kSectionFrameShadows, at);

    const size_t bitmapDirectory = begin(kSectionBitmaps, uint32_t(collection.bitmaps.size()));
    out.resize(out.size() + collection.bitmaps.size() * sizeof(BitmapEntryRecord));
    end(kSectionBitmaps, bitmapDirectory);
    std::vector<BitmapEntryRecord> bitmapEntries(collection.bitmaps.size());
    for (size_t i = 0; i < collection.bitmaps.size(); ++i) {
        const CollectionBitmap& bitmap = *collection.bitmaps[i];
        BitmapEntryRecord& entry = bitmapEntries[i];
        setName(entry.name, bitmap.name);
        entry.offset = uint32_t(out.size() - kCollectionHeaderSize);
        const size_t start = out.size();
        // A body that could not be read goes back as it came, never as its placeholder.
        if (keepsUnreadBody(bitmap)) {
            // A body we could not read goes back as it came, never as its placeholder.
            entry.width = bitmap.unread->entryWidth;
            entry.height = bitmap.unread->entryHeight;
            out.insert(out.end(), bitmap.unread->bytes.begin(), bitmap.unread->bytes.end());
        } else {
            entry.width = bitmap.width;
            entry.height = bitmap.height;
            encodeBitmapBody(bitmap, out);
        }
        entry.size = uint32_t(out.size() - start);
        // Offsets and sizes in the directories are 32-bit, so a payload past that fails and out is
        // emptied.
        if (out.size() > 0xFFFFFFFFull) {
            error = who + "The collection is too large to be saved.";
            out.clear();
            return false;
        }
    }

    if (!sequenceEntries.empty())
        encodeRecords(kSequenceEntryLayout, sequenceEntries.data(), out.data() + sequenceDirectory,
                      sequenceEntries.size());
    if (!bitmapEntries.empty())
        encodeRecords(kBitmapEntryLayout, bitmapEntries.data(), out.data() + bitmapDirectory,
                      bitmapEntries.size());
    // The header is encoded last, once every section's size and the total are known.
    header.totalSize = uint32_t(out.size() - kCollectionHeaderSize);
    encodeRecords(kCollectionHeaderLayout, &header, out.data());
    return true;
}

bool readCollection(std::FILE* file, const TagHeader& header, Collection& out, bool loadBitmaps,
                    std::string& error) {
    const std::string name(header.name, strnlen(header.name, sizeof header.name));
    std::vector<uint8_t> payload;
    // The size comes from the file: it is checked against the file's length before
    // anything is allocated for it.
    bool ok = header.offset >= 0 && header.size >= 0 && std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    // The sum is taken in 64 bits, so offset plus size cannot overflow before the compare.
    ok = ok && length >= 0 && int64_t(header.offset) + header.size <= length &&
         std::fseek(file, header.offset, SEEK_SET) == 0;
    if (ok) {
        payload.resize(size_t(header.size));
        // An empty payload skips fread; decodeCollection then reports the incomplete header.
        ok = payload.empty() ||
             std::fread(payload.data(), 1, payload.size(), file) == payload.size();
    }
    if (!ok) {
        error = "'" + name + "': The collection could not be read (the tag is truncated).";
        return false;
    }
    return decodeCollection(payload.data(), payload.size(), name, header.userData, loadBitmaps, out,
                            error);
}

bool writeCollection(std::FILE* file, TagHeader& header, Collection& collection,
                     std::string& error) {
    std::vector<uint8_t> payload;
    if (!encodeCollection(collection, payload, error))
        return false;
    // header.size is a signed 32-bit value, so larger payloads are refused before the cast.
    if (payload.size() > 0x7FFFFFFF) {
        error = "'" + collection.name + "': The collection is too large to be saved.";
        return false;
    }
    prepareCollectionHeader(collection, header);
    header.size = int32_t(payload.size());
    if (header.offset < 0 || std::fseek(file, header.offset, SEEK_SET) != 0 ||
        std::fwrite(payload.data(), 1, payload.size(), file) != payload.size()) {
        error = "'" + collection.name + "': The collection could not be written.";
        return false;
    }
    return true;
}

bool readCollectionFile(const std::string& path, TagHeader& header, Collection& out,
                        std::string& error) {
    std::vector<uint8_t> payload;
    if (!readTagFileBytes(path, header, payload, error))
        return false;
    if (header.group != kGroupCollection) {
        error = "'" + path + "': The tag is not a collection.";
        return false;
    }
    const std::string name(header.name, strnlen(header.name, sizeof header.name));
    return decodeCollection(payload.data(), payload.size(), name, header.userData, true, out,
                            error);
}

bool writeCollectionFile(const std::string& path, TagHeader& header, Collection& collection,
                         std::string& error) {
    std::vector<uint8_t> payload;
    if (!encodeCollection(collection, payload, error))
        return false;
    prepareCollectionHeader(collection, header);
    header.size = int32_t(payload.size());
    // The read-back check compares against the same collection that encodeCollection just rewrote,
    // so it sees the rebuilt views and masks.
    return writeTagFileBytes(path, header, payload, error, collectionReadBack(collection));
}

} // namespace kel
