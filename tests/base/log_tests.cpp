#include <gtest/gtest.h>

#include "base/log.h"

namespace kel {
namespace {

TEST(Log, AppendsInOrderAndHandsEachMessageToTheSink) {
    clearLog();
    std::vector<std::tuple<int, std::string, std::string>> seen;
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
    EXPECT_EQ(logChannelNames(), (std::vector<std::string>{"Codex", "bitmap writer"}));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(std::get<0>(seen[1]), 1);
    EXPECT_EQ(std::get<1>(seen[1]), "Codex");
    EXPECT_EQ(logChannelText("missing"), "");
}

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
    const int total = 120000; // about 11 MB
    for (int i = 0; i < total; ++i)
        logMessage(0, "Codex", "%06d %s\n", i, pad.c_str());
    logMessage(0, "quiet", "one line\n");

    const std::string& text = logChannelText("Codex");
    EXPECT_LE(text.size(), kLogChannelKeep);
    EXPECT_GT(text.size(), kLogChannelKeep / 2) << "keeps most of its budget";
    const size_t noteEnd = text.find('\n');
    ASSERT_NE(noteEnd, std::string::npos);
    const std::string note = text.substr(0, noteEnd + 1);
    unsigned long long dropped = 0;
    ASSERT_EQ(std::sscanf(note.c_str(), "(%llu older lines dropped)", &dropped), 1) << note;
    EXPECT_EQ(text.substr(noteEnd + 1, 6), std::to_string(1000000 + dropped).substr(1))
        << "the first kept line follows the dropped ones";
    const std::string last = std::to_string(1000000 + total - 1).substr(1) + " " + pad + "\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << "the newest line is kept";
    EXPECT_EQ((text.size() - note.size()) % (last.size()), 0u) << "whole lines only";
    EXPECT_EQ(logChannelText("quiet"), "one line\n") << "each channel has its own budget";
}

TEST(Log, CutsOneHugeLineWithoutLineEnds) {
    clearLog();
    // Messages without a line end ("beep" written for every refused key) form one line.
    for (int i = 0; i < 2000000; ++i)
        logMessage(0, "Interface", "beep");
    const std::string& text = logChannelText("Interface");
    EXPECT_LE(text.size(), kLogChannelKeep);
    EXPECT_EQ(text.rfind("(1 older lines dropped)\nbeep", 0), 0u) << text.substr(0, 40);
}

} // namespace
} // namespace kel
