// The texture pack reader, then the page layout of what it read (no OpenGL).
#include "ui/skin.h"
#include "ui/texturepack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto pack = kel::readTexturePack(data, size, "fuzz", error);
    if (pack && pack->pieces.size() < 512)
        kel::layoutPages(*pack, 256);
    return 0;
}
