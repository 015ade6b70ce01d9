// The remembered folders and formats of the file-dialog kinds, driven through the
// scripted stand-in.
#include "base/fileutil.h"
#include "base/prefs.h"
#include "platform/dialogstandin.h"
#include "ui/filedialogs.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kel;

namespace {

// Preferences are cleared before each test so that remembered folders and formats start empty;
// TearDown drops the dialog-mode hooks one test installs.
class DialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { clearPreferences(); }
    void TearDown() override { setPlatformDialogMode({}); }
    ScriptedDialogs dialogs;
    ScopedDialogBackend guard{&dialogs};
};

// The starting values -999 and "<unset>" stand out from any stored value, so an assertion shows
// plainly when nothing was read.
int prefInt(const char* key) {
    int32_t v = -999;
    getPrefInt(key, v);
    return v;
}
std::string prefString(const char* key) {
    std::string s = "<unset>";
    getPrefString(key, s);
    return s;
}

} // namespace

// The chosen filter's extension is added unless the name already ends in it, case-insensitively:
// "plate.PNG" is kept, but "plate.png" under TIFF (filter 2) becomes "plate.png.tiff". A filter of
// -1, the backend naming none, still yields the kind's first extension and stores format 0.
TEST_F(DialogsTest, SaveAppendsTheChosenFiltersExtensionAndRemembers) {
    struct Case {
        int kind;
        std::string answer;
        int filter;
        std::string expected;
        const char* pathKey;
        const char* formatKey;
        int storedFormat;
    } cases[] = {
        {kImageFiles, "/tmp/pics/plate", 1, "/tmp/pics/plate.png", "LastImageSavePath",
         "LastImageSaveFormat", 1},
        {kImageFiles, "/tmp/pics/plate.PNG", 1, "/tmp/pics/plate.PNG", "LastImageSavePath",
         "LastImageSaveFormat", 1},
        {kImageFiles, "/tmp/pics/plate.png", 2, "/tmp/pics/plate.png.tiff", "LastImageSavePath",
         "LastImageSaveFormat", 2},
        {kSoundFiles, "/tmp/snd/boom", -1, "/tmp/snd/boom.wav", "LastSoundSavePath",
         "LastSoundSaveFormat", 0},
        {kModelFiles, "/tmp/m/tree", 0, "/tmp/m/tree.lwo", "LastModelSavePath",
         "LastModelSaveFormat", 0},
        // One file type: nothing to remember but the folder.
        {kColorTableFiles, "/tmp/pal/units", -1, "/tmp/pal/units.act", "LastColorTableSavePath",
         nullptr, 0},
        {kAnimationFiles, "/tmp/anim/walk", -1, "/tmp/anim/walk.gif", "LastAnimationSavePath",
         nullptr, 0},
        // "All files" has no extension to add.
        {kGenericFiles, "/tmp/any/name", 0, "/tmp/any/name", "LastSavePath", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Cleared for each row so that a folder or format remembered by the row before cannot
        // match by chance.
        clearPreferences();
        dialogs.answerPath(c.answer, c.filter);
        std::string path = "untitled";
        ASSERT_EQ(saveFileDialog(nullptr, path, c.kind), 1);
        EXPECT_EQ(path, c.expected);
        std::string folder, name;
        // The remembered folder is the folder part of the final path.
        splitPath(c.expected, folder, name);
        EXPECT_EQ(prefString(c.pathKey), folder);
        if (c.formatKey) {
            EXPECT_EQ(prefInt(c.formatKey), c.storedFormat);
        }
    }
}

TEST_F(DialogsTest, StartsInTheRememberedFolderOnlyWhenThePathNamesNone) {
    setPrefString("LastImageSavePath", "/remembered/");
    setPrefString("LastImageOpenPath", "/opened/");
    // One cancel is queued for each of the three dialogs below, used in order.
    dialogs.answerCancel();
    dialogs.answerCancel();
    dialogs.answerCancel();
    std::string name = "plate.bmp";
    // A bare file name names no folder, so the dialog starts in LastImageSavePath; a full path
    // starts in its own folder; open dialogs read a key of their own.
    EXPECT_EQ(saveFileDialog(nullptr, name, kImageFiles), 0);
    std::string full = "/given/folder/plate.bmp";
    EXPECT_EQ(saveFileDialog("Export", full, kImageFiles), 0);
    std::string open;
    EXPECT_EQ(openFileDialog(nullptr, open, kImageFiles), 0);
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[0].startFolder, "/remembered/");
    EXPECT_EQ(dialogs.requests[0].fileName, "plate.bmp");
    EXPECT_EQ(dialogs.requests[0].title, "Save Image As");
    EXPECT_EQ(dialogs.requests[0].action, FileDialogAction::Save);
    EXPECT_EQ(dialogs.requests[1].startFolder, "/given/folder/");
    EXPECT_EQ(dialogs.requests[1].title, "Export");
    EXPECT_EQ(dialogs.requests[2].startFolder, "/opened/");
    EXPECT_EQ(dialogs.requests[2].title, "Open Image");
    // Cancelling leaves the paths and keys as they were.
    EXPECT_EQ(name, "plate.bmp");
    EXPECT_EQ(prefString("LastImageSavePath"), "/remembered/");
    EXPECT_FALSE(hasPref("LastImageSaveFormat"));
}

TEST_F(DialogsTest, RememberedFormatIsReducedIntoTheFilterList) {
    struct Case {
        int stored;
        int preselected;
    } cases[] = {{0, 0}, {2, 2}, {7, 1}, {3, 0}, {-1, 2}, {-2147483647 - 1, 1}};
    for (const Case& c : cases) {
        setPrefInt("LastImageSaveFormat", c.stored);
        dialogs.answerCancel();
        std::string path;
        saveFileDialog(nullptr, path, kImageFiles);
        EXPECT_EQ(dialogs.requests.back().filterIndex, c.preselected) << c.stored;
        // Save dialogs of images offer three filters every time.
        ASSERT_EQ(dialogs.requests.back().filters.size(), 3u);
    }
}

// Open dialogs of images offer "All Images" first and open on it until another type is
// chosen; the types keep the numbers the save dialogs remember them by (0 Bitmap, 1 PNG,
// 2 TIFF), "All Images" is remembered as 3.
TEST_F(DialogsTest, ImageOpenDialogsOfferAllImagesFirstAndOpenOnIt) {
    // Open dialogs of images have a fourth filter, "All Images", at index 0, which adds no
    // extension.
    const auto& open = openKindFilters(kImageFiles);
    ASSERT_EQ(open.size(), 4u);
    EXPECT_EQ(open[0].name, "All Images");
    EXPECT_EQ(open[0].pattern, "*.bmp;*.png;*.tif;*.tiff");
    EXPECT_EQ(filterExtension(open[0]), "");
    EXPECT_EQ(open[2].name, "PNG Image");
    EXPECT_EQ(openKindFilters(kSoundFiles).size(), 1u) << "only images have an all-type";

    std::string path;
    dialogs.answerCancel();
    openFileDialog(nullptr, path, kImageFiles);
    EXPECT_EQ(dialogs.requests.back().filterIndex, 0) << "nothing remembered: All Images";
    EXPECT_EQ(dialogs.requests.back().filters.size(), 4u);
    struct Case {
        int stored;
        int shown;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {7, 0}, {-1, 0}, {5, 2}};
    for (const Case& c : cases) {
        setPrefInt("LastImageOpenFormat", c.stored);
        dialogs.answerCancel();
        std::vector<std::string> paths;
        openFilesDialog(nullptr, paths, kImageFiles);
        EXPECT_EQ(dialogs.requests.back().filterIndex, c.shown) << c.stored;
    }
    // Choosing: PNG (shown third) is remembered as 1, All Images as 3.
    dialogs.answerPath("/pics/a.png", 2);
    ASSERT_EQ(openFileDialog(nullptr, path, kImageFiles), 1);
    EXPECT_EQ(prefInt("LastImageOpenFormat"), 1);
    dialogs.answerPath("/pics/a.png", 0);
    ASSERT_EQ(openFileDialog(nullptr, path, kImageFiles), 1);
    EXPECT_EQ(prefInt("LastImageOpenFormat"), 3);
    dialogs.answerCancel();
    openFileDialog(nullptr, path, kImageFiles);
    // With All Images remembered, the next open dialog starts on it again.
    EXPECT_EQ(dialogs.requests.back().filterIndex, 0);
    // Save dialogs and the folder chooser's target formats keep the three types.
    dialogs.answerCancel();
    saveFileDialog(nullptr, path, kImageFiles);
    EXPECT_EQ(dialogs.requests.back().filters.size(), 3u);
}

TEST_F(DialogsTest, KindTitlesAndFilters) {
    EXPECT_STREQ(fileKindInfo(kSoundFiles).openMultipleTitle, "Open Multiple Sounds");
    EXPECT_STREQ(fileKindInfo(kModelFiles).folderTitle, "Choose Model Folder");
    // An unknown kind falls back to the generic titles.
    EXPECT_STREQ(fileKindInfo(42).saveTitle, "Save File As");
    const auto& colorTable = fileKindFilters(kColorTableFiles);
    ASSERT_EQ(colorTable.size(), 1u);
    EXPECT_EQ(colorTable[0].name, "Adobe Color Table");
    EXPECT_EQ(filterExtension(colorTable[0]), ".act");
    const auto& image = fileKindFilters(kImageFiles);
    ASSERT_EQ(image.size(), 3u);
    EXPECT_EQ(image[2].name, "TIFF Image");
    EXPECT_EQ(filterExtension(image[2]), ".tiff");
    // A pattern of "*.*" gives no extension.
    EXPECT_EQ(filterExtension({"All files", "*.*"}), "");
}

TEST_F(DialogsTest, OpenMultipleReturnsEveryFileAndRemembersTheFolder) {
    // Filter 2 is PNG in the open list, so the format stored is 1; the folder is taken from the
    // first path as "/a/b/".
    dialogs.answerPaths({"/a/b/one.png", "/a/b/two.png"}, 2); // "PNG Image", after All Images
    std::vector<std::string> paths = {"stale"};
    ASSERT_EQ(openFilesDialog(nullptr, paths, kImageFiles), 1);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a/b/one.png", "/a/b/two.png"}));
    EXPECT_EQ(dialogs.requests[0].title, "Open Multiple Images");
    EXPECT_EQ(dialogs.requests[0].action, FileDialogAction::OpenMultiple);
    EXPECT_EQ(prefString("LastImageOpenPath"), "/a/b/");
    EXPECT_EQ(prefInt("LastImageOpenFormat"), 1);

    dialogs.answerCancel();
    // A cancelled multiple-open empties the vector rather than leaving the earlier paths in it.
    EXPECT_EQ(openFilesDialog(nullptr, paths, kImageFiles), 0);
    EXPECT_TRUE(paths.empty());
}

TEST_F(DialogsTest, OpenDialogsShowOptionListsAndWriteBackTheChoice) {
    // One table row per dialog: the answer's chosen entries, and what the list holds after.
    struct Case {
        bool multiple;
        bool cancel;
        std::vector<int> chosen; // as the backend answers
        int expected;
    };
    // chosenOptions holds one index per option list; an empty answer or one out of range (7 for
    // two choices) leaves the list's starting value, 0 here, and a cancel writes nothing back.
    const Case cases[] = {
        {false, false, {1}, 1}, // one file
        {true, false, {1}, 1},  // several files
        {true, false, {}, 0},   // no entry: the preset stays
        {true, false, {7}, 0},  // out of range: the preset stays
        {false, true, {1}, 0},  // cancelled: nothing written back
    };
    for (const Case& c : cases) {
        // A fresh list for each row, so that a value written back by one row cannot preset the
        // next.
        std::vector<OptionList> options(1);
        options[0].label = "Crop:";
        options[0].choices = {{"No", 0}, {"Yes", 1}};
        ScriptedDialogs::Answer a;
        a.cancel = c.cancel;
        a.paths = {"/in/sprite.png"};
        a.chosenOptions = c.chosen;
        dialogs.answer(a);
        std::string path;
        std::vector<std::string> paths;
        const int ok = c.multiple ? openFilesDialog("Import Bitmaps", paths, kImageFiles, &options)
                                  : openFileDialog("Import Plate", path, kImageFiles, &options);
        EXPECT_EQ(ok, c.cancel ? 0 : 1);
        ASSERT_EQ(dialogs.requests.back().options.size(), 1u);
        EXPECT_EQ(dialogs.requests.back().options[0].label, "Crop:");
        EXPECT_EQ(options[0].chosen, c.expected) << (c.multiple ? "multiple" : "one");
    }
}

TEST_F(DialogsTest, FolderChooserOffersTargetFormatAndFurtherOptionLists) {
    // The target-format list is put first and preselects the stored format, 2; the answer {1, 1}
    // picks PNG (returned and stored as 1) and "Alpha Only" for the caller's list.
    setPrefInt("LastImageFolderFormat", 2);
    ScriptedDialogs::Answer a;
    a.paths = {"/out/dir"};
    a.chosenOptions = {1, 1};
    dialogs.answer(a);
    std::vector<OptionList> more(1);
    more[0].label = "Mode:";
    more[0].choices = {{"Full", 0}, {"Alpha Only", 1}};
    std::string folder;
    int format = -1;
    ASSERT_EQ(chooseFolderDialog(nullptr, folder, &format, &more, kImageFiles), 1);
    const FileDialogRequest& r = dialogs.requests[0];
    EXPECT_EQ(r.title, "Choose Image Folder");
    EXPECT_EQ(r.action, FileDialogAction::Folder);
    ASSERT_EQ(r.options.size(), 2u);
    EXPECT_EQ(r.options[0].label, "Target Format:");
    ASSERT_EQ(r.options[0].choices.size(), 3u);
    EXPECT_EQ(r.options[0].choices[1].first, "PNG Image (*.png)");
    EXPECT_EQ(r.options[0].chosen, 2);
    EXPECT_EQ(r.options[1].label, "Mode:");
    // The chosen folder comes back with a trailing separator added.
    EXPECT_EQ(folder, "/out/dir/");
    EXPECT_EQ(format, 1);
    EXPECT_EQ(more[0].chosen, 1);
    EXPECT_EQ(prefString("LastImageFolderPath"), "/out/dir/");
    EXPECT_EQ(prefInt("LastImageFolderFormat"), 1);

    // Next time it starts in the remembered folder.
    dialogs.answerCancel();
    std::string again;
    // With no format or extra lists asked for, the dialog shows no option lists at all.
    EXPECT_EQ(chooseFolderDialog(nullptr, again, nullptr, nullptr, kImageFiles), 0);
    EXPECT_EQ(dialogs.requests[1].startFolder, "/out/dir/");
    EXPECT_TRUE(dialogs.requests[1].options.empty());
}

// Two dialogs run, each entering and leaving the dialog mode once, and each has its backend's
// change of folder undone afterwards.
TEST_F(DialogsTest, CurrentFolderAndDialogModeAreRestoredAroundEveryDialog) {
    const std::string before = currentFolder();
    int entered = 0, left = 0;
    setPlatformDialogMode({[&] { ++entered; }, [&] { ++left; }});
    // A backend that wanders off, as native dialogs may.
    struct Wanderer : DialogBackend {
        int runFileDialog(const FileDialogRequest&, FileDialogResult& r) override {
            EXPECT_EQ(chdir("/"), 0);
            r.paths = {"/x/y.wav"};
            return 1;
        }
        int runColourDialog(uint8_t rgb[3]) override {
            EXPECT_EQ(chdir("/tmp"), 0);
            rgb[0] = 1;
            return 1;
        }
    } wanderer;
    ScopedDialogBackend use(&wanderer);
    std::string path;
    ASSERT_EQ(openFileDialog(nullptr, path, kSoundFiles), 1);
    EXPECT_EQ(currentFolder(), before);
    uint8_t rgb[3] = {9, 9, 9};
    ASSERT_EQ(chooseColour(rgb), 1);
    EXPECT_EQ(rgb[0], 1);
    EXPECT_EQ(currentFolder(), before);
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(left, 2);
}

TEST_F(DialogsTest, ColourDialogStartsAtTheGivenColourAndCancelKeepsIt) {
    dialogs.answerColour(10, 20, 30);
    uint8_t rgb[3] = {1, 2, 3};
    ASSERT_EQ(chooseColour(rgb), 1);
    // The colour dialog is offered the caller's colour as its starting value.
    EXPECT_EQ(dialogs.colourRequests[0], (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(rgb[2], 30);
    dialogs.answerCancel();
    EXPECT_EQ(chooseColour(rgb), 0);
    // Cancelling leaves the colour set by the previous answer, 10, 20, 30.
    EXPECT_EQ(rgb[0], 10);
}

TEST_F(DialogsTest, NoBackendFailsEveryDialog) {
    // With no backend installed, both a file dialog and the colour dialog return 0.
    ScopedDialogBackend none(nullptr);
    std::string path;
    EXPECT_EQ(saveFileDialog(nullptr, path, kImageFiles), 0);
    uint8_t rgb[3] = {};
    EXPECT_EQ(chooseColour(rgb), 0);
}
