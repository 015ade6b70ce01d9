// The detail texture editor: the image of a "dtex" tag at one texel per pixel (the
// window's content at most 512 by 512, scrolled beyond), with a context menu and Control
// keys to export, import, copy, paste, save and mean-centre it. The image itself is the
// shared DetailTexture (detailtextureshared.h), so every detail map editor showing the
// same texture sees a change at once.
#pragma once

#include <memory>
#include <string>

#include "editors/windows/detailtextureshared.h"
#include "tagstore/windows/tageditor.h"
#include "ui/scrollview.h"

namespace kel {

class DetailTextureEditor;

// The image at one texel per pixel from the top-left corner, scrolled in pixels.
class DetailTextureView : public ScrollView {
  public:
    DetailTextureView(Widget* parent, DetailTextureEditor* editor);
    // The scroll ranges from the image's size and the view's.
    void updateRanges();
    void resized() override;
    void draw() override;

  private:
    DetailTextureEditor* editor_;
};

// The largest content the window opens with; a larger image scrolls.
constexpr int32_t kDetailTextureMaxContent = 512;

// How an import or paste ended.
enum class ImageChange { Done, Cancelled, Failed };

class DetailTextureEditor : public TagEditor {
  public:
    explicit DetailTextureEditor(TagEntry* entry);
    ~DetailTextureEditor() override;

    int load() override;
    int createTag(TagGroupCode group, const std::string& name) override;
    int save() override;
    int discardChanges() override;
    void show() override;
    void closed() override;
    bool canSave() const override { return true; }
    // Recovery copies: the shared texture's payload, written and read as its save does.
    int writeRecoveryData(std::FILE* file, TagHeader& header) override;
    int readRecoveredData(std::FILE* file, TagHeader& header) override;
    // Encoding a large image takes far longer than copying it.
    DetachedWriter detachedRecoveryWriter() override;
    std::string editorKind() const override { return "Detail Texture Editor"; }
    int keyEvent(const Event& event) override;
    bool handleEvent(Widget* target, const Event& event) override;
    // An image file dropped from the desktop is imported as by "Import"; of several, the
    // first, and one box names the others as not imported.
    bool filesDropped(const std::vector<std::string>& paths) override;
    void resized() override;

    // The commands of the context menu and the Control keys. Each reports its own
    // failures in one message box that names the file and says why.
    // "Import": an image file chosen in the open dialog. With failure given, a failure's
    // text is put there instead of shown (for a caller that says more in its own box).
    ImageChange importImage(std::string* failure = nullptr);
    // The same from a file given by path (a file dropped from the desktop).
    ImageChange importImageFile(const std::string& path, std::string* failure = nullptr);
    // "Export": the image into a file chosen in the save dialog.
    bool exportImage();
    void copyImage();
    // "Paste": a beep when the clipboard holds no image.
    ImageChange pasteImage();
    // Takes an image already checked as a texture (New Detail Texture From Clipboard).
    void takePastedImage(RgbImage image) { takeImage(std::move(image)); }
    void meanCenterRgbCommand();
    // A beep, and nothing changes, for an image under 256 pixels.
    void meanCenterLumaCommand();
    // Runs the context menu at a screen position.
    void contextMenu(int32_t x, int32_t y);

    DetailTexture* texture() const { return texture_; }
    DetailTextureView* view() const { return view_; }

  private:
    // Takes an accepted image: replaces the shared one, marks modified, fits the window.
    void takeImage(RgbImage image);
    void changedInPlace();
    void fitToImage();
    DetailTexture* texture_ = nullptr;
    DetailTextureView* view_ = nullptr;
    // The copy the last detached writer took; taken again into the same memory once that
    // writer is done with it, which spares the system handing out fresh pages each time.
    std::shared_ptr<DetailTextureData> recoveryImage_;
};

// The factory of the tag group table.
TagEditor* makeDetailTextureEditor(TagEntry* entry);

// The File menu's "New Detail Texture From Image File" and "From Clipboard": a name, a
// new tag with its editor, the image, then an immediate save. A cancelled dialog ends it
// silently and a failed import says "Detail texture could not be created." and why, in
// one box; either way the editor closes and nothing is written. From the clipboard, the
// image is checked first: without a usable one the box says so and nothing opens.
void newDetailTextureFromFile();
void newDetailTextureFromClipboard();

} // namespace kel
