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

// A set as stored: the string list's text, split only for the folder asked for (a set of
// a big game names thousands of archives).
struct Remembered {
    std::string folder;
    std::string list;
};

// Every complete pair, in number order; a folder named twice counts once (the lower
// number: saved later).
std::vector<Remembered> readAll() {
    std::vector<Remembered> all;
    for (size_t n = 1; n <= kNumbersLooked; ++n) {
        Remembered r;
        if (!getPrefString(folderKey(n), r.folder) || !getPrefString(setKey(n), r.list))
            continue;
        r.folder = gameFolderKey(r.folder);
        if (std::none_of(all.begin(), all.end(),
                         [&](const Remembered& other) { return other.folder == r.folder; }))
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
        setPrefString(setKey(i + 1), all[i].list);
    }
}

// The list's text as setPrefStringList stores it, read back by getPrefStringList.
std::string listText(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += name + ";";
    return text;
}

} // namespace

std::string gameFolderKey(const std::string& folder) {
    return normaliseFolderPath(folder.empty() ? std::string("./") : folder);
}

bool findRememberedWorkingSet(const std::string& folder, std::vector<std::string>& names) {
    const std::string key = gameFolderKey(folder);
    for (const Remembered& r : readAll())
        if (r.folder == key) {
            size_t start = 0;
            for (size_t semi; (semi = r.list.find(';', start)) != std::string::npos;
                 start = semi + 1)
                names.push_back(r.list.substr(start, semi - start));
            return true;
        }
    return false;
}

void rememberWorkingSet(const std::string& folder, const std::vector<std::string>& names) {
    const std::string key = gameFolderKey(folder);
    const std::string list = listText(names);
    std::vector<Remembered> all = readAll();
    // Unchanged and first already: nothing to write.
    if (!all.empty() && all[0].folder == key && all[0].list == list)
        return;
    std::erase_if(all, [&](const Remembered& r) { return r.folder == key; });
    all.insert(all.begin(), Remembered{key, list});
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
