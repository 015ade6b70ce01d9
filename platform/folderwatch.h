// Change notification for one folder (inotify on Linux), tested without waiting.
#pragma once

#include <memory>
#include <string>

namespace kel {

class FolderChangeNotification {
  public:
    // Watches the folder itself (not its sub-folders) for names, attributes and writes.
    // Returns null when the folder cannot be watched.
    static std::unique_ptr<FolderChangeNotification> create(const std::string& folder);
    ~FolderChangeNotification();

    // True when something changed since the last call; drains the pending events, which
    // re-arms the notification. Sets broken() when the notification no longer works.
    bool signalled();
    bool broken() const { return broken_; }

  private:
    FolderChangeNotification() = default;
    int fd_ = -1;
    bool broken_ = false;
};

} // namespace kel
