// The cost of drawing text and of redrawing a screen of windows, on the real OpenGL
// implementation of the display it runs on (Mesa's software renderer under Xvfb).
#include "bench/support/drawingsetup.h"
#include "platform/window.h"
#include "ui/dispatch.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/skin.h"
#include "ui/widget.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The '|' sequences, the tab and the closing newline make drawing and layout handle more than
// plain words in every run.
const char* kParagraph =
    "The |bArchive Browser|p lists every archive of the game folder with its tags. "
    "Select a tag and press Enter to open it; |iControl+S|p saves it to the local folder, "
    "where it overrides every archived copy.\tColumns: group, id, name, size.\n";

// A window whose client shows lines of text, as the lists and editors do.
class TextWindow : public kel::Widget {
  public:
    // Every frame flag is set, so a full redraw also pays for the title bar, border, buttons and
    // shadow around the text.
    explicit TextWindow(const char* title)
        : Widget(kel::kTitleBar | kel::kThickBorder | kel::kResizable | kel::kBackground |
                     kel::kCloseButton | kel::kMaximiseButton | kel::kMinimiseButton | kel::kShadow,
                 nullptr) {
        setTitle(title);
    }
    void draw() override {
        // When beginDraw refuses, the window draws nothing this frame and endDraw is not called.
        if (!beginDraw(true))
            return;
        kel::setTextColour(false);
        // The text wraps inside the client area, inset by 8 pixels on each side.
        drawText(kParagraph, 0, kel::kTextWrap,
                 {8, 8, client().width() - 8, client().height() - 8});
        endDraw();
    }
};

void BM_DrawText(benchmark::State& state) {
    // Discards the glyphs counted before the loop, so the rate at the end covers only the timed
    // draws.
    kel::takeGlyphCount();
    const kel::Rect area{0, 0, 1000, 700};
    for (auto _ : state) {
        kel::beginDrawRect(kel::screenRect());
        glColor4ub(0, 0, 0, 255);
        // Eight copies of the paragraph, 80 pixels apart: the last starts at y = 560 in an area
        // 1000 pixels wide.
        for (int i = 0; i < 8; ++i)
            kel::drawText(kel::defaultFont(), kParagraph, 0, kel::kTextWrap,
                          area.translated(0, i * 80));
        kel::endDraw();
        // GL calls only queue work, so glFinish makes the measured real time include the rendering
        // itself.
        glFinish();
    }
    // kIsRate divides the total by the elapsed time, giving glyphs per second.
    state.counters["glyphs/s"] =
        benchmark::Counter(double(kel::takeGlyphCount()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayoutText(benchmark::State& state) {
    // Twenty copies of the paragraph make one long text that wraps at 400 pixels.
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += kParagraph;
    size_t chars = 0;
    for (auto _ : state) {
        // DoNotOptimize keeps the layout result alive, so the call cannot be dropped.
        benchmark::DoNotOptimize(
            kel::layoutText(*kel::defaultFont(), text.c_str(), 0, kel::kTextWrap, 400));
        chars += text.size();
    }
    state.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayoutText);

void BM_FullRedraw(benchmark::State& state) {
    // The argument is 1 or 12, from the Arg calls in the registration below.
    const int windows = int(state.range(0));
    kel::createRoot(1024, 768);
    for (int i = 0; i < windows; ++i) {
        char title[32];
        std::snprintf(title, sizeof title, "Window %d", i + 1);
        auto* w = new TextWindow(title);
        // Four windows per row, 240 pixels apart, so neighbouring 300-pixel windows overlap by 60:
        // i = 5 gives x = 260, y = 260; 12 windows end at y = 720, inside 768.
        const int x = 20 + (i % 4) * 240, y = 20 + (i / 4) * 240;
        w->setFrame({x, y, x + 300, y + 220});
        w->setVisible(true);
    }
    kel::setRunning(true);
    for (auto _ : state) {
        // Without this request each step would only repaint what changed, which here is nothing.
        kel::requestFullRedraw();
        kel::frameStep();
        glFinish();
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    kel::destroyRoot();
}
BENCHMARK(BM_FullRedraw)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HoverRedraw(benchmark::State& state) {
    // One dirty rectangle the size of a button, as a hover change makes.
    kel::createRoot(1024, 768);
    auto* w = new TextWindow("Window");
    w->setFrame({100, 100, 700, 600});
    w->setVisible(true);
    kel::setRunning(true);
    // One full frame before the loop, so each timed step repaints only the dirty rectangle.
    kel::requestFullRedraw();
    kel::frameStep();
    for (auto _ : state) {
        // An 80 by 22 rectangle inside the window's frame.
        kel::invalidateRect({200, 200, 280, 222});
        kel::frameStep();
        glFinish();
    }
    kel::destroyRoot();
}
BENCHMARK(BM_HoverRedraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    std::string error;
    // Required makes setup fail without a display; the program then exits with 1 and runs no
    // benchmark.
    if (!kel::bench::setUpDrawing("ui_bench", kel::bench::Drawing::Required, error)) {
        std::fprintf(stderr, "ui_bench: %s; run it under xvfb-run\n", error.c_str());
        return 1;
    }
    // The UI clock hook is set before any benchmark runs a frame step.
    kel::uiHooks().clock = kel::platform::timeSeconds;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    kel::bench::tearDownDrawing();
    return 0;
}
