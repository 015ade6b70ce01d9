// `kel-tool list` on a large generated game folder (40 archives of 2,000 tags, 5,000 local
// files), each run a whole process with its output thrown away, against headerread, a C
// program that only opens every file and reads its header bytes. Prints the ratio of the
// medians at the end (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/tagstore/generatedgame.h"

extern char** environ;

namespace {

std::string gGame;

// Runs the program with standard output on /dev/null; false when it failed.
bool runQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void BM_KelToolList(benchmark::State& state) {
    for (auto _ : state)
        if (!runQuietly({KEL_TOOL_PATH, "list", gGame}))
            state.SkipWithError("kel-tool list failed");
}
BENCHMARK(BM_KelToolList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeaderRead(benchmark::State& state) {
    for (auto _ : state)
        if (!runQuietly({HEADERREAD_PATH, gGame}))
            state.SkipWithError("headerread failed");
}
BENCHMARK(BM_HeaderRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The median of several whole runs, in seconds.
double medianSeconds(const std::vector<std::string>& args, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        runQuietly(args);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    gGame = (std::filesystem::temp_directory_path() / "kel-list-bench").string() + "/";
    std::filesystem::remove_all(gGame);
    kel::bench::writeGeneratedGame(gGame, 40, 2000, 5000, 48);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Alternating, so that both meet the same load of a shared machine.
    std::vector<double> ratios;
    double list = 0, floor = 0;
    for (int round = 0; round < 3; ++round) {
        list = medianSeconds({KEL_TOOL_PATH, "list", gGame}, 5);
        floor = medianSeconds({HEADERREAD_PATH, gGame}, 5);
        ratios.push_back(list / floor);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("kel-tool list %.1f ms, headerread %.1f ms (medians of 5, last round); ratio "
                "%.2f (median of 3 rounds; goal at most 1.5)\n",
                list * 1e3, floor * 1e3, ratios[1]);
    // KEL_BENCH_KEEP_GAME=1 keeps the folder, for a profiler.
    if (!std::getenv("KEL_BENCH_KEEP_GAME"))
        std::filesystem::remove_all(gGame);
    return 0;
}
