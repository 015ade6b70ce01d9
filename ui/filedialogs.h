// The program's file, folder and colour dialogs, as every window calls them. Each
// file-dialog kind remembers its last folder and chosen format in the preferences; the
// native dialogs themselves come from the backend the program installs (GTK, or a
// scripted stand-in in tests).
//
// Every operation returns 1 on success and 0 on cancel or failure; a cancelled dialog
// changes no remembered key. The current folder is saved before and restored after every
// dialog, because every relative path of the program depends on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/desktop.h"

namespace kel {

// File-dialog kinds (values are the ones callers pass).
enum FileKind : int {
    kGenericFiles = 0,
    kSoundFiles = 3,
    kModelFiles = 4,
    kImageFiles = 5,
    kColorTableFiles = 6, // Adobe Color Table palettes (".act")
    kAnimationFiles = 7,  // animated GIF files (".gif"), written only
};

// The backend used by the operations below; null (the default) makes every dialog fail.
void setDialogBackend(DialogBackend* backend);
DialogBackend* dialogBackend();

// Platform-dialog mode: enter is called before a native dialog runs (the toolkit stops
// taking input and dims its frame), leave after it. Either may be empty.
struct PlatformDialogMode {
    std::function<void()> enter;
    std::function<void()> leave;
};
void setPlatformDialogMode(const PlatformDialogMode& mode);

// The fixed table of kinds. An unknown kind is treated as the generic one.
struct FileKindInfo {
    int kind;
    const char* saveTitle;
    const char* openTitle;
    const char* openMultipleTitle;
    const char* folderTitle;
    const char* pathKeys[3];   // save, open, folder
    const char* formatKeys[3]; // save, open, folder; null for the generic kind
};
const FileKindInfo& fileKindInfo(int kind);
// The kind's file types: what save dialogs and the folder chooser's "Target Format:"
// offer, and what a remembered format counts in.
const std::vector<DialogFilter>& fileKindFilters(int kind);
// What the open dialogs of a kind offer: for images "All Images" (every image file the
// program reads) first, then the kind's types. They open on "All Images" until the user
// chooses another type, which is remembered as a save dialog's type is; "All Images" is
// remembered as the number of the kind's types.
const std::vector<DialogFilter>& openKindFilters(int kind);

// title null: the kind's title. path in/out: a name or a full path; when it names no
// folder, the dialog starts in the kind's remembered folder. A name without the chosen
// filter's extension gets it.
// options (may be null): option lists shown in the dialog ("Crop:"); their chosen
// entries are written back when the dialog is accepted.
int saveFileDialog(const char* title, std::string& path, int kind);
int openFileDialog(const char* title, std::string& path, int kind,
                   std::vector<OptionList>* options = nullptr);
// Multi-selection with the open keys; on failure the list is left empty.
int openFilesDialog(const char* title, std::vector<std::string>& paths, int kind,
                    std::vector<OptionList>* options = nullptr);
// folder in/out ends with '/'. When format is given, a first option list "Target Format:"
// offers the kind's filters; the chosen index is returned there and remembered. Further
// option lists (may be null) follow it and their chosen entries are written back.
int chooseFolderDialog(const char* title, std::string& folder, int* format,
                       std::vector<OptionList>* options, int kind);
// rgb in/out.
int chooseColour(uint8_t rgb[3]);

// Installs a backend (usually a test's stand-in) for the lifetime of the guard and restores the
// previous backend.
class ScopedDialogBackend {
  public:
    explicit ScopedDialogBackend(DialogBackend* backend) : previous_(dialogBackend()) {
        setDialogBackend(backend);
    }
    ~ScopedDialogBackend() { setDialogBackend(previous_); }
    ScopedDialogBackend(const ScopedDialogBackend&) = delete;
    ScopedDialogBackend& operator=(const ScopedDialogBackend&) = delete;

  private:
    DialogBackend* previous_;
};

} // namespace kel
