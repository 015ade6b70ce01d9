// Builds ".256" payloads byte by byte, independently of the codec, in the order and
// layout the game's files use. Tests describe bitmaps by their body bytes, so every
// encoding (and every fault) can be written exactly.
#pragma once

#include "base/bytereader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kel::test {

// Each appender returns *this so that fields chain in file order. Multi-byte values go through
// appendBe16 and appendBe32.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& be16(uint16_t v) {
        appendBe16(data, v);
        return *this;
    }
    Bytes& be32(uint32_t v) {
        appendBe32(data, v);
        return *this;
    }
    Bytes& zeros(size_t n) {
        data.resize(data.size() + n, 0);
        return *this;
    }
    Bytes& name64(const std::string& name) {
        // At most 63 bytes of the name are copied, so a zero byte always ends the 64-byte field: a
        // 5-character name is followed by 59 zeros.
        const size_t n = std::min<size_t>(name.size(), 63);
        data.insert(data.end(), name.begin(), name.begin() + n);
        return zeros(64 - n);
    }
    Bytes& append(const std::vector<uint8_t>& more) {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
    size_t size() const { return data.size(); }
};

// A bitmap header (52 bytes) followed by the row table when the flags ask for one.
inline Bytes bitmapHeader(int16_t width, int16_t height, uint16_t flags, uint16_t depth,
                          uint16_t code, uint16_t trueColour) {
    Bytes b;
    // Bytes per pixel are 4 for true colour and code + 1 otherwise, so code 1 gives 2-byte pairs.
    // The third field is width times this.
    const int bpp = trueColour ? 4 : code + 1;
    b.be16(uint16_t(width)).be16(uint16_t(height)).be16(uint16_t(width * bpp)).be16(flags);
    // Nine 16-bit fields (18 bytes) plus 34 zeros make the 52-byte header.
    b.be16(depth).be16(0).be16(0).be16(code).be16(trueColour).zeros(34);
    // Unless flag 0x0020 is set, zeroed 4-byte row entries follow, one per row after the first.
    // Height must then be at least 1, because height - 1 is cast to size_t.
    if (!(flags & 0x0020))
        b.zeros(size_t(height - 1) * 4);
    return b;
}

struct FixtureView {
    uint32_t flags = 0;
    uint16_t carried[3] = {1, 65535, 3};
    int16_t regX = 0, regY = 0, keyX = 0, keyY = 0;
    uint16_t bitmap = 65535;
    uint32_t carried32 = 0;
    uint8_t tail0 = 0; // first of the 16 kept bytes
};

struct FixtureShadow {
    uint32_t flags = 0;
    int32_t x = 0, y = 0;
    uint16_t bitmap = 65535;
};

struct FixtureSequence {
    std::string name;
    uint32_t flags = 0; // bit 1 must match "has frames" for a byte-exact round trip
    uint16_t views = 1;
    std::vector<std::vector<uint16_t>> frameViews; // per frame: view record indexes
    std::vector<uint16_t> frameShadows;            // per frame: shadow record index
    uint16_t ticks = 4, keyFrame = 1, loopFrame = 0;
    uint32_t firstSound = 0xFFFFFFFF, keySound = 0x736e6431, lastSound = 0xFFFFFFFF;
};

struct FixtureHue {
    std::string name;
    uint16_t start = 0, end = 10000;
    uint8_t mask[32] = {};
    uint16_t minSaturation = 100, median = 5000, useAs = 1;
    uint16_t replacement[4] = {0xFF00, 0, 0, 1};
    uint8_t tail[8] = {1, 0, 0, 0, 0, 0, 0, 9};
};

struct FixtureBitmap {
    std::string name;
    Bytes body;
};

struct Fixture {
    uint32_t flags = 0x12345678;
    uint32_t usage = 6;
    // 256 RGB triplets; build widens each component into the high byte of a 16-bit field.
    uint8_t palette[768] = {};
    std::vector<FixtureHue> hues;
    std::vector<FixtureView> views;
    std::vector<FixtureSequence> sequences;
    std::vector<FixtureShadow> shadows;
    std::vector<FixtureBitmap> bitmaps;

    // The payload, laid out as writeCollection lays it out: header, colour table, hue
    // changes, frame views, sequence directory, sequence bodies, frame shadows, bitmap
    // directory, bitmap bodies.
    std::vector<uint8_t> build() const {
        // Offsets recorded in sections are relative to this body, not to the file start.
        Bytes body; // everything after the 320-byte header
        // Each entry holds count, offset and length, indexed by section number rather than by the
        // order written. Bitmaps (2) come after shadows (5), and 6 and 7 stay zero.
        uint32_t sections[8][3] = {};
        // mark must run before a section's bytes are written and close after them, since close
        // measures the length from the recorded start.
        auto mark = [&](int s, uint32_t count) {
            sections[s][0] = count;
            sections[s][1] = uint32_t(body.size());
        };
        auto close = [&](int s) { sections[s][2] = uint32_t(body.size()) - sections[s][1]; };
        mark(0, 1);
        // A palette component of 0x7F is written as 0x7F00, followed by a zero 16-bit field: 8
        // bytes per entry.
        body.be32(256).zeros(28);
        for (int i = 0; i < 256; ++i)
            body.be16(uint16_t(palette[i * 3] << 8))
                .be16(uint16_t(palette[i * 3 + 1] << 8))
                .be16(uint16_t(palette[i * 3 + 2] << 8))
                .be16(0);
        close(0);
        mark(1, uint32_t(hues.size()));
        for (const FixtureHue& h : hues) {
            body.name64(h.name).be16(h.start).be16(h.end);
            for (uint8_t m : h.mask)
                body.u8(m);
            // Each hue record totals 128 bytes: 64 name, 4 range, 32 mask, 6 values, 6 zeros, 8
            // replacement, 8 tail.
            body.be16(h.minSaturation).be16(h.median).be16(h.useAs).zeros(6);
            for (uint16_t r : h.replacement)
                body.be16(r);
            for (uint8_t t : h.tail)
                body.u8(t);
        }
        close(1);
        mark(3, uint32_t(views.size()));
        for (const FixtureView& v : views) {
            // With flag 0x20, the bitmap index and registration point are repeated in a second
            // slot; otherwise that slot is zeros. Each view record is 64 bytes.
            const bool alt = v.flags & 0x20;
            body.be32(v.flags).be16(v.carried[0]).be16(v.carried[1]).be16(v.carried[2]).zeros(2);
            body.be16(uint16_t(v.regX)).be16(uint16_t(v.regY)).zeros(8);
            body.be16(uint16_t(v.keyX)).be16(uint16_t(v.keyY)).be16(v.bitmap);
            body.be16(alt ? v.bitmap : 0).be32(v.carried32);
            body.be16(alt ? uint16_t(v.regX) : 0).be16(alt ? uint16_t(v.regY) : 0).zeros(8);
            body.u8(v.tail0).zeros(15);
        }
        close(3);
        mark(4, uint32_t(sequences.size()));
        const size_t directory = body.size();
        // Directory entries are reserved as zeros because each needs its body's offset and length,
        // known only after writing. Section 4's length covers the directory alone.
        body.zeros(sequences.size() * 128);
        close(4);
        for (size_t i = 0; i < sequences.size(); ++i) {
            const FixtureSequence& s = sequences[i];
            const uint32_t offset = uint32_t(body.size());
            // The frame count comes from frameViews, and frameShadows is read with the same index,
            // so it needs an entry per frame.
            body.be32(s.flags).be32(65536).be16(s.views).be16(uint16_t(s.frameViews.size()));
            body.be16(s.ticks).be16(s.keyFrame).be16(s.loopFrame).be16(7).be16(8).be16(9);
            body.be32(s.firstSound).be32(s.keySound).be32(s.lastSound).be16(0).be16(0);
            // Values shifted 16 bits left, so 20 is written as 0x00140000; the middle one is
            // negated first.
            body.be32(20 << 16).be32(uint32_t(-(10 << 16))).be32(60 << 16);
            body.be16(11).be16(12).be16(13).zeros(6);
            for (size_t f = 0; f < s.frameViews.size(); ++f) {
                // Each frame writes 46 fixed bytes, then one 16-bit record index per view listed
                // for it.
                body.be16(s.frameShadows[f]).be16(21).be16(22).be16(23).zeros(38);
                for (uint16_t v : s.frameViews[f])
                    body.be16(v);
            }
            Bytes entry;
            // A 64-byte name, offset, length and 56 zeros make the 128-byte entry patched into the
            // reserved slot.
            entry.name64(s.name).be32(offset).be32(uint32_t(body.size()) - offset).zeros(56);
            std::memcpy(&body.data[directory + i * 128], entry.data.data(), 128);
        }
        mark(5, uint32_t(shadows.size()));
        for (const FixtureShadow& s : shadows)
            body.be32(s.flags).be32(uint32_t(s.x)).be32(uint32_t(s.y)).be16(s.bitmap).zeros(18);
        close(5);
        mark(2, uint32_t(bitmaps.size()));
        const size_t bitmapDirectory = body.size();
        // Like the sequence directory, this directory is reserved first and patched once each
        // body's offset is known.
        body.zeros(bitmaps.size() * 128);
        close(2);
        for (size_t i = 0; i < bitmaps.size(); ++i) {
            const uint32_t offset = uint32_t(body.size());
            body.append(bitmaps[i].body.data);
            const uint8_t* h = bitmaps[i].body.data.data();
            Bytes entry;
            entry.name64(bitmaps[i].name).be32(offset).be32(uint32_t(body.size()) - offset);
            // Copies the body's first four bytes into the directory (width and height when the
            // body comes from bitmapHeader), so every body needs at least 4 bytes.
            entry.zeros(4).u8(h[0]).u8(h[1]).u8(h[2]).u8(h[3]).zeros(48);
            std::memcpy(&body.data[bitmapDirectory + i * 128], entry.data.data(), 128);
        }
        Bytes header;
        // 64 bytes, then 8 sections of 16, then 56 zeros reach offset 248. The body's offset and
        // size follow, and 64 zeros close the 320-byte header, matching the 320 written as the
        // body offset.
        header.be32(flags).be32(usage).zeros(56);
        for (auto& s : sections)
            header.be32(s[0]).be32(s[1]).be32(s[2]).be32(0);
        header.zeros(56).be32(320).be32(uint32_t(body.size())).zeros(64);
        header.append(body.data);
        return header.data;
    }
};

} // namespace kel::test
