// Kel's own folder of deleted files, the scripted stand-in, and deleting without any trash.
#include "base/trash.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fileutil.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// Space, '%', the two UTF-8 bytes and the newline are percent-encoded in the Path line. rfind with
// position 0 tests only whether the record starts with that header. Decoding gives the exact path
// back, and a record with no Path line yields an empty string.
TEST(Trash, TheRestoreRecordNamesThePathWhateverItHolds) {
    const std::string path = "/games/Myth II/local/text/caf\xC3\xA9 100% done\n";
    const std::string text = trashInfoText(path, 0);
    EXPECT_EQ(
        text.rfind("[Trash Info]\nPath=/games/Myth%20II/local/text/caf%C3%A9%20100%25%20done%0A\n"
                   "DeletionDate=",
                   0),
        0u)
        << text;
    EXPECT_EQ(trashInfoPath(text), path);
    EXPECT_EQ(trashInfoPath("[Trash Info]\nDeletionDate=2024-01-01T00:00:00\n"), "");
}

// FolderTrash moves each file into the "files" folder under its folder and keeps a restore record
// beside it.
TEST(Trash, AFolderTrashTakesFilesAndPutsThemBack) {
    test::TempFolder game{"trash-game"}, deleted{"trash-folder"};
    game.write("local/text/credits", "first");
    game.write("other/credits", "second");
    FolderTrash trash(deleted.path());
    // The destination is named as the quoted trash folder path.
    EXPECT_EQ(trash.destinationName(game / "local/text/credits"), "'" + deleted.path() + "'");
    TrashedFile first, second;
    std::string error;
    ASSERT_TRUE(trash.trash(game / "local/text/credits", first, error)) << error;
    ASSERT_TRUE(trash.trash(game / "other/credits", second, error)) << error;
    EXPECT_FALSE(fs::exists(game / "local/text/credits"));
    // Two files of one name lie side by side, each with its record.
    EXPECT_EQ(first.trashedPath, deleted / "files/credits");
    // The second "credits" cannot take the first one's name, so it gets a ".2" suffix.
    EXPECT_EQ(second.trashedPath, deleted / "files/credits.2");
    EXPECT_TRUE(first.kelFolder);
    std::string info;
    ASSERT_TRUE(readWholeFile(second.infoPath, info));
    // The restore record holds the file's original full path.
    EXPECT_EQ(trashInfoPath(info), game / "other/credits");

    // A file that took the old one's place is never replaced.
    game.write("local/text/credits", "newer");
    // Restoring fails while something exists at the original path, and the newer file is left
    // untouched.
    EXPECT_FALSE(trash.restore(first, error));
    EXPECT_NE(error.find("exists again"), std::string::npos) << error;
    EXPECT_EQ(game.read("local/text/credits"), std::vector<uint8_t>({'n', 'e', 'w', 'e', 'r'}));
    fs::remove(game / "local/text/credits");
    ASSERT_TRUE(trash.restore(first, error)) << error;
    EXPECT_EQ(game.read("local/text/credits"), std::vector<uint8_t>({'f', 'i', 'r', 's', 't'}));
    // A successful restore removes both the record and the trashed copy.
    EXPECT_FALSE(fs::exists(first.infoPath));
    EXPECT_FALSE(fs::exists(first.trashedPath));
}

// With no backend installed, moveToTrash deletes the file for good, so restoring it must fail and
// say so.
TEST(Trash, TheInstalledBackendDecidesAndNoneDeletesForGood) {
    test::TempFolder game{"trash-game"}, deleted{"trash-folder"};
    game.write("a", "a");
    game.write("b", "b");
    TrashedFile file;
    std::string error;
    setTrashBackend(nullptr);
    ASSERT_TRUE(moveToTrash(game / "a", file, error)) << error;
    EXPECT_FALSE(fs::exists(game / "a"));
    EXPECT_FALSE(restoreFromTrash(file, error));
    EXPECT_NE(error.find("deleted for good"), std::string::npos);

    FolderTrash trash(deleted.path());
    setTrashBackend(&trash);
    ASSERT_TRUE(moveToTrash(game / "b", file, error)) << error;
    EXPECT_TRUE(fs::exists(deleted / "files/b"));
    ASSERT_TRUE(restoreFromTrash(file, error)) << error;
    EXPECT_TRUE(fs::exists(game / "b"));
    // A path that does not exist cannot be moved.
    EXPECT_FALSE(moveToTrash(game / "missing", file, error));
    // The backend is cleared before the local FolderTrash goes out of scope, so later tests see no
    // installed backend.
    setTrashBackend(nullptr);
}

TEST(Trash, TheStandInScriptsFailuresAndTheDestination) {
    test::TempFolder folder{"scripted-trash"};
    folder.write("game/a", "a");
    ScriptedTrash trash(folder / "trash/");
    TrashedFile file;
    std::string error;
    // failTrash makes the next trash call fail with the file left in place. The call after it
    // succeeds.
    trash.failTrash = true;
    EXPECT_FALSE(trash.trash(folder / "game/a", file, error));
    EXPECT_TRUE(fs::exists(folder / "game/a"));
    ASSERT_TRUE(trash.trash(folder / "game/a", file, error)) << error;
    EXPECT_EQ(trash.trashed, std::vector<std::string>{folder / "game/a"});
    trash.failRestore = true;
    EXPECT_FALSE(trash.restore(file, error));
    ASSERT_TRUE(trash.restore(file, error)) << error;
    EXPECT_EQ(trash.restored, std::vector<std::string>{folder / "game/a"});
    EXPECT_EQ(trash.destinationName("x"), "the Trash");
    trash.desktopTrash = false;
    EXPECT_EQ(trash.destinationName("x"), "'" + folder / "trash/" + "'");
}

} // namespace
} // namespace kel
