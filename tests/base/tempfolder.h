// A fresh folder under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace kel::test {

class TempFolder {
  public:
    // mkdtemp rewrites the six trailing X's of the writable pattern array in place and creates the
    // folder for the owner only. The trailing slash lets operator/ and write append a bare name.
    TempFolder() {
        char pattern[] = "/tmp/kel-test-XXXXXX";
        path_ = mkdtemp(pattern);
        path_ += '/';
    }
    // Owner permissions are added back first so that a test which took them away cannot stop
    // remove_all. Errors go into ec, so the destructor never throws.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

    // The file is created or truncated in binary mode. fopen makes no parent folders, so the
    // name's folders must already exist.
    void write(const std::string& name, const std::string& data) const {
        std::FILE* f = std::fopen((path_ + name).c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }

  private:
    std::string path_;
};

} // namespace kel::test
