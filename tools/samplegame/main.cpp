// samplegame GAMEFOLDER: writes the sample game folder.
#include <cstdio>
#include <string>

#include "tools/samplegame/samplegame.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: samplegame GAMEFOLDER\n");
        return 1;
    }
    std::string folder = argv[1];
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // Collections and editor tags first: the tag store's writer packs some of them into
    // the sample archives.
    if (!kel::sample::writeCollectionsSample(folder) || !kel::sample::writeEditorsSample(folder) ||
        !kel::sample::writeTagstoreSample(folder))
        return 1;
    return 0;
}
