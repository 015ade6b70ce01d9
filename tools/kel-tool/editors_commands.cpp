#include "tools/kel-tool/command.h"

namespace kel::tool {

std::vector<Command> editorsCommands() {
    return {};
}

} // namespace kel::tool
