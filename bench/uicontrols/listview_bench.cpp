// What one frame of a list costs to draw and to scroll, for 100 and 100,000 rows: only
// the rows in view are laid out and drawn, so both sizes should cost the same.
//
// With an X display (run under xvfb-run) the list is drawn for real with the program's
// font and skin; without one, the frame step walks and marks as usual but draws nothing.
#include "bench/support/drawingsetup.h"
#include "ui/font.h"
#include "ui/listview.h"
#include "ui/repaint.h"
#include "ui/root.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace kel;
using namespace kel::bench;

namespace {

struct Fixture {
    Widget* window;
    ListView* list;
    explicit Fixture(int64_t rows) {
        window = new Widget(kVisible | kBackground, nullptr);
        window->setFrame(rectXYWH(0, 0, 600, 700));
        list = newList(kListTable | kListHeader, kVisible, window);
        list->setFrame(rectXYWH(0, 0, 600, 700));
        list->addColumn("Name", "%s", kColumnString, sizeof(std::string), 300, 0, 0);
        list->addColumn("Size", "%u", kColumnUnsigned, 4, 100, 0, 0);
        records.resize(size_t(rows));
        for (int64_t i = 0; i < rows; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "row %06lld", static_cast<long long>(i));
            records[size_t(i)].name = name; // the same length for every list size
            records[size_t(i)].size = uint32_t(i);
            list->addItem(nullptr, 0, reinterpret_cast<intptr_t>(&records[size_t(i)]), nullptr);
        }
        list->relayout();
        list->scrollTo(kScrollVertical, int32_t(rows / 2));
        requestFullRedraw();
        render();
    }
    ~Fixture() {
        window->close(0);
        processDeletions();
    }
    struct Record {
        std::string name;
        uint32_t size;
    };
    std::vector<Record> records;
};

void BM_ListDrawFrame(benchmark::State& state) {
    Fixture f(state.range(0));
    uint64_t glyphs = 0;
    takeGlyphCount();
    for (auto _ : state) {
        f.list->invalidateClient(true);
        benchmark::DoNotOptimize(render());
        frameDone();
        glyphs += takeGlyphCount();
    }
    state.counters["glyphs/frame"] = double(glyphs) / double(state.iterations());
    state.counters["drawing"] = drawing() ? 1 : 0;
}

void BM_ListScrollFrame(benchmark::State& state) {
    Fixture f(state.range(0));
    int direction = 1;
    for (auto _ : state) {
        f.list->scrollBy(kScrollVertical, direction);
        direction = -direction;
        benchmark::DoNotOptimize(render());
        frameDone();
    }
    state.counters["drawing"] = drawing() ? 1 : 0;
}

// The text work of a frame without OpenGL: the visible rows' cells formatted as draw
// formats them, after a one-row scroll.
void BM_ListVisibleCells(benchmark::State& state) {
    Fixture f(state.range(0));
    int direction = 1;
    size_t bytes = 0;
    for (auto _ : state) {
        f.list->scrollBy(kScrollVertical, direction);
        direction = -direction;
        const int32_t first = f.list->verticalOffset();
        const int32_t last = std::min(f.list->rowCount(), first + f.list->visibleRows() + 1);
        for (int32_t r = first; r < last; ++r)
            for (int32_t c = 0; c < 2; ++c)
                bytes += f.list->cellText(f.list->rowItem(r), c).size();
    }
    benchmark::DoNotOptimize(bytes);
}

// Sorting every row by the primary column (reversed each time, so each run sorts).
void BM_ListSort(benchmark::State& state) {
    Fixture f(state.range(0));
    for (auto _ : state)
        f.list->headerClicked(1);
}

BENCHMARK(BM_ListSort)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListVisibleCells)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListDrawFrame)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListScrollFrame)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The program folder with res/ comes from the build; KEL_BENCH_NO_GL=1 skips drawing.
    std::string error;
    setUpDrawing("list bench", Drawing::WhenPossible, error);
    std::printf("list bench: %s\n", drawing() ? "drawing with OpenGL" : "no display: walk only");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tearDownDrawing();
    return 0;
}
