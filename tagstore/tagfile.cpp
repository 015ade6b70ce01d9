/*
 * Reads, checks and writes tag files, which are a fixed big-endian header followed by the payload.
 * decodeTagHeader and encodeTagHeader convert the header. readLocalTagFile, the byte readers
 * readLocalTagBytesIn and finishLocalTagBytes, and parseTagFileBytes all end in finishLocalHeader,
 * which checks the signature and group and sets the header's size from the file's length. The name
 * helpers turn tag names into file names and subgroup ids. writeTagFileBytes writes a temporary
 * file beside the target, can read it back through readBackTagFile and a TagReadBack check, and
 * only then moves it over the target.
 */
#include "tagstore/tagfile.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/bytereader.h"
#include "base/charmap.h"
#include "base/fileutil.h"
#include "base/log.h"
#include "base/safefile.h"

namespace kel {

// The name field need not end in a zero byte, so kTagNameSize limits its length.
std::string TagHeader::nameString() const {
    return std::string(name, strnlen(name, kTagNameSize));
}

// Indexing decodes one header per stored copy, so the fixed fields are read straight
// rather than through the layout descriptor; the result is the same (the tests compare).
void decodeTagHeader(const uint8_t* raw, TagHeader& out) {
    // Fields are big-endian at fixed offsets, from the identifier at byte 0 to the signature,
    // which ends at byte 63. Signed fields are cast, so a stored size with its top bit set decodes
    // as negative.
    out.identifier = int16_t(loadBe16(raw));
    out.flags = raw[2];
    out.type = raw[3];
    std::memcpy(out.name, raw + 4, kTagNameSize);
    out.group = loadBe32(raw + 36);
    out.subgroupId = loadBe32(raw + 40);
    out.offset = int32_t(loadBe32(raw + 44));
    out.size = int32_t(loadBe32(raw + 48));
    out.userData = loadBe32(raw + 52);
    out.version = int16_t(loadBe16(raw + 56));
    out.foundationIndex = int8_t(raw[58]);
    out.ownerIndex = int8_t(raw[59]);
    out.signature = loadBe32(raw + 60);
}

// Goes through the layout descriptor, unlike decodeTagHeader, which reads the fields directly.
void encodeTagHeader(const TagHeader& header, uint8_t* raw) {
    encodeRecords(kTagHeaderLayout, &header, raw);
}

// Reads from the file's current position; a short read fails and leaves out untouched.
bool readTagHeader(std::FILE* file, TagHeader& out) {
    uint8_t raw[kTagHeaderSize];
    if (std::fread(raw, 1, sizeof raw, file) != sizeof raw)
        return false;
    decodeTagHeader(raw, out);
    return true;
}

bool writeTagHeader(std::FILE* file, const TagHeader& header) {
    uint8_t raw[kTagHeaderSize];
    encodeTagHeader(header, raw);
    return std::fwrite(raw, 1, sizeof raw, file) == sizeof raw;
}

// Either signature is accepted when reading; prepareTagFileHeader writes kTagSignature.
bool checkTagSignature(const TagHeader& header) {
    return header.signature == kTagSignature || header.signature == kOldTagSignature;
}

// Unlike finishLocalHeader, this requires the stored size to match the file instead of taking the
// size from it. The && order checks fileLength against the header size before the subtraction, so
// the subtraction never wraps, and the int64 cast keeps a negative stored size from ever equalling
// a length.
bool validateTagHeaderBuffer(const uint8_t* raw, uint64_t fileLength, TagHeader& out) {
    decodeTagHeader(raw, out);
    return checkTagSignature(out) && fileLength >= kTagHeaderSize &&
           uint64_t(int64_t(out.size)) == fileLength - kTagHeaderSize && out.size >= 0;
}

namespace {

// Everything after the header check that readLocalTagFile and the byte readers share.
bool finishLocalHeader(uint64_t length, const std::string& fileName,
                       const TagGroupRow* expectedGroup, TagHeader& out) {
    // Every caller shown passes a length of at least kTagHeaderSize, so the subtraction below
    // cannot wrap.
    if (!checkTagSignature(out))
        return false;
    // A header whose name field holds this text takes its name from the file name instead. The
    // name is cut to kTagNameSize - 1 bytes, so a zero byte always ends it.
    if (std::strncmp(out.name, "tov made this", kTagNameSize) == 0) {
        const std::string name = tagNameFromFileName(fileName);
        std::memset(out.name, 0, kTagNameSize);
        std::memcpy(out.name, name.data(), std::min<size_t>(name.size(), kTagNameSize - 1));
    }
    // Payloads beyond the header's 31-bit size field cannot be described; such a file is
    // not a tag we can use.
    if (length - kTagHeaderSize > uint64_t(INT32_MAX))
        return false;
    // The stored size is replaced by the real payload length; for example, a file kTagHeaderSize +
    // 1000 bytes long gets size 1000 whatever its header says.
    out.size = int32_t(length - kTagHeaderSize);
    // A file of the wrong group is refused; it is logged only when the table knows its group.
    if (expectedGroup && out.group != expectedGroup->code) {
        if (const TagGroupRow* real = tagGroupRow(out.group))
            logMessage(1, "Codex", "'%s', a '%s' file, was found in the '%s' folder.\n",
                       tagNameFromFileName(fileName).c_str(), real->displayName,
                       expectedGroup->displayName);
        return false;
    }
    return true;
}

} // namespace

// Seeks to the start itself and leaves the file just after the header, where the payload begins;
// readTagFileBytes and readBackTagFile read the payload from there.
bool readLocalTagFile(std::FILE* file, const std::string& fileName,
                      const TagGroupRow* expectedGroup, TagHeader& out) {
    struct stat st;
    // A file that is not regular is refused before any read, so a pipe or device is never read
    // from.
    if (!file || ::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const uint64_t length = uint64_t(st.st_size);
    if (length < kTagHeaderSize || std::fseek(file, 0, SEEK_SET) != 0 || !readTagHeader(file, out))
        return false;
    return finishLocalHeader(length, fileName, expectedGroup, out);
}

// Runs the same checks as readLocalTagFile, but on a path relative to the working folder and with
// an open that never blocks.
bool readLocalTagFileAt(const std::string& path, const std::string& fileName,
                        const TagGroupRow* expectedGroup, TagHeader& out) {
    return finishLocalTagBytes(readLocalTagBytesIn(AT_FDCWD, path.c_str()), fileName, expectedGroup,
                               out) == LocalFileRead::Read;
}

// Opens, stats and reads the first header-sized bytes in one pass and closes the descriptor before
// returning, so finishLocalTagBytes decodes without a file.
LocalFileBytes readLocalTagBytesIn(int folder, const char* fileName) {
    LocalFileBytes bytes;
    struct stat st;
    // Non-blocking: a named pipe in the folder must not stop the program on open.
    const int fd = ::openat(folder, fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // When open fails, anything that exists and is not a folder, such as an unreadable file,
        // counts as NotATag; anything else counts as Absent.
        bytes.read = ::fstatat(folder, fileName, &st, 0) == 0 && !S_ISDIR(st.st_mode)
                         ? LocalFileRead::NotATag
                         : LocalFileRead::Absent;
        return bytes;
    }
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        bytes.read = LocalFileRead::Absent;
    } else if (S_ISREG(st.st_mode) && uint64_t(st.st_size) >= kTagHeaderSize &&
               ::pread(fd, bytes.raw, sizeof bytes.raw, 0) == ssize_t(sizeof bytes.raw)) {
        bytes.read = LocalFileRead::Read;
        bytes.length = uint64_t(st.st_size);
    }
    ::close(fd);
    return bytes;
}

LocalFileRead finishLocalTagBytes(const LocalFileBytes& bytes, const std::string& fileName,
                                  const TagGroupRow* expectedGroup, TagHeader& out) {
    // Any result other than Read passes through unchanged; a Read file whose header fails the
    // checks becomes NotATag.
    if (bytes.read != LocalFileRead::Read)
        return bytes.read;
    decodeTagHeader(bytes.raw, out);
    return finishLocalHeader(bytes.length, fileName, expectedGroup, out) ? LocalFileRead::Read
                                                                         : LocalFileRead::NotATag;
}

LocalFileRead readLocalTagFileIn(int folder, const std::string& fileName,
                                 const TagGroupRow* expectedGroup, TagHeader& out) {
    return finishLocalTagBytes(readLocalTagBytesIn(folder, fileName.c_str()), fileName,
                               expectedGroup, out);
}

std::string sanitizedTagName(const std::string& text) {
    return sanitizedFileName(text, 31);
}

std::string tagFileName(const std::string& tagName) {
    // Sanitized again after the conversion: a character map that gives a character of the
    // game's set the place of '/' or of a space must not make a path or a trailing blank.
    return sanitizedFileName(toUtf8(sanitizedTagName(tagName)), std::string::npos);
}

// The sanitized name without the UTF-8 conversion that tagFileName applies.
std::string legacyTagFileName(const std::string& tagName) {
    return sanitizedTagName(tagName);
}

// Falls back to the file name as it stands when it does not convert to the game's text.
std::string tagNameFromFileName(const std::string& fileName) {
    std::string name;
    return gameTextFromUtf8(fileName, name) ? name : fileName;
}

// Both spellings count, so a new tag cannot take a name whose file exists in either form.
bool tagFileNameTaken(const std::string& folder, const std::string& tagName) {
    return pathExists(folder + tagFileName(tagName)) ||
           pathExists(folder + legacyTagFileName(tagName));
}

// Zeroing the whole field first leaves the name zero-padded to kTagNameSize.
void sanitizeTagName(const std::string& text, TagHeader& header) {
    const std::string name = sanitizedTagName(text);
    std::memset(header.name, 0, kTagNameSize);
    std::memcpy(header.name, name.data(), name.size());
}

// Fills a four-character, space-filled id from the name's words, split at kSeparators. The first
// word writes up to four characters; each later word writes up to 4 - p characters at p, where p
// becomes 2 after the first word and then rises by one per word. Example: "walk 3" gives "wa3k";
// "walk runs" gives "waru".
SubgroupId subgroupIdBaseFromName(const std::string& name) {
    char id[4] = {' ', ' ', ' ', ' '};
    static const char* const kSeparators = " \t\n()[]{}?!:;-";
    size_t p = 0;
    size_t i = 0;
    while (i < name.size() && p < 4) {
        // strchr also matches the terminating zero, so this test keeps a zero byte in the name
        // from counting as a separator.
        while (i < name.size() && std::strchr(kSeparators, name[i]) && name[i] != '\0')
            ++i;
        const size_t start = i;
        while (i < name.size() && !(std::strchr(kSeparators, name[i]) && name[i] != '\0'))
            ++i;
        const size_t length = i - start;
        // Reached only at the end of the name, after trailing separators.
        if (length == 0)
            break;
        const size_t n = std::min(length, 4 - p);
        std::memcpy(id + p, name.data() + start, n);
        p = std::max<size_t>(p + 1, 2);
    }
    // The four characters are read big-endian, so the first one becomes the id's top byte.
    return loadBe32(reinterpret_cast<const uint8_t*>(id));
}

void makeSubgroupIdFromName(TagHeader& header, const std::function<bool(SubgroupId)>& isTaken) {
    // Starting from the name's base id, each candidate is tried in turn until one is neither the
    // none id nor taken; without isTaken, the base id is used unless it is the none id.
    SubgroupId id = subgroupIdBaseFromName(header.nameString());
    // The id that means "none" is never handed out, so a full wrap ends on a real id.
    for (uint64_t tries = 0; tries < 0x100000000ull; ++tries, ++id)
        if (id != kNoSubgroupId && !(isTaken && isTaken(id)))
            break;
    header.subgroupId = id;
}

// Sets the fields a new tag file gets; name, flags, user data and version stay as they are, and
// the size is filled in when the file is written.
void prepareTagFileHeader(TagHeader& header, TagGroupCode group, SubgroupId subgroupId) {
    header.identifier = -1;
    header.type = 0;
    header.group = group;
    header.subgroupId = subgroupId;
    header.foundationIndex = -1;
    header.ownerIndex = -1;
    header.offset = int32_t(kTagHeaderSize);
    header.size = 0;
    header.signature = kTagSignature;
}

// Applies the checks a file read gets, on bytes already in memory, but never checks the group;
// finishLocalHeader also sets header.size to size minus the header.
bool parseTagFileBytes(const uint8_t* data, size_t size, const std::string& name, TagHeader& header,
                       std::vector<uint8_t>& payload, std::string& error) {
    if (size < kTagHeaderSize) {
        error = "'" + name + "': truncated: shorter than a tag header";
        return false;
    }
    decodeTagHeader(data, header);
    if (!checkTagSignature(header)) {
        error = "'" + name + "': not a tag file (wrong signature)";
        return false;
    }
    // The signature passed just above, so a failure here can only mean a payload over INT32_MAX
    // bytes.
    if (!finishLocalHeader(size, name, nullptr, header)) {
        error = "'" + name + "': the payload is too large for a tag";
        return false;
    }
    payload.assign(data + kTagHeaderSize, data + size);
    return true;
}

bool readTagFileBytes(const std::string& path, TagHeader& header, std::vector<uint8_t>& payload,
                      std::string& error) {
    bool notRegular = false;
    std::FILE* file = openRegularFile(path, "rb", &notRegular);
    if (!file) {
        error = "'" + path + "': " +
                (notRegular ? std::string("not a regular file")
                            : "cannot be opened: " + std::string(std::strerror(errno)));
        return false;
    }
    // Only the last path component is passed on, because finishLocalHeader may take a tag name
    // from it.
    const size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat st;
    bool ok = ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    if (!ok)
        error = "'" + path + "': not a regular file";
    // Checked here so a short file gets its own message instead of the signature one.
    if (ok && uint64_t(st.st_size) < kTagHeaderSize) {
        error = "'" + path + "': truncated: shorter than a tag header";
        ok = false;
    }
    if (ok && !readLocalTagFile(file, fileName, nullptr, header)) {
        error = "'" + path + "': not a tag file (wrong signature or too large)";
        ok = false;
    }
    if (ok) {
        // readLocalTagFile set header.size from the file's length and left the file at the start
        // of the payload.
        payload.resize(size_t(header.size));
        // An empty payload has no buffer: data() may be null, which fread must not get.
        if (!payload.empty() &&
            std::fread(payload.data(), 1, payload.size(), file) != payload.size()) {
            error = "'" + path + "': read error";
            ok = false;
        }
    }
    std::fclose(file);
    return ok;
}

// The steps run in this order: the bytes go to a temporary file, the test fault is planted, the
// file is read back through check, and only then is it moved over path. Every failure before the
// move discards the temporary file and leaves path as it was.
bool writeTagFileBytes(const std::string& path, const TagHeader& header,
                       const std::vector<uint8_t>& payload, std::string& error,
                       const TagReadBack& check) {
    // The header's size field is a signed 32-bit value.
    if (payload.size() > size_t(INT32_MAX)) {
        error = "'" + path + "': the payload is too large for a tag";
        return false;
    }
    std::string tempPath;
    std::FILE* file = openTemporaryBeside(path, tempPath);
    if (!file) {
        error = "'" + path + "': cannot be created: " + std::strerror(errno);
        return false;
    }
    // offset and size are set from what is actually written, so the read-back and the refusal use
    // this header and not the caller's.
    TagHeader written = header;
    written.offset = int32_t(kTagHeaderSize);
    written.size = int32_t(payload.size());
    // An empty payload has no buffer: data() may be null, which fwrite must not get.
    const bool ok =
        writeTagHeader(file, written) &&
        (payload.empty() || std::fwrite(payload.data(), 1, payload.size(), file) == payload.size());
    if (!ok) {
        discardTemporary(file, tempPath);
        error = "'" + path + "': cannot be written: " + std::strerror(errno);
        return false;
    }
    // Does nothing unless the test environment variables are set; the default start places the
    // payload after a 64-byte header.
    plantTestSaveFault(file);
    if (check) {
        std::string folder, fileName;
        // readBackTagFile needs only the file name, from which a tag name may be taken.
        splitPath(path, folder, fileName);
        const std::string difference = readBackTagFile(file, fileName, check);
        if (!difference.empty()) {
            discardTemporary(file, tempPath);
            error = "'" + path + "': " + readBackRefusal(written.nameString(), difference);
            return false;
        }
    }
    // With mayReplace set to true, an existing file at path is replaced in one step.
    if (!commitTemporary(file, tempPath, path, true)) {
        error = "'" + path + "': cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace kel
