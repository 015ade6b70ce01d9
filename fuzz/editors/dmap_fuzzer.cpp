// Detail map payloads: the first byte picks version 1 or 2, the rest is the payload.
#include "editors/detailmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    kel::DetailMap map;
    kel::HighlightTable colours{};
    std::string error;
    kel::readDetailMap(data + 1, size - 1, int16_t(1 + (data[0] & 1)), map, colours, error);
    return 0;
}
