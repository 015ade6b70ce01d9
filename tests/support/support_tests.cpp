// The test support itself: folders go away whatever a test did to them, commands report
// what they printed and how they ended, and the scripted user answers boxes and menus by
// label as a person would, by clicking.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/command.h"
#include "tests/support/standinfont.h"
#include "tests/support/tempfolder.h"
#include "tests/support/uiharness.h"
#include "ui/button.h"
#include "ui/menu.h"
#include "ui/messagebox.h"
#include "ui/textfield.h"

namespace kel::test {
namespace {

namespace fs = std::filesystem;

TEST(TempFolder, HoldsFilesAndGoesAwayEvenWhenLockedUp) {
    std::string path;
    {
        TempFolder folder("support");
        path = folder.path();
        EXPECT_EQ(path.back(), '/');
        folder.write("a/b/c.bin", std::vector<uint8_t>{1, 2, 0, 3});
        EXPECT_EQ(folder.read("a/b/c.bin"), (std::vector<uint8_t>{1, 2, 0, 3}));
        EXPECT_TRUE(folder.read("missing").empty());
        // A test that takes every permission away from a folder inside.
        ASSERT_EQ(chmod((folder / "a/b").c_str(), 0), 0);
        ASSERT_EQ(chmod((folder / "a").c_str(), 0500), 0);
    }
    EXPECT_FALSE(fs::exists(path));

    TempGameFolder game;
    for (const char* sub : {"tags", "plugins", "local"})
        EXPECT_TRUE(fs::is_directory(game / sub)) << sub;
}

TEST(Command, StatusOutputAndErrors) {
    CommandResult merged = runCommand("echo out; echo err >&2; exit 3");
    EXPECT_EQ(merged.status, 3);
    EXPECT_EQ(merged.output, "out\nerr\n");
    CommandResult apart = runCommand("echo out; echo err >&2", Streams::Separate);
    EXPECT_EQ(apart.status, 0);
    EXPECT_EQ(apart.output, "out\n");
    EXPECT_EQ(apart.errors, "err\n");
    // Arguments reach the program as they are, quotes and spaces included.
    CommandResult quoted = runProgram({"printf", "%s|%s", "it's", "a b"});
    EXPECT_EQ(quoted.output, "it's|a b");
    EXPECT_TRUE(haveCommand("sh"));
    EXPECT_FALSE(haveCommand("no-such-program-anywhere"));
    EXPECT_EQ(runCommand("kill -9 $$").status, -1);
}

TEST(ScriptedUser, AnswersMessageBoxesByLabelAndRecordsThem) {
    UiHarness ui;
    ui.answer("Discard");
    EXPECT_EQ(messageBox("Save?", "Do you wish to save?", {"Save", "Discard", "Cancel"}), 1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Save?");
    EXPECT_EQ(ui.boxes[0].text, "Do you wish to save?");
    EXPECT_EQ(ui.boxes[0].buttons, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
    EXPECT_EQ(ui.boxes[0].answer, "Discard");

    // Without an answer the cautious last button; a missing label fails the test.
    EXPECT_EQ(messageBox("Error", "Broken.", {"OK", "Details"}), 1);
    EXPECT_EQ(ui.boxes.back().answer, "Details");
    ui.answer("Maybe");
    int result = -1;
    EXPECT_NONFATAL_FAILURE(result = messageBox("Quit?", "Really?", {"Quit", "Don't Quit"}),
                            "has no button 'Maybe'");
    EXPECT_EQ(result, 1);
    ui.unexpectedBoxFails = true;
    EXPECT_NONFATAL_FAILURE(messageBox("Error", "Again.", {"OK"}), "no answer for the box");
    EXPECT_TRUE(ui.scriptDone());

    // An input box: the user types first, then answers.
    std::string text = "old";
    ui.script([&] {
        ui.key('A', kModControl);
        ui.type("new name");
    });
    ui.answer("Rename");
    EXPECT_EQ(inputBox("Name", text, "Rename", "Cancel"), 0);
    EXPECT_EQ(text, "new name");
}

TEST(ScriptedUser, ChoosesPopUpMenuItemsByLabel) {
    UiHarness ui;
    Menu* menu = newMenu(false);
    addMenuItem(menu, "Open", nullptr, 10, true);
    addMenuSeparator(menu, nullptr);
    addMenuItem(menu, "Delete", nullptr, 11, false);
    addMenuItem(menu, "Get Info", nullptr, 12, true);
    ui.choose("Get Info");
    EXPECT_EQ(popUpMenu(menu, 100, 100), 12);
    ASSERT_EQ(ui.menus.size(), 1u);
    ASSERT_EQ(ui.menus[0].size(), 4u);
    EXPECT_EQ(ui.menus[0][1].label, "-");
    EXPECT_EQ(ui.menus[0][2].label, "Delete");
    EXPECT_FALSE(ui.menus[0][2].enabled);
    // A disabled item cannot be chosen: the menu is dismissed.
    ui.choose("Delete");
    EXPECT_EQ(popUpMenu(menu, 100, 100), -1);
    EXPECT_EQ(popUpMenu(menu, 100, 100), -1) << "nothing queued";
    EXPECT_EQ(ui.menus.size(), 3u);
}

TEST(ScriptedUser, ClicksByTitleAndTypesIntoTheFocusedField) {
    UiHarness ui;
    Widget* window = makeWindow();
    auto* button = new Button(kVisible, window, "Apply");
    button->setFrame(rectXYWH(20, 20, 80, 24));
    auto* field = new TextField(window, kFieldText, kVisible);
    field->setFrame(rectXYWH(20, 60, 200, kLineHeight + 4));
    int clicks = 0;
    button->clicked.connect([&](intptr_t) { ++clicks; });
    ui.click("Apply");
    EXPECT_EQ(clicks, 1);
    ui.click(field);
    ui.type("Alric");
    EXPECT_EQ(field->text(), "Alric");
    EXPECT_NONFATAL_FAILURE(ui.click("Nothing"), "no widget titled 'Nothing'");
}

} // namespace
} // namespace kel::test
