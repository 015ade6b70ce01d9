// The detail texture editor driven by a scripted user: new textures from image files and
// from the clipboard (and what is refused), copy and paste between two windows, the
// mean-centre filters from the context menu, and the shared object that every window of
// a texture holds.
#include "editors/windows/detailtextureeditor.h"

#include <filesystem>

#include "base/image.h"
#include "tagstore/tagfile.h"
#include "tests/editorwindows/windows_fixture.h"
#include "ui/dispatch.h"
#include "ui/root.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

using DetailTextureWindows = test::WindowsFixture;

// An RGB image with a different value in every channel of every pixel.
Image gradient(uint32_t w, uint32_t h) {
    Image image = Image::make(w, h, PixelFormat::Rgb);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Rows are packed at three bytes a pixel with no padding: in a 256-wide image, pixel
            // (2, 1) starts at (1 * 256 + 2) * 3 = 774. The size_t cast makes the product be
            // computed in size_t rather than in uint32_t.
            uint8_t* p = &image.pixels[(size_t(y) * w + x) * 3];
            // Each value is cast to uint8_t, so it wraps modulo 256; for pixel (x 2, y 1) the
            // three bytes are 15, 11 and 9.
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t(y * 5 + 3 * x);
            p[2] = uint8_t((x ^ y) * 3);
        }
    return image;
}

// The decoded image of a local dtex tag file.
bool readLocalTexture(const std::string& path, RgbImage& out) {
    // There are two stages: reading the tag file's header and payload, then decoding the payload.
    // Whichever stage fails fills error, which ADD_FAILURE reports with the path as a non-fatal
    // failure, so callers wrap the call in ASSERT_TRUE to stop the test.
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    DetailTextureData data;
    if (!readTagFileBytes(path, header, payload, error) ||
        !readDetailTexturePayload(payload.data(), payload.size(), data, error)) {
        ADD_FAILURE() << path << ": " << error;
        return false;
    }
    out = data.image;
    return true;
}

// Counts every entry of the local detail texture folder, so a created tag shows as one more. A
// missing folder counts as none, because directory_iterator throws on a path that does not exist.
size_t localTextureCount(const std::string&) {
    const fs::path folder = tagFolderPath(kGroupDetailTexture, true);
    if (!fs::exists(folder))
        return 0;
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Each case writes picture.png anew and answers the file dialog (or cancels it). It names the tag,
// then checks the boxes shown, the file on disk, the folder count and the windows left open.
TEST_F(DetailTextureWindows, NewFromImageFileAcceptsPowersOfTwoAndWritesNothingOtherwise) {
    const std::string png = game_folder_ / "picture.png";
    struct Case {
        const char* what;
        Image image;
        bool cancel;
        std::string failure; // the one "Failed" box's text after its first line; "" none
        bool created;
    };
    // 64 is a power of two and within 2048, so only the pixel format can be refused here.
    Image paletted = Image::make(64, 64, PixelFormat::Paletted);
    paletted.paletteCount = 2;
    const std::string wrong = "The selected file was in the wrong format, or could not be read";
    std::vector<Case> cases;
    cases.push_back({"256 by 128", gradient(256, 128), false, "", true});
    cases.push_back({"100 by 100", gradient(100, 100), false,
                     "The texture must have dimensions that are powers of two.\n'picture.png': "
                     "the image is 100 x 100 pixels.",
                     false});
    // 4096 is a power of two, so this case reaches the size limit rather than the power-of-two
    // rule, and the text reports both sides as given.
    cases.push_back({"4096 by 2", gradient(4096, 2), false,
                     "The texture must be at most 2048 pixels wide and high.\n'picture.png': the "
                     "image is 4096 x 2 pixels.",
                     false});
    cases.push_back({"paletted", paletted, false,
                     wrong + "\n'picture.png': The image is 8-bit paletted; a detail texture is "
                             "24-bit RGB.",
                     false});
    // A cancelled file dialog shows no box and creates nothing.
    cases.push_back({"cancelled", gradient(64, 64), true, "", false});
    // Numbering gives each case its own tag name (made 1, made 2, ...), so a tag created by one
    // case cannot make a later case's file check pass.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = localTextureCount(game_);
        std::string error;
        ASSERT_TRUE(writeImageFile(png, c.image, error)) << error;
        const std::string name = "made " + std::to_string(++n);
        if (c.cancel)
            dialogs_.answerCancel();
        else
            dialogs_.answerPath(png);
        // Boxes already seen are counted so that only this case's boxes are read below. The first
        // new one, the name question, is skipped by starting one past the count.
        const size_t boxes = seen().size();
        answer({"Create Detail Texture"});
        ui_->script([&] { ui_->type(name); });
        // Only failing cases queue an OK, for the Failed box. Answers are queued before the
        // command because the command shows its boxes while it runs.
        if (!c.failure.empty())
            answer({"OK"}); // "Failed"
        newDetailTextureFromFile();
        // Closed windows are deleted here, so openEditors below holds only windows that are still
        // open.
        processDeletions();
        std::vector<std::string> texts;
        for (size_t i = boxes + 1; i < seen().size(); ++i)
            texts.push_back(seen()[i].title + ": " + seen()[i].text);
        // One box for the failure: that nothing was created, then why.
        std::vector<std::string> expected;
        if (!c.failure.empty())
            expected.push_back("Failed: Detail texture could not be created.\n" + c.failure);
        EXPECT_EQ(texts, expected);
        // The tag file carries the typed name with nothing added, inside the local detail texture
        // folder.
        const std::string path = tagFolderPath(kGroupDetailTexture, true) + name;
        EXPECT_EQ(fs::exists(path), c.created);
        EXPECT_EQ(localTextureCount(game_), before + (c.created ? 1 : 0));
        if (c.created) {
            RgbImage saved;
            ASSERT_TRUE(readLocalTexture(path, saved));
            // The stored image must equal the source pixels byte for byte, so RGB input is saved
            // without conversion.
            EXPECT_EQ(saved, (RgbImage{c.image.width, c.image.height, c.image.pixels}));
            EXPECT_EQ(openEditors().size(), 1u);
            // The new tag is saved at creation, so its window starts unmodified. It is then closed
            // so the next case again starts with no editor open.
            EXPECT_FALSE(openEditors().front()->isModified());
            openEditors().front()->close(1);
            processDeletions();
        } else {
            EXPECT_TRUE(openEditors().empty());
        }
    }
}

TEST_F(DetailTextureWindows, NewFromAnEmptyClipboardSaysSoAndOpensNothing) {
    const size_t before = localTextureCount(game_);
    // OK answers the Failed box. No name answer is queued, so a name question would go unanswered.
    answer({"OK"});
    newDetailTextureFromClipboard();
    processDeletions();
    // No name is asked for and no window opens: one box says why.
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].title, "Failed");
    EXPECT_EQ(seen()[0].text,
              "Detail texture could not be created.\nThe clipboard holds no image.");
    // The failure is told by the box alone, not also by a beep.
    EXPECT_EQ(ui_->beeps, 0);
    EXPECT_EQ(localTextureCount(game_), before);
    EXPECT_TRUE(openEditors().empty());

    // An image on the clipboard: named, created and saved at once.
    clipboard_.setImage(gradient(32, 16));
    // With an image on the clipboard, the same command asks for a name and saves at once. gradient
    // is deterministic, so a fresh call gives the expected pixels.
    answer({"Create Detail Texture"});
    ui_->script([&] { ui_->type("from clipboard"); });
    newDetailTextureFromClipboard();
    processDeletions();
    RgbImage saved;
    ASSERT_TRUE(
        readLocalTexture(tagFolderPath(kGroupDetailTexture, true) + "from clipboard", saved));
    EXPECT_EQ(saved, (RgbImage{32, 16, gradient(32, 16).pixels}));
}

TEST_F(DetailTextureWindows, CopyInOneWindowPasteInAnotherAndSave) {
    // open returns a base pointer; dynamic_cast gives null if the tag opened in another kind of
    // window, which the ASSERT catches.
    auto* grass =
        dynamic_cast<DetailTextureEditor*>(open(kGroupDetailTexture, makeTagCode("gras")));
    auto* rock = dynamic_cast<DetailTextureEditor*>(open(kGroupDetailTexture, makeTagCode("rock")));
    ASSERT_TRUE(grass && rock);
    // The two textures differ in width, so a paste from grass into rock shows in rock's size.
    EXPECT_EQ(grass->texture()->data.image.width, 256u);
    EXPECT_EQ(rock->texture()->data.image.width, 128u);
    // The window shows the whole 256 by 256 image and no more.
    EXPECT_EQ(grass->client().width(), 256);
    EXPECT_EQ(grass->client().height(), 256);
    const RgbImage grassImage = grass->texture()->data.image;
    // Control+C goes to the focused window, so grass takes the focus before the key.
    grass->setFocus(kFocusProgram);
    ui_->key('C', kModControl);
    EXPECT_TRUE(clipboard_.hasImage);
    // The user clicks on the image (the newest window, on top) and pastes.
    ui_->click(rock->view());
    EXPECT_TRUE(rock->view()->isFocused());
    ui_->key('V', kModControl);
    EXPECT_TRUE(rock->isModified());
    // A trailing asterisk in the title marks unsaved changes, and the window grows to the pasted
    // 256 pixels.
    EXPECT_STREQ(rock->title(), "rock detail*");
    EXPECT_EQ(rock->client().width(), 256);
    ui_->key('S', kModControl);
    EXPECT_FALSE(rock->isModified());
    // The window's own save is not taken for another program's change of the file.
    codexProcessLocalChanges(true);
    askAboutChangedTagFiles();
    EXPECT_TRUE(seen().empty());
    RgbImage saved;
    // The file is named 'rock detail', though the tag code was 'rock', and its pixels must now be
    // grass's.
    ASSERT_TRUE(readLocalTexture(tagFolderPath(kGroupDetailTexture, true) + "rock detail", saved));
    EXPECT_EQ(saved, grassImage);
}

TEST_F(DetailTextureWindows, AnImageDroppedOnTheWindowIsImported) {
    auto* rock = dynamic_cast<DetailTextureEditor*>(open(kGroupDetailTexture, makeTagCode("rock")));
    ASSERT_TRUE(rock);
    const std::string png = game_folder_ / "dropped.png";
    const Image image = gradient(64, 32);
    std::string error;
    ASSERT_TRUE(writeImageFile(png, image, error)) << error;
    // Dropped from the desktop over the image: the window takes it.
    ui_->moveTo(rock->view()->client().left + 4, rock->view()->client().top + 4);
    inputFilesDropped({png});
    ui_->step();
    // A single 64 by 32 file replaces the texture without any box.
    EXPECT_EQ(rock->texture()->data.image, (RgbImage{64, 32, image.pixels}));
    EXPECT_TRUE(rock->isModified());
    EXPECT_TRUE(seen().empty());

    // Several files: the first makes the texture, one box names the others.
    const std::string second = game_folder_ / "second.png";
    ASSERT_TRUE(writeImageFile(second, gradient(16, 16), error)) << error;
    answer({"OK"});
    // third.png is never written. Only the first file is read, and the others are named in the box
    // in their dropped order.
    inputFilesDropped({second, png, game_folder_ / "third.png"});
    ui_->step();
    // A width of 16 shows that second.png, the first in the list, was the one used.
    EXPECT_EQ(rock->texture()->data.image.width, 16u);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "A detail texture holds one image; 2 files were not imported: "
                              "'dropped.png', 'third.png'.");
}

TEST_F(DetailTextureWindows, LargeImagesScrollInsideA512Content) {
    // At 1024 per side the image exceeds the view's cap, kDetailTextureMaxContent. The view stops
    // at the cap, while the scroll ranges cover the whole image.
    Image big = gradient(1024, 1024);
    clipboard_.setImage(big);
    auto* rock = dynamic_cast<DetailTextureEditor*>(open(kGroupDetailTexture, makeTagCode("rock")));
    ASSERT_NE(rock, nullptr);
    // pasteImage is called directly, with no shortcut or focus needed.
    EXPECT_EQ(rock->pasteImage(), ImageChange::Done);
    const Rect view = rock->view()->viewRect();
    EXPECT_EQ(view.width(), kDetailTextureMaxContent);
    EXPECT_EQ(view.height(), kDetailTextureMaxContent);
    EXPECT_EQ(rock->view()->range(kScrollVertical).total, 1024);
    EXPECT_EQ(rock->view()->range(kScrollHorizontal).total, 1024);
    // Sides above 2048 cannot be stored: refused with the message, nothing changes.
    clipboard_.setImage(Image::make(4096, 2, PixelFormat::Rgb));
    answer({"OK"});
    EXPECT_EQ(rock->pasteImage(), ImageChange::Failed);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text, "The texture must be at most 2048 pixels wide and high.\nThe "
                              "clipboard's image is 4096 x 2 pixels.");
    EXPECT_EQ(rock->texture()->data.image.width, 1024u);
}

TEST_F(DetailTextureWindows, ScrollBarsGoOnceTheWindowIsLargeEnoughAgain) {
    clipboard_.setImage(gradient(64, 64));
    auto* rock = dynamic_cast<DetailTextureEditor*>(open(kGroupDetailTexture, makeTagCode("rock")));
    ASSERT_NE(rock, nullptr);
    ASSERT_EQ(rock->pasteImage(), ImageChange::Done);
    // The frame size right after pasting 64 by 64 is the reference; setting it again shows no bar.
    const int32_t width = rock->frame().width(), height = rock->frame().height();
    const auto bars = [&] {
        return std::make_pair(rock->view()->barShown(kScrollVertical),
                              rock->view()->barShown(kScrollHorizontal));
    };
    rock->setSize(width, height);
    EXPECT_EQ(bars(), std::make_pair(false, false));
    // Smaller than the texture on both sides, then as large as before: no bar stays.
    rock->setSize(width - (rock->view()->client().width() - 20),
                  height - (rock->view()->client().height() - 20));
    EXPECT_EQ(bars(), std::make_pair(true, true));
    rock->setSize(width, height);
    EXPECT_EQ(bars(), std::make_pair(false, false));
    // With no bars, the view area covers the whole client and no space stays reserved.
    EXPECT_EQ(rock->view()->viewRect(), rock->view()->client());
}

TEST_F(DetailTextureWindows, MeanCentreFromTheContextMenu) {
    auto* grass =
        dynamic_cast<DetailTextureEditor*>(open(kGroupDetailTexture, makeTagCode("gras")));
    ASSERT_NE(grass, nullptr);
    int told = 0;
    // The listener is keyed by this, so disconnect(this) removes it before the second half; told
    // counts change notices.
    detailTextureChangedSignal().connect([&](DetailTexture*) { ++told; }, this);
    // choose queues the item to pick; the right click (button 1) opens the context menu, which
    // ui_->menus records.
    ui_->choose("Mean Center rgb");
    ui_->click(grass->view(), 1);
    ASSERT_EQ(ui_->menus.size(), 1u);
    std::vector<std::string> labels;
    for (const test::SeenMenuItem& item : ui_->menus[0])
        labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Export (Control+E)", "Import (Control+I)",
                                                "Copy (Control+C)", "Paste (Control+V)",
                                                "Save Tag (Control+S)", "Mean Center rgb",
                                                "Mean Center luma"}));
    const RgbImage& image = grass->texture()->data.image;
    // Channel c sits at indices c, c + 3, c + 6, ..., and each mean over width * height pixels
    // must fall within 1 of 128.
    for (int c = 0; c < 3; ++c) {
        uint64_t sum = 0;
        for (size_t i = c; i < image.pixels.size(); i += 3)
            sum += image.pixels[i];
        const double mean = double(sum) / double(image.width * image.height);
        EXPECT_NEAR(mean, 128.0, 1.0) << "channel " << c;
    }
    EXPECT_TRUE(grass->isModified());
    // One filter run sends exactly one change notice.
    EXPECT_EQ(told, 1);
    detailTextureChangedSignal().disconnect(this);

    // An image under 256 pixels has no luma mean: a beep, and nothing changes.
    clipboard_.setImage(gradient(8, 8));
    ASSERT_EQ(grass->pasteImage(), ImageChange::Done);
    const RgbImage small = grass->texture()->data.image;
    ui_->choose("Mean Center luma");
    ui_->click(grass->view(), 1);
    EXPECT_EQ(ui_->beeps, 1);
    EXPECT_EQ(grass->texture()->data.image, small);
}

TEST_F(DetailTextureWindows, SharedObjectOneReferencePerWindowAndDiscardReloadsForOthers) {
    // The Codex entry is used directly, so the editor and acquireDetailTexture reach the same
    // shared attachment.
    TagEntry* entry = codexFindTag(kGroupDetailTexture, makeTagCode("gras"));
    ASSERT_NE(entry, nullptr);
    auto* editor = dynamic_cast<DetailTextureEditor*>(openEditor(entry));
    ASSERT_NE(editor, nullptr);
    // Another window (a detail map editor) holding the same texture.
    DetailTexture* other = acquireDetailTexture(entry);
    EXPECT_EQ(other, editor->texture());
    EXPECT_EQ(detailTextureReferences(other), 2);
    const RgbImage original = other->data.image;
    // The filter changes the shared pixels, which the other holder sees at once, and clears
    // uploaded.
    editor->meanCenterRgbCommand();
    EXPECT_NE(other->data.image, original);
    EXPECT_FALSE(other->uploaded);
    // Discard answers the question about unsaved changes when the editor closes.
    answer({"Discard"});
    editor->close(1);
    processDeletions();
    // The other window does not keep the discarded pixels.
    EXPECT_EQ(other->data.image, original);
    EXPECT_EQ(detailTextureReferences(other), 1);
    EXPECT_EQ(codexFindAttachment<DetailTexture>(entry, AttachmentKind::SharedResource), other);
    // Releasing the last reference removes the attachment and empties the cache.
    releaseDetailTexture(other);
    EXPECT_EQ(codexFindAttachment<DetailTexture>(entry, AttachmentKind::SharedResource), nullptr);
    EXPECT_EQ(detailTextureCache().size(), 0u);
}

} // namespace
} // namespace kel
