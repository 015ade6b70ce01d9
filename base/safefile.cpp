/*
 * Opens existing regular files without ever blocking on a pipe or device, resolves folder paths
 * one level at a time without regard to ASCII case (creating missing levels in lower case when
 * asked), and copies a byte count between open streams. makeFolderPath creates every level of a
 * path, and findFolderNoCase picks one level's spelling. resolveFolderNoCase calls
 * findFolderNoCase for each level only while every earlier level is known to exist. All work goes
 * through POSIX calls, so a failure leaves its reason in errno.
 */
#include "base/safefile.h"

#include "base/fileutil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kel {

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure reads as
// not a folder.
bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p; an existing folder is no error.
bool makeFolderPath(const std::string& path) {
    if (path.empty() || isFolder(path))
        return true;
    std::string partial;
    size_t start = 0;
    while (start < path.size()) {
        // Each pass takes one more prefix up to a '/': for "a/b/c" it makes "a", then "a/b", then
        // "a/b/c"; a leading '/' gives an empty first prefix, which is skipped.
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        partial = path.substr(0, end);
        start = end + 1;
        if (partial.empty())
            continue;
        // EEXIST is accepted at every level, even when a file holds the name; the isFolder check
        // after the loop turns that case into failure.
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return isFolder(path);
}

// One level: the matching folder's name inside folder, or "" when there is none.
std::string findFolderNoCase(const std::string& folder, const std::string& level) {
    // The exact spelling and then the lower-case one are tried by a direct stat, so the folder is
    // only listed when neither exists.
    if (isFolder(folder + level))
        return level;
    const std::string wanted = lowerAscii(level);
    if (wanted != level && isFolder(folder + wanted))
        return wanted;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::string best;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == ".." || name.size() != wanted.size() ||
            lowerAscii(name) != wanted)
            continue;
        // Among several matches such as "MP3" and "Mp3", the smallest name in byte order wins, so
        // the choice does not depend on readdir's order; matching entries that are not folders are
        // ignored.
        if ((best.empty() || name < best) && isFolder(folder + name))
            best = name;
    }
    ::closedir(dir);
    return best;
}

} // namespace

bool pathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::FILE* openRegularFile(const std::string& path, const char* mode, bool* notRegular) {
    if (notRegular)
        *notRegular = false;
    // Only '+' decides the access mode; the mode string goes to fdopen unchanged, so it must agree
    // with the descriptor, as "rb" and "rb+" do.
    const bool update = std::strchr(mode, '+') != nullptr;
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
    const int fd = ::open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // fstat examines the object the descriptor actually opened, so the type check and the later
    // reads concern the same file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (notRegular)
            *notRegular = true;
        // Set after close, which may change errno, so callers get one fixed reason for the
        // refusal.
        errno = EINVAL;
        return nullptr;
    }
    // Non-blocking mode is cleared before fdopen so that stdio reads behave normally; if clearing
    // or fdopen fails, the descriptor is closed and null is returned.
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* file = flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
                          ? nullptr
                          : ::fdopen(fd, mode);
    if (!file)
        ::close(fd);
    else
        noteFileAccess(FileAccess::Read, path);
    return file;
}

std::string resolveFolderNoCase(const std::string& base, const std::string& name, bool create,
                                bool* exists) {
    std::string folder = base;
    // The trailing '/' lets level names be appended directly; an empty base stays empty, stands
    // for the current folder and is checked as ".".
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    if (create && !makeFolderPath(folder))
        return {};
    // all stays true only while every level so far exists; after one missing level that is not
    // created, deeper levels are not searched, since their parent is absent.
    bool all = isFolder(folder.empty() ? "." : folder);
    size_t start = 0;
    // The "<=" gives an empty name one pass, which is skipped, so the base itself is returned.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string level = name.substr(start, end - start);
        start = end + 1;
        if (level.empty() || level == "." || level == "..")
            continue; // names come from our own table; never climb out of base
        std::string found = all ? findFolderNoCase(folder, level) : std::string();
        if (found.empty()) {
            all = false;
            found = lowerAscii(level);
            if (create) {
                if (::mkdir((folder + found).c_str(), 0777) != 0 && errno != EEXIST)
                    return {};
                // mkdir may have met EEXIST from a file of that name, so the level is checked to
                // be a folder.
                if (!isFolder(folder + found))
                    return {};
                all = true;
            }
        }
        folder += found + '/';
    }
    if (exists)
        *exists = all;
    return folder;
}

} // namespace kel

namespace kel {
// Copies in chunks of at most 65536 bytes: n = 100000 takes 65536, then 34464. A short read (end
// of file first) or a short write returns false, leaving to holding whatever was written.
bool copyFileBytes(std::FILE* from, std::FILE* to, uint64_t n) {
    char buffer[65536];
    while (n > 0) {
        const size_t chunk = n < sizeof buffer ? size_t(n) : sizeof buffer;
        if (std::fread(buffer, 1, chunk, from) != chunk ||
            std::fwrite(buffer, 1, chunk, to) != chunk)
            return false;
        n -= chunk;
    }
    return true;
}
} // namespace kel
