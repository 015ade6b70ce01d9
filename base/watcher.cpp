/*
 * Keeps a snapshot of each watched folder's entries and turns differences found on each poll into
 * callback events. watchFolder records a folder, and optionally its status, a notification and a
 * first listing. pollWatcher decides for each folder whether to read it: a notification fired, the
 * folder's own status differs, or, when it has no notification, its entries differ. It then
 * reports Appeared or Changed, merges the old and new sorted listings name by name into added,
 * removed and changed events, stores the new listing and calls settled. watcherSignalled only
 * drains notifications into each folder's signalled flag, which the next poll consumes. All
 * watchers share one process-wide notification factory.
 */
#include "base/watcher.h"

#include <algorithm>

namespace kel {

WatchedFolder::WatchedFolder() = default;
WatchedFolder::~WatchedFolder() = default;
WatchedFolder::WatchedFolder(WatchedFolder&&) noexcept = default;
WatchedFolder& WatchedFolder::operator=(WatchedFolder&&) noexcept = default;

namespace {

// A function-local static, so the factory exists before first use. It stays empty until
// setFolderNotificationFactory installs one; until then createNotification returns null and every
// poll compares entries.
FolderNotificationFactory& notificationFactory() {
    static FolderNotificationFactory factory;
    return factory;
}

std::unique_ptr<FolderChangeNotification> createNotification(const std::string& path) {
    return notificationFactory() ? notificationFactory()(path) : nullptr;
}

// Unlike entryChanged, this also compares access and creation times, so any difference in the
// folder's own status counts as a change.
bool sameStatus(const FileStatus& a, const FileStatus& b) {
    return a.flags == b.flags && a.fullSize == b.fullSize && a.accessTime == b.accessTime &&
           a.modifyTime == b.modifyTime && a.modifyNanoseconds == b.modifyNanoseconds &&
           a.createTime == b.createTime;
}

// What makes an entry "changed": flags, modification time or size, or another file under
// the same name (renaming keeps the time and size, so two files swapped by renames differ
// only in which file each name is).
bool entryChanged(const FileStatus& a, const FileStatus& b) {
    return a.flags != b.flags || a.fullSize != b.fullSize || a.modifyTime != b.modifyTime ||
           a.modifyNanoseconds != b.modifyNanoseconds || a.fileId != b.fileId;
}

// Comparing by position works because both lists come from readEntries in the same name order; an
// added, removed or renamed entry shows up as a different name at some index.
bool sameEntries(const std::vector<WatchEntry>& a, const std::vector<WatchEntry>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || entryChanged(a[i].status, b[i].status))
            return false;
    return true;
}

// Files and folders go into one list through the same lambda. ownerValue starts at 0, and the
// merge in pollWatcher carries it over for names that remain.
std::vector<WatchEntry> readEntries(const std::string& path) {
    std::vector<WatchEntry> entries;
    auto add = [&](const WalkEntry& e) {
        entries.push_back({e.status, e.name, e.path, 0});
        return 0;
    };
    walkFolder(path, false, add, add);
    // walkFolder hands entries over in name order already.
    return entries;
}

// Exact names: on Linux two names that differ only in case are two files.
int compareNames(const std::string& a, const std::string& b) {
    // Equality is tested first, so nameLess only orders different names; the merge relies on this
    // matching the nameLess order of the snapshot.
    if (a == b)
        return 0;
    return nameLess(a, b) ? -1 : 1;
}

} // namespace

void setFolderNotificationFactory(FolderNotificationFactory factory) {
    notificationFactory() = std::move(factory);
}

void watchFolder(FolderWatcher& watcher, const std::string& path, intptr_t context,
                 bool withSnapshot) {
    WatchedFolder folder;
    folder.path = normaliseFolderPath(path);
    folder.context = context;
    // Without a snapshot the folder is not marked existed, so the first poll that finds it reports
    // Appeared and every entry as added.
    if (withSnapshot) {
        folder.existed = fileStatus(folder.path, folder.status);
        if (folder.existed) {
            folder.notification = createNotification(folder.path);
            folder.snapshot = readEntries(folder.path);
        }
    }
    watcher.folders.push_back(std::move(folder));
}

void pollWatcher(FolderWatcher& watcher, const WatchCallback& callback,
                 const WatchSettledCallback& settled) {
    // Index loop: a callback may add folders to the watcher.
    for (size_t i = 0; i < watcher.folders.size(); ++i) {
        // This pointer is taken again after each callback, because a callback may add folders and
        // reallocate the vector; later uses index watcher.folders[i] for the same reason.
        WatchedFolder* folder = &watcher.folders[i];
        FileStatus status;
        const bool exists = fileStatus(folder->path, status);
        bool changed = false;
        if (exists) {
            // A folder whose notification broke, or which vanished and came back, gets a new
            // notification on the next poll that finds it.
            if (!folder->notification)
                folder->notification = createNotification(folder->path);
            if (folder->notification) {
                changed = folder->notification->signalled();
                if (folder->notification->broken())
                    folder->notification.reset();
            }
            // folder->signalled is set by watcherSignalled between polls; reading it here and
            // clearing it just below makes each signal count once.
            changed = changed || folder->signalled;
        } else {
            folder->notification.reset();
        }
        folder->signalled = false;
        if (exists && !sameStatus(status, folder->status))
            changed = true;
        const bool existedBefore = folder->existed;
        const bool appeared = exists && !existedBefore;
        folder->status = status;
        folder->existed = exists;

        // Without a notification a file rewritten in place changes nothing the folder's
        // own status shows: compare the entries on every poll.
        std::vector<WatchEntry> fresh;
        // Reached only when nothing else has decided: a folder with a notification is trusted to
        // signal, so its entries are not read. When the entries match, continue skips the events
        // and settled, and the old snapshot stays.
        if (exists && !changed && !appeared && !folder->notification) {
            fresh = readEntries(folder->path);
            changed = !sameEntries(folder->snapshot, fresh);
            if (!changed)
                continue;
        }
        // Appeared replaces Changed when the folder was absent on the last poll. The entries are
        // read again after this callback because the callback may have changed the folder.
        if (exists && (changed || appeared)) {
            callback(watcher, appeared ? WatchEvent::Appeared : WatchEvent::Changed, *folder,
                     nullptr);
            folder = &watcher.folders[i];
            fresh = readEntries(folder->path);
            std::vector<WatchEntry> old = std::move(folder->snapshot);
            // Each merge step decides one name; the new list becomes the snapshot.
            size_t a = 0, b = 0;
            // For example, old [a, b, d] against fresh [b, c, d]: a sorts first and is removed, b
            // matches, c is added, then d matches. Once one list runs out, the order is forced, so
            // the rest of the other list is all added or all removed.
            while (a < old.size() || b < fresh.size()) {
                const int order = a == old.size()     ? 1
                                  : b == fresh.size() ? -1
                                                      : compareNames(old[a].name, fresh[b].name);
                if (order < 0) {
                    callback(watcher,
                             old[a].status.isFolder() ? WatchEvent::FolderRemoved
                                                      : WatchEvent::FileRemoved,
                             watcher.folders[i], &old[a]);
                    ++a;
                } else if (order > 0) {
                    callback(watcher,
                             fresh[b].status.isFolder() ? WatchEvent::FolderAdded
                                                        : WatchEvent::FileAdded,
                             watcher.folders[i], &fresh[b]);
                    ++b;
                } else {
                    // Copied even when no event is sent, so the owner's value survives into the
                    // new snapshot.
                    fresh[b].ownerValue = old[a].ownerValue;
                    if (entryChanged(old[a].status, fresh[b].status))
                        callback(watcher,
                                 fresh[b].status.isFolder() ? WatchEvent::FolderChanged
                                                            : WatchEvent::FileChanged,
                                 watcher.folders[i], &fresh[b]);
                    ++a;
                    ++b;
                }
            }
            // The stored listing keeps any ownerValue the callbacks set on added or changed
            // entries.
            watcher.folders[i].snapshot = std::move(fresh);
            if (settled)
                settled(watcher, watcher.folders[i]);
        } else if (!exists && existedBefore) {
            // The snapshot is emptied before the callbacks run, so during them the folder already
            // holds nothing. Each old entry is reported removed before Disappeared.
            std::vector<WatchEntry> old = std::move(watcher.folders[i].snapshot);
            watcher.folders[i].snapshot.clear();
            for (WatchEntry& e : old)
                callback(watcher,
                         e.status.isFolder() ? WatchEvent::FolderRemoved : WatchEvent::FileRemoved,
                         watcher.folders[i], &e);
            callback(watcher, WatchEvent::Disappeared, watcher.folders[i], nullptr);
            if (settled)
                settled(watcher, watcher.folders[i]);
        }
    }
}

bool watcherSignalled(FolderWatcher& watcher) {
    bool any = false;
    for (WatchedFolder& folder : watcher.folders) {
        if (!folder.notification)
            continue;
        if (folder.notification->signalled())
            folder.signalled = true;
        if (folder.notification->broken()) {
            // The next poll reads the folder and makes a new notification.
            folder.notification.reset();
            folder.signalled = true;
        }
        // This also counts flags left set by earlier calls, so the result stays true until a poll
        // clears them.
        any = any || folder.signalled;
    }
    return any;
}

void clearWatcher(FolderWatcher& watcher) {
    // Destroys each folder with its notification and snapshot, and reports no events.
    watcher.folders.clear();
}

} // namespace kel
