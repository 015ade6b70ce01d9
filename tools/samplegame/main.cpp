// samplegame GAMEFOLDER: writes the sample game folder.
// samplegame --large-mesh GAMEFOLDER: adds the benchmarks' large mesh (256 x 256 vertices)
// with its landscape collection (128 bitmaps, about 8 MB) and detail map to a game folder;
// kept out of the sample itself, which tests copy into small file systems.
#include <cstdio>
#include <string>

#include "tools/samplegame/samplegame.h"

int main(int argc, char** argv) {
    const bool large = argc == 3 && std::string(argv[1]) == "--large-mesh";
    if (argc != 2 && !large) {
        std::fprintf(stderr, "usage: samplegame [--large-mesh] GAMEFOLDER\n");
        return 1;
    }
    std::string folder = argv[argc - 1];
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    if (large)
        return kel::sample::writeLargeMesh(folder) ? 0 : 1;
    // Collections and editor tags first: the tag store's writer packs some of them into
    // the sample archives.
    if (!kel::sample::writeCollectionsSample(folder) || !kel::sample::writeEditorsSample(folder) ||
        !kel::sample::writeTagstoreSample(folder))
        return 1;
    return 0;
}
