/*
 * Moves a file to the desktop's trash through GIO when GIO reports that it can trash it, and
 * otherwise hands it to the fallback trash, which also restores the files it took. After a GIO
 * trash, the file's device and inode, taken before the move, are searched for in the standard
 * trash folders. This records the file's new path and its .trashinfo file; restore renames the
 * file back and deletes that info file. A file that cannot be found there is still reported as
 * trashed but cannot be restored.
 */
#include "platform/trash.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/safefile.h"

namespace kel {

namespace {

// Relative paths are joined to currentFolder(), so that the identity check and the trash lookup
// work from one absolute form.
std::string absolutePath(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : currentFolder() + path;
}

// The parent of "/a" is "/", and that of "/a/b" is "/a".
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The top folder of the disk a file lies on: the highest folder on its device.
std::string topFolderOf(const std::string& path, dev_t device) {
    // Climbs while the parent is on the same device. For /media/usb/photos/a.jpg on a disk mounted
    // at /media/usb, the walk stops there, since / is on another device; a failed stat also stops
    // it.
    std::string top = parentOf(path);
    while (top != "/") {
        const std::string up = parentOf(top);
        struct stat st;
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// Finds the file of that identity in a trash folder's "files/": the names GIO gives
// (the base name, then "name.N") first, then any.
bool findInTrash(const std::string& trash, const std::string& name, const struct stat& id,
                 TrashedFile& out) {
    const std::string files = trash + "files/";
    DIR* dir = ::opendir(files.c_str());
    if (!dir)
        return false;
    // Entries equal to the base name or starting with "name." are tried first, the rest after
    // them.
    std::vector<std::string> likely, other;
    while (const dirent* d = ::readdir(dir)) {
        const std::string entry = d->d_name;
        if (entry == "." || entry == "..")
            continue;
        (entry == name || entry.compare(0, name.size() + 1, name + ".") == 0 ? likely : other)
            .push_back(entry);
    }
    ::closedir(dir);
    likely.insert(likely.end(), other.begin(), other.end());
    for (const std::string& entry : likely) {
        struct stat st;
        // Identity, not the entry name, decides: a move within one device keeps device and inode,
        // so the file is found even under a renamed entry. lstat matches a trashed symbolic link
        // as itself.
        if (::lstat((files + entry).c_str(), &st) == 0 && st.st_dev == id.st_dev &&
            st.st_ino == id.st_ino) {
            out.trashedPath = files + entry;
            // The info file is named after the entry plus ".trashinfo", as in the freedesktop
            // trash layout.
            out.infoPath = trash + "info/" + entry + ".trashinfo";
            return true;
        }
    }
    return false;
}

} // namespace

GioTrash::GioTrash(const std::string& fallback) : fallback_(fallback) {}

// Asks GIO whether it can trash this path, without following a final symbolic link; no answer
// counts as no.
bool GioTrash::desktopTakes(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH,
                                        G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    const bool takes =
        info && g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH);
    if (info)
        g_object_unref(info);
    g_object_unref(file);
    return takes;
}

std::string GioTrash::destinationName(const std::string& path) {
    return desktopTakes(path) ? "the Trash" : fallback_.destinationName(path);
}

bool GioTrash::trash(const std::string& path, TrashedFile& out, std::string& error) {
    const std::string absolute = absolutePath(path);
    struct stat id;
    // The identity is taken before the move, since afterwards nothing is left at this path.
    if (::lstat(absolute.c_str(), &id) != 0) {
        error = "'" + path + "': " + std::strerror(errno);
        return false;
    }
    if (!desktopTakes(absolute))
        return fallback_.trash(absolute, out, error);
    GFile* file = g_file_new_for_path(absolute.c_str());
    GError* failure = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &failure);
    g_object_unref(file);
    if (!trashed) {
        // Only "not supported" falls back to the other trash, which may replace the error text;
        // any other GIO failure is reported as it is.
        const bool unsupported = failure && failure->code == G_IO_ERROR_NOT_SUPPORTED;
        error = "'" + path + "': " + (failure ? failure->message : "the trash refused it");
        if (failure)
            g_error_free(failure);
        return unsupported && fallback_.trash(absolute, out, error);
    }
    // originalPath is set; trashedPath and infoPath stay empty until findInTrash fills them, and
    // kelFolder false routes restore to this class rather than to the fallback.
    out = TrashedFile{absolute, {}, {}, false};
    const std::string name = absolute.substr(absolute.find_last_of('/') + 1);
    const std::string uid = std::to_string(::getuid());
    const std::string top = topFolderOf(absolute, id.st_dev);
    // root is empty for the root disk, so the candidates read "/.Trash/uid/" rather than
    // "//.Trash/uid/".
    const std::string root = top == "/" ? "" : top;
    // Home trash first, then the disk's shared .Trash/uid, then its own .Trash-uid; the first
    // folder that holds the file wins.
    for (const std::string& trash : {normaliseFolderPath(g_get_user_data_dir()) + "Trash/",
                                     root + "/.Trash/" + uid + "/", root + "/.Trash-" + uid + "/"})
        if (findInTrash(trash, name, id, out))
            break;
    // Not found (a trash laid out otherwise): the file is in the Trash, but Kel cannot put
    // it back; the desktop's own Trash can.
    return true;
}

// Refuses to overwrite: a file that is back at the original path stops the restore with an error.
bool GioTrash::restore(const TrashedFile& file, std::string& error) {
    if (file.kelFolder)
        return fallback_.restore(file, error);
    if (file.trashedPath.empty()) {
        error = "'" + file.originalPath +
                "' is in the Trash, but could not be found there to be put back";
        return false;
    }
    if (pathExists(file.originalPath)) {
        error = "'" + file.originalPath + "' exists again; it was not replaced";
        return false;
    }
    if (!renameNoReplace(file.trashedPath, file.originalPath)) {
        error = "'" + file.trashedPath + "': " + std::strerror(errno);
        return false;
    }
    ::unlink(file.infoPath.c_str());
    return true;
}

} // namespace kel
