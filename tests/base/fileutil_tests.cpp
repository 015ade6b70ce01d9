#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/fileutil.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

TEST(FileUtil, PathHelpers) {
    EXPECT_EQ(normaliseFolderPath("a\\b*c?<>|"), "a/b_c____/");
    EXPECT_EQ(normaliseFolderPath("a/"), "a/");
    EXPECT_EQ(normaliseFolderPath(""), "/");
    std::string folder, name;
    splitPath("x/y/z.bmp", folder, name);
    EXPECT_EQ(folder, "x/y/");
    EXPECT_EQ(name, "z.bmp");
    splitPath("z", folder, name);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(name, "z");
    EXPECT_EQ(ensureExtension("a.BMP", ".bmp"), "a.BMP");
    EXPECT_EQ(ensureExtension("a", ".bmp"), "a.bmp");
    EXPECT_EQ(fromNativeSeparators("a\\b"), "a/b");
}

TEST(FileUtil, NameOrderIsCaseInsensitiveAndTotal) {
    std::vector<std::string> names = {"b", "B", "a", "A10", "a1", "_x"};
    std::sort(names.begin(), names.end(), nameLess);
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "a", "a1", "A10", "B", "b"}));
}

TEST(FileUtil, WalkSkipsClutterSortsAndNeverFollowsFolderLinks) {
    test::TempFolder dir;
    dir.write("Thumbs.DB", "");
    dir.write("DESKTOP.INI", "");
    dir.write(".DS_Store", "");
    dir.write("b.txt", "bb");
    dir.write("A.txt", "a");
    ASSERT_TRUE(makeFolders(dir / "sub/deeper"));
    dir.write("sub/deeper/c.txt", "c");
    // A link back up the tree: a walk that followed it would never end.
    ASSERT_EQ(symlink(dir.path().c_str(), (dir / "sub/loop").c_str()), 0);

    std::vector<std::string> files, folders;
    EXPECT_EQ(walkFolder(
                  dir.path(), true,
                  [&](const WalkEntry& e) {
                      files.push_back(e.path.substr(dir.path().size()));
                      return 0;
                  },
                  [&](const WalkEntry& e) {
                      folders.push_back(e.path.substr(dir.path().size()));
                      return 0;
                  }),
              1);
    EXPECT_EQ(files, (std::vector<std::string>{"A.txt", "b.txt", "sub/deeper/c.txt"}));
    EXPECT_EQ(folders, (std::vector<std::string>{"sub", "sub/deeper", "sub/loop"}));

    int seen = 0;
    EXPECT_EQ(walkFolder(dir.path(), false, [&](const WalkEntry&) { return ++seen == 1; }, {}), 0);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(walkFolder(dir / "missing", true, {}, {}), 1);
}

TEST(FileUtil, CurrentFolderStack) {
    test::TempFolder dir;
    const std::string before = currentFolder();
    ASSERT_TRUE(pushCurrentFolder(dir.path()));
    EXPECT_EQ(currentFolder(), normaliseFolderPath(std::filesystem::canonical(dir.path())));
    popCurrentFolder();
    EXPECT_EQ(currentFolder(), before);
}

TEST(FileUtil, ReplaceFileAtomicallyKeepsOldFileOnFailure) {
    test::TempFolder dir;
    dir.write("f", "old");
    EXPECT_FALSE(replaceFileAtomically(dir / "f", [](std::FILE* f) {
        std::fputs("partial", f);
        return false;
    }));
    std::string s;
    ASSERT_TRUE(readWholeFile(dir / "f", s));
    EXPECT_EQ(s, "old");
    EXPECT_TRUE(
        replaceFileAtomically(dir / "f", [](std::FILE* f) { return std::fputs("new", f) >= 0; }));
    ASSERT_TRUE(readWholeFile(dir / "f", s));
    EXPECT_EQ(s, "new");
    // No temporary file is left behind either way.
    int count = 0;
    walkFolder(dir.path(), false, [&](const WalkEntry&) { return ++count, 0; }, {});
    EXPECT_EQ(count, 1);
}

} // namespace
} // namespace kel
