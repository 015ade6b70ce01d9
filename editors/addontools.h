// The tools that work on the game folder as a whole: the set of detail textures the local
// detail maps use (listed, or packed into an add-on plugin archive), the fields of the
// add-on dialog, and the conversion of every image file below a folder. No window: the
// menu commands and kel-tool call these and show what they return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/image.h"
#include "base/progress.h"

namespace kel {

// Called before each file (or detail map) with the number done, the number found and the
// path about to be worked on; returning false stops the work before that file.
using ToolProgress = WorkProgress;

// What a failed tool step shows: the box's title and text. An empty message means the
// user cancelled (nothing to show).
struct ToolMessage {
    std::string title;
    std::string text;
};

// The subgroup ids of the detail textures that the detail maps with a local copy use,
// ascending and without duplicates. Palette entry 0 stands for "no detail texture" and is
// never taken; a triangle value counts only for triangles of existing quads (not on the
// last row or column). Fails with the box to show: no local detail map, a map that cannot
// be read, or a texture the Codex does not have.
bool collectDtexIds(std::vector<uint32_t>& ids, ToolMessage& failure,
                    const ToolProgress& progress = {});

// The text of "Dump Dtex List": each texture's name and "\n", in the order of ids; and
// its window title "Dtex Dump (N items)".
std::string dtexListText(const std::vector<uint32_t>& ids);
std::string dtexListTitle(const std::vector<uint32_t>& ids);

// The add-on dialog's fields as typed.
struct AddonFields {
    std::string name;     // at most 31 characters; the archive's file name in "plugins"
    std::string url;      // at most 63 characters
    std::string priority; // the number field's text
};
constexpr int kDefaultAddonPriority = 100;
// Empty when all are valid (priority then holds the number); otherwise the text of the
// "Error" box: "The following fields are invalid:" and " name", " url", " version" for
// each invalid field in that order. A name is invalid when empty, longer than 31
// characters, or not usable as a file name; a url when empty or longer than 63; the
// priority when it is not a whole decimal number from 2 to 32767.
std::string validateAddonFields(const AddonFields& fields, int& priority);

// Writes the type-6 archive of the given detail textures (in the archive's own order) into
// the plugins folder. Fails with the box to show; on success message holds the "Success"
// box's text. progress (optional) is told before each texture is copied and before the
// archive takes its place; stopped there, nothing is written (an earlier add-on of that
// name stays as it was) and the box says so.
bool buildDtexAddon(const std::vector<uint32_t>& ids, const std::string& name,
                    const std::string& url, int priority, ToolMessage& message,
                    const ToolProgress& progress = {});

// Recursive image conversion.
enum class ImageConversionMode { Full, AlphaOnly };

struct ImageConversionResult {
    size_t found = 0;                      // files below the folder
    std::vector<std::string> written;      // paths of the files written
    std::vector<std::string> renamed;      // "wanted -> written" when the name was taken
    std::vector<std::string> failed;       // "path: reason": unreadable files, images not
                                           // decoded or written, files named as images
                                           // that are none
    bool cancelled = false;
};

// The extension written for a target format (".bmp", ".png", ".tiff").
std::string imageFormatExtension(MediaFormat format);

// An image's pixels as 8-bit greyscale alpha: RGBA gives its alpha, greyscale stays;
// paletted and RGB images have no alpha (false).
bool convertToAlphaOnly(const Image& in, Image& out);

// Converts every image file below folder (sub-folders included) to the target format.
// Files already in that format are skipped in Full mode, and in Alpha Only mode when their
// pixels already are greyscale. The new file's name is the source's without its image
// extensions (plus ".alpha" in Alpha Only mode) and the target's extension; an existing
// file is never replaced: the next free name "a 2.bmp", "a 3.bmp", ... is taken and
// reported in renamed. Sources stay. Only files actually written are counted. A readable
// file that is no image, and is not named as one, is passed over without a word.
ImageConversionResult convertImagesRecursive(const std::string& folder, MediaFormat target,
                                             ImageConversionMode mode,
                                             const ToolProgress& progress = {});
// The final box's text: "1 file processed" / "%d files processed", then the renamed and
// failed files.
std::string imageConversionSummary(const ImageConversionResult& result);

} // namespace kel
