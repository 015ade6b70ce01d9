// Detail map editing on a 256 x 256-vertex map (the size of the large sample mesh): one
// brush application at radius 10, a fill of the whole map, and the undo of a stroke over
// the whole map.
#include <benchmark/benchmark.h>

#include "editors/detailmapedit.h"

namespace {

using namespace kel;

constexpr uint32_t kSide = 256;

void setUp(DetailMapEditing& editing) {
    DetailMap map;
    map.reset(kSide, kSide);
    editing.setMap(std::move(map));
}

void brushApplication(benchmark::State& state) {
    DetailMapEditing editing;
    setUp(editing);
    const Brush brush{BrushShape::Round, state.range(0) ? DetailGrid::Triangle : DetailGrid::Vertex,
                      10, 1};
    uint8_t value = 1;
    for (auto _ : state) {
        Brush b = brush;
        b.value = value = uint8_t(value % 100 + 1); // every application changes its cells
        benchmark::DoNotOptimize(editing.applyBrush(128, 128, 128, 128, b, false));
    }
}
BENCHMARK(brushApplication)->Arg(0)->Arg(1)->ArgName("triangles")->Unit(benchmark::kMicrosecond);

void fullMapFill(benchmark::State& state) {
    DetailMapEditing editing;
    setUp(editing);
    const DetailGrid grid = state.range(0) ? DetailGrid::Triangle : DetailGrid::Vertex;
    uint8_t value = 0;
    for (auto _ : state) {
        value = uint8_t(value % 100 + 1);
        benchmark::DoNotOptimize(editing.fill(10.3, 10.6, grid, value, false));
        state.PauseTiming();
        editing.history().clear(); // the history would grow without end
        state.ResumeTiming();
    }
}
BENCHMARK(fullMapFill)->Arg(0)->Arg(1)->ArgName("triangles")->Unit(benchmark::kMillisecond);

void undoOfAFullMapStroke(benchmark::State& state) {
    DetailMapEditing editing;
    setUp(editing);
    const Brush brush{BrushShape::Square, DetailGrid::Vertex, 10, 3};
    editing.beginStroke(0, 0, brush, false);
    for (double y = 0; y <= kSide; y += 10)
        editing.strokeTo(y == 0 ? kSide : (int(y / 10) % 2 ? 0 : kSide), y, brush);
    editing.endStroke();
    for (auto _ : state) {
        benchmark::DoNotOptimize(editing.undo());
        state.PauseTiming();
        editing.redo();
        state.ResumeTiming();
    }
}
BENCHMARK(undoOfAFullMapStroke)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
