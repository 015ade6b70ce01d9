// Sound payloads: any bytes fail cleanly or decode; every decoded permutation makes a WAV.
#include "editors/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::Sound sound;
    std::string error;
    if (kel::readSound(data, size, sound, error))
        for (const kel::SoundPermutation& p : sound.permutations)
            kel::makeWav(p);
    return 0;
}
