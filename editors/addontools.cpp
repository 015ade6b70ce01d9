/*
 * Gathers the detail textures that local detail maps use, lists them, checks an add-on's fields
 * and builds an archive of those textures, and converts a folder tree of images to another format.
 * collectDtexIds reads each local detail map and keeps every referenced texture id that can be
 * found; dtexListText and dtexListTitle describe the ids, and buildDtexAddon packs them.
 * convertImagesRecursive lists the files first, then identifies, decodes, optionally reduces to
 * alpha, encodes and writes each one under a free name through writeNewFile.
 * imageConversionSummary turns the result into text. In both loops a progress callback can stop
 * the work by returning false.
 */
#include "editors/addontools.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/fileutil.h"
#include "base/log.h"
#include "base/wording.h"
#include "editors/detailmap.h"
#include "tagstore/archive.h"
#include "tagstore/codex.h"
#include "tagstore/taggroups.h"

namespace kel {

namespace {

// The largest dmap payload a map of kDetailMapMaxCells values per map can have: the
// header, the palette and two run-coded maps (a pair per value at worst).
constexpr uint64_t kMaxDetailMapPayload =
    kDetailMapHeaderSize + kDetailPaletteSize * kDetailPaletteEntrySize + 6 * kDetailMapMaxCells;

// Fails only with a message in error; once the entry is open, every path closes it again before
// returning.
bool readLocalDetailMap(TagEntry* entry, DetailMap& map, std::string& error) {
    TagHeader header;
    std::FILE* file = codexOpenForReading(entry, &header);
    if (!file) {
        error = "it could not be opened";
        return false;
    }
    bool ok = false;
    // The size is checked before the vector is allocated, so a corrupt header cannot ask for a
    // negative or oversized buffer.
    if (header.size < 0 || uint64_t(header.size) > kMaxDetailMapPayload) {
        error = "corrupt detail map: a payload of " + std::to_string(header.size) + " bytes";
    } else {
        std::vector<uint8_t> payload(size_t(header.size));
        if (std::fread(payload.data(), 1, payload.size(), file) != payload.size()) {
            error = "truncated detail map: the payload could not be read";
        } else {
            // Starts from the default highlight table for the parse; what the parse writes into it
            // is not used here.
            HighlightTable highlight = defaultHighlightTable();
            ok = readDetailMap(payload.data(), payload.size(), header.version, map, highlight,
                               error);
        }
    }
    codexCloseReading(entry);
    return ok;
}

// The extensions a file of the format may carry.
std::vector<std::string> extensionsOf(MediaFormat format) {
    // The first extension listed is the one imageFormatExtension writes. Any other format gives an
    // empty list, which means an empty extension and nothing to strip.
    switch (format) {
    case MediaFormat::Bmp:
        return {".bmp"};
    case MediaFormat::Png:
        return {".png"};
    case MediaFormat::Tiff:
        return {".tiff", ".tif"};
    default:
        return {};
    }
}

// Writes bytes as a new file: the first of path, "stem 2.ext", "stem 3.ext", ... that does
// not exist. The commit refuses to replace a file, so one made meanwhile is kept too.
bool writeNewFile(const std::string& stem, const std::string& extension,
                  const std::vector<uint8_t>& bytes, std::string& written, std::string& error) {
    // Tries up to 9999 names. For stem "a/pic" and ".png" it tries "a/pic.png", then "a/pic
    // 2.png", "a/pic 3.png" and so on.
    for (int n = 1; n < 10000; ++n) {
        const std::string path = n == 1 ? stem + extension
                                        : stem + " " + std::to_string(n) + extension;
        FileStatus status;
        if (fileStatus(path, status))
            continue;
        std::string temp;
        // The bytes go to a temporary file beside the target and are committed only once fully
        // written, so a partly written file never appears under path.
        std::FILE* file = openTemporaryBeside(path, temp);
        if (!file) {
            error = "the file could not be created";
            return false;
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            discardTemporary(file, temp);
            error = "the file could not be written";
            return false;
        }
        if (commitTemporary(file, temp, path, false)) {
            written = path;
            return true;
        }
        // The commit failed. If the name exists now, another file took it meanwhile and the loop
        // moves on to the next number. If it does not exist, the failure is real.
        if (!fileStatus(path, status)) {
            error = "the file could not be written";
            return false;
        }
    }
    error = "no free file name";
    return false;
}

} // namespace

// Returns false in three cases: with an empty failure when cancelled, and with a message when no
// local map exists or when a map or one of its textures fails. On success, ids is sorted and holds
// no duplicates.
bool collectDtexIds(std::vector<uint32_t>& ids, ToolMessage& failure, const ToolProgress& progress) {
    ids.clear();
    std::vector<TagEntry*> maps;
    for (TagEntry* entry : codexListTags(kGroupDetailMap))
        if (entry->localInstance && entry->localInstance->kind == InstanceKind::Local)
            maps.push_back(entry);
    if (maps.empty()) {
        failure = {"Message", "No dmaps detected in the local folder - nothing to do!"};
        return false;
    }
    std::set<uint32_t> found;
    for (size_t i = 0; i < maps.size(); ++i) {
        TagEntry* entry = maps[i];
        const std::string name = codexGetHeader(entry).nameString();
        // A cancel clears failure, so the caller has nothing to show.
        if (progress && !progress(i, maps.size(), name)) {
            failure = {};
            return false;
        }
        DetailMap map;
        std::string error;
        if (!readLocalDetailMap(entry, map, error)) {
            failure = {"Error", "The detail map '" + name + "' ('" +
                                    tagCodeString(entry->subgroupId) +
                                    "') could not be read. Aborting."};
            return false;
        }
        // Marks which palette entries the map actually uses, from its vertex values and both
        // triangles of each quad, each masked by kDetailMaxValue before indexing.
        bool used[kDetailPaletteSize] = {};
        for (uint8_t v : map.vertex)
            used[v & kDetailMaxValue] = true;
        // Triangles exist only for quads: not on the last row or column.
        for (uint32_t y = 0; y + 1 < map.height; ++y)
            for (uint32_t x = 0; x + 1 < map.width; ++x) {
                used[map.triangleAt(x, y, 0) & kDetailMaxValue] = true;
                used[map.triangleAt(x, y, 1) & kDetailMaxValue] = true;
            }
        // Value 0 means "no detail texture", whatever entry 0 holds.
        for (int e = 1; e < kDetailPaletteSize; ++e) {
            const uint32_t id = map.palette[e].textureId;
            // Unused entries, or entries holding kNoDetailTexture, are skipped. So a stale palette
            // slot that no cell uses cannot abort the run.
            if (!used[e] || id == kNoDetailTexture)
                continue;
            if (!codexFindTag(kGroupDetailTexture, id)) {
                failure = {"Error", "The detail map '" + name + "' (" +
                                        tagCodeString(entry->subgroupId) +
                                        ") referenced a detail texture ('" + tagCodeString(id) +
                                        "') which could not be found. Aborting."};
                return false;
            }
            found.insert(id);
        }
    }
    // The final report passes the full count and an empty name.
    if (progress)
        progress(maps.size(), maps.size(), {});
    ids.assign(found.begin(), found.end());
    return true;
}

// One line per id, each ending in a newline. An id whose texture is no longer found is shown by
// its tag code.
std::string dtexListText(const std::vector<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) {
        TagEntry* entry = codexFindTag(kGroupDetailTexture, id);
        text += (entry ? codexGetHeader(entry).nameString() : tagCodeString(id)) + "\n";
    }
    return text;
}

std::string dtexListTitle(const std::vector<uint32_t>& ids) {
    return "Dtex Dump (" + countText(ids.size(), "item", "items") + ")";
}

// Returns an empty string when every field is valid, otherwise the labels of the bad fields.
// priority is written only when the version is valid. Name must be 1 to 31 characters, contain no
// '/', and be neither "." nor "..". URL must be 1 to 63 characters.
std::string validateAddonFields(const AddonFields& fields, int& priority) {
    std::string invalid;
    const std::string& name = fields.name;
    if (name.empty() || name.size() > 31 || name.find('/') != std::string::npos ||
        name == "." || name == "..")
        invalid += " name";
    if (fields.url.empty() || fields.url.size() > 63)
        invalid += " url";
    // An empty field counts as 0; only digits make a number.
    long value = 0;
    bool digits = true;
    for (char c : fields.priority) {
        // Stopping once value passes 100000 keeps the long from overflowing. The largest value
        // reached is 1000009, which then fails the range check.
        if (c < '0' || c > '9' || value > 100000) {
            digits = false;
            break;
        }
        value = value * 10 + (c - '0');
    }
    // Only 2 to 32767 passes. "0040" gives 40, while "" and "1" are both rejected.
    if (!digits || value < 2 || value > 32767)
        invalid += " version";
    else
        priority = int(value);
    if (invalid.empty())
        return {};
    return "The following fields are invalid: " + invalid;
}

bool buildDtexAddon(const std::vector<uint32_t>& ids, const std::string& name,
                    const std::string& url, int priority, ToolMessage& message,
                    const ToolProgress& progress) {
    std::vector<TagEntry*> entries;
    for (uint32_t id : ids)
        if (TagEntry* entry = codexFindTag(kGroupDetailTexture, id))
            entries.push_back(entry);
    std::string error;
    bool cancelled = false;
    // If any id no longer resolves, the archive is not attempted at all. Then cancelled stays
    // false and error stays empty, so only the generic error is shown.
    if (entries.size() != ids.size() ||
        !codexBuildArchive(entries, 6, name, url, priority, &error, progress, &cancelled)) {
        if (cancelled) {
            message = {"Build Dtex Add-on",
                       "The build was stopped: no add-on was written, and an earlier add-on of "
                       "that name is as it was."};
            return false;
        }
        if (!error.empty())
            logMessage(0, "Tag Store", "%s\n", error.c_str());
        message = {"Error", "The addon could not be created"};
        return false;
    }
    message = {"Success", "The addon has been written to the plugins folder as '" + name + "'"};
    return true;
}

std::string imageFormatExtension(MediaFormat format) {
    const std::vector<std::string> extensions = extensionsOf(format);
    return extensions.empty() ? std::string() : extensions[0];
}

// Greyscale is copied as it is. For RGBA, byte 3 of each 4-byte pixel is taken, so output pixel 2
// reads input byte 11. Any other format, or an inconsistent image, returns false.
bool convertToAlphaOnly(const Image& in, Image& out) {
    if (in.format == PixelFormat::Greyscale) {
        out = in;
        return true;
    }
    if (in.format != PixelFormat::Rgba || !in.consistent())
        return false;
    out = Image::make(in.width, in.height, PixelFormat::Greyscale);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = in.pixels[i * 4 + 3];
    return true;
}

ImageConversionResult convertImagesRecursive(const std::string& folder, MediaFormat target,
                                             ImageConversionMode mode,
                                             const ToolProgress& progress) {
    ImageConversionResult result;
    // The files are listed first, so that what this conversion writes is not converted again.
    std::vector<std::string> files;
    walkFolder(
        folder, true,
        [&](const WalkEntry& e) {
            // Temporary names are left out, so a half-written file from this or another run is not
            // converted.
            if (!isTemporaryName(e.name))
                files.push_back(e.path);
            return 0;
        },
        [](const WalkEntry&) { return 0; });
    result.found = files.size();
    const std::vector<std::string> targetExtensions = extensionsOf(target);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        // A cancel keeps everything done so far in the result.
        if (progress && !progress(i, files.size(), path)) {
            result.cancelled = true;
            break;
        }
        std::vector<uint8_t> bytes;
        std::string error;
        // A file that cannot be read may be an image: the user is told. A readable one
        // that is no image is passed over, unless its name says it is one.
        if (!readMediaFileBytes(path, bytes, error)) {
            result.failed.push_back(path + ": " + unnamedReason(fileNameOf(path), error));
            continue;
        }
        MediaKind kind = MediaKind::None;
        // The format comes from the bytes, not the name, so a misnamed file is still converted by
        // its content.
        const MediaFormat source = identifyMedia(bytes.data(), bytes.size(), &kind);
        if (kind != MediaKind::Image) {
            if (kindFromExtension(path) == MediaKind::Image)
                result.failed.push_back(path + ": The file is not a BMP, PNG or TIFF image.");
            continue;
        }
        Image image;
        // This first decode is enough to learn the pixel format, so files that will be skipped are
        // skipped before the full decodeImage below.
        if (!decodeImageHeaderOrData(bytes.data(), bytes.size(), fileNameOf(path), image, true,
                                     error)) {
            result.failed.push_back(path + ": " + unnamedReason(fileNameOf(path), error));
            continue;
        }
        const bool alphaOnly = mode == ImageConversionMode::AlphaOnly;
        // Nothing to do when the format already matches: a plain conversion of PNG to PNG, or
        // Alpha Only of a greyscale PNG to PNG. An RGBA PNG to PNG in Alpha Only mode still goes
        // on.
        if (source == target && (!alphaOnly || image.format == PixelFormat::Greyscale))
            continue;
        // Alpha Only takes RGBA and greyscale sources; the others have no alpha.
        if (alphaOnly && image.format != PixelFormat::Rgba &&
            image.format != PixelFormat::Greyscale)
            continue;
        if (!decodeImage(bytes.data(), bytes.size(), fileNameOf(path), image, error)) {
            result.failed.push_back(path + ": " + unnamedReason(fileNameOf(path), error));
            continue;
        }
        Image converted;
        if (alphaOnly) {
            // This cannot fail for the formats let through above; if it did, the file would be
            // passed over without appearing in failed.
            if (!convertToAlphaOnly(image, converted))
                continue;
        } else {
            converted = std::move(image);
        }
        std::vector<uint8_t> encoded;
        if (!encodeImage(target, converted, encoded, error)) {
            result.failed.push_back(path + ": " + unnamedReason(fileNameOf(path), error));
            continue;
        }
        // Strip the source's and the target's extensions until neither is left.
        std::string stem = path;
        std::vector<std::string> strip = extensionsOf(source);
        strip.insert(strip.end(), targetExtensions.begin(), targetExtensions.end());
        // Repeats until no extension is left. With a BMP source and a PNG target, "pic.png.bmp"
        // becomes "pic.png" and then "pic". An extension is never stripped when it is the whole
        // name or the whole last path part, so "dir/.png" stays as it is.
        for (bool again = true; again;) {
            again = false;
            for (const std::string& extension : strip)
                if (endsWithNoCase(stem, extension) && stem.size() > extension.size() &&
                    stem[stem.size() - extension.size() - 1] != '/') {
                    stem.resize(stem.size() - extension.size());
                    again = true;
                }
        }
        // Alpha Only output is kept apart from a plain conversion, for example as "pic.alpha.png".
        if (alphaOnly)
            stem += ".alpha";
        const std::string extension = imageFormatExtension(target);
        std::string written;
        if (!writeNewFile(stem, extension, encoded, written, error)) {
            result.failed.push_back(path + ": " + unnamedReason(fileNameOf(path), error));
            continue;
        }
        // Recorded only when writeNewFile had to pick a numbered name, for example "pic.png -> pic
        // 2.png".
        if (written != stem + extension)
            result.renamed.push_back(stem + extension + " -> " + written);
        result.written.push_back(written);
    }
    // The closing report is given only after a run that was not cancelled.
    if (progress && !result.cancelled)
        progress(files.size(), files.size(), {});
    return result;
}

// Starts with the count of files written, adds "(cancelled)" after a stopped run, and lists the
// renamed and failed sections only when each is non-empty.
std::string imageConversionSummary(const ImageConversionResult& result) {
    std::string text = countText(result.written.size(), "file", "files") + " processed";
    if (result.cancelled)
        text += " (cancelled)";
    if (!result.renamed.empty()) {
        text += "\n\nWritten under another name, as the name was taken:";
        for (const std::string& line : result.renamed)
            text += "\n" + line;
    }
    if (!result.failed.empty()) {
        text += "\n\nNot written:";
        for (const std::string& line : result.failed)
            text += "\n" + line;
    }
    return text;
}

} // namespace kel
