// The desktop's trash through GIO, in a home folder of the test's own (the freedesktop
// trash under $XDG_DATA_HOME/Trash).
#include "platform/trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/fileutil.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// GLib reads HOME and XDG_DATA_HOME once: they are set before any test runs.
test::TempFolder& home() {
    static test::TempFolder folder{"gio-home"};
    return folder;
}
const bool kHomeSet = [] {
    setenv("HOME", home().path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home() / "data").c_str(), 1);
    return true;
}();

TEST(GioTrash, FilesGoToTheDesktopsTrashAndComeBack) {
    ASSERT_TRUE(kHomeSet);
    home().write("game/local/text/credits", "first");
    home().write("game/local/text/Read Me", "second");
    home().write("game/local/templates/credits", "third");
    GioTrash trash(home() / "fallback/");
    const std::string credits = home() / "game/local/text/credits";
    EXPECT_EQ(trash.destinationName(credits), "the Trash");
    TrashedFile first, second, third;
    std::string error;
    ASSERT_TRUE(trash.trash(credits, first, error)) << error;
    ASSERT_TRUE(trash.trash(home() / "game/local/text/Read Me", second, error)) << error;
    ASSERT_TRUE(trash.trash(home() / "game/local/templates/credits", third, error)) << error;
    EXPECT_FALSE(fs::exists(credits));
    EXPECT_FALSE(first.kelFolder);
    const std::string files = home() / "data/Trash/files/";
    EXPECT_EQ(first.trashedPath, files + "credits");
    EXPECT_EQ(second.trashedPath, files + "Read Me");
    // The second "credits" is found by its identity, under the name GIO gave it.
    EXPECT_EQ(third.trashedPath.rfind(files + "credits.", 0), 0u) << third.trashedPath;
    std::string info;
    ASSERT_TRUE(readWholeFile(third.infoPath, info));
    EXPECT_EQ(trashInfoPath(info), home() / "game/local/templates/credits");
    EXPECT_FALSE(fs::exists(home() / "fallback"));

    ASSERT_TRUE(trash.restore(third, error)) << error;
    ASSERT_TRUE(trash.restore(first, error)) << error;
    EXPECT_EQ(home().read("game/local/text/credits"),
              std::vector<uint8_t>({'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(home().read("game/local/templates/credits"),
              std::vector<uint8_t>({'t', 'h', 'i', 'r', 'd'}));
    EXPECT_FALSE(fs::exists(first.infoPath));
    // One that took the place of a trashed file is never replaced.
    home().write("game/local/text/Read Me", "newer");
    EXPECT_FALSE(trash.restore(second, error));
    EXPECT_TRUE(fs::exists(second.trashedPath));
}

} // namespace
} // namespace kel
