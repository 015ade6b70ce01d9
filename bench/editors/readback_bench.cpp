// What reading a save back costs: saving the sample game's swarm collection and a 2048 by
// 2048 detail texture through the Codex as the editors save them (a temporary tag file
// beside the local one, written, flushed to the disk and renamed into place), once with
// the read-back the editors use (the file read back, decoded by the reader that opening
// uses and compared with what was saved) and once without it, the two alternating. The
// goal is a read-back that adds at most a quarter to the save. The ratios are printed at
// the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/support/textureimage.h"
#include "collections/collectioncompare.h"
#include "collections/collectionfile.h"
#include "editors/detailtexture.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"

namespace {

namespace fs = std::filesystem;

// A game folder of its own beside the program's sample, removed at the end.
struct BenchGame {
    BenchGame() {
        folder = (fs::temp_directory_path() / ("kel-readback-bench-" + std::to_string(getpid())))
                     .string() +
                 "/";
        for (const char* sub : {"tags", "plugins", "local/collections", "local/detail textures"})
            fs::create_directories(folder + sub);
        fs::copy_file(std::string(KEL_PROGRAM_DIR) + "/local/collections/sample swarm",
                      folder + "local/collections/sample swarm");
        kel::codexReloadFolder(folder);
    }
    ~BenchGame() {
        kel::codexUnloadAll();
        fs::remove_all(folder);
    }
    std::string folder;
};

BenchGame& game() {
    static BenchGame instance;
    return instance;
}

// Saves the same tag again and again, alternately without and with its read-back, so
// that both halves meet the same load on a shared machine; reports each half's mean wall
// and CPU time and their ratios.
struct Pair {
    double real[2] = {0, 0}, cpu[2] = {0, 0};
    int count = 0;
};
std::map<std::string, Pair> pairs;

template <typename Save>
void timePair(benchmark::State& state, const std::string& name, Save save) {
    Pair pair;
    for (auto _ : state)
        for (int readBack = 0; readBack < 2; ++readBack) {
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t startCpu = std::clock();
            if (!save(readBack != 0))
                state.SkipWithError("the save failed");
            pair.real[readBack] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            pair.cpu[readBack] += double(std::clock() - startCpu) / CLOCKS_PER_SEC;
        }
    pair.count = int(state.iterations());
    state.counters["time ratio"] = pair.real[1] / pair.real[0];
    state.counters["CPU ratio"] = pair.cpu[1] / pair.cpu[0];
    Pair& total = pairs[name];
    for (int i = 0; i < 2; ++i) {
        total.real[i] += pair.real[i];
        total.cpu[i] += pair.cpu[i];
    }
    total.count += pair.count;
}

// One save as TagEditor::save and SharedTagObject::store make it.
template <typename Write>
bool saveTag(kel::TagEntry* entry, kel::TagHeader& header, Write write,
             const kel::TagReadBack& check) {
    std::FILE* file = kel::codexBeginWrite(entry, header);
    if (!file)
        return false;
    const bool written = write(file, header);
    return kel::codexFinishWrite(entry, &header, written, check) && written;
}

// The sample game's swarm as opening reads it; false with error when it cannot be read.
bool readSwarm(kel::TagEntry*& entry, kel::TagHeader& header, kel::Collection& collection,
               std::string& error) {
    entry = kel::codexFindTag(kel::kGroupCollection, kel::makeTagCode("sswm"));
    std::FILE* in = entry ? kel::codexOpenForReading(entry, &header) : nullptr;
    const bool loaded = in && kel::readCollection(in, header, collection, true, error);
    if (entry)
        kel::codexCloseReading(entry);
    return loaded;
}

void BM_SaveSwarm(benchmark::State& state) {
    game();
    kel::TagEntry* entry = nullptr;
    kel::TagHeader header;
    kel::Collection collection;
    std::string error;
    if (!readSwarm(entry, header, collection, error)) {
        state.SkipWithError(("the sample swarm could not be read: " + error).c_str());
        return;
    }
    const kel::TagReadBack check = kel::collectionReadBack(collection);
    timePair(state, "the sample swarm", [&](bool readBack) {
        return saveTag(
            entry, header,
            [&](std::FILE* file, kel::TagHeader& h) {
                return kel::writeCollection(file, h, collection, error);
            },
            readBack ? check : kel::TagReadBack());
    });
    state.counters["bitmaps"] = collection.bitmapCount();
    state.counters["bytes"] = double(header.size);
}

void BM_SaveDetailTexture2048(benchmark::State& state) {
    game();
    kel::TagHeader header;
    kel::TagEntry* entry = kel::codexFindTag(kel::kGroupDetailTexture, kel::makeTagCode("big "));
    if (!entry)
        entry = kel::codexCreateTag(kel::kGroupDetailTexture, "big texture", &header,
                                    kel::makeTagCode("big "));
    else
        header = kel::codexGetHeader(entry);
    if (!entry) {
        state.SkipWithError("no detail texture tag");
        return;
    }
    kel::DetailTextureData texture;
    texture.image = kel::bench::textureImage(2048);
    const kel::TagReadBack check = [&](const kel::TagHeader&, const uint8_t* payload, size_t size) {
        return kel::detailTextureDifference(texture, payload, size);
    };
    timePair(state, "a 2048 x 2048 detail texture", [&](bool readBack) {
        return saveTag(
            entry, header,
            [&](std::FILE* file, kel::TagHeader&) {
                std::vector<uint8_t> payload;
                std::string error;
                return kel::writeDetailTexturePayload(texture, payload, error) &&
                       std::fwrite(payload.data(), 1, payload.size(), file) == payload.size();
            },
            readBack ? check : kel::TagReadBack());
    });
    state.counters["bytes"] = double(header.size);
}

// The parts in memory: encoding the swarm (what a save computes) against decoding it and
// comparing (what its read-back computes), without the files.
void BM_SwarmInMemory(benchmark::State& state) {
    game();
    kel::TagEntry* entry = nullptr;
    kel::TagHeader header;
    kel::Collection collection;
    std::string error;
    if (!readSwarm(entry, header, collection, error)) {
        state.SkipWithError(("the sample swarm could not be read: " + error).c_str());
        return;
    }
    std::vector<uint8_t> payload;
    const bool decode = state.range(0) != 0;
    kel::encodeCollection(collection, payload, error);
    for (auto _ : state) {
        if (!decode) {
            kel::encodeCollection(collection, payload, error);
        } else {
            kel::Collection back;
            kel::decodeCollection(payload.data(), payload.size(), "sample swarm",
                                  collection.usageFlags, true, back, error);
            if (!kel::collectionDifference(collection, back).empty())
                state.SkipWithError("the swarm does not read back");
        }
        benchmark::DoNotOptimize(payload.data());
    }
}

// The same for the texture: encoding it against decoding and comparing it.
void BM_TextureInMemory(benchmark::State& state) {
    kel::DetailTextureData texture;
    texture.image = kel::bench::textureImage(2048);
    std::vector<uint8_t> payload;
    std::string error;
    kel::writeDetailTexturePayload(texture, payload, error);
    const int part = int(state.range(0));
    for (auto _ : state) {
        if (part == 0) {
            kel::writeDetailTexturePayload(texture, payload, error);
        } else if (part == 1) {
            kel::RgbImage image;
            kel::decodeDetailTexture(payload.data() + kel::kDetailTexturePayloadHeaderSize,
                                     payload.size() - kel::kDetailTexturePayloadHeaderSize, 0, 0,
                                     image, error);
            benchmark::DoNotOptimize(image.pixels.data());
        } else if (!kel::detailTextureDifference(texture, payload.data(), payload.size()).empty()) {
            state.SkipWithError("the texture does not read back");
        }
        benchmark::DoNotOptimize(payload.data());
    }
}

BENCHMARK(BM_SaveSwarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureInMemory)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("encodeDecodeCheck")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwarmInMemory)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("decodeAndCompare")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveDetailTexture2048)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [what, pair] : pairs) {
        if (!pair.count)
            continue;
        const double n = pair.count;
        std::printf("%s: a save takes %.1f ms (%.1f ms of CPU); with its read-back %.1f ms (%.1f "
                    "ms of CPU): %.2f times the time, %.2f times the CPU time\n",
                    what.c_str(), pair.real[0] / n * 1e3, pair.cpu[0] / n * 1e3,
                    pair.real[1] / n * 1e3, pair.cpu[1] / n * 1e3, pair.real[1] / pair.real[0],
                    pair.cpu[1] / pair.cpu[0]);
    }
    benchmark::Shutdown();
    return 0;
}
