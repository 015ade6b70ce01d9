// Collection payloads: any bytes fail cleanly or decode; what decodes encodes, and the
// encoding settles: from the second generation on, decoding and encoding give the same
// bytes. (The first may differ: a placeholder's alpha of 255 becomes 240 in a 16-bit
// bitmap, and its dark index 0 becomes transparent in an 8-bit one.)
#include <cstdlib>

#include "collections/collectionfile.h"

static bool generation(const std::vector<uint8_t>& in, uint32_t userData,
                       std::vector<uint8_t>& out) {
    kel::Collection collection;
    std::string error;
    return kel::decodeCollection(in.data(), in.size(), "fuzz", userData, true, collection, error) &&
           kel::encodeCollection(collection, out, error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t userData = size ? (data[0] & 1 ? 0x100u : 6u) : 6u;
    std::vector<uint8_t> first, second, third;
    if (!generation(std::vector<uint8_t>(data, data + size), userData, first))
        return 0;
    if (!generation(first, userData, second) || !generation(second, userData, third) ||
        second != third)
        std::abort();
    return 0;
}
