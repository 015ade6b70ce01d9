// codexReload on a large generated game folder (40 archives of 2,000 tags, 5,000 local
// files), against the floor of reading the same header bytes with plain read calls.
// Prints the ratio and the heap bytes the index holds per tag at the end. Folders of
// 1,000 to 10,000 small archives show how loading and restoring the saved working set
// grow with the archives' count (the fitted order is printed after each).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/prefs.h"
#include "tagstore/archive.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "bench/tagstore/generatedgame.h"

using namespace kel;
using kel::bench::writeGeneratedGame;

namespace {

int kArchives = 40;
constexpr int kTagsPerArchive = 2000;
// KEL_BENCH_LOCAL_FILES and KEL_BENCH_ARCHIVES override the counts (to split the costs).
int kLocalFiles = 5000;
constexpr size_t kPayload = 48;

std::string gGame;

void generate() {
    writeGeneratedGame(gGame, kArchives, kTagsPerArchive, kLocalFiles, kPayload);
}

// The floor: the same header bytes with plain open/read/close, no index.
size_t readHeadersPlainly() {
    size_t bytes = 0;
    std::vector<uint8_t> buffer(64 * kTagsPerArchive + 128);
    for (const char* sub : {"tags/", "plugins/"}) {
        DIR* dir = opendir((gGame + sub).c_str());
        while (const dirent* d = readdir(dir)) {
            if (d->d_name[0] == '.')
                continue;
            const int fd = open((gGame + sub + d->d_name).c_str(), O_RDONLY);
            bytes += size_t(read(fd, buffer.data(), buffer.size()));
            close(fd);
        }
        closedir(dir);
    }
    for (int r = 0; r < kTagGroupCount; ++r) {
        const std::string folder = gGame + "local/" + tagGroupRowAt(r).displayName + "/";
        DIR* dir = opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* d = readdir(dir)) {
            if (d->d_name[0] == '.')
                continue;
            const int fd = open((folder + d->d_name).c_str(), O_RDONLY);
            bytes += size_t(read(fd, buffer.data(), 64));
            close(fd);
        }
        closedir(dir);
    }
    return bytes;
}

// A second floor: one read call per tag header, as a reader without a table read would.
size_t readEachHeader() {
    size_t bytes = 0;
    uint8_t buffer[128];
    for (const char* sub : {"tags/", "plugins/"}) {
        DIR* dir = opendir((gGame + sub).c_str());
        while (const dirent* d = readdir(dir)) {
            if (d->d_name[0] == '.')
                continue;
            const int fd = open((gGame + sub + d->d_name).c_str(), O_RDONLY);
            bytes += size_t(pread(fd, buffer, 128, 0));
            for (int t = 0; t < kTagsPerArchive; ++t)
                bytes += size_t(pread(fd, buffer, 64, 128 + 64 * off_t(t)));
            close(fd);
        }
        closedir(dir);
    }
    return bytes;
}

void BM_CodexReload(benchmark::State& state) {
    for (auto _ : state) {
        codexReloadFolder(gGame);
        benchmark::DoNotOptimize(codexArchiveCount());
    }
    state.counters["tags"] = double(codexListAllEntries().size());
    codexUnloadAll();
}
BENCHMARK(BM_CodexReload)->Unit(benchmark::kMillisecond);

// Game folders of many small archives (24 tags each, overlapping as add-ons do, so that
// each tag has a copy in every fourth archive), made when first asked for: loading one
// should take time in proportion to the archives' count.
constexpr int kSmallArchiveTags = 24;

const std::string& manyArchivesGame(int archives) {
    static std::map<int, std::string> made;
    auto [at, added] = made.try_emplace(archives, gGame + "many-" + std::to_string(archives) + "/");
    if (added)
        writeGeneratedGame(at->second, archives, kSmallArchiveTags, 100, kPayload);
    return at->second;
}

void BM_CodexReloadManyArchives(benchmark::State& state) {
    const std::string& game = manyArchivesGame(int(state.range(0)));
    for (auto _ : state) {
        codexReloadFolder(game);
        benchmark::DoNotOptimize(codexArchiveCount());
    }
    state.SetComplexityN(state.range(0));
    state.counters["archives"] = double(codexArchiveCount());
    codexUnloadAll();
}
BENCHMARK(BM_CodexReloadManyArchives)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// What the browser does when it opens: the working set saved by the last run, which names
// every active archive, is restored.
void BM_RestoreWorkingSetManyArchives(benchmark::State& state) {
    codexReloadFolder(manyArchivesGame(int(state.range(0))));
    codexSaveWorkingSet();
    for (auto _ : state) {
        codexRestoreWorkingSet();
        benchmark::DoNotOptimize(codexActiveArchivesSorted().size());
    }
    state.SetComplexityN(state.range(0));
    state.counters["active"] = double(codexActiveArchivesSorted().size());
    clearPreferences();
    codexUnloadAll();
}
BENCHMARK(BM_RestoreWorkingSetManyArchives)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_PlainHeaderReads(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(readHeadersPlainly());
}
BENCHMARK(BM_PlainHeaderReads)->Unit(benchmark::kMillisecond);

double cpuNow() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 1e9, cpu = 1e9; // best of the runs, seconds
};

// The best of several runs: the machine may be shared, and the best run is the one that
// was least disturbed.
template <typename F> Timing best(F&& f, int runs) {
    Timing t;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpuNow();
        f();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        t.wall = std::min(t.wall, d.count());
        t.cpu = std::min(t.cpu, cpuNow() - cpu);
    }
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* n = std::getenv("KEL_BENCH_LOCAL_FILES"))
        kLocalFiles = std::atoi(n);
    if (const char* n = std::getenv("KEL_BENCH_ARCHIVES"))
        kArchives = std::atoi(n);
    gGame = (std::filesystem::temp_directory_path() / "kel-codex-bench").string() + "/";
    std::filesystem::remove_all(gGame);
    generate();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const size_t before = mallinfo2().uordblks;
    codexReloadFolder(gGame);
    const size_t after = mallinfo2().uordblks;
    const size_t instances = size_t(kArchives) * kTagsPerArchive + kLocalFiles;
    const size_t entries = codexListAllEntries().size();
    codexUnloadAll();
    const Timing reload = best(
        [] {
            codexReloadFolder(gGame);
            codexUnloadAll();
        },
        7);
    const Timing floor = best([] { readHeadersPlainly(); }, 7);
    const Timing perHeader = best(
        [] {
            readEachHeader();
            readHeadersPlainly();
        },
        7);
    std::printf("codexReload (with unload): %.1f ms wall, %.1f ms CPU\n", reload.wall * 1e3,
                reload.cpu * 1e3);
    std::printf("floor, one read per archive table and per local file: %.1f ms wall, %.1f ms "
                "CPU; ratio %.2f wall, %.2f CPU (goal 1.5)\n",
                floor.wall * 1e3, floor.cpu * 1e3, reload.wall / floor.wall,
                reload.cpu / floor.cpu);
    std::printf("floor, one read per header: %.1f ms wall, %.1f ms CPU; ratio %.2f wall, %.2f "
                "CPU (goal 1.5)\n",
                perHeader.wall * 1e3, perHeader.cpu * 1e3, reload.wall / perHeader.wall,
                reload.cpu / perHeader.cpu);
    std::printf("index memory: %.1f bytes per stored copy (%zu copies, %zu entries)\n",
                double(after - before) / double(instances), instances, entries);
    std::filesystem::remove_all(gGame);
    return 0;
}
