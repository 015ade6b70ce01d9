#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/version.h"
#include "tools/kel-tool/command.h"

using kel::tool::Command;

static std::vector<Command> allCommands() {
    std::vector<Command> all;
    for (auto part :
         {kel::tool::tagstoreCommands, kel::tool::collectionsCommands, kel::tool::editorsCommands})
        for (const Command& c : part())
            all.push_back(c);
    return all;
}

static void usage(std::FILE* out) {
    std::fprintf(out, "usage: kel-tool COMMAND ARGUMENTS...\n\ncommands:\n");
    for (const Command& c : allCommands())
        std::fprintf(out, "  %s %s\n", c.name, c.usage);
}

int main(int argc, char** argv) {
    // A write cut short by the file-size limit fails with its message; the default
    // action would end the tool silently with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc >= 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("kel-tool %s\n", KEL_VERSION);
        return 0;
    }
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    for (const Command& c : allCommands())
        if (!std::strcmp(c.name, argv[1]))
            return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "kel-tool: unknown command '%s' (try kel-tool --help)\n", argv[1]);
    return 1;
}
