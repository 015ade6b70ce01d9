/*
 * These tests check folder watching. watchFolder registers a folder with a context value and can
 * take a snapshot of its entries at once. Each pollWatcher call compares the folder with that
 * snapshot and hands every difference to a callback, in order. A change inside the folder comes as
 * one folder-level Changed, then one event per entry. A folder that vanishes reports its entries
 * removed and then Disappeared, and when it returns it reports Appeared. A notification object
 * built by an installable factory can be asked whether anything happened without reading the
 * folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "base/watcher.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

using E = WatchEvent;

// Defaulted == and the << below let EXPECT_EQ compare event lists and print any mismatch.
struct Seen {
    WatchEvent event;
    std::string name;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << int(s.event) << ":" << s.name;
}

// Folder-level events carry a null entry and are recorded with an empty name. Each newly added
// file gets ownerValue 77, so later checks show whether the value survives the polls that follow.
std::vector<Seen> poll(FolderWatcher& w) {
    std::vector<Seen> seen;
    pollWatcher(w, [&](FolderWatcher&, WatchEvent event, WatchedFolder&, WatchEntry* e) {
        seen.push_back({event, e ? e->name : ""});
        if (e && event == WatchEvent::FileAdded)
            e->ownerValue = 77;
    });
    return seen;
}

// Sets a file's modification time explicitly, so the test does not depend on the clock.
void setModified(const std::string& path, long seconds) {
    // The access and modification times are both set to the given second. The file's size stays
    // the same while its time moves away from the present.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST(Watcher, ReportsAddTouchRenameRemoveAndFolderRemoval) {
    test::TempFolder root;
    const std::string dir = root / "local/";
    ASSERT_TRUE(makeFolders(dir));
    root.write("local/existing", "e");

    FolderWatcher w;
    // The last argument asks for an immediate snapshot, which is why "existing" is never reported
    // as added. Compare the false passed in the next test.
    watchFolder(w, dir, 42, true);
    ASSERT_EQ(w.folders.size(), 1u);
    EXPECT_EQ(w.folders[0].snapshot.size(), 1u);
    EXPECT_TRUE(poll(w).empty()); // the snapshot's entries are not reported as added

    root.write("local/new", "n");
    ASSERT_EQ(mkdir((dir + "Sub").c_str(), 0777), 0);
    EXPECT_EQ(poll(w), (std::vector<Seen>{
                           {E::Changed, ""}, {E::FileAdded, "new"}, {E::FolderAdded, "Sub"}}));
    // "new" only had its time changed, so it is still the same entry and keeps the value that poll
    // stored.
    EXPECT_EQ(w.folders[0].snapshot[1].ownerValue, 77u); // "new"; kept for the owner

    setModified(dir + "new", 1000000000); // same size, new time
    EXPECT_EQ(poll(w), (std::vector<Seen>{{E::Changed, ""}, {E::FileChanged, "new"}}));
    EXPECT_EQ(w.folders[0].snapshot[1].ownerValue, 77u);

    ASSERT_EQ(rename((dir + "new").c_str(), (dir + "renamed").c_str()), 0);
    EXPECT_EQ(poll(w), (std::vector<Seen>{
                           {E::Changed, ""}, {E::FileRemoved, "new"}, {E::FileAdded, "renamed"}}));

    // Names that differ only in case are two files.
    root.write("local/EXISTING", "E");
    EXPECT_EQ(poll(w), (std::vector<Seen>{{E::Changed, ""}, {E::FileAdded, "EXISTING"}}));

    unlink((dir + "renamed").c_str());
    EXPECT_EQ(poll(w), (std::vector<Seen>{{E::Changed, ""}, {E::FileRemoved, "renamed"}}));

    std::filesystem::remove_all(dir);
    // A removed folder gives no Changed. Its entries are reported removed first, then the folder
    // itself as Disappeared.
    EXPECT_EQ(poll(w), (std::vector<Seen>{{E::FileRemoved, "EXISTING"},
                                          {E::FileRemoved, "existing"},
                                          {E::FolderRemoved, "Sub"},
                                          {E::Disappeared, ""}}));
    // The missing folder is reported once and not on every poll.
    EXPECT_TRUE(poll(w).empty());

    ASSERT_TRUE(makeFolders(dir));
    root.write("local/back", "b");
    EXPECT_EQ(poll(w), (std::vector<Seen>{{E::Appeared, ""}, {E::FileAdded, "back"}}));
    // The context value given at registration survives the folder's disappearance and return.
    EXPECT_EQ(w.folders[0].context, 42);
}

TEST(Watcher, FolderWithoutSnapshotReportsItsEntriesOnFirstPoll) {
    test::TempFolder root;
    root.write("a", "1");
    FolderWatcher w;
    // Without a snapshot, the first poll treats the folder as newly appeared and reports every
    // entry in it.
    watchFolder(w, root.path(), 0, false);
    EXPECT_EQ(poll(w), (std::vector<Seen>{{E::Appeared, ""}, {E::FileAdded, "a"}}));
    EXPECT_TRUE(poll(w).empty());
    clearWatcher(w);
    EXPECT_TRUE(w.folders.empty());
}

// A notification the test fires by hand, as inotify would.
struct ScriptedNotification : FolderChangeNotification {
    explicit ScriptedNotification(int* fired) : fired(fired) {}
    // std::exchange reads the counter and clears it in one step, so asking drains the notification
    // just as reading an inotify descriptor would.
    bool signalled() override { return std::exchange(*fired, 0) != 0; }
    // It never reports itself broken, so the watcher keeps relying on it.
    bool broken() const override { return false; }
    int* fired;
};

TEST(Watcher, ANotificationIsAskedWithoutReadingAndTheNextPollSeesTheChange) {
    test::TempFolder root;
    const std::string dir = root / "local/";
    ASSERT_TRUE(makeFolders(dir));
    root.write("local/tag", "first");
    int fired = 0;
    // The factory is used while watchFolder runs, and it is reset right after so that other tests
    // get the default notification.
    setFolderNotificationFactory(
        [&](const std::string&) { return std::make_unique<ScriptedNotification>(&fired); });
    FolderWatcher w;
    watchFolder(w, dir, 1, true);
    setFolderNotificationFactory({});
    EXPECT_FALSE(watcherSignalled(w));

    // Rewritten in place: the folder's own status does not change, only the notification
    // tells. Asking drains it; the poll that follows still reads the folder.
    root.write("local/tag", "other");
    // The explicit time makes the rewrite visible as an entry change even if it lands in the same
    // second as the first write.
    setModified(dir + "tag", 1000000000);
    fired = 1;
    // Asking returns true and clears the counter to 0. The poll that follows still reads the
    // folder and finds the change.
    EXPECT_TRUE(watcherSignalled(w));
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(poll(w), (std::vector<Seen>{{E::Changed, ""}, {E::FileChanged, "tag"}}));
    // Once drained, the notification reports nothing until it fires again.
    EXPECT_FALSE(watcherSignalled(w));
    EXPECT_TRUE(poll(w).empty());
}

} // namespace
} // namespace kel
