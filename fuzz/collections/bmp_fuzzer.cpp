// BMP files: any bytes fail cleanly or decode; what decodes encodes and decodes to the
// same pixels and colours.
#include <cstdlib>

#include "base/imagecodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::Image image;
    std::string error;
    if (!kel::decodeBmp(data, size, "fuzz", image, false, error))
        return 0;
    std::vector<uint8_t> bytes;
    kel::Image again;
    if (!kel::encodeBmp(image, bytes, error) ||
        !kel::decodeBmp(bytes.data(), bytes.size(), "fuzz", again, false, error) ||
        again.pixels != image.pixels || again.width != image.width ||
        (image.format == kel::PixelFormat::Paletted && again.format == image.format &&
         again.palette != image.palette))
        std::abort();
    return 0;
}
