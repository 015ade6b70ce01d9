// What kel-tool's commands share: messages that name the path and the cause, output
// folders, names converted between the game's character set and UTF-8, and the forms
// of a tag's name on the command line.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/charmap.h"
#include "base/fileutil.h"
#include "tagstore/taggroups.h"
#include "tools/kel-tool/command.h"

namespace kel::tool {

const Option kOptionQuiet = {"quiet", nullptr,
                             "say nothing about what was done (files written, notes, progress)"};
const Option kOptionVerbose = {"verbose", nullptr,
                               "name each file as it is read or written (on standard error)"};
const Option kOptionJson = {"json", nullptr, "one JSON document (names in UTF-8)"};
const Option kOptionPartial = {"partial", nullptr,
                               "go on without tags that have to be left out (a warning each)"};

// Prints one line on standard error and returns kExitFailure, so a command can end with `return
// failure(...)`.
int failure(const std::string& message) {
    std::fprintf(stderr, "kel-tool: %s\n", message.c_str());
    return kExitFailure;
}

// Names the command and points to its --help. It returns kExitUsage, not kExitFailure, so a script
// can tell a wrong command line from a failed run.
int usageError(const Arguments& arguments, const std::string& message) {
    std::fprintf(stderr, "kel-tool %s: %s (kel-tool %s --help)\n", arguments.command.c_str(),
                 message.c_str(), arguments.command.c_str());
    return kExitUsage;
}

void warning(const std::string& message) {
    std::fprintf(stderr, "kel-tool: warning: %s\n", message.c_str());
}

void note(const std::string& message) {
    std::fprintf(stderr, "kel-tool: note: %s\n", message.c_str());
}

namespace {

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// errno in the words a user reads most easily; strerror for the rest, in lower case.
std::string causeOf(int error) {
    switch (error) {
    case ENOENT:
        return "no such file or folder";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOTDIR:
        return "a part of the path is not a folder";
    default: {
        std::string text = std::strerror(error);
        // Only the first byte is lowered, so "Input/output error" becomes "input/output error".
        // The rest stays as the C library gives it.
        if (!text.empty())
            text[0] = char(std::tolower(uint8_t(text[0])));
        return text;
    }
    }
}

} // namespace

// Reads errno at the moment of the call, so it must come before any other call that may change
// errno.
std::string errnoMessage(const std::string& path) {
    return quoted(path) + ": " + causeOf(errno);
}

// An empty result means the path is a regular file that opens for reading. The stat comes first so
// a missing path, a folder or a device gets its own wording. The open then tests permission, and
// its descriptor is closed again at once.
std::string inputFileProblem(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? quoted(path) + ": no such file" : errnoMessage(path);
    if (S_ISDIR(st.st_mode))
        return quoted(path) + ": is a folder, not a file";
    if (!S_ISREG(st.st_mode))
        return quoted(path) + ": not a regular file";
    // O_NONBLOCK: a file that changed into a pipe since the stat must not hang the tool.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errnoMessage(path);
    ::close(fd);
    return {};
}

std::string inputFolderProblem(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? quoted(path) + ": no such folder" : errnoMessage(path);
    if (!S_ISDIR(st.st_mode))
        return quoted(path) + ": not a folder";
    // Reading (R_OK) lists the folder's entries, and search (X_OK) lets files inside it be opened.
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        return errnoMessage(path);
    return {};
}

// An existing folder is accepted as it is, and a missing one is made. Any other existing entry at
// the path is refused rather than touched.
std::string makeOutputFolder(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::string() : quoted(path) + ": exists and is not a folder";
    if (!makeFolders(path)) {
        // errno is copied first because building the message allocates, and that may change errno.
        const int saved = errno;
        return quoted(path) + ": the folder cannot be made: " + causeOf(saved);
    }
    return {};
}

// Only the folder part of an output file's path is checked. A bare file name has an empty folder
// and passes, since it is written in the current folder.
std::string outputFolderProblem(const std::string& path) {
    std::string folder, name;
    splitPath(path, folder, name);
    if (folder.empty())
        return {};
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? quoted(folder) + ": no such folder" : errnoMessage(folder);
    if (!S_ISDIR(st.st_mode))
        return quoted(folder) + ": not a folder";
    return {};
}

void reportWritten(const Arguments& arguments, const std::string& path) {
    // Written paths go to standard output, one per line, while notes and errors go to standard
    // error. A script can therefore collect just the paths.
    if (!arguments.quiet())
        std::printf("%s\n", path.c_str());
}

std::string gameTextToUtf8(const std::string& text) {
    return toUtf8(text);
}

bool utf8ToGameText(const std::string& text, std::string& out) {
    return gameTextFromUtf8(text, out);
}

std::string tsvField(const std::string& gameText) {
    return tsvUtf8Field(gameTextToUtf8(gameText));
}

// Backslash is doubled, so every escape stays readable back. A tab byte becomes the two characters
// \t, while the text "\t" becomes \\t. Other control bytes take the form \x01, and bytes of 0x80
// and above pass unchanged so UTF-8 sequences stay whole.
std::string tsvUtf8Field(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string jsonUtf8String(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string jsonString(const std::string& gameText) {
    return jsonUtf8String(gameTextToUtf8(gameText));
}

// Writes the code's four bytes, most significant first, at `at` and returns the end; no NUL is
// added. A plain byte takes one character and any other byte four, so at most 16. For example,
// 0x74657874 gives "text", and 0x74780001 gives "tx\x00\x01".
char* putCodeText(char* at, uint32_t code) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Almost every code is four printable characters: stored at once.
    const uint8_t bytes[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8),
                              uint8_t(code)};
    // The unsigned subtraction wraps bytes below 0x20 to 0xE0 and above, so one comparison checks
    // both ends. The `&` below evaluates all four tests.
    auto plain = [](uint8_t c) { return uint8_t(c - 0x20) < 0x5F && c != '\\'; }; // 0x20-0x7E
    if (plain(bytes[0]) & plain(bytes[1]) & plain(bytes[2]) & plain(bytes[3])) {
        std::memcpy(at, bytes, 4);
        return at + 4;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t c = uint8_t(code >> shift);
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            *at++ = char(c);
        } else {
            *at++ = '\\';
            *at++ = 'x';
            *at++ = kHex[c >> 4];
            *at++ = kHex[c & 15];
        }
    }
    return at;
}

void appendCodeText(std::string& out, uint32_t code) {
    char text[kCodeTextMax];
    out.append(text, putCodeText(text, code));
}

std::string codeText(uint32_t code) {
    std::string out;
    appendCodeText(out, code);
    return out;
}

namespace {

// One to four characters, padded with spaces to four.
bool parsePaddedCode(const std::string& text, uint32_t& code) {
    // "cred" is passed unchanged and "tx" becomes "tx  ". An empty text, or one over four bytes,
    // is refused before parseTagCode sees it.
    if (text.empty() || text.size() > 4)
        return false;
    return parseTagCode(text + std::string(4 - text.size(), ' '), code);
}

} // namespace

bool parseTagName(const std::string& text, uint32_t& group, uint32_t& id) {
    // Splits at the first slash, so "text/cred" gives group "text" and id "cred". A text without a
    // slash is refused.
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    return parsePaddedCode(text.substr(0, slash), group) &&
           parsePaddedCode(text.substr(slash + 1), id);
}

bool parseNumber(const std::string& text, long low, long high, long& out) {
    if (text.empty())
        return false;
    // strtol reports overflow only through errno, so errno is cleared first. Leading spaces are
    // skipped by strtol, and trailing characters are refused through *end. The range is inclusive:
    // with 2 to 32767, "100" gives 100, while "1" and "100x" fail and leave out unchanged.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno || !end || *end || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Loads the character map the program uses: "charmap" beside kel-tool (the program
// folder), else the one in the installed resources; the built-in table otherwise.
void loadToolCharMap(const char* argv0) {
    char self[4096];
    // readlink adds no NUL, so one byte is kept for it. When /proc cannot be read, the folder
    // comes from argv0 instead.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder;
    if (length > 0) {
        self[length] = 0;
        std::string name;
        splitPath(self, folder, name);
    } else if (argv0) {
        std::string name;
        splitPath(argv0, folder, name);
    }
    // With the slash added, "/usr/bin" leads to "/usr/bin/charmap" and then to
    // "/usr/bin/../share/kel/charmap". An empty folder searches from the current folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    if (loadCharMap(folder + "charmap") == 0)
        loadCharMap(folder + "../share/kel/charmap");
}

} // namespace kel::tool
