/*
 * Tests the file helpers against a real temporary folder: path spelling and resolution, the
 * case-insensitive name order, folder walks, the current folder stack, and atomic replacement
 * through temporary files. The temporary file tests rely on the rule that a temporary of
 * kTemporaryPrefix is removed only when it is older than kStaleTemporarySeconds and no process
 * holds a lock on it. One test forks a writer and kills it mid-write to show that its unlocked
 * file is then swept.
 */
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/fileutil.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

TEST(FileUtil, PathHelpers) {
    // Backslashes become slashes, each of * ? < > | becomes an underscore, and a trailing slash is
    // added; an empty path becomes "/".
    EXPECT_EQ(normaliseFolderPath("a\\b*c?<>|"), "a/b_c____/");
    EXPECT_EQ(normaliseFolderPath("a/"), "a/");
    EXPECT_EQ(normaliseFolderPath(""), "/");
    std::string folder, name;
    splitPath("x/y/z.bmp", folder, name);
    EXPECT_EQ(folder, "x/y/");
    EXPECT_EQ(name, "z.bmp");
    // A name without a folder gives an empty folder.
    splitPath("z", folder, name);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(name, "z");
    // An extension already there is kept whatever its case; otherwise it is appended.
    EXPECT_EQ(ensureExtension("a.BMP", ".bmp"), "a.BMP");
    EXPECT_EQ(ensureExtension("a", ".bmp"), "a.bmp");
    EXPECT_EQ(fromNativeSeparators("a\\b"), "a/b");
}

TEST(FileUtil, AbsoluteFolderPathsResolveDotsByName) {
    const std::string here = currentFolder();
    ASSERT_FALSE(here.empty());
    // Relative paths resolve against the current folder, "." and ".." are resolved by name,
    // repeated slashes collapse, ".." at the root stays at the root, and an empty path stays
    // empty.
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"./", here},
        {".", here},
        {"sample", here + "sample/"},
        {"/a/./b/../c", "/a/c/"},
        {"/a/b/", "/a/b/"},
        {"/../x/", "/x/"},
        {"//a//b", "/a/b/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(absoluteFolderPath(c.path), c.expected) << c.path;
}

TEST(FileUtil, NameOrderIsCaseInsensitiveAndTotal) {
    // Letters compare without case, so "_x" sorts before "a", and a shorter prefix sorts first
    // ("a1" before "A10"); names equal but for case still get a fixed order, "B" before "b".
    std::vector<std::string> names = {"b", "B", "a", "A10", "a1", "_x"};
    std::sort(names.begin(), names.end(), nameLess);
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "a", "a1", "A10", "B", "b"}));
}

TEST(FileUtil, NameOrderSortsAsNameLessDoes) {
    // Prefixes, names alike but for case, long shared beginnings (past the sorting key's 16
    // bytes), bytes above 0x7F and punctuation around the letters.
    std::vector<std::string> names = {"b",
                                      "B",
                                      "a",
                                      "A10",
                                      "a1",
                                      "_x",
                                      "local 100",
                                      "Local 100",
                                      "local 1000",
                                      "local 99",
                                      "a very long name 1",
                                      "A very long name 2",
                                      "a very long name",
                                      "a very long name 10",
                                      "\xe9t\xe9",
                                      "\xc9T\xc9",
                                      "z",
                                      "Z~",
                                      "Z[",
                                      "z`",
                                      "@",
                                      "[",
                                      "0",
                                      "tag 12 of 3"};
    // A fixed-seed linear congruential generator makes 300 names of 1 to 20 bytes from the 12-byte
    // alphabet, so every run tests the same names; repeats are dropped.
    uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
        std::string name;
        for (int length = 1 + int(seed % 20); length > 0; --length) {
            seed = seed * 1103515245u + 12345u;
            name += "aAbB _.~\xe9\xc9z1"[(seed >> 16) % 12];
        }
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name); // a folder's names differ
    }
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end(), nameLess);
    std::vector<std::string> ordered;
    // nameOrder gives indices; the names they pick must come out exactly as std::sort with
    // nameLess orders them.
    for (size_t i :
         nameOrder(names.size(), [&](size_t i) -> const std::string& { return names[i]; }))
        ordered.push_back(names[i]);
    EXPECT_EQ(ordered, expected);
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
    // A recursive walk with a file and a folder callback returns 1 when it completes; the clutter
    // files are skipped whatever their case, entries come sorted by name order, and the link is
    // reported as a folder but never entered.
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
    // A non-recursive walk whose file callback returns nonzero on the first file stops there and
    // returns 0.
    EXPECT_EQ(walkFolder(dir.path(), false, [&](const WalkEntry&) { return ++seen == 1; }, {}), 0);
    EXPECT_EQ(seen, 1);
    // A missing folder gives nothing to visit and still counts as complete.
    EXPECT_EQ(walkFolder(dir / "missing", true, {}, {}), 1);
}

TEST(FileUtil, CurrentFolderStack) {
    test::TempFolder dir;
    const std::string before = currentFolder();
    ASSERT_TRUE(pushCurrentFolder(dir.path()));
    // canonical, because the temporary folder's path may pass through links.
    EXPECT_EQ(currentFolder(), normaliseFolderPath(std::filesystem::canonical(dir.path())));
    popCurrentFolder();
    EXPECT_EQ(currentFolder(), before);
}

TEST(FileUtil, ReplaceFileAtomicallyKeepsOldFileOnFailure) {
    test::TempFolder dir;
    dir.write("f", "old");
    // The writer reports failure after writing, so the old contents must survive.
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
    // Only "f" may remain: no temporary is left behind after either the failed write or the
    // successful one.
    walkFolder(dir.path(), false, [&](const WalkEntry&) { return ++count, 0; }, {});
    EXPECT_EQ(count, 1);
}

// Sets a file's modification time to seconds ago.
void age(const std::string& path, int seconds) {
    struct timespec times[2];
    // Sets both the access and the modification time; AT_SYMLINK_NOFOLLOW ages a link itself, not
    // its target.
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(FileUtil, StaleTemporariesGoOnlyWhenOldAndUnlocked) {
    test::TempFolder dir;
    const std::string tmp = kTemporaryPrefix;
    struct Case {
        std::string name;
        int ageSeconds;
        bool locked;
        bool removed;
    } cases[] = {
        {tmp + "1-old", 3600, false, true},
        {tmp + "2-just-over", kStaleTemporarySeconds + 5, false, true},
        {tmp + "3-young", 10, false, false},           // its writer may not have locked it yet
        {tmp + "4-old-but-locked", 3600, true, false}, // a live writer that paused
        {"old-tag-file", 3600, false, false},          // not ours
        {"x" + tmp + "5", 3600, false, false},
    };
    // Descriptors holding the locks, closed only near the end.
    std::vector<int> locks;
    for (const Case& c : cases) {
        dir.write(c.name, "bytes");
        age(dir / c.name, c.ageSeconds);
        if (c.locked) {
            const int fd = open((dir / c.name).c_str(), O_RDONLY);
            // LOCK_NB makes the test fail at once instead of blocking if the file is already
            // locked.
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
    }
    // A folder and a link of our prefix are never ours to delete.
    ASSERT_TRUE(makeFolders(dir / (tmp + "folder")));
    age(dir / (tmp + "folder"), 3600);
    ASSERT_EQ(symlink("old-tag-file", (dir / (tmp + "link")).c_str()), 0);
    age(dir / (tmp + "link"), 3600);

    // Only cases 1 and 2 are old, unlocked and carry the prefix: two removals.
    EXPECT_EQ(removeStaleTemporaries(dir.path()), 2);
    for (const Case& c : cases)
        EXPECT_EQ(access((dir / c.name).c_str(), F_OK) != 0, c.removed) << c.name;
    EXPECT_EQ(access((dir / (tmp + "folder")).c_str(), F_OK), 0);
    FileStatus status;
    // The link must still exist, even though its target is a plain file.
    EXPECT_TRUE(fileStatus(dir / (tmp + "link"), status));
    for (int fd : locks)
        close(fd);
    // Closing the descriptors drops the lock, so case 4 now goes.
    EXPECT_EQ(removeStaleTemporaries(dir.path()), 1); // the lock went with its holder
    EXPECT_EQ(removeStaleTemporaries(dir / "missing"), 0);
}

TEST(FileUtil, TemporaryOfALiveWriterStaysThatOfAKilledOneGoes) {
    test::TempFolder dir;
    // A live writer whose file looks old: the lock keeps it.
    std::string live;
    // The temporary's name holds the prefix and this process's id, and the file stays locked while
    // open.
    std::FILE* file = openTemporaryBeside(dir / "target", live);
    ASSERT_TRUE(file);
    EXPECT_NE(live.find(kTemporaryPrefix + std::to_string(getpid()) + "-"), std::string::npos)
        << live;
    age(live, 3600);
    // Locked by this live process, so aging it to an hour removes nothing.
    EXPECT_EQ(removeStaleTemporaries(dir.path()), 0);

    // A writer killed in the middle of its write leaves its file unlocked.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child opens its own temporary, writes part of it, sends its path through the pipe and
    // waits to be killed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string path;
        std::FILE* f = openTemporaryBeside(dir / "other", path);
        std::fputs("half", f);
        std::fflush(f);
        (void)!write(ready[1], path.c_str(), path.size());
        pause();
        _exit(0);
    }
    close(ready[1]);
    char buffer[4096];
    // Blocks until the child has written the path, so the file exists before the kill.
    const ssize_t n = read(ready[0], buffer, sizeof buffer);
    close(ready[0]);
    ASSERT_GT(n, 0);
    const std::string killed(buffer, size_t(n));
    // SIGKILL gives the child no chance to clean up; its lock ends with the process.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    age(killed, 3600);
    EXPECT_EQ(removeStaleTemporaries(dir.path()), 1);
    EXPECT_NE(access(killed.c_str(), F_OK), 0);
    EXPECT_EQ(access(live.c_str(), F_OK), 0);

    // Committing keeps the lock until the temporary name is gone.
    std::fputs("done", file);
    // Committing renames the temporary onto the target, keeping the lock until the temporary name
    // is gone.
    EXPECT_TRUE(commitTemporary(file, live, dir / "target", true));
    std::string s;
    ASSERT_TRUE(readWholeFile(dir / "target", s));
    EXPECT_EQ(s, "done");
}

TEST(FileUtil, FirstTemporaryInAFolderSweepsIt) {
    test::TempFolder dir;
    // A leftover of a writer that no longer runs, aged past the stale limit.
    const std::string leftover = dir / (std::string(kTemporaryPrefix) + "99999-abcdef");
    dir.write(leftover.substr(dir.path().size()), "left by a killed writer");
    age(leftover, 3600);
    std::string temp;
    // Opening the first temporary in a folder sweeps its stale leftovers.
    std::FILE* f = openTemporaryBeside(dir / "new", temp);
    ASSERT_TRUE(f);
    // Discarding removes the new temporary as well, so neither file remains.
    discardTemporary(f, temp);
    EXPECT_NE(access(leftover.c_str(), F_OK), 0);
    EXPECT_NE(access(temp.c_str(), F_OK), 0);
}

} // namespace
} // namespace kel
