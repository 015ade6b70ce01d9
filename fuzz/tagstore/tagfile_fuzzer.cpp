// Any bytes as a tag file: the reader either fails with a message or yields a header
// whose size matches the payload it handed out. The same bytes as a file name and as a
// tag name: a file name made from a name stays inside its folder and reads back as the
// name.
#include <cstdint>
#include <cstdlib>
#include <string>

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
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    kel::tagNameFromFileName(bytes);
    const std::string fileName = kel::tagFileName(bytes);
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string::npos ||
        kel::tagNameFromFileName(fileName) != kel::sanitizedTagName(bytes))
        std::abort();
    return 0;
}
