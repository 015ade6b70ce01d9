// The 64-byte tag header and single tag files: reading, writing, naming, and the
// subgroup id made from a name.
//
// A tag file is a TagHeader at position 0 followed by the payload. The payload length
// is always the file length minus 64; the header's size field is corrected to that on
// every read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tagstore/fieldlayout.h"
#include "tagstore/readback.h"
#include "tagstore/taggroups.h"

namespace kel {

constexpr uint32_t kTagSignature = makeTagCode("mth2");    // written by Kel
constexpr uint32_t kOldTagSignature = makeTagCode("myth"); // accepted on reading
constexpr size_t kTagHeaderSize = 64;
constexpr size_t kTagNameSize = 32; // NUL-terminated, at most 31 characters

// Native order in memory; big-endian on disk (see kTagHeaderLayout).
struct TagHeader {
    int16_t identifier = 0;       // -1 in every header Kel creates; otherwise preserved
    uint8_t flags = 0;            // preserved
    uint8_t type = 0;             // 0 in every header Kel creates or copies to the local folder
    char name[kTagNameSize] = {}; // NUL-terminated, NUL-padded
    TagGroupCode group = 0;       // four characters
    SubgroupId subgroupId = 0;    // four characters
    int32_t offset = 0;           // payload position: 64 in a tag file, absolute in an archive
    int32_t size = 0;             // payload length in bytes
    uint32_t userData = 0;        // owned by the tag type
    int16_t version = 0;          // payload version, owned by the tag type's codec
    int8_t foundationIndex = 0;   // -1 in every header Kel creates
    int8_t ownerIndex = 0;        // -1 in every header Kel creates
    uint32_t signature = 0;       // "mth2"; "myth" accepted

    // The name up to its first NUL (at most 32 bytes).
    std::string nameString() const;
};

// 64: 1 short; 34 bytes; 5 longs; 1 short; 2 bytes; 1 long.
inline constexpr uint16_t kTagHeaderLayout[] = {64,         1, kFieldShort, 34, kFieldByte, 5,
                                                kFieldLong, 1, kFieldShort, 2,  kFieldByte, 1,
                                                kFieldLong};
static_assert(fieldLayoutValid(kTagHeaderLayout));
static_assert(sizeof(TagHeader) == kTagHeaderSize);
static_assert(offsetof(TagHeader, group) == 36 && offsetof(TagHeader, userData) == 52 &&
              offsetof(TagHeader, signature) == 60);

// 64 raw (big-endian) bytes <-> a native header.
void decodeTagHeader(const uint8_t* raw, TagHeader& out);
void encodeTagHeader(const TagHeader& header, uint8_t* raw);

// 64 bytes through the descriptor; false on a short read or write.
bool readTagHeader(std::FILE* file, TagHeader& out);
bool writeTagHeader(std::FILE* file, const TagHeader& header);

// True when the signature is "myth" or "mth2".
bool checkTagSignature(const TagHeader& header);
// Decodes a raw 64-byte buffer and accepts it when the signature is "myth" or "mth2"
// and its size equals fileLength - 64.
bool validateTagHeaderBuffer(const uint8_t* raw, uint64_t fileLength, TagHeader& out);

// Reads the header of a tag file of the local folder from an open file. Fails when the
// file is shorter than 64 bytes or its signature is wrong (silently), or, when
// expectedGroup is given, when the header's group is another (logged on "Codex" when
// that group is known). A name "tov made this" is replaced by the file name; the size is
// set to the file length - 64. Success leaves the file at byte 64.
bool readLocalTagFile(std::FILE* file, const std::string& fileName,
                      const TagGroupRow* expectedGroup, TagHeader& out);

// The same for a file named by its path, read with plain system calls (indexing).
bool readLocalTagFileAt(const std::string& path, const std::string& fileName,
                        const TagGroupRow* expectedGroup, TagHeader& out);

// The same for a file of an open folder, named relative to it (indexing a whole folder:
// one open, one status and one read per file). Absent: the name is gone or a folder,
// which a listing of files would not show; NotATag: any other failure.
enum class LocalFileRead : uint8_t { Read, NotATag, Absent };
LocalFileRead readLocalTagFileIn(int folder, const std::string& fileName,
                                 const TagGroupRow* expectedGroup, TagHeader& out);
// The same in two steps, for files read by several threads at once: the system calls,
// which log nothing and may run on any thread, then the checks, which may log.
struct LocalFileBytes {
    LocalFileRead read = LocalFileRead::NotATag; // Read: raw and length are set
    uint64_t length = 0;                         // the file's length
    uint8_t raw[kTagHeaderSize];                 // its first 64 bytes
};
LocalFileBytes readLocalTagBytesIn(int folder, const char* fileName);
LocalFileRead finishLocalTagBytes(const LocalFileBytes& bytes, const std::string& fileName,
                                  const TagGroupRow* expectedGroup, TagHeader& out);

// Local tag files are named in UTF-8: the tag's name in the game's character set,
// sanitized (sanitizedTagName), converted through the character map, so that file
// managers and shells show the name the game shows. Folders written by earlier versions
// name their files in the game's own bytes; such a file is still found, listed, opened,
// renamed and deleted by the name it has (the index keeps every file's name as it lies
// in the folder), and a name is taken when a file has it in either form.
std::string tagFileName(const std::string& tagName);
// The file name earlier versions gave the tag: the sanitized name in the game's bytes.
std::string legacyTagFileName(const std::string& tagName);
// The tag name a file name stands for: UTF-8 of characters the game's set holds is
// converted back; any other name (one in the game's own bytes) is taken as it is.
std::string tagNameFromFileName(const std::string& fileName);
// Whether anything in folder (ending in '/') has the tag name's file name, in either form.
bool tagFileNameTaken(const std::string& folder, const std::string& tagName);

// Writes a legal tag name into the header's name field: at most 31 characters, each of
// \ " / | < > * ? : replaced by '_', trailing '.' and ' ' removed (never the first
// character), and "", "." and ".." turned into "_".
void sanitizeTagName(const std::string& text, TagHeader& header);
// The same rules as a string: the only way a file name is made from a tag name.
std::string sanitizedTagName(const std::string& text);

// The id made from a name's words before any collision is stepped over ("big red
// dragon" -> "bird", "gate keeper" -> "gake").
SubgroupId subgroupIdBaseFromName(const std::string& name);
// Fills the header's subgroup id with the first id from subgroupIdBaseFromName upward
// for which isTaken is false. 0xFFFFFFFF is never chosen.
void makeSubgroupIdFromName(TagHeader& header, const std::function<bool(SubgroupId)>& isTaken);

// The header of a tag file Kel writes: identifier -1, type 0, the given group and id,
// foundation and owner index -1, offset 64, size 0, signature "mth2". Flags, name, user
// data and version stay as they are.
void prepareTagFileHeader(TagHeader& header, TagGroupCode group, SubgroupId subgroupId);

// Whole tag files for tools and tests. read: the header (size corrected to the file
// length - 64) and the payload; fails with a message naming the file. write: header and
// payload through a temporary file renamed over the target only when all went well; the
// header is written as given except that offset becomes 64 and size the payload length.
bool readTagFileBytes(const std::string& path, TagHeader& header, std::vector<uint8_t>& payload,
                      std::string& error);
// With a check (tagstore/readback.h), the file is read back and checked before it
// replaces the target; a tag that does not read back as meant is refused with the
// difference in error and the target stays as it was.
bool writeTagFileBytes(const std::string& path, const TagHeader& header,
                       const std::vector<uint8_t>& payload, std::string& error,
                       const TagReadBack& check = {});
// The same reading from bytes already in memory; name is used in the message.
bool parseTagFileBytes(const uint8_t* data, size_t size, const std::string& name, TagHeader& header,
                       std::vector<uint8_t>& payload, std::string& error);

} // namespace kel
