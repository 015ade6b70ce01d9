/*
 * Tests of the preferences store: typed integer and string entries held in memory, loaded from and
 * saved to a text file of key and value lines, with strings in double quotes. PrefsTest clears the
 * store and the log and points the store at a file in a fresh temporary folder before each test,
 * then points it back to res/prefs.txt afterwards, so every test starts empty and writes nothing
 * outside its folder. Load rules are table-driven through PrefsLoad; the other tests cover saving,
 * change tracking, folder choice from the environment, file permissions, lists and window
 * placements.
 */
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/log.h"
#include "base/prefs.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clearPreferences();
        clearLog();
        setPreferencesPath(dir / "prefs.txt");
    }
    void TearDown() override { setPreferencesPath("res/prefs.txt"); }
    std::string saved() {
        std::string s;
        readWholeFile(dir / "prefs.txt", s);
        return s;
    }
    test::TempFolder dir;
};

// name titles the instantiated test, file is the raw file text, and result is what loadPreferences
// must return.
struct LoadCase {
    const char* name;
    const char* file;
    int result;
    // Expected entries afterwards: key=int or key="string"; "-key" must be absent.
    std::vector<std::string> expect;
};

class PrefsLoad : public PrefsTest, public ::testing::WithParamInterface<LoadCase> {};

// A "-key" expectation checks absence, a value starting with a quote is read as a string with the
// quotes stripped, and anything else as an integer compared through stoll. The integer starts at
// -12345 so a lookup that wrote nothing would show.
TEST_P(PrefsLoad, ReadsAsSpecified) {
    const LoadCase& c = GetParam();
    dir.write("prefs.txt", c.file);
    EXPECT_EQ(loadPreferences(), c.result);
    for (const std::string& e : c.expect) {
        if (e[0] == '-') {
            EXPECT_FALSE(hasPref(e.substr(1))) << e;
            continue;
        }
        const size_t eq = e.find('=');
        const std::string key = e.substr(0, eq), value = e.substr(eq + 1);
        if (value[0] == '"') {
            std::string s;
            ASSERT_TRUE(getPrefString(key, s)) << key;
            EXPECT_EQ(s, value.substr(1, value.size() - 2));
        } else {
            int32_t v = -12345;
            ASSERT_TRUE(getPrefInt(key, v)) << key;
            EXPECT_EQ(v, std::stoll(value));
        }
    }
}

// The cases fix the reader's rules: \r\n, a lone \r and \n all end a line, and a missing final
// line end is accepted but an unclosed quote is not. An empty line stops reading yet returns 1. A
// negative number, a quote or tab inside a string, or a tab after the key return 0 and keep the
// entries read before. Numbers wrap to 32 bits, so 4294967297 becomes 1, and a later entry
// replaces an earlier one of either type.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrefsLoad,
    ::testing::Values(
        LoadCase{"plain",
                 "MythPath \"/games/myth\"\nShowSplash 0\n",
                 1,
                 {"MythPath=\"/games/myth\"", "ShowSplash=0"}},
        LoadCase{"crlf_and_cr", "A 1\r\nB \"x y\"\rC 3\n", 1, {"A=1", "B=\"x y\"", "C=3"}},
        LoadCase{"last_line_without_end", "A 1\nB 2", 1, {"A=1", "B=2"}},
        LoadCase{"last_string_without_end", "A 1\nMythPath \"/g\"", 1, {"MythPath=\"/g\""}},
        LoadCase{"unclosed_last_string", "A 1\nMythPath \"/g", 0, {"A=1", "-MythPath"}},
        LoadCase{"empty_line_ends_reading", "A 1\n\nB 2\n", 1, {"A=1", "-B"}},
        LoadCase{"negative_stops", "A 1\nShowSplash -1\nB 2\n", 0, {"A=1", "-ShowSplash", "-B"}},
        LoadCase{"quote_inside_string", "A \"x\"y\"\nB 2\n", 0, {"-A", "-B"}},
        LoadCase{"key_ended_by_tab", "A\t1\n", 0, {"-A"}}, LoadCase{"empty_file", "", 1, {}},
        LoadCase{"utf8_path",
                 "MythPath \"/home/j\xC3\xB6rg/Myth II/\"\n",
                 1,
                 {"MythPath=\"/home/j\xC3\xB6rg/Myth II/\""}},
        LoadCase{"control_char_in_string", "A \"x\ty\"\nB 2\n", 0, {"-A", "-B"}},
        LoadCase{"wraps_in_32_bits", "A 4294967297\n", 1, {"A=1"}},
        LoadCase{"later_entry_replaces_type", "A \"x\"\nA 5\n", 1, {"A=5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Saving makes the missing folders a and b before writing the file.
TEST_F(PrefsTest, SaveCreatesTheFolder) {
    setPreferencesPath(dir / "a/b/prefs.txt");
    setPrefInt("A", 1);
    ASSERT_EQ(savePreferences(), 1);
    std::string s;
    readWholeFile(dir / "a/b/prefs.txt", s);
    EXPECT_EQ(s, "A 1\n");
}

TEST_F(PrefsTest, UserFolderFollowsTheEnvironment) {
    struct Case {
        const char* xdg; // null: unset
        const char* home;
        std::string expect;
    };
    // XDG_CONFIG_HOME is used only when set, non-empty and absolute; otherwise the folder is HOME
    // plus .config/, with a trailing slash on HOME not doubled.
    const Case cases[] = {
        {"/x/conf", "/home/u", "/x/conf/"},
        {nullptr, "/home/u", "/home/u/.config/"},
        {"", "/home/u/", "/home/u/.config/"},
        {"relative/conf", "/home/u", "/home/u/.config/"},
    };
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // The old values are copied into strings because setenv may invalidate the pointers that
    // getenv returned.
    const std::string keepXdg = oldXdg ? oldXdg : "", keepHome = oldHome ? oldHome : "";
    for (const Case& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(userFolder("XDG_CONFIG_HOME", ".config/"), c.expect) << (c.xdg ? c.xdg : "unset");
    }
    // Restores both variables, unsetting those that were unset before, so later tests see the
    // original environment.
    oldXdg ? setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    oldHome ? setenv("HOME", keepHome.c_str(), 1) : unsetenv("HOME");
}

TEST_F(PrefsTest, ReadOnlyProgramFolderChoosesTheUserFile) {
    // Root may write anywhere, so the read-only case runs in a child that is an ordinary user.
    namespace fs = std::filesystem;
    ASSERT_TRUE(makeFolders(dir / "program/res"));
    ASSERT_TRUE(makeFolders(dir / "user"));
    // Opens the temporary folder and the user folder to everyone so the ordinary user in the child
    // can reach and write them.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "user", fs::perms::all);
    // While the program folder is writable, the given path is chosen as it is.
    EXPECT_EQ(choosePreferencesPath(dir / "program/res/prefs.txt"), dir / "program/res/prefs.txt");
    // program/res keeps read and search bits but loses every write bit, which makes it read-only
    // for the ordinary user.
    fs::permissions(dir / "program/res", fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
    // The lambda's true becomes status 0, as the expectation below reads it. With XDG_CONFIG_HOME
    // set to the user folder, the choice must fall to its kel/prefs.txt.
    const int status = test::runAsOrdinaryUser([&] {
        setenv("XDG_CONFIG_HOME", (dir / "user").c_str(), 1);
        const std::string chosen = choosePreferencesPath(dir / "program/res/prefs.txt");
        // A folder not made yet counts as writable when the one it would go in is.
        const std::string later = chooseWritableFilePath(dir / "user/new/res/dtex.act");
        return chosen == dir / "user/kel/prefs.txt" && later == dir / "user/new/res/dtex.act";
    });
    EXPECT_EQ(status, 0) << "the read-only folder was chosen";
    // Gives program/res its write bits back so the temporary folder can be removed.
    fs::permissions(dir / "program/res", fs::perms::all);
}

// A missing file makes loadPreferences return 0 but leaves entries already set in place.
TEST_F(PrefsTest, MissingFileIsNotAnErrorAndKeepsDefaults) {
    setPrefString("MythPath", ".");
    EXPECT_EQ(loadPreferences(), 0);
    std::string s;
    EXPECT_TRUE(getPrefString("MythPath", s));
    EXPECT_EQ(s, ".");
}

// Entries are saved sorted by key, so B comes before Ba before the longer keys. An empty string is
// saved as two quotes, and the UTF-8 path reads back byte for byte.
TEST_F(PrefsTest, SaveWritesSortedEntriesAndReadsBack) {
    setPrefInt("ShowSplash", 0);
    setPrefString("MythPath", "/home/j\xC3\xB6rg/Myth II/");
    setPrefString("B", "");
    setPrefInt("Ba", 7);
    ASSERT_EQ(savePreferences(), 1);
    EXPECT_EQ(saved(), "B \"\"\nBa 7\nMythPath \"/home/j\xC3\xB6rg/Myth II/\"\nShowSplash 0\n");
    clearPreferences();
    ASSERT_EQ(loadPreferences(), 1);
    std::string s;
    ASSERT_TRUE(getPrefString("MythPath", s));
    EXPECT_EQ(s, "/home/j\xC3\xB6rg/Myth II/");
}

// A string holding a double quote or a line feed cannot be written in this format. The save leaves
// it out, names its key on the Preferences log channel, and still returns 1 with the other keys
// written.
TEST_F(PrefsTest, UnreadableStringIsLeftOutWithALogLineAndLaterKeysSurvive) {
    setPrefString("A", "say \"hi\"");
    setPrefString("B", "two\nlines");
    setPrefInt("C", 3);
    ASSERT_EQ(savePreferences(), 1);
    EXPECT_EQ(saved(), "C 3\n");
    EXPECT_NE(logChannelText("Preferences").find("'A'"), std::string::npos);
    EXPECT_NE(logChannelText("Preferences").find("'B'"), std::string::npos);
}

TEST_F(PrefsTest, FailedSaveKeepsTheOldFile) {
    // A folder that refuses new files: the temporary file cannot be made. Root ignores
    // folder permissions, so the save runs in a child that is an ordinary user then.
    ASSERT_TRUE(makeFolders(dir / "ro"));
    dir.write("ro/prefs.txt", "Old 1\n");
    namespace fs = std::filesystem;
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    setPreferencesPath(dir / "ro/prefs.txt");
    setPrefInt("A", 1);
    // The lambda is true only when savePreferences returns 0, and then the child's status is 0.
    EXPECT_EQ(test::runAsOrdinaryUser([] { return savePreferences() == 0; }), 0)
        << "the save did not fail";
    std::string s;
    readWholeFile(dir / "ro/prefs.txt", s);
    EXPECT_EQ(s, "Old 1\n");
}

TEST_F(PrefsTest, FailedWriteMidwayKeepsTheOldFile) {
    dir.write("prefs.txt", "Old 1\n");
    // A file-size limit of a few bytes makes the write fail after the temporary file exists.
    setPrefString("Long", std::string(5000, 'x'));
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 100;
    // SIGXFSZ is ignored so that exceeding the 100-byte limit makes the write return an error
    // instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const int result = savePreferences();
    // Restores the size limit right after the save, before anything else in the test writes files.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, 0);
    // The save goes through a temporary file, so a write cut short leaves the old file unchanged.
    EXPECT_EQ(saved(), "Old 1\n");
}

// savePreferencesIfChanged writes only while preferencesUnsaved is true. Setting an equal value or
// removing an absent key is no change.
TEST_F(PrefsTest, OnlyChangesAreWrittenAndAFailedWriteKeepsTheOldFile) {
    setPrefInt("A", 1);
    EXPECT_TRUE(preferencesUnsaved());
    ASSERT_EQ(savePreferencesIfChanged(), 1);
    EXPECT_EQ(saved(), "A 1\n");
    EXPECT_FALSE(preferencesUnsaved());
    // The same value again is no change: nothing is written (the file, gone, stays gone).
    setPrefInt("A", 1);
    EXPECT_FALSE(preferencesUnsaved());
    // Deleting the file shows that no write happens without a change, because it does not
    // reappear.
    std::filesystem::remove(dir / "prefs.txt");
    EXPECT_EQ(savePreferencesIfChanged(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "prefs.txt"));
    setPrefString("B", "x");
    removePref("A");
    EXPECT_EQ(savePreferencesIfChanged(), 1);
    EXPECT_EQ(saved(), "B \"x\"\n");
    removePref("A"); // not there: no change
    EXPECT_FALSE(preferencesUnsaved());

    // A write cut short by the file-size limit: the old file stays whole, the failure is
    // logged once, and nothing is tried again until the next change.
    setPrefString("Long", std::string(5000, 'x'));
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 100;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    // Both the failed attempt and an immediate retry return 0. The changes stay marked unsaved,
    // and the failure is logged only once.
    const int failed = savePreferencesIfChanged();
    const int again = savePreferencesIfChanged();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(saved(), "B \"x\"\n");
    EXPECT_TRUE(preferencesUnsaved());
    const std::string& log = logChannelText("Preferences");
    EXPECT_NE(log.find("were not saved to '" + (dir / "prefs.txt") + "'"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("were not saved"), log.rfind("were not saved")) << "said once: " << log;
    EXPECT_EQ(savePreferencesIfChanged(), 0) << "no new change, no new attempt";
    EXPECT_EQ(saved(), "B \"x\"\n");
    // A new change causes a write of the whole store, including Long, which the failed write left
    // unsaved.
    setPrefInt("C", 3);
    EXPECT_EQ(savePreferencesIfChanged(), 1);
    EXPECT_EQ(saved(), "B \"x\"\nC 3\nLong \"" + std::string(5000, 'x') + "\"\n");

    // A file read is what the store holds: nothing to write.
    clearPreferences();
    setPrefInt("Default", 1);
    ASSERT_EQ(loadPreferences(), 1);
    EXPECT_FALSE(preferencesUnsaved());
}

// Asking for the other type fails and leaves the output variable as it was: 42 and "untouched"
// stay.
TEST_F(PrefsTest, TypesAndLists) {
    setPrefString("MythPath", "x");
    int32_t v = 42;
    EXPECT_EQ(getPrefInt("MythPath", v), 0);
    EXPECT_EQ(v, 42);
    setPrefInt("MythPath", 3);
    std::string s = "untouched";
    EXPECT_EQ(getPrefString("MythPath", s), 0);
    EXPECT_EQ(s, "untouched");

    // A list is kept as one string with each item followed by ';', so {"a", "", "b"} becomes
    // "a;;b;" and the empty item survives. Reading "a;b" yields only "a" because the last item has
    // no ';' after it. An empty list and a missing key both return 0.
    setPrefStringList("L", {"a", "", "b"});
    ASSERT_TRUE(getPrefString("L", s));
    EXPECT_EQ(s, "a;;b;");
    std::vector<std::string> list;
    EXPECT_NE(getPrefStringList("L", list), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));

    setPrefString("L", "a;b");
    list.clear();
    EXPECT_NE(getPrefStringList("L", list), 0);
    EXPECT_EQ(list, std::vector<std::string>{"a"});

    setPrefStringList("E", {});
    list.clear();
    EXPECT_EQ(getPrefStringList("E", list), 0);
    EXPECT_EQ(getPrefStringList("Missing", list), 0);
}

TEST_F(PrefsTest, Placements) {
    // A placement is stored as one string of five integers: state, left, top, right and bottom. A
    // string of four numbers is refused.
    setPrefPlacementValue("P", {2, 10, 20, 410, 320});
    std::string s;
    ASSERT_TRUE(getPrefString("P", s));
    EXPECT_EQ(s, "2 10 20 410 320");
    Placement p;
    ASSERT_TRUE(getPrefPlacementValue("P", p));
    EXPECT_EQ(p.state, 2);
    EXPECT_EQ(p.right, 410);
    setPrefString("Bad", "1 2 3 4");
    EXPECT_FALSE(getPrefPlacementValue("Bad", p));

    // A window past an edge moves back inside and keeps its size: left 700 and right 1100 on a
    // width of 1024 shift by 76 to 624 and 1024, and top 600 and bottom 900 on a height of 768
    // shift by 132 to 468 and 768. A window wider than the screen starts at 0 and keeps its width
    // of 1550.
    struct {
        Placement in;
        int w, h;
        Placement out;
    } cases[] = {
        {{0, 700, 100, 1100, 400}, 1024, 768, {0, 624, 100, 1024, 400}}, // beyond the right edge
        {{0, 100, 600, 300, 900}, 1024, 768, {0, 100, 468, 300, 768}},   // beyond the bottom
        {{0, -50, 10, 1500, 100}, 1024, 768, {0, 0, 10, 1550, 100}},     // wider than the screen
        {{0, 10, 10, 100, 100}, 1024, 768, {0, 10, 10, 100, 100}},       // fits already
    };
    for (const auto& c : cases) {
        const Placement r = clampPlacementToScreen(c.in, c.w, c.h);
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({c.out.left, c.out.top, c.out.right, c.out.bottom}));
    }
}

} // namespace
} // namespace kel
