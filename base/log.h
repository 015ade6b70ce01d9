// The program log: named channels of formatted text that live for the run.
// The log viewer follows the log through a sink; the program also keeps it in a file
// (setLogFile), so that it outlives a crash.
// Each channel keeps only its newest text (about kLogChannelKeep bytes), so that a flood of
// messages cannot use up memory; a first line says how many older lines were dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel {

constexpr size_t kLogChannelKeep = size_t(4) << 20;

// Formats with printf rules into at most 4095 characters, appends the text to the
// channel (created on first use) and hands (level, channel, text) to the sink.
// Level 0 is recorded only; level 1 or more is meant to be shown to the user at once.
void logMessage(int level, const char* channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// What a channel keeps: "(N older lines dropped)" first once anything was dropped, then
// the newest text, at most kLogChannelKeep bytes in all. Empty when the channel does not
// exist.
const std::string& logChannelText(const std::string& channel);
// Channel names in order of creation.
std::vector<std::string> logChannelNames();

// The sink is called after every append (the log viewer's logAppended). One sink at a
// time; an empty function removes it.
using LogSink = std::function<void(int level, const std::string& channel, const std::string& text)>;
void setLogSink(LogSink sink);

// From now on every message is also appended to the file at path (its folder created),
// as "channel: text" with a line break added where the text has none. When the file
// grows past maxBytes it becomes path + ".1" (replacing the older one) and a new file is
// begun, so that the two never hold much more than twice maxBytes. An empty path stops
// writing. False, with errno set, when the file cannot be opened; the log goes on without.
constexpr uint64_t kLogFileKeep = uint64_t(1) << 20;
bool setLogFile(const std::string& path, uint64_t maxBytes = kLogFileKeep);

// Forgets every channel (tests).
void clearLog();

} // namespace kel
