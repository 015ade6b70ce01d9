// kel-tool's command table. Each subsystem contributes its commands through one
// function, so that the companion grows without one file knowing every command.
#pragma once

#include <vector>

namespace kel::tool {

struct Command {
    const char* name;  // "list", "unpack", ...
    const char* usage; // one line: arguments and what the command does
    // Returns the exit status: 0 on success, 1 after one line on standard error.
    int (*run)(int argc, char** argv); // argv[0] is the command's name
};

std::vector<Command> tagstoreCommands();
std::vector<Command> collectionsCommands();
std::vector<Command> editorsCommands();

} // namespace kel::tool
