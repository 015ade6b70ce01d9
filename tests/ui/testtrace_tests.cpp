// The test trace: what the toolkit writes for windows, message boxes and saves, and that it
// writes nothing without a sink.
#include "ui/testtrace.h"

#include <gtest/gtest.h>

#include "tests/support/uiharness.h"
#include "ui/messagebox.h"

namespace kel {
namespace {

using test::UiHarness;

TEST(TestTrace, WindowsAndMessageBoxesHaveOneLineEach) {
    UiHarness ui;
    std::vector<std::string> lines;
    setTestTraceSink([&lines](const std::string& line) { lines.push_back(line); });

    auto* window = new Widget(kTitleBar | kCloseButton, nullptr);
    window->setTitle("Tab\there \\ too");
    window->setVisible(true);
    window->setVisible(false);
    window->setVisible(true); // shown again: still one window
    auto* inner = new Widget(kTitleBar, window);
    inner->setVisible(true); // not a window of its own
    auto* plain = new Widget(0, nullptr);
    plain->setTitle("No Title Bar");
    plain->setVisible(true);

    ui.answer("Discard");
    EXPECT_EQ(messageBox("Save?", "Line one\nline two", {"Save", "Discard", "Cancel"}), 1);

    traceSaved("Tab\there \\ too");
    window->setTitle("Renamed*");
    window->close(0);
    window->close(0);
    ui.step();
    setTestTraceSink(nullptr);

    EXPECT_EQ(lines, (std::vector<std::string>{
                         "window-opened\tTab\\there \\\\ too",
                         "message\tSave?\tLine one\\nline two\tSave\tDiscard\tCancel",
                         "answer\tSave?\tDiscard",
                         "saved\tTab\\there \\\\ too",
                         "window-closed\tRenamed*",
                     }));
    plain->close(0);
}

TEST(TestTrace, LinesAreUtf8ConvertedFromTheGameCharacterSet) {
    UiHarness ui;
    std::vector<std::string> lines;
    setTestTraceSink([&lines](const std::string& line) { lines.push_back(line); });
    // The game's degree sign (0xA1), e acute (0x8E) and ellipsis (0xC9).
    auto* window = new Widget(kTitleBar | kCloseButton, nullptr);
    window->setTitle("Turn 90\xA1");
    window->setVisible(true);
    ui.answer("OK");
    messageBox("Caf\x8E", "Wait\xC9", {"OK"});
    window->close(0);
    ui.step();
    setTestTraceSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "window-opened\tTurn 90\u00B0",
                         "message\tCaf\u00E9\tWait\u2026\tOK",
                         "answer\tCaf\u00E9\tOK",
                         "window-closed\tTurn 90\u00B0",
                     }));
    EXPECT_EQ(testTraceLine({"90\xA1"}), "90\u00B0");
}

TEST(TestTrace, WithoutASinkNothingIsKept) {
    UiHarness ui;
    EXPECT_FALSE(testTraceOn());
    auto* window = new Widget(kTitleBar, nullptr);
    window->setTitle("Quiet");
    window->setVisible(true);
    // A sink installed later hears of the window only when it is shown after that.
    std::vector<std::string> lines;
    setTestTraceSink([&lines](const std::string& line) { lines.push_back(line); });
    window->close(0);
    setTestTraceSink(nullptr);
    EXPECT_TRUE(lines.empty());
}

} // namespace
} // namespace kel
