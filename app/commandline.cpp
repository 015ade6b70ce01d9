#include "app/commandline.h"

#include <cstdio>
#include <cstring>

#include "base/version.h"

namespace kel {

int handleCommandLine(int argc, char** argv) {
    if (argc < 2)
        return -1;
    const char* arg = argv[1];
    if (argc == 2 && !std::strcmp(arg, "--version")) {
        std::printf("kel %s\n", KEL_VERSION);
        return 0;
    }
    if (argc == 2 && (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))) {
        std::printf("usage: kel [--help | --version]\n\n"
                    "Kel, an editor of Myth II tags. It opens the game folder of the preference\n"
                    "MythPath (Tools > Choose Myth Folder sets it). Preferences are kept in\n"
                    "res/prefs.txt beside the program, or in $XDG_CONFIG_HOME/kel/ where that\n"
                    "folder cannot be written; the log is kept in $XDG_STATE_HOME/kel/kel.log.\n"
                    "kel-tool does the same work from the command line.\n");
        return 0;
    }
    std::fprintf(stderr, "kel: unknown argument '%s' (try kel --help)\n", arg);
    return 2;
}

} // namespace kel
