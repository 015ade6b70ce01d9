#include "base/log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/fileutil.h"

namespace kel {

namespace {

struct Channel {
    std::string name;
    std::string text;           // the note about dropped lines (if any), then the kept text
    uint64_t dropped = 0;       // lines dropped from the front so far
    size_t noteLength = 0;      // length of the note at the front of text
    bool startsMidLine = false; // the kept text begins with the rest of a dropped line
};

// Keeps the newest kLogChannelKeep bytes. Trimming cuts down to three quarters of that, so
// it happens once per megabyte written rather than once per message.
void trim(Channel& c) {
    if (c.text.size() <= kLogChannelKeep)
        return;
    const size_t target = c.text.size() - kLogChannelKeep * 3 / 4;
    // Cut after a line end when there is one near; a single huge line is cut where it is.
    size_t cut = c.text.find('\n', target);
    cut = cut == std::string::npos || cut - target > 4096 ? target : cut + 1;
    // A line counts as dropped once its start is gone.
    uint64_t lines = c.startsMidLine ? 0 : 1;
    for (size_t i = c.noteLength; i + 1 < cut; ++i)
        lines += c.text[i] == '\n';
    c.startsMidLine = c.text[cut - 1] != '\n';
    c.dropped += lines;
    char note[96];
    const int n = std::snprintf(note, sizeof note, "(%llu older lines dropped)\n",
                                static_cast<unsigned long long>(c.dropped));
    c.noteLength = size_t(n);
    c.text.replace(0, cut, note, c.noteLength);
}

std::vector<Channel>& channels() {
    static std::vector<Channel> all;
    return all;
}

LogSink& sink() {
    static LogSink s;
    return s;
}

Channel& channelNamed(const char* name) {
    for (Channel& c : channels())
        if (c.name == name)
            return c;
    channels().push_back({name, {}});
    return channels().back();
}

struct LogFile {
    std::string path;
    int fd = -1;
    uint64_t size = 0;
    uint64_t maxBytes = kLogFileKeep;
};

LogFile& logFile() {
    static LogFile f;
    return f;
}

bool openLogFile(LogFile& f) {
    f.fd = open(f.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (f.fd < 0)
        return false;
    struct stat st {};
    f.size = fstat(f.fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    return true;
}

void appendToLogFile(const char* channel, const std::string& text) {
    LogFile& f = logFile();
    if (f.fd < 0)
        return;
    if (f.size >= f.maxBytes) {
        close(f.fd);
        f.fd = -1;
        std::rename(f.path.c_str(), (f.path + ".1").c_str());
        if (!openLogFile(f))
            return;
    }
    std::string line = std::string(channel) + ": " + text;
    if (line.back() != '\n')
        line += '\n';
    // One write per message: with O_APPEND two programs sharing the file never interleave
    // inside a line. A failed write loses only this message.
    const ssize_t n = write(f.fd, line.data(), line.size());
    if (n > 0)
        f.size += uint64_t(n);
}

} // namespace

bool setLogFile(const std::string& path, uint64_t maxBytes) {
    LogFile& f = logFile();
    if (f.fd >= 0)
        close(f.fd);
    f = LogFile{};
    if (path.empty())
        return true;
    f.path = path;
    f.maxBytes = maxBytes;
    std::string folder, name;
    splitPath(path, folder, name);
    if (!folder.empty() && !makeFolders(folder))
        return false;
    return openLogFile(f);
}

void logMessage(int level, const char* channel, const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = 0;
    std::string text(buffer);
    Channel& c = channelNamed(channel ? channel : "");
    c.text += text;
    trim(c);
    appendToLogFile(channel ? channel : "", text);
    if (sink()) {
        // Copy first: the sink may replace itself.
        LogSink s = sink();
        s(level, channel ? channel : "", text);
    }
}

const std::string& logChannelText(const std::string& channel) {
    static const std::string empty;
    for (const Channel& c : channels())
        if (c.name == channel)
            return c.text;
    return empty;
}

std::vector<std::string> logChannelNames() {
    std::vector<std::string> names;
    for (const Channel& c : channels())
        names.push_back(c.name);
    return names;
}

void setLogSink(LogSink s) {
    sink() = std::move(s);
}

void clearLog() {
    channels().clear();
}

} // namespace kel
