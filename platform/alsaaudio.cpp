#include "platform/alsaaudio.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/log.h"

namespace kel {

namespace {

// A quarter second of buffering: short enough that Stop is heard at once.
constexpr unsigned kLatencyMicroseconds = 250000;

// ALSA's own messages go to the log rather than to standard error.
void logAlsaError(const char* file, int line, const char* function, int code, const char* format,
                  ...) {
    (void)file, (void)line, (void)code;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logMessage(0, "Sound", "ALSA: %s: %s\n", function ? function : "", text);
}

std::string alsaMessage(const char* what, int code) {
    return std::string(what) + " (" + snd_strerror(code) + ")";
}

} // namespace

AlsaAudio::AlsaAudio(std::string device) : device_(std::move(device)) {
    snd_lib_error_set_handler(logAlsaError);
}

AlsaAudio::~AlsaAudio() {
    close();
}

void AlsaAudio::close() {
    if (pcm_) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    samples_.clear();
    framesWritten_ = 0;
    draining_ = false;
}

bool AlsaAudio::play(std::vector<int16_t> samples, uint32_t rate, int channels,
                     std::string& error) {
    close();
    if (rate == 0 || channels <= 0) {
        error = "The sound cannot be played: its rate or channel count is 0.";
        return false;
    }
    if (samples.empty() || samples.size() % size_t(channels)) {
        error = "The sound cannot be played: it has no whole frames of samples.";
        return false;
    }
    snd_pcm_t* pcm = nullptr;
    int code = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (code < 0) {
        error = alsaMessage(("No audio device could be opened: ALSA device '" + device_ + "'").c_str(),
                            code);
        return false;
    }
    code = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                              unsigned(channels), rate, 1, kLatencyMicroseconds);
    if (code < 0) {
        snd_pcm_close(pcm);
        error = alsaMessage(("The audio device refused " + std::to_string(channels) +
                             " channel(s) of 16-bit samples at " + std::to_string(rate) + " Hz")
                                .c_str(),
                            code);
        return false;
    }
    pcm_ = pcm;
    samples_ = std::move(samples);
    channels_ = size_t(channels);
    rate_ = rate;
    framesWritten_ = 0;
    draining_ = false;
    lastError_.clear();
    pump();
    return true;
}

void AlsaAudio::stop() {
    close();
}

void AlsaAudio::pump() {
    if (!pcm_)
        return;
    const size_t frames = samples_.size() / channels_;
    // Write what the device takes now; -EAGAIN means its buffer is full.
    while (framesWritten_ < frames) {
        const snd_pcm_sframes_t n =
            snd_pcm_writei(pcm_, samples_.data() + framesWritten_ * channels_,
                           snd_pcm_uframes_t(frames - framesWritten_));
        if (n == -EAGAIN || n == 0)
            return;
        if (n < 0) {
            // An underrun (the loop was slow) or a suspended device: pick up and go on.
            if (snd_pcm_recover(pcm_, int(n), 1) == 0)
                continue;
            lastError_ = alsaMessage("Playback stopped: the audio device failed", int(n));
            logMessage(0, "Sound", "%s\n", lastError_.c_str());
            close();
            return;
        }
        framesWritten_ += size_t(n);
    }
    // Everything is written: let the device play out its buffer, then let it go. Without
    // blocking, drain answers -EAGAIN until the buffer has played; some plugins move on
    // only when asked again, so it is asked on every pump. A device that never finishes
    // is let go a little after the sound's own length.
    if (!draining_) {
        draining_ = true;
        drainDeadline_ = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(uint64_t(frames) * 1000 / rate_ + 2000);
    }
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state != SND_PCM_STATE_DRAINING && state != SND_PCM_STATE_RUNNING &&
        state != SND_PCM_STATE_PREPARED) {
        close();
        return;
    }
    const int code = snd_pcm_drain(pcm_);
    if (code != -EAGAIN || std::chrono::steady_clock::now() > drainDeadline_)
        close();
}

bool ScriptedAudio::play(std::vector<int16_t> samples, uint32_t rate, int channels,
                         std::string& error) {
    remaining_ = 0;
    if (!failWith.empty()) {
        error = failWith;
        return false;
    }
    if (rate == 0 || channels <= 0) {
        error = "The sound cannot be played: its rate or channel count is 0.";
        return false;
    }
    remaining_ = samples.size() / size_t(channels);
    plays.push_back({std::move(samples), rate, channels});
    return remaining_ > 0;
}

void ScriptedAudio::stop() {
    ++stops;
    remaining_ = 0;
}

void ScriptedAudio::pump() {
    remaining_ -= std::min(remaining_, framesPerPump);
}

} // namespace kel
