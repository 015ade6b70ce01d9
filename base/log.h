// The program log: named channels of formatted text that live for the run.
// Nothing is written to a file; the log viewer follows the log through a sink.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kel {

// Formats with printf rules into at most 4095 characters, appends the text to the
// channel (created on first use) and hands (level, channel, text) to the sink.
// Level 0 is recorded only; level 1 or more is meant to be shown to the user at once.
void logMessage(int level, const char* channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Everything written to a channel so far; empty when the channel does not exist.
const std::string& logChannelText(const std::string& channel);
// Channel names in order of creation.
std::vector<std::string> logChannelNames();

// The sink is called after every append (the log viewer's logAppended). One sink at a
// time; an empty function removes it.
using LogSink = std::function<void(int level, const std::string& channel, const std::string& text)>;
void setLogSink(LogSink sink);

// Forgets every channel (tests).
void clearLog();

} // namespace kel
