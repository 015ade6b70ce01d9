/*
 * Runs the file, folder and colour dialogs through a pluggable backend, filling each request from
 * a per-kind table of titles, preference keys and filters, and remembering the chosen folder and
 * file type in preferences afterwards. Image open dialogs show an extra "All Images" type first,
 * so the index stored and the index shown differ, and openFilterIndex and rememberOpenFilter
 * convert between them. Until setDialogBackend is given a backend, every dialog returns 0 without
 * showing anything. The platform-dialog mode hooks and the current folder bracket each native run.
 */
#include "ui/filedialogs.h"

#include "base/fileutil.h"
#include "base/prefs.h"

#include <cstdio>

namespace kel {

namespace {

DialogBackend* gBackend = nullptr;
// Either hook may be empty; each is checked before it is called.
PlatformDialogMode gMode;

// Title texts and preference keys per kind, keys indexed by KeySlot; a null format key means
// nothing is remembered for that slot. The first entry is what unknown kinds fall back to.
const FileKindInfo kKinds[] = {
    {kGenericFiles,
     "Save File As",
     "Open File",
     "Open Multiple Files",
     "Choose Folder",
     {"LastSavePath", "LastOpenPath", "LastFolderPath"},
     {nullptr, nullptr, nullptr}},
    {kImageFiles,
     "Save Image As",
     "Open Image",
     "Open Multiple Images",
     "Choose Image Folder",
     {"LastImageSavePath", "LastImageOpenPath", "LastImageFolderPath"},
     {"LastImageSaveFormat", "LastImageOpenFormat", "LastImageFolderFormat"}},
    {kModelFiles,
     "Save Model As",
     "Open Model",
     "Open Multiple Models",
     "Choose Model Folder",
     {"LastModelSavePath", "LastModelOpenPath", "LastModelFolderPath"},
     {"LastModelSaveFormat", "LastModelOpenFormat", "LastModelFolderFormat"}},
    {kSoundFiles,
     "Save Sound As",
     "Open Sound",
     "Open Multiple Sounds",
     "Choose Sound Folder",
     {"LastSoundSavePath", "LastSoundOpenPath", "LastSoundFolderPath"},
     {"LastSoundSaveFormat", "LastSoundOpenFormat", "LastSoundFolderFormat"}},
    // One file type, so there is no format to remember.
    {kColorTableFiles,
     "Save Color Table As",
     "Open Color Table",
     "Open Multiple Color Tables",
     "Choose Color Table Folder",
     {"LastColorTableSavePath", "LastColorTableOpenPath", "LastColorTableFolderPath"},
     {nullptr, nullptr, nullptr}},
    // One file type as well.
    {kAnimationFiles,
     "Save Animation As",
     "Open Animation",
     "Open Multiple Animations",
     "Choose Animation Folder",
     {"LastAnimationSavePath", "LastAnimationOpenPath", "LastAnimationFolderPath"},
     {nullptr, nullptr, nullptr}},
};

// Open-multiple dialogs share the open slot's keys.
enum KeySlot { kSaveSlot = 0, kOpenSlot = 1, kFolderSlot = 2 };

// Wraps a native dialog: platform-dialog mode and the current folder around it.
int runNative(const FileDialogRequest& request, FileDialogResult& result) {
    if (!gBackend)
        return 0;
    if (gMode.enter)
        gMode.enter();
    // Enter, push, pop and leave nest, so the hooks see the folder restored before the mode is
    // left.
    pushCurrentFolder();
    int ok = gBackend->runFileDialog(request, result);
    popCurrentFolder();
    if (gMode.leave)
        gMode.leave();
    return ok;
}

// The remembered format reduced into the filter list (a stored value may be anything).
int rememberedFormat(const char* key, int filterCount) {
    int32_t value = 0;
    // Gives 0 when there is no key, no filter or no stored value.
    if (!key || filterCount <= 0 || !getPrefInt(key, value))
        return 0;
    int64_t n = filterCount;
    // Widened to 64 bits so adding n cannot overflow; the double modulo also maps negatives in: -1
    // with 3 filters gives (-1 + 3) % 3 = 2.
    return int(((int64_t(value) % n) + n) % n);
}

// Whether the kind's open dialogs offer a first type of every file of the kind.
bool offersAllType(int kind) {
    // True only for images, whose open list gains the "All Images" entry.
    return openKindFilters(kind).size() > fileKindFilters(kind).size();
}

// The type an open dialog starts on: the remembered one, in the list it shows.
int openFilterIndex(int kind) {
    const FileKindInfo& info = fileKindInfo(kind);
    const int types = int(fileKindFilters(kind).size());
    if (!offersAllType(kind))
        return rememberedFormat(info.formatKeys[kOpenSlot], types);
    int32_t value = 0;
    // Checked first because rememberedFormat would turn a missing value into 0, which would show
    // the first single type instead of all images.
    if (!getPrefInt(info.formatKeys[kOpenSlot], value))
        return 0; // nothing chosen yet: every image
    const int remembered = rememberedFormat(info.formatKeys[kOpenSlot], types + 1);
    // The stored value is an index into the per-type list, with types meaning all. For images (3
    // types): stored 1 shows 2, PNG after All, BMP; stored 3 equals types and shows 0.
    return remembered == types ? 0 : remembered + 1;
}

// Remembers the type chosen in an open dialog (an index into the list it showed).
void rememberOpenFilter(int kind, int shown) {
    const FileKindInfo& info = fileKindInfo(kind);
    if (!info.formatKeys[kOpenSlot])
        return;
    if (!offersAllType(kind)) {
        setPrefInt(info.formatKeys[kOpenSlot], shown);
        return;
    }
    const int types = int(fileKindFilters(kind).size());
    // The inverse of openFilterIndex: shown 0 stores 3 for images, shown 2 stores 1.
    setPrefInt(info.formatKeys[kOpenSlot], shown == 0 ? types : shown - 1);
}

// Fills the start folder and file name from the given path or the remembered folder.
void startFrom(const std::string& path, const char* pathKey, FileDialogRequest& request) {
    std::string folder, name;
    splitPath(path, folder, name);
    // The file name always comes from path; the remembered folder is used only when path has no
    // folder part.
    if (folder.empty() && pathKey)
        getPrefString(pathKey, folder);
    request.startFolder = toNativeSeparators(folder);
    request.fileName = name;
}

// Chosen entries come back per option list; a missing or bad entry keeps the preset.
void takeOptions(const FileDialogResult& result, size_t first, std::vector<OptionList>& options) {
    for (size_t i = 0; i < options.size(); ++i) {
        OptionList& list = options[i];
        const size_t at = first + i;
        // Entries are read from index first on; one the backend did not return, or out of range,
        // leaves the preset.
        const int c = at < result.chosenOptions.size() ? result.chosenOptions[at] : list.chosen;
        if (c >= 0 && c < int(list.choices.size()))
            list.chosen = c;
    }
}

// Returns 1 and overwrites path only when a file was chosen; a cancel leaves path, options and
// preferences untouched.
int fileDialog(FileDialogAction action, const char* title, std::string& path, int kind,
               std::vector<OptionList>* options) {
    const FileKindInfo& info = fileKindInfo(kind);
    int slot = action == FileDialogAction::Save ? kSaveSlot : kOpenSlot;
    FileDialogRequest request;
    request.action = action;
    request.title = title ? title : (slot == kSaveSlot ? info.saveTitle : info.openTitle);
    request.filters = slot == kSaveSlot ? fileKindFilters(kind) : openKindFilters(kind);
    // Save dialogs use the remembered index directly; open dialogs go through openFilterIndex for
    // the image list's extra entry.
    request.filterIndex = slot == kSaveSlot
                              ? rememberedFormat(info.formatKeys[slot], int(request.filters.size()))
                              : openFilterIndex(kind);
    startFrom(path, info.pathKeys[slot], request);
    if (options)
        request.options = *options;

    FileDialogResult result;
    if (!runNative(request, result) || result.paths.empty() || result.paths[0].empty())
        return 0;
    if (options)
        takeOptions(result, 0, *options);
    std::string chosen = fromNativeSeparators(result.paths[0]);
    int filter = result.filterIndex;
    // An out-of-range index from the backend falls back to the one requested, so the lookup below
    // stays inside the list.
    if (filter < 0 || filter >= int(request.filters.size()))
        filter = request.filterIndex;
    if (action == FileDialogAction::Save)
        chosen = ensureExtension(chosen, filterExtension(request.filters[filter]));

    std::string folder, name;
    splitPath(chosen, folder, name);
    // The folder of the chosen file becomes the next dialog's start folder for this slot.
    setPrefString(info.pathKeys[slot], folder);
    if (slot == kOpenSlot)
        rememberOpenFilter(kind, filter);
    else if (info.formatKeys[slot])
        setPrefInt(info.formatKeys[slot], filter);
    path = chosen;
    return 1;
}

} // namespace

void setDialogBackend(DialogBackend* backend) {
    gBackend = backend;
}
DialogBackend* dialogBackend() {
    return gBackend;
}
void setPlatformDialogMode(const PlatformDialogMode& mode) {
    gMode = mode;
}

const FileKindInfo& fileKindInfo(int kind) {
    // Linear search; unknown kinds return the generic entry.
    for (const FileKindInfo& info : kKinds)
        if (info.kind == kind)
            return info;
    return kKinds[0];
}

const std::vector<DialogFilter>& fileKindFilters(int kind) {
    // Built on first use, as the platform's filter strings were.
    static const std::vector<DialogFilter> generic = {{"All files", "*.*"}};
    static const std::vector<DialogFilter> image = {
        {"Bitmap Image", "*.bmp"}, {"PNG Image", "*.png"}, {"TIFF Image", "*.tiff"}};
    static const std::vector<DialogFilter> model = {{"LightWave Object", "*.lwo"}};
    static const std::vector<DialogFilter> sound = {{"WAV Sound", "*.wav"}};
    static const std::vector<DialogFilter> colorTable = {{"Adobe Color Table", "*.act"}};
    static const std::vector<DialogFilter> animation = {{"GIF Animation", "*.gif"}};
    // Going through fileKindInfo sends unknown kinds to the generic list.
    switch (fileKindInfo(kind).kind) {
    case kImageFiles:
        return image;
    case kModelFiles:
        return model;
    case kSoundFiles:
        return sound;
    case kColorTableFiles:
        return colorTable;
    case kAnimationFiles:
        return animation;
    default:
        return generic;
    }
}

const std::vector<DialogFilter>& openKindFilters(int kind) {
    // Every image file the program reads, by its extension.
    static const std::vector<DialogFilter> images = [] {
        // The combined pattern also lists *.tif, which no single type in the list offers.
        std::vector<DialogFilter> list = {{"All Images", "*.bmp;*.png;*.tif;*.tiff"}};
        const std::vector<DialogFilter>& types = fileKindFilters(kImageFiles);
        list.insert(list.end(), types.begin(), types.end());
        return list;
    }();
    if (fileKindInfo(kind).kind == kImageFiles)
        return images;
    return fileKindFilters(kind);
}

int saveFileDialog(const char* title, std::string& path, int kind) {
    return fileDialog(FileDialogAction::Save, title, path, kind, nullptr);
}

int openFileDialog(const char* title, std::string& path, int kind,
                   std::vector<OptionList>* options) {
    return fileDialog(FileDialogAction::Open, title, path, kind, options);
}

int openFilesDialog(const char* title, std::vector<std::string>& paths, int kind,
                    std::vector<OptionList>* options) {
    const FileKindInfo& info = fileKindInfo(kind);
    FileDialogRequest request;
    request.action = FileDialogAction::OpenMultiple;
    request.title = title ? title : info.openMultipleTitle;
    request.filters = openKindFilters(kind);
    request.filterIndex = openFilterIndex(kind);
    startFrom({}, info.pathKeys[kOpenSlot], request);
    if (options)
        request.options = *options;

    // Cleared before the dialog, so the caller sees an empty list when nothing is chosen.
    paths.clear();
    FileDialogResult result;
    if (!runNative(request, result) || result.paths.empty())
        return 0;
    if (options)
        takeOptions(result, 0, *options);
    for (const std::string& p : result.paths)
        paths.push_back(fromNativeSeparators(p));
    std::string folder, name;
    // The folder of the first path is remembered.
    splitPath(paths[0], folder, name);
    setPrefString(info.pathKeys[kOpenSlot], folder);
    // Unlike the single-file dialog, an invalid index from the backend remembers no type at all.
    if (result.filterIndex >= 0 && result.filterIndex < int(request.filters.size()))
        rememberOpenFilter(kind, result.filterIndex);
    return 1;
}

int chooseFolderDialog(const char* title, std::string& folder, int* format,
                       std::vector<OptionList>* options, int kind) {
    const FileKindInfo& info = fileKindInfo(kind);
    const std::vector<DialogFilter>& filters = fileKindFilters(kind);
    FileDialogRequest request;
    request.action = FileDialogAction::Folder;
    request.title = title ? title : info.folderTitle;
    std::string start = folder;
    // An empty folder argument starts at the remembered folder.
    if (start.empty())
        getPrefString(info.pathKeys[kFolderSlot], start);
    request.startFolder = toNativeSeparators(start);
    // With format given, the target-format list comes first in request.options and the caller's
    // lists follow; the reading back below relies on that order.
    if (format) {
        OptionList target;
        target.label = "Target Format:";
        char text[512];
        for (size_t i = 0; i < filters.size(); ++i) {
            // Labels read as name and pattern, cut to 511 characters by snprintf; each choice
            // keeps its filter index.
            snprintf(text, sizeof text, "%s (%s)", filters[i].name.c_str(),
                     filters[i].pattern.c_str());
            target.choices.push_back({text, int(i)});
        }
        target.chosen = rememberedFormat(info.formatKeys[kFolderSlot], int(filters.size()));
        request.options.push_back(target);
    }
    if (options)
        request.options.insert(request.options.end(), options->begin(), options->end());

    FileDialogResult result;
    if (!runNative(request, result) || result.paths.empty() || result.paths[0].empty())
        return 0;
    // The folder is written back and remembered before any option is read.
    folder = normaliseFolderPath(fromNativeSeparators(result.paths[0]));
    setPrefString(info.pathKeys[kFolderSlot], folder);

    // Chosen entries come back per option list; a missing or bad entry keeps the preset.
    auto chosenAt = [&](size_t i) {
        const OptionList& list = request.options[i];
        int c = i < result.chosenOptions.size() ? result.chosenOptions[i] : list.chosen;
        return c >= 0 && c < int(list.choices.size()) ? c : list.chosen;
    };
    size_t next = 0;
    if (format) {
        int c = chosenAt(next++);
        *format = request.options[0].choices.empty() ? 0 : request.options[0].choices[c].second;
        if (info.formatKeys[kFolderSlot])
            setPrefInt(info.formatKeys[kFolderSlot], *format);
    }
    // next is 1 here when a format list was added, so the caller's lists line up after it.
    if (options)
        for (OptionList& list : *options)
            list.chosen = chosenAt(next++);
    return 1;
}

int chooseColour(uint8_t rgb[3]) {
    if (!gBackend)
        return 0;
    if (gMode.enter)
        gMode.enter();
    pushCurrentFolder();
    // Works on a copy, so rgb changes only when the backend reports success.
    uint8_t colour[3] = {rgb[0], rgb[1], rgb[2]};
    int ok = gBackend->runColourDialog(colour);
    popCurrentFolder();
    if (gMode.leave)
        gMode.leave();
    if (ok)
        for (int i = 0; i < 3; ++i)
            rgb[i] = colour[i];
    return ok;
}

} // namespace kel
