#include "tagstore/winnerscan.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/fileutil.h"
#include "base/safefile.h"
#include "tagstore/folderscan.h"
#include "tagstore/tagkeyindex.h"

namespace kel {

namespace {

// (group, id) -> the place of its record.
constexpr uint32_t kNoRecord = 0xFFFFFFFF;
using WinnerIndex = TagKeyIndex<uint32_t, kNoRecord>;

} // namespace

WinnerScan::WinnerScan(const std::string& gameFolder) {
    for (const std::string& path : listArchiveFiles(gameFolder)) {
        std::string error;
        bool foreign = false;
        if (std::unique_ptr<Archive> archive = readArchiveHeader(path, &error, &foreign))
            archives_.push_back(std::move(archive));
        else if (!foreign)
            unreadableArchives_.push_back(error);
    }
    localFolder_ = resolveFolderNoCase(gameFolder, "local", false);
    if (!localFolder_.empty())
        localFolder_ = normaliseFolderPath(localFolder_);
    setWorkingSet(defaultWorkingSet(archives_));
}

void WinnerScan::setWorkingSet(const std::vector<Archive*>& list) {
    kel::setWorkingSet(archives_, list);
}

std::vector<WinningCopy> WinnerScan::winners() {
    // The archives' copies are offered best first: from the active archive whose copies beat
    // all others down (the order is total). So the first copy of a tag that is met wins, and
    // a later one costs one look in the index.
    std::vector<uint32_t> order;
    size_t copies = 0;
    for (size_t a = 0; a < archives_.size(); ++a)
        if (archives_[a]->active) {
            order.push_back(uint32_t(a));
            copies += archives_[a]->header.tagCount;
        }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return archiveBeats(*archives_[a], *archives_[b]);
    });

    std::vector<WinningCopy> winners;
    WinnerIndex index;
    auto put = [](WinningCopy& copy, const TagHeader& header, uint32_t archive) {
        copy.group = header.group;
        copy.subgroupId = header.subgroupId;
        copy.size = header.size;
        copy.archive = archive;
        const size_t length = strnlen(header.name, sizeof header.name);
        std::memcpy(copy.name, header.name, length);
        std::memset(copy.name + length, 0, sizeof copy.name - length);
    };

    // The local folder's files are read by other threads meanwhile: reading them is mostly
    // waiting for the system, one file at a time, and the archives' tables keep this
    // thread busy. Without a thread, they are read after the archives.
    std::unique_ptr<LocalFolderReading> local;
    if (!localFolder_.empty())
        local = std::make_unique<LocalFolderReading>(localFolder_);
    std::vector<std::jthread> readers; // joined however this function ends
    if (local) {
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1;
        try {
            for (unsigned t = 0; t < threads; ++t)
                readers.emplace_back([&] { local->read(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for: this one reads what they leave.
        }
    }

    // Room for every copy at once, the local folder's too: growing would copy every record
    // made so far, and move every slot of the index.
    const size_t all = copies + (local ? local->fileCount() : 0);
    winners.reserve(all);
    index.reserve(all);

    // One archive's usable copies at a time, so that each copy's slot in the index can be
    // asked for a few copies before it is looked at: the slots lie far apart in memory.
    std::vector<TagHeader> usable;
    auto offerAll = [&](uint32_t archive) {
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < usable.size(); ++i) {
            if (i + kAhead < usable.size())
                index.prefetch(tagKey(usable[i + kAhead].group, usable[i + kAhead].subgroupId));
            const TagHeader& header = usable[i];
            uint32_t& place = index.slot(tagKey(header.group, header.subgroupId));
            if (place == kNoRecord) {
                place = uint32_t(winners.size());
                put(winners.emplace_back(), header, archive);
            }
        }
    };
    auto readOne = [&](uint32_t a) {
        const bool active = archives_[a]->active;
        std::string error;
        usable.clear();
        if (!readArchiveCopies(
                *archives_[a],
                [&](const TagHeader& header) {
                    if (active)
                        usable.push_back(header);
                },
                &error))
            unreadableArchives_.push_back(error);
        else if (active)
            offerAll(a);
    };
    for (uint32_t a : order)
        readOne(a);
    // Inactive archives lend nothing, but what they leave out is counted as the Codex counts it.
    for (size_t a = 0; a < archives_.size(); ++a)
        if (!archives_[a]->active)
            readOne(uint32_t(a));

    // This thread helps with what is left of the local folder.
    if (local)
        local->read();
    for (std::jthread& reader : readers)
        reader.join();
    if (!local)
        return winners;
    // A local file beats every archive copy; the first readable file of each id holds it,
    // as in the Codex.
    std::unordered_map<uint32_t, const std::string*> holders; // record -> its file's name
    local->finish(unreadableLocal_, [&](const TagHeader& header, const std::string& name,
                                        const TagGroupRow& row) {
        uint32_t& place = index.slot(tagKey(header.group, header.subgroupId));
        if (place == kNoRecord) {
            place = uint32_t(winners.size());
            winners.emplace_back();
        } else if (winners[place].archive == kLocalCopy) {
            logDuplicate(row, name, *holders.at(place));
            return;
        }
        put(winners[place], header, kLocalCopy);
        holders[place] = &name;
    });
    return winners;
}

std::vector<std::string> WinnerScan::unreadableLocalFiles() const {
    return unreadableFileLines(unreadableLocal_);
}

} // namespace kel
