// Decoding and encoding a large collection (1,000 run-length bitmaps of 128 x 128) against
// decoding and encoding the same frames as paletted PNG files with libpng, in one run,
// reported as a ratio; reading that collection from its tag file (what opening it in the
// collection editor costs before any window work); merging identical bitmaps among
// 2,000; cropping all of 1,000 bitmaps that one sequence shows; the palette as eight hue
// changes make it (what drawing bitmaps asks for); and, on a sequence of 64 frames of 9
// views with mirroring, one motion event of a registration drag over every cell and one
// change of its frame count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/imagecodecs.h"
#include "collections/collectionfile.h"
#include "collections/huechange.h"
#include "collections/huechangeedit.h"
#include "collections/imageimport.h"
#include "collections/optimize.h"
#include "collections/sequencedrag.h"
#include "collections/sequenceedit.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBitmaps = 1000;
constexpr int kSide = 128;

// Sprite-like frames: a blob of varying shape on a transparent background.
kel::CollectionBitmap* addFrame(kel::Collection& c, int n, int variants) {
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 2, 0);
    const int v = n % variants;
    const double rx = 30 + v % 17, ry = 40 + v % 23;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double dx = (x - 64) / rx, dy = (y - 64) / ry;
            if (dx * dx + dy * dy < 1) {
                pixels[(y * kSide + x) * 2] = 255;
                pixels[(y * kSide + x) * 2 + 1] = uint8_t(2 + (x * 3 + y * 5 + v) % 200);
            }
        }
    return c.addBitmap("frame " + std::to_string(n), kel::kBitmapCompressed, kSide, kSide, 2,
                       std::move(pixels));
}

struct Corpus {
    kel::Collection collection;
    std::vector<uint8_t> payload;
    std::vector<std::vector<uint8_t>> pngs;
    Corpus() {
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k)
                collection.palette[size_t(i * 3 + k)] = uint8_t(i * (k + 1));
        for (int i = 0; i < kBitmaps; ++i)
            addFrame(collection, i, kBitmaps);
        std::string error;
        kel::encodeCollection(collection, payload, error);
        for (auto& b : collection.bitmaps) {
            std::vector<uint8_t> png;
            kel::encodePng(kel::bitmapToImage(collection, *b), png, error);
            pngs.push_back(std::move(png));
        }
    }
};

const Corpus& corpus() {
    static const Corpus c;
    return c;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_DecodeCollectionVsPng(benchmark::State& state) {
    const Corpus& c = corpus();
    double ours = 0, png = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        kel::Collection collection;
        std::string error;
        kel::decodeCollection(c.payload.data(), c.payload.size(), "bench", 6, true, collection,
                              error);
        benchmark::DoNotOptimize(collection.bitmaps.data());
        auto t1 = Clock::now();
        for (const auto& bytes : c.pngs) {
            kel::Image image;
            kel::decodePng(bytes.data(), bytes.size(), "bench", image, false, error);
            benchmark::DoNotOptimize(image.pixels.data());
        }
        auto t2 = Clock::now();
        ours += seconds(t1 - t0);
        png += seconds(t2 - t1);
        state.SetIterationTime(seconds(t2 - t0));
    }
    state.counters["collection_ms"] = 1000 * ours / double(state.iterations());
    state.counters["png_ms"] = 1000 * png / double(state.iterations());
    state.counters["png_over_collection"] = png / ours;
}
BENCHMARK(BM_DecodeCollectionVsPng)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EncodeCollectionVsPng(benchmark::State& state) {
    Corpus& c = const_cast<Corpus&>(corpus());
    double ours = 0, png = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::vector<uint8_t> payload;
        std::string error;
        kel::encodeCollection(c.collection, payload, error);
        benchmark::DoNotOptimize(payload.data());
        auto t1 = Clock::now();
        for (auto& b : c.collection.bitmaps) {
            std::vector<uint8_t> bytes;
            kel::encodePng(kel::bitmapToImage(c.collection, *b), bytes, error);
            benchmark::DoNotOptimize(bytes.data());
        }
        auto t2 = Clock::now();
        ours += seconds(t1 - t0);
        png += seconds(t2 - t1);
        state.SetIterationTime(seconds(t2 - t0));
    }
    state.counters["collection_ms"] = 1000 * ours / double(state.iterations());
    state.counters["png_ms"] = 1000 * png / double(state.iterations());
    state.counters["png_over_collection"] = png / ours;
    state.counters["payload_kb"] = double(c.payload.size()) / 1024;
}
BENCHMARK(BM_EncodeCollectionVsPng)->UseManualTime()->Unit(benchmark::kMillisecond);

// 2,000 bitmaps of which every shape appears four times; three of each four go.
void BM_MergeIdenticalBitmaps(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        kel::Collection c;
        for (int i = 0; i < 2000; ++i)
            addFrame(c, i, 500);
        state.ResumeTiming();
        const int merged = c.mergeIdenticalBitmaps();
        if (merged != 1500)
            state.SkipWithError("unexpected number of merged bitmaps");
    }
}
BENCHMARK(BM_MergeIdenticalBitmaps)->Unit(benchmark::kMillisecond);

// The corpus as a tag file; every iteration reads it whole, as the editor opens a tag.
void BM_ReadCollectionFile1000(benchmark::State& state) {
    Corpus& c = const_cast<Corpus&>(corpus());
    char path[] = "/tmp/kel-bench-collection-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    kel::TagHeader header;
    std::memcpy(header.name, "bench", 5);
    kel::prepareTagFileHeader(header, kel::kGroupCollection, kel::makeTagCode("bnch"));
    std::string error;
    if (!kel::writeCollectionFile(path, header, c.collection, error)) {
        state.SkipWithError(error.c_str());
        std::remove(path);
        return;
    }
    for (auto _ : state) {
        kel::TagHeader read;
        kel::Collection collection;
        if (!kel::readCollectionFile(path, read, collection, error) ||
            collection.bitmapCount() != kBitmaps)
            state.SkipWithError("the collection did not read back");
        benchmark::DoNotOptimize(collection.bitmaps.data());
    }
    state.counters["bitmaps"] = kBitmaps;
    std::remove(path);
}
BENCHMARK(BM_ReadCollectionFile1000)->Unit(benchmark::kMillisecond);

// 1,000 frames with transparent margins, each shown by one view of one sequence, so that
// every crop moves registration points.
void BM_CropAll1000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        kel::Collection c;
        kel::Sequence* s = c.newSequence("all");
        s->header.viewCount = 1;
        s->frames.resize(kBitmaps);
        for (int i = 0; i < kBitmaps; ++i) {
            s->frames[size_t(i)].views.resize(1);
            s->frames[size_t(i)].viewIndexes.assign(1, kel::kNoIndex);
            s->frames[size_t(i)].views[0].bitmap = addFrame(c, i, kBitmaps);
        }
        state.ResumeTiming();
        const kel::OptimizeResult result =
            kel::optimizeCollection(c, kel::OptimizeCommand::CropAll, true);
        if (result.cropped != kBitmaps)
            state.SkipWithError("unexpected number of cropped bitmaps");
    }
}
BENCHMARK(BM_CropAll1000)->Unit(benchmark::kMillisecond);

// Eight enabled hue changes over a palette of every hue.
void BM_PreviewPalette8(benchmark::State& state) {
    kel::Collection c;
    for (int i = 0; i < 256; ++i) {
        const kel::Rgb16 rgb = kel::hsvToRgb({uint16_t(i * 256), 50000, 60000, 0});
        c.palette[size_t(i) * 3] = uint8_t(rgb.red >> 8);
        c.palette[size_t(i) * 3 + 1] = uint8_t(rgb.green >> 8);
        c.palette[size_t(i) * 3 + 2] = uint8_t(rgb.blue >> 8);
    }
    for (int k = 0; k < 8; ++k) {
        kel::HueChange& h = *c.hueChanges[size_t(kel::addNewHueChange(c))];
        kel::dragHueMarker(h, kel::HueMarker::Start, k * 45);
        kel::dragHueMarker(h, kel::HueMarker::End, k * 45 + 60);
        kel::setReplacementColour(h, uint8_t(k * 30), 200, 100);
        kel::setReplacementEnabled(h, true);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(kel::previewPalette(c));
}
BENCHMARK(BM_PreviewPalette8)->Unit(benchmark::kMicrosecond);

// 64 frames of 9 views with mirroring (5 edited), each edited view showing a bitmap.
void makeSequence64x9(kel::Collection& c) {
    std::string error;
    kel::addNewSequence(c, error);
    kel::Sequence& s = *c.sequences[0];
    kel::setSequenceFlag(s, kel::kSequenceMirroring, true);
    kel::setViewCount(c, s, 9, error);
    kel::setFrameCount(c, s, 64, error);
    for (int f = 0; f < 64; ++f)
        for (int v = 0; v < s.editableViews(); ++v)
            s.frames[size_t(f)].views[size_t(v)].bitmap =
                c.addBitmap("b", 0, 32, 48, 2, std::vector<uint8_t>(32 * 48 * 2, 255));
    kel::rebuildSequences(c);
}

void BM_DragEveryCell64x9(benchmark::State& state) {
    kel::Collection c;
    makeSequence64x9(c);
    kel::SequenceDrag drag =
        kel::beginDrag(c, {0, 3, 6}, kel::DragTarget::Registration, kel::DragScope::EveryCell, 300);
    int step = 0;
    for (auto _ : state) {
        ++step;
        benchmark::DoNotOptimize(kel::updateDrag(c, drag, step % 40, step % 7));
    }
}
BENCHMARK(BM_DragEveryCell64x9)->Unit(benchmark::kMicrosecond);

void BM_FrameCount64x9(benchmark::State& state) {
    kel::Collection c;
    makeSequence64x9(c);
    std::string error;
    int frames = 64;
    for (auto _ : state) {
        frames = frames == 64 ? 65 : 64;
        kel::setFrameCount(c, *c.sequences[0], frames, error);
    }
}
BENCHMARK(BM_FrameCount64x9)->Unit(benchmark::kMicrosecond);

} // namespace
