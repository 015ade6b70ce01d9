/*
 * Lists the archive files and group folders of a game folder, and reads the tag files of group
 * folders in three steps through LocalFolderReading. The constructor opens each group folder,
 * records its sorted names in a Folder, and grows files_ and folderOf_ by one slot per file.
 * read() claims batches of slots from the atomic counter and fills each one through the folder's
 * still-open handle. finish() turns every slot into a header, records unreadable files, logs
 * unusable ones, hands the rest to take, then closes each folder.
 */
#include "tagstore/folderscan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_set>

#include "base/fileutil.h"
#include "base/log.h"
#include "base/safefile.h"

namespace kel {

std::vector<std::string> listArchiveFiles(const std::string& gameFolder) {
    std::vector<std::string> files;
    // The braced list fixes the order, so every file of "tags" comes before any file of "plugins".
    for (const char* name : {"tags", "plugins"}) {
        bool exists = false;
        const std::string folder = resolveFolderNoCase(gameFolder, name, false, &exists);
        if (!exists)
            continue;
        // What killed writers left behind would fill the disk unseen; the walk skips it.
        removeStaleTemporaries(folder);
        walkFolder(
            folder, false,
            [&](const WalkEntry& file) {
                if (!isTemporaryName(file.name))
                    files.push_back(file.path);
                return 0;
            },
            nullptr);
    }
    return files;
}

void forEachLocalGroupFolder(
    const std::string& localFolder,
    const std::function<void(const std::string&, const TagGroupRow&)>& visit) {
    // Most groups have no folder: one listing of the local folder tells which may have one,
    // and only those are resolved (each resolving reads the folder again).
    // A folder that cannot be listed may still let its folders be opened by name.
    std::unordered_set<std::string> present;
    // When the listing fails, listed stays false and no group is skipped; each one is then
    // resolved by name.
    DIR* dir = ::opendir(localFolder.c_str());
    const bool listed = dir != nullptr;
    if (dir) {
        while (const dirent* d = ::readdir(dir))
            present.insert(lowerAscii(d->d_name));
        ::closedir(dir);
    }
    for (int i = 0; i < kTagGroupCount; ++i) {
        const TagGroupRow& row = tagGroupRowAt(i);
        const std::string name = row.displayName;
        // Only the first part of a group name is looked up, since that is the entry the local
        // folder itself holds: for "a/b" it is "a". When the name has no '/', find gives npos and
        // substr keeps the whole name.
        if (listed && !present.count(lowerAscii(name.substr(0, name.find('/')))))
            continue;
        bool exists = false;
        const std::string folder = resolveFolderNoCase(localFolder, name, false, &exists);
        if (exists)
            visit(normaliseFolderPath(folder), row);
    }
}

LocalFolderReading::LocalFolderReading(const std::string& localFolder) {
    forEachLocalGroupFolder(
        localFolder, [&](const std::string& path, const TagGroupRow& row) { list(path, row); });
}

LocalFolderReading::LocalFolderReading(const std::string& path, const TagGroupRow& row) {
    list(path, row);
}

LocalFolderReading::~LocalFolderReading() {
    for (Folder& folder : folders_)
        if (folder.dir)
            ::closedir(folder.dir);
}

void LocalFolderReading::list(const std::string& path, const TagGroupRow& row) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return;
    // The folder is recorded before its names are read, and dir stays open so that read() can open
    // its files through dirfd. first is the files_ index of this folder's first file.
    Folder& folder = folders_.emplace_back();
    folder.path = path;
    folder.row = &row;
    folder.dir = dir;
    folder.first = files_.size();
    std::vector<std::string> names;
    while (const dirent* d = ::readdir(dir)) {
        // Entries that report DT_UNKNOWN are not caught here and go on to the name checks.
        if (d->d_type == DT_DIR)
            continue;
        std::string name = d->d_name;
        if (isSkippedName(name))
            continue;
        if (isTemporaryName(name)) {
            folder.temporaries = true;
            continue;
        }
        names.push_back(std::move(name));
    }
    // In the order the watch reads a folder: that decides which file holds a shared id.
    folder.names.reserve(names.size());
    for (size_t at :
         nameOrder(names.size(), [&](size_t i) -> const std::string& { return names[i]; }))
        folder.names.push_back(std::move(names[at]));
    // resize fills only the new slots of folderOf_ with this folder's index. For example, folders
    // of 3 and 2 files give {0,0,0,1,1}.
    files_.resize(files_.size() + folder.names.size());
    folderOf_.resize(files_.size(), uint32_t(folders_.size() - 1));
}

void LocalFolderReading::read() {
    // A few files at a time, so that threads rarely meet on the counter.
    constexpr size_t kBatch = 16;
    for (;;) {
        // Each call claims a distinct range of indexes, so each slot of files_ is written by
        // exactly one thread. Threads may push the counter past the end, which is why first is
        // checked against the size.
        const size_t first = next_.fetch_add(kBatch, std::memory_order_relaxed);
        if (first >= files_.size())
            return;
        const size_t end = std::min(first + kBatch, files_.size());
        for (size_t i = first; i < end; ++i) {
            const Folder& folder = folders_[folderOf_[i]];
            // Subtracting the folder's first index gives the file's position in that folder's own
            // names.
            files_[i] =
                readLocalTagBytesIn(::dirfd(folder.dir), folder.names[i - folder.first].c_str());
        }
    }
}

void LocalFolderReading::finish(
    std::map<std::string, std::string>& unreadable,
    const std::function<void(const TagHeader&, const std::string&, const TagGroupRow&)>& take) {
    for (Folder& folder : folders_) {
        const TagGroupRow& row = *folder.row;
        for (size_t n = 0; n < folder.names.size(); ++n) {
            const std::string& name = folder.names[n];
            TagHeader header;
            const LocalFileRead read =
                finishLocalTagBytes(files_[folder.first + n], name, &row, header);
            // An Absent result leaves no trace, neither in unreadable nor in the log.
            if (read == LocalFileRead::Absent)
                continue;
            if (read == LocalFileRead::NotATag) {
                // The key is the full path, so files of the same name in different folders stay
                // apart.
                unreadable[folder.path + name] = localFileProblem(folder.path + name, row);
                continue;
            }
            if (header.subgroupId == kNoSubgroupId) {
                logMessage(0, "Codex", "'%s' in the '%s' folder has no usable id and is ignored.\n",
                           tagNameFromFileName(name).c_str(), row.displayName);
                continue;
            }
            take(header, name, row);
        }
        ::closedir(folder.dir);
        folder.dir = nullptr;
        // What killed writers left behind would fill the disk unseen.
        if (folder.temporaries)
            removeStaleTemporaries(folder.path);
    }
}

void readGroupFolderOnce(const std::string& path, const TagGroupRow& row,
                         std::map<std::string, std::string>& unreadable,
                         const std::function<void(const TagHeader&, const std::string&)>& take) {
    // All three steps run on the calling thread, so finish() runs only after read() has returned.
    LocalFolderReading reading(path, row);
    reading.read();
    reading.finish(unreadable, [&](const TagHeader& header, const std::string& name,
                                   const TagGroupRow&) { take(header, name); });
}

// File names are UTF-8 (or the game's bytes of an earlier version); the log is the game's
// text, as every message shown.
void logDuplicate(const TagGroupRow& row, const std::string& name, const std::string& holder) {
    logMessage(1, "Codex",
               "duplicate tagids detected: in the '%s' folder, '%s' and '%s' have the same "
               "tagids.\n",
               row.displayName, tagNameFromFileName(name).c_str(),
               tagNameFromFileName(holder).c_str());
}

// The causes are tried in order: stat failure, not a regular file, too short, unreadable header,
// wrong signature, wrong group.
std::string localFileProblem(const std::string& path, const TagGroupRow& row) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (uint64_t(st.st_size) < kTagHeaderSize)
        return "shorter than a tag header";
    TagHeader header;
    std::FILE* file = openRegularFile(path, "rb");
    const bool read = file && readTagHeader(file, header);
    if (file)
        std::fclose(file);
    if (!read)
        return file ? "cannot be read" : std::strerror(errno);
    if (!checkTagSignature(header))
        return "not a tag file (wrong signature)";
    if (header.group != row.code)
        return "a '" + tagCodeString(header.group) + "' tag in the '" + row.displayName +
               "' folder";
    // This line is reached only when every earlier check has passed.
    return "too large for a tag";
}

std::vector<std::string> unreadableFileLines(const std::map<std::string, std::string>& unreadable) {
    std::vector<std::string> out;
    for (const auto& [path, why] : unreadable)
        out.push_back("'" + path + "': " + why);
    return out;
}

} // namespace kel
