// Helpers for image tests: a temporary folder, ImageMagick runs, and images compared by
// the colours they show.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collections/mediafile.h"

namespace kel::test {

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/kel-collections-XXXXXX";
        path_ = mkdtemp(pattern);
        path_ += "/";
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

  private:
    std::string path_;
};

inline bool haveImageMagick() {
    return std::system("convert -version > /dev/null 2>&1") == 0;
}

inline int run(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str());
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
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
