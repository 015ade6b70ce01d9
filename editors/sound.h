// Sound tags ("soun"): permutations of IMA ADPCM compressed samples, their decoding,
// durations, and WAV export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tagstore/fieldlayout.h"

namespace kel {

constexpr size_t kSoundHeaderSize = 64;
constexpr size_t kSoundRecordSize = 32; // name records and permutation records
constexpr size_t kAdpcmBlockSize = 34;  // 2-byte header and 32 bytes of codes
constexpr size_t kAdpcmBlockSamples = 64;
constexpr uint32_t kPermutationCompressed = 1; // flags bit 0: IMA ADPCM
constexpr size_t kPermutationNameSize = 25;
constexpr size_t kWavHeaderSize = 44;

// Native order after decodeRecords.
struct SoundHeaderRecord {
    uint32_t flags;
    uint16_t unused4[8];
    uint32_t permutationOffset; // R
    uint32_t unused24[2];
    uint16_t unused32;
    uint16_t zero34;
    uint32_t permutationCount; // P
    uint32_t nameOffset;       // N
    uint32_t unused44;
    uint8_t zero48[16];
};
inline constexpr uint16_t kSoundHeaderLayout[] = {64,         1, kFieldLong,  8, kFieldShort, 3,
                                                  kFieldLong, 2, kFieldShort, 3, kFieldLong,  16,
                                                  kFieldByte};
static_assert(fieldLayoutValid(kSoundHeaderLayout));
static_assert(sizeof(SoundHeaderRecord) == kSoundHeaderSize);

struct SoundNameRecord {
    uint16_t unused0[2];
    uint16_t zero4;
    char name[kPermutationNameSize]; // up to the first zero
    uint8_t zero31;
};
inline constexpr uint16_t kSoundNameLayout[] = {32, 3, kFieldShort, 26, kFieldByte};
static_assert(fieldLayoutValid(kSoundNameLayout));
static_assert(sizeof(SoundNameRecord) == kSoundRecordSize);

struct SoundPermutationRecord {
    uint32_t flags;        // bit 0: IMA ADPCM compressed
    int16_t bitsPerSample; // 16
    int16_t unused6;
    int16_t channels; // 1 or 2
    int16_t zero10;
    uint32_t rate;   // 16.16 fixed point hertz
    uint32_t blocks; // B, compressed blocks over all channels
    uint32_t unused20[2];
    uint32_t zero28; // holds the decoded samples in the game's memory
};
inline constexpr uint16_t kSoundPermutationLayout[] = {32,          1, kFieldLong, 4,
                                                       kFieldShort, 5, kFieldLong};
static_assert(fieldLayoutValid(kSoundPermutationLayout));
static_assert(sizeof(SoundPermutationRecord) == kSoundRecordSize);

struct SoundPermutation {
    std::string name; // at most 25 bytes
    uint32_t flags = kPermutationCompressed;
    int bitsPerSample = 16;
    int channels = 1;
    uint32_t rateFixed = 22050u << 16;
    uint32_t blockCount = 0;
    std::vector<uint8_t> blocks;  // blockCount x 34 bytes, frames of one block per channel
    std::vector<int16_t> samples; // blockCount x 64, channels interleaved

    // Hertz: the upper 16 bits of the 16.16 rate, read unsigned (so up to 65535 Hz).
    uint32_t rate() const { return rateFixed >> 16; }
    // Whole seconds: (B x 64) / channels / rate; 0 when channels or rate is 0.
    uint64_t durationSeconds() const;
};

struct Sound {
    uint32_t flags = 0;
    std::vector<SoundPermutation> permutations;
};

// Reads a soun payload and decodes every permutation with blocks. The permutation count,
// the record and name offsets and every block count are checked against the payload;
// a permutation with blocks must be 16-bit, mono or stereo, compressed, and a stereo one
// must have an even block count. Fails with a message in error.
bool readSound(const uint8_t* data, size_t size, Sound& out, std::string& error);
// A payload of the permutations' names, formats and blocks (samples are not used).
std::vector<uint8_t> writeSound(const Sound& sound);

// Decodes one 34-byte block into 64 samples written `stride` apart. A step index above
// 88 is taken as 88.
void decodeAdpcmBlock(const uint8_t* block, int16_t* out, size_t stride);
// Encodes interleaved samples into frames of blocks (the last frame padded with
// silence); each channel's state carries from block to block as a decoder sees it.
std::vector<uint8_t> encodeAdpcm(const int16_t* samples, size_t frames, int channels);

// "%02d:%02d" with minutes and seconds, or "%02d:%02d:%02d" from one hour on.
std::string formatSoundDuration(uint64_t seconds);
// "1 (mono)", "2 (stereo)", or the number.
std::string formatSoundChannels(int channels);

// The 44-byte header and the samples of a permutation as a PCM WAV file. A permutation
// without samples still gives a valid file: the header and an empty data chunk (mono,
// 16-bit, and 22050 Hz when its own format is unusable). Empty when the samples do not fit
// the 32-bit RIFF sizes.
std::vector<uint8_t> makeWav(const SoundPermutation& permutation);

// Writes one WAV file per chosen permutation (indexes into sound.permutations, in that
// order) into folder. File names are the permutation names made safe (no separators or
// reserved characters, never "." or ".."), so every file stays inside the folder; a name
// already used in this export gets " 2", " 3", ... appended, so no permutation is lost.
// Files that cannot be written are skipped. Returns the paths written; failed gets the
// paths that could not be.
std::vector<std::string> exportSoundWavs(const Sound& sound, const std::vector<size_t>& which,
                                         const std::string& folder,
                                         std::vector<std::string>* failed = nullptr);

} // namespace kel
