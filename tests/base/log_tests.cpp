/*
 * Tests of the log. Messages go through logMessage as printf-style formats under a channel name,
 * and each channel keeps its own text in memory. An optional sink receives every call, and an
 * optional file receives every message prefixed with its channel. Each test starts with clearLog
 * so text from earlier tests does not count, and setLogSink({}) or setLogFile({}) switches the
 * sink or the file off again.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "base/log.h"
#include "tests/support/tempfolder.h"

namespace kel {
namespace {

TEST(Log, AppendsInOrderAndHandsEachMessageToTheSink) {
    clearLog();
    std::vector<std::tuple<int, std::string, std::string>> seen;
    // The sink gets the level, the channel and the already formatted text of each call, in call
    // order; the vector of tuples records them for the checks below.
    setLogSink([&](int level, const std::string& channel, const std::string& text) {
        seen.emplace_back(level, channel, text);
    });
    logMessage(0, "Codex", "couldn't open tag file '%s' for writing\n", "dragon");
    logMessage(1, "Codex", "'%s', a '%s' file, was found in the '%s' folder.\n", "x",
               "Collection References", "Collections");
    logMessage(0, "bitmap writer", "contains mipmaps: %d", 3);
    logMessage(0, "bitmap writer", "contains mipmaps: %d", 4);
    setLogSink({});

    EXPECT_EQ(logChannelText("Codex"),
              "couldn't open tag file 'dragon' for writing\n"
              "'x', a 'Collection References' file, was found in the 'Collections' folder.\n");
    // No line feed in the format: the next message continues the line.
    EXPECT_EQ(logChannelText("bitmap writer"), "contains mipmaps: 3contains mipmaps: 4");
    // Only channels that received a message are listed, one entry each however many messages they
    // got.
    EXPECT_EQ(logChannelNames(), (std::vector<std::string>{"Codex", "bitmap writer"}));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(std::get<0>(seen[1]), 1);
    EXPECT_EQ(std::get<1>(seen[1]), "Codex");
    // An unknown channel gives an empty text rather than failing.
    EXPECT_EQ(logChannelText("missing"), "");
}

// However long the formatted text, one message adds at most 4095 characters to its channel; 5000
// characters given through %s come out as exactly 4095.
TEST(Log, CutsLongMessagesAt4095Characters) {
    clearLog();
    const std::string big(5000, 'x');
    logMessage(0, "c", "%s", big.c_str());
    EXPECT_EQ(logChannelText("c").size(), 4095u);
}

TEST(Log, KeepsTheNewestTextOfEachChannelAndCountsTheDroppedLines) {
    clearLog();
    // Numbered lines of one length: the first kept line tells how many went before it.
    const std::string pad(90, '.');
    // Each line is six digits, a space, 90 dots and a line feed, 98 bytes, so 120000 lines are
    // 11,760,000 bytes, far beyond what one channel keeps.
    const int total = 120000; // about 11 MB
    for (int i = 0; i < total; ++i)
        logMessage(0, "Codex", "%06d %s\n", i, pad.c_str());
    logMessage(0, "quiet", "one line\n");

    const std::string& text = logChannelText("Codex");
    EXPECT_LE(text.size(), kLogChannelKeep);
    EXPECT_GT(text.size(), kLogChannelKeep / 2) << "keeps most of its budget";
    // The first kept line is the note on dropped lines; if it says n lines, the next line must
    // carry number n in six digits: 1000000 + 5 is "1000005", and substr(1) gives "000005".
    const size_t noteEnd = text.find('\n');
    ASSERT_NE(noteEnd, std::string::npos);
    const std::string note = text.substr(0, noteEnd + 1);
    unsigned long long dropped = 0;
    ASSERT_EQ(std::sscanf(note.c_str(), "(%llu older lines dropped)", &dropped), 1) << note;
    EXPECT_EQ(text.substr(noteEnd + 1, 6), std::to_string(1000000 + dropped).substr(1))
        << "the first kept line follows the dropped ones";
    const std::string last = std::to_string(1000000 + total - 1).substr(1) + " " + pad + "\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << "the newest line is kept";
    // What follows the note is a whole number of 98-byte lines, so the cut always falls on a line
    // end.
    EXPECT_EQ((text.size() - note.size()) % (last.size()), 0u) << "whole lines only";
    EXPECT_EQ(logChannelText("quiet"), "one line\n") << "each channel has its own budget";
}

// With no line end anywhere the text is a single line, so cutting drops that whole line, counted
// as 1, and the kept text begins right after the note.
TEST(Log, CutsOneHugeLineWithoutLineEnds) {
    clearLog();
    // Messages without a line end ("beep" written for every refused key) form one line.
    for (int i = 0; i < 2000000; ++i)
        logMessage(0, "Interface", "beep");
    const std::string& text = logChannelText("Interface");
    EXPECT_LE(text.size(), kLogChannelKeep);
    // rfind with position 0 only matches at the start, so this checks a prefix.
    EXPECT_EQ(text.rfind("(1 older lines dropped)\nbeep", 0), 0u) << text.substr(0, 40);
}

TEST(Log, FileKeepsEveryMessageAndRotatesPastItsLimit) {
    test::TempFolder dir;
    const std::string path = dir / "state/kel/kel.log";
    // 200 is the byte size past which the file rotates; the missing folders state/kel are made by
    // setLogFile.
    ASSERT_TRUE(setLogFile(path, 200));
    logMessage(0, "Codex", "first %d\n", 1);
    logMessage(1, "Preferences", "no line break");
    std::string text;
    ASSERT_TRUE(readWholeFile(path, text));
    // In the file each message is prefixed with its channel and a message without a line end gets
    // one, unlike the channel text in memory.
    EXPECT_EQ(text, "Codex: first 1\nPreferences: no line break\n");
    // Past 200 bytes the file moves to kel.log.1 and a new one begins; never a third file.
    for (int i = 0; i < 40; ++i)
        logMessage(0, "Codex", "message %02d of some length\n", i);
    setLogFile({});
    std::string current, older;
    ASSERT_TRUE(readWholeFile(path, current));
    ASSERT_TRUE(readWholeFile(path + ".1", older));
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
    // A file may pass 200 bytes by at most one message, since rotation follows the write that
    // crossed the limit; each message here is under 40 bytes.
    EXPECT_LE(current.size(), 200u + 40u);
    EXPECT_LE(older.size(), 200u + 40u);
    EXPECT_NE(current.find("message 39"), std::string::npos);
    EXPECT_EQ(older.find("first 1"), std::string::npos) << "the oldest text is dropped";
    // Restarted, it appends to what is there.
    ASSERT_TRUE(setLogFile(path, 200));
    logMessage(0, "Kel", "again\n");
    setLogFile({});
    std::string after;
    ASSERT_TRUE(readWholeFile(path, after));
    // Subtracting 11, the length of "Kel: again\n", places the new line at the very end, after the
    // text that was already there.
    EXPECT_EQ(after.rfind("Kel: again\n"), after.size() - 11);
}

TEST(Log, FileThatCannotBeOpenedIsReported) {
    test::TempFolder dir;
    dir.write("blocker", "a file where a folder must be");
    // A folder path that runs through an existing file cannot be made, so setLogFile returns
    // false.
    EXPECT_FALSE(setLogFile(dir / "blocker/kel.log"));
    logMessage(0, "Codex", "still logged\n"); // no crash, only kept in memory
    EXPECT_NE(logChannelText("Codex").find("still logged"), std::string::npos);
}

} // namespace
} // namespace kel
