// One image, sound or model file on disk, identified by its content (and, for writing,
// by its extension). The MediaFile object keeps its header and data state so that
// repeated calls do nothing; the image type and codecs are base/image.h's.
#pragma once

#include <string>
#include <vector>

#include "base/image.h"

namespace kel {

// One media file. A caller may preset kind and format; a file whose content disagrees
// with them fails readHeader.
class MediaFile {
  public:
    MediaFile() = default;
    explicit MediaFile(std::string path) : path(std::move(path)) {}
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;
    MediaFile(MediaFile&&) = default;
    MediaFile& operator=(MediaFile&&) = default;
    ~MediaFile() = default;

    std::string path;
    MediaKind kind = MediaKind::None;
    MediaFormat format = MediaFormat::None;
    Image image; // width, height, pixel format, palette and (after readData) pixels

    // Identifies the file and, for images, reads size, pixel format and palette. Does
    // nothing and returns true once it has succeeded. Sound and model files are only
    // identified here; their readers live with their editors.
    bool readHeader();
    // Reads the pixels of an image after readHeader. Does nothing once it has succeeded.
    bool readData();
    // Writes the image in the format of the path's extension (format, when preset and
    // the extension names none).
    bool write();
    // cropImage on the image.
    void crop() { cropImage(image); }

    // The message of the last failure, naming the file.
    const std::string& error() const { return error_; }

    uint32_t width() const { return image.width; }
    uint32_t height() const { return image.height; }
    PixelFormat pixelFormat() const { return image.format; }

  private:
    bool headerRead_ = false;
    bool dataRead_ = false;
    std::vector<uint8_t> bytes_; // the file's content between readHeader and readData
    std::string error_;
};

} // namespace kel
