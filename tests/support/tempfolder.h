// Temporary folders for tests: a fresh folder under the system's temporary folder that
// goes away with everything in it, and a game folder (tags/, plugins/, local/) laid out
// the way the Codex expects one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel::test {

class TempFolder {
  public:
    // prefix names the folder (kel-PREFIX-XXXXXX) so that a left-over one shows its test.
    explicit TempFolder(const std::string& prefix = "test");
    // Removes the folder, first giving back any permission a test took away.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, ending in '/'.
    const std::string& path() const { return path_; }
    // path() + name.
    std::string operator/(const std::string& name) const { return path_ + name; }

    // Writes a file below the folder, making the folders on the way; fails the test if it
    // cannot.
    void write(const std::string& name, const std::string& data) const;
    void write(const std::string& name, const std::vector<uint8_t>& data) const;
    // A file's bytes; empty if it cannot be read.
    std::vector<uint8_t> read(const std::string& name) const;

  private:
    std::string path_;
};

// A game folder with empty tags/, plugins/ and local/ folders.
class TempGameFolder : public TempFolder {
  public:
    explicit TempGameFolder(const std::string& prefix = "game");
    // Copies the sample game folder into this one (see copySampleGame).
    bool copySample() const;
};

// Copies the sample game folder the build writes beside the program (its tags/, plugins/
// and local/) into gameFolder (ending in '/'); false if the build has not written it or
// the copy failed.
bool copySampleGame(const std::string& gameFolder);

// A whole file's bytes, or empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);
// The program folder the build lays out (ends in '/').
std::string programFolder();

} // namespace kel::test
