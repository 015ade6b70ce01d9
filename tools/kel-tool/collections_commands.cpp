// kel-tool commands of the collections: exporting bitmaps and sequence plates, importing
// images as bitmaps, checking that a collection tag survives a read and a write, listing
// a collection, the optimisations of the collection editor's "Optimize" page, and the
// sequences and hue changes: a sequence's cells, its bitmaps as files, the drawn palette.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/fileutil.h"
#include "base/wording.h"
#include "collections/bitmapedit.h"
#include "collections/collectionfile.h"
#include "collections/huechange.h"
#include "collections/imageimport.h"
#include "collections/optimize.h"
#include "collections/plate.h"
#include "collections/sequenceanimation.h"
#include "collections/sequenceedit.h"
#include "tagstore/taggroups.h"
#include "tools/kel-tool/command.h"

namespace kel::tool {

namespace {

// Bitmaps that could not be read load as placeholders; say so, once per collection.
void warnAboutUnreadBitmaps(const std::string& path, const Collection& collection) {
    // The if-initialiser binds the count and skips the message when it is zero. The wording then
    // agrees in number: 1 gives "1 bitmap … it is … its", while 3 gives "3 bitmaps … they are …
    // their".
    if (const int unread = collection.unreadBitmapCount())
        std::fprintf(stderr,
                     "kel-tool: warning: '%s': %d %s could not be read; %s shown as "
                     "placeholders and %s bytes are written back unchanged\n",
                     path.c_str(), unread, unread == 1 ? "bitmap" : "bitmaps",
                     unread == 1 ? "it is" : "they are", unread == 1 ? "its" : "their");
}

// Returns false after reporting through failure(); each caller turns false into its own exit
// status. inputFileProblem runs first, so a problem it finds is reported in its own words before
// any read is tried.
bool loadCollection(const std::string& path, TagHeader& header, Collection& collection) {
    if (const std::string problem = inputFileProblem(path); !problem.empty()) {
        failure(problem);
        return false;
    }
    std::string error;
    // readCollectionFile fills header and collection. On failure, error holds its message, which
    // is passed on unchanged.
    if (!readCollectionFile(path, header, collection, error)) {
        failure(error);
        return false;
    }
    // The warning comes only after a successful read, so every command that loads through here
    // warns at most once per file it opens.
    warnAboutUnreadBitmaps(path, collection);
    return true;
}

// Writes the collection over its file (through a temporary file: a failed write keeps
// the old one) and names it unless --quiet; the command's exit status.
int saveCollection(const Arguments& arguments, const std::string& path, TagHeader& header,
                   Collection& collection) {
    std::string error;
    // On failure the error goes to failure(), whose return value becomes the exit status, and the
    // path is not reported as written.
    if (!writeCollectionFile(path, header, collection, error))
        return failure(error);
    reportWritten(arguments, path);
    return 0;
}

// Takes the string by value and lowercases the copy byte by byte. The uint8_t cast keeps bytes
// above 127 from reaching tolower as negative values, which tolower does not accept.
std::string lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(uint8_t(c)));
    return text;
}

// export-bitmaps and export-sequence both use this option; openImageExport reads it, with "png" as
// the default.
const Option kOptionImageFormat = {"format", "png|bmp|tiff",
                                   "the image format (png; tif means tiff)"};

// What an image export works from: the file extension --format names (".png" when it is
// not given; tif means tiff) and the collection of the first operand.
struct ImageExport {
    // Always one of ".png", ".bmp" or ".tiff", lowercase with a leading dot; "tif" never reaches
    // this field because openImageExport maps it to "tiff" first.
    std::string extension;
    // The header and collection as loadCollection read them; the exporters only get the collection
    // as a const reference.
    TagHeader header;
    Collection collection;
};

// Checks --format (a usage error), then loads the collection; -1 when both went well,
// else the command's exit status.
int openImageExport(const Arguments& arguments, ImageExport& out) {
    // Case is ignored. "TIF" lowers to "tif", is mapped to "tiff", and the extension becomes
    // ".tiff". "jpg" is a usage error raised before the collection is opened.
    std::string format = lower(arguments.value("format", "png"));
    if (format == "tif")
        format = "tiff";
    if (format != "png" && format != "bmp" && format != "tiff")
        return usageError(arguments, "the format is png, bmp, tiff or tif");
    out.extension = "." + format;
    // -1 stands for success because every exit status is zero or more, so callers return early on
    // status >= 0. A failed load has already been reported, so only kExitFailure is returned here.
    return loadCollection(arguments.operands[0], out.header, out.collection) ? -1 : kExitFailure;
}

// Makes the folder, exports into it (exportFiles(written, error), false on failure) and
// names each file written; the command's exit status.
template <class ExportFiles>
int exportIntoFolder(const Arguments& arguments, const std::string& folder,
                     ExportFiles exportFiles) {
    // The folder is made before exportFiles runs, and a failure to make it stops the command
    // before any image is written.
    if (const std::string problem = makeOutputFolder(folder); !problem.empty())
        return failure(problem);
    std::vector<std::string> written;
    std::string error;
    // When exportFiles fails, files it may already have put in written are not named, because the
    // reporting loop is never reached.
    if (!exportFiles(written, error))
        return failure(error);
    // Files are named in the order exportFiles listed them, and only after the whole export
    // succeeded.
    for (const std::string& path : written)
        reportWritten(arguments, path);
    return 0;
}

// Operand 0 is the collection and operand 1 the folder. The command entry below gives 2 and 2 as
// this command's operand counts, so args[1] is used without a size check.
int exportBitmaps(const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    ImageExport source;
    // A status of zero or more means a usage error or a failed load that was already reported; -1
    // continues with the loaded collection.
    if (const int status = openImageExport(arguments, source); status >= 0)
        return status;
    const Collection& collection = source.collection;
    // The editor's "By Bitmap Name" export: names made safe, never leaving the folder,
    // and names that meet (also without regard to case) kept apart with " 2", " 3", ...
    return exportIntoFolder(arguments, args[1], [&](auto& written, auto& error) {
        // The lambda captures by reference and runs inside exportIntoFolder after the folder
        // exists, filling written and error for it to report.
        return exportBitmapsToFolder(collection, bitmapOrder(collection), args[1],
                                     ExportNaming::ByBitmapName, "bitmap", false, source.extension,
                                     written, error);
    });
}

// A sequence by name, or else by index; -1 when there is none.
int findSequence(const Collection& collection, const std::string& text) {
    // Names are tried before numbers, so a sequence named "2" wins over the sequence at index 2.
    // Each stored name is compared with text exactly as given, with no conversion or case folding.
    for (int i = 0; i < collection.sequenceCount(); ++i)
        if (collection.sequences[size_t(i)]->name == text)
            return i;
    char* end = nullptr;
    // strtol with end checks that the whole text is a number. "3x" stops at 'x', leaving *end
    // non-zero, so it is refused. strtol also skips leading spaces, so " 3" is taken as 3. Empty
    // text is refused explicitly, because strtol would leave *end at the terminating zero.
    // Negative and out-of-range indexes fall through to -1.
    const long index = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && end && !*end && index >= 0 && index < collection.sequenceCount())
        return int(index);
    return -1;
}

// "no sequence named ..." with the names there are.
std::string noSequenceMessage(const std::string& path, const Collection& collection,
                              const std::string& text) {
    // Names are listed in collection order, each converted from game text to UTF-8 and quoted,
    // joined by ", " as in 'walk', 'run'. With no sequences the text reads "it has none" and
    // leaves out the index hint.
    std::string names;
    for (size_t i = 0; i < collection.sequences.size(); ++i)
        names += (i ? ", '" : "'") + gameTextToUtf8(collection.sequences[i]->name) + "'";
    return "'" + path + "': no sequence named '" + text + "' (" +
           (names.empty() ? std::string("it has none")
                          : "it has " + names + ", or an index from 0") +
           ")";
}

// Operands are the collection, the sequence (a name or an index) and the output file. Each is
// checked in that order, so an unknown sequence is reported before any problem with the output
// path.
int exportPlateCommand(const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    TagHeader header;
    Collection collection;
    if (!loadCollection(args[0], header, collection))
        return 1;
    const int index = findSequence(collection, args[1]);
    if (index < 0)
        return failure(noSequenceMessage(args[0], collection, args[1]));
    // outputFolderProblem is checked before the plate is drawn, so a problem with where the file
    // goes stops the command before any work is done.
    if (const std::string problem = outputFolderProblem(args[2]); !problem.empty())
        return failure(problem);
    // Frame by frame, the edited views of each (an empty cell is a 0 x 0 bitmap).
    std::string error;
    if (!exportSequencePlate(collection, *collection.sequences[size_t(index)], args[2], false,
                             error))
        return failure(error);
    // args[2] is named only after exportSequencePlate reported success.
    reportWritten(arguments, args[2]);
    return 0;
}

// The flags are read before anything is loaded, so --dither without --convert is a usage error
// even when the collection cannot be opened.
int importBitmaps(const Arguments& arguments) {
    const bool replacePalette = arguments.has("replace-palette"), crop = arguments.has("crop");
    const bool convert = arguments.has("convert"), dither = arguments.has("dither");
    if (dither && !convert)
        return usageError(arguments, "--dither goes with --convert");
    const std::vector<std::string>& args = arguments.operands;
    TagHeader header;
    Collection collection;
    if (!loadCollection(args[0], header, collection))
        return 1;
    // As the editor does: the good files are added, each file left out is named with its
    // reason, and leaving one out makes the command fail (after saving the others).
    // --convert is the editor's "Convert to the Collection's Colours" for true-colour files.
    std::vector<std::string> paths, notAdded;
    // Every operand after the collection is checked first. Those inputFileProblem objects to go
    // straight into notAdded with its message and never reach the importer.
    for (size_t i = 1; i < args.size(); ++i) {
        if (const std::string problem = inputFileProblem(args[i]); !problem.empty())
            notAdded.push_back(problem);
        else
            paths.push_back(args[i]);
    }
    std::vector<CollectionBitmap*> added;
    std::vector<std::string> skipped;
    std::string error;
    // Copied so that the lambda below can capture it by value; the lambda answers the same for
    // every file, whatever path it is asked about.
    const bool palette = replacePalette;
    // Left empty without --convert. With --convert, every true-colour question gets the same
    // answer whatever the file or use: ConvertDithered with --dither, else Convert.
    TrueColourQuestion askTrueColour;
    if (convert)
        askTrueColour = [dither](const std::string&, TrueColourUse) {
            return dither ? TrueColourAnswer::ConvertDithered : TrueColourAnswer::Convert;
        };
    // importBitmapFiles runs only when some path passed the check. A false return ends the command
    // only when nothing was skipped; then error says why and nothing is saved. If files were
    // skipped, a false return falls through, so the added bitmaps are still saved and the skipped
    // files listed.
    if (!paths.empty() &&
        !importBitmapFiles(
            collection, paths, crop, false, [palette](const std::string&) { return palette; },
            added, skipped, error, askTrueColour) &&
        skipped.empty())
        return failure(error);
    // A hint is chosen by searching each skip line. A line containing "color table" without
    // --replace-palette gets the --replace-palette hint. Because that test comes first, a line
    // naming both problems gets only that hint.
    for (const std::string& line : skipped) {
        const char* hint = !replacePalette && line.find("color table") != std::string::npos
                               ? " (--replace-palette replaces it)"
                           : !convert && line.find("not 8-bit paletted") != std::string::npos
                               ? " (--convert converts it to the collection's colours)"
                               : "";
        notAdded.push_back(line + hint);
    }
    // Each added bitmap prints as its index in the collection, a tab, and its name through
    // tsvField. These lines go to standard output, apart from the messages on standard error.
    if (!arguments.quiet())
        for (const CollectionBitmap* bitmap : added)
            std::printf("%d %s\n", collection.indexOf(bitmap), tsvField(bitmap->name).c_str());
    // The collection is saved only when something was added, so the file stays untouched when
    // every image was refused. A failed save returns its own status before the refusals are
    // listed.
    if (!added.empty()) {
        if (const int status = saveCollection(arguments, args[0], header, collection); status != 0)
            return status;
    }
    if (notAdded.empty())
        return 0;
    // line is a copy, so replacing its newlines leaves notAdded unchanged, and each refusal stays
    // on one output line.
    for (std::string line : notAdded) {
        std::replace(line.begin(), line.end(), '\n', ' '); // one line per file
        failure("not added: " + line);
    }
    // The total counts every operand after the collection, including files refused before the
    // import. For example, three images with one refused give "added 2 of " followed by
    // countText's wording for 3 files.
    return failure("added " + std::to_string(added.size()) + " of " +
                   countText(args.size() - 1, "file", "files"));
}

// Reads the raw payload instead of going through loadCollection, so the exact stored bytes are at
// hand to compare with a fresh encoding.
int check(const Arguments& arguments) {
    const std::string& path = arguments.operands[0];
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    if (const std::string problem = inputFileProblem(path); !problem.empty())
        return failure(problem);
    if (!readTagFileBytes(path, header, payload, error))
        return failure(error);
    // Only collection tags are decoded; a tag of any other group is refused with its group code
    // shown through codeText.
    if (header.group != kGroupCollection)
        return failure("'" + path + "': not a collection (a '" + codeText(header.group) + "' tag)");
    Collection collection;
    // header.name is a fixed-size array that need not end in a zero byte; strnlen limits the copy
    // to sizeof header.name.
    const std::string name(header.name, strnlen(header.name, sizeof header.name));
    if (!decodeCollection(payload.data(), payload.size(), name, header.userData, true, collection,
                          error))
        return failure(error);
    warnAboutUnreadBitmaps(path, collection);
    // The collection is encoded only in memory; check never writes a file.
    std::vector<uint8_t> written;
    if (!encodeCollection(collection, written, error))
        return failure(error);
    // at stops at the first differing byte or at the shorter length. For example, 100 stored bytes
    // against 104 written, equal for all 100, give at = 100 even though the vectors differ.
    size_t at = 0;
    while (at < written.size() && at < payload.size() && written[at] == payload[at])
        ++at;
    // The JSON form adds firstDifference and bytesWritten only when the bytes differ. Both forms
    // print their full report before failing.
    if (arguments.json()) {
        std::printf("{\n  \"name\": %s,\n  \"bitmaps\": %d,\n  \"sequences\": %d,\n  "
                    "\"hueChanges\": %d,\n  \"bytes\": %zu,\n  \"unchanged\": %s",
                    jsonString(name).c_str(), collection.bitmapCount(), collection.sequenceCount(),
                    collection.hueChangeCount(), payload.size(),
                    written == payload ? "true" : "false");
        if (written != payload)
            std::printf(",\n  \"firstDifference\": %zu,\n  \"bytesWritten\": %zu", at,
                        written.size());
        std::printf("\n}\n");
        return written == payload
                   ? 0
                   : failure("the collection does not survive a read and a write unchanged");
    }
    // The text form names the collection in UTF-8 and gives four counts, with countText choosing
    // singular or plural.
    std::printf(
        "'%s': %s, %s, %s, %s\n", gameTextToUtf8(name).c_str(),
        countText(uint64_t(collection.bitmapCount()), "bitmap", "bitmaps").c_str(),
        countText(uint64_t(collection.sequenceCount()), "sequence", "sequences").c_str(),
        countText(uint64_t(collection.hueChangeCount()), "hue change", "hue changes").c_str(),
        countText(payload.size(), "byte", "bytes").c_str());
    if (written == payload) {
        std::printf("unchanged after a read and a write\n");
        return 0;
    }
    std::printf("changed by a read and a write: first difference at payload byte %zu (%zu -> "
                "%zu bytes)\n",
                at, payload.size(), written.size());
    return failure("the collection does not survive a read and a write unchanged");
}

// Indexed by bit positions 0 to 5 of usageFlags in collectionInfo; the colour-map bit is handled
// separately there.
const char* const kUsageNames[] = {
    "Textures", "Monsters", "Projectiles", "Scenery", "Atmospheric Effects", "Interfaces"};

// True colour takes precedence over the 16-bit flag, and any other bitmap counts as 8 bits. Only
// the JSON uses this number; the text form prints bitmapBitsText.
int bitsOf(const CollectionBitmap& bitmap) {
    return bitmap.isTrueColour() ? 32 : (bitmap.flags & kBitmap16Bit) ? 16 : 8;
}

int collectionInfo(const Arguments& arguments) {
    const bool json = arguments.json();
    const std::vector<std::string>& args = arguments.operands;
    TagHeader header;
    Collection collection;
    if (!loadCollection(args[0], header, collection))
        return 1;
    // Called before the listing reads each bitmap's used field for the used/unused column.
    collection.markUsedBitmaps();
    int shadows = 0;
    // shadows counts the bitmaps isShadowBitmap accepts, and bitmaps counts the rest. For example,
    // 10 bitmaps with 3 shadows report 7 and 3.
    for (const auto& bitmap : collection.bitmaps)
        shadows += isShadowBitmap(*bitmap);
    const int bitmaps = collection.bitmapCount() - shadows;
    std::vector<std::string> usage;
    // Bits 0 to 5 map to kUsageNames in order, so usageFlags 0x5 gives Textures and Scenery.
    // kUsageColorMap is tested apart and appended last.
    for (int bit = 0; bit < 6; ++bit)
        if (collection.usageFlags & (1u << bit))
            usage.push_back(kUsageNames[bit]);
    if (collection.usageFlags & kUsageColorMap)
        usage.push_back("Color Map");
    // The text form writes one tab-separated line per field. The usage line holds the flags in hex
    // followed by each usage name.
    if (!json) {
        std::printf("name\t%s\n", tsvField(collection.name).c_str());
        std::printf("id\t%s\n", tagCodeString(header.subgroupId).c_str());
        std::printf("flags\t0x%08X\n", collection.flags);
        std::printf("usage\t0x%08X", collection.usageFlags);
        for (const std::string& name : usage)
            std::printf("\t%s", name.c_str());
        // The leading \n ends the usage line, which was printed without one so the names could
        // follow on it.
        std::printf("\n%s\n%s\n", bitmapCountLabel(bitmaps, false).c_str(),
                    bitmapCountLabel(shadows, true).c_str());
        std::printf("hue changes\t%d\nsequences\t%d\n", collection.hueChangeCount(),
                    collection.sequenceCount());
        // One line per bitmap in index order. Shadows are listed among the others, told apart by
        // the second column.
        for (int i = 0; i < collection.bitmapCount(); ++i) {
            const CollectionBitmap& b = *collection.bitmaps[size_t(i)];
            std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\n", i, isShadowBitmap(b) ? "shadow" : "bitmap",
                        tsvField(b.name).c_str(), bitmapDimensionsText(b).c_str(),
                        bitmapFormatText(b), bitmapBitsText(b).c_str(), b.used ? "used" : "unused");
        }
        return 0;
    }
    // The JSON form is built into one string and written with a single fputs. flags and usageFlags
    // are decimal here, not hex.
    std::string out = "{\n  \"name\": " + jsonString(collection.name) +
                      ",\n  \"id\": " + jsonString(tagCodeString(header.subgroupId)) +
                      ",\n  \"flags\": " + std::to_string(collection.flags) +
                      ",\n  \"usageFlags\": " + std::to_string(collection.usageFlags) +
                      ",\n  \"usage\": [";
    for (size_t i = 0; i < usage.size(); ++i)
        out += (i ? ", " : "") + jsonString(usage[i]);
    out += "],\n  \"counts\": {\"bitmaps\": " + std::to_string(bitmaps) +
           ", \"shadows\": " + std::to_string(shadows) +
           ", \"hueChanges\": " + std::to_string(collection.hueChangeCount()) +
           ", \"sequences\": " + std::to_string(collection.sequenceCount()) +
           "},\n  \"palette\": [";
    // The palette is 256 RGB triples, entry i starting at byte i * 3. The 32-byte buffer holds the
    // longest entry, ", [255, 255, 255]", with room to spare.
    for (int i = 0; i < 256; ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%s[%d, %d, %d]", i ? ", " : "",
                      collection.palette[size_t(i) * 3], collection.palette[size_t(i) * 3 + 1],
                      collection.palette[size_t(i) * 3 + 2]);
        out += entry;
    }
    // Each bitmap object is on its own line. Joining with "," before every entry after the first
    // keeps the array free of a trailing comma.
    out += "],\n  \"bitmaps\": [";
    for (int i = 0; i < collection.bitmapCount(); ++i) {
        const CollectionBitmap& b = *collection.bitmaps[size_t(i)];
        out += std::string(i ? "," : "") + "\n    {\"index\": " + std::to_string(i) +
               ", \"name\": " + jsonString(b.name) +
               ", \"kind\": " + (isShadowBitmap(b) ? "\"shadow\"" : "\"bitmap\"") +
               ", \"width\": " + std::to_string(b.width) +
               ", \"height\": " + std::to_string(b.height) + ", \"format\": \"" +
               bitmapFormatText(b) + "\", \"bits\": " + std::to_string(bitsOf(b)) +
               ", \"flags\": " + std::to_string(b.flags) +
               ", \"used\": " + (b.used ? "true" : "false") + "}";
    }
    out += "\n  ],\n  \"hueChanges\": [";
    // Hue changes are given only by name, through nameString().
    for (int i = 0; i < collection.hueChangeCount(); ++i)
        out += (i ? ", " : "") + jsonString(collection.hueChanges[size_t(i)]->nameString());
    out += "],\n  \"sequences\": [";
    // Each sequence gives only its name, frame count and stored viewCount here; sequence-info has
    // the details.
    for (int i = 0; i < collection.sequenceCount(); ++i) {
        const Sequence& s = *collection.sequences[size_t(i)];
        out += std::string(i ? "," : "") + "\n    {\"name\": " + jsonString(s.name) +
               ", \"frames\": " + std::to_string(s.frames.size()) +
               ", \"views\": " + std::to_string(s.header.viewCount) + "}";
    }
    out += "\n  ]\n}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

int optimize(const Arguments& arguments) {
    const bool dryRun = arguments.has("dry-run");
    // The bools add as 0 or 1, so commands counts how many of the three flags were given; anything
    // other than exactly one is a usage error.
    const int commands =
        arguments.has("merge") + arguments.has("delete-unused") + arguments.has("crop-all");
    // The choice is made before the count is checked, falling back to CropAll, but it is used only
    // after the check has passed.
    const OptimizeCommand command = arguments.has("merge")           ? OptimizeCommand::Merge
                                    : arguments.has("delete-unused") ? OptimizeCommand::DeleteUnused
                                                                     : OptimizeCommand::CropAll;
    const std::vector<std::string>& args = arguments.operands;
    if (commands != 1)
        return usageError(arguments, "give one of --merge, --delete-unused and --crop-all");
    TagHeader header;
    Collection collection;
    if (!loadCollection(args[0], header, collection))
        return 1;
    // The editor refuses colour maps; so does the command that changes them.
    if (collection.usageFlags & kUsageColorMap)
        return failure("'" + args[0] +
                       "': the collection is a color map, which is not supported "
                       "for editing");
    // Warnings go to standard error before the changes are listed on standard output.
    for (const std::string& warning : optimizeWarnings(collection, command))
        std::fprintf(stderr, "kel-tool: warning: %s\n", warning.c_str());
    // The third argument is false under --dry-run. The changes are listed from the result either
    // way.
    const OptimizeResult result = optimizeCollection(collection, command, !dryRun);
    // One tab-separated line per change, for example "crop\t4\tname\t64 x 64 -> 40 x 32 at 12, 16"
    // for a crop.
    for (const OptimizeChange& change : result.changes) {
        switch (change.kind) {
        case OptimizeChange::Kind::Deleted:
            std::printf("delete\t%d\t%s\n", change.index, tsvField(change.name).c_str());
            break;
        case OptimizeChange::Kind::MergedInto:
            std::printf("merge\t%d\t%s\tinto %d\n", change.index, tsvField(change.name).c_str(),
                        change.target);
            break;
        case OptimizeChange::Kind::Cropped:
            std::printf("crop\t%d\t%s\t%d x %d -> %d x %d at %d, %d\n", change.index,
                        tsvField(change.name).c_str(), change.oldWidth, change.oldHeight,
                        change.box.width, change.box.height, change.box.left, change.box.top);
            break;
        }
    }
    std::printf("%s\n", result.report().c_str());
    // A dry run returns before any save, even when changes were listed.
    if (dryRun) {
        std::printf("dry run: the file is unchanged\n");
        return 0;
    }
    if (!result.changesCollection())
        return 0; // nothing to write: the file stays as it was, byte for byte
    // Reached only when the result reports a change and this is not a dry run.
    return saveCollection(arguments, args[0], header, collection);
}

int runtimeSizeCommand(const Arguments& arguments) {
    const std::string& path = arguments.operands[0];
    TagHeader header;
    Collection collection;
    if (!loadCollection(path, header, collection))
        return 1;
    // The pixel totals are cast to unsigned long long to match %llu, whatever their declared type.
    const RuntimeSize size = runtimeSize(collection);
    std::printf("%spixels\t%llu\npower-of-two pixels\t%llu\n", size.text().c_str(),
                static_cast<unsigned long long>(size.pixels),
                static_cast<unsigned long long>(size.powerOfTwoPixels));
    return 0;
}

// A 16.16 value as the exact decimal number it stands for: 1/65536 is 0.0000152587890625,
// so every such value has at most 16 decimals ("20", "-10.5", "0.0000152587890625").
std::string fixedText(int32_t value) {
    // The magnitude is taken in 64 bits because negating INT32_MIN in 32 bits overflows. For
    // example, -10.5 is stored as -688128; its magnitude is 688128, whose integer part 688128 >>
    // 16 is 10.
    const uint64_t magnitude = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
    std::string text = (value < 0 ? "-" : "") + std::to_string(magnitude >> 16);
    // The low 16 bits times 152587890625 (10^16 / 65536) give the fraction in units of 10^-16. For
    // -10.5 the low bits are 0x8000, which gives 5000000000000000, so the text is "-10.5". The
    // largest value, 65535 times that factor, is below 10^16, so 16 zero-padded digits always
    // suffice. A zero fraction adds no decimals.
    if (const uint64_t fraction = (magnitude & 0xFFFF) * 152587890625ull) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%016llu", static_cast<unsigned long long>(fraction));
        std::string decimals = digits;
        // A non-zero fraction has a non-zero digit, so find_last_not_of never returns npos here;
        // only the trailing zeros are cut.
        decimals.erase(decimals.find_last_not_of('0') + 1);
        text += "." + decimals;
    }
    return text;
}

// A negative indexOf result prints as "-" in the text form.
std::string bitmapIndexText(const Collection& collection, const CollectionBitmap* bitmap) {
    const int index = collection.indexOf(bitmap);
    return index < 0 ? "-" : std::to_string(index);
}

// The JSON counterpart of bitmapIndexText: a negative index becomes null instead of "-".
std::string bitmapIndexJson(const Collection& collection, const CollectionBitmap* bitmap) {
    const int index = collection.indexOf(bitmap);
    return index < 0 ? "null" : std::to_string(index);
}

// A sound id as its four stored bytes (codeText: printable ASCII as it is, every other
// byte and the backslash as \xNN), so that distinct ids print distinctly; the sequence
// window's field would show 00 00 00 01 and four spaces alike, as nothing.
std::string soundText(uint32_t id) {
    // codeText of four bytes is at least four characters, so the single "-" cannot be mistaken for
    // a real id.
    return id == kNoSoundTag ? std::string("-") : codeText(id);
}

// codeText output may contain \xNN escapes; jsonUtf8String quotes that text for JSON.
std::string soundJson(uint32_t id) {
    return id == kNoSoundTag ? "null" : jsonUtf8String(codeText(id));
}

// A mode transferModeChoice does not recognise (negative) prints as "unknown"; the numeric mode is
// still printed beside it by the callers.
const char* transferModeName(uint16_t mode) {
    const int choice = transferModeChoice(mode);
    return choice < 0 ? "unknown" : kTransferModeChoices[choice].label;
}

// One sequence as text: the header's fields, then one line per frame shadow and per view.
void printSequence(const Collection& collection, int index) {
    const Sequence& s = *collection.sequences[size_t(index)];
    const SequenceHeader& h = s.header;
    std::printf("sequence\t%d\t%s\n", index, tsvField(s.name).c_str());
    // Flag names are appended, tab-separated, only when their bit is set. The full hex value is
    // printed either way, so unnamed bits are still visible.
    std::printf("flags\t0x%08X%s%s\n", h.flags,
                (h.flags & kSequenceMirroring) ? "\tUse Mirroring" : "",
                (h.flags & kSequenceNoRotation) ? "\tNo Rotation" : "");
    // Both the stored view count and the number of edited views are printed; they can differ.
    std::printf("frames\t%zu\nviews\t%d\tedited %d\n", s.frames.size(), h.viewCount,
                s.editableViews());
    std::printf("ticks per frame\t%d\nkey frame\t%d\nloop frame\t%d\n", h.ticksPerFrame, h.keyFrame,
                h.loopFrame);
    std::printf("transfer\t%s\t%d\tperiod %d\n", transferModeName(h.transferMode), h.transferMode,
                h.transferPeriod);
    std::printf("sounds\tfirst %s\tkey %s\tlast %s\n", soundText(h.firstSound).c_str(),
                soundText(h.keySound).c_str(), soundText(h.lastSound).c_str());
    // The selection box goes through fixedText, so a halfWidth of 1310720 prints as "20".
    std::printf("selection box\thalf-width %s\tlower %s\tupper %s\n",
                fixedText(h.halfWidth).c_str(), fixedText(h.lowerEdge).c_str(),
                fixedText(h.upperEdge).c_str());
    const SequenceExtents& e = s.extents;
    std::printf("extents\treg y %d\treg x %d\tright %d\tbottom %d\n", e.maxRegY, e.maxRegX,
                e.maxRight, e.maxBottom);
    // These two comment lines describe the shadow rows and view rows below. Both kinds start with
    // the frame number, and the second column, "shadow" or a view number, tells them apart.
    std::printf("# frame\tshadow\tbitmap\tflags\toffset x\toffset y (16.16, 13107 a pixel)\n");
    std::printf("# frame\tview\tbitmap\treg x\treg y\tkey x\tkey y\tflags\tmirror of\n");
    for (size_t f = 0; f < s.frames.size(); ++f) {
        const SequenceFrame& frame = s.frames[f];
        std::printf("%zu\tshadow\t%s\t0x%X\t%d\t%d\n", f,
                    bitmapIndexText(collection, frame.shadow.bitmap).c_str(),
                    frame.shadow.record.flags, frame.shadow.record.offsetX,
                    frame.shadow.record.offsetY);
        for (size_t v = 0; v < frame.views.size(); ++v) {
            const FrameView& view = frame.views[v];
            // mirrorSource gives the view this one copies, or a negative value when there is none,
            // printed as "-".
            const int source = mirrorSource(s, int(v));
            // to_string(source).c_str() points into a temporary that lives until the end of the
            // full printf expression, so the pointer is valid during the call.
            std::printf("%zu\t%zu\t%s\t%d\t%d\t%d\t%d\t0x%X\t%s\n", f, v,
                        bitmapIndexText(collection, view.bitmap).c_str(), view.record.regX,
                        view.record.regY, view.record.keyX, view.record.keyY, view.record.flags,
                        source < 0 ? "-" : std::to_string(source).c_str());
        }
    }
}

// Values stay raw here: the selection box and the shadow offsets are the stored 16.16 integers,
// unlike the text form. The object is indented four spaces and ends with "]}" and no newline, for
// sequenceInfo to join.
std::string sequenceJson(const Collection& collection, int index) {
    const Sequence& s = *collection.sequences[size_t(index)];
    const SequenceHeader& h = s.header;
    const SequenceExtents& e = s.extents;
    std::string out =
        "    {\"index\": " + std::to_string(index) + ", \"name\": " + jsonString(s.name) +
        ", \"flags\": " + std::to_string(h.flags) +
        ", \"mirroring\": " + ((h.flags & kSequenceMirroring) ? "true" : "false") +
        ", \"noRotation\": " + ((h.flags & kSequenceNoRotation) ? "true" : "false") +
        ", \"frameCount\": " + std::to_string(s.frames.size()) +
        ", \"viewCount\": " + std::to_string(h.viewCount) +
        ", \"editableViews\": " + std::to_string(s.editableViews()) +
        ", \"ticksPerFrame\": " + std::to_string(h.ticksPerFrame) +
        ", \"keyFrame\": " + std::to_string(h.keyFrame) +
        ", \"loopFrame\": " + std::to_string(h.loopFrame) +
        ", \"transferMode\": " + std::to_string(h.transferMode) +
        ", \"transferModeName\": " + jsonString(transferModeName(h.transferMode)) +
        ", \"transferPeriod\": " + std::to_string(h.transferPeriod) +
        ", \"firstSound\": " + soundJson(h.firstSound) +
        ", \"keySound\": " + soundJson(h.keySound) + ", \"lastSound\": " + soundJson(h.lastSound) +
        ",\n     \"selectionBox\": {\"halfWidth\": " + std::to_string(h.halfWidth) +
        ", \"lower\": " + std::to_string(h.lowerEdge) +
        ", \"upper\": " + std::to_string(h.upperEdge) +
        "}, \"extents\": {\"maxRegY\": " + std::to_string(e.maxRegY) +
        ", \"maxRegX\": " + std::to_string(e.maxRegX) +
        ", \"maxRight\": " + std::to_string(e.maxRight) +
        ", \"maxBottom\": " + std::to_string(e.maxBottom) + "},\n     \"frames\": [";
    // Each frame holds its shadow object and its views array. Missing bitmaps show as null through
    // bitmapIndexJson.
    for (size_t f = 0; f < s.frames.size(); ++f) {
        const SequenceFrame& frame = s.frames[f];
        const FrameShadowRecord& shadow = frame.shadow.record;
        out += std::string(f ? "," : "") + "\n      {\"frame\": " + std::to_string(f) +
               ", \"shadow\": {\"bitmap\": " + bitmapIndexJson(collection, frame.shadow.bitmap) +
               ", \"flags\": " + std::to_string(shadow.flags) +
               ", \"offsetX\": " + std::to_string(shadow.offsetX) +
               ", \"offsetY\": " + std::to_string(shadow.offsetY) + "}, \"views\": [";
        for (size_t v = 0; v < frame.views.size(); ++v) {
            const FrameView& view = frame.views[v];
            const int source = mirrorSource(s, int(v));
            out += std::string(v ? "," : "") + "\n        {\"view\": " + std::to_string(v) +
                   ", \"bitmap\": " + bitmapIndexJson(collection, view.bitmap) +
                   ", \"regX\": " + std::to_string(view.record.regX) +
                   ", \"regY\": " + std::to_string(view.record.regY) +
                   ", \"keyX\": " + std::to_string(view.record.keyX) +
                   ", \"keyY\": " + std::to_string(view.record.keyY) +
                   ", \"flags\": " + std::to_string(view.record.flags) +
                   ", \"mirrorOf\": " + (source < 0 ? "null" : std::to_string(source)) + "}";
        }
        out += "]}";
    }
    return out + "]}";
}

int sequenceInfo(const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    TagHeader header;
    Collection collection;
    if (!loadCollection(args[0], header, collection))
        return 1;
    std::vector<int> shown;
    // Two operands pick one sequence by name or index. One operand lists all sequences in index
    // order, including none for a collection without sequences.
    if (args.size() == 2) {
        const int index = findSequence(collection, args[1]);
        if (index < 0)
            return failure(noSequenceMessage(args[0], collection, args[1]));
        shown.push_back(index);
    } else {
        for (int i = 0; i < collection.sequenceCount(); ++i)
            shown.push_back(i);
    }
    if (!arguments.json()) {
        // A blank line separates consecutive sequences in the text form.
        for (size_t k = 0; k < shown.size(); ++k) {
            if (k)
                std::printf("\n");
            printSequence(collection, shown[k]);
        }
        return 0;
    }
    // Each sequence is joined with "," and a newline before all but the first, then the array and
    // object are closed.
    std::string out = "{\n  \"sequences\": [";
    for (size_t k = 0; k < shown.size(); ++k)
        out += std::string(k ? "," : "") + "\n" + sequenceJson(collection, shown[k]);
    out += "\n  ]\n}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// --gif FILE: one view's frames as an animated GIF.
int exportSequenceGif(const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    const std::string path = arguments.value("gif");
    // With --gif there must be exactly two operands; the folder form takes three.
    if (args.size() != 2)
        return usageError(arguments, "with --gif the animation is written to its FILE: give "
                                     "COLLECTION SEQUENCE without FOLDER");
    // These options belong to the folder form, so they are refused here before anything is loaded.
    if (arguments.has("format") || arguments.has("alpha"))
        return usageError(arguments, "--format and --alpha go with FOLDER, not with --gif");
    if (path.empty())
        return usageError(arguments, "--gif needs a file name");
    // view defaults to 0 when --view is absent. The only check here is the range 0 to 65535.
    long view = 0;
    if (arguments.has("view") && !parseNumber(arguments.value("view"), 0, 65535, view))
        return usageError(arguments, "the view is a whole number from 0");
    TagHeader header;
    Collection collection;
    if (!loadCollection(args[0], header, collection))
        return kExitFailure;
    const int index = findSequence(collection, args[1]);
    if (index < 0)
        return failure(noSequenceMessage(args[0], collection, args[1]));
    // The GIF's path is checked before the animation is built, so a bad destination stops the
    // command before that work.
    if (const std::string problem = outputFolderProblem(path); !problem.empty())
        return failure(problem);
    const Sequence& sequence = *collection.sequences[size_t(index)];
    SequenceAnimation animation;
    std::string error;
    // The builder's error is prefixed with the collection path and the sequence's UTF-8 name.
    if (!buildSequenceAnimation(collection, index, int(view), arguments.has("shadow"), animation,
                                error))
        return failure("'" + args[0] + "': sequence '" + gameTextToUtf8(sequence.name) +
                       "': " + error);
    // Starts true; the writer is given its address to report whether the colours were kept
    // exactly. The note about reduction depends on it.
    bool exact = true;
    if (!writeGifAnimationFile(path, animation.gif, error, &exact))
        return failure(error);
    if (!arguments.quiet()) {
        // Only the first byte of the loop note is lowercased before note() prints it. Both notes
        // are skipped under --quiet.
        if (std::string loop = animationLoopNote(sequence); !loop.empty()) {
            loop[0] = char(std::tolower(uint8_t(loop[0])));
            note(loop);
        }
        if (!exact)
            note("the animation has more than 255 colours; they were reduced to 255");
    }
    reportWritten(arguments, path);
    return kExitOk;
}

int exportSequence(const Arguments& arguments) {
    // --gif is routed before any other check, so its own operand and option rules apply. Without
    // it, --view and --shadow are refused.
    if (arguments.has("gif"))
        return exportSequenceGif(arguments);
    if (arguments.has("view") || arguments.has("shadow"))
        return usageError(arguments, "--view and --shadow go with --gif");
    const std::vector<std::string>& args = arguments.operands;
    // The command entry allows two or three operands, but the folder form needs all three.
    if (args.size() != 3)
        return usageError(arguments, "missing operands (COLLECTION SEQUENCE FOLDER)");
    ImageExport source;
    if (const int status = openImageExport(arguments, source); status >= 0)
        return status;
    const Collection& collection = source.collection;
    const std::string& extension = source.extension;
    const int index = findSequence(collection, args[1]);
    if (index < 0)
        return failure(noSequenceMessage(args[0], collection, args[1]));
    const Sequence& sequence = *collection.sequences[size_t(index)];
    const bool alpha = arguments.has("alpha");
    // Checked before exportIntoFolder makes the folder, so a sequence with nothing to export
    // leaves no empty folder behind.
    if (sequenceExportFiles(sequence, alpha, extension).empty())
        return failure("'" + args[0] + "': sequence '" + gameTextToUtf8(sequence.name) +
                       "' shows no bitmap; there is nothing to export");
    return exportIntoFolder(arguments, args[2], [&](auto& written, auto& error) {
        return exportSequenceBitmaps(collection, sequence, args[2], alpha, extension, written,
                                     error);
    });
}

// The palette as drawn (enabled hue changes applied): entry i at (i mod 16, i div 16).
int huePreview(const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    TagHeader header;
    Collection collection;
    if (!loadCollection(args[0], header, collection))
        return 1;
    if (const std::string problem = outputFolderProblem(args[1]); !problem.empty())
        return failure(problem);
    // The 768 bytes are 256 RGB triples copied in order into the 16 x 16 RGB image, so entry 37
    // lands at (5, 2).
    const std::array<uint8_t, 768> palette = previewPalette(collection);
    Image swatch = Image::make(16, 16, PixelFormat::Rgb);
    std::copy(palette.begin(), palette.end(), swatch.pixels.begin());
    std::string error;
    if (!writeImageFile(args[1], swatch, error))
        return failure(error);
    // A hue change counts as applied when tail[0] is 1. The count only feeds the printed line, not
    // the image.
    int applied = 0;
    for (const auto& hue : collection.hueChanges)
        applied += hue->tail[0] == 1;
    if (!arguments.quiet())
        std::printf("hue changes applied\t%d of %d\n", applied, collection.hueChangeCount());
    reportWritten(arguments, args[1]);
    return 0;
}

} // namespace

std::vector<Command> collectionsCommands() {
    // Each entry gives the name, the operand synopsis, a one-line summary, the options, two
    // operand counts, the handler and, for some commands, a longer text. import-bitmaps has -1 as
    // its second count, where every other entry has a number.
    return {
        {"export-bitmaps",
         "COLLECTION.tag FOLDER",
         "one image per bitmap (FOLDER is made)",
         {kOptionImageFormat, kOptionQuiet},
         2,
         2,
         exportBitmaps},
        {"export-plate",
         "COLLECTION.tag SEQUENCE OUT.png",
         "the sequence's frames as a plate (SEQUENCE: a name or an index)",
         {kOptionQuiet},
         3,
         3,
         exportPlateCommand},
        {"import-bitmaps",
         "COLLECTION.tag IMAGE...",
         "add 8-bit paletted images as bitmaps (true-colour ones with --convert)",
         {{"replace-palette", nullptr, "take the image's palette when it differs"},
          {"crop", nullptr, "crop each image to its opaque pixels"},
          {"convert", nullptr,
           "convert true-colour images to the collection's colours (nearest colour; alpha "
           "below 50 % transparent; an empty collection's colours made from the images)"},
          {"dither", nullptr, "with --convert: spread each pixel's error (Floyd-Steinberg)"},
          kOptionQuiet},
         2,
         -1,
         importBitmaps,
         "Takes 8-bit paletted BMP, PNG or TIFF images (8 or 16 bits per sample), as the "
         "Bitmaps page's \"Add Bitmap(s) from File(s)\" does; a file that cannot be taken is "
         "named with its reason and the others are added. With --convert true-colour images "
         "(RGB or RGBA) are converted to the collection's colours as the editor's \"Convert "
         "to the Collection's Colours\" converts them: each pixel takes the nearest colour of "
         "the colour table in CIELAB, never entry 0 or 1 nor their colours; pixels less than "
         "half opaque become transparent; a collection without colours yet gets a table made "
         "from the images. --dither (with --convert) spreads each pixel's error over its "
         "neighbours (Floyd-Steinberg). An image beyond a bitmap's size limit (4096 x 4096 "
         "pixels; after cropping, with --crop) or beyond what the collection may hold is "
         "refused before anything is converted, naming the limit. The tag is saved as every "
         "save is: read back before it replaces the old file."},
        {"check",
         "COLLECTION.tag",
         "read and write in memory; report whether the bytes are kept",
         {kOptionJson},
         1,
         1,
         check},
        {"collection-info",
         "COLLECTION",
         "header, usage flags, counts and every bitmap (name, size, format, bits, used); "
         "--json adds the palette",
         {kOptionJson},
         1,
         1,
         collectionInfo},
        {"optimize",
         "COLLECTION",
         "the collection editor's optimisations; prints what changes, writes only when one was "
         "made",
         {{"merge", nullptr, "merge identical bitmaps"},
          {"delete-unused", nullptr, "delete bitmaps no sequence shows"},
          {"crop-all", nullptr, "crop every bitmap to its opaque pixels"},
          {"dry-run", nullptr, "only print what would change"},
          kOptionQuiet},
         1,
         1,
         optimize},
        {"runtime-size",
         "COLLECTION",
         "the approximate texture memory of the bitmaps",
         {},
         1,
         1,
         runtimeSizeCommand},
        {"sequence-info",
         "COLLECTION [SEQUENCE]",
         "header fields, extents, and every frame's shadow and views (bitmap index, "
         "registration and key points, the view a mirrored one copies); SEQUENCE: a name or "
         "an index, all when left out",
         {kOptionJson},
         1,
         2,
         sequenceInfo,
         "Values are given as stored: in the JSON the selection box (halfWidth, lower, upper) "
         "and the shadow offsets (offsetX, offsetY) are the 16.16 fixed-point integers of the "
         "file (65536 is one pixel of the selection box, 13107 one screen pixel of a shadow "
         "offset); the text form gives the selection box in exact decimal pixels and the "
         "offsets as stored. Sound ids are printed as their four bytes, printable ASCII as it "
         "is and any other byte and the backslash as \\xNN; none is null in the JSON and - "
         "in the text."},
        {"export-sequence",
         "COLLECTION SEQUENCE FOLDER | --gif FILE COLLECTION SEQUENCE",
         "\"Frame #ff, view #vv\" for every edited view that shows a bitmap, as the sequence "
         "window's export (FOLDER is made); with --gif one view's frames as an animated GIF, "
         "as \"Export Animation...\" writes it",
         {kOptionImageFormat,
          {"alpha", nullptr, "the alphas as greyscale images (\" alpha\" names)"},
          {"gif", "FILE", "write an animated GIF: a frame per frame, 30 ticks a second"},
          {"view", "N", "with --gif: the view, counted from 0 (0)"},
          {"shadow", nullptr, "with --gif: draw each frame's shadow under it (\"Show Shadow\")"},
          kOptionQuiet},
         2,
         3,
         exportSequence,
         "With --gif: one frame per frame, all on one canvas (the union of every frame's box) "
         "with the registration points on one spot; palette entry 0 transparent; with "
         "--shadow each frame's shadow drawn under it as the sequence viewer's \"Show "
         "Shadow\" draws it (five times enlarged, by its offsets and flips). Delays are the "
         "game's 30 ticks a second in hundredths of a second, rounded with the remainder "
         "carried, so that frame k ends at the hundredth nearest to (k+1) x ticks per frame x "
         "100 / 30. The file loops forever from its first frame; a sequence whose loop frame "
         "is above 0 gets a note on standard error, as a GIF cannot loop only the frames from "
         "there. More than 255 colours are reduced by median cut, with a note."},
        {"hue-preview",
         "COLLECTION OUT.png",
         "the palette with the enabled hue changes applied, as a 16 x 16 image",
         {kOptionQuiet},
         2,
         2,
         huePreview},
    };
}

} // namespace kel::tool
