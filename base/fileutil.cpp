#include "base/fileutil.h"

#include "base/charmap.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/fs.h>
#include <sys/syscall.h>
#include <vector>

namespace kel {

std::string normaliseFolderPath(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '\\')
            c = '/';
        else if (std::strchr("*?<>|", c) && c)
            c = '_';
    }
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
}

static int lowerByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

bool endsWithNoCase(const std::string& s, const std::string& end) {
    if (end.size() > s.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i)
        if (lowerByte(s[s.size() - end.size() + i]) != lowerByte(end[i]))
            return false;
    return true;
}

std::string ensureExtension(const std::string& path, const std::string& ext) {
    return endsWithNoCase(path, ext) ? path : path + ext;
}

std::string toNativeSeparators(const std::string& path) {
    // Linux's separator is '/' already.
    return path;
}

std::string fromNativeSeparators(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

namespace {
std::vector<std::string>& folderStack() {
    static std::vector<std::string> stack;
    return stack;
}
} // namespace

std::string currentFolder() {
    std::vector<char> buffer(4096);
    if (!getcwd(buffer.data(), buffer.size()))
        return {};
    return normaliseFolderPath(buffer.data());
}

std::string absoluteFolderPath(const std::string& path) {
    if (path.empty())
        return {};
    const std::string whole = normaliseFolderPath(path[0] == '/' ? path : currentFolder() + path);
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < whole.size()) {
        const size_t slash = whole.find('/', at);
        const std::string part = whole.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out = "/";
    for (const std::string& part : parts)
        out += part + "/";
    return out;
}

bool pushCurrentFolder(const std::string& folder) {
    folderStack().push_back(currentFolder());
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        return false;
    return true;
}

void popCurrentFolder() {
    if (folderStack().empty())
        return;
    const std::string folder = folderStack().back();
    folderStack().pop_back();
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        // The folder was removed meanwhile; stay where we are.
    }
}

// Readable and writable from the mode bits for our own user and groups, as access()
// decides them but without a system call per bit: walks of large local folders stat
// every file.
static uint32_t accessFlags(const struct stat& st) {
    static const uid_t uid = geteuid();
    static const std::vector<gid_t> groups = [] {
        std::vector<gid_t> g(static_cast<size_t>(getgroups(0, nullptr)) + 1);
        const int n = getgroups(static_cast<int>(g.size() - 1), g.data());
        g.resize(n > 0 ? static_cast<size_t>(n) : 0);
        g.push_back(getegid());
        return g;
    }();
    if (uid == 0)
        return FileStatus::kReadable | FileStatus::kWritable;
    mode_t read = S_IROTH, write = S_IWOTH;
    if (st.st_uid == uid) {
        read = S_IRUSR;
        write = S_IWUSR;
    } else if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) {
        read = S_IRGRP;
        write = S_IWGRP;
    }
    return ((st.st_mode & read) ? FileStatus::kReadable : 0u) |
           ((st.st_mode & write) ? FileStatus::kWritable : 0u);
}

static void fillStatus(const struct stat& st, FileStatus& out) {
    out = FileStatus{};
    out.flags = accessFlags(st);
    if (S_ISDIR(st.st_mode))
        out.flags |= FileStatus::kFolder;
    out.fullSize = static_cast<uint64_t>(st.st_size);
    out.size = static_cast<uint32_t>(st.st_size);
    out.accessTime = static_cast<uint32_t>(st.st_atim.tv_sec);
    out.modifyTime = static_cast<uint32_t>(st.st_mtim.tv_sec);
    out.modifyNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    out.createTime = static_cast<uint32_t>(st.st_ctim.tv_sec);
    out.fileId = static_cast<uint64_t>(st.st_ino);
}

bool fileStatus(const std::string& path, FileStatus& out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    fillStatus(st, out);
    return true;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool isSkippedName(const std::string& name) {
    static const char* const kSkipped[] = {".ds_store", "thumbs.db", "desktop.ini"};
    if (name == "." || name == "..")
        return true;
    for (const char* s : kSkipped)
        if (name.size() == std::strlen(s) && endsWithNoCase(name, s))
            return true;
    return false;
}

bool nameLess(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = lowerByte(a[i]), y = lowerByte(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

std::vector<size_t> nameOrder(size_t count,
                              const std::function<const std::string&(size_t)>& nameAt) {
    // The first 16 bytes in lower case, big-endian, zero-padded (a file name holds no NUL,
    // so a shorter name sorts first, as in nameLess); equal keys fall back to nameLess.
    struct Key {
        unsigned __int128 prefix;
        size_t position;
    };
    std::vector<Key> keys(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = nameAt(i);
        unsigned __int128 prefix = 0;
        for (size_t b = 0; b < 16; ++b)
            prefix = prefix << 8 | unsigned(b < name.size() ? lowerByte(uint8_t(name[b])) : 0);
        keys[i] = {prefix, i};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return nameLess(nameAt(a.position), nameAt(b.position));
    });
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = keys[i].position;
    return order;
}

int walkFolder(const std::string& folderIn, bool recursive, const WalkCallback& onFile,
               const WalkCallback& onFolder) {
    const std::string folder = normaliseFolderPath(folderIn);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 1;
    struct Item {
        WalkEntry entry;
        bool link = false;
    };
    std::vector<Item> items;
    while (dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (isSkippedName(name))
            continue;
        Item item;
        item.entry.name = name;
        item.entry.path = folder + name;
        // One lstat per entry, relative to the open folder so that the kernel does not walk
        // the whole path again for each; only a link needs a second call for what it points at.
        struct stat st;
        if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            item.link = true;
            if (fstatat(dirfd(dir), d->d_name, &st, 0) != 0)
                continue;
        }
        fillStatus(st, item.entry.status);
        items.push_back(std::move(item));
    }
    closedir(dir);
    // A folder of thousands of archives: the order comes from each name's key, not from
    // comparing whole names again and again.
    const std::vector<size_t> order = nameOrder(
        items.size(), [&](size_t i) -> const std::string& { return items[i].entry.name; });
    for (const size_t at : order) {
        const Item& item = items[at];
        if (item.entry.status.isFolder()) {
            if (onFolder && onFolder(item.entry))
                return 0;
            // A link to a folder may lead back up the tree: list it, never enter it.
            if (recursive && !item.link && !walkFolder(item.entry.path, true, onFile, onFolder))
                return 0;
        } else if (onFile && onFile(item.entry)) {
            return 0;
        }
    }
    return 1;
}

bool makeFolders(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && partial != "." && partial != "..") {
                if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
                    return false;
            }
        }
        if (i < path.size())
            partial += path[i];
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isTemporaryName(const std::string& name) {
    return name.rfind(kTemporaryPrefix, 0) == 0;
}

// Folders this process has swept already: one sweep per folder and run is enough, and a
// command writing thousands of files into one folder reads it once.
static bool firstWriteInto(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    std::lock_guard<std::mutex> lock(mutex);
    return swept.insert(folder.empty() ? std::string("./") : folder).second;
}

std::FILE* openTemporaryBeside(const std::string& target, std::string& tempPath) {
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    if (firstWriteInto(folder))
        removeStaleTemporaries(folder.empty() ? std::string("./") : folder);
    const std::string prefix =
        folder + kTemporaryPrefix + std::to_string(static_cast<long>(::getpid())) + "-";
    std::vector<char> pattern(prefix.begin(), prefix.end());
    for (const char* p = "XXXXXX"; *p; ++p)
        pattern.push_back(*p);
    pattern.push_back('\0');
    // Close-on-exec: a child started meanwhile must not inherit the writer's lock.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The lock says "a writer is at work" to removeStaleTemporaries of any process; it
    // goes with the process, however that ends. Where the file system has no locks the
    // sweeper cannot take one either, and removes nothing.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // mkstemp makes the file private; a tag file should look like any other new file. The
    // mask is read once: reading it means setting it, which two writers on different
    // threads must not do at once (one could leave the mask at 0).
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    ::fchmod(fd, 0666 & ~mask);
    std::FILE* file = ::fdopen(fd, "wb+");
    if (!file) {
        ::unlink(pattern.data());
        ::close(fd);
        return nullptr;
    }
    tempPath = pattern.data();
    return file;
}

int removeStaleTemporaries(const std::string& folderIn) {
    const std::string folder = normaliseFolderPath(folderIn);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (dirent* d = ::readdir(dir)) {
        if (!isTemporaryName(d->d_name))
            continue;
        const std::string path = folder + d->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            now - st.st_mtim.tv_sec <= kStaleTemporarySeconds)
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The lock is free only when its writer has gone; the name must still be the file
        // that was looked at (a writer may have renamed it meanwhile).
        struct stat held, again;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(path.c_str(), &again) == 0 && held.st_ino == again.st_ino &&
            held.st_dev == again.st_dev && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // File systems without renameat2: link fails on an existing name, so nothing is lost.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

namespace {
FileAccessObserver& fileAccessObserver() {
    static FileAccessObserver observer;
    return observer;
}
} // namespace

void setFileAccessObserver(FileAccessObserver observer) {
    fileAccessObserver() = std::move(observer);
}

void noteFileAccess(FileAccess access, const std::string& path) {
    if (const FileAccessObserver& observer = fileAccessObserver())
        observer(access, path);
}

bool commitTemporary(std::FILE* file, const std::string& tempPath, const std::string& target,
                     bool mayReplace, bool toDisk) {
    // Renamed while still open: the writer's lock lasts as long as the temporary name.
    bool ok = std::fflush(file) == 0 && (!toDisk || ::fsync(::fileno(file)) == 0);
    if (ok)
        ok = mayReplace ? ::rename(tempPath.c_str(), target.c_str()) == 0
                        : renameNoReplace(tempPath, target);
    const int error = errno;
    if (!ok)
        ::unlink(tempPath.c_str());
    // The data reached the disk before the rename; closing cannot lose it any more.
    std::fclose(file);
    if (ok)
        noteFileAccess(FileAccess::Written, target);
    errno = error; // the caller's message names the step that failed
    return ok;
}

void discardTemporary(std::FILE* file, const std::string& tempPath) {
    const int error = errno; // what made the write fail, for the caller's message
    if (!tempPath.empty())
        ::unlink(tempPath.c_str());
    if (file)
        std::fclose(file);
    errno = error;
}

bool replaceFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    std::string temp;
    std::FILE* f = openTemporaryBeside(path, temp);
    if (!f)
        return false;
    // Keep the old file's permissions; a new file gets the usual ones.
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        fchmod(fileno(f), st.st_mode & 07777);
    if (!write(f)) {
        discardTemporary(f, temp);
        return false;
    }
    return commitTemporary(f, temp, path, true);
}

bool readWholeFile(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    noteFileAccess(FileAccess::Read, path);
    std::string data;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok)
        out = std::move(data);
    return ok;
}

std::string sanitizedFileName(const std::string& text, size_t maxLength) {
    std::string name = text.substr(0, std::min(strnlen(text.c_str(), text.size()), maxLength));
    for (char& c : name)
        if (std::strchr("\\\"/|<>*?:", c))
            c = '_';
    while (name.size() > 1 && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    // A file named like this would be the folder itself, its parent, or nothing.
    if (name.empty() || name == "." || name == "..")
        name = "_";
    return name;
}

std::string safeExportName(const std::string& name, size_t maxLength) {
    std::string clean = name;
    for (char& c : clean)
        if (uint8_t(c) < 32 || c == 127)
            c = '_';
    // An exported file is never hidden by a leading dot.
    for (char& c : clean) {
        if (c != '.')
            break;
        c = '_';
    }
    return sanitizedFileName(clean, maxLength);
}

std::string uniqueExportStem(const std::string& name, std::set<std::string>& taken,
                             const std::vector<std::string>& suffixes, size_t maxLength) {
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    // Made safe in the game's characters (cut by characters, not by UTF-8 bytes), then
    // named in UTF-8 as every file name the program makes.
    const std::string first = toUtf8(safeExportName(name, maxLength));
    std::string stem = first;
    for (int n = 2;; ++n) {
        bool free = true;
        for (const std::string& suffix : suffixes)
            free = free && !taken.count(lower(stem + suffix));
        if (free)
            break;
        stem = first + " " + std::to_string(n);
    }
    for (const std::string& suffix : suffixes)
        taken.insert(lower(stem + suffix));
    return stem;
}

} // namespace kel
