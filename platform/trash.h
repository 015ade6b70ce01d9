// The desktop's trash for the program (base/trash.h has the interface and the scripted
// stand-in for tests): the freedesktop trash through GIO's g_file_trash, and Kel's own
// folder of deleted files for a file the desktop's trash does not take (no trash folder
// can be made on its disk).
#pragma once

#include <string>

#include "base/trash.h"

namespace kel {

class GioTrash : public TrashBackend {
  public:
    // fallback: Kel's folder of deleted files (empty: the default one).
    explicit GioTrash(const std::string& fallback = {});
    // Into the desktop's trash when GIO says the file can go there, else the fallback.
    // The trashed file is found again by its identity (device and inode, which a move
    // into a trash on the same disk keeps) in the trash folders of the freedesktop rules:
    // $XDG_DATA_HOME/Trash, and TOP/.Trash/UID and TOP/.Trash-UID of the file's disk.
    bool trash(const std::string& path, TrashedFile& out, std::string& error) override;
    // Moves the file back from the trash folder and removes its restore record.
    bool restore(const TrashedFile& file, std::string& error) override;
    // "the Trash", or the fallback folder.
    std::string destinationName(const std::string& path) override;

  private:
    bool desktopTakes(const std::string& path);
    FolderTrash fallback_;
};

} // namespace kel
