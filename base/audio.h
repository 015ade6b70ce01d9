// Sound playback as the program asks for it: one sound at a time, 16-bit samples handed
// over whole and fed to the device a little at a time from the main loop. The platform
// implements the backend (ALSA in the program, a scripted stand-in in tests); the program
// installs it, and windows reach it through audioBackend().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    // Starts playing interleaved samples at rate hertz, replacing whatever was playing.
    // Fails with a message (no audio device, a format the device refuses, a rate or
    // channel count of 0) and then plays nothing. Never waits for the device.
    virtual bool play(std::vector<int16_t> samples, uint32_t rate, int channels,
                      std::string& error) = 0;
    // Ends playback at once; nothing more is written.
    virtual void stop() = 0;
    // True from a successful play until every sample has been handed to the device (or
    // stop, or a device error).
    virtual bool playing() const = 0;
    // Hands the device as many samples as it takes now, without waiting. The program
    // calls it on every pass of its loop.
    virtual void pump() = 0;
};

// The installed backend, or nullptr (then there is no playback).
void setAudioBackend(AudioBackend* backend);
AudioBackend* audioBackend();

// Pumps the installed backend, if any.
void pumpAudio();

} // namespace kel
