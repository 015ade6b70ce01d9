// What keeping recovery copies of unsaved work costs, through the editor windows
// themselves over a copy of the sample game folder:
//
// 1. A copy against a save of the same tag: the sample game's swarm collection and a
//    2048 x 2048 detail texture. The save is the editor's (the Codex's temporary file,
//    written, read back and compared with the editor's tag, flushed to the disk, renamed);
//    the copy writes the same bytes, not read back. It is made as the program makes it: its
//    start in the program ("program", what the user could feel: the swarm is written there
//    whole, the texture's image is copied for a thread), then the whole write until it has
//    ended ("total"); and written in place, as on a quit signal. Goal: a copy costs at most
//    the save.
// 2. Frame times at 60 frames a second while a script edits, with copies kept at most
//    every second (the program's interval is 10 seconds) and without: the text editor
//    typing ten characters a second, the collection editor deleting a bitmap a second,
//    the detail texture editor mean-centring its 2048 x 2048 image a second. Each frame is the
//    edit, the frame step and, when kept, the keeper's step. Goal: no frame more than 5 ms longer.
//    Printed at the end, with the time the keeper's steps that began a copy took, also
//    as processor time: on a shared machine the wall clock counts the waits for a processor too.
//
// Draws under a display (xvfb-run -a -s "-screen 0 1280x1024x24" ./recovery_bench);
// without one the frames walk the widgets but draw nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "base/fileutil.h"
#include "bench/support/drawingsetup.h"
#include "bench/support/textureimage.h"
#include "collections/windows/collectioneditor.h"
#include "editors/detailtexture.h"
#include "editors/recovery.h"
#include "editors/windows/detailtextureeditor.h"
#include "editors/windows/recoverykeeper.h"
#include "editors/windows/texteditor.h"
#include "tagstore/codex.h"
#include "tagstore/taggroups.h"
#include "ui/dispatch.h"
#include "ui/hooks.h"
#include "ui/repaint.h"
#include "ui/root.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of this process, and of its children that ended, in ms: on a shared
// machine the wall clock also counts the waits for a processor (and the copy's child runs
// at a lower priority on purpose).
double ownCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

constexpr kel::TagGroupCode kText = kel::makeTagCode("text");
constexpr kel::SubgroupId kSwarm = kel::makeTagCode("sswm");
constexpr kel::SubgroupId kBig = kel::makeTagCode("big ");

// The sample game folder copied, a 2048 x 2048 detail texture added, the recovery folder
// beside it; the editors registered and the toolkit set up. Removed at the end.
struct Setting {
    Setting() {
        folder = (fs::temp_directory_path() / ("kel-recovery-bench-" + std::to_string(getpid())))
                     .string() +
                 "/";
        game = folder + "game/";
        fs::create_directories(game);
        for (const char* sub : {"tags", "plugins", "local"})
            fs::copy(std::string(KEL_PROGRAM_DIR) + "/" + sub, game + sub,
                     fs::copy_options::recursive);
        kel::TagHeader header;
        kel::sanitizeTagName("big texture", header);
        kel::prepareTagFileHeader(header, kel::kGroupDetailTexture, kBig);
        std::vector<uint8_t> payload;
        std::string error;
        kel::writeDetailTexturePayload(kel::DetailTextureData{kel::bench::textureImage(2048), 0},
                                       payload, error);
        kel::writeTagFileBytes(game + "local/detail textures/big texture", header, payload, error);
        kel::codexReloadFolder(game);
        std::string reason;
        kel::bench::setUpDrawing("recovery_bench", kel::bench::Drawing::WhenPossible, reason);
        // The keeper's interval is measured on the toolkit's clock.
        kel::uiHooks().clock = [] {
            return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        };
        for (kel::TagGroupCode group : kel::textEditorGroups())
            kel::registerTagGroupHandler(group, kel::makeTextEditor);
        kel::registerTagGroupHandler(kel::kGroupCollection, kel::makeCollectionEditor);
        kel::registerTagGroupHandler(kel::kGroupDetailTexture, kel::makeDetailTextureEditor);
        kel::startRecovery(folder + "recovery/");
        kel::setRecoveryInterval(0);
    }
    ~Setting() {
        for (kel::TagEditor* editor : kel::openEditors())
            editor->setModified(false);
        kel::closeAllEditors();
        kel::processDeletions();
        kel::endRecovery();
        kel::bench::tearDownDrawing();
        kel::codexUnloadAll();
        fs::remove_all(folder);
    }
    std::string folder, game;
};

std::unique_ptr<Setting> gSetting;

Setting& setting() {
    if (!gSetting)
        gSetting = std::make_unique<Setting>();
    return *gSetting;
}

kel::TagEditor* openTag(kel::TagGroupCode group, kel::SubgroupId id) {
    setting();
    kel::TagEntry* entry = kel::codexFindTag(group, id);
    return entry ? kel::openEditor(entry) : nullptr;
}

void closeEditor(kel::TagEditor* editor) {
    editor->setModified(false);
    editor->close(0);
    kel::processDeletions();
    kel::keepRecoveryCopies(true);
}

// ---- 1. A copy against a save ----

struct Costs {
    double save = 0, program = 0, total = 0, inPlace = 0; // wall clock
    double saveCpu = 0, copyCpu = 0;                      // processor time
    double programMax = 0;
    int count = 0;
};
Costs gSwarm, gTexture;

// Each iteration: a save, a copy as the program makes it, a copy written in place.
void timeCopies(benchmark::State& state, kel::TagGroupCode group, kel::SubgroupId id,
                Costs& costs) {
    kel::TagEditor* editor = openTag(group, id);
    if (!editor) {
        state.SkipWithError("the tag could not be opened");
        return;
    }
    for (auto _ : state) {
        auto start = Clock::now();
        double cpu = ownCpuMs();
        if (!editor->save())
            state.SkipWithError("the save failed");
        costs.save += msSince(start);
        costs.saveCpu += ownCpuMs() - cpu;

        editor->setModified(true);
        start = Clock::now();
        cpu = ownCpuMs() + childrenCpuMs();
        kel::keepRecoveryCopies(true);
        const double program = msSince(start);
        costs.program += program;
        costs.programMax = std::max(costs.programMax, program);
        kel::finishRecoveryWrites();
        costs.total += msSince(start);
        costs.copyCpu += ownCpuMs() + childrenCpuMs() - cpu;
        if (kel::recoveryStemOf(editor).empty())
            state.SkipWithError("no copy was written");

        editor->setModified(false);
        kel::keepRecoveryCopies(true); // the copy goes with the modified mark
        editor->setModified(true);
        start = Clock::now();
        kel::writeRecoveryCopiesNow();
        costs.inPlace += msSince(start);
        editor->setModified(false);
        kel::keepRecoveryCopies(true);
        ++costs.count;
    }
    state.counters["save CPU ms"] = costs.saveCpu / costs.count;
    state.counters["copy CPU ms"] = costs.copyCpu / costs.count;
    state.counters["save ms"] = costs.save / costs.count;
    state.counters["copy: program ms"] = costs.program / costs.count;
    state.counters["copy: total ms"] = costs.total / costs.count;
    state.counters["copy in place ms"] = costs.inPlace / costs.count;
    closeEditor(editor);
}

void BM_SwarmSaveAndCopy(benchmark::State& state) {
    timeCopies(state, kel::kGroupCollection, kSwarm, gSwarm);
}
void BM_Texture2048SaveAndCopy(benchmark::State& state) {
    timeCopies(state, kel::kGroupDetailTexture, kBig, gTexture);
}
BENCHMARK(BM_SwarmSaveAndCopy)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Texture2048SaveAndCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- 2. Frames while a script edits ----

struct Frames {
    std::vector<double> times;     // ms, one per frame
    std::vector<double> begins;    // ms, the keeper's steps that began a copy
    std::vector<double> beginsCpu; // their processor time, without waits for a processor
    double keeperMax = 0;          // the longest keeper step of a frame, ms
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The program's memory as the system counts it (kB): resident, and its page tables.
std::string memoryText() {
    std::string status, out;
    kel::readWholeFile("/proc/self/status", status);
    for (const char* key : {"VmRSS:", "VmPTE:"}) {
        const size_t at = status.find(key);
        if (at != std::string::npos) {
            const size_t end = status.find('\n', at);
            std::string line = status.substr(at, end - at);
            line.erase(
                std::unique(line.begin(), line.end(),
                            [](char a, char b) { return a == b && (a == ' ' || a == '\t'); }),
                line.end());
            out += (out.empty() ? "" : ", ") + line;
        }
    }
    return out;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Runs frames at 60 a second for the given time, as a user edits: edit(frame) is the
// script's step of each frame; the frame is the step, the frame step and, when kept, the
// keeper's step (told whether the frame drew), then a wait for the next frame's time.
Frames runFrames(kel::TagEditor* editor, double seconds, bool keep,
                 const std::function<void(int)>& edit) {
    Frames frames;
    editor->raise();
    kel::requestFullRedraw();
    kel::frameStep();
    kel::bench::frameDone();
    const auto begin = Clock::now();
    const auto period = std::chrono::microseconds(16667);
    const int count = int(seconds * 60);
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(begin + period * i);
        const auto start = Clock::now();
        edit(i);
        const int drawn = kel::frameStep();
        if (keep) {
            const auto keeperStart = Clock::now();
            const double cpu = threadCpuMs();
            const size_t begun = kel::recoveryCopiesBegun();
            kel::keepRecoveryCopies(!drawn);
            const double step = msSince(keeperStart);
            frames.keeperMax = std::max(frames.keeperMax, step);
            if (kel::recoveryCopiesBegun() != begun) {
                frames.begins.push_back(step);
                frames.beginsCpu.push_back(threadCpuMs() - cpu);
            }
        }
        kel::bench::frameDone();
        frames.times.push_back(msSince(start));
    }
    kel::finishRecoveryWrites();
    return frames;
}

struct FrameCase {
    const char* name;
    kel::TagGroupCode group;
    kel::SubgroupId id;
    std::function<void(kel::TagEditor*, int)> edit;
};

void printFrames() {
    // Ten keys a second; a bitmap deleted, or the texture mean-centred, every second.
    const FrameCase cases[] = {
        {"text: ten characters a second", kText, kel::makeTagCode("cred"),
         [](kel::TagEditor*, int i) {
             if (i % 6 == 0)
                 kel::inputChar('a', 1);
         }},
        {"collection: a bitmap deleted a second", kel::kGroupCollection, kSwarm,
         [](kel::TagEditor* e, int i) {
             auto* editor = static_cast<kel::CollectionEditor*>(e);
             if (i % 60 == 0 && editor->collection().bitmapCount() > 1) {
                 editor->collection().deleteBitmap(editor->collection().bitmapAt(0));
                 editor->collectionChanged(nullptr, kel::CollectionChange::Bitmaps);
             }
         }},
        {"detail texture 2048: mean-centred a second", kel::kGroupDetailTexture, kBig,
         [](kel::TagEditor* e, int i) {
             if (i % 60 == 0)
                 static_cast<kel::DetailTextureEditor*>(e)->meanCenterRgbCommand();
         }},
    };
    // The program's interval is 10 seconds: here 1, over 6 seconds of editing.
    kel::setRecoveryInterval(1);
    constexpr double kSeconds = 6;
    std::printf("\nFrames at 60 a second while a script edits (ms; copies at most every second "
                "against none):\n");
    std::printf("  %-52s %8s %8s %8s %8s %8s %8s %7s %9s %9s %9s %9s\n", "", "max off", "max on",
                "p99 off", "p99 on", "p50 off", "p50 on", "copies", "begin p50", "begin max",
                "CPU p50", "CPU max");
    for (const FrameCase& c : cases) {
        Frames off, on;
        for (bool keep : {false, true}) {
            kel::TagEditor* editor = openTag(c.group, c.id);
            if (!editor) {
                std::printf("  %s: the tag could not be opened\n", c.name);
                break;
            }
            (keep ? on : off) =
                runFrames(editor, kSeconds, keep, [&](int i) { c.edit(editor, i); });
            closeEditor(editor);
        }
        std::printf("  %-52s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %7zu %9.2f %9.2f %9.2f %9.2f\n",
                    c.name, percentile(off.times, 1), percentile(on.times, 1),
                    percentile(off.times, 0.99), percentile(on.times, 0.99),
                    percentile(off.times, 0.5), percentile(on.times, 0.5), on.begins.size(),
                    percentile(on.begins, 0.5), percentile(on.begins, 1),
                    percentile(on.beginsCpu, 0.5), percentile(on.beginsCpu, 1));
        std::printf("  %-52s %s\n", "", memoryText().c_str());
    }
    std::printf("  (drawing: %s)\n", kel::bench::drawing() ? "yes" : "no display");
}

void printCosts() {
    std::printf("\nA copy against a save of the same tag (ms, means; processor time and wall "
                "clock):\n");
    std::printf("  %-28s %9s %9s %10s %13s %12s %12s %13s\n", "", "save CPU", "copy CPU",
                "CPU ratio", "save wall", "copy wall", "in place", "program max");
    for (const auto& [name, c] : {std::pair<const char*, const Costs&>{"sample swarm", gSwarm},
                                  {"detail texture 2048 x 2048", gTexture}}) {
        if (!c.count)
            continue;
        const double n = c.count;
        std::printf("  %-28s %9.2f %9.2f %10.2f %13.2f %12.2f %12.2f %13.2f\n", name, c.saveCpu / n,
                    c.copyCpu / n, c.copyCpu / c.saveCpu, c.save / n, c.total / n, c.inPlace / n,
                    c.programMax);
    }
    std::printf("  (copy: its start in the program and the whole write; program max: the "
                "longest start)\n");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printCosts();
    setting();
    printFrames();
    gSetting.reset();
    benchmark::Shutdown();
    return 0;
}
