/*
 * Makes throwaway folders for tests. TempFolder creates a unique folder with mkdtemp and keeps its
 * path with a trailing '/', so write and read simply append names to it. Its destructor gives back
 * owner permissions and then deletes the whole tree. TempGameFolder adds the tags/, plugins/ and
 * local/ subfolders. copySampleGame fills a game folder from the program folder the build names in
 * KEL_PROGRAM_DIR.
 */
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kel::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / ("kel-" + prefix + "-XXXXXX")).string();
    // On failure path_ stays empty, and the destructor then does nothing.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a temporary folder " << pattern;
        return;
    }
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    if (path_.empty())
        return;
    // Errors go into ec so the destructor never throws. Permissions are added to each folder
    // before the iterator steps into it: with a at 0500 and a/b at 0, a gets rwx, then b is
    // reached and opened. Without that, skip_permission_denied would pass over b and remove_all
    // could not empty it.
    std::error_code ec;
    // A test may have made a folder unwritable or unreadable to provoke a failure.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // remove_all needs write and search rights on each parent, which the loop above restored.
    fs::remove_all(path_, ec);
}

void TempFolder::write(const std::string& name, const std::string& data) const {
    const fs::path file = path_ + name;
    std::error_code ec;
    // An error here is not reported by itself; it shows up as a stream that cannot be written.
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << file;
}

void TempFolder::write(const std::string& name, const std::vector<uint8_t>& data) const {
    // The string is built from the byte range, so zero bytes such as {1, 2, 0, 3} are kept.
    write(name, std::string(data.begin(), data.end()));
}

std::vector<uint8_t> TempFolder::read(const std::string& name) const {
    // A missing file gives an empty vector.
    return readFileBytes(path_ + name);
}

TempGameFolder::TempGameFolder(const std::string& prefix) : TempFolder(prefix) {
    for (const char* sub : {"tags", "plugins", "local"})
        fs::create_directories(path() + sub);
}

bool TempGameFolder::copySample() const {
    return copySampleGame(path());
}

bool copySampleGame(const std::string& gameFolder) {
    const fs::path sample = programFolder();
    // The sample needs tags and local; plugins is copied only when present.
    if (!fs::is_directory(sample / "tags") || !fs::is_directory(sample / "local"))
        return false;
    for (const char* sub : {"tags", "plugins", "local"}) {
        std::error_code ec;
        if (fs::is_directory(sample / sub))
            fs::copy(sample / sub, gameFolder + sub,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        // Only a failed copy sets ec, so a missing plugins folder still returns true.
        if (ec)
            return false;
    }
    return true;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that did not open gives an empty range, so the result is empty.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string programFolder() {
    return std::string(KEL_PROGRAM_DIR) + "/";
}

} // namespace kel::test
