// Deleting files so that they can be put back: the desktop's trash (the platform's
// backend; the freedesktop trash through GIO in the program, a scripted stand-in in
// tests, ScriptedTrash below), or, where the desktop has none for a file, Kel's own folder of
// deleted files, $XDG_DATA_HOME/kel/deleted/ (by default ~/.local/share/kel/deleted/), laid out as
// a freedesktop trash: the file in "files/" and its restore record in "info/NAME.trashinfo" (its
// original path and the time it was deleted).
//
// Without an installed backend (tools, tests of the data code) a file is deleted for good.
#pragma once

#include <string>
#include <vector>

namespace kel {

// A file in a trash: enough to put it back.
struct TrashedFile {
    std::string originalPath; // where it was
    std::string trashedPath;  // where it lies now ("" when it could not be found there)
    std::string infoPath;     // its restore record there
    bool kelFolder = false;   // in Kel's own folder of deleted files, not the desktop's trash
};

class TrashBackend {
  public:
    virtual ~TrashBackend() = default;
    // Moves the file to the trash; false with the reason, nothing moved.
    virtual bool trash(const std::string& path, TrashedFile& out, std::string& error) = 0;
    // Puts a file back where it was; false with the reason. A file that took its place
    // meanwhile is never replaced.
    virtual bool restore(const TrashedFile& file, std::string& error) = 0;
    // How a question names where the file goes ("the Trash", "'/home/.../deleted/'").
    virtual std::string destinationName(const std::string& path) = 0;
};

// The installed backend, or none.
void setTrashBackend(TrashBackend* backend);
TrashBackend* trashBackend();

// Kel's own folder of deleted files (the fallback of the desktop's trash).
class FolderTrash : public TrashBackend {
  public:
    // folder: ending in '/'; empty: $XDG_DATA_HOME/kel/deleted/.
    explicit FolderTrash(std::string folder = {});
    bool trash(const std::string& path, TrashedFile& out, std::string& error) override;
    bool restore(const TrashedFile& file, std::string& error) override;
    std::string destinationName(const std::string& path) override;
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
};

// A stand-in: files go to a folder of its own (laid out as Kel's folder of deleted
// files); failures and the desktop's answer are scripted, every call is kept.
class ScriptedTrash : public TrashBackend {
  public:
    explicit ScriptedTrash(const std::string& folder) : folder_(folder) {}
    bool trash(const std::string& path, TrashedFile& out, std::string& error) override;
    bool restore(const TrashedFile& file, std::string& error) override;
    std::string destinationName(const std::string& path) override;

    bool desktopTrash = true;                   // names "the Trash"; false: its folder
    bool failTrash = false;                     // the next trash fails ("the trash is full")
    bool failRestore = false;                   // the next restore fails
    std::vector<std::string> trashed, restored; // original paths, in order

  private:
    FolderTrash folder_;
};

// Moves a file to a place from where it is put back, or removes it for good without a
// backend. (The local folder operations use these two.)
bool moveToTrash(const std::string& path, TrashedFile& out, std::string& error);
bool restoreFromTrash(const TrashedFile& file, std::string& error);

// The freedesktop restore record: "[Trash Info]", Path= (the absolute path, its bytes
// other than unreserved ones and '/' written %HH) and DeletionDate= (local time,
// YYYY-MM-DDThh:mm:ss).
std::string trashInfoText(const std::string& originalPath, long long deletedAt);
// The original path a record names; "" when it names none.
std::string trashInfoPath(const std::string& text);

} // namespace kel
