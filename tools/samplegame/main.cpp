// samplegame GAMEFOLDER: writes the sample game folder.
// samplegame --large-mesh GAMEFOLDER: adds the benchmarks' large mesh (256 x 256 vertices)
// with its landscape collection (128 bitmaps, about 8 MB) and detail map to a game folder;
// kept out of the sample itself, which tests copy into small file systems.
//
// Its command line follows kel-tool's: --help (or -h) anywhere prints the usage and exits
// 0, --version prints the version, an unknown option or a wrong number of operands exits
// 2 with one line, "--" ends the options; --verbose names each file written, --quiet is
// accepted (samplegame says nothing about what it did anyway). Exit 1: a file could not
// be written.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "base/fileutil.h"
#include "base/version.h"
#include "tools/samplegame/samplegame.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: samplegame [OPTIONS] GAMEFOLDER\n"
                      "  writes the sample game folder (tags, plugins and local) into GAMEFOLDER\n"
                      "\noptions:\n"
                      "  --large-mesh           add only the benchmarks' large mesh (256 x 256 "
                      "vertices) with its landscape\n"
                      "                         collection and detail map to GAMEFOLDER\n"
                      "  --quiet                say nothing about what was done\n"
                      "  --verbose              name each file as it is written\n"
                      "  --version              the version\n"
                      "  -h, --help             this text\n"
                      "\nExit status: 0 done, 1 a file could not be written, 2 a wrong command "
                      "line.\n");
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "samplegame: %s (samplegame --help)\n", message.c_str());
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    enum { kLargeMesh = 256, kQuiet, kVerbose, kVersion };
    const option options[] = {{"large-mesh", no_argument, nullptr, kLargeMesh},
                              {"quiet", no_argument, nullptr, kQuiet},
                              {"verbose", no_argument, nullptr, kVerbose},
                              {"version", no_argument, nullptr, kVersion},
                              {"help", no_argument, nullptr, 'h'},
                              {nullptr, 0, nullptr, 0}};
    bool large = false, verbose = false, help = false, version = false;
    std::string problem;
    opterr = 0; // the messages below name the program
    for (;;) {
        const int c = getopt_long(argc, argv, ":h", options, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'h':
            help = true;
            break;
        case kLargeMesh:
            large = true;
            break;
        case kQuiet:
            break;
        case kVerbose:
            verbose = true;
            break;
        case kVersion:
            version = true;
            break;
        default:
            if (problem.empty()) {
                const std::string word = argv[optind - 1];
                problem = optopt && word.rfind("--", 0) != 0
                              ? std::string("unknown option '-") + char(optopt) + "'"
                              : "unknown option '" + word.substr(0, word.find('=')) + "'";
            }
            break;
        }
    }
    // --help wins over every other fault of the line, so that it always helps.
    if (help) {
        printUsage(stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    if (version) {
        std::printf("samplegame %s\n", KEL_VERSION);
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    if (!problem.empty())
        return usageError(problem);
    if (argc - optind != 1)
        return usageError(argc - optind < 1
                              ? "missing operand (GAMEFOLDER)"
                              : "unexpected operand '" + std::string(argv[optind + 1]) + "'");
    std::string folder = argv[optind];
    if (folder.empty())
        return usageError("the game folder's name is empty");
    if (folder.back() != '/')
        folder += '/';
    if (verbose)
        kel::setFileAccessObserver([](kel::FileAccess access, const std::string& path) {
            if (access == kel::FileAccess::Written)
                std::fprintf(stderr, "samplegame: wrote '%s'\n", path.c_str());
        });
    if (large)
        return kel::sample::writeLargeMesh(folder) ? 0 : kExitFailure;
    // Collections and editor tags first: the tag store's writer packs some of them into
    // the sample archives.
    if (!kel::sample::writeCollectionsSample(folder) || !kel::sample::writeEditorsSample(folder) ||
        !kel::sample::writeTagstoreSample(folder))
        return kExitFailure;
    return 0;
}
