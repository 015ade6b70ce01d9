// Path conventions, the folder walk, the current-folder stack, file status and safe
// replacement of files. Paths use '/'; folder paths end in '/'.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kel {

// Five values compared by the folder watcher.
struct FileStatus {
    enum : uint32_t { kReadable = 1, kWritable = 2, kFolder = 4 };
    uint32_t flags = 0;
    uint32_t size = 0; // low 32 bits of the size in bytes
    uint32_t accessTime = 0;
    uint32_t modifyTime = 0;        // seconds; see modifyNanoseconds
    uint32_t createTime = 0;        // status change time on Linux
    uint32_t modifyNanoseconds = 0; // finer than the platform's seconds, so a quick touch is seen
    uint64_t fullSize = 0;
    uint64_t fileId = 0; // the file system's number of the file (inode); a renamed file keeps it

    bool isFolder() const { return flags & kFolder; }
};

// "\" to "/", each of "*?<>|" to "_", a final "/" added when missing.
std::string normaliseFolderPath(const std::string& path);
// The folder as an absolute path, ending in "/": a relative one is taken from the current
// folder, and "." and ".." steps are resolved by their names (links are not followed), so
// "./" reads as the folder it stands for. Empty stays empty.
std::string absoluteFolderPath(const std::string& path);
// Splits "a/b/c.ext" into folder "a/b/" and name "c.ext".
void splitPath(const std::string& path, std::string& folder, std::string& name);
// Appends ext (".bmp") unless the path already ends in it, compared without regard to case.
std::string ensureExtension(const std::string& path, const std::string& ext);
std::string toNativeSeparators(const std::string& path);
std::string fromNativeSeparators(const std::string& path);

// A stack of current folders. push makes folder current (when given) after saving
// the old one; pop returns to the saved one.
bool pushCurrentFolder(const std::string& folder = {});
void popCurrentFolder();
std::string currentFolder();

// 1 when the path exists; fills out. Symbolic links are followed.
bool fileStatus(const std::string& path, FileStatus& out);

struct WalkEntry {
    std::string name;
    std::string path;
    FileStatus status;
};
// Returns non-zero to stop the walk.
using WalkCallback = std::function<int(const WalkEntry&)>;

// The text with A-Z turned into a-z; every other byte as it is (names of the game's files
// and folders are compared this way without regard to case).
std::string lowerAscii(std::string text);
// Whether s ends with end, A-Z and a-z taken as the same.
bool endsWithNoCase(const std::string& s, const std::string& end);

// True for the platform clutter files skipped by walks and watches.
bool isSkippedName(const std::string& name);

// Lists a folder, skipping ".", ".." and the clutter files, sorted by name without
// regard to case (ties broken by the exact bytes). Symbolic links to folders are listed
// as folders but never descended into. Returns 1 when the walk completed (also when the
// folder cannot be opened), 0 when a callback stopped it.
int walkFolder(const std::string& folder, bool recursive, const WalkCallback& onFile,
               const WalkCallback& onFolder);

// Total, case-insensitive-first order of names used by walks and watches.
bool nameLess(const std::string& a, const std::string& b);
// The positions of count names (nameAt(i) is the i-th) in nameLess order: the order
// std::sort with nameLess gives, found from a key of each name's first bytes so that the
// long listings of a folder sort quickly.
std::vector<size_t> nameOrder(size_t count,
                              const std::function<const std::string&(size_t)>& nameAt);

// Creates a folder and its parents; an existing folder is no error.
bool makeFolders(const std::string& path);

// Prefix of the temporary files; the local folder watch ignores such names.
constexpr const char* kTemporaryPrefix = ".kel-tmp-";
bool isTemporaryName(const std::string& name);

// Creates and opens ("wb+") a new temporary file in the folder of target; the file
// gets the permissions a new file would get. Null when it cannot be created. The name
// carries the writer's process id, and the writer holds a lock on the file until it is
// committed or discarded, so that removeStaleTemporaries never takes a live writer's
// file. The first temporary file a process opens in a folder first sweeps that folder
// with removeStaleTemporaries.
std::FILE* openTemporaryBeside(const std::string& target, std::string& tempPath);
// Flushes the file to the disk, moves it to target and closes it. With mayReplace an
// existing target is replaced in one step; without it an existing target makes the
// commit fail. On failure the temporary file is deleted and target is untouched.
// Without toDisk the data is handed to the system but not waited for (a small file whose
// loss in a power cut its reader can tell, and which a later flushed write carries to the
// disk anyway).
bool commitTemporary(std::FILE* file, const std::string& tempPath, const std::string& target,
                     bool mayReplace, bool toDisk = true);
// Deletes a temporary file and closes it (when open). errno is kept, so that the caller
// can say why the write failed.
void discardTemporary(std::FILE* file, const std::string& tempPath);

// Deletes the temporary files of ours that a killed writer left in folder (not its
// subfolders): regular files whose name starts with kTemporaryPrefix, last modified more
// than kStaleTemporarySeconds ago and not locked by a writer. Returns how many were
// deleted; a folder that cannot be read deletes nothing.
constexpr int kStaleTemporarySeconds = 60;
int removeStaleTemporaries(const std::string& folder);

// Renames without ever replacing an existing file, also against a racing creator.
bool renameNoReplace(const std::string& from, const std::string& to);

// Writes a file through a temporary file beside it, renamed over the target only when
// write returned true and the data reached the disk. A failure leaves the old file, and
// errno says why.
bool replaceFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write);

// Who is told of each file opened for reading and each file written (when it takes its
// place): kel-tool's --verbose and its progress; the program installs no one. Called from
// the one thread, after the fact; an empty observer (the default) is told nothing.
enum class FileAccess { Read, Written };
using FileAccessObserver = std::function<void(FileAccess access, const std::string& path)>;
void setFileAccessObserver(FileAccessObserver observer);
void noteFileAccess(FileAccess access, const std::string& path);

// Reads a whole file; fails on a missing file or a read error.
bool readWholeFile(const std::string& path, std::string& out);

// A file name made from a name read from data: cut at a NUL and at maxLength characters,
// each of \ " / | < > * ? : replaced by '_', trailing '.' and ' ' removed (never the first
// character), and "", "." and ".." turned into "_". Tag names use it with 31 characters.
std::string sanitizedFileName(const std::string& text, size_t maxLength);

// sanitizedFileName with control characters and leading dots also replaced by '_': never
// empty, never hidden, never "." or "..", never containing '/', so a file made from it
// stays inside its folder and is seen there.
std::string safeExportName(const std::string& name, size_t maxLength = 31);

// The safe file stem of a name that, followed by each suffix, names no file of taken
// (lower-case names, so that case-insensitive disks keep every file too): " 2", " 3", ...
// are added as needed. The chosen names are added to taken. name is text of the game's
// character set (a bitmap's, a permutation's name); the stem is UTF-8, as every file name.
std::string uniqueExportStem(const std::string& name, std::set<std::string>& taken,
                             const std::vector<std::string>& suffixes, size_t maxLength = 31);

} // namespace kel
