/*
 * Provides the detail texture editor window and its image view. The view draws the shared
 * texture's GL texture at one texel per pixel, shifted by the scroll offsets, and takes its scroll
 * ranges from the image's size. The editor acquires the shared texture in load or createTag and
 * releases it in closed or the destructor. Between the two it listens on the change signal, so an
 * edit made in any window redraws this one. Files, drops, pastes and the New commands all pass an
 * image through readTextureFile or clipboardTexture before takeImage replaces the pixels, marks
 * the tag modified and refits the window.
 */
#include "editors/windows/detailtextureeditor.h"

#include <algorithm>

#include "base/image.h"
#include "base/log.h"
#include "base/wording.h"
#include "ui/clipboard.h"
#include "ui/filedialogs.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/scrollview.h"

namespace kel {

namespace {

// Compared with event.key() while Control is held; Control+X copies exactly as Control+C does and
// removes nothing.
constexpr int32_t kKeyC = 'C', kKeyE = 'E', kKeyI = 'I', kKeyV = 'V', kKeyX = 'X';

// The opening text of the message for a file that is unreadable or is not 24-bit RGB.
const char* const kWrongFormat = "The selected file was in the wrong format, or could not be read";

// The context menu, in order, naming the keys as they are on this desktop.
enum MenuIndex { kMenuExport, kMenuImport, kMenuCopy, kMenuPaste, kMenuSave, kMenuRgb, kMenuLuma };
// Indexed by MenuIndex, so the order here must match the enum: contextMenu switches on the index
// that popupChoice returns.
const char* const kMenuLabels[] = {"Export (Control+E)", "Import (Control+I)",   "Copy (Control+C)",
                                   "Paste (Control+V)",  "Save Tag (Control+S)", "Mean Center rgb",
                                   "Mean Center luma"};

void errorMessage(const std::string& text) {
    messageBox("Error", text.c_str(), {"OK"});
}

// Names the format in the wrong-format message; any format not listed here gives the default
// words.
const char* formatWords(PixelFormat format) {
    switch (format) {
    case PixelFormat::Paletted:
        return "8-bit paletted";
    case PixelFormat::Greyscale:
        return "8-bit greyscale";
    case PixelFormat::Rgba:
        return "32-bit RGBA";
    default:
        return "of no known pixel format";
    }
}

// For example, 300 and 200 give "300 x 200 pixels".
std::string sizeWords(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// The image of a file as a texture, or why it cannot be one (the whole message: what
// failed, then the file's name and the reason).
bool readTextureFile(const std::string& path, RgbImage& out, std::string& failure) {
    // Only the file's name, not its full path, appears in the messages.
    const std::string name = fileNameOf(path);
    Image image;
    std::string error;
    if (!readImageFile(path, image, error)) {
        failure = failureText(kWrongFormat, name, error);
        return false;
    }
    // The checks run in order (readable, then RGB and consistent, then side rules), and the first
    // one that fails writes the whole message and stops.
    if (image.format != PixelFormat::Rgb || !image.consistent()) {
        failure = failureText(kWrongFormat, name,
                              std::string("The image is ") + formatWords(image.format) +
                                  "; a detail texture is 24-bit RGB.");
        return false;
    }
    // An empty result means the sides are acceptable; otherwise the rule's own text leads the
    // message.
    if (const std::string sides = detailTextureSideError(image.width, image.height);
        !sides.empty()) {
        failure =
            failureText(sides, name, "the image is " + sizeWords(image.width, image.height) + ".");
        return false;
    }
    // The pixels are moved into out, not copied.
    out = RgbImage{image.width, image.height, std::move(image.pixels)};
    return true;
}

// The clipboard's image as a texture. Without an image on it: false with failure empty
// (the caller decides how to say so).
bool clipboardTexture(RgbImage& out, std::string& failure) {
    // Cleared first, so that an empty failure after a false result means only that the clipboard
    // held no image.
    failure.clear();
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!clipboardGetImage(rgb, width, height))
        return false;
    if (const std::string sides = detailTextureSideError(uint32_t(width), uint32_t(height));
        !sides.empty()) {
        // The name is empty because no file is involved.
        failure = failureText(sides, "",
                              "The clipboard's image is " +
                                  sizeWords(uint32_t(width), uint32_t(height)) + ".");
        return false;
    }
    out = RgbImage{uint32_t(width), uint32_t(height), std::move(rgb)};
    return true;
}

} // namespace

// The view is focusable, so it takes the keyboard; one scroll line is 16 pixels in each direction.
DetailTextureView::DetailTextureView(Widget* parent, DetailTextureEditor* editor)
    : ScrollView(kVisible | kEnabled | kFocusable, parent), editor_(editor) {
    setTitle("Detail Texture Image");
    setLineStep(kScrollVertical, 16);
    setLineStep(kScrollHorizontal, 16);
}

void DetailTextureView::updateRanges() {
    const DetailTexture* texture = editor_->texture();
    const int32_t w = texture ? int32_t(texture->data.image.width) : 0;
    const int32_t h = texture ? int32_t(texture->data.image.height) : 0;
    // Height comes first; the lambda returns the pixel count unchanged, so one scroll unit is one
    // image pixel.
    fitScrollRanges(h, w, [](int, int32_t pixels) { return pixels; });
}

void DetailTextureView::resized() {
    // The base class resizes first, so the ranges are fitted to the view's new size.
    ScrollView::resized();
    updateRanges();
}

void DetailTextureView::draw() {
    if (!beginDraw(true))
        return;
    DetailTexture* texture = editor_->texture();
    // With no texture or no pixels, only the scroll bars are drawn.
    if (texture && !texture->data.image.pixels.empty()) {
        const int32_t w = int32_t(texture->data.image.width);
        const int32_t h = int32_t(texture->data.image.height);
        if (const Texture* gl = detailTextureGl(texture)) {
            glColor4ub(255, 255, 255, 255);
            // The image is drawn at the negative scroll offsets: scrolled 100 pixels right, it
            // starts at x = -100, so texel 100 sits at the left edge.
            const int32_t x = -horizontalOffset(), y = -verticalOffset();
            gl->drawTexture({x, y, x + w, y + h}, {0, 0, w, h});
        }
    }
    // The bars are drawn after the image, so they stay on top of it.
    drawScrollBars();
    endDraw();
}

DetailTextureEditor::DetailTextureEditor(TagEntry* entry) : TagEditor(entry) {
    // The image takes the keyboard (a click on it too); its keys reach the window's
    // keyEvent from there.
    view_ = new DetailTextureView(this, this);
    setFocusChild(view_);
    // The connection is keyed by this, so disconnect(this) removes it; a change to any other
    // texture is ignored.
    detailTextureChangedSignal().connect(
        [this](DetailTexture* changed) {
            if (changed == texture_) {
                view_->updateRanges();
                view_->invalidateClient();
            }
        },
        this);
}

DetailTextureEditor::~DetailTextureEditor() {
    // Disconnects before releasing, so the lambda cannot run for a window that holds no texture.
    detailTextureChangedSignal().disconnect(this);
    releaseDetailTexture(texture_);
    texture_ = nullptr;
}

void DetailTextureEditor::closed() {
    // Given back at once, not when the window is deleted: a window opened for the same
    // tag meanwhile (a reload) must read the file, not find these pixels in the cache.
    detailTextureChangedSignal().disconnect(this);
    releaseDetailTexture(texture_);
    texture_ = nullptr;
    TagEditor::closed();
}

int DetailTextureEditor::load() {
    loadError_.clear();
    // Returns 0 without an entry or when a texture is already held, so a second load keeps the
    // current one.
    if (!entry_ || texture_)
        return 0;
    std::string error;
    // Each acquire is paired with the release in closed or the destructor; detailTextureReferences
    // counts the holders.
    texture_ = acquireDetailTexture(entry_, &error);
    if (!texture_)
        return loadFailed(nullptr, error); // logged on "Detail Textures"
    // The header and entry come from the shared texture, not from the ones the editor was opened
    // with.
    header_ = texture_->header;
    entry_ = texture_->entry;
    recordDiskVersion();
    view_->updateRanges();
    return 1;
}

int DetailTextureEditor::createTag(TagGroupCode group, const std::string& name) {
    // Accepts only the detail texture group, and only when the editor holds no texture yet.
    if (group != kGroupDetailTexture || texture_)
        return 0;
    texture_ = createDetailTexture(name);
    if (!texture_)
        return 0;
    entry_ = texture_->entry;
    header_ = texture_->header;
    view_->updateRanges();
    return 1;
}

int DetailTextureEditor::save() {
    if (!texture_)
        return 0;
    if (!texture_->store())
        return saveFailed("Detail Textures", texture_->error());
    // Copied back after the store, so the editor's entry and header match the texture's.
    entry_ = texture_->entry;
    header_ = texture_->header;
    recordDiskVersion();
    return 1;
}

int DetailTextureEditor::writeRecoveryData(std::FILE* file, TagHeader& header) {
    // Returns 1 only when a texture exists and its payload is written.
    return texture_ && texture_->writePayload(file, header) ? 1 : 0;
}

TagEditor::DetachedWriter DetailTextureEditor::detachedRecoveryWriter() {
    if (!texture_)
        return {};
    // A use count of 1 means no earlier writer still holds the copy, so it is overwritten in
    // place; otherwise a fresh copy leaves a running writer's snapshot alone.
    if (recoveryImage_.use_count() == 1)
        *recoveryImage_ = texture_->data;
    else
        recoveryImage_ = std::make_shared<DetailTextureData>(texture_->data);
    // The lambda owns the snapshot, so it writes the pixels as they were at this call while
    // editing goes on; it succeeds only if encoding succeeds and every byte is written.
    return [image = recoveryImage_](std::FILE* file, TagHeader&) {
        std::vector<uint8_t> payload;
        std::string error;
        return writeDetailTexturePayload(*image, payload, error) &&
               std::fwrite(payload.data(), 1, payload.size(), file) == payload.size();
    };
}

int DetailTextureEditor::readRecoveredData(std::FILE* file, TagHeader& header) {
    if (!texture_ || !texture_->readPayload(file, header))
        return loadFailed("Detail Textures", texture_ ? texture_->error() : std::string());
    // Every window showing the texture shows the recovered image.
    detailTextureChanged(texture_);
    // Refits the window, since the recovered image can differ in size.
    fitToImage();
    invalidateFrame();
    return 1;
}

int DetailTextureEditor::discardChanges() {
    // Another window still shows the texture: it must not keep the discarded pixels.
    if (texture_ && detailTextureReferences(texture_) >= 2)
        return reloadDetailTexture(texture_) ? 1 : 0;
    return 1;
}

void DetailTextureEditor::fitToImage() {
    if (!texture_)
        return;
    const int32_t w = int32_t(texture_->data.image.width);
    const int32_t h = int32_t(texture_->data.image.height);
    // For example, 1024 by 300 gives a 512-pixel-wide content with a horizontal bar, so the client
    // is 512 by 300 plus kScrollBarSize.
    const bool barH = w > kDetailTextureMaxContent, barV = h > kDetailTextureMaxContent;
    // The image's content is what is clamped; the bars of a larger image come on top.
    setClientSize(std::min(w, kDetailTextureMaxContent) + (barV ? kScrollBarSize : 0),
                  std::min(h, kDetailTextureMaxContent) + (barH ? kScrollBarSize : 0));
    // A small texture still shows its whole name in the title bar.
    if (const int32_t extra = titleFitWidth() - frame().width(); extra > 0)
        setClientSize(client().width() + extra, client().height());
    // Lays out the view and refits its scroll ranges to the new client size.
    resized();
}

void DetailTextureEditor::show() {
    // Fitted before showing, so the window opens at the image's size.
    fitToImage();
    TagEditor::show();
}

void DetailTextureEditor::resized() {
    // view_ stays null until the constructor body creates it, so an earlier resize skips the
    // layout.
    if (view_)
        view_->setFrame(rectXYWH(0, 0, client().width(), client().height()));
    TagEditor::resized();
}

void DetailTextureEditor::takeImage(RgbImage image) {
    // Requires a texture; every caller checks texture_ first.
    texture_->setImage(std::move(image));
    setModified(true);
    fitToImage();
    invalidateFrame();
}

void DetailTextureEditor::changedInPlace() {
    // The pixels are already edited and the size is unchanged, so the change is broadcast and the
    // window is not refitted.
    detailTextureChanged(texture_);
    setModified(true);
    view_->invalidateClient();
}

ImageChange DetailTextureEditor::importImage(std::string* failure) {
    if (!texture_)
        return ImageChange::Failed;
    std::string path;
    // A dismissed dialog ends as Cancelled, with no message.
    if (!openFileDialog("Import Detail Texture", path, kImageFiles))
        return ImageChange::Cancelled;
    return importImageFile(path, failure);
}

bool DetailTextureEditor::filesDropped(const std::vector<std::string>& paths) {
    // One image makes the texture: the first file is the one taken, and one box says what
    // became of the others.
    std::string text;
    // Requires at least one path. Success clears the text, while a failure's text is kept for the
    // combined box.
    if (importImageFile(paths.front(), &text) == ImageChange::Done)
        text.clear();
    if (paths.size() > 1) {
        std::string others;
        for (size_t i = 1; i < paths.size(); ++i)
            others += (i > 1 ? ", '" : "'") + fileNameOf(paths[i]) + "'";
        text += (text.empty() ? "" : "\n") + std::string("A detail texture holds one image; ") +
                countText(paths.size() - 1, "file was", "files were") + " not imported: " + others +
                ".";
    }
    if (!text.empty())
        errorMessage(text);
    // Always reports the drop as handled, even when the import failed.
    return true;
}

ImageChange DetailTextureEditor::importImageFile(const std::string& path, std::string* failure) {
    if (!texture_)
        return ImageChange::Failed;
    RgbImage image;
    std::string why;
    if (!readTextureFile(path, image, why)) {
        // When the caller asked for the text, it is returned and no box is shown.
        if (failure)
            *failure = why;
        else
            errorMessage(why);
        return ImageChange::Failed;
    }
    takeImage(std::move(image));
    return ImageChange::Done;
}

bool DetailTextureEditor::exportImage() {
    if (!texture_)
        return false;
    // The save dialog starts from the tag's name.
    std::string path = header_.nameString();
    if (!saveFileDialog("Export Detail Texture", path, kImageFiles))
        return false;
    const RgbImage& rgb = texture_->data.image;
    // The pixels are copied into a new 24-bit RGB Image for writing; the texture is left
    // unchanged.
    Image image = Image::make(rgb.width, rgb.height, PixelFormat::Rgb);
    image.pixels = rgb.pixels;
    std::string error;
    if (!writeImageFile(path, image, error)) {
        errorMessage(failureText("The file could not be written.", fileNameOf(path), error));
        return false;
    }
    return true;
}

void DetailTextureEditor::copyImage() {
    if (!texture_)
        return;
    const RgbImage& rgb = texture_->data.image;
    // A clipboard failure only beeps.
    if (!clipboardSetImage(rgb.pixels.data(), int(rgb.width), int(rgb.height)))
        beep();
}

ImageChange DetailTextureEditor::pasteImage() {
    if (!texture_)
        return ImageChange::Failed;
    RgbImage image;
    std::string failure;
    if (!clipboardTexture(image, failure)) {
        // No image on the clipboard beeps; an image that breaks the side rules gets a message.
        if (failure.empty())
            beep();
        else
            errorMessage(failure);
        return ImageChange::Failed;
    }
    takeImage(std::move(image));
    return ImageChange::Done;
}

void DetailTextureEditor::meanCenterRgbCommand() {
    if (!texture_)
        return;
    meanCenterRgb(texture_->data.image);
    changedInPlace();
}

void DetailTextureEditor::meanCenterLumaCommand() {
    if (!texture_)
        return;
    // A false result beeps and skips changedInPlace, so the tag is not marked modified.
    if (!meanCenterLuma(texture_->data.image)) {
        beep();
        return;
    }
    changedInPlace();
}

void DetailTextureEditor::contextMenu(int32_t x, int32_t y) {
    std::vector<PopupItem> items;
    for (const char* label : kMenuLabels)
        items.push_back({label});
    // Any index outside MenuIndex, such as a dismissed menu, reaches the default case and does
    // nothing.
    switch (popupChoice(x, y, items)) {
    case kMenuExport:
        exportImage();
        break;
    case kMenuImport:
        importImage();
        break;
    case kMenuCopy:
        copyImage();
        break;
    case kMenuPaste:
        pasteImage();
        break;
    case kMenuSave:
        saveCommand();
        break;
    case kMenuRgb:
        meanCenterRgbCommand();
        break;
    case kMenuLuma:
        meanCenterLumaCommand();
        break;
    default:
        break;
    }
}

bool DetailTextureEditor::handleEvent(Widget* target, const Event& event) {
    // The right button anywhere on the image (not on a scroll bar) opens the menu.
    if (event.type() == kEventMouseButton && event.pressed() && event.button() == 1 &&
        target == view_ && view_->scrollPartAt(event.x(), event.y()) == kScrollNone) {
        contextMenu(event.x(), event.y());
        // Returning true keeps TagEditor from handling the click as well.
        return true;
    }
    return TagEditor::handleEvent(target, event);
}

int DetailTextureEditor::keyEvent(const Event& event) {
    // Only Control key presses are checked here; every other event, and any other key, goes to
    // TagEditor::keyEvent.
    if (event.type() == kEventKey && event.pressed() && (event.keyModifiers() & kModControl)) {
        switch (event.key()) {
        case kKeyE:
            exportImage();
            return 1;
        case kKeyI:
            importImage();
            return 1;
        case kKeyC:
        case kKeyX:
            copyImage();
            return 1;
        case kKeyV:
            pasteImage();
            return 1;
        default:
            break;
        }
    }
    return TagEditor::keyEvent(event);
}

TagEditor* makeDetailTextureEditor(TagEntry* entry) {
    return new DetailTextureEditor(entry);
}

namespace {

// The opening text of every failure box in newDetailTexture.
const char* const kNotCreated = "Detail texture could not be created.";

void newDetailTexture(bool fromClipboard) {
    // The clipboard is looked at before anything is asked or opened: without a usable
    // image there is nothing to name. What was looked at is what is used.
    RgbImage pasted;
    if (fromClipboard) {
        std::string failure;
        // A missing image and a rejected one both end here, before a name is asked for.
        if (!clipboardTexture(pasted, failure)) {
            messageBox("Failed",
                       failureText(kNotCreated, "",
                                   failure.empty() ? "The clipboard holds no image." : failure)
                           .c_str(),
                       {"OK"});
            return;
        }
    }
    std::string name;
    // Any result but 0 ends the command silently.
    if (inputBox("Enter Name for Detail Texture", name, "Create Detail Texture", "Cancel") != 0)
        return;
    if (name.empty()) {
        messageBox("Not Created", "You must specify a name to create a detail texture tag.",
                   {"OK"});
        return;
    }
    // Null when newTag gives no window or gives one that is not a DetailTextureEditor.
    auto* editor = dynamic_cast<DetailTextureEditor*>(newTag(kGroupDetailTexture, name));
    if (!editor)
        return;
    std::string failure;
    ImageChange result = ImageChange::Done;
    if (fromClipboard)
        editor->takePastedImage(std::move(pasted));
    else
        result = editor->importImage(&failure);
    if (result != ImageChange::Done) {
        // Nothing was asked for but a texture from this image: no checkerboard is kept.
        // One box: that nothing was created, and why.
        if (result == ImageChange::Failed)
            messageBox("Failed", failureText(kNotCreated, "", failure).c_str(), {"OK"});
        // The tag is closed as unmodified, so nothing is written.
        editor->setModified(false);
        editor->close(1);
        return;
    }
    // Only a tag that received its image is saved, immediately.
    editor->saveCommand();
}

} // namespace

void newDetailTextureFromFile() {
    newDetailTexture(false);
}

void newDetailTextureFromClipboard() {
    newDetailTexture(true);
}

} // namespace kel
