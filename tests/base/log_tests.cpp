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

} // namespace
} // namespace kel
