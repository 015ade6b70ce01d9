// Text to read and copy: a window of its own shows all of a long text from its top, is
// placed once at the cascade and afterwards stays where the user left it; the bare field
// for owners that place it themselves comes hidden and without a length limit.
#include "tests/support/uiharness.h"

#include "ui/textfield.h"
#include "ui/textwindow.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kel;
using namespace kel::test;

namespace {

std::string manyLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(TextWindow, ShowsAllTheTextFromTheTopAndKeepsTheUsersPlace) {
    UiHarness ui;
    auto* window = new TextWindow(TextWindow::kFlags, "Body", 300, 200);
    EXPECT_FALSE(window->isVisible());
    const std::string text = manyLines(2000); // longer than a typed field may be
    ASSERT_GT(text.size(), 9999u);
    window->fill("Notes", text);
    window->present();
    ui.step();
    EXPECT_TRUE(window->isVisible());
    EXPECT_STREQ(window->title(), "Notes");
    EXPECT_EQ(findWidget("Body", window), window->field());
    EXPECT_EQ(window->field()->text(), text);
    EXPECT_TRUE(window->field()->isFocused());
    window->field()->selectAll();
    window->field()->copy();
    EXPECT_EQ(ui.clipboard, text);
    // The field fills the window as it is resized.
    window->setClientSize(420, 310);
    EXPECT_EQ(window->field()->frame(), window->client());

    // The user moves the window and scrolls down; the next text comes where it is, from
    // its first line.
    const Rect moved = rectXYWH(200, 150, window->frame().width(), window->frame().height());
    window->setFrame(moved);
    window->field()->scrollTo(kScrollVertical, 5000);
    ASSERT_GT(window->field()->verticalOffset(), 0);
    window->fill("Notes again", manyLines(1500));
    window->present();
    EXPECT_EQ(window->frame(), moved);
    EXPECT_EQ(window->field()->verticalOffset(), 0);
    EXPECT_STREQ(window->title(), "Notes again");

    // A second window is placed at the next cascade position, in front.
    auto* second = new TextWindow(TextWindow::kFlags | kMinimiseButton, "Other", 300, 200);
    second->fill("Second", "text\n");
    second->present();
    EXPECT_NE(second->frame().left, moved.left);
    EXPECT_TRUE(second->field()->isFocused());
    EXPECT_TRUE(second->hasFlags(kMinimiseButton));
    EXPECT_FALSE(window->hasFlags(kMinimiseButton));
}

// Escape, with the keyboard in the text, closes a window that has a close button (as the
// comparison of two copies); Control+W too.
TEST(TextWindow, EscapeAndControlWCloseIt) {
    UiHarness ui;
    using KeyPress = std::pair<int32_t, int32_t>;
    for (const auto& [key, mods] : {KeyPress{kKeyEscape, 0}, KeyPress{'W', kModControl}}) {
        auto* window = new TextWindow(TextWindow::kFlags, "Compare", 300, 200);
        window->fill("Compare", "one\ntwo\n");
        window->present();
        ui.step();
        ASSERT_TRUE(window->field()->isFocused());
        ui.key(key, mods);
        processDeletions();
        EXPECT_EQ(findWidget("Compare"), nullptr) << key;
    }
}

TEST(TextWindow, TheBareFieldIsHiddenAndUnlimited) {
    UiHarness ui;
    Widget* owner = makeWindow();
    TextField* view = textView(owner, "Pane");
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(findWidget("Pane", owner), view);
    EXPECT_TRUE(view->isSelectable());
    EXPECT_EQ(view->maxLength(), std::numeric_limits<size_t>::max());
}

} // namespace
