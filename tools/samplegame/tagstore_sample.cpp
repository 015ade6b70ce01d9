#include "tools/samplegame/samplegame.h"

namespace kel::sample {

bool writeTagstoreSample(const std::string& gameFolder) {
    return true;
}

} // namespace kel::sample
