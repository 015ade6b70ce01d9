// Converting a 1024 x 1024 RGBA picture to a 256-colour table (each pixel the nearest
// entry in CIELAB, alpha below 128 transparent), without and with Floyd-Steinberg
// dithering, against ImageMagick doing the same job from the command line:
//   convert IN.png -dither None -remap PALETTE.png OUT.png
//   convert IN.png -dither FloydSteinberg -remap PALETTE.png OUT.png
// ImageMagick runs once per benchmark (a whole process: start, reading, remapping,
// writing); Kel's conversion is timed alone, and also the same whole job in process
// (reading the PNG, converting, writing the paletted PNG). Reported as ratios of wall
// time (and of CPU time: ImageMagick's own threads count there) to ImageMagick's; the
// goals are at most 0.5 without dithering and at most 1 with it. Quality: the mean CIE
// 1976 colour difference (delta E) of each result from the picture, over the pixels at
// least half opaque (with dithering a pixel's own difference grows while the mean colour
// of an area keeps closer; the figure shows what each pixel gives up).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "base/image.h"
#include "collections/imageimport.h"
#include "collections/truecolour.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
    double wall = 0, cpu = 0; // seconds
};

double childCpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ownCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The colour a pixel shows, of any format readImageFile gives.
std::array<uint8_t, 3> shownAt(const kel::Image& image, size_t i) {
    switch (image.format) {
    case kel::PixelFormat::Paletted: {
        const size_t entry = image.pixels[i];
        return {image.palette[entry * 3], image.palette[entry * 3 + 1],
                image.palette[entry * 3 + 2]};
    }
    case kel::PixelFormat::Greyscale:
        return {image.pixels[i], image.pixels[i], image.pixels[i]};
    default: {
        const size_t at = i * size_t(kel::bytesPerPixel(image.format));
        return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
    }
    }
}

// Quality: the mean CIE 1976 colour difference between the picture and a conversion of
// it, over the pixels at least half opaque (those a bitmap shows); -1 when they differ in
// size.
double meanDeltaE(const kel::Image& picture, const kel::Image& converted) {
    if (picture.width != converted.width || picture.height != converted.height ||
        !converted.consistent())
        return -1;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < size_t(picture.width) * picture.height; ++i) {
        if (picture.pixels[i * 4 + 3] < 128)
            continue;
        const std::array<uint8_t, 3> c = shownAt(converted, i);
        const uint8_t* p = &picture.pixels[i * 4];
        sum += std::sqrt(kel::labDistanceSquared(kel::labFromRgb(p[0], p[1], p[2]),
                                                 kel::labFromRgb(c[0], c[1], c[2])));
        ++n;
    }
    return n ? sum / double(n) : 0;
}

Times timeCommand(const std::string& command) {
    const double cpu = childCpu();
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    Times t{std::chrono::duration<double>(Clock::now() - start).count(), childCpu() - cpu};
    if (status != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    return t;
}

// The picture (a plasma under an alpha ramp, so that a part turns transparent) and a
// palette of 254 colours made by ImageMagick from another plasma (the 254 entries an
// opaque pixel may take of a 256-colour table); both written once.
struct Corpus {
    std::string folder, picturePath, palettePath;
    kel::Image picture;
    kel::ColourTable table{};
    bool ok = false;

    Corpus() {
        char pattern[] = "/tmp/kel-truecolour-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder = pattern;
        picturePath = folder + "/picture.png";
        palettePath = folder + "/palette.png";
        const std::string make =
            "convert -seed 1 -size 1024x1024 plasma: \\( -size 1024x1024 gradient:black-white "
            "\\) -alpha off -compose CopyOpacity -composite -depth 8 PNG32:" +
            picturePath + " && convert -seed 2 -size 256x256 plasma: +dither -colors 254 " +
            "-unique-colors -depth 8 png24:" + palettePath;
        if (std::system(make.c_str()) != 0)
            return;
        std::string error;
        kel::Image palette;
        if (!kel::readImageFile(picturePath, picture, error) ||
            !kel::readImageFile(palettePath, palette, error) ||
            picture.format != kel::PixelFormat::Rgba) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        // Kel's table: ImageMagick's colours in entries 2 onwards (0 and 1 stand for
        // transparency), so both search as many colours.
        table = kel::buildColourTable({&palette});
        ok = true;
    }
    ~Corpus() {
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }
};

Corpus& corpus() {
    static Corpus c;
    return c;
}

void convertAgainstImageMagick(benchmark::State& state, bool dither) {
    Corpus& c = corpus();
    if (!c.ok) {
        state.SkipWithError("ImageMagick could not make the picture");
        return;
    }
    const Times theirs = timeCommand("convert " + c.picturePath + " -dither " +
                                     (dither ? "FloydSteinberg" : "None") + " -remap " +
                                     c.palettePath + " " + c.folder + "/theirs.png");
    double wall = 0, cpu = 0, fileWall = 0;
    for (auto _ : state) {
        const double cpu0 = ownCpu();
        const auto start = Clock::now();
        kel::NearestEntry nearest(c.table, kel::opaqueEntries(c.table));
        std::vector<uint8_t> out = kel::mapToColourTable(c.picture, nearest, dither);
        benchmark::DoNotOptimize(out.data());
        wall += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += ownCpu() - cpu0;
        // The whole job in process: the file read, converted and written.
        const auto fileStart = Clock::now();
        kel::Image picture, converted;
        std::string error;
        kel::readImageFile(c.picturePath, picture, error);
        converted = kel::convertToColours(picture, c.table, dither);
        kel::writeImageFile(c.folder + "/ours.png", converted, error);
        fileWall += std::chrono::duration<double>(Clock::now() - fileStart).count();
    }
    kel::Image ours, imageMagicks;
    std::string error;
    if (kel::readImageFile(c.folder + "/ours.png", ours, error) &&
        kel::readImageFile(c.folder + "/theirs.png", imageMagicks, error)) {
        state.counters["kel_delta_e"] = meanDeltaE(c.picture, ours);
        state.counters["imagemagick_delta_e"] = meanDeltaE(c.picture, imageMagicks);
    }
    const double n = double(state.iterations());
    state.counters["kel_ms"] = 1000 * wall / n;
    state.counters["kel_cpu_ms"] = 1000 * cpu / n;
    state.counters["imagemagick_cpu_ms"] = 1000 * theirs.cpu;
    state.counters["kel_file_ms"] = 1000 * fileWall / n;
    state.counters["imagemagick_ms"] = 1000 * theirs.wall;
    state.counters["wall_ratio"] = wall / n / theirs.wall;
    state.counters["file_wall_ratio"] = fileWall / n / theirs.wall;
    state.counters["cpu_ratio"] = theirs.cpu > 0 ? cpu / n / theirs.cpu : 0;
}

void BM_NearestColours(benchmark::State& state) {
    convertAgainstImageMagick(state, false);
}
void BM_NearestColoursDithered(benchmark::State& state) {
    convertAgainstImageMagick(state, true);
}
BENCHMARK(BM_NearestColours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NearestColoursDithered)->Unit(benchmark::kMillisecond)->Iterations(3);

// Making a 256-colour table from the picture (median cut and k-means), for an empty
// collection's first true-colour import: no counterpart is timed.
void BM_ColourTableFromPicture(benchmark::State& state) {
    Corpus& c = corpus();
    if (!c.ok) {
        state.SkipWithError("ImageMagick could not make the picture");
        return;
    }
    for (auto _ : state) {
        kel::ColourTable table = kel::buildColourTable({&c.picture});
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_ColourTableFromPicture)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
