/*
 * Keeps crash-recovery copies of open editors in a per-user folder. A run begins a session, named
 * by its process id and start time, and holds an fcntl write lock on the session's lock file while
 * it lives. Each copy has a stem made of the session name and a counter, a text record
 * '<stem>.rec' and a tag file '<stem>.<generation>.tag'. Writing commits the tag file, then the
 * record, then removes the previous generation. A scan checks only sessions whose lock is free and
 * sorts their copies into sound, damaged and elsewhere, for callers to adopt, discard or set
 * aside.
 */
#include "editors/recovery.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "base/fileutil.h"
#include "base/percentcode.h"
#include "base/prefs.h"
#include "base/safefile.h"
#include "tagstore/archive.h"
#include "tagstore/tagcopies.h"
#include "tagstore/tagfile.h"

namespace kel {

namespace {

constexpr const char* kRecordSuffix = ".rec";
constexpr const char* kTagSuffix = ".tag";
constexpr const char* kLockSuffix = ".lock";
// This is a subfolder of the session folder. filesIn lists only regular files, so the scans below
// never see it or its contents.
constexpr const char* kAsideFolder = "damaged/";
// Followed by a space and the record's version.
constexpr const char* kRecordMagic = "kel-recovery";

// There is one Session per process, reached only through session(). A lock descriptor of -1 means
// no session is active, and every field is reset together by assigning Session{}.
struct Session {
    std::string folder;
    std::string name;
    pid_t owner = 0; // the process that began it (a forked child never cleans up for it)
    int lockFd = -1;
    // This is the counter behind newRecoveryStem, starting at 1 for each new session.
    unsigned nextStem = 1;
};

Session& session() {
    static Session s;
    return s;
}

std::string systemError() {
    return std::strerror(errno);
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names of the plain files directly inside folder.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list, so callers treat it as holding nothing.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        struct stat st;
        // lstat is used rather than stat, so a symbolic link is never listed, even when it points
        // at a regular file.
        if (name != "." && name != ".." && ::lstat((folder + name).c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    // Sorted so that stems and generations are visited in a fixed name order.
    std::sort(names.begin(), names.end());
    return names;
}

// Stems are "<pid>-<seconds>-<number>": no dots, so the first dot ends them.
std::string stemOf(const std::string& fileName) {
    return fileName.substr(0, fileName.find('.'));
}
std::string sessionOfStem(const std::string& stem) {
    // The last dash separates the counter: stem '412-17-3' belongs to session '412-17'. A name
    // with no dash is its own session.
    const size_t dash = stem.rfind('-');
    return dash == std::string::npos ? stem : stem.substr(0, dash);
}
std::string tagFileName(const std::string& stem, unsigned generation) {
    return stem + "." + std::to_string(generation) + kTagSuffix;
}
// The generation of a tag file name "<stem>.<generation>.tag".
std::optional<unsigned> generationOf(const std::string& fileName) {
    // For '412-17-3.12.tag', the first dot ends the stem and the digits between it and '.tag' are
    // '12'. At most nine digits are accepted, so stoul never exceeds an unsigned.
    const size_t dot = fileName.find('.');
    if (dot == std::string::npos || !endsWith(fileName, kTagSuffix))
        return std::nullopt;
    const std::string digits =
        fileName.substr(dot + 1, fileName.size() - dot - 1 - std::strlen(kTagSuffix));
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return unsigned(std::stoul(digits));
}

// Whether the run that wrote a session still lives: it holds the lock on its lock file.
bool sessionAlive(const std::string& folder, const std::string& name) {
    // The own session is answered directly. F_GETLK never reports a lock held by the calling
    // process, and opening and closing the own lock file here would drop this process's lock on
    // it.
    if (name == session().name && session().lockFd >= 0)
        return true;
    const int fd = ::open((folder + name + kLockSuffix).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // With l_start and l_len zero, the query covers the whole file, and l_type comes back F_UNLCK
    // unless another process holds a conflicting lock. A missing lock file counts as a session
    // that has ended.
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Text values of a record: every byte kept, except that '%', control characters and
// DEL are written %HH, so that a value is one line.
std::string escapeValue(const std::string& text) {
    // For example, a newline becomes %0A and a literal '%' becomes %25, so parsing can split
    // records on newlines and decode every value back.
    return percentEncode(text, [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; });
}
bool unescapeValue(const std::string& text, std::string& out) {
    return percentDecode(text, out, true);
}

std::string hex64(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}
std::string hex32(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// strtoull would accept a leading sign or blanks and turns '-1' into the largest value, so these
// are rejected first. *end must be the terminator, so '12x' fails, and values above max, such as
// '2' for a 0/1 flag, fail too.
bool parseUnsigned(const std::string& text, int base, uint64_t max, uint64_t& out) {
    if (text.empty() || text.size() > 20 || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    if (errno != 0 || !end || *end != 0 || value > max)
        return false;
    out = value;
    return true;
}

// Reads up to size bytes of the entry's winning copy's payload, checking first that the
// file holds them.
bool readWinningPayload(TagEntry* entry, std::vector<uint8_t>& payload) {
    TagHeader header;
    std::FILE* file = codexOpenForReading(entry, &header);
    if (!file)
        return false;
    struct stat st;
    const long position = std::ftell(file);
    // The header's size is checked against what the file really holds before the buffer is sized.
    // A damaged header therefore cannot ask for more bytes than exist.
    bool ok = header.size >= 0 && position >= 0 && ::fstat(::fileno(file), &st) == 0 &&
              uint64_t(position) + uint64_t(header.size) <= uint64_t(st.st_size);
    if (ok) {
        payload.resize(size_t(header.size));
        ok = payload.empty() ||
             std::fread(payload.data(), 1, payload.size(), file) == payload.size();
    }
    // Every path that opened the entry closes it through the Codex.
    codexCloseReading(entry);
    return ok;
}

// Hashes a whole file; false when it cannot be read.
bool hashFile(const std::string& path, int recordVersion, uint64_t& size, uint64_t& hash) {
    std::string bytes;
    if (!readWholeFile(path, bytes))
        return false;
    size = bytes.size();
    // The record's version picks the hash, so each record is checked with the same hash function
    // that recoveryHash gives its version.
    hash =
        recoveryHash(recordVersion, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

// A name in the aside folder that is not taken.
std::string freeAsideName(const std::string& folder, const std::string& name) {
    if (!pathExists(folder + name))
        return name;
    // Candidates run 'x.rec', then 'x.rec.1' up to 'x.rec.999'. An empty result means every
    // candidate is taken, and keepRecoveryAside fails on it.
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = name + "." + std::to_string(n);
        if (!pathExists(folder + candidate))
            return candidate;
    }
    return {};
}

} // namespace

// ---- Identity ------------------------------------------------------------------------

TagSource tagSourceOf(const TagEntry* entry) {
    TagSource source;
    const TagInstance* winner = entry ? codexWinningInstance(entry) : nullptr;
    if (!winner)
        return source;
    source.location = codexLocationName(entry);
    // A memory instance has a location but no file, so exists stays false. A local file's payload
    // starts right after its tag header; an archive's starts at the offset its header records.
    if (winner->kind == InstanceKind::Memory)
        return source;
    if (winner->kind == InstanceKind::Local) {
        source.path = tagFilePath(entry->group, winner->fileName);
        source.offset = int64_t(kTagHeaderSize);
    } else if (winner->archive) {
        source.path = winner->archive->path;
        source.offset = winner->header.offset;
    } else {
        return source;
    }
    source.exists = true;
    source.size = winner->header.size;
    FileStatus status;
    // When the status cannot be read, the source still exists, but its file id, size and times
    // keep their initial values, so tagIdentityOfSource will not match it.
    if (fileStatus(source.path, status)) {
        source.fileId = status.fileId;
        source.fileSize = status.fullSize;
        source.seconds = status.modifyTime;
        source.nanoseconds = status.modifyNanoseconds;
    }
    return source;
}

bool TagIdentity::sameContent(const TagIdentity& other) const {
    // Two missing tags count as the same content, and a missing one never matches a present one.
    // Modification times are not compared.
    if (!exists || !other.exists)
        return exists == other.exists;
    return location == other.location && size == other.size && hash == other.hash;
}

uint64_t recoveryHash(int recordVersion, const uint8_t* data, size_t size) {
    // Records of version 1 use FNV-1a and every other version uses contentHash, so one payload has
    // two different hashes.
    return recordVersion == 1 ? fnv1aHash(data, size) : contentHash(data, size);
}

namespace {
// The identity of the payload read from source.
TagIdentity identityOfPayload(const TagSource& source, const std::vector<uint8_t>& payload,
                              int recordVersion) {
    TagIdentity identity;
    identity.exists = true;
    identity.location = source.location;
    identity.size = payload.size();
    identity.hash = recoveryHash(recordVersion, payload.data(), payload.size());
    identity.seconds = source.seconds;
    identity.nanoseconds = source.nanoseconds;
    return identity;
}
} // namespace

TagIdentity tagIdentityOf(TagEntry* entry, int recordVersion) {
    const TagSource source = tagSourceOf(entry);
    std::vector<uint8_t> payload;
    // An entry without a file source, or whose payload cannot be read, gives the same default
    // identity that tagIdentityOfSource returns for a base that does not exist.
    if (!source.exists || !readWinningPayload(entry, payload))
        return {};
    return identityOfPayload(source, payload, recordVersion);
}

std::optional<TagIdentity> tagIdentityIfSource(TagEntry* entry, const TagSource& base) {
    // Returns nullopt when the entry's winning copy no longer has the path, offset and size
    // recorded in base, so the payload is hashed only while it still comes from that place.
    if (tagSourceOf(entry) != base)
        return std::nullopt;
    return tagIdentityOf(entry);
}

std::optional<TagIdentity> tagIdentityOfSource(const TagSource& base) {
    if (!base.exists)
        return TagIdentity{};
    // The file is read by path, not through the Codex. Its inode, size and modification time must
    // equal those saved in base, or the result is nullopt rather than a hash of some other file.
    const int fd = ::open(base.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    // Seconds are compared in their low 32 bits only. The range check keeps offset + size inside
    // the file size recorded in base.
    bool same = ::fstat(fd, &st) == 0 && uint64_t(st.st_ino) == base.fileId &&
                uint64_t(st.st_size) == base.fileSize &&
                uint32_t(st.st_mtim.tv_sec) == uint32_t(base.seconds) &&
                uint32_t(st.st_mtim.tv_nsec) == base.nanoseconds && base.offset >= 0 &&
                base.size >= 0 && uint64_t(base.offset) + uint64_t(base.size) <= base.fileSize;
    std::vector<uint8_t> payload;
    if (same) {
        payload.resize(size_t(base.size));
        size_t done = 0;
        while (same && done < payload.size()) {
            const ssize_t n = ::pread(fd, payload.data() + done, payload.size() - done,
                                      off_t(base.offset) + off_t(done));
            // EINTR retries the read. A zero return, meaning the file ended early, fails like an
            // error.
            if (n < 0 && errno == EINTR)
                continue;
            same = n > 0;
            done += n > 0 ? size_t(n) : 0;
        }
    }
    ::close(fd);
    if (!same)
        return std::nullopt;
    // Hashed with the current record version, so the result compares only against hashes made with
    // that version.
    return identityOfPayload(base, payload, kRecoveryRecordVersion);
}

// ---- Records ---------------------------------------------------------------------------

std::string formatRecoveryRecord(const RecoveryRecord& r) {
    // Writes one 'key value' line per field, with text values percent-escaped, ids as eight hex
    // digits and hashes as sixteen, ending with a line 'end'. parseRecoveryRecord reads exactly
    // this shape back.
    std::string text = std::string(kRecordMagic) + " " + std::to_string(r.version) + "\n";
    auto line = [&text](const char* key, const std::string& value) {
        text += key;
        text += ' ';
        text += value;
        text += '\n';
    };
    line("session", escapeValue(r.session));
    line("folder", escapeValue(r.gameFolder));
    line("editor-group", hex32(r.editorGroup));
    line("editor-id", hex32(r.editorId));
    line("editor-name", escapeValue(r.editorName));
    line("editor-kind", escapeValue(r.editorKind));
    line("group", hex32(r.group));
    line("id", hex32(r.id));
    line("name", escapeValue(r.name));
    line("base", r.base.exists ? "1" : "0");
    line("base-location", escapeValue(r.base.location));
    line("base-size", std::to_string(r.base.size));
    line("base-hash", hex64(r.base.hash));
    line("base-seconds", std::to_string(r.base.seconds));
    line("base-nanoseconds", std::to_string(r.base.nanoseconds));
    line("base-changed", r.baseChanged ? "1" : "0");
    line("written", std::to_string(r.written));
    line("data", escapeValue(r.dataFile));
    line("data-size", std::to_string(r.dataSize));
    line("data-hash", hex64(r.dataHash));
    text += "end\n";
    return text;
}

bool parseRecoveryRecord(const std::string& text, RecoveryRecord& out, std::string& error) {
    std::map<std::string, std::string> values;
    size_t start = 0;
    int number = 0;
    int recordVersion = kRecoveryRecordVersion;
    bool ended = false;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            error = "truncated record (its last line is cut)";
            return false;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (number == 1) {
            const std::string magic = std::string(kRecordMagic) + " ";
            // The length cap limits the version to nine characters, and only '1' or the current
            // version's exact digits pass, so stoi below cannot fail.
            if (line.compare(0, magic.size(), magic) != 0 || line.size() > magic.size() + 9) {
                error = "not a recovery record";
                return false;
            }
            const std::string version = line.substr(magic.size());
            if (version != "1" && version != std::to_string(kRecoveryRecordVersion)) {
                error = "a recovery record of version " + version + ", which this Kel cannot read";
                return false;
            }
            recordVersion = std::stoi(version);
            continue;
        }
        if (line == "end") {
            ended = true;
            break;
        }
        const size_t space = line.find(' ');
        if (space == std::string::npos || space == 0) {
            error = "line " + std::to_string(number) + " is not a key and a value";
            return false;
        }
        std::string value;
        if (!unescapeValue(line.substr(space + 1), value)) {
            error = "line " + std::to_string(number) + " holds a broken escape";
            return false;
        }
        // A repeated key keeps its last value; keys not asked for below are ignored.
        values[line.substr(0, space)] = value;
    }
    // This is only possible for empty text, since any text with a complete line sets number.
    if (number == 0) {
        error = "empty record";
        return false;
    }
    if (!ended) {
        error = "truncated record (no end line)";
        return false;
    }
    // Anything after 'end\n', even one more line, is refused.
    if (start != text.size()) {
        error = "text after the record's end";
        return false;
    }
    RecoveryRecord r;
    r.version = recordVersion;
    std::string missing;
    auto text_ = [&](const char* key, std::string& to) {
        auto it = values.find(key);
        if (it == values.end()) {
            // Only the first missing or unreadable key is kept for the message; the remaining ones
            // are still tried.
            if (missing.empty())
                missing = key;
            return;
        }
        to = it->second;
    };
    auto number_ = [&](const char* key, int base, uint64_t max, auto& to) {
        auto it = values.find(key);
        uint64_t value = 0;
        if (it == values.end() || !parseUnsigned(it->second, base, max, value)) {
            if (missing.empty())
                missing = key;
            return;
        }
        // Each key's max fits its target field, so the cast cannot truncate. For example,
        // 'base-nanoseconds' above 999999999 is refused, not wrapped.
        to = static_cast<std::remove_reference_t<decltype(to)>>(value);
    };
    uint64_t baseExists = 0, baseChanged = 0;
    text_("session", r.session);
    text_("folder", r.gameFolder);
    number_("editor-group", 16, UINT32_MAX, r.editorGroup);
    number_("editor-id", 16, UINT32_MAX, r.editorId);
    text_("editor-name", r.editorName);
    text_("editor-kind", r.editorKind);
    number_("group", 16, UINT32_MAX, r.group);
    number_("id", 16, UINT32_MAX, r.id);
    text_("name", r.name);
    number_("base", 10, 1, baseExists);
    text_("base-location", r.base.location);
    number_("base-size", 10, UINT64_MAX, r.base.size);
    number_("base-hash", 16, UINT64_MAX, r.base.hash);
    number_("base-seconds", 10, uint64_t(INT64_MAX), r.base.seconds);
    number_("base-nanoseconds", 10, 999999999, r.base.nanoseconds);
    number_("base-changed", 10, 1, baseChanged);
    number_("written", 10, uint64_t(INT64_MAX), r.written);
    text_("data", r.dataFile);
    number_("data-size", 10, UINT64_MAX, r.dataSize);
    number_("data-hash", 16, UINT64_MAX, r.dataHash);
    if (!missing.empty()) {
        error = "its value '" + missing + "' is missing or not readable";
        return false;
    }
    r.base.exists = baseExists != 0;
    r.baseChanged = baseChanged != 0;
    // The tag file's name comes from the file: it must name a file beside the record.
    if (r.dataFile.empty() || r.dataFile.find('/') != std::string::npos ||
        !generationOf(r.dataFile)) {
        error = "it names no tag file of its own";
        return false;
    }
    out = std::move(r);
    return true;
}

// ---- The session -------------------------------------------------------------------

std::string defaultRecoveryFolder() {
    return userFolder("XDG_STATE_HOME", ".local/state/") + "kel/recovery/";
}

std::string canonicalGameFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    // realpath resolves symbolic links, so two spellings of one game folder compare equal. When it
    // fails, for example for a folder that no longer exists, the path is only made absolute
    // against the current folder.
    if (::realpath(folder.empty() ? "." : folder.c_str(), resolved))
        return normaliseFolderPath(resolved);
    std::string absolute = folder;
    if (absolute.empty() || absolute[0] != '/')
        absolute = currentFolder() + absolute;
    return normaliseFolderPath(absolute);
}

bool beginRecoverySession(const std::string& folder, std::string& error) {
    // Any earlier session of this process is ended first, which removes its files.
    endRecoverySession();
    Session& s = session();
    s.folder = normaliseFolderPath(folder);
    if (!makeFolders(s.folder)) {
        error = "'" + s.folder + "': " + systemError();
        s = Session{};
        return false;
    }
    s.owner = ::getpid();
    // The process and the microsecond: a process that begins a session again gets a new one.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // For example, process 412 starting 5.25 seconds into the clock gets '412-5250000'.
    s.name = std::to_string(s.owner) + "-" +
             std::to_string(int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    // O_CLOEXEC keeps the descriptor out of programs this one executes. F_SETLK does not wait, so
    // a lock file already locked elsewhere fails at once.
    s.lockFd =
        ::open((s.folder + s.name + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (s.lockFd < 0 || ::fcntl(s.lockFd, F_SETLK, &lock) != 0) {
        error = "'" + s.folder + s.name + kLockSuffix + "': " + systemError();
        if (s.lockFd >= 0)
            ::close(s.lockFd);
        // A failed start leaves no session, so recoverySessionActive reports false.
        s = Session{};
        return false;
    }
    return true;
}

void endRecoverySession() {
    Session& s = session();
    if (s.lockFd < 0)
        return;
    if (s.owner != ::getpid()) {
        // A child's copy of its parent's session: the files are the parent's.
        s = Session{};
        return;
    }
    // Only names starting with '<session>-', the stems of this session, are removed, then the lock
    // file; other sessions' files stay.
    const std::string prefix = s.name + "-";
    for (const std::string& name : filesIn(s.folder))
        if (name.compare(0, prefix.size(), prefix) == 0)
            ::unlink((s.folder + name).c_str());
    ::unlink((s.folder + s.name + kLockSuffix).c_str());
    ::close(s.lockFd);
    s = Session{};
}

void abandonRecoverySession() {
    Session& s = session();
    // Closing the descriptor releases the lock, but the files stay. A later scan by another run
    // then sees this session as ended and offers its copies.
    if (s.lockFd >= 0)
        ::close(s.lockFd);
    s = Session{};
}

bool recoverySessionActive() {
    return session().lockFd >= 0;
}

const std::string& recoveryFolder() {
    return session().folder;
}

const std::string& recoverySessionName() {
    return session().name;
}

std::string newRecoveryStem() {
    // For example, the third call in session '412-5250000' gives '412-5250000-3', from which
    // sessionOfStem recovers the session.
    return session().name + "-" + std::to_string(session().nextStem++);
}

// ---- Writing ---------------------------------------------------------------------------

PreparedRecoveryCopy::~PreparedRecoveryCopy() {
    // A prepared copy that was never committed leaves no temporary behind.
    if (file)
        discardTemporary(file, tempPath);
}

bool prepareRecoveryCopy(const std::string& stem, unsigned generation, RecoveryRecord record,
                         TagHeader header,
                         const std::function<bool(std::FILE*, TagHeader&)>& writePayload,
                         std::optional<unsigned> previousGeneration, PreparedRecoveryCopy& out,
                         std::string& error) {
    const std::string& folder = session().folder;
    if (folder.empty()) {
        error = "no recovery folder";
        return false;
    }
    const std::string dataName = tagFileName(stem, generation);
    const std::string dataPath = folder + dataName;
    std::string tempPath;
    // The copy is written to a temporary beside the final path and only gets its real name in
    // commitRecoveryCopy.
    std::FILE* file = openTemporaryBeside(dataPath, tempPath);
    if (!file) {
        error = "'" + dataPath + "': " + systemError();
        return false;
    }
    prepareTagFileHeader(header, record.group, record.id);
    // errno is cleared so that a writer callback that fails without setting it gets the generic
    // message below rather than a stale error.
    errno = 0;
    bool ok = writeTagHeader(file, header) && writePayload(file, header);
    long length = -1;
    if (ok) {
        // The file must hold at least a full tag header; ftell after the flush gives the written
        // length.
        ok = std::fflush(file) == 0 && (length = std::ftell(file)) >= long(kTagHeaderSize);
    }
    if (ok) {
        // As a save completes its header: the payload's length.
        header.offset = int32_t(kTagHeaderSize);
        // For example, a length of the header size plus 500 gives offset = header size and size =
        // 500. The header is then rewritten in place at the start of the file.
        header.size = int32_t(length - long(kTagHeaderSize));
        ok = std::fseek(file, 0, SEEK_SET) == 0 && writeTagHeader(file, header) &&
             std::fflush(file) == 0;
    }
    if (!ok) {
        error = "'" + dataPath + "': " +
                (errno ? systemError() : std::string("the editor could not write its data"));
        discardTemporary(file, tempPath);
        return false;
    }
    // A copy prepared earlier into out and not yet committed is discarded before out takes the new
    // one.
    if (out.file)
        discardTemporary(out.file, out.tempPath);
    out.file = file;
    out.tempPath = tempPath;
    out.folder = folder;
    out.stem = stem;
    out.dataName = dataName;
    out.generation = generation;
    out.previousGeneration = previousGeneration;
    out.length = length;
    out.record = std::move(record);
    // The record always carries the current session's name, whatever the caller passed.
    out.record.session = session().name;
    return true;
}

bool commitRecoveryCopy(PreparedRecoveryCopy& copy, std::string& error, RecoveryCommitGate* gate) {
    if (!copy.file) {
        error = "nothing was written";
        return false;
    }
    const std::string dataPath = copy.folder + copy.dataName;
    // The record names the file's size and hash, read back from what was written.
    std::string bytes(size_t(copy.length), '\0');
    errno = 0;
    if (std::fseek(copy.file, 0, SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), copy.file) != bytes.size()) {
        error = "'" + dataPath +
                "': " + (errno ? systemError() : std::string("the written copy could not be read"));
        discardTemporary(copy.file, copy.tempPath);
        copy.file = nullptr;
        return false;
    }
    // From here on nothing may be put in place once a stop was asked for.
    std::unique_lock<std::mutex> held;
    if (gate) {
        // The gate's mutex stays held until this function returns. A cancellation therefore cannot
        // slip in between renaming the tag file and writing its record.
        held = std::unique_lock<std::mutex>(gate->lock);
        if (gate->cancelled) {
            discardTemporary(copy.file, copy.tempPath);
            copy.file = nullptr;
            error = "stopped";
            return false;
        }
    }
    std::FILE* file = copy.file;
    copy.file = nullptr; // committed or removed below
    if (!commitTemporary(file, copy.tempPath, dataPath, true)) {
        error = "'" + dataPath + "': " + systemError();
        return false;
    }
    RecoveryRecord record = copy.record;
    record.dataFile = copy.dataName;
    record.dataSize = bytes.size();
    record.dataHash = recoveryHash(kRecoveryRecordVersion,
                                   reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    record.written = std::time(nullptr);
    const std::string text = formatRecoveryRecord(record);
    const std::string recordPath = copy.folder + copy.stem + kRecordSuffix;
    // The record is not flushed on its own: the tag file's flush above carried the last
    // record to the disk with it, and a journalling file system keeps the order of the
    // renames and the removal below, so a power cut leaves that record with its tag file or
    // this one with its own. Elsewhere a record lost in a power cut is reported as damaged
    // and its tag file kept aside, not lost.
    std::string recordTemp;
    std::FILE* out = openTemporaryBeside(recordPath, recordTemp);
    bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out && !written)
        discardTemporary(out, recordTemp);
    if (out && written)
        written = commitTemporary(out, recordTemp, recordPath, true, false);
    if (!written) {
        error = "'" + recordPath + "': " + systemError();
        // The last record still names the last tag file; the new one is not kept.
        ::unlink(dataPath.c_str());
        return false;
    }
    // The previous generation is removed only once the new record names the new file. When both
    // generations are equal, that name is the file just written, so it is kept.
    if (copy.previousGeneration && *copy.previousGeneration != copy.generation)
        ::unlink((copy.folder + tagFileName(copy.stem, *copy.previousGeneration)).c_str());
    return true;
}

bool writeRecoveryCopy(const std::string& stem, unsigned generation, RecoveryRecord record,
                       TagHeader header,
                       const std::function<bool(std::FILE*, TagHeader&)>& writePayload,
                       std::optional<unsigned> previousGeneration, std::string& error,
                       RecoveryCommitGate* gate) {
    // If prepare fails, copy holds no file; if commit fails, it has already given up its file.
    // Either way the destructor has nothing left to discard.
    PreparedRecoveryCopy copy;
    return prepareRecoveryCopy(stem, generation, std::move(record), header, writePayload,
                               previousGeneration, copy, error) &&
           commitRecoveryCopy(copy, error, gate);
}

void removeRecoveryCopy(const std::string& stem) {
    const std::string& folder = session().folder;
    if (folder.empty() || stem.empty())
        return;
    // Both the record and every generation of the stem's tag file are removed.
    for (const std::string& name : filesIn(folder))
        if (stemOf(name) == stem && (endsWith(name, kRecordSuffix) || generationOf(name)))
            ::unlink((folder + name).c_str());
}

void removeWriterTemporaries(pid_t writer) {
    const std::string& folder = session().folder;
    if (folder.empty() || writer <= 0)
        return;
    // Temporaries carry the writing process's id after kTemporaryPrefix, so one writer's
    // temporaries can be removed by id without touching others'.
    const std::string prefix = std::string(kTemporaryPrefix) + std::to_string(long(writer)) + "-";
    for (const std::string& name : filesIn(folder))
        if (name.compare(0, prefix.size(), prefix) == 0)
            ::unlink((folder + name).c_str());
}

// ---- Finding -----------------------------------------------------------------------

RecoveryScan scanRecoveryFolder(const std::string& gameFolder) {
    RecoveryScan scan;
    const std::string& folder = session().folder;
    if (folder.empty())
        return scan;
    removeStaleTemporaries(folder);
    // Every stem of a run that ended, with its record and tag files.
    struct Stem {
        bool hasRecord = false;
        std::vector<std::string> tagFiles;
    };
    std::map<std::string, Stem> stems;
    std::map<std::string, bool> alive; // by session
    for (const std::string& name : filesIn(folder)) {
        if (isTemporaryName(name))
            continue;
        if (endsWith(name, kLockSuffix))
            continue;
        // A record is '<stem>.rec' with its first dot four characters before the end, so a name
        // like 'a.b.rec' is not taken as one.
        const bool isRecord = endsWith(name, kRecordSuffix) && name.find('.') + 4 == name.size();
        if (!isRecord && !generationOf(name))
            continue; // not ours
        const std::string stem = stemOf(name);
        const std::string sessionName = sessionOfStem(stem);
        auto [it, added] = alive.try_emplace(sessionName, false);
        // Liveness is asked once per session. Every file of a live session, this run's included,
        // is skipped.
        if (added)
            it->second = sessionAlive(folder, sessionName);
        if (it->second)
            continue;
        Stem& s = stems[stem];
        if (isRecord)
            s.hasRecord = true;
        else
            s.tagFiles.push_back(name);
    }
    const std::string wanted = canonicalGameFolder(gameFolder);
    for (auto& [stem, files] : stems) {
        // Tag files without a record are reported one by one as damaged, each under its own stem.
        if (!files.hasRecord) {
            for (const std::string& tag : files.tagFiles) {
                FoundRecovery found;
                found.stem = stemOf(tag);
                found.fileName = tag;
                found.problem = "no record names it";
                scan.damaged.push_back(std::move(found));
            }
            continue;
        }
        FoundRecovery found;
        found.stem = stem;
        found.fileName = stem + kRecordSuffix;
        std::string text, error;
        if (!readWholeFile(folder + found.fileName, text)) {
            found.problem = "it cannot be read: " + systemError();
        } else if (!parseRecoveryRecord(text, found.record, error)) {
            found.problem = error;
        } else if (stemOf(found.record.dataFile) != stem) {
            found.problem = "it names the tag file of another copy";
        } else {
            // Tag files of earlier generations were replaced by the one it names.
            for (const std::string& tag : files.tagFiles)
                if (tag != found.record.dataFile)
                    ::unlink((folder + tag).c_str());
            uint64_t size = 0, hash = 0;
            const std::string dataPath = folder + found.record.dataFile;
            TagHeader header;
            std::string headerError;
            if (!pathExists(dataPath)) {
                found.problem = "its tag file '" + found.record.dataFile + "' is missing";
            } else if (!hashFile(dataPath, found.record.version, size, hash)) {
                found.problem = "its tag file cannot be read: " + systemError();
            } else if (size < found.record.dataSize) {
                found.problem = "truncated: its tag file holds " + std::to_string(size) + " of " +
                                std::to_string(found.record.dataSize) + " bytes";
            } else if (size != found.record.dataSize || hash != found.record.dataHash) {
                found.problem = "its tag file does not hold what its record says";
            } else if (std::FILE* file = openRecoveredTag(found, header, headerError)) {
                std::fclose(file);
            } else {
                found.problem = headerError;
            }
        }
        if (!found.problem.empty()) {
            scan.damaged.push_back(std::move(found));
        } else if (canonicalGameFolder(found.record.gameFolder) != wanted) {
            ++scan.elsewhere;
        } else {
            scan.sound.push_back(std::move(found));
        }
    }
    // Copies are sorted oldest written first; the sort is stable, so equal times keep their stem
    // order.
    std::stable_sort(scan.sound.begin(), scan.sound.end(),
                     [](const FoundRecovery& a, const FoundRecovery& b) {
                         return a.record.written < b.record.written;
                     });
    tidyRecoveryFolder();
    return scan;
}

void tidyRecoveryFolder() {
    const std::string& folder = session().folder;
    if (folder.empty())
        return;
    const std::vector<std::string> names = filesIn(folder);
    for (const std::string& lock : names) {
        if (!endsWith(lock, kLockSuffix))
            continue;
        const std::string name = lock.substr(0, lock.size() - std::strlen(kLockSuffix));
        if (name == session().name || sessionAlive(folder, name))
            continue;
        // A dead session's lock file is removed only when no other file of that session remains in
        // the folder. A copy still waiting there keeps its session's lock file.
        const bool left = std::any_of(names.begin(), names.end(), [&](const std::string& file) {
            return !endsWith(file, kLockSuffix) && sessionOfStem(stemOf(file)) == name;
        });
        if (!left)
            ::unlink((folder + lock).c_str());
    }
}

namespace {
// The files of a found copy: its record and every tag file of its stem.
std::vector<std::string> filesOf(const FoundRecovery& found) {
    // Temporaries are left out; only records and tag files of the stem count.
    std::vector<std::string> names;
    for (const std::string& name : filesIn(session().folder))
        if (stemOf(name) == found.stem && !isTemporaryName(name) &&
            (endsWith(name, kRecordSuffix) || generationOf(name)))
            names.push_back(name);
    return names;
}
} // namespace

bool keepRecoveryAside(const FoundRecovery& found, std::string& where, std::string& error) {
    const std::string& folder = session().folder;
    where = folder + kAsideFolder;
    if (!makeFolders(where)) {
        error = "'" + where + "': " + systemError();
        return false;
    }
    // Each file moves under a name not yet taken in the aside folder. On the first failure, the
    // files moved so far stay moved.
    for (const std::string& name : filesOf(found)) {
        const std::string target = freeAsideName(where, name);
        if (target.empty() || !renameNoReplace(folder + name, where + target)) {
            error = "'" + folder + name + "': " + systemError();
            return false;
        }
    }
    return true;
}

void discardRecovery(const FoundRecovery& found) {
    for (const std::string& name : filesOf(found))
        ::unlink((session().folder + name).c_str());
}

bool adoptRecovery(FoundRecovery& found, const std::string& stem, unsigned& generation) {
    const std::string& folder = session().folder;
    const std::optional<unsigned> gen = generationOf(found.record.dataFile);
    if (!gen || folder.empty())
        return false;
    // The tag file keeps its generation under the new stem, so the caller continues writing from
    // that generation.
    const std::string dataName = tagFileName(stem, *gen);
    if (!renameNoReplace(folder + found.record.dataFile, folder + dataName))
        return false;
    RecoveryRecord record = found.record;
    record.session = session().name;
    record.dataFile = dataName;
    const std::string text = formatRecoveryRecord(record);
    // The new record goes in with replaceFileAtomically, and only after that are the old stem's
    // record and remaining tag files removed. The renamed tag file no longer carries the old stem,
    // so discardRecovery leaves it.
    if (!replaceFileAtomically(folder + stem + kRecordSuffix, [&text](std::FILE* out) {
            return std::fwrite(text.data(), 1, text.size(), out) == text.size();
        })) {
        // Put the tag file back under the record that names it.
        renameNoReplace(folder + dataName, folder + found.record.dataFile);
        return false;
    }
    discardRecovery(found);
    found.stem = stem;
    found.fileName = stem + kRecordSuffix;
    found.record = std::move(record);
    generation = *gen;
    return true;
}

std::string recoveredTagPath(const FoundRecovery& found) {
    return session().folder + found.record.dataFile;
}

std::FILE* openRecoveredTag(const FoundRecovery& found, TagHeader& header, std::string& error) {
    const std::string path = recoveredTagPath(found);
    std::FILE* file = openRegularFile(path, "rb");
    if (!file) {
        error = "its tag file cannot be opened: " + systemError();
        return nullptr;
    }
    // On success the caller owns the open file and must close it, as scanRecoveryFolder does.
    if (!readLocalTagFile(file, found.record.dataFile, nullptr, header)) {
        std::fclose(file);
        error = "its tag file has no tag header";
        return nullptr;
    }
    if (header.group != found.record.group || header.subgroupId != found.record.id) {
        std::fclose(file);
        error = "its tag file is of another tag than its record says";
        return nullptr;
    }
    return file;
}

} // namespace kel
