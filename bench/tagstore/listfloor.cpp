// The least a listing of a game folder does, for comparison with `kel-tool list`: read every
// archive's table and every local file's header and length, keep one record per tag (a
// local file beats an archive, a later archive an earlier one), sort the records by group,
// name and id, and print one line each. No working set, no checks beyond the counts, no
// escaping: whatever `kel-tool list` costs beyond this is what its rules cost.
//
//     listfloor GAMEFOLDER
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Record {
    uint32_t group, id;
    int32_t size;
    uint32_t location; // 0: the local folder; n: the nth archive read
    char name[32];     // zero after its end
};

uint32_t loadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// (group, id) -> record, open addressing, doubled when three quarters full.
class Index {
  public:
    void offer(std::vector<Record>& records, const uint8_t* header, int32_t size,
               uint32_t location) {
        if ((records.size() + 1) * 4 > keys_.size() * 3)
            grow(records);
        const uint32_t group = loadBe32(header + 36), id = loadBe32(header + 40);
        const uint64_t key = uint64_t(group) << 32 | id;
        size_t i = home(key);
        while (places_[i] != kEmpty && keys_[i] != key)
            i = (i + 1) & (keys_.size() - 1);
        if (places_[i] == kEmpty) {
            keys_[i] = key;
            places_[i] = uint32_t(records.size());
            records.emplace_back();
        }
        Record& r = records[places_[i]];
        r = {group, id, size, location, {}};
        std::memcpy(r.name, header + 4, strnlen(reinterpret_cast<const char*>(header + 4), 31));
    }

  private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;
    size_t home(uint64_t key) const {
        uint64_t hash = key ^ key >> 33;
        hash *= 0xff51afd7ed558ccdull;
        return size_t(hash ^ hash >> 33) & (keys_.size() - 1);
    }
    void grow(const std::vector<Record>& records) {
        keys_.assign(keys_.empty() ? size_t(1) << 17 : keys_.size() * 2, 0);
        places_.assign(keys_.size(), kEmpty);
        for (size_t r = 0; r < records.size(); ++r) {
            const uint64_t key = uint64_t(records[r].group) << 32 | records[r].id;
            size_t i = home(key);
            while (places_[i] != kEmpty)
                i = (i + 1) & (keys_.size() - 1);
            keys_[i] = key;
            places_[i] = uint32_t(r);
        }
    }

    std::vector<uint64_t> keys_;
    std::vector<uint32_t> places_;
};

// Calls use(dir, name) for each entry of a folder whose name does not start with '.'.
template <typename Use> void forEachEntry(const std::string& folder, Use use) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* d = readdir(dir))
        if (d->d_name[0] != '.')
            use(dir, d->d_name);
    closedir(dir);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: listfloor GAMEFOLDER\n");
        return 2;
    }
    const std::string game = argv[1];
    // Room for the generated game's tags at once (reserved memory costs nothing untouched).
    std::vector<Record> records;
    records.reserve(size_t(1) << 17);
    Index index;
    std::vector<uint8_t> table(128);
    uint32_t archives = 0;
    for (const char* sub : {"tags", "plugins"})
        forEachEntry(game + "/" + sub, [&](DIR* dir, const char* name) {
            const int fd = openat(dirfd(dir), name, O_RDONLY);
            if (fd < 0)
                return;
            if (pread(fd, table.data(), 128, 0) == 128) {
                const size_t points = size_t(table[100]) << 8 | table[101];
                const size_t count = size_t(table[102]) << 8 | table[103];
                const size_t want = 112 * points + 64 * count;
                table.resize(std::max(table.size(), 128 + want));
                if (pread(fd, table.data() + 128, want, 128) == ssize_t(want)) {
                    ++archives;
                    for (size_t t = 0; t < count; ++t) {
                        const uint8_t* header = table.data() + 128 + 112 * points + 64 * t;
                        index.offer(records, header, int32_t(loadBe32(header + 48)), archives);
                    }
                }
            }
            close(fd);
        });
    const std::string localFolder = game + "/local/";
    forEachEntry(localFolder, [&](DIR*, const char* group) {
        forEachEntry(localFolder + group, [&](DIR* dir, const char* name) {
            const int fd = openat(dirfd(dir), name, O_RDONLY);
            if (fd < 0)
                return;
            struct stat st;
            uint8_t header[64];
            if (fstat(fd, &st) == 0 && pread(fd, header, 64, 0) == 64)
                index.offer(records, header, int32_t(st.st_size - 64), 0);
            close(fd);
        });
    });

    // Sorted through small rows: the group and the name's first 12 bytes decide most pairs.
    struct Row {
        uint64_t key[2];
        uint32_t record;
    };
    std::vector<Row> rows(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const auto* name = reinterpret_cast<const uint8_t*>(records[i].name);
        rows[i] = {{uint64_t(records[i].group) << 32 | loadBe32(name),
                    uint64_t(loadBe32(name + 4)) << 32 | loadBe32(name + 8)},
                   uint32_t(i)};
    }
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        if (a.key[0] != b.key[0])
            return a.key[0] < b.key[0];
        if (a.key[1] != b.key[1])
            return a.key[1] < b.key[1];
        const Record &x = records[a.record], &y = records[b.record];
        const int c = std::memcmp(x.name + 12, y.name + 12, 20);
        return c != 0 ? c < 0 : x.id < y.id;
    });

    static char out[1 << 16];
    size_t at = 0;
    for (const Row& row : rows) {
        if (at > sizeof out - 128) {
            std::fwrite(out, 1, at, stdout);
            at = 0;
        }
        const Record& r = records[row.record];
        for (const uint32_t code : {r.group, r.id}) {
            const uint8_t text[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8),
                                     uint8_t(code)};
            std::memcpy(out + at, text, 4);
            at += 4;
            out[at++] = '\t';
        }
        const size_t length = strnlen(r.name, sizeof r.name);
        std::memcpy(out + at, r.name, length);
        at += length;
        out[at++] = '\t';
        at = size_t(std::to_chars(out + at, out + at + 12, r.size).ptr - out);
        out[at++] = '\t';
        at = size_t(std::to_chars(out + at, out + at + 12, r.location).ptr - out);
        out[at++] = '\n';
    }
    std::fwrite(out, 1, at, stdout);
    return 0;
}
