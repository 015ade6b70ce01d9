// Reading a game folder's files once, in the order and with the rules of the Codex: which
// files are archives, which group folders the local folder has, and the tag files of a
// group folder. Shared by the Codex's one-shot indexing and by the one-shot listing
// (winnerscan.h), so that both see the same files.
#pragma once

#include <atomic>
#include <dirent.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tagstore/taggroups.h"
#include "tagstore/tagfile.h"

namespace kel {

// The paths of the files of the game folder's "tags" and "plugins" folders (any case), in
// that order, without temporary files; stale temporary files are removed first. gameFolder
// ends in '/'.
std::vector<std::string> listArchiveFiles(const std::string& gameFolder);

// Calls visit(path, row) for each group folder the local folder holds (its name resolved
// without regard to case; path ends in '/'), in the order of the group table.
void forEachLocalGroupFolder(const std::string& localFolder,
                             const std::function<void(const std::string&, const TagGroupRow&)>& visit);

// Reads each tag file of a group folder once, in name order, and hands each readable tag's
// header and file name to take. Files that are no tag of the group are put in unreadable
// (path -> why); files without a usable id are logged and left out; stale temporary files
// are removed.
void readGroupFolderOnce(const std::string& path, const TagGroupRow& row,
                         std::map<std::string, std::string>& unreadable,
                         const std::function<void(const TagHeader&, const std::string&)>& take);

// The same for every group folder of a local folder (forEachLocalGroupFolder), with the
// files read by any number of threads at once: reading a large local folder is mostly
// waiting for the system, one file at a time. The constructor lists the folders and
// their files; read() may then run on several threads together; finish(), on one thread
// after every read() has returned, hands the tags over in folder and name order with the
// same rules as readGroupFolderOnce.
class LocalFolderReading {
  public:
    explicit LocalFolderReading(const std::string& localFolder);
    // One group folder only.
    LocalFolderReading(const std::string& path, const TagGroupRow& row);
    ~LocalFolderReading();
    LocalFolderReading(const LocalFolderReading&) = delete;
    LocalFolderReading& operator=(const LocalFolderReading&) = delete;

    size_t fileCount() const { return files_.size(); }
    // Reads files that no thread has taken yet, until none is left.
    void read();
    void finish(std::map<std::string, std::string>& unreadable,
                const std::function<void(const TagHeader&, const std::string&,
                                         const TagGroupRow&)>& take);

  private:
    struct Folder {
        std::string path; // ends in '/'
        const TagGroupRow* row = nullptr;
        DIR* dir = nullptr; // open while its files are read
        std::vector<std::string> names; // in name order
        bool temporaries = false;       // stale temporary files were seen
        size_t first = 0;               // index of its first file in files_
    };
    void list(const std::string& path, const TagGroupRow& row);

    std::vector<Folder> folders_;
    std::vector<LocalFileBytes> files_;
    std::vector<uint32_t> folderOf_; // per file
    std::atomic<size_t> next_{0};    // the first file no thread has taken
};

// The log line for a second file of a folder holding an id that holder holds already.
void logDuplicate(const TagGroupRow& row, const std::string& name, const std::string& holder);
// Why a file of a group folder is no tag of that group.
std::string localFileProblem(const std::string& path, const TagGroupRow& row);
// The unreadable files (path -> why) as messages "'path': why", in path order.
std::vector<std::string> unreadableFileLines(const std::map<std::string, std::string>& unreadable);

} // namespace kel
