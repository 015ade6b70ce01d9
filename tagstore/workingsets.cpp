#include "tagstore/workingsets.h"

#include <algorithm>

#include "base/fileutil.h"
#include "base/prefs.h"

namespace kel {

namespace {

const char* const kSingleKey = "CodexWorkingSet";

// Numbered entries are read up to this many, so that a hand-edited file with more than
// the bound is still cleaned up by the next save.
constexpr size_t kNumbersLooked = 256;

std::string setKey(size_t number) {
    return kSingleKey + std::to_string(number);
}
std::string folderKey(size_t number) {
    return setKey(number) + "Folder";
}

struct Remembered {
    std::string folder;
    std::vector<std::string> names;
};

// Every complete pair, in number order; a folder named twice counts once (the lower
// number: saved later).
std::vector<Remembered> readAll() {
    std::vector<Remembered> all;
    for (size_t n = 1; n <= kNumbersLooked; ++n) {
        std::string folder;
        if (!getPrefString(folderKey(n), folder) || !hasPref(setKey(n)))
            continue;
        folder = gameFolderKey(folder);
        if (std::any_of(all.begin(), all.end(),
                        [&](const Remembered& r) { return r.folder == folder; }))
            continue;
        Remembered r{folder, {}};
        getPrefStringList(setKey(n), r.names);
        all.push_back(std::move(r));
    }
    return all;
}

void writeAll(const std::vector<Remembered>& all) {
    for (size_t n = 1; n <= kNumbersLooked; ++n) {
        removePref(folderKey(n));
        removePref(setKey(n));
    }
    for (size_t i = 0; i < all.size() && i < kRememberedWorkingSets; ++i) {
        setPrefString(folderKey(i + 1), all[i].folder);
        setPrefStringList(setKey(i + 1), all[i].names);
    }
}

} // namespace

std::string gameFolderKey(const std::string& folder) {
    return normaliseFolderPath(folder.empty() ? std::string("./") : folder);
}

bool findRememberedWorkingSet(const std::string& folder, std::vector<std::string>& names) {
    const std::string key = gameFolderKey(folder);
    for (Remembered& r : readAll())
        if (r.folder == key) {
            names.insert(names.end(), r.names.begin(), r.names.end());
            return true;
        }
    return false;
}

void rememberWorkingSet(const std::string& folder, const std::vector<std::string>& names) {
    const std::string key = gameFolderKey(folder);
    std::vector<Remembered> all = readAll();
    // Unchanged and first already: nothing to write.
    if (!all.empty() && all[0].folder == key && all[0].names == names)
        return;
    std::erase_if(all, [&](const Remembered& r) { return r.folder == key; });
    all.insert(all.begin(), Remembered{key, names});
    writeAll(all);
}

std::vector<std::string> rememberedWorkingSetFolders() {
    std::vector<std::string> folders;
    for (const Remembered& r : readAll())
        folders.push_back(r.folder);
    return folders;
}

void adoptSingleWorkingSet() {
    if (!hasPref(kSingleKey))
        return;
    std::vector<std::string> names;
    getPrefStringList(kSingleKey, names);
    std::string mythPath;
    getPrefString("MythPath", mythPath);
    removePref(kSingleKey);
    rememberWorkingSet(mythPath, names);
}

} // namespace kel
