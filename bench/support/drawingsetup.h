// The drawing set-up the interface benchmarks share: a 1024 x 768 window with OpenGL, the
// program's font and skin (from the build's program folder) and the toolkit's root of
// the same size, running.
#pragma once

#include <string>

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
// Destroys the root, then the font and skin, then the window.
void tearDownDrawing();

} // namespace kel::bench
