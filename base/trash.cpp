/*
 * Moves files into a trash folder laid out as files/ and info/, with one .trashinfo record per
 * file, and moves them back, through a process-wide backend pointer. When a backend is set,
 * moveToTrash and restoreFromTrash go to it; without one, moveToTrash deletes the file outright
 * and restoreFromTrash refuses. FolderTrash does the work on disk. ScriptedTrash wraps a
 * FolderTrash, can be told to fail its next call once, and records the paths it trashed and
 * restored. A record holds the percent-encoded original path and the local deletion time, and
 * trashInfoPath reads the path back.
 */
#include "base/trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/percentcode.h"
#include "base/prefs.h"
#include "base/safefile.h"

namespace kel {

namespace {

// Not owned: setTrashBackend only stores the pointer, so the backend must outlive its use; null
// means deleting outright.
TrashBackend* gBackend = nullptr;

// Must be called right after the failing call, before anything else can change errno.
std::string systemError() {
    return std::strerror(errno);
}

// Bytes left as they are in the record's Path= value; '/' stays so the path remains readable, and
// every other byte, spaces and UTF-8 included, is percent-encoded.
bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Moves a file to a name that must not exist yet; across file systems by a copy that
// reaches the disk before the source goes.
bool moveNoReplace(const std::string& from, const std::string& to) {
    // A rename that fails instead of replacing is tried first; only EXDEV (another file system)
    // falls through to copying.
    if (renameNoReplace(from, to))
        return true;
    if (errno != EXDEV)
        return false;
    std::FILE* in = openRegularFile(from, "rb");
    if (!in)
        return false;
    // O_EXCL keeps the no-replace rule for the copy too.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    struct stat st;
    // The copy counts only when all st_size bytes were copied, flushed and synced to disk; only
    // then is the source unlinked.
    bool ok = out && ::fstat(::fileno(in), &st) == 0 &&
              copyFileBytes(in, out, uint64_t(st.st_size)) && std::fflush(out) == 0 &&
              ::fsync(::fileno(out)) == 0;
    // Kept before fclose and unlink can overwrite it, and put back when it was set.
    const int saved = errno;
    std::fclose(in);
    if (out)
        ok = std::fclose(out) == 0 && ok;
    else if (fd >= 0)
        ::close(fd);
    if (ok && ::unlink(from.c_str()) == 0)
        return true;
    // fd >= 0 means this call created the target, so only its own partial copy is removed.
    if (fd >= 0)
        ::unlink(to.c_str());
    errno = saved ? saved : errno;
    return false;
}

// "a/b.txt" gives "b.txt"; a path ending in '/' gives "".
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void setTrashBackend(TrashBackend* backend) {
    gBackend = backend;
}

TrashBackend* trashBackend() {
    return gBackend;
}

// Path= holds the encoded absolute path and DeletionDate= the local time with no zone, the layout
// of the freedesktop.org trash specification's .trashinfo files.
std::string trashInfoText(const std::string& originalPath, long long deletedAt) {
    const std::string path =
        percentEncode(originalPath, [](unsigned char c) { return !unreserved(c); });
    const std::time_t when = std::time_t(deletedAt);
    std::tm local{};
    localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + path + "\nDeletionDate=" + date + "\n";
}

// Only a Path= line after a newline is found, so never on the first line; the value runs to the
// next newline or the end, and without such a line the result is empty.
std::string trashInfoPath(const std::string& text) {
    const std::string key = "\nPath=";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size();
    const size_t end = text.find('\n', start);
    const std::string escaped = text.substr(start, end == std::string::npos ? end : end - start);
    std::string path;
    percentDecode(escaped, path, false);
    return path;
}

// An empty folder picks kel/deleted/ inside the XDG data folder ($XDG_DATA_HOME, or
// ~/.local/share/).
FolderTrash::FolderTrash(std::string folder)
    : folder_(folder.empty() ? userFolder("XDG_DATA_HOME", ".local/share/") + "kel/deleted/"
                             : normaliseFolderPath(folder)) {}

std::string FolderTrash::destinationName(const std::string&) {
    return "'" + folder_ + "'";
}

bool FolderTrash::trash(const std::string& path, TrashedFile& out, std::string& error) {
    const std::string files = folder_ + "files/", info = folder_ + "info/";
    if (!makeFolders(files) || !makeFolders(info)) {
        error = "'" + folder_ + "': " + systemError();
        return false;
    }
    // The record is made first and with O_EXCL: it reserves the name.
    const std::string name = baseName(path);
    std::string chosen, infoPath;
    int fd = -1;
    // Tries "a.txt", "a.txt.2", "a.txt.3" and so on up to "a.txt.9999", skipping names whose file
    // already sits in files/ and names whose record exists (EEXIST); any other open error ends the
    // search.
    for (int n = 1; n < 10000 && fd < 0; ++n) {
        chosen = n == 1 ? name : name + "." + std::to_string(n);
        infoPath = info + chosen + ".trashinfo";
        if (pathExists(files + chosen))
            continue;
        fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = "'" + info + "': " + systemError();
        return false;
    }
    const std::string absolute = path[0] == '/' ? path : currentFolder() + path;
    const std::string text = trashInfoText(absolute, std::time(nullptr));
    // The record is written and synced before the file moves; when writing or moving fails, the
    // record is removed and the file stays where it was.
    const bool written =
        ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !moveNoReplace(path, files + chosen)) {
        error = "'" + path + "': " + systemError();
        ::unlink(infoPath.c_str());
        return false;
    }
    out = TrashedFile{absolute, files + chosen, infoPath, true};
    return true;
}

// Never replaces a file: an existing original path is refused, and moveNoReplace also fails on a
// file that appears before the move. The record is removed only once the file is back, and a
// failure to remove it is ignored.
bool FolderTrash::restore(const TrashedFile& file, std::string& error) {
    if (file.trashedPath.empty()) {
        error = "'" + file.originalPath + "' was not found in the trash";
        return false;
    }
    if (pathExists(file.originalPath)) {
        error = "'" + file.originalPath + "' exists again; it was not replaced";
        return false;
    }
    if (!moveNoReplace(file.trashedPath, file.originalPath)) {
        error = "'" + file.trashedPath + "': " + systemError();
        return false;
    }
    if (!file.infoPath.empty())
        ::unlink(file.infoPath.c_str());
    return true;
}

bool moveToTrash(const std::string& path, TrashedFile& out, std::string& error) {
    if (gBackend)
        return gBackend->trash(path, out, error);
    if (::unlink(path.c_str()) != 0) {
        error = "'" + path + "': " + systemError();
        return false;
    }
    // The empty trashedPath marks the file as gone for good, which restoreFromTrash then refuses.
    out = TrashedFile{path, {}, {}, false};
    return true;
}

bool restoreFromTrash(const TrashedFile& file, std::string& error) {
    if (!gBackend || file.trashedPath.empty()) {
        error = "'" + file.originalPath + "' was deleted for good";
        return false;
    }
    return gBackend->restore(file, error);
}

bool ScriptedTrash::trash(const std::string& path, TrashedFile& out, std::string& error) {
    // Each flag fails exactly one call and then clears itself.
    if (failTrash) {
        failTrash = false;
        error = "'" + path + "': the trash is full";
        return false;
    }
    if (!folder_.trash(path, out, error))
        return false;
    // kelFolder is cleared when pretending to be the desktop's trash.
    out.kelFolder = !desktopTrash;
    trashed.push_back(out.originalPath);
    return true;
}

bool ScriptedTrash::restore(const TrashedFile& file, std::string& error) {
    if (failRestore) {
        failRestore = false;
        error = "'" + file.originalPath + "': the trash cannot be read";
        return false;
    }
    if (!folder_.restore(file, error))
        return false;
    restored.push_back(file.originalPath);
    return true;
}

std::string ScriptedTrash::destinationName(const std::string& path) {
    return desktopTrash ? "the Trash" : folder_.destinationName(path);
}

} // namespace kel
