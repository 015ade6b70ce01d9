// The font reader, then the layout over what it read (no drawing, no OpenGL).
#include "ui/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto font = kel::readFont(data, size, "fuzz", error);
    if (font) {
        kel::textWidth(font.get(), "Ab|bc\td e|if\ng", 0);
        kel::textHeight(font.get(), "Ab|bc\td e|if\ng h i j", 1, 0, 12);
        kel::charIndexAt(font.get(), "a\tb|oc", 2, 9);
    }
    return 0;
}
