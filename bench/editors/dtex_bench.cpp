// The detail texture codec against libpng on the same 1024 by 1024 RGB image: encode and
// decode times, then the ratios of time and of compressed size in one run. The goal is
// decoding no slower than libpng. Also the editor's import and save of a 2048 by 2048
// image against kel-tool dtex-encode's path (goal: at most 1.2 times).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "base/image.h"
#include "bench/support/textureimage.h"
#include "editors/detailtexture.h"
#include "editors/dtexcodec.h"
#include "editors/windows/detailtextureeditor.h"
#include "tagstore/codex.h"
#include "tagstore/tagfile.h"
#include "ui/dispatch.h"
#include "ui/filedialogs.h"
#include "ui/font.h"
#include "ui/repaint.h"
#include "ui/root.h"

#include <filesystem>
#include <unistd.h>

namespace {

// Side of the square test image used by the codec benchmarks and printed in the summary; at three
// bytes a pixel, 1024 gives a 3,145,728-byte image.
constexpr uint32_t kSide = 1024;

// The benchmarks' detail-texture-like image.
const kel::RgbImage& testImage() {
    // A function-local static, built on the first call and shared by every benchmark, so the codec
    // and libpng always work on the same pixels.
    static const kel::RgbImage image = kel::bench::textureImage(kSide);
    return image;
}

// Encodes into memory through a write callback rather than a file; a libpng error yields an empty
// vector.
std::vector<uint8_t> pngEncode(const kel::RgbImage& image) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here; the structs are freed and the empty result
    // returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Each chunk libpng emits is appended to the vector passed as the io pointer; no flush
    // callback is given.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + length);
        },
        nullptr);
    // 8 bits a channel, RGB and no interlacing, so each row is width * 3 bytes, the layout the
    // RgbImage pixels already have.
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Row y starts at byte y * width * 3; the size_t cast keeps that product out of 32-bit
    // arithmetic.
    for (uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + size_t(y) * image.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Decodes from memory through a cursor over the bytes, into three bytes a pixel, the layout
// pngEncode writes; false on any libpng error.
bool pngDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels) {
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } source{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t length) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        // A read past the end raises png_error, which jumps to the setjmp above, so truncated
        // input returns false instead of copying beyond the vector.
        if (s->bytes->size() - s->at < length)
            png_error(p, "short");
        std::memcpy(data, s->bytes->data() + s->at, length);
        s->at += length;
    });
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    pixels.resize(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        png_read_row(png, pixels.data() + size_t(y) * w * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Filled by the two encode benchmarks after their loops; main prints the size ratio only when both
// entries exist.
std::map<std::string, size_t> compressedSizes;

// Only the last iteration's stream survives the loop; its size is recorded for the summary and as
// a counter.
void BM_DtexEncode(benchmark::State& state) {
    std::vector<uint8_t> stream;
    for (auto _ : state) {
        stream = kel::encodeDetailTexture(testImage());
        benchmark::DoNotOptimize(stream.data());
    }
    compressedSizes["dtex"] = stream.size();
    state.counters["bytes"] = double(stream.size());
}
void BM_DtexDecode(benchmark::State& state) {
    // Encoded once outside the timed loop, so only decoding is measured.
    const std::vector<uint8_t> stream = kel::encodeDetailTexture(testImage());
    kel::RgbImage image;
    std::string error;
    for (auto _ : state) {
        if (!kel::decodeDetailTexture(stream.data(), stream.size(), 0, 0, image, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.pixels.data());
    }
    // Checked after the loop, so a decoder that is fast but wrong is reported as an error rather
    // than a result.
    if (!(image == testImage()))
        state.SkipWithError("the decoded image differs");
}
void BM_PngEncode(benchmark::State& state) {
    std::vector<uint8_t> png;
    for (auto _ : state) {
        png = pngEncode(testImage());
        benchmark::DoNotOptimize(png.data());
    }
    compressedSizes["png"] = png.size();
    state.counters["bytes"] = double(png.size());
}
void BM_PngDecode(benchmark::State& state) {
    const std::vector<uint8_t> png = pngEncode(testImage());
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        // A fresh buffer per image, as the detail texture decoder (and every image reader
        // of the program) makes one: reusing it would leave libpng the page faults of a new
        // 3 MB buffer that the other side pays.
        std::vector<uint8_t> fresh;
        if (!pngDecode(png, fresh))
            state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(fresh.data());
        // Moving the fresh buffer keeps the last decode for the check below without copying it.
        pixels = std::move(fresh);
    }
    if (pixels != testImage().pixels)
        state.SkipWithError("the decoded image differs");
}
// Importing a 2048 by 2048 PNG into a detail texture tag and saving it, as the editor does
// (the image file, the shared object, a save through the Codex's temporary file), against
// the path of kel-tool dtex-encode (the image file, the payload, the tag file). The ratio
// of the two is the editor's overhead.
// Removes the bench's files when the program ends.
struct BenchFolderCleanup {
    // Runs at program exit as a global's destructor; an empty folder means bigPng never ran, so
    // there is nothing to remove.
    ~BenchFolderCleanup() {
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    std::string folder;
} benchFolderCleanup;

// Built once: a folder named after the process id under the temporary directory, the game
// subfolders the import benchmarks reload, and a 2048 by 2048 PNG. The write's error is not
// checked here; readRgb fails later if the file is unusable.
const std::string& bigPng() {
    static const std::string path = [] {
        const std::string folder = std::filesystem::temp_directory_path().string() +
                                   "/kel-dtex-bench-" + std::to_string(getpid());
        benchFolderCleanup.folder = folder;
        std::filesystem::create_directories(folder + "/game/local/detail textures");
        std::filesystem::create_directories(folder + "/game/tags");
        std::filesystem::create_directories(folder + "/game/plugins");
        kel::Image image = kel::Image::make(2048, 2048, kel::PixelFormat::Rgb);
        // Output byte i takes source byte (i * 7) mod 3,145,728; 7 shares no factor with that
        // size, so over the 12,582,912 output bytes each source byte is used exactly four times,
        // in a shuffled order.
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = testImage().pixels[(i * 7) % testImage().pixels.size()];
        std::string error;
        kel::writeImageFile(folder + "/big.png", image, error);
        return folder + "/big.png";
    }();
    return path;
}
// Strips "/big.png", 8 characters, from the PNG's path to get the folder.
std::string benchFolder() {
    return bigPng().substr(0, bigPng().size() - 8);
}

// Fails unless the file reads, is RGB, and detailTextureSideError returns an empty message for its
// sides; both 2048 benchmarks read through it, so reading costs the same on each side.
bool readRgb(const std::string& path, kel::RgbImage& out) {
    kel::Image image;
    std::string error;
    if (!kel::readImageFile(path, image, error) || image.format != kel::PixelFormat::Rgb ||
        !kel::detailTextureSideError(image.width, image.height).empty())
        return false;
    out = kel::RgbImage{image.width, image.height, std::move(image.pixels)};
    return true;
}

// Reloads the Codex on the bench's game folder, creates the shared detail texture object "big",
// then times reading the PNG, handing its image to the object and storing it.
void BM_ImportAndSave2048(benchmark::State& state) {
    const std::string game = benchFolder() + "/game/";
    kel::codexReloadFolder(game);
    auto* texture = static_cast<kel::DetailTexture*>(
        kel::detailTextureCache().create(kel::kGroupDetailTexture, "big"));
    if (!texture) {
        state.SkipWithError("no detail texture object");
        return;
    }
    for (auto _ : state) {
        kel::RgbImage image;
        if (!readRgb(bigPng(), image))
            state.SkipWithError("the PNG could not be read");
        texture->setImage(std::move(image));
        if (!texture->store())
            state.SkipWithError("the tag could not be saved");
    }
    // The release pairs with create above; unloading leaves the Codex empty, and each 2048
    // benchmark reloads it at its start.
    kel::detailTextureCache().release(texture);
    kel::codexUnloadAll();
}

// The header is sanitized and prepared inside the loop, so building it is timed along with
// reading, encoding and writing the tag file "encoded".
void BM_DtexEncodePath2048(benchmark::State& state) {
    const std::string out = benchFolder() + "/encoded";
    for (auto _ : state) {
        kel::DetailTextureData texture;
        std::vector<uint8_t> payload;
        std::string error;
        kel::TagHeader header;
        kel::sanitizeTagName("encoded", header);
        kel::prepareTagFileHeader(header, kel::kGroupDetailTexture, header.subgroupId);
        // Short-circuits: the first failing step skips the benchmark with one message.
        if (!readRgb(bigPng(), texture.image) ||
            !kel::writeDetailTexturePayload(texture, payload, error) ||
            !kel::writeTagFileBytes(out, header, payload, error))
            state.SkipWithError("dtex-encode's path failed");
    }
}

// The same through the detail texture editor window itself (no display: nothing is
// drawn): its Import command answered by a stand-in open dialog, then its save command.
class AnswerWith : public kel::DialogBackend {
  public:
    // Answers every file dialog with the one path and returns 1; the colour dialog returns 0
    // without touching the colour.
    explicit AnswerWith(std::string path) : path_(std::move(path)) {}
    int runFileDialog(const kel::FileDialogRequest&, kel::FileDialogResult& result) override {
        result.paths = {path_};
        return 1;
    }
    int runColourDialog(uint8_t*) override { return 0; }

  private:
    std::string path_;
};

// Sets up a root of 1024 by 768 with drawing disabled, a default font, the answering dialog
// backend and the detail texture editor's handler, then opens an editor through newTag and times
// Import followed by save.
void BM_EditorImportAndSave2048(benchmark::State& state) {
    const std::string game = benchFolder() + "/game/";
    kel::codexReloadFolder(game);
    kel::setDrawingEnabled(false);
    kel::createRoot(1024, 768);
    std::string error;
    std::unique_ptr<kel::Font> font =
        kel::loadFont(std::string(KEL_PROGRAM_DIR) + "/res/lantern.kelfont", error);
    // Without a font the root is torn down before returning.
    if (!font) {
        state.SkipWithError(("no font: " + error).c_str());
        kel::destroyRoot();
        return;
    }
    kel::setDefaultFont(font.get());
    AnswerWith dialogs(bigPng());
    kel::setDialogBackend(&dialogs);
    kel::registerTagGroupHandler(kel::kGroupDetailTexture, kel::makeDetailTextureEditor);
    auto* editor = dynamic_cast<kel::DetailTextureEditor*>(
        kel::newTag(kel::kGroupDetailTexture, "big window"));
    if (!editor) {
        state.SkipWithError("no editor");
    } else {
        for (auto _ : state) {
            // Both steps must succeed on every iteration; a failed import short-circuits the save.
            if (editor->importImage() != kel::ImageChange::Done || !editor->save())
                state.SkipWithError("the editor could not import and save");
        }
    }
    // Teardown clears the backend pointer before the local AnswerWith goes out of scope, and the
    // default font is reset before the unique_ptr frees it.
    kel::setDialogBackend(nullptr);
    kel::destroyRoot();
    kel::setDefaultFont(nullptr);
    kel::codexUnloadAll();
}

// Registration order is run order: the editor benchmark calls benchFolder at its start, so the
// 2048 PNG and the test image are built before any timed loop.
BENCHMARK(BM_EditorImportAndSave2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportAndSave2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtexEncodePath2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtexEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtexDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real and CPU time per iteration (the mean when repetitions are
// asked for) so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Keyed by function name, which is unique here since no benchmark takes arguments; every
    // benchmark uses milliseconds, so the adjusted times divide consistently.
    std::map<std::string, std::pair<double, double>> times; // real, CPU
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Errored runs are left out, so a skipped benchmark shows as a ratio of -1 rather than
            // a misleading one.
            if (run.error_occurred ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean"))
                continue;
            times[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                 run.GetAdjustedCPUTime()};
        }
        // Passes the runs on so the usual console table still prints.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Real time is what a user waits; CPU time is steadier on a shared machine.
    auto ratio = [&](const char* a, const char* b, bool cpu) {
        const auto x = reporter.times.find(a), y = reporter.times.find(b);
        if (x == reporter.times.end() || y == reporter.times.end())
            return -1.0;
        const double num = cpu ? x->second.second : x->second.first;
        const double den = cpu ? y->second.second : y->second.first;
        return den > 0 ? num / den : -1.0;
    };
    std::printf("\ndetail texture / libpng, %ux%u RGB (real time, CPU time):\n", kSide, kSide);
    std::printf("  encode time  %.2f  %.2f\n", ratio("BM_DtexEncode", "BM_PngEncode", false),
                ratio("BM_DtexEncode", "BM_PngEncode", true));
    std::printf("  decode time  %.2f  %.2f  (goal: at most 1)\n",
                ratio("BM_DtexDecode", "BM_PngDecode", false),
                ratio("BM_DtexDecode", "BM_PngDecode", true));
    // Only present when both encode benchmarks ran, for example when a filter leaves one out.
    if (compressedSizes.count("dtex") && compressedSizes.count("png"))
        std::printf("  size         %.3f  (%zu / %zu bytes)\n",
                    double(compressedSizes["dtex"]) / double(compressedSizes["png"]),
                    compressedSizes["dtex"], compressedSizes["png"]);
    std::printf("\nimport and save / dtex-encode's path, 2048x2048 (real time, CPU time):\n");
    std::printf("  time         %.2f  %.2f  (goal: at most 1.2)\n",
                ratio("BM_ImportAndSave2048", "BM_DtexEncodePath2048", false),
                ratio("BM_ImportAndSave2048", "BM_DtexEncodePath2048", true));
    std::printf("  window       %.2f  %.2f  (the editor window's Import and save)\n",
                ratio("BM_EditorImportAndSave2048", "BM_DtexEncodePath2048", false),
                ratio("BM_EditorImportAndSave2048", "BM_DtexEncodePath2048", true));
    benchmark::Shutdown();
    return 0;
}
