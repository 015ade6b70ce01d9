// kel-tool commands of the editors' data: detail textures to and from images, sounds to
// WAV files, geometries to LightWave objects, and summaries of a detail map and a mesh.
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
#include "editors/detailmapedit.h"
#include "editors/detailtexture.h"
#include "editors/geometry.h"
#include "editors/mesh.h"
#include "editors/sound.h"
#include "tagstore/tagfile.h"
#include "tagstore/taggroups.h"
#include "tools/kel-tool/command.h"
#include <filesystem>

#include "base/image.h"
#include "editors/geometrytextures.h"
#include "tagstore/codex.h"

namespace kel::tool {

namespace {

// Reads a tag file and checks its group; false after printing the error.
bool readTag(const std::string& path, TagGroupCode group, TagHeader& header,
             std::vector<uint8_t>& payload) {
    // The path is checked before it is read, so a missing file, a folder or a denied permission
    // gets its own message instead of whatever the tag reader would report.
    if (const std::string problem = inputFileProblem(path); !problem.empty()) {
        failure(problem);
        return false;
    }
    std::string error;
    if (!readTagFileBytes(path, header, payload, error)) {
        failure(error);
        return false;
    }
    // A readable tag of another group is refused. The message names the wanted group by its
    // display name when the group table has a row for it, and otherwise by its quoted
    // four-character code, followed by the code that was found.
    if (header.group != group) {
        const TagGroupRow* row = tagGroupRow(group);
        const std::string wanted =
            row ? std::string(row->displayName) : "'" + tagCodeString(group) + "'";
        failure("'" + path + "': not a " + wanted + " tag (a '" + codeText(header.group) +
                "' tag)");
        return false;
    }
    return true;
}

// Operands are IN.tag OUT.image; the command table asks for exactly two, so both indexes exist. A
// failed readTag has already printed its line, so only the exit status 1 is returned.
int dtexDecode(const Arguments& arguments) {
    const std::string& tagPath = arguments.operands[0];
    const std::string& imagePath = arguments.operands[1];
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTag(tagPath, kGroupDetailTexture, header, payload))
        return 1;
    DetailTextureData texture;
    std::string error;
    if (!readDetailTexturePayload(payload.data(), payload.size(), texture, error))
        return failure("'" + tagPath + "': " + error);
    // A fresh RGB image of the texture's size is made, and then its pixel buffer is replaced by
    // the decoded one. This keeps the texture's pixel layout as it is, with no per-pixel copy.
    Image image = Image::make(texture.image.width, texture.image.height, PixelFormat::Rgb);
    image.pixels = texture.image.pixels;
    // The output folder is checked only after the tag has decoded, so a broken tag is reported
    // even when OUT's folder is also missing.
    if (const std::string problem = outputFolderProblem(imagePath); !problem.empty())
        return failure(problem);
    if (!writeImageFile(imagePath, image, error))
        return failure(error);
    reportWritten(arguments, imagePath);
    return 0;
}

// Both paths are checked before the image is decoded, so a missing output folder fails quickly,
// before any decoding work is done.
int dtexEncode(const Arguments& arguments) {
    const std::string& imagePath = arguments.operands[0];
    const std::string& tagPath = arguments.operands[1];
    Image image;
    std::string error;
    if (const std::string problem = inputFileProblem(imagePath); !problem.empty())
        return failure(problem);
    if (const std::string problem = outputFolderProblem(tagPath); !problem.empty())
        return failure(problem);
    if (!readImageFile(imagePath, image, error))
        return failure(error);
    // Only 24-bit RGB is accepted. detailTextureSideError then rejects sides the detail texture
    // format cannot hold; the summary in the table says they must be powers of two.
    if (image.format != PixelFormat::Rgb)
        return failure("'" + imagePath + "': the image is not 24-bit RGB");
    error = detailTextureSideError(image.width, image.height);
    if (!error.empty())
        return failure("'" + imagePath + "': " + error);
    DetailTextureData texture;
    texture.image = RgbImage{image.width, image.height, image.pixels};
    // Re-encoding an existing tag keeps its header and its extra field.
    TagHeader header;
    std::vector<uint8_t> old;
    std::string ignored;
    // The existing file at the output path is read with its error thrown away, because a missing
    // file is the normal case. Only a readable file of the detail texture group passes on its
    // header, and its extra field when the payload decodes. Any other file gets a fresh header and
    // is written over.
    if (readTagFileBytes(tagPath, header, old, ignored) && header.group == kGroupDetailTexture) {
        DetailTextureData previous;
        if (readDetailTexturePayload(old.data(), old.size(), previous, ignored))
            texture.extra = previous.extra;
    } else {
        // A new header takes its tag name from the output file's name through sanitizeTagName. Its
        // subgroup id is then derived from that sanitized name, so it is computed after the name
        // is set and not from the raw path.
        header = TagHeader{};
        std::string folder, name;
        splitPath(tagPath, folder, name);
        sanitizeTagName(name, header);
        header.subgroupId = subgroupIdBaseFromName(header.nameString());
        header.version = 1;
        // prepareTagFileHeader is given the subgroup id that was just set, along with the group,
        // so the header is complete before writing.
        prepareTagFileHeader(header, kGroupDetailTexture, header.subgroupId);
    }
    std::vector<uint8_t> payload;
    if (!writeDetailTexturePayload(texture, payload, error))
        return failure("'" + imagePath + "': " + error);
    // This read-back check is passed to writeTagFileBytes. detailTextureDifference compares the
    // bytes read back with the texture that was meant to be written.
    const TagReadBack check = [&texture](const TagHeader&, const uint8_t* bytes, size_t size) {
        return detailTextureDifference(texture, bytes, size);
    };
    if (!writeTagFileBytes(tagPath, header, payload, error, check))
        return failure(error);
    reportWritten(arguments, tagPath);
    return 0;
}

// Operands are SOUND.tag FOLDER. The output folder, and any folders above it, are made only after
// the sound has decoded.
int exportSound(const Arguments& arguments) {
    const std::string& tagPath = arguments.operands[0];
    const std::string& folder = arguments.operands[1];
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTag(tagPath, kGroupSound, header, payload))
        return 1;
    Sound sound;
    std::string error;
    if (!readSound(payload.data(), payload.size(), sound, error))
        return failure("'" + tagPath + "': " + error);
    if (const std::string problem = makeOutputFolder(folder); !problem.empty())
        return failure(problem);
    // The index list 0, 1, ..., n-1 asks exportSoundWavs for every permutation. A sound with no
    // permutations writes nothing and exits 0.
    std::vector<size_t> all(sound.permutations.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    std::vector<std::string> failed;
    for (const std::string& path : exportSoundWavs(sound, all, folder, &failed))
        reportWritten(arguments, path);
    // Each path that could not be written gets its own line here, rather than a single failure()
    // line. Any such path makes the exit status 1, while the files that were written are still
    // reported.
    for (const std::string& path : failed)
        std::fprintf(stderr, "kel-tool: '%s' could not be written\n", path.c_str());
    return failed.empty() ? 0 : 1;
}

// With --game, textures are loaded from that folder's collection. Without it, a null texture list
// is passed, and only the object is exported.
int exportGeometryCommand(const Arguments& arguments) {
    const std::string game = arguments.value("game");
    const std::vector<std::string>& positional = arguments.operands;
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTag(positional[0], kGroupGeometry, header, payload))
        return 1;
    Geometry geometry;
    std::string error;
    if (!readGeometry(payload.data(), payload.size(), geometry, error))
        return failure("'" + positional[0] + "': " + error);
    std::vector<std::optional<GeometryTexture>> textures;
    bool withTextures = false;
    if (arguments.has("game")) {
        if (const std::string problem = inputFolderProblem(game); !problem.empty())
            return failure(problem);
        // The game folder is indexed only for the texture lookup. It is unloaded straight after,
        // whether or not loading succeeded, so no later step sees a loaded codex.
        codexReloadFolder(normaliseFolderPath(game));
        // As in the viewer: without the collection the export writes nothing.
        const bool loaded = loadGeometryTextures(geometry, textures, error);
        codexUnloadAll();
        if (!loaded)
            return failure("'" + positional[0] + "': " + error + "; nothing was exported");
        withTextures = true;
    }
    // The output folder is made only after the textures have loaded, so a failed texture load
    // leaves no new folder behind.
    if (const std::string problem = makeOutputFolder(positional[1]); !problem.empty())
        return failure(problem);
    std::vector<std::string> failed;
    for (const std::string& path : exportGeometry(geometry, header.nameString(), positional[1],
                                                  withTextures ? &textures : nullptr, &failed))
        reportWritten(arguments, path);
    for (const std::string& path : failed)
        std::fprintf(stderr, "kel-tool: '%s' could not be written\n", path.c_str());
    return failed.empty() ? 0 : 1;
}

int dmapInfo(const Arguments& arguments) {
    const std::string& path = arguments.operands[0];
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTag(path, kGroupDetailMap, header, payload))
        return 1;
    // The highlight colours start from the defaults. readDetailMap may replace them with the tag's
    // own colours, and those are what the colour column prints.
    DetailMap map;
    HighlightTable colours = defaultHighlightTable();
    std::string error;
    if (!readDetailMap(payload.data(), payload.size(), header.version, map, colours, error))
        return failure("'" + path + "': " + error);
    // These count how many vertex and triangle cells hold each palette entry, indexed by the
    // stored byte value.
    size_t vertexCount[128] = {}, triangleCount[128] = {};
    for (uint8_t v : map.vertex)
        ++vertexCount[v];
    for (uint8_t v : map.triangle)
        ++triangleCount[v];
    // Entry 0, and every entry that names a texture, is used or says something.
    auto shown = [&](int i) {
        const DetailPaletteEntry& e = map.palette[i];
        return i == 0 || e.textureId != kNoDetailTexture || vertexCount[i] || triangleCount[i] ||
               !e.description.empty();
    };
    if (arguments.json()) {
        std::string out = "{\n  \"name\": " + jsonString(header.nameString()) +
                          ",\n  \"version\": " + std::to_string(header.version) +
                          ",\n  \"width\": " + std::to_string(map.width) +
                          ",\n  \"height\": " + std::to_string(map.height) + ",\n  \"palette\": [";
        // The first flag stops a comma from being written before the first listed entry, because
        // hidden entries make the index useless for that.
        bool first = true;
        for (int i = 0; i < kDetailPaletteSize; ++i) {
            const DetailPaletteEntry& e = map.palette[i];
            if (!shown(i))
                continue;
            // Eight bytes hold '#', six hex digits and the terminator. For example, r=0x12,
            // g=0xab, b=0x00 gives "#12ab00".
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%02x%02x%02x", colours[i].r, colours[i].g,
                          colours[i].b);
            out += std::string(first ? "\n    " : ",\n    ") + "{\"entry\": " + std::to_string(i) +
                   ", \"texture\": " +
                   (e.textureId == kNoDetailTexture ? std::string("null")
                                                    : jsonString(tagCodeString(e.textureId))) +
                   ", \"scale\": " + std::to_string(e.scale) + ", \"colour\": \"" + colour +
                   "\", \"vertices\": " + std::to_string(vertexCount[i]) +
                   ", \"triangles\": " + std::to_string(triangleCount[i]) +
                   ", \"description\": " + jsonString(e.description) + "}";
            first = false;
        }
        out += "\n  ]\n}\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    // The plain listing puts the name through gameTextToUtf8. The description goes through
    // tsvField, so a tab or line break in it cannot split a row.
    std::printf("name: %s\nversion: %d\nsize: %u x %u\n",
                gameTextToUtf8(header.nameString()).c_str(), header.version, map.width, map.height);
    std::printf("entry texture scale colour vertices triangles description\n");
    for (int i = 0; i < kDetailPaletteSize; ++i) {
        const DetailPaletteEntry& e = map.palette[i];
        if (!shown(i))
            continue;
        const std::string id =
            e.textureId == kNoDetailTexture ? std::string("none") : tagCodeString(e.textureId);
        std::printf("%5d %-7s %5d #%02x%02x%02x %8zu %9zu %s\n", i, id.c_str(), e.scale,
                    colours[i].r, colours[i].g, colours[i].b, vertexCount[i], triangleCount[i],
                    tsvField(e.description).c_str());
    }
    return 0;
}

// A mesh's size, its landscape collection and media type, and its terrain types: how
// many vertices have each, and with --json also every vertex's type (a row of hex digits
// per row of vertices), so that a detail map made from the terrain can be checked.
int meshInfo(const Arguments& arguments) {
    // The operand is the one MESH.tag path; the mesh's version is passed on so that readMesh can
    // decode each layout.
    const std::string& path = arguments.operands[0];
    TagHeader header;
    std::vector<uint8_t> payload;
    if (!readTag(path, kGroupMesh, header, payload))
        return 1;
    Mesh mesh;
    std::string error;
    if (!readMesh(payload.data(), payload.size(), header.version, mesh, error))
        return failure("'" + path + "': " + error);
    // Sixteen counters, one per terrain type, indexed by mesh.terrainType. Every vertex of width x
    // height is counted once.
    size_t counts[16] = {};
    for (uint32_t y = 0; y < mesh.height; ++y)
        for (uint32_t x = 0; x < mesh.width; ++x)
            ++counts[mesh.terrainType(x, y)];
    // A missing landscape collection or media type prints as "none" instead of its code.
    auto id = [](uint32_t code) {
        return code == kNoSubgroupId ? std::string("none") : tagCodeString(code);
    };
    if (arguments.json()) {
        std::string out = "{\n  \"name\": " + jsonString(header.nameString()) +
                          ",\n  \"version\": " + std::to_string(header.version) +
                          ",\n  \"width\": " + std::to_string(mesh.width) +
                          ",\n  \"height\": " + std::to_string(mesh.height) +
                          ",\n  \"landscape\": " + jsonString(id(mesh.landscapeCollection)) +
                          ",\n  \"media\": " + jsonString(id(mesh.mediaType)) +
                          ",\n  \"terrain\": [";
        // Every one of the 16 terrain types is listed, including types with no vertices, so each
        // JSON document has the same shape.
        for (int t = 0; t < 16; ++t)
            out += std::string(t ? ",\n    " : "\n    ") + "{\"type\": " + std::to_string(t) +
                   ", \"name\": " + jsonString(kTerrainTypeNames[t]) +
                   ", \"vertices\": " + std::to_string(counts[t]) + "}";
        out += "\n  ],\n  \"terrainRows\": [";
        static const char kHex[] = "0123456789abcdef";
        // Each row of vertices becomes one string with one hex digit per vertex. For example,
        // types 0, 10 and 15 in a row of three give "0af".
        for (uint32_t y = 0; y < mesh.height; ++y) {
            std::string row(mesh.width, '0');
            for (uint32_t x = 0; x < mesh.width; ++x)
                row[x] = kHex[mesh.terrainType(x, y)];
            out += std::string(y ? ",\n    \"" : "\n    \"") + row + "\"";
        }
        out += "\n  ]\n}\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    std::printf("name: %s\nversion: %d\nsize: %u x %u\nlandscape: %s\nmedia: %s\n",
                gameTextToUtf8(header.nameString()).c_str(), header.version, mesh.width,
                mesh.height, id(mesh.landscapeCollection).c_str(), id(mesh.mediaType).c_str());
    std::printf("type vertices name\n");
    for (int t = 0; t < 16; ++t)
        std::printf("%4d %8zu %s\n", t, counts[t], kTerrainTypeNames[t]);
    return 0;
}

// Indexes a game folder for the whole-folder tools; false after printing the error.
bool loadGameFolder(const std::string& folder) {
    // The folder must be readable and also look like a game folder before it is indexed. A caller
    // that succeeds owns the loaded codex and unloads it with codexUnloadAll.
    if (const std::string problem = inputFolderProblem(folder); !problem.empty()) {
        failure(problem);
        return false;
    }
    if (!isGameFolder(folder)) {
        failure("'" + folder + "': not a game folder (it holds none of tags, plugins and local)");
        return false;
    }
    codexReloadFolder(normaliseFolderPath(folder));
    return true;
}

// The detail map a dmap command works on: a "dmap" tag file, or the detail map of a "mesh"
// tag, found in its game folder (--game, else the folder whose local folder holds the mesh).
struct DmapTarget {
    // editing holds the map being read or changed, together with its highlight colours; every dmap
    // command reads it and saves it through this object.
    DetailMapEditing editing;
    bool fromMesh = false;
    // exists is false only for a mesh whose game folder has no detail map for its landscape
    // collection; editing then holds a blank map of the mesh's size.
    bool exists = true; // a mesh without a detail map: a blank one of its size
    // header is set only when a detail map tag was found, either the file itself or the mesh's map
    // in the game folder.
    TagHeader header;   // of the dmap tag file
    Mesh mesh;
    // For a mesh, collectionName is the name under which a new detail map tag is saved.
    std::string collectionName;
};

// Reads the target; false after printing the error. A mesh leaves the game folder loaded.
bool readDmapTarget(const Arguments& arguments, const std::string& path, DmapTarget& target) {
    if (const std::string problem = inputFileProblem(path); !problem.empty()) {
        failure(problem);
        return false;
    }
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    if (!readTagFileBytes(path, header, payload, error)) {
        failure(error);
        return false;
    }
    DetailMap map;
    HighlightTable highlight = defaultHighlightTable();
    // A detail map tag file is edited on its own, and no game folder is loaded for it.
    if (header.group == kGroupDetailMap) {
        if (!readDetailMap(payload.data(), payload.size(), header.version, map, highlight, error)) {
            failure("'" + path + "': " + error);
            return false;
        }
        target.header = header;
        target.editing.setMap(std::move(map), highlight);
        return true;
    }
    if (header.group != kGroupMesh) {
        failure("'" + path + "': not a mesh or detail map tag (a '" + codeText(header.group) +
                "' tag)");
        return false;
    }
    if (!readMesh(payload.data(), payload.size(), header.version, target.mesh, error)) {
        failure("'" + path + "': " + error);
        return false;
    }
    target.fromMesh = true;
    // The mesh's detail map is looked up in a game folder. Without --game, the folder is three
    // levels above the mesh file. For example, "/g/local/mesh/hill.tag" gives "/g/" + "/", which
    // must pass isGameFolder.
    std::string game = arguments.value("game");
    if (!arguments.has("game")) {
        const std::filesystem::path guess =
            std::filesystem::absolute(path).parent_path().parent_path().parent_path();
        game = guess.string() + "/";
        if (!isGameFolder(game)) {
            failure("'" + path +
                    "': a mesh's detail map is read from its game folder; give "
                    "--game GAMEFOLDER");
            return false;
        }
    }
    if (!loadGameFolder(game))
        return false;
    // The mesh's landscape collection id keys both the collection tag and the detail map tag in
    // the codex.
    const uint32_t id = target.mesh.landscapeCollection;
    TagEntry* collection = codexFindTag(kGroupCollection, id);
    // When the collection tag is not found, the mesh's own name stands in as the collection name.
    target.collectionName =
        collection ? codexGetHeader(collection).nameString() : header.nameString();
    TagEntry* dmap = codexFindTag(kGroupDetailMap, id);
    // No detail map yet: a blank one of the mesh's size is set up, so dmap-new and dmap-import can
    // make one. The commands that need an existing map check exists.
    if (!dmap) {
        target.exists = false;
        map.reset(target.mesh.width, target.mesh.height);
        target.editing.setMap(std::move(map), highlight, false);
        return true;
    }
    TagHeader dmapHeader;
    std::vector<uint8_t> dmapPayload;
    if (!readTagEntryPayload(dmap, dmapHeader, dmapPayload, error) ||
        !readDetailMap(dmapPayload.data(), dmapPayload.size(), dmapHeader.version, map, highlight,
                       error)) {
        failure("'" + path + "': its detail map: " + error);
        return false;
    }
    // A detail map whose size does not fit the mesh is refused. The message gives both sizes, for
    // example "is 64 x 64, the mesh 65 x 65".
    if (!detailMapFitsMesh(map, target.mesh)) {
        failure("'" + path + "': its detail map '" + dmapHeader.nameString() + "' is " +
                std::to_string(map.width) + " x " + std::to_string(map.height) + ", the mesh " +
                std::to_string(target.mesh.width) + " x " + std::to_string(target.mesh.height));
        return false;
    }
    target.header = dmapHeader;
    target.editing.setMap(std::move(map), highlight);
    return true;
}

// --vertex or --triangle, exactly one; false after the usage error.
bool dmapGrid(const Arguments& arguments, DetailGrid& grid, int& status) {
    // Comparing the two has() results rejects both cases in one test: neither option given, and
    // both given.
    if (arguments.has("vertex") == arguments.has("triangle")) {
        status = usageError(arguments, "give one of --vertex and --triangle");
        return false;
    }
    grid = arguments.has("vertex") ? DetailGrid::Vertex : DetailGrid::Triangle;
    return true;
}

// Everything the command line decides is checked before any tag or game folder is read: the grid
// option, the paths, and the output image's extension.
int dmapExport(const Arguments& arguments) {
    DetailGrid grid;
    int status = 0;
    if (!dmapGrid(arguments, grid, status))
        return status;
    const std::string& out = arguments.operands[1];
    if (const std::string problem = inputFileProblem(arguments.operands[0]); !problem.empty())
        return failure(problem);
    if (const std::string problem = outputFolderProblem(out); !problem.empty())
        return failure(problem);
    if (formatFromExtension(out) != MediaFormat::Png &&
        formatFromExtension(out) != MediaFormat::Bmp &&
        formatFromExtension(out) != MediaFormat::Tiff)
        return usageError(arguments,
                          "'" + out + "': the image must end in .png, .bmp, .tiff or .tif");
    DmapTarget target;
    if (!readDmapTarget(arguments, arguments.operands[0], target))
        return 1;
    // The image export needs only the map already in target, so the game folder (if any) is
    // unloaded at once. This is done for both kinds of target.
    codexUnloadAll();
    if (!target.exists)
        return failure("'" + arguments.operands[0] + "': the mesh has no detail map");
    Image image;
    std::string error;
    if (!exportDetailImage(target.editing.map(), grid, target.editing.highlight(), image, error))
        return failure("'" + arguments.operands[0] + "': " + error);
    if (!writeImageFile(out, image, error))
        return failure(error);
    reportWritten(arguments, out);
    return 0;
}

// Writes the target's map: a mesh's into its game folder's detail map tag (made when there
// is none), a detail map tag file over itself. The game folder is unloaded. False with the
// reason; written names the file.
bool saveDmapTarget(const std::string& path, DmapTarget& target, std::string& written,
                    std::string& error) {
    // written starts as the given path. For a mesh it becomes the detail map tag file in the game
    // folder once the save succeeds.
    bool ok = true;
    written = path;
    if (target.fromMesh) {
        ok = saveDetailMapTag(target.editing.map(), target.editing.highlight(),
                              target.mesh.landscapeCollection, target.collectionName, error);
        // The written tag's path is found through the codex, so the lookup must come before
        // codexUnloadAll.
        if (ok)
            written = tagFilePath(
                kGroupDetailMap,
                codexGetHeader(codexFindTag(kGroupDetailMap, target.mesh.landscapeCollection))
                    .nameString());
        codexUnloadAll();
    } else {
        // A detail map tag file is written over itself in the current version. The read-back check
        // decodes using the version found in the written header.
        target.header.version = kDetailMapVersion;
        const DetailMap& map = target.editing.map();
        const HighlightTable& highlight = target.editing.highlight();
        const TagReadBack check = [&](const TagHeader& back, const uint8_t* bytes, size_t size) {
            return detailMapDifference(map, highlight, bytes, size, back.version);
        };
        ok = writeTagFileBytes(path, target.header, writeDetailMap(map, highlight), error, check);
    }
    return ok;
}

// Both input files and the image are read before readDmapTarget, so a bad image fails before any
// game folder is loaded.
int dmapImport(const Arguments& arguments) {
    DetailGrid grid;
    int status = 0;
    if (!dmapGrid(arguments, grid, status))
        return status;
    const std::string& path = arguments.operands[0];
    const std::string& in = arguments.operands[1];
    if (const std::string problem = inputFileProblem(path); !problem.empty())
        return failure(problem);
    if (const std::string problem = inputFileProblem(in); !problem.empty())
        return failure(problem);
    Image image;
    std::string error;
    if (!readImageFile(in, image, error))
        return failure(error);
    DmapTarget target;
    if (!readDmapTarget(arguments, path, target))
        return 1;
    DetailChange change;
    bool partial = false;
    // importImage reports through partial that the import went through but not exactly. The
    // warning is printed only after the save has succeeded.
    if (!target.editing.importImage(image, grid, change, partial, error)) {
        // Here the game folder is unloaded directly, because saveDmapTarget, which would unload
        // it, is not reached.
        codexUnloadAll();
        return failure("'" + in + "': " + error);
    }
    std::string written;
    if (!saveDmapTarget(path, target, written, error))
        return failure(error);
    if (partial)
        warning("'" + in + "': the map wasn't 100% perfect, so please carefully check the results");
    reportWritten(arguments, written);
    return 0;
}

// "New Detail Map (Blank)" of the detail map editor: a blank map of the mesh's (or the detail
// map's) size, or with --from-terrain entries 1..16 from the terrain types and every vertex its
// terrain type + 1, as "Automatic Detail Texturing" makes it with its default rows.
int dmapNew(const Arguments& arguments) {
    const std::string& path = arguments.operands[0];
    DmapTarget target;
    if (!readDmapTarget(arguments, path, target))
        return 1;
    // A new map starts from the default highlight colours (the program's res/dtex.act is
    // the program's, and kel-tool changes no file of it).
    const HighlightTable highlight = defaultHighlightTable();
    // --from-terrain reads the mesh's terrain types, so a detail map tag file is refused with a
    // usage error. The game folder is unloaded first.
    if (arguments.has("from-terrain")) {
        if (!target.fromMesh) {
            codexUnloadAll();
            return usageError(arguments, "--from-terrain needs a mesh, whose terrain it reads");
        }
        // Only textures the game folder has are referred to, as the dialog offers them.
        target.editing.newFromTerrain(target.mesh, withFoundTextures(defaultTerrainRows()),
                                      highlight);
    } else {
        // A blank map takes the current map's size. For a mesh without a detail map, that is the
        // mesh's size, set by readDmapTarget.
        const DetailMap& map = target.editing.map();
        target.editing.newBlank(map.width, map.height, highlight);
    }
    std::string written, error;
    if (!saveDmapTarget(path, target, written, error))
        return failure(error);
    reportWritten(arguments, written);
    return 0;
}

// A four-character tag id ("gras"), or "none".
bool parseTextureId(const std::string& text, uint32_t& id) {
    // "none" clears the entry's texture, as Delete does in the palette.
    if (text == "none") {
        id = kNoDetailTexture;
        return true;
    }
    uint32_t group = 0;
    // The "dtex/" prefix lets parseTagName turn the id into a code. Requiring exactly four
    // characters means no shorter id is padded, and the parsed group is thrown away.
    return text.size() == 4 && parseTagName("dtex/" + text, group, id);
}

// The palette edits of the detail map editor: its entry dialog (texture, description,
// highlight colour, scale), Delete in the palette (--texture none) and the "-" and "=" keys, which
// step the scale by one (--scale -1, --scale +1).
int dmapEntry(const Arguments& arguments) {
    const std::string& path = arguments.operands[0];
    long index = 0;
    // ENTRY must be a whole number from 0 to the last palette index. Anything else is a usage
    // error, with exit status 2.
    if (!parseNumber(arguments.operands[1], 0, kDetailPaletteSize - 1, index))
        return usageError(arguments, "the entry must be a number from 0 to " +
                                         std::to_string(kDetailPaletteSize - 1));
    // Every option is validated before readDmapTarget, which for a mesh loads the game folder. So
    // most usage errors leave nothing to unload.
    const bool texture = arguments.has("texture"), description = arguments.has("description"),
               colour = arguments.has("colour"), scale = arguments.has("scale");
    if (!texture && !description && !colour && !scale)
        return usageError(arguments, "give --texture, --description, --colour or --scale");
    // Entry 0 stands for "no detail": only its highlight colour is the user's.
    if (index == 0 && (texture || description || scale))
        return usageError(arguments, "entry 0 is reserved; only its --colour can change");
    uint32_t textureId = 0;
    if (texture && !parseTextureId(arguments.value("texture"), textureId))
        return usageError(arguments, "--texture takes a detail texture's four-character id, "
                                     "or none");
    std::string text;
    if (description) {
        if (!utf8ToGameText(arguments.value("description"), text))
            return usageError(arguments,
                              "the description holds a character the game's character set lacks");
        // The limit is the record's description field less one byte for the terminator. It is
        // measured in game-text bytes, after conversion from UTF-8.
        constexpr size_t kLimit = sizeof(DetailPaletteRecord::description) - 1;
        if (text.size() > kLimit)
            return usageError(arguments, "a description holds at most " + std::to_string(kLimit) +
                                             " characters");
    }
    Rgb rgb{};
    if (colour) {
        const std::string value = arguments.value("colour");
        unsigned r = 0, g = 0, b = 0;
        int used = 0;
        // "#1a2b3c" passes: three pairs are read and %n records 7 used characters. The size test
        // and the used count together refuse any other length or trailing text.
        if (value.size() != 7 ||
            std::sscanf(value.c_str(), "#%2x%2x%2x%n", &r, &g, &b, &used) != 3 || used != 7)
            return usageError(arguments, "--colour takes #rrggbb in hexadecimal");
        rgb = Rgb{uint8_t(r), uint8_t(g), uint8_t(b)};
    }
    DmapTarget target;
    if (!readDmapTarget(arguments, path, target))
        return 1;
    if (!target.exists) {
        codexUnloadAll();
        return failure("'" + path + "': the mesh has no detail map (dmap-new makes one)");
    }
    const DetailPaletteEntry& entry = target.editing.map().palette[size_t(index)];
    long newScale = entry.scale;
    if (scale) {
        const std::string value = arguments.value("scale");
        // A leading '+' or '-' marks a step from the current scale, and the rest must be a number
        // from 0 to 2^20. For example, scale 4 with "-1" gives 3, and with "+300" gives 304, which
        // the range test below then judges.
        const bool step = !value.empty() && (value[0] == '+' || value[0] == '-');
        long number = 0;
        if (!parseNumber(step ? value.substr(1) : value, 0, 1L << 20, number)) {
            codexUnloadAll();
            return usageError(arguments, "--scale takes a number, or +N or -N to step it");
        }
        newScale = step ? entry.scale + (value[0] == '+' ? number : -number) : number;
        // A scale outside the allowed range is a failure with exit status 1, not a usage error,
        // because whether a step lands outside depends on the stored value.
        if (newScale < kDetailScaleMin || newScale > kDetailScaleMax) {
            codexUnloadAll();
            return failure("'" + path + "': entry " + std::to_string(index) + ": the scale " +
                           std::to_string(newScale) + " is outside " +
                           std::to_string(kDetailScaleMin) + " to " +
                           std::to_string(kDetailScaleMax));
        }
    }
    // Fields that were not given are passed back unchanged from the entry and the highlight table,
    // so one setEntry call changes only what was asked for.
    target.editing.setEntry(
        int(index), texture ? textureId : entry.textureId, description ? text : entry.description,
        colour ? rgb : target.editing.highlight()[size_t(index)], int(newScale));
    std::string written, error;
    if (!saveDmapTarget(path, target, written, error))
        return failure(error);
    reportWritten(arguments, written);
    return 0;
}

int dtexList(const Arguments& arguments) {
    const std::string& path = arguments.operands[0];
    // GAMEFOLDER is indexed for the whole listing. Each id's name comes from its detail texture
    // tag header, put through tsvField so a row stays one line.
    if (!loadGameFolder(path))
        return 1;
    std::vector<uint32_t> ids;
    ToolMessage message;
    const bool ok = collectDtexIds(ids, message);
    if (ok)
        for (uint32_t id : ids)
            std::printf("%s\t%s\n", codeText(id).c_str(),
                        tsvField(codexGetHeader(codexFindTag(kGroupDetailTexture, id)).nameString())
                            .c_str());
    // The folder is unloaded before the result is judged, so it is unloaded on both success and
    // failure.
    codexUnloadAll();
    return ok ? 0 : failure(message.text);
}

int buildDtexAddonCommand(const Arguments& arguments) {
    AddonFields fields;
    // A missing --priority falls back to the default priority as text, so the same validation
    // covers both given and default values.
    fields.priority = arguments.value("priority", std::to_string(kDefaultAddonPriority));
    fields.url = arguments.value("url");
    const std::vector<std::string>& positional = arguments.operands;
    fields.name = positional[1];
    // The dialog asks for a url; a script may leave it out, and the archive's field stays empty.
    const std::string url = fields.url;
    // An empty url is replaced by "-" only so that validateAddonFields accepts it. The original
    // url, even when empty, is what buildDtexAddon receives.
    if (url.empty())
        fields.url = "-";
    int priority = 0;
    const std::string invalid = validateAddonFields(fields, priority);
    if (!invalid.empty())
        return usageError(arguments, invalid);
    // The fields are validated before the game folder is loaded, so a bad --priority costs no
    // indexing.
    if (!loadGameFolder(positional[0]))
        return 1;
    std::vector<uint32_t> ids;
    ToolMessage message;
    // The add-on is built only when collecting the ids succeeded. Either step's message is what
    // gets printed.
    bool ok =
        collectDtexIds(ids, message) && buildDtexAddon(ids, fields.name, url, priority, message);
    codexUnloadAll();
    if (!ok)
        return failure(message.text);
    if (!arguments.quiet())
        std::printf("%s\n", message.text.c_str());
    return 0;
}

int convertImages(const Arguments& arguments) {
    const std::string to = arguments.value("to");
    const bool alphaOnly = arguments.has("alpha-only");
    const std::vector<std::string>& positional = arguments.operands;
    // "tif" is accepted as another spelling of tiff. An unknown or missing --to leaves None, which
    // is a usage error.
    const MediaFormat target = to == "png"                   ? MediaFormat::Png
                               : to == "bmp"                 ? MediaFormat::Bmp
                               : to == "tiff" || to == "tif" ? MediaFormat::Tiff
                                                             : MediaFormat::None;
    if (target == MediaFormat::None)
        return usageError(arguments, "--to png, bmp, tiff or tif is needed");
    if (const std::string problem = inputFolderProblem(positional[0]); !problem.empty())
        return failure(problem);
    const ImageConversionResult result = convertImagesRecursive(
        positional[0], target,
        alphaOnly ? ImageConversionMode::AlphaOnly : ImageConversionMode::Full);
    // Each written file is reported, and the summary is printed unless --quiet. Any file that
    // failed makes the exit status 1, with one line giving the count.
    for (const std::string& path : result.written)
        reportWritten(arguments, path);
    if (!arguments.quiet())
        std::printf("%s\n", imageConversionSummary(result).c_str());
    if (!result.failed.empty())
        return failure(std::to_string(result.failed.size()) +
                       " image file(s) could not be converted");
    return 0;
}

} // namespace

// Each record lists name, operands, summary, options, minimum and maximum operand counts, run
// function and optional details, in that order. The operand counts given here are what let every
// run function index its operands without checking their number.
std::vector<Command> editorsCommands() {
    return {
        {"dtex-decode",
         "IN.tag OUT.png",
         "decode a detail texture tag to an image file (.png, .bmp, .tiff or .tif)",
         {kOptionQuiet},
         2,
         2,
         dtexDecode},
        {"dtex-encode",
         "IN.png OUT.tag",
         "encode a 24-bit RGB image whose sides are powers of two as a detail texture tag",
         {kOptionQuiet},
         2,
         2,
         dtexEncode},
        {"export-sound",
         "SOUND.tag FOLDER",
         "write one WAV file per permutation (FOLDER is made)",
         {kOptionQuiet},
         2,
         2,
         exportSound},
        {"export-geometry",
         "GEOMETRY.tag FOLDER",
         "write the LightWave object, and with a game folder its textures (FOLDER is made)",
         {{"game", "GAMEFOLDER", "the game folder whose collection holds the textures"},
          kOptionQuiet},
         2,
         2,
         exportGeometryCommand},
        {"dmap-info",
         "DMAP.tag",
         "print a detail map's size, palette and value counts",
         {kOptionJson},
         1,
         1,
         dmapInfo},
        {"mesh-info",
         "MESH.tag",
         "print a mesh's size, landscape collection, media type and terrain types (with "
         "--json every vertex's type)",
         {kOptionJson},
         1,
         1,
         meshInfo},
        {"dmap-export",
         "MESH-OR-DMAP.tag OUT.png",
         "write a detail map's vertex or triangle detail as an image of 8 x 8 pixels a cell",
         {{"vertex", nullptr, "the vertex detail"},
          {"triangle", nullptr, "the triangle detail"},
          {"game", "GAMEFOLDER", "the game folder of a mesh (else the one holding it)"},
          kOptionQuiet},
         2,
         2,
         dmapExport},
        {"dmap-import",
         "MESH-OR-DMAP.tag IN.png",
         "read vertex or triangle detail from an image into a detail map (a mesh's is saved "
         "in its game folder)",
         {{"vertex", nullptr, "the vertex detail"},
          {"triangle", nullptr, "the triangle detail"},
          {"game", "GAMEFOLDER", "the game folder of a mesh (else the one holding it)"},
          kOptionQuiet},
         2,
         2,
         dmapImport},
        {"dmap-new",
         "MESH-OR-DMAP.tag",
         "a new blank detail map of the same size, as \"New Detail Map (Blank)\" makes it (a "
         "mesh's is saved in its game folder)",
         {{"from-terrain", nullptr,
           "entries 1 to 16 from the terrain types and every vertex its type's entry, as "
           "\"New Detail Map (From Terrain)\" makes it (a mesh only)"},
          {"game", "GAMEFOLDER", "the game folder of a mesh (else the one holding it)"},
          kOptionQuiet},
         1,
         1,
         dmapNew,
         "Entries keep their textures, scales and descriptions; every value becomes 0 (with "
         "--from-terrain, the terrain type + 1 at every vertex). Detail textures the game "
         "folder lacks are left out of the entries. The highlight colours start from the "
         "defaults."},
        {"dmap-entry",
         "MESH-OR-DMAP.tag ENTRY",
         "changes a palette entry (1 to 127; of entry 0 only the colour), as the detail map "
         "editor's entry dialog, the Delete key in its palette and its - and = keys do",
         {{"texture", "ID",
           "the detail texture's four-character id, or none (as Delete clears it)"},
          {"description", "TEXT", "the entry's description, at most 31 characters"},
          {"colour", "#RRGGBB", "the entry's highlight colour"},
          {"scale", "N|+N|-N", "the scale, 1 to 256; +1 and -1 step it as = and - do"},
          {"game", "GAMEFOLDER", "the game folder of a mesh (else the one holding it)"},
          kOptionQuiet},
         2,
         2,
         dmapEntry},
        {"dtex-list",
         "GAMEFOLDER",
         "the names and ids of the detail textures the local detail maps use",
         {},
         1,
         1,
         dtexList},
        {"build-dtex-addon",
         "GAMEFOLDER NAME",
         "an add-on plugin of the detail textures the local detail maps use",
         {{"url", "URL", "the add-on's url"},
          {"priority", "N", "the add-on's priority"},
          kOptionQuiet},
         2,
         2,
         buildDtexAddonCommand},
        {"convert-images",
         "FOLDER",
         "convert every image file below FOLDER; existing files are never replaced",
         {{"to", "png|bmp|tiff", "the format to convert to (tif means tiff)"},
          {"alpha-only", nullptr, "write each image's alpha as greyscale"},
          kOptionQuiet},
         1,
         1,
         convertImages},
    };
}

} // namespace kel::tool
