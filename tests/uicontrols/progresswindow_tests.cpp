// The progress window of long work on the one thread: it is modal while open, lets the
// loop run at most once per frame interval, and Cancel, Escape and its close button all
// ask the work to stop (work that cannot stop halfway gets a window without any of them);
// finish ends the modal state and closes it.
#include "tests/support/uiharness.h"

#include "ui/button.h"
#include "ui/progresswindow.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::test;

namespace {

TEST(ProgressWindow, PumpsOncePerFrameIntervalAndShowsTheCount) {
    UiHarness ui;
    auto* window = new ProgressWindow("Working");
    EXPECT_TRUE(isModal(window));
    EXPECT_TRUE(window->isVisible());
    const int before = ui.pumps;
    EXPECT_TRUE(window->update(0, 10, "first"));
    EXPECT_EQ(ui.pumps, before + 1);
    // Within the same frame interval the loop is not run again.
    EXPECT_TRUE(window->update(1, 10, "second"));
    EXPECT_EQ(ui.pumps, before + 1);
    ui.advance(1.0 / 30);
    EXPECT_TRUE(window->update(2, 10, "third"));
    EXPECT_EQ(ui.pumps, before + 2);
    EXPECT_EQ(window->countText(), "2 of 10");
    window->finish();
    EXPECT_FALSE(isModal(window));
    processDeletions();
    EXPECT_EQ(findWidget("Working"), nullptr);
}

TEST(ProgressWindow, CancelEscapeAndTheCloseButtonStopTheWork) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        UiHarness ui;
        auto* window = new ProgressWindow("Working");
        ui.script([&] {
            if (way == 0)
                ui.click(window->cancelButton());
            else if (way == 1)
                ui.key(kKeyEscape);
            else
                window->close(1);
        });
        EXPECT_FALSE(window->update(0, 3, "a")); // the user acts during this pump
        EXPECT_TRUE(window->cancelled());
        EXPECT_NE(window->windowState(), kStateClosed); // the work closes it
        window->finish();
        processDeletions();
        EXPECT_EQ(findWidget("Working"), nullptr);
    }
}

TEST(ProgressWindow, WorkThatCannotStopHasNoCancelAndEscapeOrCloseDoNotStopIt) {
    UiHarness ui;
    auto* window = new ProgressWindow("Loading", false);
    EXPECT_EQ(window->cancelButton(), nullptr);
    EXPECT_TRUE(isModal(window));
    ui.script([&] {
        ui.key(kKeyEscape);
        window->close(1);
    });
    EXPECT_TRUE(window->update(0, 3, "a"));
    EXPECT_TRUE(window->update(1, 3, "b"));
    EXPECT_FALSE(window->cancelled());
    EXPECT_NE(window->windowState(), kStateClosed); // only the work closes it
    window->finish();
    processDeletions();
    EXPECT_EQ(findWidget("Loading"), nullptr);
}

TEST(ProgressWindow, DelayedProgressOpensOnlyAfterHalfASecond) {
    UiHarness ui;
    {
        DelayedProgress progress("Slow Work");
        EXPECT_TRUE(progress.update(0, 4, "a"));
        ui.advance(0.4);
        EXPECT_TRUE(progress.update(1, 4, "b"));
        EXPECT_EQ(progress.window(), nullptr) << "quick work shows nothing";
        ui.advance(0.2);
        EXPECT_TRUE(progress.update(2, 4, "c"));
        ASSERT_NE(progress.window(), nullptr);
        EXPECT_TRUE(isModal(progress.window()));
        EXPECT_EQ(progress.window()->countText(), "2 of 4");
    }
    processDeletions();
    EXPECT_EQ(findWidget("Slow Work"), nullptr) << "closed with the work";
}

} // namespace
