// Helpers for image tests: ImageMagick runs, and images compared by the colours they show.
#pragma once

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "collections/mediafile.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"

namespace kel::test {

inline bool haveImageMagick() {
    return haveCommand("convert");
}

// A command's exit status; what it printed is dropped.
inline int run(const std::string& command) {
    return runCommand(command).status;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every pixel as red, green, blue, alpha: through the palette for paletted images.
inline std::vector<uint8_t> shownColours(const Image& image) {
    std::vector<uint8_t> out;
    const size_t count = size_t(image.width) * image.height;
    for (size_t i = 0; i < count; ++i) {
        switch (image.format) {
        case PixelFormat::Paletted: {
            const uint8_t p = image.pixels[i];
            out.insert(out.end(), {image.palette[p * 3], image.palette[p * 3 + 1],
                                   image.palette[p * 3 + 2], 255});
            break;
        }
        case PixelFormat::Greyscale:
            out.insert(out.end(), {image.pixels[i], image.pixels[i], image.pixels[i], 255});
            break;
        case PixelFormat::Rgb:
            out.insert(out.end(), {image.pixels[i * 3], image.pixels[i * 3 + 1],
                                   image.pixels[i * 3 + 2], 255});
            break;
        case PixelFormat::Rgba:
            out.insert(out.end(), &image.pixels[i * 4], &image.pixels[i * 4 + 4]);
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace kel::test
