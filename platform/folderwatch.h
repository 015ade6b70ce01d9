// Change notification for one folder through inotify, polled without waiting.
#pragma once

#include <memory>
#include <string>

#include "base/watcher.h"

namespace kel {

// Watches the folder itself (not its sub-folders) for names, attributes and writes.
// Returns null when the folder cannot be watched. Installed into the folder watcher by
// the program with setFolderNotificationFactory.
std::unique_ptr<FolderChangeNotification> createInotifyNotification(const std::string& folder);

} // namespace kel
