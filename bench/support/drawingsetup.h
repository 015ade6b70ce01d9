// The drawing set-up the interface benchmarks share: a window with OpenGL, the program's
// font with its faces for the interface scales and the skin (from the build's program
// folder) and the toolkit's root of 1024 x 768 units, running.
#pragma once

#include <string>

#include <benchmark/benchmark.h>

namespace kel::bench {

enum class Drawing {
    // Draw when a display answers and the font and skin load, unless KEL_BENCH_NO_GL=1;
    // otherwise the root gets a stand-in font and frames walk and mark as usual but draw
    // nothing.
    WhenPossible,
    // Draw, or fail: the benchmark measures OpenGL itself.
    Required,
};

// Sets up as above; false (Required only) with the reason in error, after which nothing
// but returning is left to do.
bool setUpDrawing(const char* windowTitle, Drawing need, std::string& error);
// Whether frames are drawn for real.
bool drawing();
// Waits for the frame's drawing to finish, so that its time counts in the frame's.
void frameDone();
// The interface scale of the frames that follow (1 or 2): the root stays 1024 x 768 units,
// drawn into as many device pixels times the scale (the window is 2048 x 1536), so that
// the same content costs what it costs at that scale. Back to 1 when the benchmark ends.
void useInterfaceScale(int scale);
// The processor time of the whole process over a benchmark's loop, for frames whose
// drawing the software renderer does in threads of its own: the benchmark's CPU column is
// the main thread's (the program's own work, as with a graphics card), this adds what
// every thread took, the renderer's pixels included. Made before the loop, reported after.
class ProcessCpu {
  public:
    ProcessCpu();
    // Sets the counter "process CPU us" to the time per iteration.
    void report(benchmark::State& state) const;

  private:
    double start_ = 0;
};

// Destroys the root, then the font and skin, then the window.
void tearDownDrawing();

} // namespace kel::bench
