// The 3D windows on the real OpenGL implementation of the display it runs on (Mesa's
// software renderer under Xvfb): frames of the detail map editor moving its camera over the
// sample game's 256 x 256-vertex mesh with and without detail layers, opening that mesh
// against reading its tags alone, and frames of the geometry viewer at 2,000 and 65,535
// triangles. The large mesh is written into a copy of the sample game folder by
// `samplegame --large-mesh`. Run it under a display, for example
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
    for (TagEditor* editor : openEditors())
        editor->close(0);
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
