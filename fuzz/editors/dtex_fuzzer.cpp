// Detail texture payloads and their compressed images: any bytes fail cleanly or decode,
// and what decodes encodes and decodes to the same pixels.
#include <cstdlib>

#include "editors/detailtexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::DetailTextureData texture;
    std::string error;
    kel::readDetailTexturePayload(data, size, texture, error);
    kel::RgbImage image;
    if (kel::decodeDetailTexture(data, size, 0, 0, image, error) &&
        uint64_t(image.width) * image.height <= 4096) {
        const std::vector<uint8_t> stream = kel::encodeDetailTexture(image);
        kel::RgbImage again;
        if (!kel::decodeDetailTexture(stream.data(), stream.size(), image.width, image.height,
                                      again, error) ||
            !(again == image))
            std::abort();
    }
    return 0;
}
