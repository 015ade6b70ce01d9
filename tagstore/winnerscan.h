// A one-shot look at a game folder for a listing: the winning copy of every tag, decided as
// the Codex decides (the same archive files, working set, local files and rules), without
// building the Codex's index. A command that prints one listing and ends would build that
// index, with an entry and a copy object per tag, only to throw it away; this keeps one
// small record per tag and reads each file once (archive headers twice).
//
// Use: construct (reads the archive headers, default working set), optionally
// setWorkingSet, then winners() (reads the tables and the local folder).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tagstore/archive.h"
#include "tagstore/tagfile.h"

namespace kel {

// The copy of a tag that wins.
struct WinningCopy {
    TagGroupCode group = 0;
    SubgroupId subgroupId = 0;
    int32_t size = 0;              // payload length in bytes
    uint32_t archive = 0;          // index into WinnerScan::archives(), or kLocalCopy
    char name[kTagNameSize] = {};  // NUL-terminated; every byte after the end is zero
};

class WinnerScan {
  public:
    static constexpr uint32_t kLocalCopy = 0xFFFFFFFF;

    // gameFolder ends in '/'. Reads the header of every archive file; files that are no
    // archive at all are left out silently, damaged ones with a message.
    explicit WinnerScan(const std::string& gameFolder);

    // In the order codexListArchives would list them after the same working set.
    const std::vector<std::unique_ptr<Archive>>& archives() const { return archives_; }
    // As codexSetWorkingSet.
    void setWorkingSet(const std::vector<Archive*>& list);

    // Reads every archive's table (so that left-out copies are counted in each archive, as
    // the Codex counts them) and the local folder, once; the winning copy of each tag that
    // has one, in no particular order. Call once.
    std::vector<WinningCopy> winners();

    // As codexUnreadableArchives: one message per damaged archive file, naming it. An
    // archive whose table could not be read after its header lends no copies.
    const std::vector<std::string>& unreadableArchives() const { return unreadableArchives_; }
    // As codexUnreadableLocalFiles, after winners().
    std::vector<std::string> unreadableLocalFiles() const;

  private:
    std::string localFolder_;
    std::vector<std::unique_ptr<Archive>> archives_;
    std::vector<std::string> unreadableArchives_;
    std::map<std::string, std::string> unreadableLocal_;
};

} // namespace kel
