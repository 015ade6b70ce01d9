// The working sets kept per game folder: what a folder seen for the first time gets, what a
// folder returned to gets back, the bound on remembered folders, and files written when the
// preferences held one set for all folders.
#include <gtest/gtest.h>

#include "base/prefs.h"
#include "tagstore/workingsets.h"
#include "tests/tagstore/codex_test_support.h"

using namespace kel;
using namespace kel::test;

namespace {

class WorkingSetsTest : public CodexTest {
  protected:
    void SetUp() override {
        CodexTest::SetUp();
        // The sample-like folder: the default set is base, second and addon; extra (type 1)
        // is active only when chosen.
        archive("tags/base", 3, 0, "base", {raw("t", "unit", "base", "base")});
        archive("tags/second", 2, 0, "second", {raw("t", "unit", "secd", "second")});
        archive("plugins/addon", 6, 100, "addon", {raw("t", "unit", "addn", "addon")});
        archive("tags/extra", 1, 0, "extra", {raw("t", "unit", "xtra", "extra")});
        // Another game, whose archives have other names.
        other_ = other.path();
        writeFile(other_ + "tags/x", archiveBytes(2, 0, "x", {raw("t", "unit", "xxxx", "x")}));
        writeFile(other_ + "tags/y", archiveBytes(1, 0, "y", {raw("t", "unit", "yyyy", "y")}));
    }
    // Loads the folder as the browser does: reload, restore, save.
    std::vector<std::string> open(const std::string& folder) {
        codexReloadFolder(folder);
        codexRestoreWorkingSet();
        codexSaveWorkingSet();
        return active();
    }
    static std::vector<std::string> active() {
        std::vector<std::string> names;
        for (const Archive* archive : codexActiveArchivesSorted())
            names.push_back(archive->name());
        return names;
    }
    void choose(const std::vector<std::string>& names) {
        std::vector<Archive*> set;
        for (const std::string& name : names)
            set.push_back(codexFindArchiveByName(name));
        codexSetWorkingSet(set);
        codexSaveWorkingSet();
    }

    TempFolder other{"other-game"};
    std::string other_;
    const std::vector<std::string> kDefault = {"base", "second", "addon"};
};

TEST_F(WorkingSetsTest, EachFolderKeepsItsOwnSet) {
    EXPECT_EQ(open(game_), kDefault) << "first time: the default set";
    choose({"base", "addon", "extra"});
    EXPECT_EQ(active(), (std::vector<std::string>{"base", "addon", "extra"}));

    EXPECT_EQ(open(other_), std::vector<std::string>{"x"}) << "first time: the default set";
    choose({"x", "y"});
    // Back and forth: each folder's set exactly as it was left.
    EXPECT_EQ(open(game_), (std::vector<std::string>{"base", "addon", "extra"}));
    EXPECT_EQ(open(other_), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(open(game_), (std::vector<std::string>{"base", "addon", "extra"}));
    // The same folder spelled without its trailing slash is the same folder.
    EXPECT_EQ(open(other_.substr(0, other_.size() - 1)), (std::vector<std::string>{"x", "y"}));
}

TEST_F(WorkingSetsTest, ASetNamingNoneOfTheFolderArchivesGivesTheDefault) {
    struct Case {
        const char* what;
        std::vector<std::string> remembered;
        std::vector<std::string> active;
    } cases[] = {
        {"another folder's names", {"x", "y"}, kDefault},
        {"empty", {}, kDefault},
        {"names of other case", {"BASE", "Extra"}, kDefault},
        {"one name left", {"gone", "extra"}, {"extra"}},
        {"restored exactly, in order",
         {"extra", "base", "gone", "second"},
         {"base", "second", "extra"}},
    };
    for (const Case& c : cases) {
        rememberWorkingSet(game_, c.remembered);
        codexReloadFolder(game_);
        codexRestoreWorkingSet();
        EXPECT_EQ(active(), c.active) << c.what;
    }
    // Type 1 archives keep their order among themselves: the later one wins.
    archive("tags/late", 1, 0, "late", {raw("t", "unit", "xtra", "late")});
    rememberWorkingSet(game_, {"late", "extra"});
    codexReloadFolder(game_);
    codexRestoreWorkingSet();
    EXPECT_EQ(location("unit", "xtra"), "extra");
    rememberWorkingSet(game_, {"extra", "late"});
    codexRestoreWorkingSet();
    EXPECT_EQ(location("unit", "xtra"), "late");
}

TEST_F(WorkingSetsTest, AFolderWithoutArchivesIsNotRemembered) {
    TempFolder empty{"empty-game"};
    open(empty.path());
    EXPECT_TRUE(active().empty());
    EXPECT_TRUE(rememberedWorkingSetFolders().empty());
}

TEST_F(WorkingSetsTest, TheFileKeepsABoundedNumberOfFoldersNewestFirst) {
    for (size_t i = 0; i < kRememberedWorkingSets + 3; ++i)
        rememberWorkingSet("/games/g" + std::to_string(i), {"a" + std::to_string(i)});
    std::vector<std::string> folders = rememberedWorkingSetFolders();
    ASSERT_EQ(folders.size(), kRememberedWorkingSets);
    EXPECT_EQ(folders.front(), "/games/g" + std::to_string(kRememberedWorkingSets + 2) + "/");
    EXPECT_EQ(folders.back(), "/games/g3/");
    std::vector<std::string> names;
    EXPECT_FALSE(findRememberedWorkingSet("/games/g2", names)) << "the oldest went";

    // Saving a remembered folder again makes it the newest; the others keep their order.
    rememberWorkingSet("/games/g3/", {"again"});
    folders = rememberedWorkingSetFolders();
    EXPECT_EQ(folders.front(), "/games/g3/");
    EXPECT_EQ(folders[1], "/games/g" + std::to_string(kRememberedWorkingSets + 2) + "/");
    EXPECT_EQ(folders.size(), kRememberedWorkingSets);

    // Through the file: two entries per folder, the sets as string lists.
    TempFolder dir;
    setPreferencesPath(dir / "prefs.txt");
    ASSERT_EQ(savePreferences(), 1);
    std::vector<uint8_t> bytes = dir.read("prefs.txt");
    const std::string file(bytes.begin(), bytes.end());
    EXPECT_NE(file.find("CodexWorkingSet1 \"again;\"\nCodexWorkingSet1Folder \"/games/g3/\"\n"),
              std::string::npos)
        << file;
    clearPreferences();
    ASSERT_EQ(loadPreferences(), 1);
    setPreferencesPath("res/prefs.txt");
    names.clear();
    ASSERT_TRUE(findRememberedWorkingSet("/games/g3", names));
    EXPECT_EQ(names, std::vector<std::string>{"again"});
    EXPECT_EQ(rememberedWorkingSetFolders().size(), kRememberedWorkingSets);
}

TEST_F(WorkingSetsTest, AFileWithOneSetGivesItToItsMythPath) {
    // As an older version wrote it: one set, and the folder it belongs to as MythPath
    // (spelled without the trailing slash).
    const std::string mythPath = game_.substr(0, game_.size() - 1);
    TempFolder dir;
    dir.write("prefs.txt",
              "CodexWorkingSet \"extra;base;\"\nMythPath \"" + mythPath + "\"\nShowSplash 0\n");
    setPreferencesPath(dir / "prefs.txt");
    ASSERT_EQ(loadPreferences(), 1);
    setPreferencesPath("res/prefs.txt");
    EXPECT_FALSE(preferencesUnsaved());
    adoptSingleWorkingSet();
    EXPECT_FALSE(hasPref("CodexWorkingSet")) << "moved, not copied";
    EXPECT_TRUE(preferencesUnsaved()) << "the file is to be written in the new form";
    EXPECT_EQ(open(game_), (std::vector<std::string>{"base", "extra"}));
    // It is that folder's set only.
    EXPECT_EQ(open(other_), std::vector<std::string>{"x"});
    choose({"x", "y"});
    EXPECT_EQ(open(game_), (std::vector<std::string>{"base", "extra"}));

    // Written by the older version after this one: its set is the newer one and replaces
    // what the folder had; the other folder keeps its own.
    setPrefStringList("CodexWorkingSet", {"second"});
    adoptSingleWorkingSet();
    EXPECT_EQ(open(game_), std::vector<std::string>{"second"});
    EXPECT_EQ(open(other_), (std::vector<std::string>{"x", "y"}));

    // Without the entry nothing changes.
    const std::vector<std::string> before = rememberedWorkingSetFolders();
    adoptSingleWorkingSet();
    EXPECT_EQ(rememberedWorkingSetFolders(), before);
}

} // namespace
