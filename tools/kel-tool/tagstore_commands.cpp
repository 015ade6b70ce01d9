#include "tools/kel-tool/command.h"

namespace kel::tool {

std::vector<Command> tagstoreCommands() {
    return {};
}

} // namespace kel::tool
