#include "tools/kel-tool/command.h"

namespace kel::tool {

std::vector<Command> collectionsCommands() {
    return {};
}

} // namespace kel::tool
