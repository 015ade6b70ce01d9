// kel-tool commands of the editors' data: detail textures to and from images, sounds to
// WAV files, geometries to LightWave objects, and a summary of a detail map.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/fileutil.h"
#include "editors/addontools.h"
#include "editors/detailmap.h"
#include "editors/detailtexture.h"
#include "editors/geometry.h"
#include "editors/sound.h"
#include "tagstore/tagfile.h"
#include "tools/kel-tool/command.h"

#include "base/image.h"
#include "editors/geometrytextures.h"
#include "tagstore/codex.h"

namespace kel::tool {

namespace {

int failure(const std::string& message) {
    std::fprintf(stderr, "kel-tool: %s\n", message.c_str());
    return 1;
}

int usageOf(const char* name, const char* usage) {
    return failure(std::string("usage: kel-tool ") + name + " " + usage);
}

// Reads a tag file and checks its group; false after printing the error.
bool readTag(const std::string& path, TagGroupCode group, TagHeader& header,
             std::vector<uint8_t>& payload) {
    std::string error;
    if (!readTagFileBytes(path, header, payload, error)) {
        failure(error);
        return false;
    }
    if (header.group != group) {
        failure("'" + path + "' is a '" + tagCodeString(header.group) + "' tag, not '" +
                tagCodeString(group) + "'");
        return false;
    }
    return true;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* kDtexDecodeUsage = "IN.tag OUT.png: decode a detail texture tag to an image file "
                               "(.png, .bmp or .tiff)";
const char* kDtexEncodeUsage = "IN.png OUT.tag: encode a 24-bit RGB image whose sides are "
                               "powers of two as a detail texture tag";
const char* kExportSoundUsage = "SOUND.tag FOLDER: write one WAV file per permutation";
const char* kExportGeometryUsage = "GEOMETRY.tag FOLDER [--game GAMEFOLDER]: write the "
                                   "LightWave object, and with a game folder its textures";
const char* kDtexListUsage = "GAMEFOLDER: the names and ids of the detail textures the local "
                             "detail maps use";
const char* kBuildDtexAddonUsage = "GAMEFOLDER NAME [--url URL] [--priority N]: an add-on "
                                   "plugin of the detail textures the local detail maps use";
const char* kConvertImagesUsage = "FOLDER --to png|bmp|tiff [--alpha-only]: convert every image "
                                  "file below FOLDER; existing files are never replaced";
const char* kDmapInfoUsage = "DMAP.tag: print a detail map's size, palette and value counts";

int dtexDecode(int argc, char** argv) {
    if (argc != 3)
        return usageOf(argv[0], kDtexDecodeUsage);
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTag(argv[1], kGroupDetailTexture, header, payload))
        return 1;
    DetailTextureData texture;
    std::string error;
    if (!readDetailTexturePayload(payload.data(), payload.size(), texture, error))
        return failure(std::string("'") + argv[1] + "': " + error);
    Image image = Image::make(texture.image.width, texture.image.height, PixelFormat::Rgb);
    image.pixels = texture.image.pixels;
    if (!writeImageFile(argv[2], image, error))
        return failure(error);
    return 0;
}

int dtexEncode(int argc, char** argv) {
    if (argc != 3)
        return usageOf(argv[0], kDtexEncodeUsage);
    Image image;
    std::string error;
    if (!readImageFile(argv[1], image, error))
        return failure(error);
    if (image.format != PixelFormat::Rgb)
        return failure(std::string("'") + argv[1] + "': the image is not 24-bit RGB");
    error = detailTextureSideError(image.width, image.height);
    if (!error.empty())
        return failure(std::string("'") + argv[1] + "': " + error);
    DetailTextureData texture;
    texture.image = RgbImage{image.width, image.height, image.pixels};
    // Re-encoding an existing tag keeps its header and its extra field.
    TagHeader header;
    std::vector<uint8_t> old;
    std::string ignored;
    if (readTagFileBytes(argv[2], header, old, ignored) && header.group == kGroupDetailTexture) {
        DetailTextureData previous;
        if (readDetailTexturePayload(old.data(), old.size(), previous, ignored))
            texture.extra = previous.extra;
    } else {
        header = TagHeader{};
        std::string folder, name;
        splitPath(argv[2], folder, name);
        sanitizeTagName(name, header);
        header.subgroupId = subgroupIdBaseFromName(header.nameString());
        header.version = 1;
        prepareTagFileHeader(header, kGroupDetailTexture, header.subgroupId);
    }
    std::vector<uint8_t> payload;
    if (!writeDetailTexturePayload(texture, payload, error))
        return failure(std::string("'") + argv[1] + "': " + error);
    if (!writeTagFileBytes(argv[2], header, payload, error))
        return failure(error);
    return 0;
}

int exportSound(int argc, char** argv) {
    if (argc != 3)
        return usageOf(argv[0], kExportSoundUsage);
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTag(argv[1], kGroupSound, header, payload))
        return 1;
    Sound sound;
    std::string error;
    if (!readSound(payload.data(), payload.size(), sound, error))
        return failure(std::string("'") + argv[1] + "': " + error);
    if (!isFolder(argv[2]))
        return failure(std::string("'") + argv[2] + "': no such folder");
    std::vector<size_t> all(sound.permutations.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    std::vector<std::string> failed;
    for (const std::string& path : exportSoundWavs(sound, all, argv[2], &failed))
        std::printf("%s\n", path.c_str());
    for (const std::string& path : failed)
        std::fprintf(stderr, "kel-tool: '%s' could not be written\n", path.c_str());
    return failed.empty() ? 0 : 1;
}

int exportGeometryCommand(int argc, char** argv) {
    std::string game;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--game") && i + 1 < argc)
            game = argv[++i];
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 2)
        return usageOf(argv[0], kExportGeometryUsage);
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTag(positional[0], kGroupGeometry, header, payload))
        return 1;
    Geometry geometry;
    std::string error;
    if (!readGeometry(payload.data(), payload.size(), geometry, error))
        return failure("'" + positional[0] + "': " + error);
    if (!isFolder(positional[1]))
        return failure("'" + positional[1] + "': no such folder");
    std::vector<std::optional<GeometryTexture>> textures;
    bool withTextures = false;
    if (!game.empty()) {
        if (!isFolder(game))
            return failure("'" + game + "': no such game folder");
        codexReloadFolder(normaliseFolderPath(game));
        // As in the viewer: without the collection the export writes nothing.
        const bool loaded = loadGeometryTextures(geometry, textures, error);
        codexUnloadAll();
        if (!loaded)
            return failure("'" + positional[0] + "': " + error + "; nothing was exported");
        withTextures = true;
    }
    std::vector<std::string> failed;
    for (const std::string& path : exportGeometry(geometry, header.nameString(), positional[1],
                                                  withTextures ? &textures : nullptr, &failed))
        std::printf("%s\n", path.c_str());
    for (const std::string& path : failed)
        std::fprintf(stderr, "kel-tool: '%s' could not be written\n", path.c_str());
    return failed.empty() ? 0 : 1;
}

int dmapInfo(int argc, char** argv) {
    if (argc != 2)
        return usageOf(argv[0], kDmapInfoUsage);
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTag(argv[1], kGroupDetailMap, header, payload))
        return 1;
    DetailMap map;
    HighlightTable colours = defaultHighlightTable();
    std::string error;
    if (!readDetailMap(payload.data(), payload.size(), header.version, map, colours, error))
        return failure(std::string("'") + argv[1] + "': " + error);
    size_t vertexCount[128] = {}, triangleCount[128] = {};
    for (uint8_t v : map.vertex)
        ++vertexCount[v];
    for (uint8_t v : map.triangle)
        ++triangleCount[v];
    std::printf("name: %s\nversion: %d\nsize: %u x %u\n", header.nameString().c_str(),
                header.version, map.width, map.height);
    std::printf("entry texture scale colour vertices triangles description\n");
    for (int i = 0; i < kDetailPaletteSize; ++i) {
        const DetailPaletteEntry& e = map.palette[i];
        if (i != 0 && e.textureId == kNoDetailTexture && !vertexCount[i] && !triangleCount[i] &&
            e.description.empty())
            continue;
        const std::string id =
            e.textureId == kNoDetailTexture ? std::string("none") : tagCodeString(e.textureId);
        std::printf("%5d %-7s %5d #%02x%02x%02x %8zu %9zu %s\n", i, id.c_str(), e.scale,
                    colours[i].r, colours[i].g, colours[i].b, vertexCount[i], triangleCount[i],
                    e.description.c_str());
    }
    return 0;
}

// Indexes a game folder for the whole-folder tools; false after printing the error.
bool loadGameFolder(const std::string& folder) {
    if (!isFolder(folder)) {
        failure("'" + folder + "': no such game folder");
        return false;
    }
    codexReloadFolder(normaliseFolderPath(folder));
    return true;
}

int dtexList(int argc, char** argv) {
    if (argc != 2)
        return usageOf(argv[0], kDtexListUsage);
    if (!loadGameFolder(argv[1]))
        return 1;
    std::vector<uint32_t> ids;
    ToolMessage message;
    const bool ok = collectDtexIds(ids, message);
    if (ok)
        for (uint32_t id : ids)
            std::printf("%s\t%s\n", tagCodeString(id).c_str(),
                        codexGetHeader(codexFindTag(kGroupDetailTexture, id)).nameString().c_str());
    codexUnloadAll();
    return ok ? 0 : failure(message.text);
}

int buildDtexAddonCommand(int argc, char** argv) {
    AddonFields fields;
    fields.priority = std::to_string(kDefaultAddonPriority);
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--url") && i + 1 < argc)
            fields.url = argv[++i];
        else if (!std::strcmp(argv[i], "--priority") && i + 1 < argc)
            fields.priority = argv[++i];
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 2)
        return usageOf(argv[0], kBuildDtexAddonUsage);
    fields.name = positional[1];
    // The dialog asks for a url; a script may leave it out, and the archive's field stays empty.
    const std::string url = fields.url;
    if (url.empty())
        fields.url = "-";
    int priority = 0;
    const std::string invalid = validateAddonFields(fields, priority);
    if (!invalid.empty())
        return failure(invalid);
    if (!loadGameFolder(positional[0]))
        return 1;
    std::vector<uint32_t> ids;
    ToolMessage message;
    bool ok = collectDtexIds(ids, message) &&
              buildDtexAddon(ids, fields.name, url, priority, message);
    codexUnloadAll();
    if (!ok)
        return failure(message.text);
    std::printf("%s\n", message.text.c_str());
    return 0;
}

int convertImages(int argc, char** argv) {
    std::string to;
    bool alphaOnly = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--to") && i + 1 < argc)
            to = argv[++i];
        else if (!std::strcmp(argv[i], "--alpha-only"))
            alphaOnly = true;
        else
            positional.push_back(argv[i]);
    }
    const MediaFormat target = to == "png"    ? MediaFormat::Png
                               : to == "bmp"  ? MediaFormat::Bmp
                               : to == "tiff" ? MediaFormat::Tiff
                                              : MediaFormat::None;
    if (positional.size() != 1 || target == MediaFormat::None)
        return usageOf(argv[0], kConvertImagesUsage);
    if (!isFolder(positional[0]))
        return failure("'" + positional[0] + "': no such folder");
    const ImageConversionResult result = convertImagesRecursive(
        positional[0], target, alphaOnly ? ImageConversionMode::AlphaOnly : ImageConversionMode::Full);
    for (const std::string& path : result.written)
        std::printf("%s\n", path.c_str());
    std::printf("%s\n", imageConversionSummary(result).c_str());
    if (!result.failed.empty())
        return failure(std::to_string(result.failed.size()) + " image file(s) could not be converted");
    return 0;
}

} // namespace

std::vector<Command> editorsCommands() {
    return {
        {"dtex-decode", kDtexDecodeUsage, dtexDecode},
        {"dtex-encode", kDtexEncodeUsage, dtexEncode},
        {"export-sound", kExportSoundUsage, exportSound},
        {"export-geometry", kExportGeometryUsage, exportGeometryCommand},
        {"dmap-info", kDmapInfoUsage, dmapInfo},
        {"dtex-list", kDtexListUsage, dtexList},
        {"build-dtex-addon", kBuildDtexAddonUsage, buildDtexAddonCommand},
        {"convert-images", kConvertImagesUsage, convertImages},
    };
}

} // namespace kel::tool
