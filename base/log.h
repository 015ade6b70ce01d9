// The program log: named channels of formatted text that live for the run.
// Nothing is written to a file; the log viewer follows the log through a sink.
// Each channel keeps only its newest text (about kLogChannelKeep bytes), so that a flood of
// messages cannot use up memory; a first line says how many older lines were dropped.
#pragma once

#include <cstddef>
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

// Forgets every channel (tests).
void clearLog();

} // namespace kel
