/*
 * Checks the sound tag code: synthetic sine tones are ADPCM-encoded into permutations, written
 * with writeSound and parsed back with readSound, and the decoded samples, WAV sizes, name limits,
 * duration texts and refusals of malformed payloads are compared with expected values. The
 * SoundFiles fixture adds checks against sox: decoding blocks that sox encoded, and reading back
 * the WAV files that exportSoundWavs writes. Those sox parts are skipped when sox is not
 * installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/bytereader.h"
#include "editors/sound.h"
#include "tests/support/command.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

// Samples are interleaved frame by frame with amplitude 12000; channel c plays at (c + 1) times
// hertz, so a stereo tone's second channel is an octave above its first.
std::vector<int16_t> tone(size_t frames, int channels, double hertz, double rate = 22050) {
    std::vector<int16_t> samples(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * channels + c] = int16_t(
                std::lround(12000 * std::sin(2 * M_PI * hertz * (c + 1) * double(f) / rate)));
    return samples;
}

SoundPermutation permutation(const std::string& name, int channels, uint32_t blocks) {
    SoundPermutation p;
    p.name = name;
    p.channels = channels;
    p.blockCount = blocks;
    // blocks counts the blocks of all channels, so frames come from the blocks per channel: with
    // 64 samples a block, 10 stereo blocks give 10 / 2 * 64 = 320 frames. An odd stereo count
    // loses a block to the integer division, while blockCount keeps the number given.
    const size_t frames = blocks / channels * kAdpcmBlockSamples;
    const std::vector<int16_t> samples = tone(frames, channels, 440);
    p.blocks = encodeAdpcm(samples.data(), frames, channels);
    return p;
}

// Serialising and parsing in one step makes every caller exercise both the writer and the reader.
bool readBack(const Sound& sound, Sound& out, std::string& error) {
    const std::vector<uint8_t> payload = writeSound(sound);
    return readSound(payload.data(), payload.size(), out, error);
}

TEST(SoundTag, DecodesMonoAndStereoPermutations) {
    Sound sound;
    sound.permutations = {permutation("mono", 1, 10), permutation("stereo", 2, 10)};
    Sound read;
    std::string error;
    ASSERT_TRUE(readBack(sound, read, error)) << error;
    ASSERT_EQ(read.permutations.size(), 2u);
    const SoundPermutation& mono = read.permutations[0];
    EXPECT_EQ(mono.name, "mono");
    // 10 mono blocks of 64 samples each.
    EXPECT_EQ(mono.samples.size(), 640u);
    const std::vector<uint8_t> wav = makeWav(mono);
    // 640 samples of 2 bytes are 1280 bytes, leaving 44 bytes of header; the RIFF size at offset 4
    // counts everything after the first 8 bytes, 1324 - 8 = 1316.
    EXPECT_EQ(wav.size(), 1324u);
    EXPECT_EQ(loadLe32(&wav[4]), 1316u);
    // The encoder follows the tone closely once its step size has adapted.
    const std::vector<int16_t> expected = tone(640, 1, 440);
    // The first block's 64 samples are skipped while the step size adapts.
    for (size_t i = 64; i < 640; ++i)
        ASSERT_NEAR(mono.samples[i], expected[i], 700) << i;
    const SoundPermutation& stereo = read.permutations[1];
    EXPECT_EQ(stereo.samples.size() / 2, 320u); // 5 frames of 64 sample pairs
    const std::vector<int16_t> expectedStereo = tone(320, 2, 440);
    // 128 interleaved values are the first 64 frames; the tolerance is wider because the second
    // channel plays at 880 Hz.
    for (size_t i = 128; i < 640; ++i)
        ASSERT_NEAR(stereo.samples[i], expectedStereo[i], 1500) << i;
}

// Random bytes after a fixed header make two blocks that differ only in the step index; the fixed
// seed keeps the test repeatable.
TEST(SoundTag, StepIndexAbove88ReadsAs88) {
    uint8_t block[kAdpcmBlockSize], clamped[kAdpcmBlockSize];
    std::mt19937 random(3);
    for (uint8_t& b : block)
        b = uint8_t(random());
    std::memcpy(clamped, block, sizeof block);
    // The high bit is set in both blocks, so only the low seven bits differ: 127 against 88.
    block[0] = 0x12, block[1] = 0x80 | 0x7F; // index 127
    clamped[0] = 0x12, clamped[1] = 0x80 | 88;
    int16_t a[64], b[64];
    decodeAdpcmBlock(block, a, 1);
    decodeAdpcmBlock(clamped, b, 1);
    // Equal output means an index above 88 decodes as 88.
    EXPECT_EQ(std::vector<int16_t>(a, a + 64), std::vector<int16_t>(b, b + 64));
}

TEST(SoundTag, BlocklessRecordsAreNotCheckedAndMalformedOnesFail) {
    Sound sound;
    // The second record has no blocks and a format the reader refuses elsewhere (7 channels, 8
    // bits, flags 0); it must still read, with no samples.
    sound.permutations = {permutation("a", 1, 2), permutation("empty", 1, 0)};
    sound.permutations[1].channels = 7;
    sound.permutations[1].bitsPerSample = 8;
    sound.permutations[1].flags = 0;
    Sound read;
    std::string error;
    ASSERT_TRUE(readBack(sound, read, error)) << error;
    EXPECT_TRUE(read.permutations[1].samples.empty());

    const std::vector<uint8_t> good = writeSound(sound);
    // The big-endian word at offset 20 gives where the permutation records start. The cases below
    // patch a record's fields at records + 0, 4, 8 and 16, the count at 36 and the names offset at
    // 40.
    const size_t records = loadBe32(&good[20]);
    // Each case starts from a fresh copy of the good payload with one change applied.
    auto with = [&](auto change) {
        std::vector<uint8_t> p = good;
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        const char* message;
    } cases[] = {
        {"empty", {}, "truncated"},
        {"8 bits", with([&](auto& p) { storeBe16(&p[records + 4], 8); }), "16-bit"},
        {"3 channels", with([&](auto& p) { storeBe16(&p[records + 8], 3); }), "16-bit"},
        {"not compressed", with([&](auto& p) { storeBe32(&p[records], 0); }), "16-bit"},
        {"stereo with 3 blocks", with([&](auto& p) {
             // Two channels with 3 blocks cannot be split into pairs of blocks, one block for each
             // channel.
             storeBe16(&p[records + 8], 2);
             storeBe32(&p[records + 16], 3);
         }),
         "odd block count"},
        {"huge count", with([](auto& p) { storeBe32(&p[36], 0x10000000); }), "truncated"},
        {"count past the names", with([](auto& p) { storeBe32(&p[36], 3); }), "truncated"},
        {"records past the end", with([](auto& p) { storeBe32(&p[20], 0xFFFFFFF0); }), "truncated"},
        {"names past the end", with([](auto& p) { storeBe32(&p[40], uint32_t(p.size())); }),
         "truncated"},
        {"blocks past the end", with([&](auto& p) { storeBe32(&p[records + 16], 0x7FFFFFFF); }),
         "truncated"},
        {"last block cut", std::vector<uint8_t>(good.begin(), good.end() - 1), "truncated"},
    };
    // Each malformed payload must fail, and its error must contain the expected words.
    for (const Case& c : cases) {
        Sound s;
        std::string e;
        EXPECT_FALSE(readSound(c.payload.data(), c.payload.size(), s, e)) << c.name;
        EXPECT_NE(e.find(c.message), std::string::npos) << c.name << ": " << e;
    }
}

TEST(SoundTag, NamesStopAtTheFirstZeroAndHoldAtMost25Bytes) {
    Sound sound;
    // A 30-character name and an empty name, both blockless.
    sound.permutations = {permutation(std::string(30, 'n'), 1, 0), permutation("", 1, 0)};
    std::vector<uint8_t> payload = writeSound(sound);
    payload[64 + 32 + 6 + 3] = 0; // a zero inside the second name record
    // The bytes after the zero are ignored, so only "abc" is read as the name.
    std::memcpy(&payload[64 + 32 + 6], "abc\0def", 7);
    Sound read;
    std::string error;
    ASSERT_TRUE(readSound(payload.data(), payload.size(), read, error)) << error;
    // A name longer than 25 bytes is cut to 25.
    EXPECT_EQ(read.permutations[0].name, std::string(25, 'n'));
    EXPECT_EQ(read.permutations[1].name, "abc");
}

TEST(SoundTag, DurationsAndFormatTexts) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; under an hour only minutes and seconds are
    // shown.
    EXPECT_EQ(formatSoundDuration(3725), "01:02:05");
    EXPECT_EQ(formatSoundDuration(65), "01:05");
    EXPECT_EQ(formatSoundDuration(0), "00:00");
    SoundPermutation p;
    p.channels = 2;
    // rateFixed is 16.16 fixed point, so the rate in hertz is its high 16 bits.
    p.rateFixed = 22050u << 16;
    p.blockCount = 22050 * 2 * 65 / 64;
    EXPECT_EQ(p.durationSeconds(), 64u); // integer divisions in order: 2910600/2/22050
    p.rateFixed = 0xAC440000;            // 44100 Hz reads unsigned
    // 0xAC44 is 44100; with the top bit set, reading the word as signed would give a negative
    // rate.
    EXPECT_EQ(p.rate(), 44100u);
    p.channels = 0;
    // No channels gives a duration of 0 rather than a division by zero.
    EXPECT_EQ(p.durationSeconds(), 0u);
    EXPECT_EQ(formatSoundDuration(p.durationSeconds()), "00:00");
    p.channels = 2;
    p.rateFixed = 0x0000FFFF; // below one hertz: the rate reads 0
    EXPECT_EQ(p.durationSeconds(), 0u);
    EXPECT_EQ(formatSoundDuration(p.durationSeconds()), "00:00");
    EXPECT_EQ(formatSoundChannels(1), "1 (mono)");
    EXPECT_EQ(formatSoundChannels(2), "2 (stereo)");
    // Counts other than 1 and 2 get no label.
    EXPECT_EQ(formatSoundChannels(5), "5");
}

// The fixture makes a temporary folder with an empty out subfolder for exported files.
class SoundFiles : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(folder / "out"); }
    static bool haveSox() { return test::haveCommand("sox"); }
    test::TempFolder temp{"sound"};
    fs::path folder = temp.path();
};

// sox (through libsndfile) writes IMA ADPCM as AIFF-C "ima4", whose 34-byte packets have
// the same layout as a sound tag's blocks, interleaved by channel the same way.
TEST_F(SoundFiles, DecodingEqualsSoxOnBlocksSoxEncoded) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    for (int channels : {1, 2}) {
        const fs::path aiff = folder / ("tone" + std::to_string(channels) + ".aiff");
        const fs::path raw = folder / "sox.raw";
        // sox synthesises half a second of two sines (a sweep from 300 to 2000 Hz, and 90 Hz) at
        // 22050 Hz and writes it as IMA ADPCM through libsndfile; its messages go to /dev/null.
        const std::string synth = "sox -n -r 22050 -c " + std::to_string(channels) +
                                  " -b 16 -t sndfile -e ima-adpcm '" + aiff.string() +
                                  "' synth 0.5 sine 300-2000 sine 90 2>/dev/null";
        ASSERT_EQ(test::runCommand(synth).status, 0) << synth;
        // sox then decodes the same file to raw signed 16-bit little-endian samples, the reference
        // for the comparison.
        const std::string decode = "sox -t sndfile '" + aiff.string() +
                                   "' -t raw -e signed -b 16 -L '" + raw.string() + "'";
        ASSERT_EQ(test::runCommand(decode).status, 0) << decode;

        const std::vector<uint8_t> file = test::readFileBytes(aiff);
        std::vector<uint8_t> blocks;
        // AIFF chunks follow the 12-byte FORM header; each has a 4-byte id and a big-endian length
        // and is padded to an even size. SSND's samples start after its own 8-byte offset and
        // block size fields, hence at + 16.
        for (size_t at = 12; at + 8 <= file.size();) {
            const uint32_t length = loadBe32(&file[at + 4]);
            if (!std::memcmp(&file[at], "SSND", 4))
                blocks.assign(file.begin() + at + 16, file.begin() + at + 8 + length);
            at += 8 + length + (length & 1);
        }
        ASSERT_FALSE(blocks.empty());
        // The sound data must hold whole blocks for every channel.
        ASSERT_EQ(blocks.size() % (kAdpcmBlockSize * channels), 0u);
        Sound sound;
        SoundPermutation p;
        p.channels = channels;
        // blockCount counts the blocks of all channels together, as permutation() does.
        p.blockCount = uint32_t(blocks.size() / kAdpcmBlockSize);
        p.blocks = blocks;
        sound.permutations = {p};
        Sound read;
        std::string error;
        ASSERT_TRUE(readBack(sound, read, error)) << error;

        const std::vector<uint8_t> soxBytes = test::readFileBytes(raw);
        const std::vector<int16_t>& ours = read.permutations[0].samples;
        ASSERT_EQ(soxBytes.size(), ours.size() * 2) << channels;
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], int16_t(soxBytes[2 * i] | soxBytes[2 * i + 1] << 8))
                << "channels " << channels << " sample " << i;
    }
}

TEST_F(SoundFiles, ExportedWavsAreReadBySoxWithTheirSamples) {
    Sound sound;
    // Two permutations share the name "boom", one holds path characters, and one is empty and
    // blockless.
    sound.permutations = {permutation("boom", 1, 8), permutation("boom", 2, 6),
                          permutation("../escape", 1, 2), permutation("", 1, 0)};
    sound.permutations[1].rateFixed = 44100u << 16;
    sound.permutations[3].channels = 0; // blockless record with no usable format
    Sound read;
    std::string error;
    ASSERT_TRUE(readBack(sound, read, error)) << error;
    std::vector<std::string> failed;
    const std::vector<std::string> written =
        exportSoundWavs(read, {0, 1, 2, 3}, (folder / "out").string(), &failed);
    // No file may fail; clashing or unusable names are rewritten instead: the second "boom"
    // becomes "boom 2", each of '.', '.' and '/' becomes '_', and the empty name becomes "_".
    EXPECT_TRUE(failed.empty());
    const std::string out = (folder / "out").string() + "/";
    EXPECT_EQ(written, (std::vector<std::string>{out + "boom.wav", out + "boom 2.wav",
                                                 out + "___escape.wav", out + "_.wav"}));
    // Nothing lands outside out, so "../escape" did not climb out of it.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == "out") << entry.path();
    // The blockless record with 0 channels still gets a file, holding only the WAV header.
    EXPECT_EQ(fs::file_size(out + "_.wav"), kWavHeaderSize);

    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    // soxi -s reports samples per channel, hence the division by the channel count below.
    const int expectedChannels[] = {1, 2, 1, 1};
    const int expectedRate[] = {22050, 44100, 22050, 22050};
    for (size_t i = 0; i < written.size(); ++i) {
        const std::string info = test::runCommand("soxi -c '" + written[i] + "'; soxi -r '" +
                                                  written[i] + "'; soxi -s '" + written[i] + "'")
                                     .output;
        const std::string expected =
            std::to_string(expectedChannels[i]) + "\n" + std::to_string(expectedRate[i]) + "\n" +
            std::to_string(read.permutations[i].samples.size() / expectedChannels[i]) + "\n";
        EXPECT_EQ(info, expected) << written[i];
        const std::string raw = (folder / "back.raw").string();
        ASSERT_EQ(
            test::runCommand("sox '" + written[i] + "' -t raw -e signed -b 16 -L '" + raw + "'")
                .status,
            0)
            << written[i];
        const std::vector<uint8_t> back = test::readFileBytes(raw);
        const std::vector<uint8_t> wav = makeWav(read.permutations[i]);
        // The samples sox reads must equal the data section of our own WAV, the bytes after
        // kWavHeaderSize.
        EXPECT_EQ(back, std::vector<uint8_t>(wav.begin() + kWavHeaderSize, wav.end()))
            << written[i];
    }
}

} // namespace
} // namespace kel
