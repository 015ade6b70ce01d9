// Bounded reading of outside data. Every read checks what is left first; a read
// past the end fails, sets the failed flag and never touches memory beyond the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace kel {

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
        v = static_cast<uint16_t>(b[0] << 8 | b[1]);
        return true;
    }
    bool be32(uint32_t& v) {
        uint8_t b[4];
        if (!read(b, 4))
            return false;
        v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return true;
    }
    bool le16(uint16_t& v) {
        uint8_t b[2];
        if (!read(b, 2))
            return false;
        v = static_cast<uint16_t>(b[1] << 8 | b[0]);
        return true;
    }
    bool le32(uint32_t& v) {
        uint8_t b[4];
        if (!read(b, 4))
            return false;
        v = uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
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

// Big-endian stores into a byte buffer, for writers that build records in memory.
inline void storeBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void storeBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint16_t loadBe16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t loadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace kel
