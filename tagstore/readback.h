// Checking a save before it replaces anything. A tag Kel writes goes to a temporary file
// beside its target; before that file is renamed over the target, its bytes are read back
// from the file with the reader that opening the tag uses (readLocalTagFile for the
// header, the tag kind's own decoder for the payload) and compared with what was meant to
// be written. Only a tag that reads back as meant replaces the old file; otherwise the
// temporary file is deleted and the save is refused with the difference in words.
//
// The comparison is the tag kind's: it decodes the payload and compares the decoded tag
// with the model that was written, in the form the writer keeps it (names cut to their
// field, values the writer recomputes), not merely the bytes or the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kel {

struct TagHeader;

// Compares a tag read back with what was meant to be written. header is the header read
// back (size = the payload's length; user data and version as they will be committed).
// Returns "" when the tag reads back as meant, else the first difference in words
// ("bitmap 12 'walk 3': width 5000 read back as 256"), or why it could not be read.
using TagReadBack =
    std::function<std::string(const TagHeader& header, const uint8_t* payload, size_t size)>;

// The check for a tag copied as stored bytes, whose payload Kel does not decode: the
// payload must read back byte for byte. payload must outlive the check.
TagReadBack payloadBytesReadBack(const std::vector<uint8_t>& payload);

// Reads the whole tag file being written back from the start of file (flushed first) and
// runs check over it: "" when it reads back as meant, else what differed. file is left
// at an unspecified position.
std::string readBackTagFile(std::FILE* file, const std::string& fileName, const TagReadBack& check);

// The reason of a save refused by its read-back: "'name': it would not read back as it was
// written (difference); its file was left as it was".
std::string readBackRefusal(const std::string& tagName, const std::string& difference);

// A writer fault planted for tests, to show that the read-back catches it. Honoured only
// while KEL_TEST_TRACE is set (the test trace of the program's own tests): then
// KEL_TEST_CORRUPT_SAVE=N inverts every bit of payload byte N (the last byte when the
// payload is shorter) of each tag file written, after it was written and before it is
// read back. payloadStart: where the payload begins (an archive's first tag's payload).
// Returns true when a byte was changed.
bool plantTestSaveFault(std::FILE* file, uint64_t payloadStart = 64);

// A hash of bytes, for comparing stored bytes copied as they are with what reads back,
// without keeping them: a change within any one 8-byte word always changes it. Chained
// over pieces: pass the previous value as seed (pieces of whole words hash as one).
constexpr uint64_t kByteHashSeed = 0xcbf29ce484222325ull;
uint64_t hashBytes(const uint8_t* data, size_t size, uint64_t seed = kByteHashSeed);

} // namespace kel
