/*
 * Reads and writes sound tag payloads, decodes and encodes their IMA ADPCM blocks, and exports
 * permutations as PCM WAV files. readSound checks every offset and length against the payload,
 * keeps each permutation's raw blocks and decodes them into interleaved samples. writeSound lays
 * out a header, name records, permutation records and then the raw blocks, which is the layout
 * readSound expects. AdpcmState::step is the single decoding step that both the block decoder and
 * the encoder use.
 */
#include "editors/sound.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "base/bytereader.h"
#include "base/fileutil.h"
#include "base/wording.h"
#include "tagstore/tagfile.h"

namespace kel {

namespace {

// Step sizes indexed by AdpcmState::index, from 0 to kMaxStepIndex.
constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Change to the step index for each 4-bit code; codes 8 to 15 repeat 0 to 7 because bit 3 only
// carries the sign.
constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kMaxStepIndex = 88;
constexpr uint32_t kFallbackRate = 22050;

// Decoder state for one channel. The encoder runs the same step on its chosen codes so its
// prediction stays equal to the decoder's.
struct AdpcmState {
    int predictor = 0;
    int index = 0;

    // Applies one 4-bit code; returns the new sample.
    int16_t step(int code) {
        // diff is step/8 plus step, step/2 and step/4 for code bits 2, 1 and 0. For example, step
        // 16 with code 5 gives 2 + 16 + 4 = 22.
        const int step = kStepTable[index];
        int diff = step >> 3;
        if (code & 4)
            diff += step;
        if (code & 2)
            diff += step >> 1;
        if (code & 1)
            diff += step >> 2;
        // Bit 3 subtracts diff, and the clamp keeps the predictor within int16 range.
        predictor = std::clamp(code & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        // The clamp keeps the next kStepTable lookup in bounds.
        index = std::clamp(index + kIndexTable[code], 0, kMaxStepIndex);
        return int16_t(predictor);
    }
};

bool failWith(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

} // namespace

uint64_t SoundPermutation::durationSeconds() const {
    if (channels <= 0 || rate() == 0)
        return 0;
    // blockCount counts blocks over all channels, so it is divided by channels. For example, 690
    // mono blocks at 22050 Hz give 44160 samples, which is 2 whole seconds.
    return uint64_t(blockCount) * kAdpcmBlockSamples / uint64_t(channels) / rate();
}

void decodeAdpcmBlock(const uint8_t* block, int16_t* out, size_t stride) {
    // The top 9 bits of the header hold the predictor and the low 7 bits the step index. Seven
    // bits can reach 127, so the index is capped at 88.
    const uint16_t header = loadBe16(block);
    AdpcmState state;
    // The int16_t cast keeps the sign: a header of 0xFF80 gives -128.
    state.predictor = int16_t(header & 0xFF80);
    state.index = std::min(header & 0x7F, kMaxStepIndex);
    // Each of the 32 bytes holds two codes, low nibble first, giving 64 samples per block.
    for (size_t i = 0; i < 32; ++i) {
        const uint8_t codes = block[2 + i];
        out[(2 * i) * stride] = state.step(codes & 15);
        out[(2 * i + 1) * stride] = state.step(codes >> 4);
    }
}

std::vector<uint8_t> encodeAdpcm(const int16_t* samples, size_t frames, int channels) {
    // Rounds up to whole blocks: 100 frames give 2 block frames, and frames 100 to 127 are coded
    // as 0.
    const size_t blockFrames = (frames + kAdpcmBlockSamples - 1) / kAdpcmBlockSamples;
    std::vector<uint8_t> out;
    out.reserve(blockFrames * channels * kAdpcmBlockSize);
    std::vector<AdpcmState> states(size_t(std::max(channels, 1)));
    // Each block frame writes one block per channel in channel order, the order in which readSound
    // assigns block b to channel b % channels.
    for (size_t f = 0; f < blockFrames; ++f)
        for (int c = 0; c < channels; ++c) {
            AdpcmState& state = states[c];
            // The header keeps only the upper 9 bits of the predictor: start from what the
            // decoder will see.
            state.predictor = int16_t(state.predictor & 0xFF80);
            // The index always fits the 7 low bits because step clamps it to 88.
            const uint16_t header = uint16_t((state.predictor & 0xFF80) | state.index);
            appendBe16(out, header);
            uint8_t codes[kAdpcmBlockSamples];
            for (size_t s = 0; s < kAdpcmBlockSamples; ++s) {
                const size_t frame = f * kAdpcmBlockSamples + s;
                const int sample = frame < frames ? samples[frame * channels + c] : 0;
                // The code is picked greedily against step, step/2 and step/4. For example, with
                // step 16 and a difference of +21: 21 >= 16 sets bit 2 and leaves 5; 5 < 8 leaves
                // bit 1 clear; 5 >= 4 sets bit 0, so the code is 5.
                int diff = sample - state.predictor;
                int code = 0;
                if (diff < 0) {
                    code = 8;
                    diff = -diff;
                }
                int step = kStepTable[state.index];
                if (diff >= step) {
                    code |= 4;
                    diff -= step;
                }
                step >>= 1;
                if (diff >= step) {
                    code |= 2;
                    diff -= step;
                }
                step >>= 1;
                if (diff >= step)
                    code |= 1;
                // The state is advanced with the decoder's own arithmetic, so the rounding error
                // of each code is carried into the next prediction.
                state.step(code);
                codes[s] = uint8_t(code);
            }
            for (size_t i = 0; i < 32; ++i)
                out.push_back(uint8_t(codes[2 * i] | codes[2 * i + 1] << 4));
        }
    return out;
}

bool readSound(const uint8_t* data, size_t size, Sound& out, std::string& error) {
    if (size < kSoundHeaderSize)
        return failWith(error, "truncated sound: the 64-byte header is missing");
    const ByteReader payload(data, size);
    SoundHeaderRecord header;
    // decodeRecords runs only after the size check, because the header layout reads all 64 bytes.
    decodeRecords(kSoundHeaderLayout, data, &header);
    const uint64_t count = header.permutationCount;
    // The 32-bit count is widened before multiplying, so the record length cannot overflow.
    const uint64_t recordsLength = count * kSoundRecordSize;
    // A falsy result from sub means the range does not fit the payload, and it is reported as
    // truncation.
    const auto records = payload.sub(header.permutationOffset, recordsLength);
    if (!records)
        return failWith(error, "truncated sound: " +
                                   countText(count, "permutation record", "permutation records") +
                                   " at offset " + std::to_string(header.permutationOffset) +
                                   (count == 1 ? " passes" : " pass") + " the end of the " +
                                   std::to_string(size) + "-byte payload");
    std::optional<ByteReader> names;
    // Name records are checked only when there are permutations, so an empty sound may carry any
    // name offset.
    if (count != 0) {
        names = payload.sub(header.nameOffset, recordsLength);
        if (!names)
            return failWith(error,
                            "truncated sound: " + countText(count, "name record", "name records") +
                                " at offset " + std::to_string(header.nameOffset) +
                                (count == 1 ? " passes" : " pass") + " the end of the payload");
    }

    Sound sound;
    sound.flags = header.flags;
    sound.permutations.resize(size_t(count));
    // The sample data of each permutation follows the records, in record order.
    uint64_t dataAt = uint64_t(header.permutationOffset) + recordsLength;
    for (size_t i = 0; i < count; ++i) {
        SoundNameRecord nameRecord;
        decodeRecords(kSoundNameLayout, names->data() + i * kSoundRecordSize, &nameRecord);
        SoundPermutationRecord record;
        decodeRecords(kSoundPermutationLayout, records->data() + i * kSoundRecordSize, &record);
        SoundPermutation& p = sound.permutations[i];
        p.name.assign(nameRecord.name, strnlen(nameRecord.name, kPermutationNameSize));
        p.flags = record.flags;
        p.bitsPerSample = record.bitsPerSample;
        p.channels = record.channels;
        p.rateFixed = record.rate;
        p.blockCount = record.blocks;
        // A permutation with no blocks keeps its format fields unchecked and consumes no sample
        // data.
        if (record.blocks == 0)
            continue;
        const std::string which = "permutation " + std::to_string(i) + " ('" + p.name + "')";
        if ((record.channels != 1 && record.channels != 2) || record.bitsPerSample != 16 ||
            !(record.flags & kPermutationCompressed))
            return failWith(
                error, "corrupt sound: " + which +
                           " is not 16-bit mono or stereo "
                           "IMA ADPCM (" +
                           countText(uint64_t(int64_t(record.bitsPerSample)), "bit", "bits") +
                           ", " +
                           countText(uint64_t(int64_t(record.channels)), "channel", "channels") +
                           ", flags " + std::to_string(record.flags) + ")");
        // This can fail only for stereo: the block count must split evenly into one block per
        // channel per frame.
        if (record.blocks % uint32_t(record.channels) != 0)
            return failWith(error, "corrupt sound: " + which +
                                       " is stereo with an odd block "
                                       "count (" +
                                       std::to_string(record.blocks) + ")");
        const uint64_t length = uint64_t(record.blocks) * kAdpcmBlockSize;
        const auto blocks = payload.sub(dataAt, length);
        if (!blocks)
            return failWith(error, "truncated sound: the " +
                                       countText(record.blocks, "block", "blocks") + " of " +
                                       which + (record.blocks == 1 ? " passes" : " pass") +
                                       " the end of the payload");
        dataAt += length;
        // The raw blocks are kept so writeSound can write them back without re-encoding.
        p.blocks.assign(blocks->data(), blocks->data() + length);
        p.samples.resize(size_t(record.blocks) * kAdpcmBlockSamples);
        const size_t channels = size_t(record.channels);
        for (size_t b = 0; b < record.blocks; ++b) {
            // For stereo, block 5 is frame 2, channel 1: its samples start at index 2 × 64 × 2 + 1
            // = 257 and are written 2 apart.
            const size_t frame = b / channels, channel = b % channels;
            decodeAdpcmBlock(blocks->data() + b * kAdpcmBlockSize,
                             p.samples.data() + frame * kAdpcmBlockSamples * channels + channel,
                             channels);
        }
    }
    out = std::move(sound);
    return true;
}

std::vector<uint8_t> writeSound(const Sound& sound) {
    const size_t count = sound.permutations.size();
    // The header and both record tables are zeroed up front; the blocks are appended after them.
    std::vector<uint8_t> out(kSoundHeaderSize + 2 * count * kSoundRecordSize, 0);
    SoundHeaderRecord header = {};
    header.flags = sound.flags;
    header.nameOffset = kSoundHeaderSize;
    // With 2 permutations the names sit at 64, the permutation records at 128, and the blocks
    // start at 192, just where readSound looks.
    header.permutationOffset = uint32_t(kSoundHeaderSize + count * kSoundRecordSize);
    header.permutationCount = uint32_t(count);
    encodeRecords(kSoundHeaderLayout, &header, out.data());
    for (size_t i = 0; i < count; ++i) {
        const SoundPermutation& p = sound.permutations[i];
        SoundNameRecord name = {};
        // Names longer than 25 bytes are cut. A 25-byte name has no terminating zero, which
        // readSound's strnlen bound allows for.
        std::memcpy(name.name, p.name.data(), std::min(p.name.size(), kPermutationNameSize));
        encodeRecords(kSoundNameLayout, &name,
                      out.data() + kSoundHeaderSize + i * kSoundRecordSize);
        SoundPermutationRecord record = {};
        record.flags = p.flags;
        record.bitsPerSample = int16_t(p.bitsPerSample);
        record.channels = int16_t(p.channels);
        record.rate = p.rateFixed;
        record.blocks = p.blockCount;
        encodeRecords(kSoundPermutationLayout, &record,
                      out.data() + header.permutationOffset + i * kSoundRecordSize);
    }
    for (const SoundPermutation& p : sound.permutations)
        out.insert(out.end(), p.blocks.begin(), p.blocks.end());
    return out;
}

std::string formatSoundDuration(uint64_t seconds) {
    char text[64];
    // 3725 seconds gives "01:02:05" and 125 gives "02:05". Minutes are taken mod 60 in both
    // branches.
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu",
                      (unsigned long long)(seconds / 3600), (unsigned long long)(seconds / 60 % 60),
                      (unsigned long long)(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%02llu:%02llu", (unsigned long long)(seconds / 60 % 60),
                      (unsigned long long)(seconds % 60));
    return text;
}

std::string formatSoundChannels(int channels) {
    if (channels == 1)
        return "1 (mono)";
    if (channels == 2)
        return "2 (stereo)";
    return std::to_string(channels);
}

std::vector<uint8_t> makeWav(const SoundPermutation& p) {
    // When the format is unusable, the header says mono at 22050 Hz, and the samples are still
    // written as they are.
    const bool usable =
        (p.channels == 1 || p.channels == 2) && p.bitsPerSample == 16 && p.rate() != 0;
    const uint32_t channels = usable ? uint32_t(p.channels) : 1;
    const uint32_t rate = usable ? p.rate() : kFallbackRate;
    const uint32_t bits = 16;
    // The RIFF sizes are 32-bit: a sound too long for them gets no file.
    if (uint64_t(p.samples.size()) * 2 > 0xFFFFFFFFull - 36)
        return {};
    const uint32_t dataSize = uint32_t(p.samples.size() * 2);
    std::vector<uint8_t> out(kWavHeaderSize + dataSize);
    uint8_t* h = out.data();
    std::memcpy(h, "RIFF", 4);
    storeLe32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    storeLe32(h + 16, 16);
    storeLe16(h + 20, 1); // PCM
    storeLe16(h + 22, uint16_t(channels));
    storeLe32(h + 24, rate);
    // Byte rate: for example, 22050 Hz stereo gives 22050 × 2 × 2 = 88200.
    storeLe32(h + 28, rate * (bits / 8) * channels);
    storeLe16(h + 32, uint16_t((bits / 8) * channels));
    storeLe16(h + 34, uint16_t(bits));
    std::memcpy(h + 36, "data", 4);
    storeLe32(h + 40, dataSize);
    // The samples are already interleaved by channel, so they are written in order as
    // little-endian 16-bit values.
    for (size_t i = 0; i < p.samples.size(); ++i)
        storeLe16(h + kWavHeaderSize + 2 * i, uint16_t(p.samples[i]));
    return out;
}

std::vector<std::string> exportSoundWavs(const Sound& sound, const std::vector<size_t>& which,
                                         const std::string& folder,
                                         std::vector<std::string>* failed) {
    const std::string base = normaliseFolderPath(folder);
    std::set<std::string> used;
    std::vector<std::string> written;
    for (size_t index : which) {
        // Out-of-range indexes are skipped and appear in neither list.
        if (index >= sound.permutations.size())
            continue;
        const SoundPermutation& p = sound.permutations[index];
        // used gathers the stems already chosen in this export, so later duplicates get their
        // suffix.
        const std::string name = uniqueExportStem(p.name, used, {".wav"});
        const std::string path = base + name + ".wav";
        const std::vector<uint8_t> bytes = makeWav(p);
        // An empty result from makeWav (too long for RIFF) counts as a failure, as does a short
        // fwrite.
        const bool ok = !bytes.empty() && replaceFileAtomically(path, [&](std::FILE* f) {
            return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        });
        if (ok)
            written.push_back(path);
        else if (failed)
            failed->push_back(path);
    }
    return written;
}

} // namespace kel
