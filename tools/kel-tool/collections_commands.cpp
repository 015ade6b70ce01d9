// kel-tool commands of the collections: exporting bitmaps and sequence plates, importing
// images as bitmaps, and checking that a collection tag survives a read and a write.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/fileutil.h"
#include "collections/collectionfile.h"
#include "collections/imageimport.h"
#include "collections/plate.h"
#include "tools/kel-tool/command.h"

namespace kel::tool {

namespace {

int failure(const std::string& message) {
    std::fprintf(stderr, "kel-tool: %s\n", message.c_str());
    return 1;
}

// Bitmaps that could not be read load as placeholders; say so, once per collection.
void warnAboutUnreadBitmaps(const std::string& path, const Collection& collection) {
    if (const int unread = collection.unreadBitmapCount())
        std::fprintf(stderr,
                     "kel-tool: warning: '%s': %d %s could not be read; %s shown as "
                     "placeholders and %s bytes are written back unchanged\n",
                     path.c_str(), unread, unread == 1 ? "bitmap" : "bitmaps",
                     unread == 1 ? "it is" : "they are", unread == 1 ? "its" : "their");
}

bool loadCollection(const std::string& path, TagHeader& header, Collection& collection) {
    std::string error;
    if (!readCollectionFile(path, header, collection, error)) {
        failure(error);
        return false;
    }
    warnAboutUnreadBitmaps(path, collection);
    return true;
}

// A bitmap name made safe as a file name: no folder separators, control characters or
// characters other systems refuse, no leading dot; empty when nothing is left.
std::string safeFileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        out += (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c)) ? '_' : char(c);
    while (!out.empty() && (out.front() == '.' || out.front() == ' '))
        out.erase(out.begin());
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(uint8_t(c)));
    return text;
}

int exportBitmaps(int argc, char** argv) {
    std::string format = "png";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--format") && i + 1 < argc)
            format = lower(argv[++i]);
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2 || (format != "png" && format != "bmp" && format != "tiff"))
        return failure("usage: export-bitmaps COLLECTION.tag FOLDER [--format png|bmp|tiff]");
    TagHeader header;
    Collection collection;
    if (!loadCollection(args[0], header, collection))
        return 1;
    const std::string folder = normaliseFolderPath(args[1]);
    if (!makeFolders(folder))
        return failure("'" + folder + "': the folder cannot be created");
    // Names that repeat (without regard to case, for file systems that ignore it) or
    // are empty get the bitmap's index added.
    std::vector<std::string> names;
    std::multiset<std::string> seen;
    for (auto& bitmap : collection.bitmaps) {
        names.push_back(safeFileName(bitmap->name));
        seen.insert(lower(names.back()));
    }
    std::set<std::string> used;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        if (name.empty())
            name = "bitmap " + std::to_string(i);
        else if (seen.count(lower(name)) > 1)
            name += " " + std::to_string(i);
        while (used.count(lower(name)))
            name += "_";
        used.insert(lower(name));
        const Image image = bitmapToImage(collection, *collection.bitmaps[i]);
        std::string error;
        if (!writeImageFile(folder + name + "." + format, image, error))
            return failure(error);
        std::printf("%s\n", (folder + name + "." + format).c_str());
    }
    return 0;
}

int exportPlateCommand(int argc, char** argv) {
    if (argc != 4)
        return failure("usage: export-plate COLLECTION.tag SEQUENCE OUT.png");
    TagHeader header;
    Collection collection;
    if (!loadCollection(argv[1], header, collection))
        return 1;
    const Sequence* sequence = nullptr;
    for (auto& s : collection.sequences)
        if (s->name == argv[2])
            sequence = s.get();
    if (!sequence) {
        char* end = nullptr;
        const long index = std::strtol(argv[2], &end, 10);
        if (end && !*end && index >= 0 && index < collection.sequenceCount())
            sequence = collection.sequences[size_t(index)].get();
    }
    if (!sequence)
        return failure(std::string("no sequence named '") + argv[2] + "'");
    // Frame by frame, the editable views of each (an empty cell is a 0 x 0 bitmap).
    const int views = std::max(1, sequence->editableViews());
    std::vector<const CollectionBitmap*> cells;
    for (const SequenceFrame& frame : sequence->frames)
        for (int v = 0; v < views; ++v)
            cells.push_back(v < int(frame.views.size()) ? frame.views[size_t(v)].bitmap : nullptr);
    std::string error;
    if (!exportPlate(collection, cells, argv[3], false, views, error))
        return failure(error);
    return 0;
}

int importBitmaps(int argc, char** argv) {
    bool replacePalette = false, crop = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--replace-palette"))
            replacePalette = true;
        else if (!std::strcmp(argv[i], "--crop"))
            crop = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() < 2)
        return failure("usage: import-bitmaps COLLECTION.tag IMAGE... [--replace-palette] "
                       "[--crop]");
    TagHeader header;
    Collection collection;
    if (!loadCollection(args[0], header, collection))
        return 1;
    // Every file is checked before any is imported, as the editor does.
    std::vector<MediaFile> files;
    for (size_t i = 1; i < args.size(); ++i) {
        files.emplace_back(args[i]);
        std::string error;
        if (!loadPalettedImage(files.back(), crop, error))
            return failure(error);
    }
    for (MediaFile& file : files) {
        std::string error;
        const CollectionBitmap* bitmap = importBitmap(
            collection, file, nullptr, [&](const std::string&) { return replacePalette; }, error);
        if (!bitmap)
            return failure(error + (replacePalette ? "" : " (--replace-palette replaces it)"));
        std::printf("%d %s\n", collection.indexOf(bitmap), bitmap->name.c_str());
    }
    std::string error;
    if (!writeCollectionFile(args[0], header, collection, error))
        return failure(error);
    return 0;
}

int check(int argc, char** argv) {
    if (argc != 2)
        return failure("usage: check COLLECTION.tag");
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    if (!readTagFileBytes(argv[1], header, payload, error))
        return failure(error);
    Collection collection;
    const std::string name(header.name, strnlen(header.name, sizeof header.name));
    if (!decodeCollection(payload.data(), payload.size(), name, header.userData, true, collection,
                          error))
        return failure(error);
    warnAboutUnreadBitmaps(argv[1], collection);
    std::vector<uint8_t> written;
    if (!encodeCollection(collection, written, error))
        return failure(error);
    std::printf("'%s': %d bitmaps, %d sequences, %d hue changes, %zu bytes\n", name.c_str(),
                collection.bitmapCount(), collection.sequenceCount(), collection.hueChangeCount(),
                payload.size());
    if (written == payload) {
        std::printf("unchanged after a read and a write\n");
        return 0;
    }
    size_t at = 0;
    while (at < written.size() && at < payload.size() && written[at] == payload[at])
        ++at;
    std::printf("changed by a read and a write: first difference at payload byte %zu (%zu -> "
                "%zu bytes)\n",
                at, payload.size(), written.size());
    return failure("the collection does not survive a read and a write unchanged");
}

} // namespace

std::vector<Command> collectionsCommands() {
    return {
        {"export-bitmaps", "COLLECTION.tag FOLDER [--format png|bmp|tiff]: one image per bitmap",
         exportBitmaps},
        {"export-plate", "COLLECTION.tag SEQUENCE OUT.png: the sequence's frames as a plate",
         exportPlateCommand},
        {"import-bitmaps",
         "COLLECTION.tag IMAGE... [--replace-palette] [--crop]: add 8-bit paletted images as "
         "bitmaps",
         importBitmaps},
        {"check", "COLLECTION.tag: read and write in memory; report whether the bytes are kept",
         check},
    };
}

} // namespace kel::tool
