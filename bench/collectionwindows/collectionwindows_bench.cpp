// What the bitmap pages of the collection editor cost:
// - opening a collection of 1,000 bitmaps (the editor reads it and builds both pages'
//   rows) against readCollection of the same tag alone: thumbnails are drawn only for
//   the cells in view, so opening should cost little more than reading;
// - one frame of the thumbnail grid scrolled over 40 and over 1,000 bitmaps, and one
//   frame of the table over 100 and over 10,000 rows: only what is in view is drawn, so
//   the sizes should cost the same;
// - rebuilding the Views table of a sequence window of 64 frames by 9 views (what every
//   change of the sequence's shape does), alone and with the frame that draws it, against
//   a frame of an idle collection editor (the main loop's step with nothing to do);
// - one frame of a sequence viewer animating at 500% zoom (the clock moved on a tick, so
//   every frame shows the next cell) against one frame step of an idle collection editor
//   (nothing to draw): the ratio is what playing a sequence costs over sitting still;
// - undoing "Crop All Bitmaps" over 1,000 bitmaps with transparent borders against the
//   crop itself as the editor runs it (crop, record the step, refresh the pages): the undo
//   puts back every bitmap's pixels and refreshes the same pages, and should cost no more
//   than 1.5 times the crop.
//
// - the grid frame over 1,000 bitmaps and the animating viewer's frame at the interface
//   scales 1 and 2 (the same content in units, four times the pixels): a frame at 2 should
//   cost at most 1.5 times the CPU time of one at 1 (the browser's scrolling frame in
//   bench/browser likewise).
//
// - a change of the interface scale with 20 collection editors open, with the frame that
//   shows it: at most half a second.
//
// With an X display (run under xvfb-run) the frames are drawn for real with the program's
// font and skin; without one, the frame step walks and marks as usual but draws nothing.
#include "bench/support/drawingsetup.h"
#include "collections/collectionfile.h"
#include "collections/optimize.h"
#include "collections/windows/bitmappage.h"
#include "collections/windows/collectioneditor.h"
#include "collections/windows/sequencepage.h"
#include "collections/windows/sequenceviewer.h"
#include "tagstore/tagfile.h"
#include "ui/dispatch.h"
#include "ui/gridview.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/rowview.h"
#include "ui/scale.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

using namespace kel;
using namespace kel::bench;

namespace {

// The collection as a tag file of that name and id in /tmp; its path.
std::string writeTagFile(Collection& c, const char* name, uint32_t id) {
    TagHeader header;
    sanitizeTagName(name, header);
    prepareTagFileHeader(header, kGroupCollection, id);
    char path[] = "/tmp/kel-collection-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    std::string error;
    if (!writeCollectionFile(path, header, c, error))
        std::fprintf(stderr, "cannot write %s: %s\n", path, error.c_str());
    return path;
}

// A collection tag file of n 48 x 48 bitmaps with varied pixels and, after every ninth,
// a shadow (n / 9 of them), written once per size.
const std::string& tagFile(int n) {
    static std::map<int, std::string> files;
    auto found = files.find(n);
    if (found != files.end())
        return found->second;
    Collection c;
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            c.palette[size_t(i * 3 + k)] = uint8_t(i * (k + 3));
    const int total = n + n / 9;
    for (int i = 0; i < total; ++i) {
        std::vector<uint8_t> pixels(48 * 48 * 2);
        for (size_t p = 0; p < pixels.size(); p += 2) {
            pixels[p] = (p / 2 + size_t(i)) % 7 ? 255 : 0;
            pixels[p + 1] = uint8_t(p / 2 + size_t(i));
        }
        char name[32];
        std::snprintf(name, sizeof name, "bitmap %05d", i);
        c.addBitmap(name, i % 10 == 9 ? kBitmapGreyscale : kBitmapCompressed, 48, 48, 2,
                    std::move(pixels));
    }
    return files[n] = writeTagFile(c, "bench", makeTagCode("bnch"));
}

// A collection tag file of n 48 x 48 bitmaps, each opaque inside a transparent border of
// 4 pixels that "Crop All Bitmaps" removes.
const std::string& croppableTagFile(int n) {
    static std::map<int, std::string> files;
    auto found = files.find(n);
    if (found != files.end())
        return found->second;
    Collection c;
    for (int i = 0; i < n; ++i) {
        std::vector<uint8_t> pixels(48 * 48 * 2, 0);
        for (int y = 4; y < 44; ++y)
            for (int x = 4; x < 44; ++x) {
                pixels[size_t(y * 48 + x) * 2] = 255;
                pixels[size_t(y * 48 + x) * 2 + 1] = uint8_t(x + y + i);
            }
        char name[32];
        std::snprintf(name, sizeof name, "bitmap %05d", i);
        c.addBitmap(name, kBitmapCompressed, 48, 48, 2, std::move(pixels));
    }
    return files[n] = writeTagFile(c, "crop", makeTagCode("crop"));
}

struct OpenFile {
    std::FILE* file;
    TagHeader header;
    explicit OpenFile(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {
        if (!file || !readTagHeader(file, header))
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
    }
    ~OpenFile() {
        if (file)
            std::fclose(file);
    }
};

void BM_ReadCollection(benchmark::State& state) {
    OpenFile f(tagFile(int(state.range(0))));
    for (auto _ : state) {
        Collection c;
        std::string error;
        benchmark::DoNotOptimize(readCollection(f.file, f.header, c, true, error));
    }
}

// The editor's load: readCollection plus both bitmap pages' rows and the other pages.
void BM_OpenCollectionEditor(benchmark::State& state) {
    OpenFile f(tagFile(int(state.range(0))));
    for (auto _ : state) {
        auto* editor = static_cast<CollectionEditor*>(makeCollectionEditor(nullptr));
        benchmark::DoNotOptimize(editor->readData(f.file, f.header));
        state.PauseTiming();
        editor->close(0);
        processDeletions();
        state.ResumeTiming();
    }
}

struct EditorFixture {
    CollectionEditor* editor;
    BitmapPage* page;
    EditorFixture(int n, bool grid) {
        OpenFile f(tagFile(n));
        editor = static_cast<CollectionEditor*>(makeCollectionEditor(nullptr));
        editor->readData(f.file, f.header);
        // The editor's own size (575 x 360): the grid shows about 40 thumbnails.
        editor->setVisible(true);
        page = static_cast<BitmapPage*>(editor->page(CollectionPageId::Bitmaps));
        page->switcher()->showGrid(grid);
        // In the middle of the content, as a user scrolling through it would be.
        if (grid)
            page->grid()->scrollTo(kScrollVertical,
                                   page->grid()->cellRect(page->rowCount() / 2).top -
                                       page->grid()->cellRect(0).top);
        else
            page->table()->scrollTo(kScrollVertical, page->rowCount() / 2);
        requestFullRedraw();
        render();
    }
    ~EditorFixture() {
        editor->close(0);
        processDeletions();
    }
};

// A whole frame of the grid: every thumbnail in view converted, uploaded and drawn; the
// second argument is the interface scale.
void BM_GridFrame(benchmark::State& state) {
    useInterfaceScale(int(state.range(1)));
    EditorFixture f(int(state.range(0)), true);
    const ProcessCpu cpu;
    for (auto _ : state) {
        f.page->grid()->invalidateClient(true);
        benchmark::DoNotOptimize(render());
        frameDone();
    }
    cpu.report(state);
    state.counters["cells drawn"] = f.page->grid()->cellsDrawn();
    state.counters["rows"] = f.page->rowCount();
    state.counters["drawing"] = drawing() ? 1 : 0;
    useInterfaceScale(1);
}

// A whole frame of the table.
void BM_TableFrame(benchmark::State& state) {
    EditorFixture f(int(state.range(0)), false);
    for (auto _ : state) {
        f.page->table()->invalidateClient(true);
        benchmark::DoNotOptimize(render());
        frameDone();
    }
    state.counters["rows drawn"] = double(f.page->table()->lastDrawnRows());
    state.counters["rows"] = f.page->rowCount();
    state.counters["drawing"] = drawing() ? 1 : 0;
}

// A frame of the main loop while the editor is open and nothing happens.
void BM_IdleEditorFrame(benchmark::State& state) {
    EditorFixture f(100, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(frameStep());
        frameDone();
    }
    state.counters["drawing"] = drawing() ? 1 : 0;
}

// A sequence window over 64 frames of 9 views, every cell showing a bitmap.
struct SequenceFixture {
    EditorFixture editor{100, true};
    SequenceWindow* window = nullptr;
    SequenceFixture() {
        Collection& c = editor.editor->collection();
        Sequence* s = c.newSequence("bench");
        std::string error;
        setViewCount(c, *s, 9, error);
        setFrameCount(c, *s, 64, error);
        for (size_t f = 0; f < s->frames.size(); ++f)
            for (size_t v = 0; v < s->frames[f].views.size(); ++v)
                s->frames[f].views[v].bitmap = c.bitmapAt(int((f * 9 + v) % 90));
        editor.editor->refreshPages();
        auto* page = static_cast<SequencePage*>(editor.editor->page(CollectionPageId::Sequences));
        window = page->openWindow(c.sequenceCount() - 1);
        requestFullRedraw();
        render();
    }
};

// The table rebuilt as after a change of frames or views: fields read, shape set.
void BM_ViewsTableRebuild(benchmark::State& state) {
    SequenceFixture f;
    for (auto _ : state)
        f.window->refresh();
    state.counters["cells"] = double(f.window->table()->rows() * f.window->table()->columns());
}

// The same and the frame that shows it: the cells in view drawn.
void BM_ViewsTableRebuildAndDraw(benchmark::State& state) {
    SequenceFixture f;
    for (auto _ : state) {
        f.window->refresh();
        benchmark::DoNotOptimize(render());
        frameDone();
    }
    state.counters["rows drawn"] = double(f.window->table()->lastDrawnRows());
    state.counters["drawing"] = drawing() ? 1 : 0;
}

// An editor open on the croppable collection.
struct CropFixture {
    CollectionEditor* editor;
    explicit CropFixture(int n) {
        OpenFile f(croppableTagFile(n));
        editor = static_cast<CollectionEditor*>(makeCollectionEditor(nullptr));
        editor->readData(f.file, f.header);
        editor->setVisible(true);
    }
    ~CropFixture() {
        editor->close(0);
        processDeletions();
    }
    // "Crop All Bitmaps" as the Optimize page runs it once the user said yes.
    void crop() {
        if (optimizeCollection(editor->collection(), OptimizeCommand::CropAll, true)
                .changesCollection())
            editor->collectionChanged(editor->page(CollectionPageId::Optimize),
                                      CollectionChange::Optimize);
    }
};

void BM_CropAllBitmaps(benchmark::State& state) {
    CropFixture f(int(state.range(0)));
    for (auto _ : state) {
        f.crop();
        state.PauseTiming();
        if (!f.editor->undo())
            state.SkipWithError("nothing to undo");
        state.ResumeTiming();
    }
    state.counters["history MB"] = double(f.editor->history().bytes()) / (1 << 20);
}

void BM_UndoCropAllBitmaps(benchmark::State& state) {
    CropFixture f(int(state.range(0)));
    f.crop();
    for (auto _ : state) {
        if (!f.editor->undo())
            state.SkipWithError("nothing to undo");
        state.PauseTiming();
        f.editor->redo();
        state.ResumeTiming();
    }
    state.counters["history MB"] = double(f.editor->history().bytes()) / (1 << 20);
}

// The clock the viewers animate by, moved by hand.
double gNow = 0;

// One frame step of a viewer playing a sequence of 8 frames at one tick a frame, the
// clock a tick further each time: every step draws the next frame at 500%. The argument is
// the interface scale.
void BM_ViewerAnimatingFrame(benchmark::State& state) {
    useInterfaceScale(int(state.range(0)));
    EditorFixture f(100, true);
    Collection& c = f.editor->collection();
    Sequence* s = c.newSequence("walk");
    s->header.ticksPerFrame = 1;
    s->header.frameCount = 8;
    s->frames.resize(8);
    for (int i = 0; i < 8; ++i) {
        s->frames[size_t(i)].views.resize(1);
        s->frames[size_t(i)].views[0].bitmap = c.bitmaps[size_t(i)].get();
        s->frames[size_t(i)].views[0].record.regX = 24;
        s->frames[size_t(i)].views[0].record.regY = 40;
    }
    uiHooks().clock = [] { return gNow; };
    openSequenceViewer(*f.editor, c.sequenceCount() - 1, 0, 0);
    SequenceViewer* viewer = nullptr;
    for (Widget* w = rootOf(0)->firstChild(); w; w = w->nextSibling())
        if (auto* v = dynamic_cast<SequenceViewer*>(w))
            viewer = v;
    if (!viewer) {
        state.SkipWithError("no viewer");
        return;
    }
    viewer->setZoom(500);
    viewer->setOption(ViewerOption::Contrail, true);
    viewer->setAnimating(true);
    frameStep();
    const ProcessCpu cpu;
    for (auto _ : state) {
        gNow += 1.0 / 30 + 1e-9;
        frameStep();
        frameDone();
    }
    cpu.report(state);
    viewer->setAnimating(false);
    uiHooks().clock = nullptr;
    state.counters["drawing"] = drawing() ? 1 : 0;
    useInterfaceScale(1);
}

// Window > Interface Scale with 20 collection editors open: the change of scale (every
// window placed again) and the full frame that shows it, to 2 and back to 1 in turn;
// each should take at most half a second.
// With the argument 0 the scale stays and only the full frame is drawn, for comparison.
void BM_ChangeScaleWith20Windows(benchmark::State& state) {
    std::vector<std::unique_ptr<EditorFixture>> editors;
    for (int i = 0; i < 20; ++i)
        editors.push_back(std::make_unique<EditorFixture>(100, true));
    setDeviceSize(2048, 1536);
    int scale = 1;
    const ProcessCpu cpu;
    for (auto _ : state) {
        if (state.range(0)) {
            scale = 3 - scale;
            changeInterfaceScale(scale);
        }
        requestFullRedraw();
        benchmark::DoNotOptimize(render());
        frameDone();
    }
    cpu.report(state);
    changeInterfaceScale(1);
    useInterfaceScale(1);
    state.counters["windows"] = 20;
    state.counters["drawing"] = drawing() ? 1 : 0;
}

} // namespace

BENCHMARK(BM_ChangeScaleWith20Windows)
    ->ArgName("change")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleEditorFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewsTableRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewsTableRebuildAndDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerAnimatingFrame)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCollection)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCollectionEditor)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFrame)
    ->ArgNames({"bitmaps", "scale"})
    ->Args({40, 1})
    ->Args({1000, 1})
    ->Args({1000, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableFrame)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropAllBitmaps)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoCropAllBitmaps)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The program folder with res/ comes from the build; KEL_BENCH_NO_GL=1 skips drawing.
    std::string error;
    setUpDrawing("collection bench", Drawing::WhenPossible, error);
    std::printf("collection windows bench: %s\n",
                drawing() ? "drawing with OpenGL" : "no display: walk only");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tearDownDrawing();
    return 0;
}
