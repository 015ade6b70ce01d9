// A sprite collection (the ".256" tag) in memory: palette, bitmaps (sprites and shadows
// alike), hue changes and sequences. The Collection owns every object; frame views and
// frame shadows refer to bitmaps by plain pointer, so moving a bitmap changes no
// reference, and deleting one turns its references into "none". Indexes between
// records exist only in the file and are recomputed on every write.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

// Bitmap flags, as stored in the file.
enum : uint16_t {
    kBitmapCompressed = 0x0004,      // run-length rows ("RLE"); clear = "RAW"
    kBitmap16Bit = 0x0010,           // 16-bit pixels (4-bit transparency)
    kBitmapNoRowTable = 0x0020,      // no row table before the pixels (cleared once read)
    kBitmapPaddedRows = 0x0040,      // compressed rows padded to an even length
    kBitmapGreyscale = 0x0080,       // not drawn through the palette
    kBitmapAlphaFromColour = 0x0800, // alpha taken from the colour's brightness
    kBitmapMipmaps = 0x4000,         // further mipmap levels follow (true colour only)
    kBitmapReadMask = 0xC8F4,        // every other bit is cleared on reading
};

// Usage flags: bits 0-5 are the "Can be used for:" choices.
enum : uint32_t {
    kUsageTextures = 0x01,
    kUsageMonsters = 0x02,
    kUsageProjectiles = 0x04,
    kUsageScenery = 0x08,
    kUsageAtmosphericEffects = 0x10,
    kUsageInterfaces = 0x20,
    kUsageColorMap = 0x100, // a colour map collection
    kUsageDefault = kUsageMonsters | kUsageProjectiles,
};

constexpr uint16_t kNoIndex = 65535;
constexpr size_t kItemNameLength = 63; // names in the file: 64 bytes, 63 characters at most

struct CollectionBitmap {
    std::string name;            // at most 63 characters are stored in the file
    std::vector<uint8_t> pixels; // row-major, top row first; with kBitmapMipmaps (true
                                 // colour) the further levels follow the first
    uint16_t width = 0;          // > 0
    uint16_t height = 0;         // > 0
    uint16_t flags = 0;          // kBitmap* flags
    uint16_t pixelSize = 2;      // 2: (alpha, palette index); 4: red, green, blue, alpha
    uint32_t used = 0;           // scratch mark of the usage scan

    // A bitmap whose body could not be decoded is read as a placeholder. Its body as it was
    // read is kept and written back unchanged, so that saving never destroys it, for as
    // long as the placeholder is untouched: the writer compares the bitmap with the
    // fingerprint taken at loading, and an edited bitmap is written as it now is. A bitmap
    // replaced or deleted takes its kept body with it.
    struct UnreadBody {
        std::vector<uint8_t> bytes; // the body as read (possibly empty or cut short)
        uint16_t entryWidth = 0;    // the directory entry's width and height as read
        uint16_t entryHeight = 0;
        uint64_t fingerprint = 0; // bitmapFingerprint of the placeholder after loading
    };
    std::shared_ptr<const UnreadBody> unread; // null for every bitmap that was decoded

    bool isTrueColour() const { return pixelSize == 4; }
    // Bytes of the first level (width * height * pixel size).
    size_t levelBytes() const { return size_t(width) * height * pixelSize; }
};

// Bytes of all mipmap levels of a width x height true-colour bitmap, each level halving
// both sides (never below 1) down to and including 1 x 1.
uint64_t mipmapChainBytes(uint32_t width, uint32_t height, uint32_t pixelSize);

// The 128-byte hue change record, held as it is in the file (native order).
struct HueChange {
    char name[64] = {};        // NUL-terminated, 63 characters at most
    uint16_t startHue = 21846; // 0-65535 is one full turn
    uint16_t endHue = 43691;
    uint8_t mask[32] = {};      // bit (i mod 8) of byte (i div 8): palette entry i affected
    uint16_t minSaturation = 0; // 0-65535
    uint16_t medianHue = 32769;
    uint16_t useAs = 0;           // 0 none, 1 primary colour, 2 secondary colour
    uint8_t reserved[6] = {};     // zero
    uint16_t replacement[4] = {}; // red, green, blue (8-bit value x 256), options (bit 0 reversed)
    uint8_t tail[8] = {}; // byte 0: replacement switch (1 = applied); bytes kept as they are

    std::string nameString() const;
    void setName(const std::string& text);
};
static_assert(sizeof(HueChange) == 128);

// The 64-byte frame view record (native order).
struct FrameViewRecord {
    uint32_t flags = 0;       // bit 0 mirrored horizontally, bit 1 vertically, bit 2
                              // 16-bit bitmap, bit 4 uncompressed bitmap, bit 5 alternate fields
    uint16_t carried[3] = {}; // kept as they are (a new view holds 65535 in the second)
    uint8_t reserved0[2] = {};
    int16_t regX = 0; // registration point, pixels from the bitmap's left edge
    int16_t regY = 0; // pixels from the top edge
    uint8_t reserved1[8] = {};
    int16_t keyX = 0; // key point
    int16_t keyY = 0;
    uint16_t bitmapIndex = kNoIndex; // recomputed on save
    uint16_t altBitmapIndex = 0;     // with flag bit 5: the bitmap index actually used
    uint32_t carried32 = 0;          // kept as it is
    int16_t altRegX = 0;             // with flag bit 5: the registration point actually used
    int16_t altRegY = 0;
    uint8_t reserved2[8] = {};
    uint8_t tail[16] = {}; // bytes kept as they are
};
static_assert(sizeof(FrameViewRecord) == 64);

enum : uint32_t {
    kViewMirrorHorizontal = 0x01,
    kViewMirrorVertical = 0x02,
    kView16Bit = 0x04,
    kViewUncompressed = 0x10,
    kViewAlternateFields = 0x20,
};

// The 32-byte frame shadow record (native order).
struct FrameShadowRecord {
    uint32_t flags = 0;  // bit 0 light shadow, bit 1 flipped horizontally, bit 2 vertically
    int32_t offsetX = 0; // 16.16 fixed point, 13107 per screen pixel
    int32_t offsetY = 0;
    uint16_t bitmapIndex = kNoIndex; // recomputed on save
    uint8_t reserved[18] = {};
};
static_assert(sizeof(FrameShadowRecord) == 32);

// The 46-byte frame block (native order).
struct FrameBlock {
    uint16_t shadowIndex = kNoIndex; // index of the frame's shadow record, rewritten on save
    uint16_t carried[3] = {};        // kept as they are
    uint8_t reserved[38] = {};
};
static_assert(sizeof(FrameBlock) == 46);

// The 64-byte sequence header (native order).
struct SequenceHeader {
    uint32_t flags = 0;     // bit 0 "Use Mirroring", bit 1 has frames, bit 2 "No Rotation"
    uint32_t scale = 65536; // 16.16, kept as it is
    uint16_t viewCount = 1;
    uint16_t frameCount = 1;
    uint16_t ticksPerFrame = 0;
    uint16_t keyFrame = 0;
    uint16_t loopFrame = 0;
    uint16_t carried[3] = {};         // kept as they are
    uint32_t firstSound = 0xFFFFFFFF; // subgroup id of a sound tag; 0xFFFFFFFF none
    uint32_t keySound = 0xFFFFFFFF;
    uint32_t lastSound = 0xFFFFFFFF;
    uint16_t transferMode =
        0; // 0 none, 1 fade out, 2 fade in, 5 appearing, 6 disappearing, 7 cycle
    uint16_t transferPeriod = 0;
    int32_t halfWidth = 20 << 16; // selection box, 16.16 pixels, y up
    int32_t lowerEdge = -(10 << 16);
    int32_t upperEdge = 60 << 16;
    uint16_t carried2[3] = {}; // kept as they are
    uint8_t reserved[6] = {};
};
static_assert(sizeof(SequenceHeader) == 64);

enum : uint32_t {
    kSequenceMirroring = 0x01,
    kSequenceHasFrames = 0x02,
    kSequenceNoRotation = 0x04,
};

struct FrameView {
    FrameViewRecord record;
    CollectionBitmap* bitmap = nullptr;
};

struct FrameShadow {
    FrameShadowRecord record;
    CollectionBitmap* bitmap = nullptr;
};

struct SequenceFrame {
    FrameBlock block;
    std::vector<FrameView> views;      // view count long
    std::vector<uint16_t> viewIndexes; // scratch for saving
    FrameShadow shadow;
};

struct SequenceExtents {
    int32_t maxRegY = 0;
    int32_t maxRegX = 0;
    int32_t maxRight = 0;  // largest (width - registration x)
    int32_t maxBottom = 0; // largest (height - registration y)
};

struct Sequence {
    std::string name;
    SequenceHeader header;
    std::vector<SequenceFrame> frames;
    SequenceExtents extents;

    // Views of a frame that are edited rather than mirrored.
    int editableViews() const;
};

class Collection {
  public:
    Collection();
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    std::string name;   // the tag's name (31 characters at most)
    uint32_t flags = 0; // carried unchanged
    uint32_t usageFlags = kUsageDefault;
    std::array<uint8_t, 768> palette{}; // 256 x red, green, blue
    std::vector<std::unique_ptr<CollectionBitmap>> bitmaps;
    std::vector<std::unique_ptr<HueChange>> hueChanges;
    std::vector<std::unique_ptr<Sequence>> sequences;

    int bitmapCount() const { return int(bitmaps.size()); }
    int hueChangeCount() const { return int(hueChanges.size()); }
    int sequenceCount() const { return int(sequences.size()); }

    // None when out of range.
    CollectionBitmap* bitmapAt(int index) const;
    // -1 when absent.
    int indexOf(const CollectionBitmap* bitmap) const;
    int indexOf(const HueChange* hueChange) const;
    int indexOf(const Sequence* sequence) const;

    // Sets the palette from count colours (red, green, blue); missing entries become black.
    void setPalette(const uint8_t* colours, int count);

    // One view, one frame, default header; appended.
    Sequence* newSequence(const std::string& name);
    HueChange* newHueChange(const std::string& name);
    // Appends a bitmap. pixels holds width * height * pixelSize bytes, followed by the
    // further mipmap levels when flags has kBitmapMipmaps (true colour). Null when the
    // byte count does not match.
    CollectionBitmap* addBitmap(const std::string& name, uint16_t flags, uint16_t width,
                                uint16_t height, uint16_t pixelSize, std::vector<uint8_t> pixels);
    // Puts replacement at old's position; every view and shadow that showed old shows the
    // replacement; old is freed.
    void replaceBitmap(CollectionBitmap* old, std::unique_ptr<CollectionBitmap> replacement);
    // Frees the bitmap; references to it become none.
    void deleteBitmap(CollectionBitmap* bitmap);
    // Every view and shadow that shows from shows to instead.
    void redirectBitmap(const CollectionBitmap* from, CollectionBitmap* to);
    void deleteHueChange(HueChange* hueChange);
    void deleteSequence(Sequence* sequence);
    // Moves an item to a new index: -1 when it already stands there (or is absent),
    // otherwise the index where it now stands.
    int moveBitmap(CollectionBitmap* bitmap, int target);
    int moveHueChange(HueChange* hueChange, int target);
    int moveSequence(Sequence* sequence, int target);

    // Rebuilds the mirrored views of sequences with "Use Mirroring" and computes every
    // sequence's extents (done after loading with bitmaps).
    void expandMirroredViews();
    void computeExtents();
    // The usage scan: used = 1 for every bitmap shown by a frame view or frame shadow.
    void markUsedBitmaps();
    // For each bitmap, the index of the first bitmap at a lower index identical to it
    // (same size, flags, pixel size and all pixel bytes, mipmap levels included), or -1.
    // Bitmaps are grouped by a hash of their content, so the cost grows with the number
    // of bitmaps, not with its square.
    std::vector<int> identicalEarlierBitmaps() const;
    // Deletes every bitmap that has an identical one at a lower index; views and shadows
    // that showed it show that one. Returns the number deleted.
    int mergeIdenticalBitmaps();
    // Bitmaps that could not be decoded when the collection was read and are still held as
    // placeholders with their original bytes (the editor warns about them when it opens).
    int unreadBitmapCount() const;
};

// A hash of a bitmap's size, flags, pixel size and pixels.
uint64_t bitmapFingerprint(const CollectionBitmap& bitmap);
// True when the bitmap is a placeholder whose kept body will be written back: it has one
// and is as it was loaded.
bool keepsUnreadBody(const CollectionBitmap& bitmap);

// Pixels of a placeholder: a checkerboard of 16 x 16 squares, alpha 255, indexes chosen
// from the palette (or 0 and 255 for greyscale bitmaps).
std::vector<uint8_t> placeholderPixels(const std::array<uint8_t, 768>& palette, uint16_t width,
                                       uint16_t height, bool greyscale);

// The bitmap as RGBA (first level): through the palette (or the grey ramp for greyscale
// bitmaps) for paletted bitmaps, the stored colours for true colour. What a texture of
// the bitmap shows.
std::vector<uint8_t> bitmapToRgba(const std::array<uint8_t, 768>& palette,
                                  const CollectionBitmap& bitmap);

} // namespace kel
