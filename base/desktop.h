// What the desktop's services are asked and answer: the native file and colour dialogs and
// the clipboard. The platform implements the backends (GTK in the program, scripted
// stand-ins in tests); the toolkit's dialog and clipboard operations use them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/image.h"

namespace kel {

struct DialogFilter {
    std::string name;    // "PNG Image"
    std::string pattern; // "*.png"; several separated by ";": "*.bmp;*.png"
};

// The extension of a filter pattern ("*.png" gives ".png"; "*.*", "*" and a list of
// patterns such as "*.bmp;*.png" give "").
inline std::string filterExtension(const DialogFilter& filter) {
    const std::string& p = filter.pattern;
    if (p.find(';') != std::string::npos)
        return {};
    size_t dot = p.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = p.substr(dot);
    for (char c : ext)
        if (c == '*' || c == '?' || c == ';')
            return {};
    return ext.size() > 1 ? ext : std::string();
}

// Extra controls of a file or folder dialog: a label and a choice of (text, value).
struct OptionList {
    std::string label; // "Target Format:"
    std::vector<std::pair<std::string, int>> choices;
    int chosen = 0; // index into choices, in and out
};

enum class FileDialogAction { Save, Open, OpenMultiple, Folder };

// What a backend is asked to show. Paths use the platform's separators.
struct FileDialogRequest {
    FileDialogAction action = FileDialogAction::Open;
    std::string title;
    std::string startFolder; // empty: the platform's choice
    std::string fileName;    // initial name in a save dialog
    std::vector<DialogFilter> filters;
    int filterIndex = 0; // preselected filter
    std::vector<OptionList> options;
};

struct FileDialogResult {
    std::vector<std::string> paths; // one entry except for OpenMultiple; a folder for Folder
    int filterIndex = 0;
    std::vector<int> chosenOptions; // one per option list of the request
};

// The native side. run* return 1 when the user accepted, 0 on cancel.
class DialogBackend {
  public:
    virtual ~DialogBackend() = default;
    virtual int runFileDialog(const FileDialogRequest& request, FileDialogResult& result) = 0;
    virtual int runColourDialog(uint8_t rgb[3]) = 0;
};

// What the clipboard holds. The backend keeps whichever forms it can carry.
class ClipboardBackend {
  public:
    virtual ~ClipboardBackend() = default;
    // Replaces the clipboard's content with both text forms.
    virtual int setText(const std::string& eightBit, const std::u16string& utf16) = 0;
    // 1 when the clipboard holds that form.
    virtual int getUtf16(std::u16string& out) = 0;
    virtual int getEightBit(std::string& out) = 0;
    // An RGB image (8 bits a channel). getImage hands on only what it checked: a plain
    // RGB image whose sides are at most kMaxClipboardImageSide.
    virtual int setImage(const Image& rgb) = 0;
    virtual int getImage(Image& rgb) = 0;
};

// Largest width or height accepted from another program.
constexpr int kMaxClipboardImageSide = 32768;

} // namespace kel
