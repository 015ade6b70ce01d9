// The 3D windows on the real OpenGL implementation of the display it runs on (Mesa's
// software renderer under Xvfb): frames of the detail map editor moving its camera over the
// sample game's 256 x 256-vertex mesh with and without detail layers, opening that mesh
// against reading its tags alone, frames of the geometry viewer at 2,000 and 65,535
// triangles, and painting that mesh: a brush application, a whole-map fill and an undo
// each against an idle frame, and strokes with their frames. The large mesh is written
// into a copy of the sample game folder by `samplegame --large-mesh`. Run it under a
// display, for example
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/editors/view3d_bench
// The CPU column is the whole process's, Mesa's rasterizer threads included, so it changes
// little with the load of the machine where the wall time does; LP_NUM_THREADS=0 makes
// Mesa rasterize on the calling thread.
#include "editors/windows/detailmapeditor.h"
#include "editors/windows/geometryviewer.h"

#include "base/bytereader.h"
#include "bench/support/drawingsetup.h"
#include "collections/collection.h"
#include "collections/collectionfile.h"
#include "platform/window.h"
#include "tagstore/tagfile.h"
#include "ui/dispatch.h"
#include "ui/dragbutton.h"
#include "ui/font.h"
#include "ui/gl.h"
#include "ui/graphics.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"
#include "ui/skin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kel;

constexpr SubgroupId kLargeHills = makeTagCode("bigh");
constexpr SubgroupId kPyramidTextures = makeTagCode("pyrt");

std::string gGame; // a copy of the sample game folder

void redraw() {
    requestFullRedraw();
    frameStep();
    glFinish();
}

DetailMapEditor* openLargeHills() {
    TagEntry* entry = codexFindTag(kGroupMesh, kLargeHills);
    return entry ? dynamic_cast<DetailMapEditor*>(openEditor(entry)) : nullptr;
}

void closeAll() {
    // A painted map is dropped: a modified editor would ask to save and stay open.
    for (TagEditor* editor : openEditors()) {
        editor->setModified(false);
        editor->close(0);
    }
    processDeletions();
}

// Frames while the camera flies over the mesh (W and A held): range 1 with detail layers.
void BM_TerrainFrame(benchmark::State& state) {
    DetailMapEditor* editor = openLargeHills();
    if (!editor) {
        state.SkipWithError("the large mesh did not open");
        return;
    }
    editor->setClientSize(672, 472);
    if (!state.range(0))
        editor->runCommand(DetailMapCommand::ToggleDetailTextures);
    editor->camera().x = -40;
    editor->camera().z = 40;
    redraw(); // uploads and records every chunk once
    TerrainKeys keys;
    keys.forward = true;
    keys.turnLeft = true;
    for (auto _ : state) {
        // As the program does: the camera step invalidates the view alone.
        editor->camera().step(keys);
        editor->invalidateClient();
        frameStep();
        glFinish();
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    closeAll();
}
BENCHMARK(BM_TerrainFrame)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Opening the mesh (tags read, chunk textures built, palette resolved) and its first frame.
void BM_OpenMesh(benchmark::State& state) {
    for (auto _ : state) {
        DetailMapEditor* editor = openLargeHills();
        if (!editor) {
            state.SkipWithError("the large mesh did not open");
            return;
        }
        redraw();
        closeAll();
    }
}
BENCHMARK(BM_OpenMesh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Reading the three tags that opening reads: mesh, landscape collection, detail map.
void BM_ReadMeshTags(benchmark::State& state) {
    for (auto _ : state) {
        for (auto [group, id] :
             {std::pair{kGroupMesh, kLargeHills}, std::pair{kGroupCollection, kLargeHills},
              std::pair{kGroupDetailMap, kLargeHills}}) {
            TagEntry* entry = codexFindTag(group, id);
            TagHeader header;
            std::FILE* file = entry ? codexOpenForReading(entry, &header) : nullptr;
            if (!file) {
                state.SkipWithError("a tag is missing");
                return;
            }
            std::string error;
            if (group == kGroupCollection) {
                Collection collection;
                benchmark::DoNotOptimize(readCollection(file, header, collection, true, error));
            } else {
                std::vector<uint8_t> payload;
                readTagPayload(file, header, payload);
                if (group == kGroupMesh) {
                    Mesh mesh;
                    benchmark::DoNotOptimize(
                        readMesh(payload.data(), payload.size(), header.version, mesh, error));
                } else {
                    DetailMap map;
                    HighlightTable table{};
                    benchmark::DoNotOptimize(readDetailMap(payload.data(), payload.size(),
                                                           header.version, map, table, error));
                }
            }
            codexCloseReading(entry);
        }
    }
}
BENCHMARK(BM_ReadMeshTags)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A closed, textured shell of about the given number of triangles.
bool writeShell(uint32_t triangles, SubgroupId id) {
    Geometry g;
    g.collectionReference = kPyramidTextures;
    g.materials = {{"shell", 0}, {"band", 1}};
    const uint32_t rows = 64, columns = std::max<uint32_t>(3, triangles / (2 * rows) + 1);
    for (uint32_t r = 0; r <= rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            const double a = 2 * M_PI * c / columns, b = M_PI * r / rows;
            g.vertices.push_back({int16_t(2048 * std::sin(b) * std::cos(a)),
                                  int16_t(2048 * std::sin(b) * std::sin(a)),
                                  int16_t(2048 * std::cos(b) + 2048)});
        }
    for (uint32_t i = 0; i < triangles; ++i) {
        const uint32_t quad = i / 2, r = (quad / columns) % rows, c = quad % columns;
        const uint16_t v00 = uint16_t(r * columns + c),
                       v01 = uint16_t(r * columns + (c + 1) % columns);
        const uint16_t v10 = uint16_t(v00 + columns), v11 = uint16_t(v01 + columns);
        GeometryTriangleRecord t = {};
        t.material = uint16_t(r % 2);
        t.opacity = (i % 7 == 0) ? 40000 : 65535;
        t.flags = i % 7 == 0 ? 1 : 0;
        const uint16_t corners[2][3] = {{v00, v10, v11}, {v00, v11, v01}};
        for (int k = 0; k < 3; ++k)
            t.corners[k] = {uint16_t(k * 30000), uint16_t((k + 1) * 20000), corners[i % 2][k], 0};
        g.triangles.push_back(t);
    }
    TagHeader header;
    sanitizeTagName("shell " + std::to_string(triangles), header);
    prepareTagFileHeader(header, kGroupGeometry, id);
    std::string error;
    fs::create_directories(gGame + "local/geometries");
    return writeTagFileBytes(gGame + "local/geometries/" + header.nameString(), header,
                             writeGeometry(g), error);
}

void BM_GeometryFrame(benchmark::State& state) {
    const uint32_t triangles = uint32_t(state.range(0));
    TagEntry* entry = codexFindTag(kGroupGeometry, SubgroupId(triangles));
    GeometryViewer* viewer = entry ? dynamic_cast<GeometryViewer*>(openEditor(entry)) : nullptr;
    if (!viewer || viewer->model().triangles.size() != triangles) {
        state.SkipWithError("the shell did not open");
        return;
    }
    redraw();
    for (auto _ : state) {
        // As a drag of the rotate button does: a turn, and the view alone redrawn.
        viewer->rotateButton()->moved.fire({2, 0});
        frameStep();
        glFinish();
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    closeAll();
}
BENCHMARK(BM_GeometryFrame)
    ->Arg(2000)
    ->Arg(65535)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// ---- Painting on the large mesh ----

// The large mesh opened for painting at the program's window size, with its camera looking
// down on the middle of the map, every chunk uploaded and recorded.
DetailMapEditor* openForPainting() {
    DetailMapEditor* editor = openLargeHills();
    if (!editor)
        return nullptr;
    editor->setClientSize(672, 472);
    editor->camera().x = -128;
    editor->camera().z = 100;
    editor->camera().height = 60;
    editor->camera().pitch = -60;
    editor->selectEntry(3);
    redraw();
    redraw();
    return editor;
}

// Seconds of one frame of the idle view: the camera still, nothing changed.
double idleFrameSeconds() {
    for (int i = 0; i < 3; ++i)
        redraw();
    const double start = platform::timeSeconds();
    constexpr int frames = 20;
    for (int i = 0; i < frames; ++i)
        redraw();
    return (platform::timeSeconds() - start) / frames;
}

// One frame of the idle view, the measure of the edits below.
void BM_IdleFrame(benchmark::State& state) {
    if (!openForPainting()) {
        state.SkipWithError("the large mesh did not open");
        return;
    }
    for (auto _ : state)
        redraw();
    closeAll();
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// An edit of the map and the frame that shows it, each as a multiple of an idle frame
// ("edit/idle" the edit with its rebuild of the touched chunks' layers, "with frame/idle"
// the edit and the next frame). Range: 0 one brush application at radius 10, 1 a fill of
// the whole map, 2 the undo of a stroke over the whole map.
void BM_EditAgainstIdleFrame(benchmark::State& state) {
    DetailMapEditor* editor = openForPainting();
    if (!editor) {
        state.SkipWithError("the large mesh did not open");
        return;
    }
    DetailMapEditing& editing = editor->editing();
    const double idle = idleFrameSeconds();
    const uint32_t side = editing.map().width;
    const int kind = int(state.range(0));
    if (kind == 1) {
        // A uniform map: every fill covers all of it.
        editor->mapChanged(editing.newBlank(side, editing.map().height, editing.highlight()));
        redraw();
    } else if (kind == 2) {
        const Brush brush{BrushShape::Square, DetailGrid::Vertex, 10, 3};
        editing.beginStroke(0, 0, brush, false);
        for (uint32_t y = 0; y <= side; y += 10)
            editing.strokeTo(y % 20 ? 0 : side, y, brush);
        editing.endStroke();
    }
    double editSeconds = 0, totalSeconds = 0;
    uint8_t value = 3;
    bool undone = false;
    for (auto _ : state) {
        value = uint8_t(value % 100 + 1);
        const double start = platform::timeSeconds();
        if (kind == 0) {
            Brush brush{BrushShape::Round, DetailGrid::Vertex, 10, value};
            editor->mapChanged(editing.applyBrush(128, 128, 128, 128, brush, false));
        } else if (kind == 1) {
            editor->mapChanged(editing.fill(10.3, 10.6, DetailGrid::Vertex, value, false));
        } else {
            editor->mapChanged(undone ? editing.redo() : editing.undo());
            undone = !undone;
        }
        const double edited = platform::timeSeconds();
        redraw();
        const double end = platform::timeSeconds();
        editSeconds += edited - start;
        totalSeconds += end - start;
        if (kind == 1) {
            state.PauseTiming();
            editing.history().clear(); // the history would grow without end
            state.ResumeTiming();
        }
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["idle ms"] = idle * 1000;
    state.counters["edit/idle"] = editSeconds / n / idle;
    state.counters["with frame/idle"] = totalSeconds / n / idle;
    closeAll();
}
BENCHMARK(BM_EditAgainstIdleFrame)
    ->DenseRange(0, 2)
    ->ArgName("brush_fill_undo")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A stroke as the program paints it: the pointer moves with the left button held, the
// brush (radius range(0)) is applied along the way and the frame is drawn. Frames a second
// in the software renderer, and the time of a step with its frame against an idle frame.
void BM_StrokeStepAndFrame(benchmark::State& state) {
    DetailMapEditor* editor = openForPainting();
    if (!editor) {
        state.SkipWithError("the large mesh did not open");
        return;
    }
    const double idle = idleFrameSeconds();
    const Rect view = editor->client();
    const int32_t cx = view.left + (view.width() - kBrushListWidth) / 2;
    const int32_t cy = view.top + view.height() * 2 / 3;
    if (!editor->pickAt(cx, cy)) {
        state.SkipWithError("the view's centre is not over the mesh");
        return;
    }
    inputMousePosition(cx, cy);
    frameStep();
    // The wheel with Control sets the radius: 0.2 a step, down to grow it. Its position is
    // absolute and outlives the editor.
    static int32_t wheel = 0;
    wheel -= int32_t(std::lround((double(state.range(0)) - editor->brushRadius()) * 5));
    inputKey(kKeyControl, true);
    frameStep();
    inputWheel(wheel);
    frameStep();
    inputKey(kKeyControl, false);
    frameStep();
    if (std::fabs(editor->brushRadius() - double(state.range(0))) > 1e-6) {
        state.SkipWithError("the wheel with Control did not set the brush radius");
        return;
    }
    inputMouseButton(0, true);
    frameStep();
    int step = 0;
    for (auto _ : state) {
        // Round and round a circle of 60 pixels, 12 samples a turn.
        const double angle = 2 * M_PI * (step++ % 12) / 12;
        inputMousePosition(cx + int32_t(60 * std::cos(angle)), cy + int32_t(60 * std::sin(angle)));
        frameStep();
        glFinish();
    }
    inputMouseButton(0, false);
    frameStep();
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["undo actions"] = double(editor->editing().history().size());
    // The same rate as a multiple of an idle frame, which says more under a changing load.
    state.counters["step/idle"] =
        benchmark::Counter(double(state.iterations()) * idle,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    closeAll();
}
BENCHMARK(BM_StrokeStepAndFrame)
    ->Arg(1)
    ->Arg(10)
    ->ArgName("radius")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const fs::path sample = fs::path(KEL_PROGRAM_DIR) / "local";
    gGame =
        (fs::temp_directory_path() / ("kel-view3d-bench-" + std::to_string(getpid()))).string() +
        "/";
    std::error_code failed;
    fs::create_directories(gGame + "tags", failed);
    fs::create_directories(gGame + "plugins", failed);
    fs::copy(sample, gGame + "local", fs::copy_options::recursive, failed);
    // The large mesh, its landscape and its detail map, written by the sample's writer.
    const std::string writeLarge =
        std::string("'") + KEL_SAMPLEGAME + "' --large-mesh '" + gGame + "'";
    if (failed || std::system(writeLarge.c_str()) != 0 || !writeShell(2000, 2000) ||
        !writeShell(65535, 65535)) {
        std::fprintf(stderr, "view3d_bench: the game folder could not be made\n");
        return 1;
    }
    std::string error;
    if (!bench::setUpDrawing("view3d_bench", bench::Drawing::Required, error)) {
        std::fprintf(stderr, "view3d_bench: %s; run it under xvfb-run\n", error.c_str());
        fs::remove_all(gGame, failed);
        return 1;
    }
    uiHooks().clock = platform::timeSeconds;
    codexReloadFolder(gGame);
    registerTagGroupHandler(kGroupMesh, makeDetailMapEditor);
    registerTagGroupHandler(kGroupGeometry, makeGeometryViewer);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    closeAll();
    codexUnloadAll();
    bench::tearDownDrawing();
    fs::remove_all(gGame, failed);
    return 0;
}
