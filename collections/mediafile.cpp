/*
 * Reading happens in two steps that share the file's bytes: readHeader reads and identifies the
 * file and, for images, decodes only the header while keeping the bytes; readData decodes the
 * pixels from those same bytes, then frees them. Each step sets a flag once it succeeds, so
 * repeating a call does no work.
 */
#include "collections/mediafile.h"

#include "base/fileutil.h"

namespace kel {

bool MediaFile::readHeader() {
    if (headerRead_)
        return true;
    const std::string name = fileNameOf(path);
    if (!readMediaFileBytes(path, bytes_, error_))
        return false;
    MediaKind foundKind = MediaKind::None;
    const MediaFormat found = identifyMedia(bytes_.data(), bytes_.size(), &foundKind);
    // A preset kind or format must match what the content shows, and unidentified content always
    // fails.
    if ((kind != MediaKind::None && kind != foundKind) ||
        (format != MediaFormat::None && format != found) || found == MediaFormat::None) {
        error_ = "'" + name + "': " +
                 (found == MediaFormat::None
                      ? std::string(bytes_.empty() ? "The file is empty."
                                                   : "The file is not a BMP, PNG or TIFF image.")
                      : std::string("The file is not of the right format."));
        // On failure no bytes are kept, and headerRead_ stays false.
        bytes_.clear();
        return false;
    }
    kind = foundKind;
    format = found;
    if (kind != MediaKind::Image) {
        // Sound and model files are read by their own code from the path.
        bytes_.clear();
        bytes_.shrink_to_fit();
    } else if (!decodeImageHeaderOrData(bytes_.data(), bytes_.size(), name, image, true, error_)) {
        bytes_.clear();
        return false;
    }
    headerRead_ = true;
    return true;
}

bool MediaFile::readData() {
    if (dataRead_)
        return true;
    // readData may be called alone; it runs readHeader first.
    if (!headerRead_ && !readHeader())
        return false;
    if (kind != MediaKind::Image) {
        error_ = "'" + fileNameOf(path) + "': The file is not an image.";
        return false;
    }
    if (!decodeImageHeaderOrData(bytes_.data(), bytes_.size(), fileNameOf(path), image, false,
                                 error_))
        return false;
    bytes_.clear();
    bytes_.shrink_to_fit();
    dataRead_ = true;
    return true;
}

bool MediaFile::write() {
    // The extension decides the format; the stored format is used only when the extension names
    // none.
    MediaFormat target = formatFromExtension(path);
    if (target == MediaFormat::None)
        target = format;
    if (!writeImageFile(path, target, image, error_))
        return false;
    format = target;
    kind = MediaKind::Image;
    return true;
}

} // namespace kel
