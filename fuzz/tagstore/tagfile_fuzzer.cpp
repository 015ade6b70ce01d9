// Any bytes as a tag file: the reader either fails with a message or yields a header
// whose size matches the payload it handed out.
#include <cstdint>
#include <cstdlib>

#include "tagstore/tagfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    if (kel::parseTagFileBytes(data, size, "fuzz", header, payload, error)) {
        if (size_t(header.size) != payload.size())
            std::abort();
        kel::sanitizeTagName(header.nameString(), header);
        kel::subgroupIdBaseFromName(header.nameString());
    } else if (error.empty()) {
        std::abort();
    }
    if (size >= kel::kTagHeaderSize)
        kel::validateTagHeaderBuffer(data, size, header);
    return 0;
}
