// `kel-tool list` on a large generated game folder (40 archives of 2,000 tags, 5,000 local
// files), each run a whole process with its output thrown away, against headerread, a C
// program that only opens every file and reads its header bytes, and listfloor, the least a
// listing does (it also keeps, sorts and prints a record per tag). Prints the ratios of the
// medians at the end (goal: at most 1.5), of the wall time and of the processor time (user
// and system) the processes used: on a shared machine the wall time also holds the waits
// for a processor, which the processor time does not; and kel-tool reads the local folder's
// files on more than one thread, so its processor time can exceed its wall time. A folder
// of 1,000 to 9,000 small archives listed with a working set of them all shows how the time
// grows with their count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/tagstore/generatedgame.h"

extern char** environ;

namespace {

std::string gGame;

// Runs the program with standard output on /dev/null; false when it failed. cpuSeconds
// (optional) receives the user and system time the process used.
bool runQuietly(const std::vector<std::string>& args, double* cpuSeconds = nullptr) {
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
    struct rusage usage = {};
    const bool ok = spawned == 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    if (cpuSeconds)
        *cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return ok;
}

void BM_KelToolList(benchmark::State& state) {
    for (auto _ : state)
        if (!runQuietly({KEL_TOOL_PATH, "list", gGame}))
            state.SkipWithError("kel-tool list failed");
}
BENCHMARK(BM_KelToolList)->Unit(benchmark::kMillisecond)->UseRealTime();

// kel-tool list given a working set that names every archive of a folder of many small
// archives (24 tags each), as a script comparing it with the program's browser gives the
// set the program saved: the time should grow in proportion to the archives' count (the
// processor time is the child's). 9,000 names stay below the length one command-line
// argument may have.
void BM_KelToolListManyArchives(benchmark::State& state) {
    const int archives = int(state.range(0));
    const std::string game = gGame + "many-" + std::to_string(archives) + "/";
    if (!std::filesystem::exists(game))
        kel::bench::writeGeneratedGame(game, archives, 24, 100, 48);
    std::string set;
    for (int a = 0; a < archives; ++a) {
        char name[40];
        std::snprintf(name, sizeof name, "archive %02d,", a);
        set += name;
    }
    double cpu = 0;
    for (auto _ : state) {
        double used = 0;
        if (!runQuietly({KEL_TOOL_PATH, "list", game, "--working-set", set}, &used))
            state.SkipWithError("kel-tool list failed");
        cpu += used;
    }
    state.counters["processor_ms"] = cpu * 1e3 / double(state.iterations());
    state.SetComplexityN(archives);
}
BENCHMARK(BM_KelToolListManyArchives)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(9000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN); // the RMS says how far from proportional the times are

void BM_HeaderRead(benchmark::State& state) {
    for (auto _ : state)
        if (!runQuietly({HEADERREAD_PATH, gGame}))
            state.SkipWithError("headerread failed");
}
BENCHMARK(BM_HeaderRead)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Medians {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of user and system time
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of several whole runs.
Medians medianRuns(const std::vector<std::string>& args, int runs) {
    std::vector<double> walls, cpus;
    for (int i = 0; i < runs; ++i) {
        double cpu = 0;
        const auto start = std::chrono::steady_clock::now();
        runQuietly(args, &cpu);
        walls.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpus.push_back(cpu);
    }
    return {median(walls), median(cpus)};
}

} // namespace

int main(int argc, char** argv) {
    // A folder of its own: two runs at once must not delete each other's game.
    std::string pattern = (std::filesystem::temp_directory_path() / "kel-list-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("kel-list-bench: mkdtemp");
        return 1;
    }
    gGame = pattern + "/";
    kel::bench::writeGeneratedGame(gGame, 40, 2000, 5000, 48);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Alternating, so that all meet the same load of a shared machine.
    std::vector<double> wallRatios, cpuRatios, leastWallRatios, leastCpuRatios;
    Medians list, floor, least;
    for (int round = 0; round < 3; ++round) {
        list = medianRuns({KEL_TOOL_PATH, "list", gGame}, 5);
        floor = medianRuns({HEADERREAD_PATH, gGame}, 5);
        least = medianRuns({LISTFLOOR_PATH, gGame}, 5);
        wallRatios.push_back(list.wall / floor.wall);
        cpuRatios.push_back(list.cpu / floor.cpu);
        leastWallRatios.push_back(least.wall / floor.wall);
        leastCpuRatios.push_back(least.cpu / floor.cpu);
    }
    std::printf("kel-tool list %.1f ms (%.1f ms processor), headerread %.1f ms (%.1f ms "
                "processor) (medians of 5, last round); ratio %.2f, of processor time %.2f "
                "(medians of 3 rounds; goal at most 1.5)\n",
                list.wall * 1e3, list.cpu * 1e3, floor.wall * 1e3, floor.cpu * 1e3,
                median(wallRatios), median(cpuRatios));
    std::printf("listfloor, the least a listing does: %.1f ms (%.1f ms processor); ratio %.2f, "
                "of processor time %.2f\n",
                least.wall * 1e3, least.cpu * 1e3, median(leastWallRatios),
                median(leastCpuRatios));
    // KEL_BENCH_KEEP_GAME=1 keeps the folder, for a profiler.
    if (std::getenv("KEL_BENCH_KEEP_GAME"))
        std::printf("the game folder is kept: %s\n", gGame.c_str());
    else
        std::filesystem::remove_all(gGame);
    return 0;
}
