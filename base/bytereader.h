// Bounded reading of outside data, and the byte-order helpers every reader and writer
// shares. Every read of the reader checks what is left first; a read past the end
// fails, sets the failed flag and never touches memory beyond the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kel {

// The one set of byte-order helpers: loads from and stores into a buffer the caller has
// sized, and appends to a growing one. Big-endian is the game's order; little-endian is
// the order of WAV, BMP and the program's own resource files.
inline uint16_t loadBe16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t loadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t loadLe16(const uint8_t* p) {
    return uint16_t(p[1] << 8 | p[0]);
}
inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline void storeBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void storeBe32(uint8_t* p, uint32_t v) {
    storeBe16(p, uint16_t(v >> 16));
    storeBe16(p + 2, uint16_t(v));
}
inline void storeLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
    storeLe16(p, uint16_t(v));
    storeLe16(p + 2, uint16_t(v >> 16));
}
inline void appendBe16(std::vector<uint8_t>& out, uint16_t v) {
    out.resize(out.size() + 2);
    storeBe16(&out[out.size() - 2], v);
}
inline void appendBe32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    storeBe32(&out[out.size() - 4], v);
}
inline void appendLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.resize(out.size() + 2);
    storeLe16(&out[out.size() - 2], v);
}
inline void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    storeLe32(&out[out.size() - 4], v);
}

// Reads a byte span; every read past the end fails cleanly.
class ByteReader {
  public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ == size_; }
    // False once any read, skip or seek has failed.
    bool ok() const { return !failed_; }

    bool has(uint64_t n) const { return n <= remaining(); }
    bool seek(uint64_t offset) {
        if (offset > size_)
            return fail();
        pos_ = static_cast<size_t>(offset);
        return true;
    }
    bool skip(uint64_t n) {
        if (!has(n))
            return fail();
        pos_ += static_cast<size_t>(n);
        return true;
    }
    bool read(void* out, uint64_t n) {
        if (!has(n))
            return fail();
        if (n)
            std::memcpy(out, data_ + pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return true;
    }
    // A pointer to the next n bytes, advancing past them; null when fewer are left.
    const uint8_t* take(uint64_t n) {
        if (!has(n)) {
            fail();
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += static_cast<size_t>(n);
        return p;
    }

    bool u8(uint8_t& v) { return read(&v, 1); }
    bool i8(int8_t& v) { return read(&v, 1); }
    bool be16(uint16_t& v) {
        uint8_t b[2];
        if (!read(b, 2))
            return false;
        v = loadBe16(b);
        return true;
    }
    bool be32(uint32_t& v) {
        uint8_t b[4];
        if (!read(b, 4))
            return false;
        v = loadBe32(b);
        return true;
    }
    bool le16(uint16_t& v) {
        uint8_t b[2];
        if (!read(b, 2))
            return false;
        v = loadLe16(b);
        return true;
    }
    bool le32(uint32_t& v) {
        uint8_t b[4];
        if (!read(b, 4))
            return false;
        v = loadLe32(b);
        return true;
    }

    // A checked sub-span [offset, offset + length) of the whole span, or none when it
    // does not fit. Offsets and lengths are 64-bit so that sums cannot wrap.
    std::optional<ByteReader> sub(uint64_t offset, uint64_t length) const {
        if (offset > size_ || length > size_ - offset)
            return std::nullopt;
        return ByteReader(data_ + offset, static_cast<size_t>(length));
    }

  private:
    bool fail() {
        failed_ = true;
        return false;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool failed_ = false;
};

} // namespace kel
