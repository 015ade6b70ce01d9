/*
 * Keeps the installed backend in one file-level pointer; pumping does nothing until one is set.
 */
#include "base/audio.h"

namespace kel {

namespace {
AudioBackend* installed = nullptr;
}

void setAudioBackend(AudioBackend* backend) {
    installed = backend;
}

AudioBackend* audioBackend() {
    return installed;
}

void pumpAudio() {
    if (installed)
        installed->pump();
}

} // namespace kel
