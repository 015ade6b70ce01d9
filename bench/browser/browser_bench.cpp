// The archive browser on a generated game folder of 80,000 tags in two archives, spread
// over nine groups with editors: opening the window (rows built once from the Codex),
// sorting every expanded group by name, a keystroke in the filter field, and one frame of scrolling
// the whole tree by a page. Only the rows in view are drawn, so a frame costs the same at any size.
//
// With an X display (run under xvfb-run) the window is drawn for real with the
// program's font and skin; without one (or KEL_BENCH_NO_GL=1) frames walk but draw
// nothing.
#include "bench/support/drawingsetup.h"
#include "tagstore/windows/archivebrowser.h"
#include "tests/tagstore/tagstore_test_support.h"
#include "ui/dispatch.h"
#include "ui/repaint.h"
#include "ui/root.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace kel;
using namespace kel::test;
using namespace kel::bench;

namespace {

constexpr int kTagCount = 80000;
const char* const kGroups[] = {".256", "soun", "text", "dtex", "geom",
                               "stli", "ditl", "bina", "dmap"};

std::unique_ptr<TempFolder> gGame;

void writeGame() {
    gGame = std::make_unique<TempFolder>();
    for (int part = 0; part < 2; ++part) {
        std::vector<RawTag> tags;
        for (int i = part; i < kTagCount; i += 2) {
            RawTag t;
            // Names in no particular order, so that sorting has work to do.
            const uint32_t scrambled = uint32_t(i) * 2654435761u;
            t.name = "tag " + std::to_string(scrambled % 1000003u);
            t.group = kGroups[size_t(i) % std::size(kGroups)];
            // Four letters from the index: unique within the 80,000.
            std::string id(4, 'a');
            for (int k = 3, v = i; k >= 0; --k, v /= 26)
                id[size_t(k)] = char('a' + v % 26);
            t.id = id;
            t.payload = text("x");
            tags.push_back(t);
        }
        writeFile(gGame->path() + "tags/part" + std::to_string(part),
                  archiveBytes(3, 0, "part" + std::to_string(part), tags));
    }
    for (const char* group : kGroups)
        if (std::string(group) != "dmap")
            registerTagGroupHandler(code(group), [](TagEntry*) { return nullptr; });
    codexReloadFolder(gGame->path());
}

void BM_OpenBrowser(benchmark::State& state) {
    for (auto _ : state) {
        auto* browser = new ArchiveBrowser();
        benchmark::DoNotOptimize(browser->model().tagRowCount());
        state.PauseTiming();
        browser->close(0);
        processDeletions();
        state.ResumeTiming();
    }
    state.counters["tags"] = double(codexListAllTags().size());
}

void BM_SortByName(benchmark::State& state) {
    auto* browser = new ArchiveBrowser();
    browser->model().expandAll(true);
    browser->tree()->relayout();
    for (auto _ : state) {
        // Each click reverses the order: a full sort of every expanded group, and the
        // view's rows laid out again.
        browser->tree()->headerClicked(kColumnName);
        benchmark::DoNotOptimize(browser->tree()->rowCount());
    }
    state.counters["lines"] = double(browser->tree()->rowCount());
    browser->close(0);
    processDeletions();
}

void BM_FilterKeystroke(benchmark::State& state) {
    // A keystroke in the filter field: the text changes (never only growing, so every
    // row is tested again) and the view's rows are laid out again. To compare with
    // BM_SortByName: the goal is at most the cost of that sort.
    auto* browser = new ArchiveBrowser();
    browser->model().expandAll(true);
    browser->tree()->relayout();
    const char* texts[] = {"ab", "ba"};
    size_t i = 0;
    for (auto _ : state) {
        browser->model().setFilter(texts[i++ & 1]);
        browser->tree()->relayout();
        benchmark::DoNotOptimize(browser->tree()->rowCount());
    }
    state.counters["lines"] = double(browser->tree()->rowCount());
    browser->close(0);
    processDeletions();
}

// The argument is the interface scale: the same rows drawn into twice as many pixels each
// way at 2.
void BM_ScrollFrame(benchmark::State& state) {
    useInterfaceScale(int(state.range(0)));
    auto* browser = new ArchiveBrowser();
    browser->setVisible(true);
    browser->model().expandAll(true);
    browser->tree()->relayout();
    requestFullRedraw();
    render();
    RowView* tree = browser->tree();
    const int32_t page = std::max(1, tree->visibleRows());
    const int32_t last = tree->range(kScrollVertical).total - page;
    int32_t offset = 0;
    size_t drawn = 0;
    const ProcessCpu cpu;
    for (auto _ : state) {
        offset = offset + page > last ? 0 : offset + page;
        tree->scrollTo(kScrollVertical, offset);
        benchmark::DoNotOptimize(render());
        frameDone();
        drawn += tree->lastDrawnRows();
    }
    cpu.report(state);
    state.counters["lines"] = double(tree->rowCount());
    state.counters["drawn/frame"] = double(drawn) / double(state.iterations());
    state.counters["drawing"] = drawing() ? 1 : 0;
    browser->close(0);
    processDeletions();
    useInterfaceScale(1);
}

BENCHMARK(BM_OpenBrowser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrame)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    std::string error;
    setUpDrawing("browser bench", Drawing::WhenPossible, error);
    writeGame();
    std::printf("browser bench: %s, %zu tags\n",
                drawing() ? "drawing with OpenGL" : "no display: walk only",
                codexListAllTags().size());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tearDownDrawing();
    codexUnloadAll();
    gGame.reset();
    return 0;
}
