#include "tagstore/readback.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tagstore/tagfile.h"

namespace kel {

std::string readBackTagFile(std::FILE* file, const std::string& fileName,
                            const TagReadBack& check) {
    TagHeader header;
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
        !readLocalTagFile(file, fileName, nullptr, header))
        return "its header could not be read back";
    // readLocalTagFile made size the file's length - 64. The file is mapped rather than
    // copied: its pages are still in memory from the write, and a large tag is read back
    // without a second buffer of its size.
    const size_t size = size_t(header.size > 0 ? header.size : 0);
    if (size > 0) {
        void* mapped = ::mmap(nullptr, size + kTagHeaderSize, PROT_READ, MAP_SHARED,
                              ::fileno(file), 0);
        if (mapped != MAP_FAILED) {
            const std::string difference =
                check(header, static_cast<const uint8_t*>(mapped) + kTagHeaderSize, size);
            ::munmap(mapped, size + kTagHeaderSize);
            return difference;
        }
    }
    std::vector<uint8_t> payload(size);
    if (!payload.empty() && std::fread(payload.data(), 1, payload.size(), file) != payload.size())
        return "its payload could not be read back";
    return check(header, payload.data(), payload.size());
}

TagReadBack payloadBytesReadBack(const std::vector<uint8_t>& payload) {
    return [&payload](const TagHeader&, const uint8_t* back, size_t size) -> std::string {
        if (size != payload.size())
            return std::to_string(payload.size()) + " payload bytes read back as " +
                   std::to_string(size);
        if (size == 0 || std::memcmp(back, payload.data(), size) == 0)
            return {};
        for (size_t i = 0; i < size; ++i)
            if (back[i] != payload[i])
                return "payload byte " + std::to_string(i) + " " + std::to_string(payload[i]) +
                       " read back as " + std::to_string(back[i]);
        return {};
    };
}

std::string readBackRefusal(const std::string& tagName, const std::string& difference) {
    return "'" + tagName + "': it would not read back as it was written (" + difference +
           "); its file was left as it was";
}

uint64_t hashBytes(const uint8_t* data, size_t size, uint64_t seed) {
    // Eight bytes a step. Each step is a bijection of the running value (an exclusive or,
    // then a product with an odd number), so a change within one word always shows.
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t hash = seed;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        hash = (hash ^ word) * kPrime;
    }
    for (; i < size; ++i)
        hash = (hash ^ data[i]) * kPrime;
    return hash;
}

bool plantTestSaveFault(std::FILE* file, uint64_t payloadStart) {
    const char* trace = std::getenv("KEL_TEST_TRACE");
    const char* value = std::getenv("KEL_TEST_CORRUPT_SAVE");
    if (!trace || !*trace || !value || !*value)
        return false;
    char* end = nullptr;
    const unsigned long long offset = std::strtoull(value, &end, 10);
    struct stat st;
    if (*end || std::fflush(file) != 0 || ::fstat(::fileno(file), &st) != 0 ||
        uint64_t(st.st_size) <= payloadStart)
        return false;
    const uint64_t payload = uint64_t(st.st_size) - payloadStart;
    const off_t at = off_t(payloadStart + (offset < payload ? offset : payload - 1));
    uint8_t byte = 0;
    if (::pread(::fileno(file), &byte, 1, at) != 1)
        return false;
    byte = uint8_t(~byte);
    return ::pwrite(::fileno(file), &byte, 1, at) == 1;
}

} // namespace kel
