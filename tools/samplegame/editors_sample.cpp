#include "tools/samplegame/samplegame.h"

namespace kel::sample {

bool writeEditorsSample(const std::string& gameFolder) {
    return true;
}

} // namespace kel::sample
