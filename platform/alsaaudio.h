// Sound playback through ALSA (which reaches PulseAudio and PipeWire through their
// plugins), from the program's one thread: the device is opened without blocking and
// pump() writes what it takes now. A scripted stand-in records plays for tests.
#pragma once

#include <chrono>
#include <string>

#include "base/audio.h"

typedef struct _snd_pcm snd_pcm_t;

namespace kel {

class AlsaAudio : public AudioBackend {
  public:
    // device: an ALSA device name; "default" is the desktop's.
    explicit AlsaAudio(std::string device = "default");
    ~AlsaAudio() override;
    AlsaAudio(const AlsaAudio&) = delete;
    AlsaAudio& operator=(const AlsaAudio&) = delete;

    bool play(std::vector<int16_t> samples, uint32_t rate, int channels,
              std::string& error) override;
    void stop() override;
    bool playing() const override { return pcm_ != nullptr; }
    void pump() override;
    // The message of the last device error met while pumping (playback then ended).
    const std::string& lastError() const { return lastError_; }

  private:
    void close();

    std::string device_;
    snd_pcm_t* pcm_ = nullptr;
    std::vector<int16_t> samples_;
    size_t channels_ = 1;
    uint32_t rate_ = 1;
    std::chrono::steady_clock::time_point drainDeadline_;
    size_t framesWritten_ = 0;
    bool draining_ = false;
    std::string lastError_;
};

// Plays nothing: each pump "plays" framesPerPump frames; play can be told to fail.
class ScriptedAudio : public AudioBackend {
  public:
    struct Play {
        std::vector<int16_t> samples;
        uint32_t rate = 0;
        int channels = 0;
    };
    bool play(std::vector<int16_t> samples, uint32_t rate, int channels,
              std::string& error) override;
    void stop() override;
    bool playing() const override { return remaining_ > 0; }
    void pump() override;

    std::vector<Play> plays; // every successful play, in order
    size_t stops = 0;        // stop() calls
    size_t framesPerPump = 1024;
    std::string failWith; // when not empty, play fails with this message

  private:
    size_t remaining_ = 0;
};

} // namespace kel
