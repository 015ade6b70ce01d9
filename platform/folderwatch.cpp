/*
 * Watches one folder through a non-blocking inotify descriptor that the notification owns and
 * closes. signalled() drains every pending event and reports whether any arrived; broken() then
 * tells whether the watch has ended or lost events.
 */
#include "platform/folderwatch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace kel {

namespace {

class InotifyNotification final : public FolderChangeNotification {
  public:
    explicit InotifyNotification(int fd) : fd_(fd) {}
    ~InotifyNotification() override { close(fd_); }
    bool signalled() override;
    bool broken() const override { return broken_; }

  private:
    int fd_;
    bool broken_ = false;
};

} // namespace

std::unique_ptr<FolderChangeNotification> createInotifyNotification(const std::string& folder) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                          IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // IN_ONLYDIR makes this fail when the path is not a folder; the descriptor is closed before
    // giving up.
    if (inotify_add_watch(fd, folder.c_str(), mask) < 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<InotifyNotification>(fd);
}

bool InotifyNotification::signalled() {
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // The watch was removed, the folder itself was deleted or moved, or the kernel
                // queue overflowed and events were lost.
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW))
                    broken_ = true;
                // Events vary in length: each is the fixed header plus len bytes of name.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN only means the queue is empty, so it ends the loop without marking the watch
        // broken.
        if (n < 0 && errno != EAGAIN)
            broken_ = true;
        break;
    }
    return any;
}

} // namespace kel
