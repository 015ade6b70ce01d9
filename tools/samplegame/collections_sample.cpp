#include "tools/samplegame/samplegame.h"

namespace kel::sample {

bool writeCollectionsSample(const std::string& gameFolder) {
    return true;
}

} // namespace kel::sample
