// The ALSA playback backend, run against ALSA configurations of our own: one whose default
// device is the "file" plugin writing the raw samples it is given (over the "null" device),
// and one without any device. The samples written must be exactly the ones kel-tool
// export-sound puts into the WAV file of the same permutation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/audio.h"
#include "editors/sound.h"
#include "platform/alsaaudio.h"
#include "tagstore/tagfile.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, so a missing
// output shows up as a size mismatch rather than a crash.
std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class Playback : public ::testing::Test {
  protected:
    void SetUp() override {
        // One folder per process and test name, so parallel runs and separate tests never share
        // output files; it is emptied first in case an earlier run was killed before TearDown.
        folder = fs::temp_directory_path() /
                 ("kel-audio-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Keeps the caller's ALSA_CONFIG_PATH so TearDown can put it back; an empty saved value
        // means the variable is unset there.
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        if (old)
            savedConfig = old;
    }
    void TearDown() override {
        if (savedConfig.empty())
            unsetenv("ALSA_CONFIG_PATH");
        else
            setenv("ALSA_CONFIG_PATH", savedConfig.c_str(), 1);
        fs::remove_all(folder);
    }
    // Makes ALSA read only this configuration text. Each gets a file of its own: ALSA
    // reloads its configuration only when the file list, a size or a time differs.
    void useAlsaConfig(const std::string& text) {
        // The counter gives every call a new file name, so two configurations never share a path
        // even when their texts are the same length.
        const fs::path config = folder / ("asound" + std::to_string(++configs) + ".conf");
        std::ofstream(config) << text;
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
    // Pumps until playback ends; false when it has not ended within ten seconds.
    static bool pumpToEnd(AudioBackend& audio) {
        // The deadline turns a backend that never finishes into a failure instead of a hung test
        // run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (audio.playing()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Playback advances only through pump(), so the loop ends when playing() turns false.
            audio.pump();
        }
        return true;
    }
    fs::path folder;
    std::string savedConfig;
    int configs = 0;
};

// The sample sounds' tag files and their permutations.
fs::path sampleSound(const char* file) {
    return fs::path(KEL_PROGRAM_DIR) / "local" / "sounds" / file;
}

TEST_F(Playback, FileDeviceReceivesExactlyTheDecodedSamples) {
    const fs::path tool = fs::path(KEL_PROGRAM_DIR) / "kel-tool";
    const fs::path tag = sampleSound("sample hum");
    // Skips instead of failing when the tool or the sample game folder is not built.
    if (!fs::exists(tool) || !fs::exists(tag))
        GTEST_SKIP() << "kel-tool or the sample game folder is not built";
    TagHeader header;
    std::vector<uint8_t> payload;
    std::string error;
    ASSERT_TRUE(readTagFileBytes(tag.string(), header, payload, error)) << error;
    Sound sound;
    ASSERT_TRUE(readSound(payload.data(), payload.size(), sound, error)) << error;
    // At least three permutations, so more than one play goes through the same kind of backend in
    // one test.
    ASSERT_GE(sound.permutations.size(), 3u);
    const fs::path wavs = folder / "wav";
    fs::create_directories(wavs);
    // Paths are wrapped in single quotes for the shell, and the tool's output is discarded; only
    // its exit status is checked.
    const std::string command =
        "'" + tool.string() + "' export-sound '" + tag.string() + "' '" + wavs.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (const SoundPermutation& p : sound.permutations) {
        SCOPED_TRACE(p.name);
        const fs::path raw = folder / (p.name + ".raw");
        // The default device is the file plugin over the null device: nothing is heard, and the
        // raw samples land in this permutation's own file.
        useAlsaConfig("pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" +
                      raw.string() + "\"\n  format \"raw\"\n}\n");
        AlsaAudio audio;
        ASSERT_TRUE(audio.play(p.samples, p.rate(), p.channels, error)) << error;
        ASSERT_TRUE(pumpToEnd(audio));
        EXPECT_TRUE(audio.lastError().empty()) << audio.lastError();
        const std::vector<uint8_t> written = readBytes(raw);
        const std::vector<uint8_t> wav = readBytes(wavs / (p.name + ".wav"));
        // The WAV file must be longer than its kWavHeaderSize-byte header; every byte after the
        // header must equal what ALSA wrote.
        ASSERT_GT(wav.size(), kWavHeaderSize);
        EXPECT_EQ(written.size(), wav.size() - kWavHeaderSize);
        EXPECT_TRUE(written == std::vector<uint8_t>(wav.begin() + kWavHeaderSize, wav.end()));
    }
}

TEST_F(Playback, StopEndsPlaybackAndAnotherPlayReplacesIt) {
    const fs::path raw = folder / "out.raw";
    useAlsaConfig("pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" +
                  raw.string() + "\"\n  format \"raw\"\n}\n");
    AlsaAudio audio;
    std::string error;
    // One second of stereo at 22050 Hz: 44100 samples, all 1000.
    std::vector<int16_t> samples(22050 * 2, 1000);
    ASSERT_TRUE(audio.play(samples, 22050, 2, error)) << error;
    // Stops straight after play, before any pump, so none of the first sound needs to be written.
    audio.stop();
    EXPECT_FALSE(audio.playing());
    audio.pump(); // nothing to do, nothing breaks
    std::vector<int16_t> second = {1, -1, 2, -2};
    ASSERT_TRUE(audio.play(second, 8000, 1, error)) << error;
    ASSERT_TRUE(pumpToEnd(audio));
    const std::vector<uint8_t> written = readBytes(raw);
    // The file holds only the second play, as 16-bit little-endian: 1 is 01 00, -1 is FF FF, 2 is
    // 02 00, -2 is FE FF.
    EXPECT_EQ(written, (std::vector<uint8_t>{1, 0, 0xFF, 0xFF, 2, 0, 0xFE, 0xFF}));
}

TEST_F(Playback, NoDeviceGivesAMessageAndNeverHangs) {
    // A configuration that defines no device at all, so opening the default must fail.
    useAlsaConfig("# no devices at all\n");
    AlsaAudio audio;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(audio.play(std::vector<int16_t>(1000, 7), 22050, 1, error));
    // Failing must be quick: within five seconds, not after a device timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(error.find("No audio device could be opened"), std::string::npos) << error;
    EXPECT_FALSE(audio.playing());
    // Pump and stop after a failed play must do nothing harmful.
    audio.pump();
    audio.stop();
}

TEST_F(Playback, UnplayableFormatsAreRefusedBeforeTheDevice) {
    struct Case {
        uint32_t rate;
        int channels;
        size_t samples;
    };
    // The cases: a zero rate, zero channels, three samples for two channels (not a whole frame),
    // and no samples at all.
    for (const Case& c : {Case{0, 1, 10}, Case{22050, 0, 10}, Case{22050, 2, 3}, Case{22050, 1, 0}}) {
        // A device name that cannot exist; since the error must not be the device message, the
        // format is refused before any device is opened.
        AlsaAudio audio("no-such-device");
        std::string error;
        EXPECT_FALSE(audio.play(std::vector<int16_t>(c.samples), c.rate, c.channels, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("No audio device"), std::string::npos) << error;
    }
}

TEST(ScriptedAudioStandIn, RecordsPlaysAndPlaysOutOverPumps) {
    ScriptedAudio audio;
    setAudioBackend(&audio);
    std::string error;
    // 500 samples at two channels are 250 frames; at 100 frames a pump that takes 100, 100 and 50,
    // so three pumps.
    audio.framesPerPump = 100;
    ASSERT_TRUE(audioBackend()->play(std::vector<int16_t>(500, 3), 11025, 2, error));
    int pumps = 0;
    while (audio.playing()) {
        pumpAudio();
        ++pumps;
    }
    EXPECT_EQ(pumps, 3); // 250 frames at 100 a pump
    ASSERT_EQ(audio.plays.size(), 1u);
    EXPECT_EQ(audio.plays[0].rate, 11025u);
    // failWith makes the next play fail and hands this text back as the error.
    audio.failWith = "No audio device could be opened";
    EXPECT_FALSE(audio.play({1, 2}, 22050, 1, error));
    EXPECT_EQ(error, "No audio device could be opened");
    // Clears the global backend so later tests do not pump this object.
    setAudioBackend(nullptr);
    pumpAudio(); // without a backend, nothing happens
}

} // namespace
} // namespace kel
