// The folder watcher: polled from the main loop, never waits. Each poll compares the
// folder's status and entries with the last snapshot and reports the differences.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fileutil.h"

namespace kel {

enum class WatchEvent : uint8_t {
    Appeared,    // the watched folder exists again (entry: none)
    Changed,     // the watched folder's own status changed (entry: none)
    Disappeared, // the watched folder is gone (entry: none)
    FileAdded,   // an entry appeared
    FolderAdded,
    FileChanged, // an entry's status changed
    FolderChanged,
    FileRemoved, // an entry went
    FolderRemoved,
};

struct WatchEntry {
    FileStatus status;
    std::string name;
    std::string path;
    uint32_t ownerValue = 0; // set by the owner, kept from poll to poll
};

// A change notification for one folder (the platform's; inotify in the program). The
// watcher asks it before comparing a folder's entries; without one (no factory, or the
// platform could not watch the folder) every poll compares the entries.
class FolderChangeNotification {
  public:
    virtual ~FolderChangeNotification() = default;
    // True when something changed since the last call; drains pending events.
    virtual bool signalled() = 0;
    // True once the notification no longer works (the folder went, the queue overflowed).
    virtual bool broken() const = 0;
};
// Makes the notification of a folder, or null when it cannot be watched.
using FolderNotificationFactory =
    std::function<std::unique_ptr<FolderChangeNotification>(const std::string& folder)>;
// The program installs the platform's factory at start-up; one-shot tools install none and
// so open no notification at all.
void setFolderNotificationFactory(FolderNotificationFactory factory);

struct WatchedFolder {
    FileStatus status;
    std::string path;
    intptr_t context = 0;
    std::unique_ptr<FolderChangeNotification> notification;
    bool existed = false;
    bool signalled = false; // the notification fired; the next poll reads the folder
    std::vector<WatchEntry> snapshot; // sorted with nameLess

    WatchedFolder();
    ~WatchedFolder();
    WatchedFolder(WatchedFolder&&) noexcept;
    WatchedFolder& operator=(WatchedFolder&&) noexcept;
};

struct FolderWatcher;
// entry is null for the events of the folder itself (Appeared, Changed, Disappeared). The
// entry may be modified (ownerValue) for the added and changed events, and the change is
// kept in the snapshot.
using WatchCallback =
    std::function<void(FolderWatcher&, WatchEvent event, WatchedFolder& folder, WatchEntry* entry)>;

struct FolderWatcher {
    std::vector<WatchedFolder> folders;
    bool changed = false; // set by the owner from outside
};

void watchFolder(FolderWatcher& watcher, const std::string& path, intptr_t context,
                 bool withSnapshot);
// Called once per folder after all of a poll's changes to it have been reported, with the
// new listing already in folder.snapshot: an owner that needs to see a poll's changes as one
// (a swap of two names is two changes) applies them here.
using WatchSettledCallback = std::function<void(FolderWatcher&, WatchedFolder& folder)>;

void pollWatcher(FolderWatcher& watcher, const WatchCallback& callback,
                 const WatchSettledCallback& settled = {});
// Whether a folder's notification fired since the last poll (without waiting, and without
// reading any folder): the program asks on every loop iteration and polls when it did.
// Folders without a notification are read only by a poll that happens anyway.
bool watcherSignalled(FolderWatcher& watcher);
void clearWatcher(FolderWatcher& watcher);

} // namespace kel
