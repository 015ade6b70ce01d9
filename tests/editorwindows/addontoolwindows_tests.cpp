// The Tools menu's whole-folder commands driven by a scripted user: the add-on dialog and
// its refusals, the dtex add-on written from the sample game, the dump window refilled
// when run again, and the recursive image conversion with its progress window, the
// application title while it works, and Cancel.
#include "editors/windows/addontoolwindows.h"

#include <filesystem>
#include <functional>
#include <set>

#include "base/image.h"
#include "tagstore/archive.h"
#include "tests/editorwindows/windows_fixture.h"
#include "ui/button.h"
#include "ui/dispatch.h"
#include "ui/hooks.h"
#include "ui/progresswindow.h"
#include "ui/root.h"
#include "ui/textfield.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

class ToolWindows : public test::WindowsFixture {
  protected:
    void SetUp() override {
        WindowsFixture::SetUp();
        uiHooks().setWindowTitle = [this](const std::string& title) { titles.push_back(title); };
    }
    // Once the add-on dialog is open (the scan before it pumps too), the user acts on it.
    void onAddonDialog(std::function<void(AddonDialog*)> act) {
        ui_->script([this, act] {
            auto* dialog = dynamic_cast<AddonDialog*>(findWidget("Build Add-on plugin"));
            if (dialog && dialog->isVisible())
                act(dialog);
            else
                onAddonDialog(act);
        });
    }
    // The user fills the add-on dialog's fields and presses OK.
    void fillAddonDialog(const std::string& name, const std::string& url,
                         const std::string& priority) {
        onAddonDialog([=](AddonDialog* dialog) {
            dialog->nameField()->setText(name);
            dialog->urlField()->setText(url);
            dialog->priorityField()->setText(priority);
            dialog->press(1);
        });
    }
    std::vector<std::string> titles;
};

TEST_F(ToolWindows, AddonDialogRefusesBadFieldsAndBuildsTheArchive) {
    // The name and url start empty with their hints greyed in them; OK on what the dialog
    // starts with is refused, as is every bad field, and the dialog stays open at the
    // first field to mend, keeping what was typed.
    struct Case {
        const char* name;
        const char* url;
        const char* priority;
        const char* invalid; // what follows "The following fields are invalid:"
        const char* focus;   // the field the user is sent back to
    } cases[] = {
        {"", "", "100", " name url", "Add-on Name"},
        {"", "u", "100", " name", "Add-on Name"},
        {"Mod", "", "100", " url", "Add-on URL"},
        {"Mod", "u", "1", " version", "Add-on Priority"},
        {"Mod", "u", "32768", " version", "Add-on Priority"},
        {"Mod", "u", "abc", " version", "Add-on Priority"},
        {"Mod", "u", "", " version", "Add-on Priority"},
    };
    bool reached = false;
    onAddonDialog([&](AddonDialog* dialog) {
        reached = true;
        EXPECT_EQ(dialog->nameField()->text(), "");
        EXPECT_EQ(dialog->nameField()->placeholder(), "<addon name>");
        EXPECT_EQ(dialog->urlField()->text(), "");
        EXPECT_EQ(dialog->urlField()->placeholder(), "<addon url>");
        EXPECT_EQ(dialog->priorityField()->text(), "100");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("'") + c.name + "' '" + c.url + "' '" + c.priority + "'");
            if (*c.name || *c.url || std::string(c.priority) != "100") {
                dialog->nameField()->setText(c.name);
                dialog->urlField()->setText(c.url);
                dialog->priorityField()->setText(c.priority);
            }
            const size_t boxes = seen().size();
            ui_->answer("OK");
            dialog->press(1);
            ASSERT_EQ(seen().size(), boxes + 1);
            EXPECT_EQ(seen().back().title, "Error");
            EXPECT_EQ(seen().back().text,
                      std::string("The following fields are invalid: ") + c.invalid);
            EXPECT_TRUE(dialog->isVisible());
            ASSERT_NE(focusWidget(), nullptr);
            EXPECT_EQ(std::string(focusWidget()->title()), c.focus);
            EXPECT_EQ(dialog->nameField()->text(), c.name);
        }
        dialog->press(0);
    });
    const size_t refusals = seen().size() + std::size(cases);
    buildDtexAddonCommand();
    EXPECT_TRUE(reached);
    EXPECT_EQ(seen().size(), refusals); // Cancel after the refusals says nothing more
    for (const auto& file : fs::directory_iterator(game_folder_ / "plugins"))
        EXPECT_EQ(file.path().filename().string().find("addon"), std::string::npos) << file.path();
    EXPECT_FALSE(fs::exists(game_folder_ / "plugins/Mod"));
    // "2" and "32767" are accepted.
    for (const char* priority : {"2", "32767"}) {
        const std::string name = std::string("Textures ") + priority;
        fillAddonDialog(name, "http://example.org", priority);
        answer({"OK"});
        buildDtexAddonCommand();
        EXPECT_EQ(seen().back().title, "Success");
        EXPECT_EQ(seen().back().text,
                  "The addon has been written to the plugins folder as '" + name + "'");
        std::string error;
        std::unique_ptr<Archive> archive = readArchive(game_folder_ / ("plugins/" + name), &error);
        ASSERT_TRUE(archive) << error;
        std::set<uint32_t> ids;
        for (const TagInstance& instance : archive->instances) {
            EXPECT_EQ(instance.header.group, kGroupDetailTexture);
            ids.insert(instance.header.subgroupId);
        }
        EXPECT_EQ(ids, (std::set<uint32_t>{makeTagCode("gras"), makeTagCode("rock")}));
    }
    // The name has the keyboard first; Tab moves name, url, priority.
    onAddonDialog([this](AddonDialog* dialog) {
        EXPECT_TRUE(dialog->nameField()->isFocused());
        ui_->key(kKeyTab);
        EXPECT_TRUE(dialog->urlField()->isFocused());
        ui_->key(kKeyTab);
        EXPECT_TRUE(dialog->priorityField()->isFocused());
        // Enter in a field is OK: the (empty) fields are checked and refused in place.
        ui_->answer("OK");
        ui_->key(kKeyEnter);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->nameField()->isFocused());
        dialog->press(0);
    });
    buildDtexAddonCommand();
    // A new dialog starts at the name again.
    onAddonDialog([](AddonDialog* dialog) {
        EXPECT_TRUE(dialog->nameField()->isFocused());
        dialog->press(0);
    });
    buildDtexAddonCommand();
    // Cancel ends the command silently.
    onAddonDialog([](AddonDialog* dialog) { dialog->press(0); });
    const size_t boxes = seen().size();
    buildDtexAddonCommand();
    EXPECT_EQ(seen().size(), boxes);
    // The application title is "Kel" again after every scan.
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), "Kel");
}

TEST_F(ToolWindows, DumpWindowIsRaisedAndRefilled) {
    answer({"Ok"});
    dumpDtexListCommand();
    Widget* window = dtexDumpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->title(), "Dtex Dump (2 items)");
    EXPECT_EQ(dtexDumpField()->text(), "grass detail\nrock detail\n");
    dtexDumpField()->setText("scribbled");
    answer({"Ok"});
    dumpDtexListCommand();
    EXPECT_EQ(dtexDumpWindow(), window);
    EXPECT_EQ(dtexDumpField()->text(), "grass detail\nrock detail\n");
    // "Cancel" does nothing.
    answer({"Cancel"});
    dumpDtexListCommand();
    EXPECT_EQ(seen().size(), 3u);
    window->close(1);
    processDeletions();
    EXPECT_EQ(dtexDumpWindow(), nullptr);
}

TEST_F(ToolWindows, RecursiveConversionKeepsTheUsersFilesAndCounts) {
    test::TempFolder folder("convert");
    fs::create_directories(folder / "sub");
    Image a = Image::make(4, 4, PixelFormat::Rgb);
    a.pixels.assign(a.pixels.size(), 10);
    Image b = Image::make(8, 2, PixelFormat::Rgb);
    for (size_t i = 0; i < b.pixels.size(); ++i)
        b.pixels[i] = uint8_t(i * 5);
    std::string error;
    ASSERT_TRUE(writeImageFile(folder / "a.png", a, error)) << error;
    ASSERT_TRUE(writeImageFile(folder / "sub/b.tiff", b, error)) << error;
    folder.write("a.bmp", std::string("the user's own file"));
    ScriptedDialogs::Answer answerFolder;
    answerFolder.paths = {folder.path()};
    answerFolder.chosenOptions = {0, 0}; // BMP, Full
    dialogs_.answer(answerFolder);
    answer({"OK"});
    recursiveImageConversionCommand();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].title, "Operation complete");
    EXPECT_EQ(seen()[0].text.rfind("2 files processed", 0), 0u) << seen()[0].text;
    EXPECT_EQ(folder.read("a.bmp"),
              std::vector<uint8_t>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's', ' ', 'o',
                                    'w', 'n', ' ', 'f', 'i', 'l', 'e'}));
    Image converted;
    ASSERT_TRUE(readImageFile(folder / "sub/b.bmp", converted, error)) << error;
    EXPECT_EQ(converted.pixels, b.pixels);
    EXPECT_TRUE(fs::exists(folder / "a 2.bmp"));
    // The title named the files while working and is "Kel" at the end.
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles.front().rfind("Processing... ", 0), 0u);
    EXPECT_EQ(titles.back(), "Kel");
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].title, "Choose a folder");
    ASSERT_EQ(dialogs_.requests[0].options.size(), 2u);
    EXPECT_EQ(dialogs_.requests[0].options[0].label, "Target Format:");
    EXPECT_EQ(dialogs_.requests[0].options[1].label, "Mode:");
}

TEST_F(ToolWindows, CancelInTheProgressWindowStopsTheConversion) {
    test::TempFolder folder("convert-cancel");
    Image a = Image::make(4, 4, PixelFormat::Rgb);
    std::string error;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(writeImageFile(folder / ("p" + std::to_string(i) + ".png"), a, error));
    ScriptedDialogs::Answer answerFolder;
    answerFolder.paths = {folder.path()};
    answerFolder.chosenOptions = {0, 0};
    dialogs_.answer(answerFolder);
    ProgressWindow* seenWindow = nullptr;
    ui_->script([&] {
        seenWindow = dynamic_cast<ProgressWindow*>(findWidget("Converting Images"));
        ASSERT_NE(seenWindow, nullptr);
        EXPECT_TRUE(isModal(seenWindow));
        ui_->click(seenWindow->cancelButton());
    });
    answer({"OK"});
    recursiveImageConversionCommand();
    processDeletions();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].text.rfind("0 files processed", 0), 0u) << seen()[0].text;
    EXPECT_EQ(findWidget("Converting Images"), nullptr);
    EXPECT_EQ(titles.back(), "Kel");
}

} // namespace
} // namespace kel
