#include "base/log.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace kel {

namespace {

struct Channel {
    std::string name;
    std::string text;
};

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

} // namespace

void logMessage(int level, const char* channel, const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = 0;
    std::string text(buffer);
    channelNamed(channel ? channel : "").text += text;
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
