// Any bytes as an archive: refused with a message, or every indexed payload lies inside.
#include <cstdint>
#include <cstdlib>

#include "tagstore/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto archive = kel::readArchiveBytes(data, size, "fuzz", &error);
    if (!archive) {
        if (error.empty())
            std::abort();
        return 0;
    }
    for (const kel::TagInstance& instance : archive->instances) {
        const kel::TagHeader& h = instance.header;
        if (h.offset < 0 || h.size < 0 || uint64_t(h.offset) + uint64_t(h.size) > size ||
            h.subgroupId == kel::kNoSubgroupId)
            std::abort();
    }
    return 0;
}
